#!/usr/bin/env python3
"""Start-up time to a visible tray icon, and peak memory, of Kalamora and of a
bare Qt tray program, measured the same way under Xvfb with a tray host. The
two programs take turns, so a change in the machine's load touches both.

usage: tray_startup.py KALAMORA BARE_TRAY [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

from xvfb_session import start_xvfb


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


def main():
    kalamora, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    xvfb, env = start_xvfb(QT_QPA_PLATFORM="xcb")
    trayer = None
    try:
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--widthtype", "pixel", "--width", "200"], env=env,
                                  stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "search", "--sync", "--class", "trayer"], env=env, capture_output=True,
                       timeout=30, check=True)
        programs = (("bare", bare, "bare_tray"), ("kalamora", kalamora, "kalamora"))
        times = {name: [] for name, _, _ in programs}
        peaks = {name: [] for name, _, _ in programs}
        for _ in range(runs):
            for name, program, cls in programs:
                elapsed, peak = one_run(env, program, cls)
                times[name].append(elapsed)
                peaks[name].append(peak)
        results = {}
        for name, _, _ in programs:
            results[name] = (statistics.median(times[name]) * 1000, statistics.median(peaks[name]) / 1024)
            print("%-9s start to tray icon %6.1f ms   peak memory %6.1f MB" % (name, *results[name]))
        print("ratio     time %.2fx   memory %.2fx" % (results["kalamora"][0] / results["bare"][0],
                                                     results["kalamora"][1] / results["bare"][1]))
    finally:
        if trayer:
            trayer.kill()
            trayer.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(env["APPDATA"], ignore_errors=True)


if __name__ == "__main__":
    main()
