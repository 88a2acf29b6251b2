#pragma once
#include <string>

namespace kalamora {

enum class KeyKind { down, up };

// One key event as the keyboard facility delivers it. name is the character
// as typed for keys that produce one ("a", "A", "~"), else a key name from
// key_names.h ("space", "backspace", "shift", ...).
struct KeyEvent {
    KeyKind kind = KeyKind::down;
    std::string name;
};

}  // namespace kalamora
