#!/usr/bin/env python3
"""Start-up time to a visible tray icon, and peak memory, of Kalamora and of a
bare Qt tray program, measured the same way under Xvfb with a tray host.

usage: tray_startup.py KALAMORA BARE_TRAY [RUNS]
"""
import os
import statistics
import subprocess
import sys
import time

from xvfb_session import start_xvfb


def main():
    kalamora, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    xvfb, env = start_xvfb(QT_QPA_PLATFORM="xcb")
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--widthtype", "pixel", "--width", "200"], env=env,
                              stderr=subprocess.DEVNULL)
    time.sleep(1)  # the tray host settles once, before any measurement
    results = {}
    for name, program, cls in (("bare", bare, "bare_tray"), ("kalamora", kalamora, "kalamora")):
        times, peaks = [], []
        for _ in range(runs):
            start = time.monotonic()
            p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while True:
                out = subprocess.run(["xdotool", "search", "--class", cls], env=env, capture_output=True, text=True)
                if out.stdout.strip():
                    break
                time.sleep(0.002)
            times.append(time.monotonic() - start)
            time.sleep(0.5)  # let it finish starting before reading its peak memory
            p.terminate()
            _, _, usage = os.wait4(p.pid, 0)
            peaks.append(usage.ru_maxrss)  # kilobytes
        results[name] = (statistics.median(times) * 1000, statistics.median(peaks) / 1024)
        print("%-9s start to tray icon %6.1f ms   peak memory %6.1f MB" % (name, *results[name]))
    print("ratio     time %.2fx   memory %.2fx" % (results["kalamora"][0] / results["bare"][0],
                                                 results["kalamora"][1] / results["bare"][1]))
    trayer.kill()
    xvfb.kill()


if __name__ == "__main__":
    main()
