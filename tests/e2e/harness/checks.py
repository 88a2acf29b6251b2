"""Waiting for a condition, and counting named checks into one summary."""
import time

TIMEOUT = 10.0


def wait_for(predicate, what, timeout=TIMEOUT, step=0.02):
    """The predicate's first true value, polled until timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError("timed out waiting for " + what)


def read_file(path, errors="strict"):
    """What a program mirrors into a file; empty until the file exists."""
    try:
        with open(path, encoding="utf-8", errors=errors) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Checks:
    """Named checks: each prints one line, the summary the counts and the
    exit status."""

    def __init__(self):
        self.passed = 0
        self.failures = []

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print("ok   " + name, flush=True)
        else:
            self.failures.append(name)
            print("FAIL " + name + (": " + detail if detail else ""), flush=True)
        return bool(condition)

    def fail(self, what):
        """A failure that is no check's: a step that never happened."""
        self.failures.append(what)
        print("FAIL " + what, flush=True)

    def summary(self):
        """Prints the counts; the exit status for main."""
        print("%d passed, %d failed" % (self.passed, len(self.failures)), flush=True)
        return 1 if self.failures else 0


# One run of a test script counts into one set of checks.
checks = Checks()
check = checks.check
summary = checks.summary
