#!/usr/bin/env python3
"""End-to-end: Kalamora as an IBus input method, typing into real programs.

Private Xvfb, window manager, D-Bus session bus and ibus-daemon (with its
XIM bridge); the user's keys are real keycodes sent through XTest. Each
target receives a sentence with punctuation, Shift letters, a Backspace
inside a word, a click that moves the caret (where the program moves it on
a click) and English words after the English hotkey, at several speeds;
the text it ends up with must be exactly the converter's output. The
word suggestions: Tab to a dictionary word, the list ignored, casual
spelling, each as the converter's --suggest lists them.
"""
import argparse
import json
import os
import signal
import subprocess
import sys

from harness import (Converter, FirefoxTarget, GtkTarget, GvimTarget, IBusSession, QtBox, TerminalTarget,
                     WriterTarget, check, playground_round_trip, read_file, resolve_backspaces, settings_window,
                     summary, wait_for)

SPEEDS = (0, 15, 60)


def badge_pixels(s, badge):
    return s.window_pixels(*badge)


def check_hotkeys_and_tray(s, box, convert):
    """The hotkeys switch the mode while the engine is active, the tray
    badge follows, and the application never sees them."""
    badge = wait_for(s.tray_icon, "the tray badge")
    box.begin()
    alt_before, alt_t_before = box.alt_count(".alt"), box.alt_count(".alt_t")
    typed = ""
    shown = {}
    for keys, telugu in (("alt+e", False), ("alt+t", True), ("alt+t", False), ("alt+t", True), ("alt+e", False)):
        s.hotkey(keys)
        s.typist.type("ka ", 15)
        typed += convert("ka ") if telugu else "ka "
        got = box.result(typed)
        check("%s leads to %s mode with the engine active" % (keys, "Telugu" if telugu else "English"),
              got == typed and s.engine() == "kalamora", "got %r" % got)
        if telugu not in shown:
            if shown:
                # The other mode's badge was recorded: this one must differ.
                other = list(shown.values())[0]
                try:
                    wait_for(lambda: badge_pixels(s, badge) != other, "the badge to change")
                except TimeoutError:
                    pass
            shown[telugu] = badge_pixels(s, badge)
        else:
            try:
                wait_for(lambda: badge_pixels(s, badge) == shown[telugu], "the badge")
            except TimeoutError:
                pass
        check("the tray badge shows %s mode" % ("Telugu" if telugu else "English"),
              badge_pixels(s, badge) == shown[telugu] and shown[telugu] != shown.get(not telugu))
    check("the hotkeys never reach the application",
          box.alt_count(".alt") == alt_before and box.alt_count(".alt_t") == alt_t_before)


def check_own_windows(s, box, convert):
    """Kalamora's own windows are no clients of the engine: the playground
    keeps what is typed in Telugu mode, and the hotkey pressed there still
    switches the mode."""
    try:
        # Shown by the second start; the first opening builds the whole key map.
        shown = wait_for(lambda: settings_window(s), "the settings window", 60)
    except TimeoutError:
        shown = None
    check("the second start shows the settings window", shown is not None)
    if not shown:
        return
    stays_latin = playground_round_trip(s, shown, box, "namaskAram meeru ", before_typing=lambda: s.hotkey("alt+t"))
    check("Kalamora's own playground stays Latin in Telugu mode under IBus", stays_latin)
    box.begin()
    box.type("amma ", 15)
    got = box.result(convert("amma "))
    check("the hotkey pressed in Kalamora's own window switched to Telugu", got == convert("amma "), "got %r" % got)
    s.hotkey("alt+e")


def candidate_window(s):
    """The panel's candidate window while it is shown, else None."""
    ids = s.run("xdotool", "search", "--onlyvisible", "--classname", "ibus-ui-gtk3", check_rc=False).split()
    for wid in ids:
        geo = s.run("xdotool", "getwindowgeometry", "--shell", wid, check_rc=False)
        fields = dict(line.split("=") for line in geo.split() if "=" in line)
        # Not the panel's tray icon.
        if fields and int(fields.get("Y", 0)) >= 40:
            return wid
    return None


