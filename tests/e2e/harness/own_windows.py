"""Kalamora's own settings window as a target: found by its title, and its
playground's Latin box typed into with real keys."""
from .checks import wait_for

TITLE = "Telugu Phonetic Transliteration"


def settings_window(s):
    """The settings window's id once it is shown (managed, normal state), else None."""
    for w in s.search("--name", TITLE):
        if "window state: Normal" in s.run("xprop", "-id", w, "WM_STATE", check_rc=False):
            return w
    return None


def playground_round_trip(s, wid, box, text, before_typing=None):
    """Types text into the playground's Latin box and pastes what that box
    then holds into box; returns whether it arrived as typed. The playground
    is built as its tab is first shown, so on a busy machine the first keys
    may come before its box has the focus: the text is typed again until it
    all arrives (converted text would arrive every time). before_typing runs
    once the box has the focus (a hotkey pressed there, say)."""
    s.xdotool("windowactivate", "--sync", wid)
    wait_for(lambda: s.xdotool("getactivewindow").strip() == wid, "the settings window's focus")
    geo = s.window_geometry(wid)
    s.xdotool("mousemove", str(geo["X"] + 300), str(geo["Y"] + 30), "click", "1")  # the header
    s.xdotool("key", "--delay", "40", "ctrl+Tab", "ctrl+Tab", "Tab")  # the playground's input
    if before_typing:
        before_typing()

    def attempt():
        s.xdotool("windowactivate", "--sync", wid)
        s.xdotool("key", "--delay", "40", "ctrl+a", "BackSpace")
        s.typist.type(text, 12)
        s.xdotool("key", "--delay", "40", "ctrl+a", "ctrl+c")
        box.focus()
        box.clear()
        s.xdotool("key", "ctrl+v")
        try:
            return wait_for(lambda: box.text() == text, "the pasted text", timeout=5)
        except TimeoutError:
            return False
    try:
        return wait_for(attempt, "the playground's text", timeout=90)
    except TimeoutError:
        return False
