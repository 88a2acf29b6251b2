#!/usr/bin/env python3
"""End-to-end without an input method: characters made with AltGr or a dead
key count as those characters within a word, on the layouts "de" (AltGr's
"~") and "us intl" (the dead tilde), loaded with setxkbmap while Kalamora
runs; plain typing stays right after each change, English mode leaves dead
keys to the application, and at exit the keymap is the layout's own again.
Each case goes into the Qt box and the GTK entry; the wanted text is the
converter's.
"""
import argparse
import signal
import sys

from harness import Converter, PyGtkEntry, QtBox, XSession, check, summary, wait_for_mode


def keymap_text(s):
    """The whole keymap as the server holds it, without Kalamora's key type
    (defined, unused, once given back: the server keeps its list of types)."""
    text = s.run("xkbcomp", "-xkb", s.display, "-")
    start = text.find('    type "KALAMORA" {')
    if start >= 0:
        end = text.find("    };\n", start)
        text = text[:start] + text[end + 7:]
    return text


def load_layout(s, *layout):
    s.run("setxkbmap", "-model", "pc105", *layout)
    s.typist.refresh()


def play(s, steps):
    """Text is typed as plain keys 12 ms apart, ("fast", text) with none
    between; ("altgr", keysym) and ("key", keysym) are one key each, right
    behind what came before."""
    for step in steps:
        if isinstance(step, str):
            s.typist.type(step, 12)
        elif step[0] == "fast":
            s.typist.type(step[1], 0)
        else:
            s.typist.press(step[1], altgr=step[0] == "altgr")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--translit", required=True)
    args = parser.parse_args()
    convert = Converter(args.translit)

    s = XSession(kalamora=args.kalamora)
    try:
        s.start_desktop(tray=False)
        targets = [QtBox(s, args.target, "kalamora-target"), PyGtkEntry(s, "kalamora-gtk")]
        s.start_app()
        targets[0].focus()
        s.xdotool("key", "alt+t")
        wait_for_mode(targets[0], True)

        tilde = ("altgr", "asciitilde")
        dead_tilde = ("key", "dead_tilde")
        plain = "namaskAram meeru ela unnaru? "
        layouts = [
            (("-layout", "de"), [
                ("de: AltGr's ~ within a word is the virama", ["na", tilde, "ya "], "na~ya "),
                ("de: AltGr's ~ right behind a long word, at full speed", [("fast", "namas"), tilde, ("fast", "te ")],
                 "namas~te "),
                ("de: AltGr's ~ twice, each typed at once behind the other", [("fast", "k"), tilde, ("fast", "k"),
                                                                               tilde, ("fast", " ")], "k~k~ "),
                ("de: AltGr's @ passes as @ and ends the word", ["ka", ("altgr", "at"), " "], "ka@ "),
                ("de: plain typing after the layout change", [plain], plain),
            ]),
            (("-layout", "us", "-variant", "intl"), [
                ("us intl: a dead tilde within a word is the virama", ["na", dead_tilde, "ya "], "na~ya "),
                ("us intl: a dead tilde and its space are one ~", ["na", dead_tilde, " ya "], "na~ya "),
                ("us intl: a dead acute and its space are one apostrophe, which passes",
                 ["ka", ("key", "dead_acute"), " ma "], "ka'ma "),
                ("us intl: plain typing after the layout change", [plain], plain),
            ]),
        ]
        for layout, cases in layouts:
            load_layout(s, *layout)
            for target in targets:
                target.focus()
                for name, steps, romanized in cases:
                    target.clear()
                    play(s, steps)
                    target.expect("%s (%s)" % (name, target.name), convert(romanized))

        # English mode leaves a dead key to the application, which composes.
        gtk = targets[1]
        gtk.focus()
        s.xdotool("key", "alt+e")
        wait_for_mode(gtk, False)
        play(s, [("key", "dead_acute"), "e"])
        gtk.expect("us intl, English mode: the dead acute composes in the application", "\u00E9")

        rc = s.stop_app(signal.SIGTERM)
        check("SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
        given_back = keymap_text(s)
        load_layout(s, "-layout", "us", "-variant", "intl")
        check("at exit the keymap is the layout's own again", given_back == keymap_text(s))
    finally:
        s.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
