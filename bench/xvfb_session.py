"""A private Xvfb for the benchmark scripts, and an environment that points
Kalamora's settings at a temporary folder."""
import os
import subprocess
import tempfile


def start_xvfb(**extra_env):
    """Returns (xvfb process, environment for programs on that display)."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24"], pass_fds=(w,),
                            stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.fdopen(r).readline().strip()
    tmp = tempfile.mkdtemp()
    env = dict(os.environ, DISPLAY=display, APPDATA=tmp, HOME=tmp, **extra_env)
    return xvfb, env
