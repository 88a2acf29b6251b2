#!/usr/bin/env python3
"""How often Kalamora's threads wake up while nobody types: the X11
keyboard facility (no IBus) in Telugu mode, keys grabbed, on a private
Xvfb. Counts each thread's context switches over the window.

  x11_idle_wakeups.py KALAMORA [SECONDS]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, XSession, wait_for  # noqa: E402


def switches(pid):
    """Context switches per thread name (voluntary + involuntary)."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                count = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except FileNotFoundError:
            continue
        key = "%s (%s)" % (name, tid)
        out[key] = count
    return out


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    # No session bus: no IBus daemon to find, so the X11 facility types.
    s = XSession("kalamora-bench-")
    s.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
    try:
        app = App(s, [program], os.path.join(s.tmp, "app.log"))
        wait_for(lambda: "Kalamora running" in app.output() or "no tray icon" in app.output(), "Kalamora to start")
        s.xdotool("key", "alt+t")
        time.sleep(2)  # the start's own work settles: this is the window being measured, not a wait for it
        before = switches(app.pid)
        time.sleep(seconds)
        after = switches(app.pid)
        print("wake-ups in %.0f s with no input, per thread:" % seconds)
        for key in sorted(after):
            print("  %-28s %d" % (key, after[key] - before.get(key, 0)))
    finally:
        s.close()


if __name__ == "__main__":
    main()
