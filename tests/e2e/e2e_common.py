"""What the end-to-end tests share: waiting for a condition, counting
checks, and a session on a private Xvfb whose processes end with it."""
import os
import shutil
import subprocess
import tempfile
import time

from xtest_typist import Typist

TIMEOUT = 10.0
failures = []
passed = 0


def wait_for(predicate, what, timeout=TIMEOUT):
    """The predicate's first true value, polled until timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError("timed out waiting for " + what)


def read_file(path):
    """What a target mirrors into a file; empty until the file exists."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def check(name, condition, detail=""):
    global passed
    if condition:
        passed += 1
        print("ok   " + name, flush=True)
    else:
        failures.append(name)
        print("FAIL " + name + (": " + detail if detail else ""), flush=True)


def summary():
    """Prints the counts; the exit status for main."""
    print("%d passed, %d failed" % (passed, len(failures)), flush=True)
    return 1 if failures else 0


def start_xvfb(screen="1024x768x24"):
    """A private X server; returns it and its display name."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    return xvfb, ":" + number


class XvfbSession:
    """A temporary folder, a private Xvfb, an environment pointing at it,
    a typist on it, and the processes started in it."""

    def __init__(self, prefix, screen="1024x768x24"):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.xvfb, display = start_xvfb(screen)
        self.env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.typist = Typist(display)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.procs.append(p)
        return p

    def run(self, *argv, check_rc=True, timeout=120):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, timeout=timeout)
        if check_rc and r.returncode != 0:
            raise RuntimeError(" ".join(argv) + " failed: " + r.stderr.decode(errors="replace"))
        return r.stdout.decode(errors="replace")

    def xdotool(self, *argv):
        return self.run("xdotool", *argv)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        self.xvfb.kill()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
