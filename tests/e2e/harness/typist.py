"""Types text as a user's keyboard would: real keycodes of the current
keymap, Shift where the symbol needs it, through XTest.

xdotool's own typing picks keycodes from a keymap snapshot and may remap a
scratch keycode of its own, which a program that also remaps spare keycodes
(as Kalamora does) can see changing under it; a keyboard never does that.
"""
import ctypes
import random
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
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

_NAMES = {" ": "space", "\n": "Return", "?": "question", "~": "asciitilde", "_": "underscore", ".": "period",
          ",": "comma", "!": "exclam", "-": "minus", "\b": "BackSpace", "(": "parenleft", ")": "parenright",
          ":": "colon", ";": "semicolon", '"': "quotedbl", "'": "apostrophe", "\t": "Tab"}


class Typist:
    """Create it before Kalamora starts: it learns which keycodes are real
    keys then, and never presses the spare ones Kalamora borrows later."""

    def __init__(self, display):
        self.display = display
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)
        lo, hi = ctypes.c_int(), ctypes.c_int()
        _x11.XDisplayKeycodes(self.dpy, ctypes.byref(lo), ctypes.byref(hi))
        self.real = [code for code in range(lo.value, hi.value + 1)
                     if any(_x11.XkbKeycodeToKeysym(self.dpy, code, 0, level) for level in range(4))]
        self.keys_read = False
        self.refresh()

    def refresh(self):
        """Looks the keys up again, among the real keys only (after a layout
        change). A new connection each time: a connection's copy of the
        keymap is only brought up to date by events this one never reads."""
        if self.keys_read:
            fresh = _x11.XOpenDisplay(self.display.encode())
            if not fresh:
                raise RuntimeError("cannot open " + self.display)
            _x11.XCloseDisplay(self.dpy)
            self.dpy = fresh
        self.keys_read = True
        self.keys = {}
        for level in (0, 1):
            for code in self.real:
                sym = _x11.XkbKeycodeToKeysym(self.dpy, code, 0, level)
                if sym:
                    self.keys.setdefault(sym, (code, level == 1))
        self.shift = self.keys[_x11.XStringToKeysym(b"Shift_L")][0]
        # AltGr's level (ISO_Level3_Shift), where the layout has one.
        self.level3 = {}
        for code in self.real:
            sym = _x11.XkbKeycodeToKeysym(self.dpy, code, 0, 2)
            if sym:
                self.level3.setdefault(sym, code)
        # A keyboard's AltGr is its right Alt key (RALT, the highest of the
        # keycodes ISO_Level3_Shift is on); the other (LVL3) exists in the
        # keymap only.
        level3_shift = _x11.XStringToKeysym(b"ISO_Level3_Shift")
        self.altgr = max((code for code in self.real if _x11.XkbKeycodeToKeysym(self.dpy, code, 0, 0) == level3_shift),
                         default=None)

    def _key(self, ch):
        sym = _x11.XStringToKeysym(_NAMES.get(ch, ch).encode())
        if sym not in self.keys:
            raise ValueError("no key types %r" % ch)
        return self.keys[sym]

    def chord(self, modifier, ch):
        """A key with a modifier held ("Alt_L", "e"), right behind what was typed before."""
        mod = self.keys[_x11.XStringToKeysym(modifier.encode())][0]
        code = self._key(ch)[0]
        for c, down in ((mod, 1), (code, 1), (code, 0), (mod, 0)):
            _xtst.XTestFakeKeyEvent(self.dpy, c, down, 0)
        _x11.XSync(self.dpy, 0)

    def press(self, keysym, altgr=False):
        """One key by its keysym's name ("dead_tilde"), with Shift where the
        keysym needs it, or on AltGr's level (altgr=True) with AltGr held."""
        sym = _x11.XStringToKeysym(keysym.encode())
        if altgr:
            if sym not in self.level3 or self.altgr is None:
                raise ValueError("no AltGr key types %r" % keysym)
            held, code = self.altgr, self.level3[sym]
        else:
            if sym not in self.keys:
                raise ValueError("no key types %r" % keysym)
            code, shifted = self.keys[sym]
            held = self.shift if shifted else None
        events = [(code, 1), (code, 0)]
        if held is not None:
            events = [(held, 1)] + events + [(held, 0)]
        for c, down in events:
            _xtst.XTestFakeKeyEvent(self.dpy, c, down, 0)
        _x11.XSync(self.dpy, 0)

    def type(self, text, delay_ms=12, jitter_ms=0, rng=None):
        """delay_ms between keys, plus up to jitter_ms more at random."""
        rng = rng or random.Random(0)
        for ch in text:
            code, shifted = self._key(ch)
            if shifted:
                _xtst.XTestFakeKeyEvent(self.dpy, self.shift, 1, 0)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            if shifted:
                _xtst.XTestFakeKeyEvent(self.dpy, self.shift, 0, 0)
            _x11.XFlush(self.dpy)
            pause = delay_ms + (rng.uniform(0, jitter_ms) if jitter_ms else 0)
            if pause:
                time.sleep(pause / 1000.0)
        _x11.XSync(self.dpy, 0)
