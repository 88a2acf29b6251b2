"""IBus sessions: a private D-Bus session bus and ibus-daemon, on a private
Xvfb (with the XIM bridge) or in a headless sway; a stand-in panel on
ibus-daemon's bus; the converter that says what the text must be."""
import glob
import json
import os
import subprocess

from .checks import wait_for
from .session import Session
from .xsession import XSession

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TELUGU_SYMBOL = "\u0C24\u0C46"


class Converter:
    """kalamora-translit: the text the engine must type for romanized input."""

    def __init__(self, path):
        self.path = path

    def __call__(self, romanized):
        r = subprocess.run([self.path], input=romanized + "\n", capture_output=True, text=True, check=True)
        return r.stdout[:-1]

    def suggestions(self, romanized, count=5):
        """The list the engine offers for a word, best first (nothing learned yet)."""
        r = subprocess.run([self.path, "--suggest", str(count)], input=romanized + "\n", capture_output=True,
                           text=True, check=True)
        return r.stdout.rstrip("\n").split("\t")


def resolve_backspaces(keys):
    out = []
    for ch in keys:
        if ch == "\b":
            out.pop()
        else:
            out.append(ch)
    return "".join(out)


class IBusMixin:
    """ibus-daemon on the session's private bus, and Kalamora's engine in it."""
    ibus = None

    def ibus_env(self):
        self.runtime_dir()
        self.make_dirs("home", "xdg", "cache")
        self.env.update(XDG_CACHE_HOME=os.path.join(self.tmp, "cache"), GTK_IM_MODULE="ibus",
                        GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")

    def start_ibus_daemon(self, xim):
        self.ibus = self.spawn(["ibus-daemon"] + (["--xim"] if xim else []) +
                               ["--panel=disable", "--emoji-extension=disable", "--config=disable", "--cache=none"])
        return self.ibus

    def stop_ibus(self):
        self.ibus.terminate()
        self.ibus.wait(timeout=10)

    def engine(self):
        return self.run("ibus", "engine", check_rc=False).strip()

    def ibus_bus_names(self):
        """The names on ibus-daemon's own bus (not the session bus), or ""."""
        address = self.run("ibus", "address", check_rc=False).strip()
        return self.bus_names("--bus=" + address) if address else ""

    def start_app(self, wait_engine=True, **kw):
        """Kalamora; with wait_engine, until its engine is selected."""
        app = super().start_app(**kw)
        if wait_engine:
            wait_for(lambda: self.engine() == "kalamora", "the Kalamora engine to be selected")
        return app


class IBusSession(IBusMixin, XSession):
    """Programs use IBus (GTK, Qt and XIM); settings in a memory backend."""

    def __init__(self, kalamora=None, prefix="kalamora-e2e-"):
        super().__init__(prefix, kalamora)
        self.ibus_env()
        self.env.update(QT_IM_MODULE="ibus", XMODIFIERS="@im=ibus")
        self.start_bus()

    def start_desktop(self, tray=True):
        super().start_desktop(tray)
        # The window manager announces itself before it lists what it supports.
        wait_for(lambda: "_NET_ACTIVE_WINDOW" in self.run("xprop", "-root", "_NET_SUPPORTED", check_rc=False),
                 "the window manager's supported hints")

    def install(self, build_dir):
        """Installs Kalamora into a private prefix; ibus-daemon reads its component from there."""
        prefix = os.path.join(self.tmp, "prefix")
        self.run("cmake", "--install", build_dir, "--prefix", prefix)
        components = os.path.join(prefix, "share", "ibus", "component")
        self.env["IBUS_COMPONENT_PATH"] = components + ":/usr/share/ibus/component"
        return prefix

    def start_ibus(self, select_default=True):
        self.start_ibus_daemon(xim=True)
        # A desktop's usual input method, selected once the daemon answers.
        command = ["ibus", "engine", "xkb:us::eng"] if select_default else ["ibus", "list-engine", "--name-only"]
        wait_for(lambda: subprocess.run(command, env=self.env, capture_output=True).returncode == 0, "ibus-daemon",
                 timeout=20)
        wait_for(lambda: "ibus" in self.run("xprop", "-root", "XIM_SERVERS", check_rc=False), "the XIM bridge",
                 timeout=20)

    def start_panel(self):
        """IBus's own panel, which shows the candidate window. Starting, it
        selects the first engine of its own list; the user then picks
        Kalamora again."""
        self.panel = self.spawn(["/usr/libexec/ibus-ui-gtk3"])
        wait_for(self.ibus_has_panel, "the IBus panel", timeout=20)
        try:
            wait_for(lambda: self.engine() != "kalamora", "the panel's engine", timeout=5)
        except TimeoutError:
            pass
        self.run("ibus", "engine", "kalamora")
        wait_for(lambda: self.engine() == "kalamora", "the Kalamora engine to be selected again")

    def stop_panel(self):
        # Left running, it keeps the window manager from moving the focus
        # after ibus-daemon restarts.
        self.panel.terminate()
        self.panel.wait(timeout=10)
        wait_for(lambda: not self.ibus_has_panel(), "the panel to leave")

    def ibus_has_panel(self):
        return "org.freedesktop.IBus.Panel" in self.ibus_bus_names()

    def hotkey(self, keys):
        self.xdotool("key", keys)


class SwaySession(IBusMixin, Session):
    """A headless sway (no X server), ibus-daemon without XIM; GTK programs
    on Wayland, Qt ones offscreen unless they ask for Wayland."""

    def __init__(self, kalamora=None, prefix="kalamora-wl-"):
        super().__init__(prefix, kalamora)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.ibus_env()
        self.env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                        GDK_BACKEND="wayland", QT_QPA_PLATFORM="offscreen")
        self.start_bus()

    def start_compositor(self):
        config = os.path.join(self.tmp, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n")
        os.chmod(config, 0o644)
        os.chmod(self.tmp, 0o755)
        sway = ["sway", "-c", config]
        run_dir = self.env["XDG_RUNTIME_DIR"]
        if os.getuid() == 0:
            # sway refuses to run as root: the compositor runs as nobody and
            # owns the runtime folder; the clients, as root, still reach it.
            os.chown(run_dir, 65534, 65534)
            sway = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + sway
        self.spawn(sway)
        socket = wait_for(lambda: [p for p in glob.glob(os.path.join(run_dir, "wayland-*")) if not p.endswith(".lock")],
                          "the compositor", timeout=20)[0]
        self.env["WAYLAND_DISPLAY"] = os.path.basename(socket)

    def start_ibus(self):
        self.start_ibus_daemon(xim=False)
        # ("ibus engine xkb:..." runs setxkbmap, which needs X11.)
        wait_for(lambda: subprocess.run(["ibus", "list-engine", "--name-only"], env=self.env,
                                        capture_output=True).returncode == 0, "ibus-daemon", timeout=20)


class Panel:
    """A stand-in for a desktop's panel on ibus-daemon's bus
    (ibus_panel_probe.py): the engine's properties as last registered and
    updated, and the pre-edit text of clients that leave it to the panel."""
    CHECKED, UNCHECKED = 1, 0

    def __init__(self, s):
        self.out = os.path.join(s.tmp, "panel.jsonl")
        self.proc = s.spawn(["/usr/bin/python3", os.path.join(E2E_DIR, "ibus_panel_probe.py"), self.out],
                            stdin=subprocess.PIPE, text=True)
        wait_for(lambda: self.events() and self.events()[0]["kind"] == "ready", "the stand-in panel")

    def events(self):
        try:
            with open(self.out, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def props(self):
        """key -> property, replaying registrations and updates in order."""
        shown = {}

        def add(prop):
            shown[prop["key"]] = prop
            for sub in prop["sub"]:
                add(sub)
        for event in self.events():
            if event["kind"] == "register":
                shown = {}
                for prop in event["props"]:
                    add(prop)
            elif event["kind"] == "update":
                for prop in event["props"]:
                    if prop["key"] in shown:
                        add(dict(prop, sub=shown[prop["key"]]["sub"]) if not prop["sub"] else prop)
        return shown

    def mode(self):
        """(symbol, label, Telugu checked, English checked), or None before any registration."""
        p = self.props()
        if not {"InputMode", "InputMode.Telugu", "InputMode.English"} <= p.keys():
            return None
        return (p["InputMode"]["symbol"], p["InputMode"]["label"], p["InputMode.Telugu"]["state"] == self.CHECKED,
                p["InputMode.English"]["state"] == self.CHECKED)

    def last_symbol(self):
        """InputMode's symbol as last registered or updated, also after the engine has gone."""
        symbol = None
        for event in self.events():
            for prop in event.get("props", []):
                if prop["key"] == "InputMode":
                    symbol = prop["symbol"]
        return symbol

    def preedit(self, since=0):
        """The pre-edit text last shown for a client that leaves it to the
        panel, among the events from index since on."""
        shown = [e["text"] for e in self.events()[since:] if e["kind"] == "preedit"]
        return shown[-1] if shown else ""

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)

    def activate(self, key, state):
        self.proc.stdin.write("activate %s %d\n" % (key, state))
        self.proc.stdin.flush()