def check_suggestions(s, targets, convert):
    """Tab (or Shift+Tab) to a dictionary word and Space commit that word,
    which is learned; a word whose list is ignored is the rules' output.
    The list and its order are the converter's for the same letters."""
    by_name = {t.name: t for t in targets}
    learned = os.path.join(s.settings_dir(), "learned_words.txt")
    # A word each: a pick moves the picked word up in later lists, which the
    # converter does not know of.
    for name, latin, backwards in (("gtk-editor", "nenu", False), ("qt-box", "bagunnanu", True)):
        target = by_name.get(name)
        if not target:
            continue
        words, rules = convert.suggestions(latin), convert(latin)
        wanted = next(w for w in words if w != rules)  # the best dictionary word
        n, at, start = len(words), words.index(wanted), words.index(rules)
        tabs = (start - at) % n if backwards else (at - start) % n
        what = "%s: %s to a dictionary word" % (name, "Shift+Tab" if backwards else "Tab")
        target.begin()
        s.hotkey("alt+t")
        s.typist.type(latin, 15)
        try:
            if target.shows_preedit:
                wait_for(lambda: target.preedit() == rules, "the rules' output in pre-edit")
            wait_for(lambda: candidate_window(s), "the candidate window")
            shown = True
        except TimeoutError:
            shown = False
        check(what + ": the list is shown with the word", shown)
        for _ in range(tabs):
            if backwards:
                s.typist.chord("Shift_L", "\t")
            else:
                s.typist.type("\t", 15)
        if target.shows_preedit:
            try:
                wait_for(lambda: target.preedit() == wanted, "the picked word in pre-edit")
            except TimeoutError:
                pass
            check(what + ": the pre-edit shows the highlighted word", target.preedit() == wanted,
                  "got %r" % target.preedit())
        s.typist.type(" ", 15)
        got = target.result(wanted + " ")
        check(what + ", Space commits it", got == wanted + " ", "wanted %r got %r" % (wanted + " ", got))
        try:
            wait_for(lambda: not candidate_window(s), "the candidate window to hide")
            hidden = True
        except TimeoutError:
            hidden = False
        check(what + ": the list hides when the word ends", hidden)
        try:
            wait_for(lambda: (wanted + "\t") in read_file(learned), "the word learned")
        except TimeoutError:
            pass
        check(what + ": the picked word is learned", (wanted + "\t") in read_file(learned))

        s.typist.type(latin + " ", 15)
        total = wanted + " " + convert(latin + " ")
        got = target.result(total)
        check("%s: the list ignored, the rules' output" % name, got == total, "wanted %r got %r" % (total, got))
        s.hotkey("alt+e")


def check_casual_spelling(s, targets, convert):
    """With casual spelling on, the word typed is the list's best."""
    for target in targets:
        if target.name not in ("gtk-editor", "qt-box"):
            continue
        latin = "namaskaram"
        wanted = convert.suggestions(latin)[0] + " "
        check("casual spelling differs from the rules for the test word", wanted != convert(latin + " "))
        target.begin()
        s.hotkey("alt+t")
        s.typist.type(latin + " ", 15)
        got = target.result(wanted)
        check("%s: casual spelling types the best candidate" % target.name, got == wanted,
              "wanted %r got %r" % (wanted, got))
        s.hotkey("alt+e")


