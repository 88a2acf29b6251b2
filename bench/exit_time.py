#!/usr/bin/env python3
"""How long Kalamora takes to end: from the request (SIGTERM on Linux, the
tray menu's "Exit Kalamora" under Wine) until its tray icon is gone and
until the process has ended, each timed as it happens (under Wine the
process can end before the shell has removed its icon). Two builds (before and after a change) take
turns in one run on one display, so the machine's load touches both; with
--settings the settings window is opened first in every run.

  exit_time.py [--settings] linux BEFORE AFTER [RUNS]
  exit_time.py [--settings] wine BEFORE.exe AFTER.exe WINE_PROBE.exe [RUNS]
"""
import functools
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import App, XSession  # noqa: E402

TIMEOUT = 60.0
wait_for = functools.partial(harness.wait_for, timeout=TIMEOUT, step=0.005)


def until_gone(start, icon_gone, process):
    """The times from start until the icon is gone and until the process has
    ended, each taken when it happens (either may come first), and the exit
    status."""
    times = {}
    while len(times) < 2:
        if "icon" not in times and icon_gone():
            times["icon"] = time.monotonic() - start
        if "end" not in times and process.poll() is not None:
            times["end"] = time.monotonic() - start
        if time.monotonic() - start > TIMEOUT:
            raise TimeoutError("the exit took longer than %d s" % TIMEOUT)
        time.sleep(0.005)
    return times["icon"], times["end"], process.returncode


class Linux:
    def __init__(self):
        self.s = XSession("kalamora-bench-")
        self.s.make_dirs("home", "appdata")
        self.s.runtime_dir()
        self.s.start_tray()

    def one_run(self, program, settings):
        s = self.s
        p = App(s, [program], os.path.join(s.tmp, "exit.log"))
        wait_for(s.tray_icon, "the tray icon")
        # Its signal handling is in place once the start line is out.
        wait_for(lambda: "Kalamora running" in p.output(), "the start line")
        if settings:
            subprocess.run([program], env=s.env, capture_output=True, timeout=TIMEOUT)
            wait_for(lambda: s.search("--onlyvisible", "--name", "Telugu Phonetic"), "the settings window")
        start = time.monotonic()
        p.send_signal(signal.SIGTERM)
        return until_gone(start, lambda: not s.tray_icon(), p.proc)

    def close(self):
        self.s.close()


class Wine:
    def __init__(self, probe):
        sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows", "wine"))
        import e2e_wine

        class Args:
            pass
        args = Args()
        args.probe, args.screenshot_dir = probe, None
        self.s = e2e_wine.Session(args)
        self.s.prepare_prefix()
        self.s.start_desktop()

    def one_run(self, program, settings):
        s = self.s
        p = s.spawn([s.wine, program])
        s.tray = wait_for(lambda: s.probe("tray"), "the tray icon", step=0.05)
        s.wait_badge("english")
        if settings:
            s.click_center(s.tray)
            s.window("కలమొర - Telugu Phonetic Transliteration & Key Map")
        x, y, w, h = self.tray_menu()
        s.click(x + w // 2, y + h - 14)  # "Exit Kalamora"
        start = time.monotonic()
        return until_gone(start, lambda: s.badge() is None, p)

    def tray_menu(self):
        """Opens the tray menu and returns where it is once it stays put.
        Wine drops a right click on the tray that comes while a window of
        ours is still being shown: it is given again until the menu opens."""
        s = self.s
        for _ in range(5):
            s.click_center(s.tray, button=3)
            try:
                first = harness.wait_for(lambda: s.probe("popup"), "the tray menu", timeout=5, step=0.05)
            except TimeoutError:
                continue
            last = [first]

            def settled():
                now = s.probe("popup")
                same = now is not None and now == last[0]
                last[0] = now
                return same
            wait_for(settled, "the tray menu to stay put", step=0.1)
            return last[0]
        raise TimeoutError("the tray menu did not open")

    def close(self):
        self.s.close()


def main():
    args = sys.argv[1:]
    settings = "--settings" in args
    args = [a for a in args if a != "--settings"]
    kind = args[0]
    if kind == "linux":
        programs, rest = args[1:3], args[3:]
        desktop = Linux()
    else:
        programs, rest = args[1:3], args[4:]
        desktop = Wine(args[3])
    runs = int(rest[0]) if rest else 5
    names = ("before", "after")
    results = {name: [] for name in names}
    try:
        for name, program in zip(names, programs):  # a first start writes the settings; not counted
            desktop.one_run(program, settings)
        for _ in range(runs):
            for name, program in zip(names, programs):
                results[name].append(desktop.one_run(program, settings))
    finally:
        desktop.close()
    print("%s, %d runs each%s" % (kind, runs, ", settings window opened first" if settings else ""))
    medians = {}
    for name in names:
        icon = statistics.median(r[0] for r in results[name])
        end = statistics.median(r[1] for r in results[name])
        medians[name] = (icon, end)
        print("%-6s icon gone %7.0f ms  ended %7.0f ms  (max %.0f ms)  statuses %s" % (
            name, icon * 1000, end * 1000, max(r[1] for r in results[name]) * 1000,
            sorted({r[2] for r in results[name]})))
    print("after/before: icon gone %.2f, ended %.2f" % (
        medians["after"][0] / medians["before"][0], medians["after"][1] / medians["before"][1]))


if __name__ == "__main__":
    main()
