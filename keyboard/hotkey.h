#pragma once
// Hotkey strings such as "alt+t", "ctrl+shift+t", "f8" or "caps lock".
#include <string>

namespace kalamora {

struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool win = false;

    bool operator==(const Modifiers& o) const {
        return ctrl == o.ctrl && alt == o.alt && shift == o.shift && win == o.win;
    }
};

struct Hotkey {
    Modifiers modifiers;
    std::string key;  // canonical key name: "t", "f8", "caps lock", "space"

    // Throws KeyboardError naming the part that is not understood.
    static Hotkey parse(const std::string& text);

    // key_name is the key's unshifted name; Lock and NumLock never count.
    bool matches(const std::string& key_name, const Modifiers& held) const;
    bool ends_with_key(const std::string& key_name) const;

    bool operator==(const Hotkey& o) const { return modifiers == o.modifiers && key == o.key; }
};

}  // namespace kalamora