def type_scenario(s, target, convert, delay):
    """Types the scenario and returns the text the target must end up with."""
    committed = "namaskAram meeru ela unnaru? amm" + "m\b" + "a, nEnu bAgunnAnu. "
    composing = "kRuSh"
    before_click = committed + composing
    after_click = "telugu "
    english = "hello world"
    target.begin()
    counts_alt = getattr(target, "counts_alt", False)
    alt_before = target.alt_count(".alt") if counts_alt else 0
    s.hotkey("alt+t")
    s.typist.type(before_click, delay)
    if target.click_moves_caret:
        # The word in progress stays where it was typed; the next words go
        # to the start of the text, where the click put the caret. The user
        # clicks once the text is there.
        try:
            if target.text() is not None:
                wait_for(lambda: target.text() == convert(resolve_backspaces(committed)), "the text before the click")
            if target.shows_preedit:
                wait_for(lambda: target.preedit() == convert(composing), "the word as pre-edit text")
        except TimeoutError:
            pass
        target.click_start()
        s.typist.type(after_click, delay)
        s.hotkey("alt+e")
        s.typist.type(english, delay)
        if getattr(target, "click_carries_word", False):
            wanted = convert(composing) + convert(after_click) + english + convert(resolve_backspaces(committed))
        else:
            wanted = convert(after_click) + english + convert(resolve_backspaces(before_click))
    else:
        s.typist.type(" " + after_click, delay)
        s.hotkey("alt+e")
        s.typist.type(english, delay)
        wanted = convert(resolve_backspaces(before_click) + " " + after_click) + english
    target.finish()
    got = target.result(wanted)
    check("%s at %d ms between keys" % (target.name, delay), got == wanted,
          "wanted %r got %r" % (wanted, got))
    if counts_alt:
        check("%s at %d ms: the hotkeys never reach it" % (target.name, delay),
              target.alt_count(".alt") == alt_before and target.alt_count(".alt_t") == 0)


