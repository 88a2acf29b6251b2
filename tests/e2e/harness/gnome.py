"""A headless GNOME 43 session in a Debian 12 root (scripts/gnome-root.sh):
the root seen through an overlay (each run starts from the cached root and
leaves it untouched), its own system and session buses, a non-root user,
`gnome-shell --headless --wayland --virtual-monitor`, keys through mutter's
RemoteDesktop API and the shell's state through Eval (made available by a
small extension of the test's that turns the shell's unsafe mode on)."""
import json
import os
import signal
import subprocess
import time

from .checks import TIMEOUT, wait_for
from .session import Session
from .targets import MirroredTarget

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IN_ROOT_E2E = "/opt/kalamora-e2e"
USER, UID = "kalamora-e2e", 1000
HOME = "/home/" + USER
RUN_DIR = "/run/user/%d" % UID
EXTENSION = "kalamora-e2e@kalamora.test"

# evdev keycodes of a US keyboard: (code, shift).
_LETTERS = "qwertyuiop", "asdfghjkl", "zxcvbnm"
KEYS = {}
for _row, _first in zip(_LETTERS, (16, 30, 44)):
    for _i, _c in enumerate(_row):
        KEYS[_c] = (_first + _i, False)
        KEYS[_c.upper()] = (_first + _i, True)
for _i, _c in enumerate("1234567890"):
    KEYS[_c] = (2 + _i, False)
KEYS.update({" ": (57, False), "\n": (28, False), "\b": (14, False), "-": (12, False), ".": (52, False),
             ",": (51, False), "?": (53, True), "/": (53, False), "'": (40, False), ";": (39, False),
             ":": (39, True), "!": (2, True), "~": (41, True), "_": (12, True)})
SHIFT, CTRL, ALT, SUPER = 42, 29, 56, 125
MODIFIERS = {"shift": SHIFT, "ctrl": CTRL, "alt": ALT, "super": SUPER}
NAMED = {"space": 57, "backspace": 14, "return": 28, "escape": 1, "a": 30, "e": 18, "t": 20, "f4": 62}
# A modifier is held this long around its key: mutter's keyboard state
# takes a moment to follow a virtual device.
HOLD_MS = 30

EXTENSION_JS = """// Test instrumentation only: lets the end-to-end test use Eval.
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
"""


