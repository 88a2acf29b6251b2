#!/usr/bin/python3
"""A stand-in for the desktop's IBus panel (the part of GNOME Shell or of
ibus-ui-gtk3 that shows an engine's menu and indicator), for the end-to-end
tests. It owns the panel's name on ibus-daemon's bus, as GNOME Shell does,
and appends every property list registered and every property updated to
OUT as one JSON line each, and the pre-edit text it is asked to show for
clients that cannot show it themselves (XIM ones), and each focus an input
context gets. A line on standard input "activate KEY STATE"
activates a property as a click in the desktop's menu does.

    ibus_panel_probe.py OUT        (Debian's python3, for its IBus bindings)
"""
import json
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, IBus  # noqa: E402


def prop_json(prop):
    subs = []
    sub_props = prop.get_sub_props()
    if sub_props:
        i = 0
        while sub_props.get(i) is not None:
            subs.append(prop_json(sub_props.get(i)))
            i += 1
    symbol = prop.get_symbol()
    return {"key": prop.get_key(), "type": int(prop.get_prop_type()), "label": prop.get_label().get_text(),
            "symbol": symbol.get_text() if symbol else "", "state": int(prop.get_state()),
            "visible": prop.get_visible(), "sub": subs}


def main():
    out = open(sys.argv[1], "a", encoding="utf-8", buffering=1)
    IBus.init()
    bus = IBus.Bus()
    if not bus.is_connected():
        sys.exit("ibus-daemon does not answer")
    bus.request_name(IBus.SERVICE_PANEL, IBus.BusNameFlag.REPLACE_EXISTING)
    panel = IBus.PanelService.new(bus.get_connection())

    def write(kind, payload):
        out.write(json.dumps({"kind": kind, "props": payload}, ensure_ascii=False) + "\n")

    def on_register(_panel, props):
        listed = []
        i = 0
        while props.get(i) is not None:
            listed.append(prop_json(props.get(i)))
            i += 1
        write("register", listed)

    panel.connect("register-properties", on_register)
    panel.connect("update-property", lambda _panel, prop: write("update", [prop_json(prop)]))

    def on_preedit(_panel, text, _cursor, visible):
        out.write(json.dumps({"kind": "preedit", "text": text.get_text() if visible else ""}, ensure_ascii=False) +
                  "\n")

    panel.connect("update-preedit-text", on_preedit)
    panel.connect("focus-in", lambda _panel, _path: out.write(json.dumps({"kind": "focus"}) + "\n"))
    panel.connect("hide-preedit-text", lambda _panel: out.write(json.dumps({"kind": "preedit", "text": ""}) + "\n"))

    def on_stdin(channel, _condition):
        line = channel.readline()
        if not line:
            GLib.MainLoop.quit(loop)
            return False
        words = line.split()
        if len(words) == 3 and words[0] == "activate":
            panel.property_activate(words[1], int(words[2]))
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    out.write(json.dumps({"kind": "ready"}) + "\n")
    loop.run()


if __name__ == "__main__":
    main()
