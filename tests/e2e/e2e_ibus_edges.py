#!/usr/bin/env python3
"""End-to-end: the IBus engine at its edges, under a private Xvfb, D-Bus
session bus and ibus-daemon (with its XIM bridge), with real keys.

- A hotkey leaves no lone modifier behind: after Alt+T, a Qt window and a
  GTK window with menu bars (mnemonics Alt+T, Alt+H) open no menu and
  their menu bar does not take the keyboard; "hello" is typed as text.
- `ibus restart` in the middle of a word: the word is shown again and
  arrives whole once it is finished.
- An XIM client (xterm) at 0 ms between keys: each sentence's end shows
  with no further key. The same for Emacs (GTK build), whole and in order,
  on request (--only emacs; scripts/setup.sh --extra installs it).
- Chromium: a word typed right before Telugu text keeps that text whole.
- A click in an XIM client (xterm, which tells the input method nothing of
  it) ends the word: the next letter starts a new one; the wheel does not.
- "us intl": a dead tilde within a word counts as "~" ("na~ya" is న్య).
- A long multi-line document (words, punctuation, Enter after
  punctuation) typed 5-15 ms apart into a GTK 3 text view with both cores
  kept busy is exactly the converter's text (--document-keys: 3,000 by
  default, longer on request).
"""
import argparse
import json
import os
import random
import re
import signal
import time
import sys

from harness import (ChromiumTarget, Converter, GtkTarget, IBusSession, MenuWindow, Panel, TerminalTarget, check,
                     read_file, summary, wait_for)


class Session(IBusSession):
    """Window manager, D-Bus session bus, ibus-daemon with its XIM bridge,
    and Kalamora."""

    def __init__(self, args):
        super().__init__(args.kalamora, prefix="kalamora-e2e-ibus-edges-")
        self.args = args
        self.make_dirs("appdata")

    def start_desktop(self):
        # Not an XIM client: ibus restart replaces the XIM bridge, and a
        # window manager waiting on the old one maps no new window.
        saved = self.env
        self.env = {k: v for k, v in saved.items() if k != "XMODIFIERS"}
        try:
            self.start_window_manager()
        finally:
            self.env = saved
        wait_for(lambda: "_NET_ACTIVE_WINDOW" in self.run("xprop", "-root", "_NET_SUPPORTED", check_rc=False),
                 "the window manager's supported hints")


def close(proc):
    """Each part closes its windows: the next part's window then maps at once."""
    proc.terminate()
    proc.wait(timeout=10)


def check_hotkeys_leave_no_lone_alt(s, windows, convert):
    for window in windows:
        window.focus()
        window.clear()
        for hotkey, typed, wanted in (("alt+t", "hello ", convert("hello ")),
                                      ("alt+e", "hello", convert("hello ") + "hello")):
            s.hotkey(hotkey)
            s.typist.type(typed, 15)
            try:
                wait_for(lambda: window.text() == wanted, repr(wanted), timeout=5)
            except TimeoutError:
                pass
            what = "%s: %s then %r" % (window.name, hotkey.replace("alt", "Alt").replace("+t", "+T").replace(
                "+e", "+E"), typed)
            check(what + " types the text", window.text() == wanted, "wanted %r got %r" % (wanted, window.text()))
            check(what + ": no menu opened, the menu bar never took the keyboard", not window.menus("menu"),
                  repr(window.menus("menu")))
        close(window.proc)