class GnomeSession(Session):
    """Processes run in the root as the session's user (or as root where
    asked); the test reads the root's files through host_path."""

    def __init__(self, root, prefix="kalamora-gnome-"):
        super().__init__(prefix, own_settings=False)
        self.root = root
        self.mounts = []
        self.merged = os.path.join(self.tmp, "merged")
        self.driver = None
        self.shell = None
        self.in_env = {"HOME": HOME, "USER": USER, "LOGNAME": USER, "LANG": "C.UTF-8",
                       "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "XDG_RUNTIME_DIR": RUN_DIR,
                       "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME", "NO_AT_BRIDGE": "1"}
        try:
            self._mount()
        except BaseException:
            self.close()
            raise

    # --- the root ----------------------------------------------------------------
    def _mount_one(self, argv, target):
        subprocess.run(argv + [target], check=True)
        self.mounts.append(target)

    def _mount(self):
        upper, work = os.path.join(self.tmp, "upper"), os.path.join(self.tmp, "work")
        for d in (self.merged, upper, work):
            os.makedirs(d)
        self._mount_one(["mount", "-t", "overlay", "overlay", "-o",
                         "lowerdir=%s,upperdir=%s,workdir=%s" % (self.root, upper, work)], self.merged)
        for src in ("/proc", "/sys", "/dev", "/dev/pts"):
            self._mount_one(["mount", "--bind", src], self.host_path(src))
        # An empty /run, as at boot: what the packages' scripts left there
        # (/run/systemd/seats among it) would send GNOME Shell to logind.
        self._mount_one(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs"], self.host_path("/run"))
        e2e = self.host_path(IN_ROOT_E2E)
        os.makedirs(e2e, exist_ok=True)
        self._mount_one(["mount", "--bind", "-o", "ro", E2E_DIR], e2e)
        # GNOME Shell 43 makes its X11 socket there.
        os.makedirs(self.host_path("/tmp/.X11-unix"), exist_ok=True)
        os.chmod(self.host_path("/tmp/.X11-unix"), 0o1777)
        os.makedirs(self.host_path("/run/dbus"), exist_ok=True)
        run_dir = self.host_path(RUN_DIR)
        os.makedirs(run_dir, mode=0o700, exist_ok=True)
        os.chown(run_dir, UID, UID)
        os.chmod(run_dir, 0o700)

    def host_path(self, path):
        return os.path.join(self.merged, path.lstrip("/"))

    def in_root(self, argv, user=True, env=None):
        """The command line that runs argv in the root."""
        e = dict(self.in_env, **(env or {}))
        who = ["setpriv", "--reuid=%d" % UID, "--regid=%d" % UID, "--init-groups"] if user else []
        return ["chroot", self.merged] + who + ["env", "-i"] + ["%s=%s" % kv for kv in e.items()] + list(argv)

    def spawn_in(self, argv, user=True, env=None, **kw):
        return self.spawn(self.in_root(argv, user, env), **kw)

    def run_in(self, *argv, user=True, env=None, check_rc=True, timeout=120):
        r = subprocess.run(self.in_root(argv, user, env), capture_output=True, timeout=timeout)
        if check_rc and r.returncode != 0:
            raise RuntimeError(" ".join(argv) + " failed: " + r.stderr.decode(errors="replace"))
        return r.stdout.decode(errors="replace")

    def ibus_engine(self):
        """IBus's global engine, or what `ibus engine` says instead ("No
        engine is set.", or that ibus-daemon cannot be reached)."""
        r = subprocess.run(self.in_root(["ibus", "engine"]), capture_output=True, text=True, timeout=60)
        return r.stdout.strip() or (r.stderr.strip().splitlines() or [""])[-1]

    def root_pids(self):
        """The processes living in this root (their / is the overlay)."""
        pids = []
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    if os.readlink("/proc/%s/root" % name) == self.merged:
                        pids.append(int(name))
                except OSError:
                    pass
        return pids

    def processes(self):
        """pid -> (command name, state, parent pid), for the root's
        processes and for the defunct children of any of them (a zombie has
        no root left to read)."""
        pids = set(self.root_pids())
        out = {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % name) as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            rest = stat[stat.rindex(")") + 2:].split()
            state, ppid = rest[0], int(rest[1])
            if int(name) in pids or (state == "Z" and ppid in pids):
                out[int(name)] = (comm, state, ppid)
        return out

    def pids_of(self, comm):
        return sorted(p for p, (c, state, _) in self.processes().items() if c == comm and state != "Z")

    def defunct(self):
        return {p: v for p, v in self.processes().items() if v[1] == "Z"}

    def close(self):
        if self.driver and self.driver.poll() is None:
            self.driver.stdin.close()
        # Everything started in the root, including what GNOME started.
        for _ in range(50):
            pids = self.root_pids()
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.procs = []
        for target in reversed(self.mounts):
            if subprocess.run(["umount", target], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", target], capture_output=True)
        self.mounts = []
        with open("/proc/self/mounts") as f:
            still = [line.split()[1] for line in f if line.split()[1].startswith(self.tmp)]
        if still:
            # Never delete through a mount that is left.
            print("GnomeSession: left %s for mounts still there: %s" % (self.tmp, still), flush=True)
            return
        super().close()

    # --- packages ------------------------------------------------------------------
    def install_deb(self, deb):
        """apt installs the package into the overlay, with its declared
        dependencies only; the packages newly installed."""
        before = set(self.run_in("dpkg-query", "-W", "-f=${Package}\\n", user=False).split())
        dest = self.host_path("/tmp/" + os.path.basename(deb))
        with open(deb, "rb") as src, open(dest, "wb") as dst:
            dst.write(src.read())
        self.run_in("apt-get", "install", "-y", "-q", "--no-install-recommends", "/tmp/" + os.path.basename(deb),
                    user=False, env={"DEBIAN_FRONTEND": "noninteractive"}, timeout=1800)
        after = set(self.run_in("dpkg-query", "-W", "-f=${Package}\\n", user=False).split())
        return sorted(after - before)

    def depends_closure(self, package):
        """The packages package's Depends (and theirs) may bring."""
        out = self.run_in("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                          "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", "--no-pre-depends",
                          package, user=False)
        names = set()
        for line in out.splitlines():
            line = line.strip()
            if line.startswith(("Depends:", "|Depends:")):
                line = line.split(":", 1)[1].strip()
            names.add(line.strip("<>").split(":")[0])
        return names

    # --- the desktop ----------------------------------------------------------------
    def start_buses(self):
        self.spawn_in(["dbus-daemon", "--system", "--nofork"], user=False)
        wait_for(lambda: os.path.exists(self.host_path("/run/dbus/system_bus_socket")), "the system bus")
        address = "unix:path=%s/bus" % RUN_DIR
        self.spawn_in(["dbus-daemon", "--session", "--nofork", "--address=" + address])
        wait_for(lambda: os.path.exists(self.host_path(RUN_DIR + "/bus")), "the session bus")
        self.in_env["DBUS_SESSION_BUS_ADDRESS"] = address

    def gsettings(self, schema, key, value):
        self.run_in("gsettings", "set", schema, key, value)

    def install_extension(self):
        folder = self.host_path("%s/.local/share/gnome-shell/extensions/%s" % (HOME, EXTENSION))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            json.dump({"uuid": EXTENSION, "name": "Kalamora end-to-end", "shell-version": ["43"],
                       "description": "Lets the end-to-end test read the shell's state."}, f)
        with open(os.path.join(folder, "extension.js"), "w") as f:
            f.write(EXTENSION_JS)
        for path in (HOME + "/.local", HOME + "/.local/share", HOME + "/.local/share/gnome-shell",
                     HOME + "/.local/share/gnome-shell/extensions", folder[len(self.merged):]):
            os.chown(self.host_path(path), UID, UID)
        for name in os.listdir(folder):
            os.chown(os.path.join(folder, name), UID, UID)
        self.gsettings("org.gnome.shell", "enabled-extensions", "['%s']" % EXTENSION)

    def start_shell(self, size="1024x768"):
        log = open(os.path.join(self.tmp, "gnome-shell.log"), "w")
        self.shell = self.spawn_in(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", size],
                                   stdout=log, stderr=subprocess.STDOUT)
        self.driver = self.spawn_in(["/usr/bin/python3", IN_ROOT_E2E + "/gnome_driver.py"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
        wait_for(lambda: "org.gnome.Shell" in self.ask("names") or self.shell.poll() is not None,
                 "GNOME Shell on the session bus", timeout=120)
        if self.shell.poll() is not None:
            raise RuntimeError("gnome-shell ended: " + self.shell_log()[-3000:])
        wait_for(lambda: self.eval_ok("true"), "the shell's Eval (the test's extension)", timeout=60)
        wait_for(lambda: self.js("imports.ui.main.layoutManager._startingUp === false"), "the shell's start",
                 timeout=60)
        self.in_env["WAYLAND_DISPLAY"] = "wayland-0"
        # Xwayland's, as GNOME Shell hands them to what it starts.
        self.in_env["DISPLAY"] = self.js("imports.gi.GLib.getenv('DISPLAY')") or ":0"
        self.in_env["XAUTHORITY"] = self.js("imports.gi.GLib.getenv('XAUTHORITY')") or ""

    def shell_log(self):
        with open(os.path.join(self.tmp, "gnome-shell.log"), errors="replace") as f:
            return f.read()

    def ask(self, op, **kw):
        self.driver.stdin.write(json.dumps(dict(kw, op=op)) + "\n")
        self.driver.stdin.flush()
        answer = json.loads(self.driver.stdout.readline())
        if not answer["ok"]:
            raise RuntimeError("%s: %s" % (op, answer["error"]))
        return answer["value"]

    def eval_ok(self, js):
        try:
            return self.ask("eval", js=js)[0]
        except RuntimeError:
            return False

    def js(self, js):
        """The value of a JavaScript expression in the shell."""
        ok, result = self.ask("eval", js=js)
        if not ok:
            raise RuntimeError("Eval failed: " + result)
        return json.loads(result) if result else None

    # --- keys ------------------------------------------------------------------------
    def start_keyboard(self):
        self.ask("keyboard")
        # A new virtual keyboard may drop its first key: a harmless one first.
        self.ask("keys", events=[[SHIFT, True, HOLD_MS], [SHIFT, False, HOLD_MS]])

    def type(self, text, pause_ms=15):
        events = []
        for ch in text:
            code, shift = KEYS[ch]
            if shift:
                events.append([SHIFT, True, HOLD_MS])
            events += [[code, True, 0], [code, False, HOLD_MS if shift else pause_ms]]
            if shift:
                events.append([SHIFT, False, pause_ms])
        self.ask("keys", events=events)

    def chord(self, keys):
        """"alt+e", "super+space": modifiers held around the key."""
        names = keys.lower().split("+")
        mods = [MODIFIERS[n] for n in names[:-1]]
        key = NAMED.get(names[-1]) or KEYS[names[-1]][0]
        events = [[m, True, HOLD_MS] for m in mods] + [[key, True, HOLD_MS], [key, False, HOLD_MS]]
        events += [[m, False, HOLD_MS] for m in reversed(mods)]
        self.ask("keys", events=events)

    # --- the shell's state -----------------------------------------------------------
    def input_state(self):
        """The current input source, the indicator's text in the top bar,
        the engine's InputMode property as GNOME holds it, and the focused
        window's title."""
        return self.js("""(() => {
            const Main = imports.ui.main;
            const m = imports.ui.status.keyboard.getInputSourceManager();
            const s = m.currentSource;
            const ind = Main.panel.statusArea.keyboard;
            const label = s && ind && ind._indicatorLabels[s.index] ? ind._indicatorLabels[s.index].get_text() : null;
            let mode = null;
            if (s && s.properties) {
                for (let i = 0; s.properties.get(i); i++) {
                    const p = s.properties.get(i);
                    if (p.get_key() === 'InputMode') {
                        const sub = [];
                        const subs = p.get_sub_props();
                        for (let j = 0; subs && subs.get(j); j++)
                            sub.push([subs.get(j).get_key(), subs.get(j).get_state()]);
                        mode = {symbol: p.get_symbol() ? p.get_symbol().get_text() : '', sub};
                    }
                }
            }
            const w = global.display.focus_window;
            return {source: s ? s.type + ':' + s.id : null, label, mode, focus: w ? w.get_title() : null};
        })()""")

    def menu_items(self):
        """The labels of the engine's items in GNOME's keyboard menu."""
        return self.js("""(() => {
            const ind = imports.ui.main.panel.statusArea.keyboard;
            const out = [];
            const walk = (items) => items.forEach(it => {
                if (it.label) out.push(it.label.get_text());
                if (it.menu && it.menu._getMenuItems) walk(it.menu._getMenuItems());
            });
            walk(ind._propSection._getMenuItems());
            return out;
        })()""")

    def activate_menu_item(self, label):
        """Activates the item of GNOME's keyboard menu so labelled, as a
        click does (GNOME then activates the engine's property through
        IBus); whether it was found."""
        return self.js("""(() => {
            const ind = imports.ui.main.panel.statusArea.keyboard;
            let found = null;
            const walk = (items) => items.forEach(it => {
                if (!found && it.label && it.label.get_text() === %s && !(it.menu && it.menu._getMenuItems))
                    found = it;
                if (it.menu && it.menu._getMenuItems) walk(it.menu._getMenuItems());
            });
            walk(ind._propSection._getMenuItems());
            if (!found) return false;
            found.activate(imports.gi.Clutter.get_current_event());
            return true;
        })()""" % json.dumps(label))

    def record_notifications(self):
        """From now on, every notification GNOME shows, new or replacing
        one shown, is kept for notifications()."""
        self.js("""(() => {
            const tray = imports.ui.main.messageTray;
            globalThis._kalamoraE2eNotes = [];
            const note = (source, n) =>
                globalThis._kalamoraE2eNotes.push({source: source.title, title: n.title, body: n.bannerBodyText});
            // A notification that replaces one still shown updates it.
            const watch = src => src.connect('notification-added', (source, n) => {
                note(source, n);
                n.connect('updated', () => note(source, n));
            });
            tray.getSources().forEach(watch);
            tray.connect('source-added', (t, src) => watch(src));
            return true;
        })()""")

    def notifications(self):
        return self.js("globalThis._kalamoraE2eNotes")

    def windows(self):
        """[title, "x11" or "wayland"] of every window."""
        return self.js("global.get_window_actors().map(a => [a.meta_window.get_title(), "
                       "a.meta_window.get_client_type() === 1 ? 'x11' : 'wayland'])")

    def close_windows(self, title_part):
        self.js("""(() => { global.get_window_actors().map(a => a.meta_window)
                .filter(w => (w.get_title() || '').includes(%s))
                .forEach(w => w.delete(global.get_current_time())); return true; })()""" % json.dumps(title_part))

    def activate_window(self, title):
        self.js("""(() => { global.get_window_actors().map(a => a.meta_window)
                .filter(w => w.get_title() === %s)
                .forEach(w => w.activate(global.get_current_time())); return true; })()""" % json.dumps(title))

    def session_env(self):
        """What a program started from the session (a terminal, a launcher) has."""
        return {k: self.in_env[k] for k in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}

    def window_titles(self):
        return self.js("global.get_window_actors().map(a => a.meta_window.get_title())")

    def hide_overview(self):
        self.js("(() => { imports.ui.main.overview.hide(); return true; })()")
        wait_for(lambda: self.js("imports.ui.main.overview.visible") is False, "the overview to close")


class Gtk4Entry(MirroredTarget):
    """The GTK 4 entry (tests/e2e/gtk4_entry.py) on GNOME's Wayland; its text
    goes through GNOME's own input-method path to IBus."""

    def __init__(self, s, name):
        self.s, self.name, self.line_based = s, name, False
        self.out = s.host_path("/tmp/%s.txt" % name)
        self.wid = None
        self.proc = s.spawn_in(["/usr/bin/python3", IN_ROOT_E2E + "/gtk4_entry.py", "/tmp/%s.txt" % name, name],
                               env={"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": "wayland-0"})
        wait_for(lambda: os.path.exists(self.out), name + " ready", timeout=TIMEOUT * 3)
        wait_for(lambda: name in s.window_titles(), name + "'s window", timeout=TIMEOUT * 3)

    def focus(self):
        wait_for(lambda: self.s.input_state()["focus"] == self.name, self.name + " focused")

    def clear(self):
        self.s.chord("ctrl+a")
        self.s.chord("backspace")
        wait_for(lambda: self.text() == "", "an empty " + self.name)

    def type(self, keys, delay=15):
        self.s.type(keys, delay)
