#pragma once
// Hotkey strings such as "alt+t", "ctrl+shift+t", "f8" or "caps lock".
#include <string>

#include "keyboard/key_event.h"

namespace kalamora {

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
