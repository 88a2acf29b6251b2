#include "main/own_windows.h"

#include <QKeyEvent>
#include <QtGlobal>

#include "keyboard/keyboard_facility.h"

namespace kalamora {

void keep_own_windows_off_input_method() {
    // Qt's compose context keeps dead keys and compose sequences for Latin
    // text without going through the input method.
    qputenv("QT_IM_MODULE", "compose");
}

bool OwnWindowHotkeys::eventFilter(QObject* /*watched*/, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const unsigned keysym = key->nativeVirtualKey();
    if (keysym == 0) return false;
    if (type == QEvent::KeyRelease) {
        if (keysym == held_hotkey) held_hotkey = 0;
        return false;
    }
    // Qt checks shortcuts first, then delivers the press: the hotkey runs
    // once, at whichever comes first, and both are kept from the window.
    if (keysym == held_hotkey && (press_pending || key->isAutoRepeat())) {
        if (type == QEvent::KeyPress) press_pending = false;
        key->accept();
        return true;
    }
    if (key->isAutoRepeat()) return false;
    try {
        if (!facility.own_window_key(keysym, key->nativeModifiers())) return false;
    } catch (...) {
        return false;  // the key goes to the window as typed
    }
    held_hotkey = keysym;
    press_pending = type == QEvent::ShortcutOverride;
    key->accept();
    return true;
}

}  // namespace kalamora
