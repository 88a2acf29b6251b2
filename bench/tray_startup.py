#!/usr/bin/env python3
"""Start-up time to a visible tray icon, and peak memory, of Kalamora and of a
bare Qt tray program, measured the same way under Xvfb with a tray host. The
two programs take turns, so a change in the machine's load touches both.

With --without-dictionary, a copy of KALAMORA that finds no suggestions'
dictionary takes the bare program's place, so the ratio is what loading
the dictionary adds to the start.

usage: tray_startup.py [--without-dictionary] KALAMORA BARE_TRAY [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import XSession  # noqa: E402


def visible(env, cls):
    out = subprocess.run(["xdotool", "search", "--class", cls], env=env, capture_output=True, text=True)
    return bool(out.stdout.strip())


def one_run(env, program, cls):
    start = time.monotonic()
    p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not visible(env, cls):
            if p.poll() is not None:
                raise SystemExit("%s ended before its tray icon showed" % program)
            if time.monotonic() - start > 30:
                raise SystemExit("%s showed no tray icon within 30 s" % program)
            time.sleep(0.002)
        elapsed = time.monotonic() - start
        time.sleep(0.5)  # let it finish starting before reading its peak memory
    finally:
        p.terminate()
    _, _, usage = os.wait4(p.pid, 0)
    return elapsed, usage.ru_maxrss  # kilobytes


def copy_without_dictionary(kalamora):
    """The program alone in a folder of its own, with the resources of the
    source tree, which holds no dictionary (it is built)."""
    folder = tempfile.mkdtemp(prefix="kalamora-nodict-")
    copy = os.path.join(folder, "kalamora")
    shutil.copy2(kalamora, copy)
    return folder, copy


def main():
    args = sys.argv[1:]
    without_dictionary = "--without-dictionary" in args
    args = [a for a in args if a != "--without-dictionary"]
    kalamora, bare = args[0], args[1]
    runs = int(args[2]) if len(args) > 2 else 10
    folder = None
    extra = {}
    if without_dictionary:
        folder, bare = copy_without_dictionary(kalamora)
        extra["KALAMORA_RESOURCE_DIR"] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    s = XSession("kalamora-bench-")
    s.make_dirs("home", "appdata")
    env = s.env
    try:
        s.start_tray()
        baseline = ("no dictionary", bare, "kalamora") if without_dictionary else ("bare", bare, "bare_tray")
        programs = (baseline, ("kalamora", kalamora, "kalamora"))
        times = {name: [] for name, _, _ in programs}
        peaks = {name: [] for name, _, _ in programs}
        for _ in range(runs):
            for name, program, cls in programs:
                run_env = dict(env, **extra) if name == "no dictionary" else env
                elapsed, peak = one_run(run_env, program, cls)
                times[name].append(elapsed)
                peaks[name].append(peak)
        results = {}
        for name, _, _ in programs:
            results[name] = (statistics.median(times[name]) * 1000, statistics.median(peaks[name]) / 1024)
            print("%-13s start to tray icon %6.1f ms   peak memory %6.1f MB" % (name, *results[name]))
        base = baseline[0]
        print("ratio         time %.2fx   memory %.2fx" % (results["kalamora"][0] / results[base][0],
                                                         results["kalamora"][1] / results[base][1]))
    finally:
        s.close()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
