#!/usr/bin/env python3
"""End-to-end: who selects IBus's engine, under a private ibus-daemon.

1. Any desktop: Kalamora started by ibus-daemon for its engine survives
   "ibus restart" (which replaces the daemon's program in the same process)
   and registers again; no Kalamora is left defunct under the daemon, and
   one Kalamora types on.
2. A desktop that owns the input sources, as GNOME does: a stand-in for
   GNOME Shell owns org.gnome.Shell on the session bus, GNOME's
   input-source settings are installed, and the test selects engines as
   GNOME does when the user picks a source. Kalamora must never select or
   replace the engine itself, wait until its source is selected, turn
   Telugu on when it is (also when ibus-daemon starts it for the source),
   let the hotkeys switch within it, and at Exit commit the open word and
   select nothing, with the next word plain Latin.

The harness is the children's subreaper, as a desktop session's service
manager is, so a process that leaves its parent is still seen.
"""
import argparse
import ctypes
import os
import signal
import subprocess
import sys

from harness import TELUGU_SYMBOL, Converter, GtkTarget, IBusSession, Panel, check, summary, wait_for

PR_SET_CHILD_SUBREAPER = 36
FAKE_SHELL = """
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
name = dbus.service.BusName("org.gnome.Shell", dbus.SessionBus())
GLib.MainLoop().run()
"""


def processes():
    """(pid, ppid, state, args) of every process."""
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,stat=,args="], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            rows.append((int(parts[0]), int(parts[1]), parts[2], parts[3]))
    return rows


def kalamoras(s, program):
    return [p for p in processes() if p[3].startswith(program) and not p[2].startswith("Z")]


def defunct_under(pid):
    return [p for p in processes() if p[1] == pid and p[2].startswith("Z")]


def kalamora_registered(s):
    """Whether a Kalamora owns its component's name on ibus-daemon's bus."""
    return "org.freedesktop.IBus.Kalamora" in s.ibus_bus_names()


def select(s, engine):
    """What the desktop does when the user picks a source."""
    def attempt():
        s.run("ibus", "engine", engine, check_rc=False)  # may time out while ibus-daemon starts Kalamora
        return s.engine() == engine
    wait_for(attempt, "the engine " + engine, timeout=30)


def typed(s, box, convert, telugu):
    box.begin()
    s.typist.type("ka ", 15)
    wanted = convert("ka ") if telugu else "ka "
    return box.result(wanted) == wanted


def restart_case(args, convert):
    s = IBusSession(args.kalamora)
    try:
        s.start_desktop()
        prefix = s.install(args.build_dir)
        installed = os.path.join(prefix, "bin", "kalamora")
        s.start_ibus()
        box = GtkTarget(s, args.gtk_target, "gtk-entry")
        box.begin()
        select(s, "kalamora")  # ibus-daemon starts the installed Kalamora
        wait_for(lambda: kalamoras(s, installed), "Kalamora started by ibus-daemon")
        started = kalamoras(s, installed)
        check("ibus-daemon starts Kalamora with --ibus and it leaves the daemon",
              len(started) == 1 and "--ibus" in started[0][3] and started[0][1] != s.ibus.pid, repr(started))
        s.hotkey("alt+t")
        check("the Kalamora ibus-daemon started types Telugu", typed(s, box, convert, True))

        daemon = s.ibus.pid
        s.run("ibus", "restart")
        wait_for(lambda: kalamora_registered(s) and s.engine() == "kalamora",
                 "Kalamora registered with the restarted ibus-daemon", timeout=30)
        check("ibus restart leaves no process defunct under ibus-daemon", not defunct_under(daemon),
              repr(defunct_under(daemon)))
        after = kalamoras(s, installed)
        check("one Kalamora runs after ibus restart, the same one", [p[0] for p in after] == [started[0][0]],
              repr(after))
        check("after ibus restart it types on, in the mode it had", typed(s, box, convert, True))
        os.kill(started[0][0], signal.SIGTERM)
        wait_for(lambda: not kalamoras(s, installed), "Kalamora to end")
    finally:
        s.close()


