#!/usr/bin/env python3
"""Latency from a key injected with XTest (as a user would press it) to the
text appearing in a target window, on Xvfb: with Kalamora in Telugu mode and
without Kalamora, each with the machine idle and with every core busy (two
busy processes per core, at the lowest and at normal priority).

usage: x11_latency.py KALAMORA TARGET_WINDOW [KEYS]
"""
import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import XSession, wait_for  # noqa: E402

KEYS = ("k", "a", "space")
SETUP_KEYS = KEYS + ("BackSpace",)
GROWTH = {True: {"k": 2, "a": -1, "space": 1},  # క్, then క, then a space
          False: {"k": 1, "a": 1, "space": 1}}


def measure(kalamora, target, count, with_kalamora, busy):
    s = XSession("kalamora-bench-", kalamora=kalamora)
    s.make_dirs("home", "appdata")
    s.env["KALAMORA_TARGET_TIMESTAMPS"] = "1"
    s.window_timeout = 20
    env = s.env
    try:
        tgt = s.spawn([target, os.path.join(s.tmp, "out.txt"), "latency-target"], stdout=subprocess.PIPE)
        wid = s.find_window("latency-target")
        if with_kalamora:
            s.start_app(timeout=20)
        # The window may not be mapped yet when its name shows.
        wait_for(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env,
                                        stderr=subprocess.DEVNULL).returncode == 0, "the target's focus", timeout=20)
        if with_kalamora:
            subprocess.run(["xdotool", "key", "alt+t"], env=env)
        if busy:
            for _ in range(os.cpu_count() or 1):
                for niceness in (19, 0):
                    s.procs.append(subprocess.Popen(["nice", "-n", str(niceness), sys.executable, "-c",
                                                     "while True: pass"]))

        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XStringToKeysym.restype = ctypes.c_ulong
        dpy = ctypes.c_void_p(x11.XOpenDisplay(env["DISPLAY"].encode()))
        keycode = {name: x11.XKeysymToKeycode(dpy, ctypes.c_ulong(x11.XStringToKeysym(name.encode())))
                   for name in SETUP_KEYS}
        poller = select.poll()
        poller.register(tgt.stdout, select.POLLIN)
        unread = bytearray()

        # The target's next "<stamp> <length>" line, or None after timeout_ms
        # without one. Read straight from the pipe: a buffered reader could
        # hold a second line that poll() no longer reports.
        def next_change(timeout_ms):
            while b"\n" not in unread:
                if not poller.poll(timeout_ms):
                    return None
                chunk = os.read(tgt.stdout.fileno(), 4096)
                if not chunk:
                    return None
                unread.extend(chunk)
            end = unread.index(b"\n")
            stamp, length = map(int, unread[:end].split())
            del unread[:end + 1]
            return stamp, length

        def tap(key):
            xtst.XTestFakeKeyEvent(dpy, keycode[key], True, 0)
            xtst.XTestFakeKeyEvent(dpy, keycode[key], False, 0)
            x11.XFlush(dpy)

        def settle(want):
            while True:
                change = next_change(5000)
                if change is None:
                    raise SystemExit("no text change within 5 s")
                stamp, new_length = change
                if new_length == want:
                    return stamp

        length = 0
        if with_kalamora:
            # Until the hotkey has taken effect, "k" arrives as itself; in
            # Telugu mode the text settles at two code points.
            for _ in range(100):
                tap("k")
                settle(1)
                length = 1
                while (change := next_change(500)) is not None:
                    length = change[1]
                if length == 2:
                    break
                tap("BackSpace")
                settle(0)
            else:
                raise SystemExit("Telugu mode never came on")
            tap("space")
            settle(3)
            length = 3
        latencies = []
        for i in range(count):
            key = KEYS[i % 3]
            want = length + GROWTH[with_kalamora][key]
            sent = time.monotonic_ns()
            tap(key)
            latencies.append((settle(want) - sent) / 1e6)
            length = want
            time.sleep(0.02)
        return latencies
    finally:
        s.close()


def main():
    kalamora, target = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    print("key-to-text latency, %d keys each (ms)" % count)
    for busy in (False, True):
        for with_kalamora in (False, True):
            lat = sorted(measure(kalamora, target, count, with_kalamora, busy))
            print("%-16s %-5s median %7.2f  p99 %7.2f  max %7.2f" % (
                "Kalamora" if with_kalamora else "without Kalamora", "busy" if busy else "idle",
                statistics.median(lat), lat[min(len(lat) - 1, int(len(lat) * 0.99))], lat[-1]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
