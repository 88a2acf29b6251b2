#!/usr/bin/env python3
"""The settings window's first opening against a plain Qt window's, each in
a fresh process, taking turns so the machine's load touches both; the
median of each and their ratio; and the settings window with its fonts
loaded beforehand, as the program loads them once it is idle after start.
Given two settings_open programs (a build before and after a change), the
earlier one's settings window takes turns with them in the same run.

  settings_open.py SETTINGS_OPEN [BEFORE_SETTINGS_OPEN] [--runs N] [--wine]

On Linux it runs under a private Xvfb (xcb); with --wine the programs are
Windows builds run with Wine on that display.
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import XSession  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("before", nargs="?")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--wine", action="store_true")
    args = ap.parse_args()
    s = XSession("kalamora-bench-", own_settings=not args.wine)
    s.make_dirs("home", "appdata")
    env = s.env
    if args.wine:
        env.update(WINEDEBUG="-all", WINEPREFIX=os.path.join(s.tmp, "wine"))  # a prefix of its own, made on first use
    wine_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "wine-path.sh")
    prefix = [subprocess.run(["bash", wine_path, "wine64"], capture_output=True, text=True,
                             check=True).stdout.strip()] if args.wine else []
    cases = [("plain", args.program, "plain"), ("settings", args.program, "settings"),
             ("fonts prepared", args.program, "prepared")]
    if args.before:
        cases.append(("settings before", args.before, "settings"))
    times = {name: [] for name, _, _ in cases}
    cpu = {name: [] for name, _, _ in cases}
    try:
        for run in range(args.runs + 1):
            for name, program, which in cases:
                # The first round warms the disk cache (and under Wine sets up
                # the prefix, which now and then ends a program of that round
                # with SIGKILL): it is not counted, nor need it succeed.
                out = subprocess.run(prefix + [program, which], env=env, capture_output=True, text=True,
                                     timeout=120, check=run > 0).stdout
                if run > 0:
                    wall, used = out.split()[-2:]
                    times[name].append(float(wall))
                    cpu[name].append(float(used))
    finally:
        s.close()
    print("%s, %d runs each, median (min-max):" % ("Wine" if args.wine else "Linux, Xvfb", args.runs))
    for label, values in (("wall clock", times), ("CPU", cpu)):
        plain = statistics.median(values["plain"])
        print(" " + label)
        for name, _, _ in cases:
            t = values[name]
            print("  %-16s %8.1f ms (%.1f-%.1f)  %.1fx plain" % (name, statistics.median(t), min(t), max(t),
                                                                statistics.median(t) / plain))


if __name__ == "__main__":
    sys.exit(main())
