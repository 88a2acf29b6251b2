#!/usr/bin/env python3
"""A GTK 3 entry for end-to-end tests: mirrors its text into a file once the
input waiting for it has been handled.   gtk_entry.py OUT_FILE TITLE"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    out, title = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title=title)
    window.set_default_size(500, 80)
    entry = Gtk.Entry()
    entry.set_max_length(0)
    pending = []

    def flush():
        pending.clear()
        write(out, entry.get_text())
        return False

    def changed(_entry):
        # Once per idle moment: a write on every change made this mirror,
        # not the entry, most of the work under load.
        if not pending:
            pending.append(GLib.idle_add(flush))

    entry.connect("changed", changed)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    write(out, "")
    Gtk.main()


if __name__ == "__main__":
    main()
