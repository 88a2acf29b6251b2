#!/usr/bin/env python3
"""End-to-end: the engine's own menu and mode indicator (IBus properties),
as a desktop's panel sees them, under a private ibus-daemon.

A stand-in panel (ibus_panel_probe.py, on ibus-daemon's bus as GNOME Shell
is) records the properties: InputMode's symbol must follow every mode
change (the hotkeys, the tray's menu, the menu itself), the Telugu /
English radio items must be checked as the mode is, and activating the
items must switch the mode, open the settings window and end Kalamora.
"""
import argparse
import os
import subprocess
import sys

from harness import TELUGU_SYMBOL, Converter, GtkTarget, IBusSession, Panel, check, summary, wait_for

SETTINGS_TITLE = "\u0C15\u0C32\u0C2E\u0C4A\u0C30 - Telugu Phonetic Transliteration & Key Map"
CHECKED, UNCHECKED = Panel.CHECKED, Panel.UNCHECKED
SETUP_OF_ENGINE = """
import gi
gi.require_version("IBus", "1.0")
from gi.repository import IBus
IBus.init()
print(IBus.Bus().get_engines_by_names(["kalamora"])[0].get_setup())
"""


def wait_mode(panel, telugu, what):
    want_symbol = TELUGU_SYMBOL if telugu else "EN"
    try:
        wait_for(lambda: (m := panel.mode()) and m[0] == want_symbol and m[2] == telugu and m[3] == (not telugu),
                 what)
        ok = True
    except TimeoutError:
        ok = False
    check(what, ok, "panel shows %r" % (panel.mode(),))


def typed_in(s, box, convert, telugu, what):
    box.begin()
    s.typist.type("ka ", 15)
    wanted = convert("ka ") if telugu else "ka "
    got = box.result(wanted)
    check(what, got == wanted, "got %r" % got)


def settings_window(s):
    out = s.run("xdotool", "search", "--onlyvisible", "--name", "Telugu Phonetic Transliteration", check_rc=False)
    return out.split()[0] if out.split() else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--gtk-target", required=True)
    parser.add_argument("--translit", required=True)
    parser.add_argument("--build-dir", required=True, help="installed into a private prefix for ibus-daemon")
    args = parser.parse_args()
    convert = Converter(args.translit)

    s = IBusSession(args.kalamora)
    try:
        s.start_desktop()
        prefix = s.install(args.build_dir)
        s.start_ibus()
        previous = s.engine()
        panel = Panel(s)
        s.start_app()
        box = GtkTarget(s, args.gtk_target, "gtk-entry")
        box.begin()

        wait_mode(panel, False, "on focus the panel gets the menu in English mode (EN)")
        props = panel.props()
        top = [e for e in panel.events() if e["kind"] == "register"][-1]["props"]
        check("the menu holds InputMode, Settings… and Exit, in that order",
              [p["key"] for p in top] == ["InputMode", "Settings", "Exit"], repr(top))
        check("InputMode holds the Telugu and English radio items",
              [p["key"] for p in props["InputMode"]["sub"]] == ["InputMode.Telugu", "InputMode.English"] and
              all(p["type"] == 2 for p in props["InputMode"]["sub"]), repr(props["InputMode"]))
        check("the items are labelled", props["Settings"]["label"] == "Settings\u2026" and
              props["Exit"]["label"] == "Exit Kalamora", repr(props))

        s.hotkey("alt+t")
        wait_mode(panel, True, "Alt+T: the indicator shows \u0C24\u0C46 and Telugu is checked")
        check("the label follows the mode", "Telugu" in panel.mode()[1], repr(panel.mode()))
        typed_in(s, box, convert, True, "Alt+T: Telugu is typed")
        s.hotkey("alt+e")
        wait_mode(panel, False, "Alt+E: the indicator shows EN and English is checked")
        typed_in(s, box, convert, False, "Alt+E: English is typed")

        # Settings from the desktop: IBus's preferences start the engine's
        # <setup> command, GNOME Settings launches ibus-setup-kalamora.desktop;
        # either opens the running Kalamora's settings window.
        setup = subprocess.run(["/usr/bin/python3", "-c", SETUP_OF_ENGINE], env=s.env, capture_output=True,
                               text=True).stdout.strip()
        check("ibus-daemon knows the engine's setup command", setup == "%s/bin/kalamora --settings" % prefix,
              repr(setup))
        for what, argv in (("IBus's preferences (the <setup> command)", setup.split()),
                           ("GNOME Settings (ibus-setup-kalamora.desktop)",
                            ["gio", "launch", os.path.join(prefix, "share", "applications",
                                                           "ibus-setup-kalamora.desktop")])):
            started = subprocess.run(argv, env=s.env, capture_output=True, text=True, timeout=30)
            try:
                wid = wait_for(lambda: settings_window(s), "the settings window")
            except TimeoutError:
                wid = None
            check(what + " opens the running Kalamora's settings window",
                  wid is not None and started.returncode == 0 and s.app.poll() is None, started.stdout)
            if wid:
                s.activate(wid)
                s.xdotool("key", "alt+F4")  # closing only hides it
                wait_for(lambda: not settings_window(s), "the settings window to close")
        s.activate(box.wid)

        # The tray's menu, by keyboard: its first entry is Telugu.
        badge = wait_for(s.tray_icon, "the tray badge")
        s.xdotool("mousemove", "--window", str(badge[0]), "8", "8", "click", "3")
        s.xdotool("key", "Down", "Return")
        wait_mode(panel, True, "the tray's menu: the indicator follows")
        s.activate(box.wid)
        s.hotkey("alt+e")
        wait_mode(panel, False, "and back with Alt+E")

        # The menu itself.
        panel.activate("InputMode.Telugu", CHECKED)
        wait_mode(panel, True, "choosing Telugu in the menu switches to Telugu mode")
        typed_in(s, box, convert, True, "after choosing Telugu in the menu, Telugu is typed")
        # GNOME unchecks the item left: that alone changes nothing. Settings…
        # comes after it on the same path, so once its window shows, the
        # uncheck has been handled.
        panel.activate("InputMode.Telugu", UNCHECKED)
        panel.activate("Settings", UNCHECKED)
        try:
            wait_for(lambda: settings_window(s), "the settings window")
            shown = True
        except TimeoutError:
            shown = False
        check("Settings… opens the settings window", shown)
        check("an unchecked radio item leaves the mode as it is",
              panel.mode() and panel.mode()[0] == TELUGU_SYMBOL, repr(panel.mode()))
        panel.activate("InputMode.English", CHECKED)
        wait_mode(panel, False, "choosing English in the menu switches to English mode")
        typed_in(s, box, convert, False, "after choosing English in the menu, English is typed")

        panel.activate("InputMode.Telugu", CHECKED)
        wait_mode(panel, True, "Telugu again before Exit")
        panel.activate("Exit", UNCHECKED)
        try:
            rc = s.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            rc = None
        check("Exit Kalamora ends the program with status 0", rc == 0, "status %r" % rc)
        check("at exit the indicator no longer claims Telugu", panel.last_symbol() == "EN", repr(panel.last_symbol()))
        check("at exit the previous engine is selected again", s.engine() == previous,
              "%r, was %r" % (s.engine(), previous))
        box.begin()
        s.typist.type("ka ", 15)
        got = box.result("ka ")
        check("after Exit the next word is plain Latin", got == "ka ", "got %r" % got)
    finally:
        s.close()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