def make_targets(s, args, only):
    targets = []

    def want(name):
        return not only or name in only or name + "-0" in only

    if want("gtk-entry") and args.gtk_target:
        targets.append(GtkTarget(s, args.gtk_target, "gtk-entry"))
    if want("gtk-editor") and args.gtk_target:
        targets.append(GtkTarget(s, args.gtk_target, "gtk-editor", multiline=True))
    if want("qt-box"):
        targets.append(QtBox(s, args.target, "qt-box"))
    if want("gvim") and subprocess.run(["which", "gvim"], capture_output=True).returncode == 0:
        targets.append(GvimTarget(s))
    # Firefox only when asked for: on a busy machine it now and then loses an
    # English letter under IBus, with IBus's own engine too (see docs/limits.md for the
    # known limit).
    if only and "firefox" in only and subprocess.run(["which", "firefox-esr"], capture_output=True).returncode == 0:
        targets.append(FirefoxTarget(s))
    if want("writer") and os.path.exists("/usr/bin/soffice") and \
            os.path.exists("/usr/lib/python3/dist-packages/uno.py"):
        targets.append(WriterTarget(s))
    if want("xterm"):
        targets.append(TerminalTarget(s, "xterm", lambda title: ["xterm", "-u8", "-T", title, "-e"]))
        # At 0 ms between keys with every core busy, text still lands behind
        # later keys now and then (known limit): 0 ms on request.
        targets[-1].speeds = SPEEDS if only and "xterm-0" in only else (15, 60)
    if want("xfce4-terminal") and subprocess.run(["which", "xfce4-terminal"], capture_output=True).returncode == 0:
        targets.append(TerminalTarget(s, "xfce4-terminal", lambda title: [
            "xfce4-terminal", "--disable-server", "--title", title, "-x"]))
    return targets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--target", required=True, help="the Qt text box")
    parser.add_argument("--gtk-target")
    parser.add_argument("--translit", required=True)
    parser.add_argument("--build-dir", help="installed into a private prefix for ibus-daemon to find the engine")
    parser.add_argument("--only", nargs="*", help="target names to run")
    parser.add_argument("--screenshot", help="save a screenshot of a word in pre-edit in the GTK editor here")
    parser.add_argument("--grab", help="screenshot tool")
    parser.add_argument("--suggestions-screenshot", help="save a screenshot of the candidate list in the GTK editor here")
    args = parser.parse_args()
    convert = Converter(args.translit)

    s = IBusSession(args.kalamora)
    try:
        s.start_desktop()
        if args.build_dir:
            prefix = s.install(args.build_dir)
            with open(os.path.join(prefix, "share", "ibus", "component", "kalamora.xml"), encoding="utf-8") as f:
                component = f.read()
            check("the installed component names the installed program",
                  "<exec>%s/bin/kalamora --ibus</exec>" % prefix in component, component)
            check("a desktop file is installed",
                  os.path.exists(os.path.join(prefix, "share", "applications", "kalamora.desktop")))
        s.start_ibus()
        if args.build_dir:
            engines = s.run("ibus", "list-engine", "--name-only").split()
            check("ibus-daemon lists the installed engine", "kalamora" in engines)
        previous = s.engine()
        s.start_app()
        out = s.app_output()
        check("Kalamora says it types through IBus", "Typing through IBus" in out, out)

        # A second start hands over to the running one and exits.
        second = subprocess.run([args.kalamora], env=s.env, capture_output=True, text=True, timeout=30)
        lines = second.stdout.strip().splitlines()
        check("a second start exits at once with one line",
              second.returncode == 0 and len(lines) == 1 and "already running" in lines[0], repr(second.stdout))
        check("the first one still has the engine", s.app.poll() is None and s.engine() == "kalamora")

        targets = make_targets(s, args, args.only)
        for target in targets:
            for delay in getattr(target, "speeds", SPEEDS):
                type_scenario(s, target, convert, delay)

        gtk = [t for t in targets if t.name == "gtk-entry"]
        if gtk:
            check_hotkeys_and_tray(s, gtk[0], convert)
            check_own_windows(s, gtk[0], convert)

        # The panel shows the candidate window.
        s.start_panel()
        check_suggestions(s, targets, convert)

        editors = [t for t in targets if t.name == "gtk-editor"]
        if args.suggestions_screenshot and args.grab and editors:
            editor = editors[0]
            editor.begin()
            s.hotkey("alt+t")
            s.typist.type("namaskAram! meeru ela unnAru? nenu", 15)
            wait_for(lambda: editor.preedit() == convert("nenu") and candidate_window(s), "the candidate window")
            s.run(args.grab, args.suggestions_screenshot)
            s.hotkey("alt+e")
        s.stop_panel()

        # ibus-daemon restarted in the middle of a word: the word survives.
        if gtk:
            box = gtk[0]
            box.begin()
            s.hotkey("alt+t")
            s.typist.type("nama", 15)
            wait_for(lambda: box.preedit() == convert("nama"), "the word as pre-edit text")
            s.stop_ibus()
            wait_for(lambda: "lost the connection" in s.app_output(), "the lost connection to be reported")
            s.start_ibus(select_default=False)
            wait_for(lambda: s.engine() == "kalamora", "the engine after the restart", timeout=20)
            s.xdotool("windowactivate", "--sync", box.wid)
            wait_for(lambda: box.preedit() == convert("nama"), "the word shown again")
            s.typist.type("skAram ", 15)
            wanted = convert("namaskAram ")
            got = box.result(wanted)
            check("a restart of ibus-daemon keeps the word being typed", got == wanted, "got %r" % got)
            check("the lost connection and the reconnect are reported in one line each",
                  s.app_output().count("lost the connection") == 1 and s.app_output().count("connected again") == 1,
                  s.app_output())
            s.hotkey("alt+e")

        editors = [t for t in targets if t.name == "gtk-editor"]
        if args.screenshot and args.grab and editors:
            editor = editors[0]
            editor.begin()
            s.hotkey("alt+t")
            s.typist.type("namaskAram! meeru ela unnaru? nEnu bAgu", 15)
            wait_for(lambda: editor.preedit() == convert("bAgu"), "a word in pre-edit")
            s.run(args.grab, args.screenshot)
            s.hotkey("alt+e")

        rc = s.stop_app(signal.SIGTERM)
        check("SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
        if args.build_dir:
            # With a component registered at run time instead (no install),
            # ibus-daemon 1.5 drops its global engine when Kalamora exits.
            check("the previous engine is selected again at exit", s.engine() == previous,
                  "%r, was %r" % (s.engine(), previous))

        # Casual spelling, from the settings file read at start.
        config_path = os.path.join(s.settings_dir(), "config.json")
        config = json.loads(read_file(config_path) or "{}")
        config["casual_spelling"] = True
        with open(config_path, "w", encoding="utf-8") as f:
            json.dump(config, f, ensure_ascii=False, indent=2)
        s.start_app()
        check_casual_spelling(s, targets, convert)
        rc = s.stop_app(signal.SIGTERM)
        check("with casual spelling, SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
    finally:
        s.close()

    return summary()


if __name__ == "__main__":
    sys.exit(main())
