"""Saves the whole X screen as a PNG, with nothing but the X library."""
import ctypes
import struct
import sys
import zlib

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def pixels(display, box=None):
    """The screen (or box = (x, y, w, h)) of a 24-bit display: (w, h, RGB rows)."""
    dpy = _x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open " + display)
    try:
        x, y, w, h = box or (0, 0, _x11.XDisplayWidth(dpy, 0), _x11.XDisplayHeight(dpy, 0))
        ptr = _x11.XGetImage(dpy, _x11.XDefaultRootWindow(dpy), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        img = _XImage.from_address(ptr)
        raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    finally:
        _x11.XCloseDisplay(dpy)
    rows = bytearray()
    for row in range(h):
        line = raw[row * img.bytes_per_line: row * img.bytes_per_line + 4 * w]
        for i in range(0, len(line), 4):  # BGRX -> RGB
            rows += bytes((line[i + 2], line[i + 1], line[i]))
    return w, h, bytes(rows)


def grab(display, path, box=None):
    """Writes the screen (or box = (x, y, w, h)) of a 24-bit display to path as PNG."""
    w, h, rgb = pixels(display, box)
    rows = b"".join(b"\0" + rgb[y * 3 * w:(y + 1) * 3 * w] for y in range(h))  # filter 0 per row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    grab(sys.argv[1], sys.argv[2], tuple(map(int, sys.argv[3:7])) if len(sys.argv) > 6 else None)
