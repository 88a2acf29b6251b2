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
import ctypes
import http.server
import json
import os
import signal
import subprocess
import sys
import threading

import e2e_x11 as base
from e2e_common import read_file
from e2e_x11 import check, wait_for

SPEEDS = (0, 15, 60)

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]


class Converter:
    def __init__(self, path):
        self.path = path

    def __call__(self, romanized):
        r = subprocess.run([self.path], input=romanized + "\n", capture_output=True, text=True, check=True)
        return r.stdout[:-1]

    def suggestions(self, romanized, count=5):
        """The list the engine offers for a word, best first (nothing learned yet)."""
        r = subprocess.run([self.path, "--suggest", str(count)], input=romanized + "\n", capture_output=True,
                           text=True, check=True)
        return r.stdout.rstrip("\n").split("\t")


def resolve_backspaces(keys):
    out = []
    for ch in keys:
        if ch == "\b":
            out.pop()
        else:
            out.append(ch)
    return "".join(out)


class IBusSession(base.Session):
    def __init__(self, args):
        super().__init__(args)
        run_dir = os.path.join(self.tmp, "run")
        os.makedirs(run_dir, mode=0o700)
        for d in ("home", "xdg", "cache"):
            os.makedirs(os.path.join(self.tmp, d), exist_ok=True)
        self.env.update(XDG_RUNTIME_DIR=run_dir, XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
                        GTK_IM_MODULE="ibus", QT_IM_MODULE="ibus", XMODIFIERS="@im=ibus",
                        GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.ibus = None

    def start_desktop(self):
        super().start_desktop()
        # The window manager announces itself before it lists what it supports.
        wait_for(lambda: "_NET_ACTIVE_WINDOW" in self.run("xprop", "-root", "_NET_SUPPORTED", check_rc=False),
                 "the window manager's supported hints")

    def install(self, build_dir):
        """Installs Kalamora into a private prefix; ibus-daemon reads its component from there."""
        prefix = os.path.join(self.tmp, "prefix")
        self.run("cmake", "--install", build_dir, "--prefix", prefix)
        components = os.path.join(prefix, "share", "ibus", "component")
        self.env["IBUS_COMPONENT_PATH"] = components + ":/usr/share/ibus/component"
        return prefix

    def start_ibus(self, select_default=True):
        self.ibus = self.spawn(["ibus-daemon", "--xim", "--panel=disable", "--emoji-extension=disable",
                                "--config=disable", "--cache=none"])
        # A desktop's usual input method, selected once the daemon answers.
        command = ["ibus", "engine", "xkb:us::eng"] if select_default else ["ibus", "list-engine", "--name-only"]
        wait_for(lambda: subprocess.run(command, env=self.env, capture_output=True).returncode == 0, "ibus-daemon",
                 timeout=20)
        wait_for(lambda: "ibus" in self.run("xprop", "-root", "XIM_SERVERS", check_rc=False), "the XIM bridge",
                 timeout=20)

    def start_panel(self):
        """IBus's own panel, which shows the candidate window. Starting, it
        selects the first engine of its own list; the user then picks
        Kalamora again."""
        self.panel = self.spawn(["/usr/libexec/ibus-ui-gtk3"])
        wait_for(self.ibus_has_panel, "the IBus panel", timeout=20)
        try:
            wait_for(lambda: self.engine() != "kalamora", "the panel's engine", timeout=5)
        except TimeoutError:
            pass
        self.run("ibus", "engine", "kalamora")
        wait_for(lambda: self.engine() == "kalamora", "the Kalamora engine to be selected again")

    def stop_panel(self):
        # Left running, it keeps the window manager from moving the focus
        # after ibus-daemon restarts.
        self.panel.terminate()
        self.panel.wait(timeout=10)
        wait_for(lambda: not self.ibus_has_panel(), "the panel to leave")

    def ibus_has_panel(self):
        # The panel owns its name on ibus-daemon's own bus, not the session bus.
        address = self.run("ibus", "address", check_rc=False).strip()
        if not address:
            return False
        return "org.freedesktop.IBus.Panel" in self.run(
            "dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.ListNames", check_rc=False)

    def settings_dir(self):
        return os.path.join(self.env["APPDATA"], "Kalamora")

    def stop_ibus(self):
        self.ibus.terminate()
        self.ibus.wait(timeout=10)

    def engine(self):
        return self.run("ibus", "engine", check_rc=False).strip()

    def start_app(self):
        super().start_app()
        wait_for(lambda: self.engine() == "kalamora", "the Kalamora engine to be selected")

    def app_output(self):
        with open(self.app_log, encoding="utf-8") as f:
            return f.read()

    def hotkey(self, keys):
        self.xdotool("key", keys)


class FileTarget:
    """A program that mirrors its text into a file on every change."""
    click_moves_caret = True
    needs_enter = False
    counts_alt = True  # mirrors the number of Alt chords that reach it into OUT.alt (OUT.alt_t for Alt+T)

    shows_preedit = False  # mirrors its pre-edit text into OUT.preedit

    def __init__(self, s, name, argv, out, click_xy):
        self.s, self.name, self.out, self.click_xy = s, name, out, click_xy
        s.spawn(argv)
        self.wid = s.find_window(name)
        wait_for(lambda: os.path.exists(out), name + " ready")

    def text(self):
        return read_file(self.out)

    def preedit(self):
        return read_file(self.out + ".preedit")

    def alt_count(self, suffix):
        try:
            return int(read_file(self.out + suffix) or 0)
        except ValueError:
            return 0

    def begin(self):
        self.s.activate(self.wid)
        self.s.xdotool("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.text() == "", "an empty " + self.name)

    def click_start(self):
        self.s.click_at(self.wid, *self.click_xy)

    def finish(self):
        pass

    def result(self, wanted):
        try:
            wait_for(lambda: self.text() == wanted, repr(wanted), timeout=5)
        except TimeoutError:
            pass
        return self.text()


class TerminalTarget:
    """bash reading one line with readline in a terminal; the line goes to a file."""
    click_moves_caret = False
    needs_enter = True

    def __init__(self, s, name, argv_prefix):
        self.s, self.name, self.argv_prefix = s, name, argv_prefix
        self.round = 0

    def begin(self):
        self.round += 1
        self.out = os.path.join(self.s.tmp, "%s-%d.txt" % (self.name, self.round))
        script = 'printf ready > "$1.ready"; read -e -r line; printf "%s" "$line" > "$1.tmp"; mv "$1.tmp" "$1"'
        title = "%s-%d" % (self.name, self.round)
        self.proc = self.s.spawn(self.argv_prefix(title) + ["bash", "--norc", "--noprofile", "-c", script, "sh",
                                                            self.out])
        self.wid = self.s.find_window(title)
        wait_for(lambda: os.path.exists(self.out + ".ready"), self.name + " ready")
        self.s.activate(self.wid)

    def click_start(self):
        raise AssertionError("terminals do not move the caret on a click")

    def finish(self):
        self.s.xdotool("key", "Return")

    def result(self, wanted):
        try:
            wait_for(lambda: os.path.exists(self.out), self.name + " line", timeout=5)
        except TimeoutError:
            return None
        with open(self.out, encoding="utf-8") as f:
            got = f.read()
        if self.proc.poll() is None:
            self.proc.terminate()
        return got


class GvimTarget(FileTarget):
    """gvim in insert mode; the buffer is written to the file at the end."""
    counts_alt = False

    def __init__(self, s):
        self.s, self.name, self.round = s, "gvim", 0
        self.click_xy = (3, 5)

    def begin(self):
        self.start()
        # gvim joins IBus a moment after its window has the focus: until
        # then the English hotkey reaches it as a Meta key. Probe with it
        # and a marker until only the marker arrives.
        def ibus_ready():
            self.s.xdotool("key", "alt+e")
            self.s.typist.type("x", 0)
            line = wait_for(lambda: self.text().endswith("x") and self.text(), "the probe")
            self.s.xdotool("key", "ctrl+u")  # insert mode: erase the probe
            wait_for(lambda: self.text() == "", "an empty gvim buffer")
            return line == "x"
        wait_for(ibus_ready, "gvim to use IBus", timeout=20)

    def start(self):
        """A new gvim in insert mode, with the focus."""
        self.round += 1
        self.out = os.path.join(self.s.tmp, "gvim-%d.txt" % self.round)
        title = "gvim-%d" % self.round
        self.server = title.upper()
        self.s.spawn(["gvim", "-f", "-u", "NONE", "-U", "NONE", "-N", "--servername", self.server,
                      "--cmd", "set encoding=utf-8",
                      "-c", "set guioptions= mouse=a title titlestring=" + title, "-c", "startinsert", self.out])
        self.wid = self.s.find_window(title)
        # Its server answers once the GUI has started (input method included).
        wait_for(lambda: subprocess.run(["gvim", "--servername", self.server, "--remote-expr", "1"], env=self.s.env,
                                        capture_output=True, text=True).stdout.strip() == "1", "gvim started")
        self.s.activate(self.wid)

    def text(self):
        r = subprocess.run(["gvim", "--servername", self.server, "--remote-expr", 'join(getline(1, "$"), "\n")'],
                           env=self.s.env, capture_output=True, text=True)
        return r.stdout[:-1] if r.stdout.endswith("\n") else r.stdout

    def finish(self):
        self.s.xdotool("key", "Escape", "colon", "w", "q", "Return")

    def result(self, wanted):
        try:
            wait_for(lambda: os.path.exists(self.out), "gvim to write its file")
        except TimeoutError:
            return None
        with open(self.out, encoding="utf-8") as f:
            got = f.read()
        return got[:-1] if got.endswith("\n") else got


FIREFOX_PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>firefox-target</title></head>
<body style="margin:0"><textarea id="t" autofocus spellcheck="false"
 style="position:fixed;left:0;top:0;width:100%;height:100%;border:0;padding:2px;font-size:20px"></textarea>
<script>
const t = document.getElementById("t");
let last = null, seq = 0;
function save() {
  if (t.value === last) return;
  last = t.value;
  fetch("/save", {method: "POST", body: (++seq) + "\\n" + t.value});
}
t.addEventListener("input", save);
t.addEventListener("compositionend", save);
save();
</script></body></html>"""


class FirefoxTarget(FileTarget):
    """A textarea in Firefox (kiosk window); the page posts its text to this test."""
    counts_alt = False
    # A click during a composition commits the word where it stands, but
    # Firefox leaves the caret there (known limit, see docs/limits.md).
    click_moves_caret = False

    def __init__(self, s):
        self.s, self.name, self.click_xy = s, "firefox", (4, 14)
        self.value, self.seq, self.lock = None, 0, threading.Lock()
        target = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(FIREFOX_PAGE)

            def do_POST(self):
                seq, _, value = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8").partition("\n")
                with target.lock:  # requests may arrive out of order
                    if int(seq) > target.seq:
                        target.seq, target.value = int(seq), value
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        profile = os.path.join(s.tmp, "firefox-profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for pref in ('"browser.shell.checkDefaultBrowser", false', '"browser.aboutwelcome.enabled", false',
                         '"startup.homepage_welcome_url", ""', '"browser.startup.homepage_override.mstone", "ignore"',
                         '"datareporting.policy.firstRunURL", ""', '"toolkit.telemetry.reportingpolicy.firstRun", false',
                         '"datareporting.healthreport.uploadEnabled", false', '"app.update.auto", false',
                         '"browser.sessionstore.resume_from_crash", false', '"browser.tabs.warnOnClose", false'):
                f.write("user_pref(%s);\n" % pref)
        s.spawn(["firefox-esr", "--no-remote", "--new-instance", "--kiosk", "--profile", profile,
                 "http://127.0.0.1:%d/" % self.server.server_address[1]])
        self.wid = wait_for(lambda: (s.run("xdotool", "search", "--onlyvisible", "--name", "^firefox-target",
                                           check_rc=False).split() or [None])[0], "the Firefox window", timeout=60)
        wait_for(lambda: self.value is not None, "the page", timeout=60)

    def text(self):
        return self.value if self.value is not None else ""

    def begin(self):
        self.s.activate(self.wid)
        self.s.click_at(self.wid, 200, 100)  # into the textarea
        self.s.xdotool("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.text() == "", "an empty textarea")


class WriterTarget(FileTarget):
    """A LibreOffice Writer document (its GTK 3 front end); its text, pre-edit
    included, is read through UNO."""
    counts_alt = False
    click_xy = (153, 212)  # the start of the first line
    # Writer moves the word being typed to where the click puts the caret.
    click_carries_word = True

    def __init__(self, s):
        self.s, self.name = s, "writer"
        self.pipe = "kalamora-e2e-%d" % os.getpid()
        self.reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "writer_text.py")
        env = dict(s.env, SAL_USE_VCLPLUGIN="gtk3")
        profile = os.path.join(s.tmp, "libreoffice")
        s.procs.append(subprocess.Popen(
            ["soffice", "--writer", "--norestore", "--nologo", "--nolockcheck", "-env:UserInstallation=file://" + profile,
             "--accept=pipe,name=%s;urp;" % self.pipe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: self.read() is not None, "LibreOffice Writer", timeout=120)
        self.wid = wait_for(lambda: (s.run("xdotool", "search", "--onlyvisible", "--name", "LibreOffice Writer$",
                                           check_rc=False).split() or [None])[-1], "the Writer window", timeout=30)

    def read(self):
        # Debian's python3, which has the UNO bridge.
        r = subprocess.run(["/usr/bin/python3", self.reader, self.pipe], env=self.s.env, capture_output=True,
                           text=True)
        return r.stdout if r.returncode == 0 else None

    def text(self):
        return self.read() or ""


def tray_badge(s):
    """The badge's window embedded in the tray host (top right): (id, width, height)."""
    for wid in s.run("xdotool", "search", "--class", "kalamora", check_rc=False).split():
        geo = s.run("xdotool", "getwindowgeometry", "--shell", wid, check_rc=False)
        fields = dict(line.split("=") for line in geo.split() if "=" in line)
        if fields and int(fields.get("WIDTH", 999)) <= 64 and int(fields.get("Y", 999)) < 40:
            return int(wid), int(fields["WIDTH"]), int(fields["HEIGHT"])
    return None


def badge_pixels(s, badge):
    wid, width, height = badge
    image = _x11.XGetImage(s.typist.dpy, wid, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    try:
        return tuple(_x11.XGetPixel(image, x, y) for y in range(height) for x in range(width))
    finally:
        _x11.XDestroyImage(image)


def check_hotkeys_and_tray(s, box, convert):
    """The hotkeys switch the mode while the engine is active, the tray
    badge follows, and the application never sees them."""
    badge = wait_for(lambda: tray_badge(s), "the tray badge")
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
        out = os.path.join(s.tmp, "gtk-entry.txt")
        targets.append(FileTarget(s, "gtk-entry", [args.gtk_target, out, "gtk-entry"], out, (10, 30)))
        targets[-1].shows_preedit = True
    if want("gtk-editor") and args.gtk_target:
        out = os.path.join(s.tmp, "gtk-editor.txt")
        targets.append(FileTarget(s, "gtk-editor", [args.gtk_target, out, "gtk-editor", "--multiline"], out, (4, 8)))
        targets[-1].shows_preedit = True
    if want("qt-box"):
        out = os.path.join(s.tmp, "qt-box.txt")
        targets.append(FileTarget(s, "qt-box", [args.target, out, "qt-box"], out, (16, 16)))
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

    s = IBusSession(args)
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

    print("%d passed, %d failed" % (base.passed, len(base.failures)))
    return 1 if base.failures else 0


if __name__ == "__main__":
    sys.exit(main())
