#!/usr/bin/python3
"""A GTK 4 entry for end-to-end tests: mirrors its text into a file once the
input waiting for it has been handled.   gtk4_entry.py OUT_FILE TITLE"""
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    out, title = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    window = Gtk.Window(title=title)
    window.set_default_size(500, 80)
    entry = Gtk.Entry()
    pending = []

    def flush():
        pending.clear()
        write(out, entry.get_text())
        return False

    def changed(_entry):
        if not pending:
            pending.append(GLib.idle_add(flush))

    entry.connect("changed", changed)
    window.set_child(entry)
    window.connect("close-request", lambda _w: loop.quit() or False)
    window.present()
    entry.grab_focus()
    write(out, "")
    loop.run()


if __name__ == "__main__":
    main()
