#!/usr/bin/env python3
"""End-to-end under load: real Telugu words, with punctuation and numbers,
typed fast into a Qt text box, a GTK entry and xterm while every core is
busy, before and after a keyboard layout change; the text must be the
converter's output exactly, complete within a second of the last key, and
the keymap must be as it was.
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import time

from harness import MirroredTarget, PyGtkEntry, QtBox, XSession, check, summary, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SPEEDS = {"0-5 ms": (0, 5), "20-40 ms": (20, 20)}


def load_words():
    with open(os.path.join(HERE, "data", "telugu_words.txt"), encoding="utf-8") as f:
        return [w for line in f if not line.startswith("#") for w in line.split()]


def busy_processes(session):
    """Two busy loops on every core: one at the lowest priority, one at the
    normal one."""
    procs = []
    for _ in range(os.cpu_count() or 1):
        for niceness in (19, 0):
            procs.append(subprocess.Popen(["nice", "-n", str(niceness), sys.executable, "-c", "while True: pass"]))
    return procs


def with_punctuation(words, rng):
    """Words as sentences: punctuation right behind a word, numbers between,
    so every kind of key that ends a word comes fast behind our typing."""
    out = []
    for word in words:
        roll = rng.random()
        if roll < 0.05:
            out.append(str(rng.randint(0, 2030)))
        out.append(word + rng.choice(".,?!;:-") if roll > 0.75 else word)
    return out


def run_case(s, app, words, speed, expected_of, rng):
    delay, jitter = SPEEDS[speed]
    typed = " ".join(with_punctuation(words, rng)) + " "
    wanted = expected_of(typed)
    app.focus()
    app.clear()
    before = app.text()
    s.typist.type(typed + ("\n" if app.line_based else ""), delay, jitter, rng)
    last_key = time.monotonic()
    if app.line_based:
        wanted_now = before + wanted + "\n"
    else:
        wanted_now = wanted
    name = "%d words into %s at %s" % (len(words), app.name, speed)
    try:
        wait_for(lambda: app.text() == wanted_now, name, timeout=30)
        late = time.monotonic() - last_key
        check(name, True)
        check(name + ": complete within a second of the last key (%.2f s)" % late, late <= 1.0)
    except TimeoutError:
        got = app.text()[len(before):] if app.line_based else app.text()
        pairs = [(a, b) for a, b in zip(got.split(), wanted.split()) if a != b]
        first = ""
        if pairs:
            a, b = pairs[0]
            first = "; first: got %s wanted %s" % (" ".join("%04X" % ord(c) for c in a),
                                                    " ".join("%04X" % ord(c) for c in b))
        check(name, False, "%d of %d words differ, %d vs %d characters%s" % (
            len(pairs), len(words), len(got), len(wanted), first))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--translit", required=True)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--regular", action="store_true",
                        help="the test command's share: the Qt box, the GTK entry and xterm at 20-40 ms, and "
                             "after a layout change (lateness at 0-5 ms is the targets' own, a known limit)")
    parser.add_argument("--without", action="store_true",
                        help="the same keys with Kalamora not running (Latin text), to see the targets' own lag")
    parser.add_argument("--only", default="", help="comma-separated targets: qt, gtk, xterm")
    parser.add_argument("--speed", choices=list(SPEEDS), help="one speed only")
    args = parser.parse_args()
    print("seed %d" % args.seed)
    rng = random.Random(args.seed)
    words = load_words()

    def expected_of(text):
        if args.without:
            return text
        return subprocess.run([args.translit], input=text, capture_output=True, text=True, check=True).stdout

    s = XSession(kalamora=args.kalamora)  # the typist learns the real keys now, before Kalamora
    busy = []
    try:
        s.start_desktop()
        keymap_before = s.keymap()
        apps = [QtBox(s, args.target, "kalamora-qt"), PyGtkEntry(s, "kalamora-gtk")]
        xterm_out = os.path.join(s.tmp, "xterm.txt")
        apps.append(MirroredTarget(s, "kalamora-xterm", ["xterm", "-u8", "-T", "kalamora-xterm", "-e", "sh", "-c",
                                                         "stty iutf8; cat > " + xterm_out], xterm_out,
                                   line_based=True))
        if not args.without:
            # Telugu shown while typing everywhere, xterm included (its line
            # discipline takes one code point per Backspace): the way under
            # load here; the other way has its own test.
            s.write_config('{"typing_way": "while_typing"}')
            s.start_app()
            apps[0].focus()
            s.xdotool("key", "alt+t")
        busy = busy_processes(s)

        # Full list into the Qt box at both speeds, shorter runs elsewhere.
        plan = [(apps[0], 200), (apps[1], 200), (apps[2], 80)]
        speeds = list(SPEEDS)
        if args.regular:
            plan, speeds = [(apps[0], 200), (apps[1], 80), (apps[2], 80)], ["20-40 ms"]
        if args.only:
            plan = [(app, count) for app, count in plan if app.name.split("-")[1] in args.only.split(",")]
        if args.speed:
            speeds = [args.speed]
        for speed in speeds:
            for app, count in plan:
                run_case(s, app, rng.sample(words, count), speed, expected_of, rng)

        # Another layout while Kalamora runs, and back.
        for layout in ("de", "us") if not (args.only or args.without) else ():
            s.run("setxkbmap", "-model", "pc105", "-layout", layout)
            s.typist.refresh()
            for speed in speeds:
                for app, count in ((apps[0], 60),) if args.regular else ((apps[0], 60), (apps[1], 40)):
                    run_case(s, app, rng.sample(words, count), speed, expected_of, rng)
    finally:
        for p in busy:
            p.kill()
            p.wait()
        try:
            if s.app and s.app.poll() is None:
                rc = s.stop_app(signal.SIGTERM)
                check("SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
                check("the keymap is as before, after a layout change and back", s.keymap() == keymap_before)
        finally:
            s.close()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