def check_restart_mid_word(s, gtk_target, convert):
    entry = GtkTarget(s, gtk_target, "restart-entry")
    entry.focus()
    s.hotkey("alt+t")
    s.typist.type("nama", 15)
    wait_for(lambda: entry.preedit() == convert("nama"), "the word as pre-edit text")
    connects = s.app_output().count("connected again")
    s.run("ibus", "restart")
    wait_for(lambda: s.app_output().count("connected again") > connects, "Kalamora to connect again", timeout=30)
    wait_for(lambda: s.engine() == "kalamora", "the engine after the restart", timeout=20)
    entry.focus()
    try:
        wait_for(lambda: entry.preedit() == convert("nama"), "the word shown again")
        shown = True
    except TimeoutError:
        shown = False
    check("ibus restart mid-word: the word is shown again", shown, "pre-edit %r" % entry.preedit())
    s.typist.type("skAram ", 15)
    wanted = convert("namaskAram ")
    try:
        wait_for(lambda: entry.text() == wanted, repr(wanted))
    except TimeoutError:
        pass
    check("ibus restart mid-word: the whole word arrives", entry.text() == wanted,
          "wanted %r got %r" % (wanted, entry.text()))
    s.hotkey("alt+e")
    entry.close()


def shown_in_terminal(log):
    """What a terminal's log shows, without its control sequences."""
    text = read_file(log)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>]|\r", "", text)
    return text


def sentences_at_full_speed(s, wid, what, rounds, shown, wanted):
    """Types a sentence rounds times at 0 ms into window wid in Telugu mode,
    a space between them; after each, with no further key, what the window
    shows (shown()) must come to wanted(typed)."""
    s.activate(wid)
    s.hotkey("alt+t")
    sentence = "namaskAram meeru ela unnaru? nEnu bAgunnAnu."
    typed = ""
    for n in range(rounds):
        typed += sentence
        s.typist.type(sentence, 0)
        try:
            wait_for(lambda: shown() == wanted(typed), "the sentence", timeout=5)
        except TimeoutError:
            pass
        check("%s at 0 ms, round %d: the sentence's end shows with no further key" % (what, n + 1),
              shown() == wanted(typed), "wanted %r shown %r" % (wanted(typed), shown()))
        s.typist.type(" ", 0)
        typed += " "
    s.hotkey("alt+e")


def check_xim_full_speed(s, convert, rounds=3):
    """xterm through ibus-daemon's XIM bridge at 0 ms: each sentence shows
    on the screen (xterm's log of what bash echoes) with no further key. All
    of the text, in any order: at 0 ms a word still lands behind later ones
    now and then through XIM (docs/limits.md)."""
    log = os.path.join(s.tmp, "xterm.log")
    proc = s.spawn(["xterm", "-u8", "-l", "-lf", log, "-T", "xim-xterm", "-e", "bash", "--norc", "--noprofile", "-c",
             "printf ready; read -e -r line"])
    wid = s.find_window("xim-xterm")
    wait_for(lambda: "ready" in read_file(log), "xterm ready")
    sentences_at_full_speed(s, wid, "XIM (xterm)", rounds, lambda: sorted(shown_in_terminal(log)),
                            lambda typed: sorted("ready" + convert(typed)))
    close(proc)


def check_xim_emacs(s, convert, rounds=5):
    """Emacs (GTK build, XIM) at 0 ms: each sentence shows whole, in order,
    with no further key. Its buffer is written to a file five times a second."""
    out = os.path.join(s.tmp, "emacs.txt")
    lisp = ("(progn (setq inhibit-startup-screen t) (switch-to-buffer (get-buffer-create \"typed\"))"
            " (run-with-timer 0 0.2 (lambda () (with-current-buffer \"typed\""
            " (let ((coding-system-for-write 'utf-8-unix)) (write-region nil nil %s nil 'silent))))))"
            % json.dumps(out))
    proc = s.spawn(["emacs", "-Q", "--title", "xim-emacs", "--eval", lisp])
    wid = s.find_window("xim-emacs")
    wait_for(lambda: os.path.exists(out), "Emacs writing its buffer")
    sentences_at_full_speed(s, wid, "XIM (Emacs)", rounds, lambda: read_file(out), convert)
    close(proc)


