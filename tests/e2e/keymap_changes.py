#!/usr/bin/env python3
"""Prints a line for every keymap change the X server announces (XKB map
notifications and core MappingNotify), as any program on the display is told
of it; runs until killed. Usage: keymap_changes.py DISPLAY"""
import ctypes
import sys

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
_x11.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

MAPPING_NOTIFY = 34
XKB_USE_CORE_KBD = 0x0100
XKB_MAP_NOTIFY = 1
XKB_MAP_NOTIFY_MASK = 1 << XKB_MAP_NOTIFY


class AnyXkbEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("time", ctypes.c_ulong), ("xkb_type", ctypes.c_int),
                ("pad", ctypes.c_long * 24)]


def main():
    dpy = _x11.XOpenDisplay(sys.argv[1].encode())
    if not dpy:
        sys.exit("cannot open " + sys.argv[1])
    opcode, base, error, major, minor = (ctypes.c_int() for _ in range(5))
    major.value, minor.value = 1, 0
    if not _x11.XkbQueryExtension(dpy, ctypes.byref(opcode), ctypes.byref(base), ctypes.byref(error),
                                  ctypes.byref(major), ctypes.byref(minor)):
        sys.exit("no XKB")
    _x11.XkbSelectEvents(dpy, XKB_USE_CORE_KBD, XKB_MAP_NOTIFY_MASK, XKB_MAP_NOTIFY_MASK)
    ev = AnyXkbEvent()
    while True:
        _x11.XNextEvent(dpy, ctypes.byref(ev))
        if ev.type == MAPPING_NOTIFY or (ev.type == base.value and ev.xkb_type == XKB_MAP_NOTIFY):
            print("keymap change", flush=True)


if __name__ == "__main__":
    main()
