#!/usr/bin/env python3
"""How often Kalamora's threads wake up while nobody types: the X11
keyboard facility (no IBus) in Telugu mode, keys grabbed, on a private
Xvfb. Counts each thread's context switches over the window.

  x11_idle_wakeups.py KALAMORA [SECONDS]
"""
import os
import subprocess
import sys
import time

from xvfb_session import start_xvfb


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
    xvfb, env = start_xvfb(QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    app = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        for line in app.stdout:
            if "Kalamora running" in line or "no tray icon" in line:
                break
        subprocess.run(["xdotool", "key", "alt+t"], env=env, check=True)
        time.sleep(2)  # the start's own work settles: this is the window being measured, not a wait for it
        before = switches(app.pid)
        time.sleep(seconds)
        after = switches(app.pid)
        print("wake-ups in %.0f s with no input, per thread:" % seconds)
        for key in sorted(after):
            print("  %-28s %d" % (key, after[key] - before.get(key, 0)))
    finally:
        app.terminate()
        app.wait()
        xvfb.kill()


if __name__ == "__main__":
    main()
