#!/usr/bin/env python3
"""Latency from a key injected with XTest (as a user would press it) to the
text appearing in a target window, with Kalamora in Telugu mode, on Xvfb.

usage: x11_latency.py KALAMORA TARGET_WINDOW [KEYS]
"""
import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

from xvfb_session import start_xvfb


def main():
    kalamora, target = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    xvfb, env = start_xvfb(KALAMORA_TARGET_TIMESTAMPS="1")
    display, tmp = env["DISPLAY"], env["APPDATA"]
    tgt = subprocess.Popen([target, os.path.join(tmp, "out.txt"), "latency-target"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    app = subprocess.Popen([kalamora], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)  # start-up of both programs, before any measurement
    wid = subprocess.run(["xdotool", "search", "--name", "^latency-target$"], env=env, capture_output=True,
                         text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "alt+t"], env=env)
    time.sleep(0.5)

    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    dpy = ctypes.c_void_p(x11.XOpenDisplay(display.encode()))
    keycode = {name: x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(name.encode())) for name in ("k", "a", "space")}
    length = 0
    expected = {"k": 2, "a": -1, "space": 1}  # క్, then క, then a space
    latencies = []
    poller = select.poll()
    poller.register(tgt.stdout, select.POLLIN)
    for i in range(count):
        key = ("k", "a", "space")[i % 3]
        want = length + expected[key]
        sent = time.monotonic_ns()
        xtst.XTestFakeKeyEvent(dpy, keycode[key], True, 0)
        xtst.XTestFakeKeyEvent(dpy, keycode[key], False, 0)
        x11.XFlush(dpy)
        while True:
            if not poller.poll(2000):
                raise SystemExit("no text change within 2 s")
            stamp, new_length = map(int, tgt.stdout.readline().split())
            if new_length == want:
                latencies.append((stamp - sent) / 1e6)
                length = want
                break
        time.sleep(0.02)
    latencies.sort()
    print("keys %d  median %.2f ms  p90 %.2f ms  max %.2f ms" % (
        len(latencies), statistics.median(latencies), latencies[int(len(latencies) * 0.9)], latencies[-1]))
    app.terminate()
    tgt.terminate()
    xvfb.kill()


if __name__ == "__main__":
    main()
