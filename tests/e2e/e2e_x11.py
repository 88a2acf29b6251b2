#!/usr/bin/env python3
"""End-to-end: Kalamora typing Telugu into real windows on a private Xvfb.

xdotool plays the user. Every wait is for a condition (a window, a text),
bounded by a timeout; nothing waits a fixed time for something to happen.
"""
import argparse
import os
import signal
import subprocess
import sys

from harness import (TIMEOUT, MenuWindow, QtBox, XSession, check, playground_round_trip, settings_window, summary,
                     wait_for, wait_for_mode)


def xkb_caps_locked(session):
    return "Caps Lock:   on" in session.run("xset", "q")


def popup_geometry(session):
    """The suggestion popup's place and size while it is shown, else None."""
    ids = session.run("xdotool", "search", "--onlyvisible", "--name", "^Kalamora suggestions$", check_rc=False).split()
    if not ids:
        return None
    fields = session.window_geometry(ids[0])
    return fields if "X" in fields else None


def check_suggestions(s, gtk, args):
    """In Telugu mode in the GTK entry: "nenu", Tab to the dictionary word,
    Space. The number of Tabs comes from the converter's own list, in the
    order the program offers it, starting at the rules' output."""
    nenu = "\u0C28\u0C47\u0C28\u0C41"

    def translit(*options):
        return subprocess.run([args.translit, *options], input="nenu\n", env=s.env, capture_output=True,
                              text=True, timeout=TIMEOUT, check=True).stdout.rstrip("\n")
    candidates = translit("--suggest", "5").split("\t")
    rules = translit()
    if nenu not in candidates or rules not in candidates:
        check("the dictionary offers the word for nenu", False, "%r / rules %r" % (candidates, rules))
        return
    tabs = (candidates.index(nenu) - candidates.index(rules)) % len(candidates)

    # The pointer rests in the entry, where the user clicked to type.
    s.xdotool("mousemove", "--window", gtk.wid, "60", "45")
    pointer = dict(line.split("=") for line in s.xdotool("getmouselocation", "--shell").split() if "=" in line)
    px, py = int(pointer["X"]), int(pointer["Y"])

    gtk.clear()
    gtk.type("nenu")
    try:
        wait_for(lambda: gtk.text() == rules, "the rules' output")
        shown = wait_for(lambda: popup_geometry(s), "the suggestion popup")
    except TimeoutError:
        shown = None
    check("the suggestion list appears while a word is typed", shown is not None, repr(gtk.text()))
    if shown:
        check("the list is beside the text: just below the pointer in the entry",
              abs(shown["X"] - px) <= 2 and py < shown["Y"] <= py + 40, "popup %r, pointer %d,%d" % (shown, px, py))
        check("the list leaves the focus with the application", s.xdotool("getactivewindow").strip() == gtk.wid)
    gtk.type("\t" * tabs)
    try:
        wait_for(lambda: gtk.text() == nenu, "the chosen word")
        chosen = True
    except TimeoutError:
        chosen = False
    check("Tab x%d shows the dictionary word, Tab never reaching the entry" % tabs, chosen, repr(gtk.text()))
    if args.suggestions_screenshot:
        s.run(args.grab or "grab_screen", args.suggestions_screenshot)
    gtk.type(" ")
    try:
        wait_for(lambda: gtk.text() == nenu + " ", "the word committed")
    except TimeoutError:
        pass
    check("Space commits the chosen word", gtk.text() == nenu + " ", repr(gtk.text()))
    try:
        wait_for(lambda: popup_geometry(s) is None, "the popup to hide")
        hidden = True
    except TimeoutError:
        hidden = False
    check("the list hides when the word ends", hidden)

    gtk.clear()
    gtk.type("nenu ")
    try:
        wait_for(lambda: gtk.text() == rules + " ", "the rules' output")
    except TimeoutError:
        pass
    check("the list ignored, Space commits the rules' output", gtk.text() == rules + " ", repr(gtk.text()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--screenshot", help="save a screenshot of the desktop here")
    parser.add_argument("--grab", help="screenshot tool")
    parser.add_argument("--gtk-window", help="GTK program with a menu bar")
    parser.add_argument("--translit", help="kalamora-translit, for the suggestions' order")
    parser.add_argument("--suggestions-screenshot", help="save a screenshot of the suggestion list here")
    args = parser.parse_args()

    s = XSession(kalamora=args.kalamora)
    try:
        s.start_desktop()
        keymap_before = s.keymap()
        box = QtBox(s, args.target, "kalamora-target")
        other = QtBox(s, args.target, "kalamora-other")
        s.start_app()
        check("the tray host is found", "No system tray" not in open(s.app_log).read())
        box.focus()

        box.type("ka ")
        box.expect("English mode passes every key", "ka ")
        box.clear()

        s.xdotool("key", "alt+t")
        wait_for_mode(box, True)
        check("Alt+T is consumed: the application never sees it", box.alt_t_count() == 0,
              "seen %d times" % box.alt_t_count())

        def key(*keys):
            return lambda: s.xdotool("key", *keys)

        namaskaram = "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D "
        # Each case into an emptied box: text typed 12 ms apart, (text, delay), or an action.
        cases = [("namaskAram at %d ms between keys" % delay, [("namaskAram ", delay)], namaskaram)
                 for delay in (0, 12, 30)] + [
            ("a sentence with punctuation and Shift at full speed",
             [("meeru ela unnaru? kRuShNa bhAratadEsham jayam ", 0)],
             "\u0C2E\u0C40\u0C30\u0C41 \u0C0E\u0C32 \u0C09\u0C28\u0C4D\u0C28\u0C30\u0C41? "
             "\u0C15\u0C43\u0C37\u0C4D\u0C23 \u0C2D\u0C3E\u0C30\u0C24\u0C26\u0C47\u0C36\u0C2E\u0C4D "
             "\u0C1C\u0C2F\u0C2E\u0C4D "),
            ("Backspace inside a word retypes it one letter shorter", ["amma", key("BackSpace"), " "],
             "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D "),
            ("Caps Lock gives the upper-case keys", [key("Caps_Lock"), "ka ", key("Caps_Lock")], "\u0C16\u0C3E "),
            ("~ and _ become virama and ZWNJ", ["k~ n_na "], "\u0C15\u0C4D\u0C4D \u0C28\u0C4D\u200C\u0C28 "),
            # The pointer rests inside the text box.
            ("a click ends the word", ["ka", lambda: s.xdotool("click", "1"), "a "], "\u0C15\u0C05 "),
            ("focusing another window ends the word", ["ka", other.focus, box.focus, "a "], "\u0C15\u0C05 "),
            ("Ctrl+A reaches the application and ends the word", ["ka", key("ctrl+a"), "b "], "\u0C2C\u0C4D "),
            ("words with \u0C48 end with it as one code point", [("udayam kay jai. ", 0)],
             "\u0C09\u0C26\u0C2F\u0C2E\u0C4D \u0C15\u0C48 \u0C1C\u0C48. "),
        ]
        for name, steps, wanted in cases:
            box.clear()
            for step in steps:
                if callable(step):
                    step()
                elif isinstance(step, tuple):
                    box.type(*step)
                else:
                    box.type(step)
            box.expect(name, wanted)

        if args.screenshot and args.grab:
            box.clear()
            box.type("namaskAram! meeru ela unnaru? ")
            box.expect("text for the screenshot", "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D! "
                       "\u0C2E\u0C40\u0C30\u0C41 \u0C0E\u0C32 \u0C09\u0C28\u0C4D\u0C28\u0C30\u0C41? ")
            s.run(args.grab, args.screenshot)

        box.clear()
        s.typist.type("kay", 0)
        s.typist.chord("Alt_L", "e")  # right behind the word
        box.expect("the English hotkey ends a word with its \u0C48 as one code point", "\u0C15\u0C48")
        box.clear()
        wait_for_mode(box, False)
        box.type("ka ")
        box.expect("Alt+E returns to English", "ka ")
        s.xdotool("key", "alt+t")  # Telugu again, before the terminal has the focus
        wait_for_mode(box, True)

        if args.gtk_window:
            gtk = MenuWindow(s, args.gtk_window, "kalamora-gtk")
            gtk.focus()
            s.xdotool("key", "alt+h")  # a mnemonic Kalamora does not bind opens its menu: the case being guarded
            wait_for(lambda: gtk.menus(), "the Help menu")
            s.xdotool("key", "Escape")
            s.xdotool("key", "Escape")
            gtk.focus()
            before = list(gtk.menus())
            s.xdotool("key", "alt+t")  # to English; the window has a Tools menu on Alt+T
            # The probe's keys come after Alt+T: by the time they arrive, a
            # menu that Alt+T (or its lone Alt) opened would have taken them.
            wait_for_mode(gtk, False)
            check("Alt+T opens no menu in a GTK window", gtk.menus() == before and before == ["menu Help"],
                  repr(gtk.menus()))
            s.xdotool("key", "alt+t")
            wait_for_mode(gtk, True)
            check("Alt+T back to Telugu opens no menu either", gtk.menus() == before, repr(gtk.menus()))
            if args.translit:
                check_suggestions(s, gtk, args)
            gtk.proc.kill()
            gtk.proc.wait()
            box.focus()

        # A real third-party program: xterm, reading a line into a file.
        out = os.path.join(s.tmp, "xterm.txt")
        s.spawn(["xterm", "-u8", "-T", "kalamora-xterm", "-e", "sh", "-c", "stty iutf8; head -n 1 > " + out])
        term = s.find_window("kalamora-xterm")
        s.xdotool("windowactivate", "--sync", term)
        wait_for(lambda: s.xdotool("getactivewindow").strip() == term, "xterm focus")
        s.typist.type("namaskAram kavi ", 12)
        s.xdotool("key", "alt+t")  # to English; xterm would insert "\u00F4" for it
        box.focus()
        wait_for_mode(box, False)
        s.xdotool("windowactivate", "--sync", term)
        wait_for(lambda: s.xdotool("getactivewindow").strip() == term, "xterm focus")
        s.typist.type("ok", 12)
        s.xdotool("key", "Return")
        try:
            wait_for(lambda: os.path.exists(out) and open(out, encoding="utf-8").read().endswith("\n"), "xterm line")
            got = open(out, encoding="utf-8").read()
        except TimeoutError:
            got = None
        check("xterm receives the Telugu text and nothing for Alt+T",
              got == "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D \u0C15\u0C35\u0C3F ok\n", repr(got))

        rc = s.stop_app(signal.SIGTERM)
        check("SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
        check("the keymap is restored after a normal exit", s.keymap() == keymap_before)

        # A crashed run leaves its spare keycodes mapped; the next start
        # reclaims them and the next exit restores the keymap.
        s.start_app()
        box.focus()
        s.xdotool("key", "alt+t")
        wait_for_mode(box, True)
        box.type("telugu ")
        box.expect("typing before a crash", "\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 ")
        s.stop_app(signal.SIGKILL)
        check("a killed run leaves keycodes behind (the case being tested)", s.keymap() != keymap_before)
        s.start_app()
        rc = s.stop_app(signal.SIGTERM)
        check("the keymap is restored after a crash and a restart", s.keymap() == keymap_before)

        # "caps lock" as the toggle hotkey switches the mode and leaves the
        # keyboard's Caps Lock as it was, so the typing after it is not inverted.
        with open(os.path.join(s.env["APPDATA"], "Kalamora", "config.json"), "w") as f:
            f.write('{"hotkeys": {"telugu_toggle": "caps lock", "english": "alt+e"}}')
        s.start_app()
        box.focus()
        box.clear()
        locked_before = xkb_caps_locked(s)
        s.xdotool("key", "Caps_Lock")
        wait_for_mode(box, True)
        check("Caps Lock as hotkey leaves the Caps Lock state alone", xkb_caps_locked(s) == locked_before)
        box.type("amma telugu ")
        box.expect("typing after Caps Lock as hotkey is not inverted",
                   "\u0C05\u0C2E\u0C4D\u0C2E \u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 ")
        box.clear()
        s.xdotool("key", "Caps_Lock")
        wait_for_mode(box, False)
        box.type("ka ")
        box.expect("Caps Lock as hotkey switches back to English", "ka ")
        check("the Caps Lock state is still alone", xkb_caps_locked(s) == locked_before)
        s.stop_app(signal.SIGTERM)

        # The badge is embedded in the tray host. (Exit from its menu is
        # tested in the controller tests: driving a popup menu with xdotool
        # was not reliable enough for a test.)
        os.remove(os.path.join(s.env["APPDATA"], "Kalamora", "config.json"))  # default hotkeys again
        s.start_app()
        icon = s.tray_icon()
        check("the tray icon is shown in the tray host", icon is not None)

        # A second start while one runs: the running one shows its settings
        # window; the second ends at once with one line and status 0.
        second = subprocess.run([args.kalamora], env=s.env, capture_output=True, text=True, timeout=TIMEOUT)
        check("a second start exits with status 0 and one line",
              second.returncode == 0 and len(second.stdout.splitlines()) == 1 and "already running" in second.stdout,
              "status %s: %r" % (second.returncode, second.stdout + second.stderr))
        try:
            # The first opening builds the whole key map: slow on a loaded machine.
            shown = wait_for(lambda: settings_window(s), "the settings window", 60)
        except TimeoutError:
            shown = None
        check("the running Kalamora shows its settings window", shown is not None, second.stdout)
        check("the first Kalamora still runs", s.app.poll() is None)

        # Kalamora's own windows are never converted: in Telugu mode the
        # playground's Latin box keeps what is typed. Its text comes out
        # through the clipboard into the target box.
        if shown:
            box.focus()
            s.xdotool("key", "alt+t")
            wait_for_mode(box, True)
            stays_latin = playground_round_trip(s, shown, box, "namaskAram meeru ")
            check("in Telugu mode, keys typed into Kalamora's own playground stay Latin", stays_latin)
            box.clear()
            box.type("amma ")
            box.expect("other windows still get Telugu", "\u0C05\u0C2E\u0C4D\u0C2E ")
        rc = s.stop_app(signal.SIGTERM)
        check("SIGTERM ends the program with status 0 again", rc == 0, "status %s" % rc)
    finally:
        s.close()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
