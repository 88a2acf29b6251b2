#!/usr/bin/env python3
"""End-to-end under Wine: the Windows installer, the installed kalamora.exe
in Wine's desktop (which has a system tray), typing into Wine's Notepad.

Everything runs on a private Xvfb in a fresh Wine prefix. xdotool and XTest
play the user; wine_probe.exe finds windows and the tray icon inside Wine.
Every wait is for a condition, bounded by a timeout.

  e2e_wine.py --installer Kalamora-x.y.z-setup.exe --probe wine_probe.exe
              [--screenshot-dir docs/screenshots]
              --translit kalamora-translit [--sentence-rounds N]
"""
import argparse
import functools
import glob
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import XSession, check, checks, summary  # noqa: E402
from harness.ibus import Converter  # noqa: E402
import xshot  # noqa: E402

TIMEOUT = 30.0  # Wine is slow to start programs on a loaded machine
SETTINGS_TITLE = "కలమొర - Telugu Phonetic Transliteration & Key Map"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalamora"
DEFAULT_CONFIG = (b'{\n  "hotkeys": {\n    "telugu_toggle": "alt+t",\n    "english": "alt+e"\n  },\n'
                  b'  "current_language": "telugu",\n  "auto_start": true,\n  "show_notifications": true\n}')
TELUGU_FONT = "/usr/share/fonts/truetype/noto/NotoSansTelugu-Regular.ttf"
SCREEN = (1280, 900)
SUGGESTIONS_TITLE = "Kalamora suggestions"
# Several words, typed with the list showing beside the text.
SENTENCE = "nenu ninnu chUsAnu mIru ela unnAru manchi pani chEsAru"
NOTEPAD_RECT = (20, 80, 400, 220)  # clear of the tray top left, whose badge the test watches
SUGGEST_NOTEPAD_RECT = (20, 330, 400, 220)

# Every wait here defaults to Wine's longer timeout.
wait_for = functools.partial(harness.wait_for, timeout=TIMEOUT)