def check_chromium_before_telugu(s, convert):
    """Chromium takes a dead consonant and the letter after it as one unit:
    a word typed right before Telugu text keeps that text whole."""
    browser = ChromiumTarget(s)
    cases = (("amma", "ka "), ("mma", "ka "), ("Ata", "kr "), ("amma", "k "), ("amma", "nnA, "))
    for existing, word in cases:
        browser.begin()
        s.hotkey("alt+t")
        s.typist.type(existing + " ", 15)
        wait_for(lambda: browser.text() == convert(existing + " "), "the text already there")
        s.xdotool("key", "Home")
        s.typist.type(word, 15)
        s.hotkey("alt+e")
        s.typist.type("x", 15)
        wanted = convert(word) + "x" + convert(existing + " ")
        try:
            wait_for(lambda: browser.text() == wanted, "the word before the text", timeout=10)
        except TimeoutError:
            pass
        check("Chromium: %r typed before %r keeps it" % (word, existing), browser.text() == wanted,
              "wanted %r got %r" % (wanted, browser.text()))
    close(browser.proc)


# (what, keys before the click, button, keys after it, ms between keys, whether the click ends the word)
XIM_CLICKS = (
    ("a click", "nanna", 1, "a", 0, True),
    ("a click", "nanna", 1, "a", 60, True),
    ("a right click", "amma", 3, "a", 15, True),
    ("the wheel", "nanna", 4, "a", 15, False),
)


def check_xim_click(s, convert):
    """xterm (XIM): the word typed before a click ends there. The pre-edit
    goes to the panel (here the stand-in), which shows when the engine has
    the keys typed before the click."""
    panel = Panel(s)
    terminal = TerminalTarget(s, "xim-click", lambda title: ["xterm", "-u8", "-T", title, "-e"])
    try:
        for what, before, button, after, delay, ends in XIM_CLICKS:
            check("XIM click case %r/%r: one word or two come out differently" % (before, after),
                  convert(before + after) != convert(before) + convert(after))
            focused = len(panel.events())
            terminal.begin()
            # The hotkey reaches Kalamora only once the terminal's input
            # context has the focus, which comes a moment after the window's.
            try:
                wait_for(lambda: any(e["kind"] == "focus" for e in panel.events()[focused:]),
                         "the terminal's input context")
            except TimeoutError:
                pass
            s.hotkey("alt+t")
            since = len(panel.events())
            s.typist.type(before, delay)
            try:
                wait_for(lambda: panel.preedit(since) == convert(before), "the word before the click")
            except TimeoutError:
                pass
            s.xdotool("mousemove", "--window", terminal.wid, "40", "40")
            s.xdotool("click", str(button))
            s.typist.type(after + " ", delay)
            s.hotkey("alt+e")  # the terminal goes with the line
            terminal.finish()
            # read drops the space at the line's end.
            wanted = convert(before) + convert(after) if ends else convert(before + after)
            got = terminal.result(wanted)
            check("XIM (xterm): %s after %r at %d ms %s the word" % (what, before, delay, "ends" if ends else
                                                                     "does not end"), got == wanted,
                  "wanted %r got %r" % (wanted, got))
            close(terminal.proc)
    finally:
        panel.close()


def check_dead_keys(s, gtk_target, convert):
    entry = GtkTarget(s, gtk_target, "dead-keys")
    entry.focus()
    s.run("setxkbmap", "-layout", "us", "-variant", "intl")
    s.typist.refresh()
    try:
        s.hotkey("alt+t")
        s.typist.type("na", 15)
        s.xdotool("key", "dead_tilde")
        s.typist.type("ya ", 15)
        wanted = convert("na~ya ")
        try:
            wait_for(lambda: entry.text() == wanted, repr(wanted), timeout=5)
        except TimeoutError:
            pass
        check("us intl: a dead tilde within a word counts as ~", entry.text() == wanted,
              "wanted %r got %r" % (wanted, entry.text()))
        s.hotkey("alt+e")
    finally:
        s.run("setxkbmap", "-layout", "us")
        s.typist.refresh()
        entry.close()


