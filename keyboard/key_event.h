#pragma once
#include <string>

namespace kalamora {

enum class KeyKind { down, up };

struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;

    bool operator==(const Modifiers& o) const {
        return ctrl == o.ctrl && alt == o.alt && shift == o.shift && win == o.win;
    }
};

// One key event as the keyboard facility delivers it, with the keyboard's
// state taken from the platform's own event. name is the character as typed
// for keys that produce one ("a", "A", "~"), else a key name from
// key_names.h ("space", "backspace", "shift", ...).
struct KeyEvent {
    KeyKind kind = KeyKind::down;
    std::string name;
    Modifiers modifiers;     // held when the key was pressed
    bool caps_lock = false;  // Caps Lock's state at that moment
};

}  // namespace kalamora