def wine_program(name):
    """wine64 or wineserver, found as scripts/wine-path.sh finds them."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "wine-path.sh")
    return subprocess.run(["bash", script, name], capture_output=True, text=True, check=True).stdout.strip()


class Session(XSession):
    """Wine's own settings: in the prefix, not the session's folder."""

    def __init__(self, args):
        super().__init__("kalamora-wine-", screen="%dx%dx24" % SCREEN, own_settings=False)
        self.args = args
        self.wine = wine_program("wine64")
        self.prefix = os.path.join(self.tmp, "prefix")
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("APPDATA", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)

    # --- processes -------------------------------------------------------
    def spawn(self, argv, log=None):
        if not log:
            return super().spawn(argv)
        return super().spawn(argv, stdout=open(log, "w"), stderr=subprocess.STDOUT)

    def wine_run(self, *argv, check_rc=True):
        return self.run(self.wine, *argv, check_rc=check_rc)

    def probe(self, *argv):
        r = subprocess.run([self.wine, self.args.probe, *argv], env=self.env, capture_output=True)
        if r.returncode != 0:
            return None
        return tuple(int(v) for v in r.stdout.split())

    def close(self):
        subprocess.run([wine_program("wineserver"), "-k"], env=self.env, capture_output=True)
        super().close()

    # --- the Windows side --------------------------------------------------
    def user_dir(self):
        return wait_for(lambda: ([d for d in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                                  if not d.endswith("Public")] or [None])[0], "the Wine user folder")

    def prepare_prefix(self):
        self.wine_run("wineboot", "-i")
        # A Telugu font, and Notepad set to it: a fresh prefix shows boxes.
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        shutil.copy(TELUGU_FONT, fonts)
        self.wine_run("reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts", "/v",
                      "Noto Sans Telugu (TrueType)", "/d", os.path.basename(TELUGU_FONT), "/f")
        self.wine_run("reg", "add", r"HKCU\Software\Microsoft\Notepad", "/v", "lfFaceName", "/d",
                      "Noto Sans Telugu", "/f")
        self.wine_run("reg", "add", r"HKCU\Software\Microsoft\Notepad", "/v", "iPointSize", "/t", "REG_DWORD",
                      "/d", "160", "/f")

    def start_desktop(self):
        # "shell" gives Wine's desktop its taskbar.
        self.spawn([self.wine, "explorer", "/desktop=shell,%dx%d" % SCREEN])
        self.desktop = wait_for(lambda: self.run("xdotool", "search", "--name", "Wine desktop",
                                                 check_rc=False).split(), "Wine's desktop")[0]

    def win_path(self, unix_path):
        rel = os.path.relpath(unix_path, os.path.join(self.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    def click(self, x, y, button=1):
        self.xdotool("mousemove", str(x), str(y), "click", str(button))

    def click_center(self, rect, button=1):
        x, y, w, h = rect
        self.click(x + w // 2, y + h // 2, button)

    def window(self, title, timeout=TIMEOUT):
        return wait_for(lambda: self.probe("window", title), "window " + title, timeout=timeout)

    def gone(self, title):
        wait_for(lambda: self.probe("window", title) is None, "window " + title + " to close")

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def badge(self):
        """The mode the tray badge shows, told by its fill colour."""
        rows = xshot.pixels(self.env["DISPLAY"], self.tray)[2]
        pixels = [rows[i:i + 3] for i in range(0, len(rows), 3)]

        def share(rgb):
            return sum(1 for p in pixels if len(p) == 3 and all(abs(a - b) < 24 for a, b in zip(p, rgb))) / len(pixels)
        if share((0x63, 0x66, 0xF1)) > 0.1:
            return "telugu"
        if share((0x33, 0x41, 0x55)) > 0.1:
            return "english"
        return None

    def wait_badge(self, mode):
        wait_for(lambda: self.badge() == mode, "the %s badge" % mode)

    def screenshot(self, name):
        if self.args.screenshot_dir:
            os.makedirs(self.args.screenshot_dir, exist_ok=True)
            xshot.grab(self.env["DISPLAY"], os.path.join(self.args.screenshot_dir, name))


class Notepad:
    """Wine's Notepad on a UTF-8 file (the BOM keeps it UTF-8 on save)."""

    def __init__(self, s, name, rect=NOTEPAD_RECT):
        self.s = s
        self.path = os.path.join(s.prefix, "drive_c", name)
        with open(self.path, "wb") as f:
            f.write(b"\xef\xbb\xbf")
        self.title = name + " - Notepad"
        s.spawn([s.wine, "notepad", s.win_path(self.path)])
        s.window(self.title)
        s.probe("move", self.title, *map(str, rect))
        self.rect = wait_for(lambda: s.probe("window", self.title) == rect and rect, "Notepad in place")

    def focus(self):
        x, y, w, h = self.rect
        self.s.click(x + w // 2, y + h // 2)

    def save(self):
        before = os.stat(self.path).st_mtime_ns, os.path.getsize(self.path)
        self.s.key("ctrl+s")
        wait_for(lambda: (os.stat(self.path).st_mtime_ns, os.path.getsize(self.path)) != before, "Notepad to save")
        # The size settles when the whole file is written.
        last = [None]

        def settled():
            size = os.path.getsize(self.path)
            same = size == last[0]
            last[0] = size
            return same
        wait_for(settled, "the saved file")
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8-sig")


def code_points(text):
    return " ".join("U+%04X" % ord(c) for c in text)


def inside(rect, x, y):
    rx, ry, rw, rh = rect
    return rx <= x < rx + rw and ry <= y < ry + rh


def check_suggestions(s, args):
    """The list beside Notepad's text, in Telugu mode: it appears by the
    caret and clear of the pointer, a word chosen with Tab is typed,
    sentences typed at 0-15 ms between keys arrive whole while it shows,
    and a key typed with the pointer resting on the list still reaches
    Notepad."""
    convert = Converter(args.translit)
    # A second Notepad below the first, left open: a closed focused window
    # leaves Wine's desktop on Xvfb without a window for the keys.
    notepad = Notepad(s, "suggest.txt", SUGGEST_NOTEPAD_RECT)
    notepad.focus()
    s.key("alt+t")
    s.wait_badge("telugu")
    pointer = dict(line.split("=") for line in s.xdotool("getmouselocation", "--shell").split() if "=" in line)
    px, py = int(pointer["X"]), int(pointer["Y"])

    candidates = convert.suggestions("nenu")
    rules = convert("nenu")
    nenu = "\u0C28\u0C47\u0C28\u0C41"
    s.typist.type("nenu", delay_ms=40)
    try:
        shown = wait_for(lambda: s.probe("window", SUGGESTIONS_TITLE), "the suggestion list")
    except TimeoutError:
        shown = None
    check("the suggestion list appears beside Notepad's text", shown is not None)
    if shown:
        x, y, w, h = shown
        check("the list is by the caret: inside Notepad's text area, below its first line",
              inside(notepad.rect, x, y) and y > notepad.rect[1] + 30, "list %r, Notepad %r" % (shown, notepad.rect))
        check("the list is clear of the pointer", not inside(shown, px, py), "list %r, pointer %d,%d" % (shown, px, py))
    check("the list leaves the focus with Notepad", s.probe("foreground", notepad.title) is not None)
    check("the dictionary offers the word for nenu", nenu in candidates and rules in candidates,
          "%s / rules %s" % (" | ".join(code_points(c) for c in candidates), code_points(rules)))
    tabs = (candidates.index(nenu) - candidates.index(rules)) % len(candidates) if nenu in candidates else 1
    s.key(*["Tab"] * tabs)
    if args.screenshot_dir:  # once Notepad shows the chosen word
        last = [None]

        def drawn():
            now = xshot.pixels(s.env["DISPLAY"], notepad.rect)[2]
            same = now == last[0]
            last[0] = now
            return same
        wait_for(drawn, "Notepad's text to settle", step=0.3)
        s.screenshot("suggestions-wine.png")
    s.key("space")

    # Sentences with the list showing at every word, at 0-15 ms between
    # keys; each line ends with Return, itself a word's end. Each is saved
    # before the next: Wine's Notepad redraws its whole line at every key.
    rounds = args.sentence_rounds
    for r in range(rounds):
        s.typist.type(SENTENCE + "\n", delay_ms=0, jitter_ms=15, rng=random.Random(r))
        notepad.save()

    # With the pointer resting on the list, the key that ends the word
    # still reaches Notepad (Wine hands it to the window under the pointer).
    s.typist.type("pani", delay_ms=40)
    shown = wait_for(lambda: s.probe("window", SUGGESTIONS_TITLE), "the suggestion list")
    s.xdotool("mousemove", str(shown[0] + shown[2] // 2), str(shown[1] + shown[3] // 2))
    s.typist.type(" ", delay_ms=40)
    s.xdotool("mousemove", str(px), str(py))
    s.key("alt+e")
    s.wait_badge("english")
    lines = notepad.save().split("\r\n")
    check("a word chosen with Tab x%d and committed with Space is typed into Notepad" % tabs,
          lines[0].startswith(nenu + " "), code_points(lines[0]))
    sentence = convert(SENTENCE)
    typed = [lines[0][len(nenu) + 1:]] + lines[1:rounds]
    whole = sum(1 for line in typed if line == sentence)
    check("%d sentences of %d words at 0-15 ms between keys with the list showing: each arrived whole"
          % (rounds, len(SENTENCE.split())), whole == rounds,
          "%d of %d whole; %s" % (whole, rounds, " / ".join(code_points(line) for line in typed if line != sentence)))
    check("with the pointer on the list, the word's Space still reaches Notepad",
          len(lines) > rounds and lines[rounds] == convert("pani") + " ",
          code_points(lines[rounds]) if len(lines) > rounds else repr(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--translit", required=True, help="kalamora-translit, for the rules' output and the list")
    ap.add_argument("--screenshot-dir")
    ap.add_argument("--sentence-rounds", type=int, default=3, help="sentences typed with the list showing")
    args = ap.parse_args()
    started = time.monotonic()
    s = Session(args)
    try:
        s.prepare_prefix()
        s.start_desktop()
        user = s.user_dir()
        install_dir = os.path.join(user, "AppData", "Local", "Programs", "Kalamora")
        exe = os.path.join(install_dir, "kalamora.exe")
        shortcut = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                "Kalamora.lnk")
        settings_dir = os.path.join(user, "AppData", "Roaming", "Kalamora")

        # Silent per-user install.
        s.run(s.wine, args.installer, "/S")
        check("silent install puts the program under local app data", os.path.isfile(exe))
        check("silent install adds the Start-menu shortcut", os.path.isfile(shortcut))
        check("the installation carries the licences and the third-party notice",
              all(os.path.isfile(os.path.join(install_dir, *f)) for f in (
                  ("LICENSE.txt",), ("THIRD-PARTY.txt",), ("licenses", "LGPL-3.txt"), ("licenses", "GPL-3.txt"),
                  ("licenses", "qt6-base-copyright.txt"))))
        registered = s.wine_run("reg", "query", UNINSTALL_KEY, check_rc=False)
        check("the uninstaller is registered in the user's Apps list",
              "UninstallString" in registered and "uninstall.exe" in registered, registered)

        # First start: default settings file, tray icon.
        app = s.spawn([s.wine, s.win_path(exe)], log=os.path.join(s.tmp, "app.log"))
        config = os.path.join(settings_dir, "config.json")
        wait_for(lambda: os.path.exists(config), "config.json")  # written whole, then renamed
        with open(config, "rb") as f:
            written = f.read()
        check("first start writes the default config.json byte for byte", written == DEFAULT_CONFIG, repr(written))
        s.tray = s.probe("tray") or wait_for(lambda: s.probe("tray"), "the tray icon")
        check("the icon is in Wine's tray", s.tray is not None)
        s.wait_badge("english")

        # A click on the icon opens the settings window.
        s.click_center(s.tray)
        check("a click on the tray icon opens the settings window", s.window(SETTINGS_TITLE) is not None)

        # Autostart: saving with the box ticked writes the quoted Run value.
        settings = s.window(SETTINGS_TITLE)
        s.click(settings[0] + 200, settings[1] + 40)  # the header: focuses the window, no widget
        s.key("ctrl+Tab")  # "Settings & Hotkey"; focus on the tab bar
        # Tab order: hotkey box, five presets, autostart, notifications, the
        # way of typing into terminals, the four suggestion items, save.
        s.key(*["Tab"] * 15, "space")
        s.window("Settings Saved")
        value = s.wine_run("reg", "query", RUN_KEY, "/v", "Kalamora", check_rc=False)
        check("saving with autostart ticked writes the quoted Run value",
              '"' + s.win_path(exe) + '"' in value, value)
        s.key("Return")
        s.gone("Settings Saved")
        s.key(*["shift+Tab"] * 7, "space", *["Tab"] * 7, "space")  # untick autostart, save
        s.window("Settings Saved")
        value = s.wine_run("reg", "query", RUN_KEY, "/v", "Kalamora", check_rc=False)
        check("saving with autostart unticked removes the Run value", "Kalamora" not in value, value)
        s.key("Return")
        s.gone("Settings Saved")

        # Typing into Notepad.
        notepad = Notepad(s, "typed.txt")
        notepad.focus()
        s.key("alt+t")
        s.wait_badge("telugu")
        s.typist.type("namaskAram meeru ", delay_ms=40)
        if args.screenshot_dir:  # the settings window beside Notepad, for the picture
            x, y, w, h = s.window(SETTINGS_TITLE)
            s.probe("move", SETTINGS_TITLE, "420", "60", str(w), str(h))
            wait_for(lambda: s.probe("window", SETTINGS_TITLE)[:2] == (420, 60), "the settings window moved")
            s.screenshot("windows-wine.png")
        s.key("Return")
        s.typist.type("namaskAram meeruu", delay_ms=40)
        s.key("BackSpace")  # inside the word: retyped as "meeru"
        s.typist.type(" ", delay_ms=40)
        s.key("Return")
        s.key("alt+e")
        s.wait_badge("english")
        # The hotkey's keys reach Notepad too: Alt+E opened its Edit menu.
        s.key("Escape", "Escape")
        english = "Hello, world 42!"
        s.typist.type(english, delay_ms=40)
        text = notepad.save()
        lines = text.split("\r\n")
        telugu = "నమస్కారమ్ మీరు "
        check("Alt+T then \"namaskAram meeru \" types Telugu into Notepad",
              len(lines) > 0 and lines[0] == telugu, code_points(lines[0]) if lines else repr(text))
        check("Backspace inside a word retypes it",
              len(lines) > 1 and lines[1] == telugu, code_points(lines[1]) if len(lines) > 1 else repr(text))
        check("Alt+E returns to English and English arrives unchanged",
              len(lines) > 2 and lines[2] == english, repr(lines[2:]))

        check_suggestions(s, args)
        notepad.focus()

        # Exit from the tray menu, in Telugu mode: afterwards keys must arrive as typed.
        s.key("alt+t")
        s.wait_badge("telugu")

        # Kalamora's own windows are never converted: in Telugu mode the
        # playground's Latin box keeps what is typed. Its text comes out
        # through the clipboard into Notepad.
        settings = s.window(SETTINGS_TITLE)
        s.click(settings[0] + 300, settings[1] + 40)  # the header
        # From "Settings & Hotkey", where the autostart steps left it, to the
        # playground; the focus goes to the tab bar, then to the input box.
        s.key("ctrl+Tab", "Tab")
        s.typist.type("namaskAram meeru ", delay_ms=40)
        s.key("ctrl+a", "ctrl+c")
        notepad.focus()
        s.key("ctrl+End", "Return", "ctrl+v")
        lines = notepad.save().split("\r\n")
        check("in Telugu mode, keys typed into Kalamora's own playground stay Latin",
              lines[-1] == "namaskAram meeru ", repr(lines[-1]))
        s.click_center(s.tray, button=3)
        x, y, w, h = wait_for(lambda: s.probe("popup"), "the tray menu")
        s.click(x + w // 2, y + h - 14)  # the last entry, "Exit Kalamora"
        try:
            rc = app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            rc = None
        check("\"Exit Kalamora\" ends the program with status 0", rc == 0, "status %r" % rc)
        wait_for(lambda: s.probe("tray") is None, "the tray icon to go")
        notepad.focus()
        s.key("ctrl+End", "Return")
        s.typist.type("namaste ", delay_ms=40)
        lines = notepad.save().split("\r\n")
        check("after exit the hook is gone: keys reach Notepad untouched", lines[-1] == "namaste ", repr(lines[-1]))
        s.key("alt+F4")
        s.gone(notepad.title)

        # Uninstall: program, shortcut, Apps entry and Run value go; settings stay.
        s.wine_run("reg", "add", RUN_KEY, "/v", "Kalamora", "/d", '"' + s.win_path(exe) + '"', "/f")
        s.run(s.wine, s.win_path(os.path.join(install_dir, "uninstall.exe")), "/S")
        # The uninstaller runs on from a copy of itself: wait for its last step.
        wait_for(lambda: "Kalamora" not in s.wine_run("reg", "query", UNINSTALL_KEY, check_rc=False),
                 "the uninstaller to finish")
        check("the uninstaller removes the program", not os.path.exists(install_dir))
        check("the uninstaller removes the Start-menu shortcut", not os.path.exists(shortcut))
        check("the uninstaller removes the Apps entry",
              "Kalamora" not in s.wine_run("reg", "query", UNINSTALL_KEY, check_rc=False))
        check("the uninstaller removes the Run value",
              "Kalamora" not in s.wine_run("reg", "query", RUN_KEY, "/v", "Kalamora", check_rc=False))
        check("the uninstaller keeps the user's settings", os.path.isfile(config))

        # Asked to, the uninstaller removes the settings too.
        s.run(s.wine, args.installer, "/S")
        s.run(s.wine, s.win_path(os.path.join(install_dir, "uninstall.exe")), "/S", "/REMOVESETTINGS")
        wait_for(lambda: not os.path.exists(settings_dir), "the settings folder to go")
        check("uninstall /REMOVESETTINGS removes %APPDATA%\\Kalamora", not os.path.exists(settings_dir))
    except Exception as e:  # a timeout names what never happened
        checks.fail(str(e))
        s.screenshot("failure.png")
        log = os.path.join(s.tmp, "app.log")
        if os.path.exists(log):
            print("program output:\n" + open(log, errors="replace").read())
    finally:
        s.close()
    print("took %.0f s" % (time.monotonic() - started))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
