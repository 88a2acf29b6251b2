#!/usr/bin/env python3
"""End-to-end under Wayland: native GTK 3 and Qt 6 windows in a headless sway, a
private D-Bus session bus and ibus-daemon; keys from wtype (the virtual
keyboard protocol), Kalamora's engine converting them.

usage: e2e_ibus_wayland.py --kalamora K --gtk-target G [--qt-target Q] --translit T [--speeds 0 15 60]

At 0 ms between keys GTK's IBus module, asynchronous by default, now and
then commits a word's pre-edit in the middle of the word under Wayland (the
word comes out twice, or a word goes missing); with IBUS_ENABLE_SYNC_MODE=1
in the application it is right. So the test command types at 15 and 60 ms;
0 ms on request.

Each wtype run is a new virtual keyboard with a keymap of its own, and the
first key it sends is lost on the way to the window (with or without IBus),
so every run starts with a Shift press that types nothing and a pause, and
a whole case is typed by one run.
"""
import argparse
import os
import subprocess
import sys

from harness import Converter, GtkTarget, QtBox, SwaySession, check, read_file, resolve_backspaces, summary

SENTENCE = "namaskAram meeru ela unnaru? amm" + "m\b" + "a, nEnu bAgunnAnu. "


def wtype_text(text):
    """wtype's arguments that type text: upper case with Shift held, as a keyboard does."""
    args, run = [], ""
    for ch in text:  # wtype joins text arguments with spaces: one argument per run of keys
        if ch.isupper() or ch == "\b":
            if run:
                args.append(run)
                run = ""
            args += ["-M", "shift", ch.lower(), "-m", "shift"] if ch != "\b" else ["-k", "BackSpace"]
        else:
            run += ch
    if run:
        args.append(run)
    return args


def wtype(env, *parts, delay=0):
    # The Shift press, then a pause for the new keymap to take.
    argv = ["wtype", "-k", "Shift_L", "-s", "200"] + (["-d", str(delay)] if delay else [])  # wtype refuses "-d 0"
    for part in parts:
        argv += part
    subprocess.run(argv, env=env, check=True)


ALT_T = ["-M", "alt", "t", "-m", "alt"]
ALT_E = ["-M", "alt", "e", "-m", "alt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--gtk-target", required=True)
    parser.add_argument("--qt-target", help="a Qt 6 text box, run as a native Wayland client")
    parser.add_argument("--translit", required=True)
    parser.add_argument("--speeds", nargs="*", type=int, default=[15, 60], help="ms between keys")
    args = parser.parse_args()
    convert = Converter(args.translit)

    s = SwaySession(args.kalamora)
    try:
        s.start_compositor()
        s.start_ibus()
        s.start_app()
        check("Kalamora types through IBus under Wayland", "Typing through IBus" in s.app_output())

        # (name, target class, environment, the file that counts Alt presses)
        targets = [("GTK 3 entry", GtkTarget, args.gtk_target, s.env, ".alt")]
        if args.qt_target:
            targets.append(("Qt 6 text box", QtBox, args.qt_target, dict(s.env, QT_QPA_PLATFORM="wayland",
                                                                        QT_IM_MODULE="ibus"), ".alt_t"))
        for name, kind, program, target_env, alt_suffix in targets:
            for delay in args.speeds:
                # A new window each time: wtype's BackSpace never reaches a
                # window here (nor does it without IBus), so a box cannot be emptied.
                out = os.path.join(s.tmp, "%s-%d.txt" % (name.split()[0], delay))
                with open(os.path.join(s.tmp, "target.log"), "a") as log:
                    window = kind(s, program, "wayland-target-%d" % delay, out=out, env=target_env, window=False,
                                  stderr=log)
                wtype(s.env, ALT_T, wtype_text(SENTENCE), ALT_E, wtype_text("ok"), delay=delay)
                wanted = convert(resolve_backspaces(SENTENCE)) + "ok"
                got = window.result(wanted)
                check("a native Wayland %s at %d ms between keys" % (name, delay), got == wanted,
                      "wanted %r got %r" % (wanted, got))
                alt = read_file(out + alt_suffix) or "0"
                check("at %d ms the hotkeys never reach the %s" % (delay, name), int(alt or 0) == 0, alt)
                window.close()
    finally:
        s.close()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
