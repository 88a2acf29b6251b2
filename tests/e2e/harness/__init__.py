"""The end-to-end harness: sessions (a private Xvfb with a window manager and
tray host; D-Bus and ibus-daemon on it or in a headless sway), Kalamora and
other programs started and stopped with waits on conditions, the targets
typed into, and one set of named checks with its summary.

    from harness import IBusSession, GtkTarget, check, summary, wait_for
"""
from .checks import TIMEOUT, Checks, check, checks, read_file, summary, wait_for
from .ibus import TELUGU_SYMBOL, Converter, IBusSession, Panel, SwaySession, resolve_backspaces
from .own_windows import playground_round_trip, settings_window
from .session import App, Session
from .targets import (BrowserTarget, ChromiumTarget, FirefoxTarget, GtkTarget, GvimTarget, MenuWindow, MirroredTarget, PyGtkEntry, QtBox,
                      TerminalTarget, WriterTarget, wait_for_mode)
from .typist import Typist
from .xsession import XSession, start_xvfb

__all__ = ["TIMEOUT", "Checks", "check", "checks", "read_file", "summary", "wait_for", "TELUGU_SYMBOL", "Converter",
           "IBusSession", "Panel", "SwaySession", "resolve_backspaces", "App", "Session", "BrowserTarget", "ChromiumTarget", "FirefoxTarget",
           "GtkTarget", "GvimTarget", "MenuWindow", "MirroredTarget", "PyGtkEntry", "QtBox", "TerminalTarget", "WriterTarget",
           "wait_for_mode", "Typist", "XSession", "start_xvfb", "playground_round_trip", "settings_window"]
