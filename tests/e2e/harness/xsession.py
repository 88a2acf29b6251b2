"""A session on a private Xvfb: a typist on it, xdotool, windows found and
focused, the desktop's window manager and tray host."""
import ctypes
import os
import subprocess

from .checks import TIMEOUT, wait_for
from .session import Session
from .typist import Typist

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]


def start_xvfb(screen="1024x768x24"):
    """A private X server; returns it and its display name."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    return xvfb, ":" + number


def geometry(fields_text):
    """xdotool getwindowgeometry --shell's fields."""
    return dict(line.split("=") for line in fields_text.split() if "=" in line)


class XSession(Session):
    """Qt programs on xcb; the typist learns the keymap now, before any
    program changes it."""

    def __init__(self, prefix="kalamora-e2e-", kalamora=None, screen="1024x768x24", own_settings=True):
        super().__init__(prefix, kalamora, own_settings)
        self.xvfb, self.display = start_xvfb(screen)
        self.env["DISPLAY"] = self.display
        self.env.pop("WAYLAND_DISPLAY", None)
        if own_settings:
            self.env["QT_QPA_PLATFORM"] = "xcb"
        self.typist = Typist(self.display)

    def close(self):
        super().close()
        self.xvfb.kill()
        self.xvfb.wait()

    # --- windows -----------------------------------------------------------------
    def xdotool(self, *argv):
        return self.run("xdotool", *argv)

    def search(self, *argv):
        """Window ids xdotool search finds (none is no error)."""
        return self.run("xdotool", "search", *argv, check_rc=False).split()

    # How long a window may take to show: longer where programs start
    # while the machine is kept busy.
    window_timeout = TIMEOUT

    def find_window(self, name):
        """The first shown window whose whole name is name, waited for."""
        return wait_for(lambda: (self.search("--onlyvisible", "--name", "^" + name + "$") or [None])[0],
                        "window " + name, timeout=self.window_timeout)

    def window_geometry(self, wid):
        fields = geometry(self.run("xdotool", "getwindowgeometry", "--shell", str(wid), check_rc=False))
        return {k: int(v) for k, v in fields.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def activate(self, wid):
        """Gives the window the focus; waits out a window manager that is still busy starting."""
        def attempt():
            try:
                return subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=self.env,
                                      capture_output=True, timeout=10).returncode == 0
            except subprocess.TimeoutExpired:
                return False

        def focused():
            # A window that was closing, or a slow program's late map, can take
            # the focus back after the activation: ask again then.
            # (No active window at all while the window manager is busy.)
            if self.run("xdotool", "getactivewindow", check_rc=False).strip() == wid:
                return True
            attempt()
            return False
        wait_for(attempt, "the window manager to activate a window")
        wait_for(focused, "focus")

    def click_at(self, wid, x, y):
        self.xdotool("mousemove", "--window", wid, str(x), str(y))
        self.xdotool("click", "1")

    def keymap(self):
        return self.run("xmodmap", "-pke")

    def window_pixels(self, wid, width, height):
        """The window's pixels, row by row, or None."""
        image = _x11.XGetImage(self.typist.dpy, wid, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            return tuple(_x11.XGetPixel(image, x, y) for y in range(height) for x in range(width))
        finally:
            _x11.XDestroyImage(image)

    # --- the desktop -----------------------------------------------------------------
    def start_window_manager(self):
        self.spawn(["openbox"])
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run("xprop", "-root", check_rc=False), "window manager")

    def start_tray(self):
        """A tray host along the top right, 40 pixels high."""
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                    "--height", "40", "--transparent", "false", "--tint", "0x222222", "--SetDockType", "true"])
        wait_for(lambda: self.search("--class", "trayer"), "tray host")

    def start_desktop(self, tray=True):
        self.start_window_manager()
        if tray:
            self.start_tray()

    def tray_icon(self):
        """Kalamora's icon embedded in the tray host (top right): (id, width, height), or None."""
        for wid in self.search("--class", "kalamora"):
            fields = self.window_geometry(wid)
            if fields and fields.get("WIDTH", 999) <= 64 and fields.get("Y", 999) < 40:
                return int(wid), fields["WIDTH"], fields["HEIGHT"]
        return None