def gnome_case(args, convert):
    s = IBusSession(args.kalamora)
    try:
        # GNOME's input-source settings, kept in a file this session shares.
        s.env["GSETTINGS_BACKEND"] = "keyfile"
        s.start_desktop()
        prefix = s.install(args.build_dir)
        installed = os.path.join(prefix, "bin", "kalamora")
        s.spawn(["/usr/bin/python3", "-c", FAKE_SHELL])
        s.wait_bus_name("org.gnome.Shell", "the stand-in GNOME Shell")
        s.run("gsettings", "set", "org.gnome.desktop.input-sources", "sources",
              "[('xkb', 'us'), ('ibus', 'kalamora')]")
        s.start_ibus()  # the desktop's "us" source: xkb:us::eng
        panel = Panel(s)
        box = GtkTarget(s, args.gtk_target, "gtk-entry")

        # Started from the menu while another source is current.
        s.start_app(wait_engine=False)
        wait_for(lambda: kalamora_registered(s), "Kalamora registered with ibus-daemon")
        line = s.app_output()
        check("Kalamora says GNOME manages the input sources", "GNOME manages the input sources" in line and
              "Add it under" not in line, line)
        check("started while another source is current, it leaves that source selected",
              s.engine() == "xkb:us::eng", s.engine())
        check("while it waits, keys pass untouched", typed(s, box, convert, False))

        select(s, "kalamora")
        check("selecting its source turns Telugu mode on", typed(s, box, convert, True))
        check("the indicator shows \u0C24\u0C46", panel.last_symbol() == TELUGU_SYMBOL, repr(panel.last_symbol()))
        s.hotkey("alt+e")
        check("Alt+E switches to English within the source", typed(s, box, convert, False))
        s.hotkey("alt+t")
        check("Alt+T back to Telugu", typed(s, box, convert, True))
        select(s, "xkb:us::eng")
        check("another source selected: keys pass untouched", typed(s, box, convert, False))
        select(s, "kalamora")
        check("its source selected again: Telugu again", typed(s, box, convert, True))
        check("it never selected an engine itself", s.engine() == "kalamora")

        # Exit from the engine's menu while its source is selected.
        box.begin()
        s.typist.type("nama", 15)
        wait_for(lambda: box.preedit() == convert("nama"), "an open word")
        panel.activate("Exit", 0)
        try:
            rc = s.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            rc = None
        check("Exit ends Kalamora with status 0", rc == 0, "status %r" % rc)
        check("at exit the open word is committed", box.result(convert("nama")) == convert("nama"),
              repr(box.text()))
        # ibus-daemon 1.5 drops its global engine when the engine's program
        # ends; Kalamora itself selects nothing (elsewhere it would give the
        # previous engine back).
        check("at exit Kalamora selects no engine itself", s.engine() != "xkb:us::eng", s.engine())
        check("at exit the indicator no longer claims Telugu", panel.last_symbol() == "EN",
              repr(panel.last_symbol()))
        check("after Exit the next word is plain Latin", typed(s, box, convert, False))

        # The user picks the source again: ibus-daemon starts Kalamora for it.
        select(s, "xkb:us::eng")
        select(s, "kalamora")
        started = kalamoras(s, installed)
        check("selecting the source starts Kalamora through ibus-daemon", len(started) == 1, repr(started))
        check("started by selecting its source, Kalamora is in Telugu mode", typed(s, box, convert, True))
        for pid, _, _, _ in started:
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not kalamoras(s, installed), "Kalamora to end")
        check("ended by a signal, it selects no engine either", s.engine() != "xkb:us::eng", s.engine())
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--gtk-target", required=True)
    parser.add_argument("--translit", required=True)
    parser.add_argument("--build-dir", required=True, help="installed into a private prefix for ibus-daemon")
    args = parser.parse_args()
    convert = Converter(args.translit)
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    restart_case(args, convert)
    gnome_case(args, convert)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
