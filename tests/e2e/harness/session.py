"""A session: a temporary folder, an environment, the processes started in
it (ended with it), a private D-Bus session bus on request, and Kalamora
started and stopped with waits on its log."""
import os
import shutil
import signal
import subprocess
import tempfile

from .checks import TIMEOUT, read_file, wait_for


class App:
    """A program whose output goes to a log file; waits are on that log."""

    def __init__(self, session, argv, log, env=None, ready=None, timeout=TIMEOUT):
        self.log = log
        with open(log, "w") as f:
            self.proc = session.spawn(argv, env=env, stdout=f, stderr=subprocess.STDOUT)
        if ready:
            self.wait_output(ready, timeout=timeout)

    def output(self):
        return read_file(self.log, errors="replace")

    def wait_output(self, text, what=None, timeout=TIMEOUT):
        wait_for(lambda: text in self.output(), what or repr(text), timeout=timeout)

    @property
    def pid(self):
        return self.proc.pid

    def poll(self):
        return self.proc.poll()

    def wait(self, timeout=None):
        return self.proc.wait(timeout=timeout)

    def send_signal(self, sig):
        self.proc.send_signal(sig)

    def stop(self, sig=signal.SIGTERM, timeout=TIMEOUT):
        """Signals the program; its exit status."""
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=timeout)


class Session:
    """Settings of Kalamora's own in the folder (unless own_settings is
    false); started processes are killed at close, last first."""

    def __init__(self, prefix="kalamora-e2e-", kalamora=None, own_settings=True):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.kalamora = kalamora
        self.app = None
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if own_settings:
            self.env.update(APPDATA=os.path.join(self.tmp, "appdata"), HOME=os.path.join(self.tmp, "home"),
                            XDG_CONFIG_HOME=os.path.join(self.tmp, "xdg"))

    # --- processes -----------------------------------------------------------
    def spawn(self, argv, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw):
        p = subprocess.Popen(argv, env=env or self.env, stdout=stdout, stderr=stderr, **kw)
        self.procs.append(p)
        return p

    def run(self, *argv, check_rc=True, timeout=120):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, timeout=timeout)
        if check_rc and r.returncode != 0:
            raise RuntimeError(" ".join(argv) + " failed: " + r.stderr.decode(errors="replace"))
        return r.stdout.decode(errors="replace")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- the desktop's services ------------------------------------------------
    def make_dirs(self, *names):
        for name in names:
            os.makedirs(os.path.join(self.tmp, name), exist_ok=True)

    def runtime_dir(self):
        """A private XDG_RUNTIME_DIR."""
        run_dir = os.path.join(self.tmp, "run")
        os.makedirs(run_dir, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = run_dir
        return run_dir

    def start_bus(self):
        """A private D-Bus session bus for everything started afterwards."""
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        return bus

    def bus_names(self, bus="--session"):
        """The names owned on a bus (--session, or --bus=ADDRESS), as dbus-send prints them."""
        return self.run("dbus-send", bus, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.ListNames", check_rc=False)

    def wait_bus_name(self, name, what=None, timeout=TIMEOUT):
        wait_for(lambda: name in self.bus_names(), what or name, timeout=timeout)

    # --- Kalamora ----------------------------------------------------------------
    def settings_dir(self):
        return os.path.join(self.env["APPDATA"], "Kalamora")

    def write_config(self, text):
        os.makedirs(self.settings_dir(), exist_ok=True)
        with open(os.path.join(self.settings_dir(), "config.json"), "w", encoding="utf-8") as f:
            f.write(text)

    def start_app(self, argv=None, ready="Kalamora running", timeout=TIMEOUT):
        """Kalamora (or argv), waited for until its start line is out."""
        self.app = App(self, argv or [self.kalamora], os.path.join(self.tmp, "app.log"), ready=ready,
                       timeout=timeout)
        return self.app

    @property
    def app_log(self):
        return self.app.log

    def app_output(self):
        return self.app.output()

    def stop_app(self, sig=signal.SIGTERM):
        return self.app.stop(sig)
