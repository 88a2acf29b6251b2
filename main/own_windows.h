#pragma once
// Kalamora's own windows beside an input-method facility (IBus): they use no
// input method, since as its clients they would get its Telugu, and their
// key presses go to the facility to match the hotkeys, which work there too.
#include <QObject>

namespace kalamora {

class KeyboardFacility;

// Before the application object exists: Qt chooses its input method then.
void keep_own_windows_off_input_method();

// An application-wide event filter: a hotkey pressed in one of Kalamora's
// windows switches the mode and never reaches the window (nor its repeats).
class OwnWindowHotkeys : public QObject {
public:
    explicit OwnWindowHotkeys(KeyboardFacility& keyboard) : facility(keyboard) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardFacility& facility;
    unsigned held_hotkey = 0;    // the key of the hotkey last matched, until released
    bool press_pending = false;  // matched at its shortcut check; its press follows
};

}  // namespace kalamora
