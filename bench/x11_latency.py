#!/usr/bin/env python3
"""Latency from a key injected with XTest (as a user would press it) to the
text appearing in a target window, with Kalamora in Telugu mode, on Xvfb.

usage: x11_latency.py KALAMORA TARGET_WINDOW [KEYS]
"""
import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

from xvfb_session import start_xvfb

# What each key does to the text after the keys before it: code points
# erased, then typed. "k" types క్, "a" turns it into క (erase both, type
# one), the space ends the word.
KEYS = (("k", 0, 2), ("a", 2, 1), ("space", 0, 1))


class Changes:
    """The target's "<ns> <length>" lines, read straight from the pipe."""

    def __init__(self, pipe):
        self.fd = pipe.fileno()
        self.pending = b""

    def next(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise SystemExit("no text change within %.0f s" % timeout)
            data = os.read(self.fd, 4096)
            if not data:
                raise SystemExit("the target window ended")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        stamp, length = map(int, line.split())
        return stamp, length

    def until(self, erase, typed, before, timeout=5):
        """Waits for the key's final text: down to before - erase first when
        it erases, then up to before - erase + typed. Returns that stamp."""
        low = before - erase
        seen_low = erase == 0
        while True:
            stamp, length = self.next(timeout)
            if length == low:
                seen_low = True
            if seen_low and length == low + typed:
                return stamp


def xdotool(env, *args, timeout=30):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=timeout,
                          check=True).stdout


def main():
    kalamora, target = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    xvfb, env = start_xvfb(KALAMORA_TARGET_TIMESTAMPS="1")
    started = [xvfb]
    try:
        display, tmp = env["DISPLAY"], env["APPDATA"]
        tgt = subprocess.Popen([target, os.path.join(tmp, "out.txt"), "latency-target"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        started.append(tgt)
        app = subprocess.Popen([kalamora], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(app)
        wid = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "^latency-target$").split()[0]
        xdotool(env, "windowfocus", "--sync", wid)

        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        dpy = ctypes.c_void_p(x11.XOpenDisplay(display.encode()))
        keycode = {name: x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(name.encode()))
                   for name in ("k", "a", "space", "BackSpace")}

        def press(name):
            xtst.XTestFakeKeyEvent(dpy, keycode[name], True, 0)
            xtst.XTestFakeKeyEvent(dpy, keycode[name], False, 0)
            x11.XFlush(dpy)

        changes = Changes(tgt.stdout)
        out_path = os.path.join(tmp, "out.txt")

        def text_of_length(n, timeout=10):
            # The target prints a change before it saves the text: wait for it.
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                with open(out_path, encoding="utf-8") as f:
                    text = f.read()
                if len(text) == n:
                    return text
                time.sleep(0.001)
            raise SystemExit("the target did not save its text")

        # Kalamora is ready once a "k" gives క్. Until then the k arrives as
        # typed: take it back and switch Telugu on.
        length = 0
        deadline = time.monotonic() + 60
        while True:
            press("k")
            _, new_length = changes.next(10)
            if new_length == length + 1 and text_of_length(new_length).endswith("k"):
                if time.monotonic() > deadline:
                    raise SystemExit("Kalamora did not switch to Telugu")
                press("BackSpace")
                changes.until(1, 0, new_length)
                xdotool(env, "key", "alt+t")
                continue
            if new_length != length + 2:
                changes.until(0, 2, length)
            length += 2
            break
        press("space")
        changes.until(0, 1, length)
        length += 1

        latencies = []
        for i in range(count):
            key, erase, typed = KEYS[i % 3]
            sent = time.monotonic_ns()
            press(key)
            stamp = changes.until(erase, typed, length)
            latencies.append((stamp - sent) / 1e6)
            length = length - erase + typed
        latencies.sort()
        print("keys %d  median %.2f ms  p90 %.2f ms  max %.2f ms" % (
            len(latencies), statistics.median(latencies), latencies[int(len(latencies) * 0.9)], latencies[-1]))
    finally:
        for p in reversed(started):
            p.terminate()
        for p in reversed(started):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(env["APPDATA"], ignore_errors=True)


if __name__ == "__main__":
    main()
