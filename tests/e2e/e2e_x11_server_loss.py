#!/usr/bin/env python3
"""The X server going away under a running Kalamora (Telugu mode, keys
grabbed): it ends once, with status 1 and one line, every time."""
import argparse
import signal
import subprocess
import sys

from harness import XSession, check, summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--rounds", type=int, default=8)
    args = parser.parse_args()
    for round_ in range(args.rounds):
        s = XSession(kalamora=args.kalamora)
        try:
            # The keys' path alone: the suggestion popup is a window of the
            # toolkit's own, whose loss Xlib may report in lines of its own.
            s.write_config('{"show_suggestions": false}')
            s.start_app()
            s.xdotool("key", "alt+t")
            s.typist.type("ka", 0)  # a word in progress, keys grabbed
            s.xvfb.send_signal(signal.SIGKILL)
            s.xvfb.wait()
            try:
                rc = s.app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                rc = None
            after = s.app_output().split("Kalamora running", 1)[-1]
            # The toolkit has a connection of its own: killed while it
            # still answers our keymap change, it reports that in its own
            # lines ("qt.qpa.xcb: …", "Qt: …", Xlib's "XIO: …" and its
            # continuation). Kalamora's own report is one line.
            lines = [line for line in after.splitlines()[1:] if line.strip() and
                     not line.startswith(("qt.", "Qt: ", "XIO: ", " "))]
            check("round %d: the program ends with status 1" % round_, rc == 1,
                  "status %s (%s)" % (rc, "SIGSEGV" if rc == -signal.SIGSEGV else "no crash signal"))
            check("round %d: it says so in one line" % round_, len(lines) == 1, repr(lines))
        finally:
            s.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
