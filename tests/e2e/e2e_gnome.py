#!/usr/bin/env python3
"""End-to-end in a real GNOME 43 session, headless: run on request only (its
Debian root downloads about 300 MB of packages the first time and takes
1.3 GB on disk).

    python3 tests/e2e/e2e_gnome.py [--root DIR] [--deb PATH]

As root: the root is scripts/gnome-root.sh's (made if missing), the package
scripts/package-linux.sh's (built if not given). In an overlay of the root:
apt installs the package with its declared dependencies only; GNOME Shell
runs with the input sources us and Kalamora; keys go through mutter's
RemoteDesktop API into a GTK 4 entry (GNOME's own input-method path to
IBus); the indicator, the source and the menu are read from the shell."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TELUGU_SYMBOL, check, checks, read_file, summary, wait_for  # noqa: E402
from harness.gnome import GnomeSession, Gtk4Entry  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTINGS_TITLE = "Telugu Phonetic Transliteration"


def step(what, fn, timeout=None):
    """A wait that, if it times out, fails the check named what."""
    try:
        value = wait_for(fn, what, timeout=timeout) if timeout else wait_for(fn, what)
        return check(what, True) and value
    except TimeoutError:
        checks.fail(what)
        return None


def settings_windows(s):
    return [w for w in s.windows() if w[0] and SETTINGS_TITLE in w[0]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", help="the Debian root (default: scripts/gnome-root.sh's)")
    parser.add_argument("--deb", help="the package (default: built by scripts/package-linux.sh)")
    args = parser.parse_args()
    if os.getuid() != 0:
        sys.exit("e2e_gnome: run as root (chroot, mounts)")
    root = args.root or subprocess.run(["bash", os.path.join(REPO, "scripts", "gnome-root.sh")], check=True,
                                       stdout=subprocess.PIPE, text=True).stdout.strip().splitlines()[-1]
    deb = args.deb or subprocess.run(["bash", os.path.join(REPO, "scripts", "package-linux.sh")], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout.strip().splitlines()[-1]

    s = GnomeSession(root)
    try:
        new = s.install_deb(deb)
        allowed = s.depends_closure("kalamora") | {"kalamora"}
        check("apt installs the package with its declared dependencies only (%d packages)" % len(new),
              "kalamora" in new and set(new) <= allowed, "not declared: %r" % sorted(set(new) - allowed))
        missing = [line for b in ("/usr/bin/kalamora", "/usr/bin/kalamora-translit")
                   for line in s.run_in("ldd", b, user=False).splitlines() if "not found" in line]
        check("its programs find every library they need", not missing, repr(missing))

        def convert(text):
            r = subprocess.run(s.in_root(["kalamora-translit"]), input=text + "\n", capture_output=True, text=True,
                               check=True)
            return r.stdout[:-1]

        s.start_buses()
        s.install_extension()
        s.gsettings("org.gnome.desktop.input-sources", "sources", "[('xkb', 'us'), ('ibus', 'kalamora')]")
        s.start_shell()
        check("gnome-shell --headless --wayland runs, its Eval answers", s.shell.poll() is None)
        state = s.input_state()
        check("GNOME starts on the first source, us", state["source"] == "xkb:us", repr(state))

        box = Gtk4Entry(s, "kalamora-gtk4")
        s.hide_overview()
        box.focus()
        s.start_keyboard()
        box.type("ka ")
        box.expect("keys through mutter's RemoteDesktop reach the GTK 4 entry (us source)", "ka ")
        check("Kalamora is not running before its source is chosen", not s.pids_of("kalamora"),
              repr(s.processes()))

        s.record_notifications()
        # Selecting the source, as a user does.
        s.chord("super+space")
        step("Super+Space selects the Kalamora source",
             lambda: s.input_state()["source"] == "ibus:kalamora", timeout=20)
        step("ibus-daemon starts Kalamora", lambda: s.pids_of("kalamora"), timeout=30)
        step("selecting the source gives Telugu mode: GNOME's indicator shows \u0C24\u0C46",
             lambda: s.input_state()["label"] == TELUGU_SYMBOL, timeout=20)
        mode = s.input_state()["mode"]
        check("GNOME holds the engine's InputMode with Telugu checked",
              mode and ["InputMode.Telugu", 1] in mode["sub"] and ["InputMode.English", 0] in mode["sub"],
              repr(mode))
        box.focus()
        box.clear()
        box.type("namaskAram ")
        check("the converter gives the issue's example", convert("namaskAram ") ==
              "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D ", repr(convert("namaskAram ")))
        box.expect("'namaskAram ' types the converter's text into the GTK 4 entry", convert("namaskAram "))

        s.chord("alt+e")
        step("Alt+E: the indicator shows EN", lambda: s.input_state()["label"] == "EN")
        box.clear()
        box.type("ka ")
        box.expect("Alt+E: English is typed", "ka ")
        step("without a tray, Alt+E is announced in GNOME's notifications",
             lambda: [n for n in s.notifications() if n["body"] == "English Mode Active (EN)"])
        s.chord("alt+t")
        step("Alt+T: the indicator shows \u0C24\u0C46 again", lambda: s.input_state()["label"] == TELUGU_SYMBOL)
        box.clear()
        box.type("ka ")
        box.expect("Alt+T: Telugu is typed", convert("ka "))

        step("and Alt+T too", lambda: [n for n in s.notifications() if n["body"] == "Telugu Mode Active (\u0C24\u0C46)"])
        print("(GNOME's notifications: %r)" % (s.notifications(),), flush=True)
        items = s.menu_items()
        check("GNOME's keyboard menu holds the engine's Settings\u2026 and Exit Kalamora",
              "Settings\u2026" in items and "Exit Kalamora" in items, repr(items))
        check("Settings\u2026 found in GNOME's menu and activated", s.activate_menu_item("Settings\u2026"))
        shown = step("the menu's Settings\u2026 opens the settings window", lambda: settings_windows(s), timeout=30)
        print("(the settings window: %r)" % (shown,), flush=True)
        if shown:
            s.close_windows(SETTINGS_TITLE)
            step("the settings window closes", lambda: not settings_windows(s))
        # GNOME Settings' gear for the source launches ibus-setup-kalamora.desktop.
        started = subprocess.run(s.in_root(["gio", "launch", "/usr/share/applications/ibus-setup-kalamora.desktop"],
                                           env=s.session_env()), capture_output=True, text=True, timeout=60)
        check("ibus-setup-kalamora.desktop launches", started.returncode == 0, started.stderr)
        if step("ibus-setup-kalamora.desktop opens the settings window", lambda: settings_windows(s), timeout=30):
            s.close_windows(SETTINGS_TITLE)
            step("the settings window closes again", lambda: not settings_windows(s))
        check("and that in the running Kalamora (one runs)", len(s.pids_of("kalamora")) == 1,
              repr(s.pids_of("kalamora")))
        s.activate_window(box.name)
        box.focus()

        # ibus restart, the README's set-up step: the daemon replaces its
        # program in the same process and listens at a new address.
        old_kalamora, old_address = s.pids_of("kalamora"), s.run_in("ibus", "address", check_rc=False).strip()
        s.run_in("ibus", "restart", check_rc=False)
        step("ibus restart: the daemon answers at a new address",
             lambda: s.run_in("ibus", "address", check_rc=False).strip() not in ("", old_address) and
             s.run_in("ibus", "engine", check_rc=False).strip() == "kalamora", timeout=30)
        step("after ibus restart the indicator shows \u0C24\u0C46",
             lambda: s.input_state()["label"] == TELUGU_SYMBOL, timeout=20)
        box.focus()
        box.clear()
        box.type("ka ")
        box.expect("after ibus restart Telugu is typed", convert("ka "))
        check("after ibus restart one Kalamora runs", len(s.pids_of("kalamora")) == 1,
              "%r, was %r" % (s.pids_of("kalamora"), old_kalamora))
        check("ibus restart leaves no defunct process", not s.defunct(), repr(s.defunct()))
        print("(Kalamora %r before ibus restart, %r after)" % (old_kalamora, s.pids_of("kalamora")), flush=True)

        check("Exit Kalamora found in GNOME's menu and activated", s.activate_menu_item("Exit Kalamora"))
        step("the menu's Exit ends Kalamora", lambda: not s.pids_of("kalamora"), timeout=20)
        check("no defunct process after Exit", not s.defunct(), repr(s.defunct()))
        state = s.input_state()
        check("after Exit the indicator does not claim Telugu", state["label"] != TELUGU_SYMBOL, repr(state))
        engine = s.ibus_engine()
        check("at Exit Kalamora selects no engine of its own (GNOME owns the sources)",
              engine in ("kalamora", "No engine is set."), repr(engine))
        box.focus()
        box.clear()
        box.type("ka ")
        box.expect("after Exit the next word is plain Latin", "ka ")
        print("(after Exit: source %r, indicator %r)" % (state["source"], state["label"]), flush=True)

        # Started from a terminal while the us source is current, Kalamora
        # waits until its source is chosen.
        s.chord("super+space")
        step("Super+Space selects us again", lambda: s.input_state()["source"] == "xkb:us", timeout=20)
        log = s.host_path("/tmp/kalamora-terminal.log")
        with open(log, "w") as out:
            app = s.spawn_in(["kalamora"], env=s.session_env(), stdout=out, stderr=subprocess.STDOUT)
        step("Kalamora started from a terminal prints its start line", lambda: "Kalamora running" in read_file(log),
             timeout=30)
        check("its console lines claim no tray", "in system tray" not in read_file(log), read_file(log))
        box.focus()
        box.clear()
        box.type("ka ")
        box.expect("started while us is current, it leaves us alone: plain Latin", "ka ")
        state = s.input_state()
        check("and GNOME's source stays us", state["source"] == "xkb:us" and state["label"] != TELUGU_SYMBOL,
              repr(state))
        s.chord("super+space")
        step("choosing its source then gives Telugu mode (\u0C24\u0C46)",
             lambda: s.input_state()["source"] == "ibus:kalamora" and s.input_state()["label"] == TELUGU_SYMBOL,
             timeout=20)
        box.clear()
        box.type("ka ")
        box.expect("and Telugu is typed", convert("ka "))
        check("by the Kalamora started from the terminal (one runs)", s.pids_of("kalamora") == [app.pid],
              "%r, started %r" % (s.pids_of("kalamora"), app.pid))
        app.terminate()
        try:
            rc = app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            rc = None
        check("SIGTERM ends it with status 0", rc == 0, repr(rc))
        check("at its exit GNOME's source is left as it was", s.input_state()["source"] == "ibus:kalamora",
              repr(s.input_state()))
        engine = s.ibus_engine()
        check("and IBus's engine too", engine in ("kalamora", "No engine is set."), repr(engine))
        print("(ibus engine after the exits: %r)" % engine, flush=True)
        box.clear()
        box.type("ka ")
        box.expect("and the next word is plain Latin", "ka ")
    except Exception as e:
        checks.fail("the run stopped: %s: %s" % (type(e).__name__, e))
        try:
            print(s.shell_log()[-4000:])
        except OSError:
            pass
    finally:
        s.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
