"""Types text as a user's keyboard would: real keycodes of the current
keymap, Shift where the symbol needs it, through XTest.

xdotool's own typing picks keycodes from a keymap snapshot and may remap a
scratch keycode of its own, which a program that also remaps spare keycodes
(as Kalamora does) can see changing under it; a keyboard never does that.
"""
import ctypes
import time

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
_x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

_NAMES = {" ": "space", "\n": "Return", "?": "question", "~": "asciitilde", "_": "underscore", ".": "period",
          ",": "comma", "!": "exclam", "-": "minus", "\b": "BackSpace"}


class Typist:
    def __init__(self, display):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)
        self.shift = _x11.XKeysymToKeycode(self.dpy, _x11.XStringToKeysym(b"Shift_L"))

    def _key(self, ch):
        sym = _x11.XStringToKeysym(_NAMES.get(ch, ch).encode())
        code = _x11.XKeysymToKeycode(self.dpy, sym)
        if not code:
            raise ValueError("no key types %r" % ch)
        return code, _x11.XkbKeycodeToKeysym(self.dpy, code, 0, 0) != sym

    def type(self, text, delay_ms=12):
        for ch in text:
            code, shifted = self._key(ch)
            if shifted:
                _xtst.XTestFakeKeyEvent(self.dpy, self.shift, 1, 0)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            if shifted:
                _xtst.XTestFakeKeyEvent(self.dpy, self.shift, 0, 0)
            _x11.XFlush(self.dpy)
            if delay_ms:
                time.sleep(delay_ms / 1000.0)
        _x11.XSync(self.dpy, 0)
