#!/usr/bin/python3
"""Runs inside the GNOME test root, on the session's bus, for
tests/e2e/e2e_gnome.py: one JSON request a line on standard input, one JSON
answer a line on standard output.

    {"op": "eval", "js": CODE}           GNOME Shell's Eval: [ok, result]
    {"op": "names"}                      the names owned on the session bus
    {"op": "keyboard"}                   a RemoteDesktop session, started
    {"op": "keys", "events": [[code, pressed, pause_ms], ...]}
                                         evdev keycodes through that session

mutter's RemoteDesktop session lives as long as the connection that made
it, hence one long-lived process rather than a gdbus call per key."""
import json
import sys
import time

from gi.repository import Gio, GLib

RD_NAME = "org.gnome.Mutter.RemoteDesktop"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
session_path = None


def call(dest, path, iface, method, args=None, reply=None):
    return bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 20000, None)


def handle(req):
    global session_path
    op = req["op"]
    if op == "eval":
        ok, result = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                          GLib.Variant("(s)", (req["js"],)), "(bs)").unpack()
        return [ok, result]
    if op == "names":
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                    None, "(as)").unpack()[0]
    if op == "keyboard":
        if session_path is None:
            path = call(RD_NAME, "/org/gnome/Mutter/RemoteDesktop", RD_NAME, "CreateSession", None,
                        "(o)").unpack()[0]
            call(RD_NAME, path, RD_NAME + ".Session", "Start")
            session_path = path
        return session_path
    if op == "keys":
        for code, pressed, pause_ms in req["events"]:
            call(RD_NAME, session_path, RD_NAME + ".Session", "NotifyKeyboardKeycode",
                 GLib.Variant("(ub)", (code, bool(pressed))))
            if pause_ms:
                time.sleep(pause_ms / 1000.0)
        return True
    raise ValueError("unknown op " + op)


def main():
    for line in sys.stdin:
        try:
            answer = {"ok": True, "value": handle(json.loads(line))}
        except Exception as e:  # the test reports it as a failed step
            answer = {"ok": False, "error": str(e)}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
