#!/usr/bin/env python3
"""End-to-end under Wayland: native GTK 3 and Qt 6 windows in a headless sway, a
private D-Bus session bus and ibus-daemon; keys from wtype (the virtual
keyboard protocol), Kalamora's engine converting them.

usage: e2e_ibus_wayland.py --kalamora K --gtk-target G [--qt-target Q] --translit T [--speeds 0 15 60]

At 0 ms between keys GTK's IBus module, asynchronous by default, now and
then commits a word's pre-edit in the middle of the word under Wayland (the
word comes out twice, or a word goes missing); with IBUS_ENABLE_SYNC_MODE=1
in the application it is right. So the test command types at 15 and 60 ms;
0 ms on request.

Each wtype run is a new virtual keyboard with a keymap of its own, and the
first key it sends is lost on the way to the window (with or without IBus),
so every run starts with a Shift press that types nothing and a pause, and
a whole case is typed by one run.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from e2e_x11 import check, wait_for
import e2e_x11 as base
from e2e_ibus import Converter, resolve_backspaces

SENTENCE = "namaskAram meeru ela unnaru? amm" + "m\b" + "a, nEnu bAgunnAnu. "


def wtype_text(text):
    """wtype's arguments that type text: upper case with Shift held, as a keyboard does."""
    args, run = [], ""
    for ch in text:  # wtype joins text arguments with spaces: one argument per run of keys
        if ch.isupper() or ch == "\b":
            if run:
                args.append(run)
                run = ""
            args += ["-M", "shift", ch.lower(), "-m", "shift"] if ch != "\b" else ["-k", "BackSpace"]
        else:
            run += ch
    if run:
        args.append(run)
    return args


def wtype(env, *parts, delay=0):
    # The Shift press, then a pause for the new keymap to take.
    argv = ["wtype", "-k", "Shift_L", "-s", "200"] + (["-d", str(delay)] if delay else [])  # wtype refuses "-d 0"
    for part in parts:
        argv += part
    subprocess.run(argv, env=env, check=True)


ALT_T = ["-M", "alt", "t", "-m", "alt"]
ALT_E = ["-M", "alt", "e", "-m", "alt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalamora", required=True)
    parser.add_argument("--gtk-target", required=True)
    parser.add_argument("--qt-target", help="a Qt 6 text box, run as a native Wayland client")
    parser.add_argument("--translit", required=True)
    parser.add_argument("--speeds", nargs="*", type=int, default=[15, 60], help="ms between keys")
    args = parser.parse_args()
    convert = Converter(args.translit)

    tmp = tempfile.mkdtemp(prefix="kalamora-wl-")
    run_dir = os.path.join(tmp, "run")
    os.makedirs(run_dir, mode=0o700)
    for d in ("home", "xdg", "cache"):
        os.makedirs(os.path.join(tmp, d))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_RUNTIME_DIR=run_dir, HOME=os.path.join(tmp, "home"), XDG_CONFIG_HOME=os.path.join(tmp, "xdg"),
               XDG_CACHE_HOME=os.path.join(tmp, "cache"), APPDATA=os.path.join(tmp, "appdata"),
               LANG="C.UTF-8", LC_ALL="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
               GTK_IM_MODULE="ibus", GDK_BACKEND="wayland", QT_QPA_PLATFORM="offscreen")
    procs = []

    def spawn(argv, **kw):
        p = subprocess.Popen(argv, env=env, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        procs.append(p)
        return p

    try:
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        config = os.path.join(tmp, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n")
        os.chmod(config, 0o644)
        os.chmod(tmp, 0o755)
        sway = ["sway", "-c", config]
        if os.getuid() == 0:
            # sway refuses to run as root: the compositor runs as nobody and
            # owns the runtime folder; the clients, as root, still reach it.
            os.chown(run_dir, 65534, 65534)
            sway = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + sway
        spawn(sway)
        socket = wait_for(lambda: [p for p in glob.glob(os.path.join(run_dir, "wayland-*")) if not p.endswith(".lock")],
                          "the compositor", timeout=20)[0]
        env["WAYLAND_DISPLAY"] = os.path.basename(socket)
        spawn(["ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable", "--cache=none"])
        # ("ibus engine xkb:..." runs setxkbmap, which needs X11.)
        wait_for(lambda: subprocess.run(["ibus", "list-engine", "--name-only"], env=env,
                                        capture_output=True).returncode == 0, "ibus-daemon", timeout=20)
        log = os.path.join(tmp, "app.log")
        spawn([args.kalamora], stdout=open(log, "w"), stderr=subprocess.STDOUT)
        wait_for(lambda: "Kalamora running" in open(log).read(), "Kalamora")
        wait_for(lambda: subprocess.run(["ibus", "engine"], env=env, capture_output=True,
                                        text=True).stdout.strip() == "kalamora", "the engine")
        check("Kalamora types through IBus under Wayland", "Typing through IBus" in open(log).read())

        # (name, command, environment, the file that counts Alt presses)
        targets = [("GTK 3 entry", [args.gtk_target], env, ".alt")]
        if args.qt_target:
            targets.append(("Qt 6 text box", [args.qt_target], dict(env, QT_QPA_PLATFORM="wayland",
                                                                     QT_IM_MODULE="ibus"), ".alt_t"))
        for name, argv, target_env, alt_suffix in targets:
            for delay in args.speeds:
                # A new window each time: wtype's BackSpace never reaches a
                # window here (nor does it without IBus), so a box cannot be emptied.
                out = os.path.join(tmp, "%s-%d.txt" % (name.split()[0], delay))
                window = subprocess.Popen(argv + [out, "wayland-target-%d" % delay], env=target_env,
                                          stdout=subprocess.DEVNULL,
                                          stderr=open(os.path.join(tmp, "target.log"), "a"))
                procs.append(window)
                wait_for(lambda: os.path.exists(out), "the %s window" % name)
                wtype(env, ALT_T, wtype_text(SENTENCE), ALT_E, wtype_text("ok"), delay=delay)
                wanted = convert(resolve_backspaces(SENTENCE)) + "ok"
                try:
                    wait_for(lambda: open(out, encoding="utf-8").read() == wanted, "the text", timeout=5)
                except TimeoutError:
                    pass
                got = open(out, encoding="utf-8").read()
                check("a native Wayland %s at %d ms between keys" % (name, delay), got == wanted,
                      "wanted %r got %r" % (wanted, got))
                alt = open(out + alt_suffix).read() if os.path.exists(out + alt_suffix) else "0"
                check("at %d ms the hotkeys never reach the %s" % (delay, name), int(alt or 0) == 0, alt)
                window.kill()
                window.wait()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    print("%d passed, %d failed" % (base.passed, len(base.failures)))
    return 1 if base.failures else 0


if __name__ == "__main__":
    sys.exit(main())
