"""The programs typed into. Each mirrors its text into a file (OUT) on every
change; the test's own targets also their pre-edit (OUT.preedit) and the
Alt chords that reach them (OUT.alt, OUT.alt_t for Alt+T)."""
import http.server
import os
import subprocess
import threading

from .checks import check, read_file, wait_for

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class MirroredTarget:
    """A window whose text is read back from the file it mirrors it into."""
    click_moves_caret = True
    needs_enter = False
    counts_alt = True
    shows_preedit = False
    click_xy = None
    line_based = False

    def __init__(self, s, name, argv, out, click_xy=None, env=None, window=True, line_based=False,
                 stderr=subprocess.DEVNULL):
        """Starts argv; waits for its window (window=True) and for the file
        (a line-based program writes it only when a line is typed)."""
        self.s, self.name, self.out, self.line_based = s, name, out, line_based
        if click_xy:
            self.click_xy = click_xy
        self.proc = s.spawn(argv, env=env, stderr=stderr)
        self.wid = s.find_window(name) if window else None
        if not line_based:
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

    def alt_t_count(self):
        return int(read_file(self.out + ".alt_t") or 0)

    def focus(self):
        self.s.activate(self.wid)

    def clear(self):
        if self.line_based:
            return
        self.s.xdotool("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.text() == "", "an empty " + self.name)

    def begin(self):
        """Focused and emptied, ready for a case."""
        self.focus()
        self.clear()

    def type(self, keys, delay=12):
        self.s.typist.type(keys, delay)

    def click_start(self):
        self.s.click_at(self.wid, *self.click_xy)

    def finish(self):
        pass

    def result(self, wanted):
        """The text, once it is wanted or after a few seconds."""
        try:
            wait_for(lambda: self.text() == wanted, repr(wanted), timeout=5)
        except TimeoutError:
            pass
        return self.text()

    def expect(self, name, wanted):
        """A check that the text becomes wanted, with the code points of both if not."""
        try:
            wait_for(lambda: self.text() == wanted, repr(wanted), timeout=5)
            check(name, True)
        except TimeoutError:
            got = self.text()
            check(name, False, "wanted %r (%s) got %r (%s)" % (
                wanted, " ".join("%04X" % ord(c) for c in wanted), got, " ".join("%04X" % ord(c) for c in got)))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class QtBox(MirroredTarget):
    """The Qt text box (tests/e2e/target_window.cpp); counts Alt+T."""

    def __init__(self, s, program, name, click_xy=(16, 16), out=None, **kw):
        out = out or os.path.join(s.tmp, name + ".txt")
        super().__init__(s, name, [program, out, name], out, click_xy, **kw)


class GtkTarget(MirroredTarget):
    """The GTK 3 entry or, multiline, text view (tests/e2e/gtk_target.c);
    mirrors its pre-edit and counts the Alt chords."""
    shows_preedit = True

    def __init__(self, s, program, name, multiline=False, click_xy=None, out=None, **kw):
        out = out or os.path.join(s.tmp, name + ".txt")
        click_xy = click_xy or ((4, 8) if multiline else (10, 30))
        super().__init__(s, name, [program, out, name] + (["--multiline"] if multiline else []), out, click_xy, **kw)


class PyGtkEntry(MirroredTarget):
    """A GTK entry from Python (tests/e2e/gtk_entry.py), for runs without IBus."""

    def __init__(self, s, name, click_xy=(10, 10), out=None):
        out = out or os.path.join(s.tmp, name + ".txt")
        super().__init__(s, name, ["/usr/bin/python3", os.path.join(E2E_DIR, "gtk_entry.py"), out, name], out,
                         click_xy)


def wait_for_mode(target, telugu):
    """Types a probe word until the mode is the one wanted: a hotkey takes
    effect on Kalamora's own time, and its key never reaches the window."""
    wanted = ("\u0C05 ", "\u0C06 ") if telugu else ("a ", "A ")

    def probe():
        target.clear()
        target.type("a ")
        try:
            got = wait_for(lambda: target.text() if target.text() in ("a ", "A ", "\u0C05 ", "\u0C06 ") else None,
                           "the probe word", timeout=5)
        except TimeoutError:
            return False
        return got in wanted
    wait_for(probe, "Telugu mode" if telugu else "English mode")
    target.clear()


class TerminalTarget(MirroredTarget):
    """bash reading one line with readline in a terminal; the line goes to a
    file. A new terminal each round."""
    click_moves_caret = False
    needs_enter = True
    counts_alt = False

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


class GvimTarget(MirroredTarget):
    """gvim in insert mode; its buffer read through its server, written to
    the file at the end."""
    counts_alt = False
    click_xy = (3, 5)

    def __init__(self, s):
        self.s, self.name, self.round = s, "gvim", 0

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
        self.proc = self.s.spawn(["gvim", "-f", "-u", "NONE", "-U", "NONE", "-N", "--servername", self.server,
                                  "--cmd", "set encoding=utf-8",
                                  "-c", "set guioptions= mouse=a title titlestring=" + title, "-c", "startinsert",
                                  self.out])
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


BROWSER_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title></head>
<body style="margin:0"><textarea id="t" autofocus spellcheck="false"
 style="position:fixed;left:0;top:0;width:100%%;height:100%%;border:0;padding:2px;font-size:20px"></textarea>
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


class BrowserTarget(MirroredTarget):
    """A textarea filling a browser window; the page posts its text to the
    test. Subclasses say how the browser is started."""
    counts_alt = False

    def __init__(self, s, name):
        self.s, self.name, self.click_xy = s, name, (4, 14)
        self.value, self.seq, self.lock = None, 0, threading.Lock()
        title = name + "-target"
        page = (BROWSER_PAGE % title).encode("utf-8")
        target = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(page)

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
        self.proc = s.spawn(self.command("http://127.0.0.1:%d/" % self.server.server_address[1]))
        self.wid = wait_for(lambda: (s.search("--onlyvisible", "--name", "^" + title) or [None])[0],
                            "the %s window" % name, timeout=90)
        wait_for(lambda: self.value is not None, "the page", timeout=60)

    def command(self, url):
        raise NotImplementedError

    def text(self):
        return self.value if self.value is not None else ""

    def begin(self):
        self.s.activate(self.wid)
        self.s.click_at(self.wid, 200, 100)  # into the textarea
        self.s.xdotool("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.text() == "", "an empty textarea")


class FirefoxTarget(BrowserTarget):
    """Firefox in kiosk mode."""
    # A click during a composition commits the word where it stands, but
    # Firefox leaves the caret there (known limit, see docs/limits.md).
    click_moves_caret = False

    def __init__(self, s):
        super().__init__(s, "firefox")

    def command(self, url):
        profile = os.path.join(self.s.tmp, "firefox-profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for pref in ('"browser.shell.checkDefaultBrowser", false', '"browser.aboutwelcome.enabled", false',
                         '"startup.homepage_welcome_url", ""', '"browser.startup.homepage_override.mstone", "ignore"',
                         '"datareporting.policy.firstRunURL", ""', '"toolkit.telemetry.reportingpolicy.firstRun", false',
                         '"datareporting.healthreport.uploadEnabled", false', '"app.update.auto", false',
                         '"browser.sessionstore.resume_from_crash", false', '"browser.tabs.warnOnClose", false'):
                f.write("user_pref(%s);\n" % pref)
        return ["firefox-esr", "--no-remote", "--new-instance", "--kiosk", "--profile", profile, url]


class ChromiumTarget(BrowserTarget):
    """Chromium as an app window (its GTK 3 input-method client)."""

    def __init__(self, s):
        super().__init__(s, "chromium")

    def command(self, url):
        # Root needs --no-sandbox; the rest keeps a fresh profile quiet.
        return ["chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--gtk-version=3",
                "--password-store=basic", "--disable-features=Translate", "--no-default-browser-check",
                "--user-data-dir=" + os.path.join(self.s.tmp, "chromium-profile"), "--app=" + url]


class WriterTarget(MirroredTarget):
    """A LibreOffice Writer document (its GTK 3 front end); its text, pre-edit
    included, is read through UNO."""
    counts_alt = False
    click_xy = (153, 212)  # the start of the first line
    # Writer moves the word being typed to where the click puts the caret.
    click_carries_word = True

    def __init__(self, s):
        self.s, self.name = s, "writer"
        self.pipe = "kalamora-e2e-%d" % os.getpid()
        self.reader = os.path.join(E2E_DIR, "writer_text.py")
        profile = os.path.join(s.tmp, "libreoffice")
        self.proc = s.spawn(["soffice", "--writer", "--norestore", "--nologo", "--nolockcheck",
                             "-env:UserInstallation=file://" + profile, "--accept=pipe,name=%s;urp;" % self.pipe],
                            env=dict(s.env, SAL_USE_VCLPLUGIN="gtk3"))
        wait_for(lambda: self.read() is not None, "LibreOffice Writer", timeout=120)
        self.wid = wait_for(lambda: (s.search("--onlyvisible", "--name", "LibreOffice Writer$") or [None])[-1],
                            "the Writer window", timeout=30)

    def read(self):
        # Debian's python3, which has the UNO bridge.
        r = subprocess.run(["/usr/bin/python3", self.reader, self.pipe], env=self.s.env, capture_output=True,
                           text=True)
        return r.stdout if r.returncode == 0 else None

    def text(self):
        return self.read() or ""


class MenuWindow:
    """A window of ours with a menu bar (gtk_menu_window, qt_menu_window):
    its lines say when it is ready, which menu opened, whether the menu bar
    took the keyboard (Qt) and what its entry holds."""

    def __init__(self, s, program, name):
        self.s, self.name, self.lines = s, name, []
        self.proc = s.spawn([program, name], stdout=subprocess.PIPE)
        os.set_blocking(self.proc.stdout.fileno(), False)
        wait_for(lambda: self._read() or "ready " in self.lines, name + " to start")
        self.wid = s.find_window(name)

    def _read(self):
        data = self.proc.stdout.read()
        if data:
            self.lines.extend(data.decode("utf-8").splitlines())
        return False

    def menus(self, prefix="menu "):
        self._read()
        return [line for line in self.lines if line.startswith(prefix)]

    def text(self):
        self._read()
        texts = [line[5:] for line in self.lines if line.startswith("text ") or line == "text"]
        return texts[-1] if texts else ""

    def focus(self):
        self.s.activate(self.wid)

    def clear(self):
        self.s.xdotool("key", "ctrl+a", "BackSpace")
        wait_for(lambda: self.text() == "", "an empty " + self.name)

    def type(self, keys, delay=12):
        self.s.typist.type(keys, delay)