WORDS = ("namaskAram", "meeru", "ela", "unnaru", "nEnu", "bAgunnAnu", "telugu", "amma", "nanna", "illu",
         "pustakam", "cAlA", "bAgundi", "rAmuDu", "vaccADu", "kRuSh", "maLLI", "cUdaNDi", "ikkaDa", "akkaDa")


def document(keys, seed=26):
    """Sentences of real words ending in punctuation, often with Enter right behind it."""
    rng = random.Random(seed)
    out = []
    while sum(len(part) for part in out) < keys:
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 9))]
        mark = rng.choice(".?!,;:")
        out.append(" ".join(words) + mark + ("\n" if rng.random() < 0.6 else " "))
    return "".join(out)


def check_long_document(s, gtk_target, convert, keys, wait):
    view = GtkTarget(s, gtk_target, "document", multiline=True)
    view.focus()
    text = document(keys)
    busy = [s.spawn(["sh", "-c", "while :; do :; done"]) for _ in range(2)]
    s.hotkey("alt+t")
    s.typist.type(text, 5, jitter_ms=10, rng=random.Random(7))
    wanted = convert(text)
    try:
        typed = time.monotonic()
        wait_for(lambda: view.text() == wanted, "the whole document", timeout=wait)
        print("the view had the whole document %.1f s after the last key" % (time.monotonic() - typed), flush=True)
    except TimeoutError:
        pass
    for p in busy:
        p.kill()
        p.wait()
    got = view.text()
    detail = ""
    if got != wanted:
        at = next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))
        detail = "%d Enters typed, %d arrived, %d of %d characters; first difference at %d: wanted %r got %r" % (
            wanted.count("\n"), got.count("\n"), len(got), len(wanted), at, wanted[at:at + 30], got[at:at + 30])
    check("a %d-key document at 5-15 ms with Enters after punctuation, two busy loops" % len(text), got == wanted,
          detail)
    s.hotkey("alt+e")
    view.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--gtk-target", required=True)
    parser.add_argument("--gtk-menu-window", required=True)
    parser.add_argument("--qt-menu-window", required=True)
    parser.add_argument("--translit", required=True)
    parser.add_argument("--only", nargs="*",
                        help="parts to run: menus, restart, xim, xim-click, emacs, chromium, deadkeys, document")
    parser.add_argument("--document-keys", type=int, default=3000)
    parser.add_argument("--document-wait", type=float, default=60, help="seconds the view may take after the last key")
    args = parser.parse_args()
    convert = Converter(args.translit)

    def want(part):
        return not args.only or part in args.only

    s = Session(args)
    try:
        s.start_desktop()
        s.start_ibus()
        s.start_app()
        if want("menus"):
            windows = [MenuWindow(s, args.qt_menu_window, "qt-menu"), MenuWindow(s, args.gtk_menu_window, "gtk-menu")]
            check_hotkeys_leave_no_lone_alt(s, windows, convert)
        if want("xim"):
            check_xim_full_speed(s, convert)
        if want("xim-click"):
            check_xim_click(s, convert)
        if args.only and "emacs" in args.only:  # on request: not yet right (docs/limits.md)
            check_xim_emacs(s, convert)
        if want("chromium"):
            check_chromium_before_telugu(s, convert)
        if want("deadkeys"):
            check_dead_keys(s, args.gtk_target, convert)
        if want("document"):
            check_long_document(s, args.gtk_target, convert, args.document_keys, args.document_wait)
        if want("restart"):  # last: it replaces the daemon and its XIM bridge
            check_restart_mid_word(s, args.gtk_target, convert)
        s.app.send_signal(signal.SIGTERM)
        check("SIGTERM ends the program with status 0", s.app.wait(timeout=20) == 0)
    finally:
        s.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
