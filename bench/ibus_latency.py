#!/usr/bin/env python3
"""Latency from a key press sent with XTest to the GTK 3 text box showing its
effect, under a private ibus-daemon on Xvfb:
  - IBus's plain engine (xkb:us::eng, served by ibus-engine-simple): key to text;
  - Kalamora's engine in Telugu mode: key to pre-edit update (letters of a word);
  - Kalamora's engine in English mode: key to text.

usage: ibus_latency.py KALAMORA GTK_TARGET QT_TARGET TRANSLIT [KEYS]
(GTK_TARGET is tests/e2e/gtk_target from a test build; QT_TARGET and
TRANSLIT only complete the test session's arguments.)
"""
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import IBusSession, wait_for  # noqa: E402

WORD = "namaskAram"


class Args:
    pass


def read_lines(stream, lines):
    for line in stream:
        parts = line.split()
        if len(parts) == 3:
            lines.put((int(parts[0]), parts[1], int(parts[2])))


def measure(s, lines, keys, kind):
    """Presses each key and waits for the target's next line of this kind."""
    latencies = []
    for ch in keys:
        while not lines.empty():
            lines.get_nowait()
        start = time.monotonic_ns()
        s.typist.type(ch, 0)
        deadline = time.monotonic() + 5
        while True:
            stamp, what, _ = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            if what == kind:
                latencies.append((stamp - start) / 1e6)
                break
    return latencies


def report(name, values):
    values = sorted(values)
    p99 = values[min(len(values) - 1, int(round(0.99 * (len(values) - 1))))]
    print("%-46s n=%d  median %.2f ms  p99 %.2f ms" % (name, len(values), statistics.median(values), p99))


def main():
    a = Args()
    a.kalamora, a.gtk_target, a.target, a.translit = sys.argv[1:5]
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 300
    s = IBusSession(a.kalamora)
    try:
        s.start_desktop()
        s.start_ibus()
        out = os.path.join(s.tmp, "bench.txt")
        s.env["KALAMORA_TARGET_TIMESTAMPS"] = "1"
        target = s.spawn([a.gtk_target, out, "bench-target"], stdout=subprocess.PIPE, text=True, bufsize=1)
        del s.env["KALAMORA_TARGET_TIMESTAMPS"]
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(target.stdout, lines), daemon=True).start()
        wid = s.find_window("bench-target")
        s.xdotool("windowactivate", "--sync", wid)
        wait_for(lambda: s.xdotool("getactivewindow").strip() == wid, "focus")

        def clear():
            s.xdotool("key", "ctrl+a", "BackSpace")
            wait_for(lambda: open(out, encoding="utf-8").read() == "", "an empty box")

        letters = (WORD * (count // len(WORD) + 1))[:count]
        # Plain engine: every letter is typed as is.
        plain = []
        for i in range(0, count, 50):
            clear()
            plain += measure(s, lines, letters[i:i + 50], "text")
        report("xkb:us::eng (plain engine), key to text", plain)

        s.start_app()
        english = []
        for i in range(0, count, 50):
            clear()
            english += measure(s, lines, letters[i:i + 50], "text")
        report("Kalamora, English mode, key to text", english)

        s.hotkey("alt+t")
        time.sleep(0.3)  # the mode reaches the engine through the GUI thread; not part of a key's latency
        telugu = []
        clear()
        for i in range(0, count, len(WORD)):
            telugu += measure(s, lines, letters[i:i + len(WORD)], "preedit")
            s.typist.type(" ", 0)  # ends the word
            if i % 100 == 0:
                s.hotkey("alt+e")
                clear()
                s.hotkey("alt+t")
                time.sleep(0.3)
        report("Kalamora, Telugu mode, key to pre-edit update", telugu)
    finally:
        s.close()


if __name__ == "__main__":
    main()
