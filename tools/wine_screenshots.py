#!/usr/bin/env python3
"""Pictures of what a new Windows user meets, under Wine on a private Xvfb:
the installer's last page, the first start's balloon, the tray tooltip and
menu, the mode balloon and the uninstaller's components page.

  wine_screenshots.py --installer Kalamora-x.y.z-setup.exe --probe wine_probe.exe OUTPUT_DIR
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_wine  # noqa: E402
import xshot  # noqa: E402
from e2e_wine import wait_for  # noqa: E402


def settled(s, box):
    """Waits until the box shows the same pixels twice in a row."""
    last = [None]

    def same():
        now = xshot.pixels(s.env["DISPLAY"], box)[2]
        done = now == last[0]
        last[0] = now
        return done
    wait_for(same, "the screen to settle")


def changed_box(s, before):
    """The box around what differs on the whole screen from before."""
    width = e2e_wine.SCREEN[0]
    now = xshot.pixels(s.env["DISPLAY"])[2]
    xs, ys = [], []
    for i in range(0, min(len(now), len(before)), 3):
        if now[i:i + 3] != before[i:i + 3]:
            xs.append((i // 3) % width)
            ys.append((i // 3) // width)
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def changed(s, box, before):
    wait_for(lambda: xshot.pixels(s.env["DISPLAY"], box)[2] != before, "a change on the screen")
    settled(s, box)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("output")
    args = ap.parse_args()
    args.screenshot_dir = None
    out = os.path.abspath(args.output)
    os.makedirs(out, exist_ok=True)
    s = e2e_wine.Session(args)
    try:
        s.prepare_prefix()
        s.start_desktop()
        screen = (0, 0) + e2e_wine.SCREEN
        user = s.user_dir()
        install_dir = os.path.join(user, "AppData", "Local", "Programs", "Kalamora")

        # The installer, as a user runs it: Install, then its last page.
        empty = xshot.pixels(s.env["DISPLAY"])[2]
        s.spawn([s.wine, args.installer])
        changed(s, screen, empty)
        box = changed_box(s, empty)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-installer-folder.png"), box)
        s.key("Return")  # "Install" on the folder page
        wait_for(lambda: "Kalamora" in s.wine_run("reg", "query", e2e_wine.UNINSTALL_KEY, check_rc=False),
                 "the installation", timeout=120)
        settled(s, box)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-installer-finish.png"), box)

        # Finish starts Kalamora: the first start's balloon.
        s.tray = None
        s.key("Return")
        s.tray = wait_for(lambda: s.probe("tray"), "the tray icon")
        corner = (0, 0, 600, 240)
        below_tray = (0, 44, 600, 196)  # where a balloon shows, clear of the icon's own change
        before = xshot.pixels(s.env["DISPLAY"], below_tray)[2]
        changed(s, below_tray, before)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-balloon-first-start.png"), corner)
        # The balloon goes by itself.
        wait_for(lambda: xshot.pixels(s.env["DISPLAY"], below_tray)[2] == before, "the balloon to go", timeout=60)

        # The tooltip.
        empty_corner = before
        x, y, w, h = s.tray
        before = xshot.pixels(s.env["DISPLAY"], below_tray)[2]
        s.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        changed(s, below_tray, before)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-tooltip.png"), corner)

        # The menu.
        s.click_center(s.tray, button=3)
        mx, my, mw, mh = wait_for(lambda: s.probe("popup"), "the tray menu")
        menu_box = (0, 0, max(mx + mw + 20, 400), my + mh + 20)
        settled(s, menu_box)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-menu.png"), menu_box)
        s.key("Escape")

        # The mode balloon after Alt+T.
        s.click(700, 700)  # the desktop takes the focus: keys go to Wine's windows
        wait_for(lambda: xshot.pixels(s.env["DISPLAY"], below_tray)[2] == empty_corner, "the tooltip to go")
        s.click_center(s.tray, button=3)  # the menu's Telugu entry
        mx, my, mw, mh = wait_for(lambda: s.probe("popup"), "the tray menu")
        s.click(mx + mw // 2, my + 14)
        s.wait_badge("telugu")
        wait_for(lambda: xshot.pixels(s.env["DISPLAY"], below_tray)[2] != empty_corner, "the balloon", timeout=30)
        settled(s, below_tray)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-balloon-telugu.png"), corner)
        wait_for(lambda: xshot.pixels(s.env["DISPLAY"], below_tray)[2] == empty_corner, "the balloon to go", timeout=60)

        # The uninstaller's components page.
        quiet = xshot.pixels(s.env["DISPLAY"])[2]
        s.spawn([s.wine, s.win_path(os.path.join(install_dir, "uninstall.exe"))])
        changed(s, screen, quiet)
        un = changed_box(s, quiet)
        page = xshot.pixels(s.env["DISPLAY"], un)[2]
        s.click(un[0] + un[2] - 136, un[1] + un[3] - 27)  # "Next >" past the confirmation page
        changed(s, un, page)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-uninstaller.png"), un)
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "wine-screen.png"), screen)
    except Exception:
        xshot.grab(s.env["DISPLAY"], os.path.join(out, "failure.png"))
        raise
    finally:
        s.close()


if __name__ == "__main__":
    main()
