#!/usr/bin/env python3
"""End-to-end: on a desktop without a system tray (stock GNOME shows none),
the mode changes go to the desktop's notification service, and the start
line says where Kalamora can be reached. Once a tray appears, its balloon
takes them again.

Private Xvfb and session bus; a stand-in notification service
(fake_notifications.py) records the Notify calls; the X11 keyboard facility
takes the hotkeys (no IBus here).
"""
import argparse
import json
import os
import sys

from harness import XSession, check, summary, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    args = parser.parse_args()

    s = XSession(kalamora=args.kalamora)
    try:
        s.runtime_dir()
        for name in ("IBUS_ADDRESS", "GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS"):
            s.env.pop(name, None)
        s.start_bus()
        record = os.path.join(s.tmp, "notify.jsonl")
        s.spawn(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), record])
        s.wait_bus_name("org.freedesktop.Notifications", "the stand-in notification service")

        def notes():
            try:
                with open(record, encoding="utf-8") as f:
                    return [json.loads(line) for line in f if line.endswith("\n")]
            except FileNotFoundError:
                return []

        s.start_window_manager()
        s.start_app()
        with open(s.app_log, encoding="utf-8") as f:
            out = f.read()
        check("without a tray the start line does not claim one", "in system tray" not in out, out)
        check("the start line says there is no tray icon and where mode changes go",
              "no system tray, so there is no tray icon" in out and
              "Mode changes are shown as desktop notifications" in out and
              "Starting kalamora again opens the settings window" in out, out)

        # A first start greets the user, saying there is no tray icon.
        try:
            wait_for(lambda: len(notes()) >= 1, "the greeting")
        except TimeoutError:
            pass
        greeting = (notes() or [{}])[0]
        check("the first start's greeting goes to the notification service and tells there is no tray icon",
              greeting.get("body", "").startswith("Kalamora runs without a tray icon"), repr(greeting))

        def notes_of_modes():
            return [n for n in notes() if "Mode Active" in n.get("body", "")]

        s.xdotool("key", "alt+t")
        try:
            wait_for(lambda: len(notes_of_modes()) >= 1, "a notification for Alt+T")
        except TimeoutError:
            pass
        got = notes_of_modes()
        first = got[0] if got else {}
        check("Alt+T: Telugu mode is announced through the notification service",
              first.get("summary") == TITLE and first.get("body") == "Telugu Mode Active (\u0C24\u0C46)", repr(got))
        check("the notification names Kalamora, is transient and low urgency, and lasts 1.5 s",
              first.get("app_name") == "Kalamora" and first.get("hints", {}).get("desktop-entry") == "kalamora" and
              first.get("hints", {}).get("transient") is True and first.get("hints", {}).get("urgency") == 0 and
              first.get("expire_timeout") == 1500 and first.get("app_icon", "").startswith("file://"), repr(first))

        s.xdotool("key", "alt+e")
        try:
            wait_for(lambda: len(notes_of_modes()) >= 2, "a notification for Alt+E")
        except TimeoutError:
            pass
        got = notes_of_modes()
        second = got[1] if len(got) > 1 else {}
        check("Alt+E: English mode is announced", second.get("body") == "English Mode Active (EN)", repr(got))
        check("each mode notification replaces the one before", second.get("replaces_id") == first.get("id"),
              repr(got))

        # A tray appears: its balloon takes the messages again.
        s.start_tray()
        wait_for(s.tray_icon, "the icon embedded in the tray")
        before = len(notes())

        def shown_windows():
            return len(s.run("xdotool", "search", "--onlyvisible", "--class", "kalamora", check_rc=False).split())
        windows = shown_windows()
        s.xdotool("key", "alt+t")
        try:
            wait_for(lambda: shown_windows() > windows, "the tray's balloon")
            balloon = True
        except TimeoutError:
            balloon = False
        check("with a tray the mode change shows in the tray's balloon", balloon)
        # The balloon and a notification exclude each other: once the
        # balloon shows, no Notify call can follow for this change.
        check("with a tray the mode change is not sent to the notification service", len(notes()) == before,
              repr(notes()[before:]))
        rc = s.stop_app()
        check("SIGTERM ends the program with status 0", rc == 0, "status %s" % rc)
    finally:
        s.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
