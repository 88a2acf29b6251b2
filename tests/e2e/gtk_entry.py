#!/usr/bin/env python3
"""A GTK 3 entry for end-to-end tests: mirrors its text into a file on
every change.   gtk_entry.py OUT_FILE TITLE"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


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
    entry.connect("changed", lambda e: write(out, e.get_text()))
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    write(out, "")
    Gtk.main()


if __name__ == "__main__":
    main()
