#pragma once
// Hotkey strings such as "alt+t", "ctrl+shift+t", "f8" or "caps lock".
#include <optional>
#include <string>

#include "keyboard/key_event.h"

namespace kalamora {

// A parsed combination. Strings are parsed once, where they enter (the
// settings file, the settings window); everything after takes this type.
struct Hotkey {
    Modifiers modifiers;
    std::string key;  // canonical key name: "t", "f8", "caps lock", "space"
    // As the user wrote it, for messages; not part of the combination.
    std::string text;

    // Throws KeyboardError naming the part that is not understood.
    static Hotkey parse(const std::string& text);

    // "Alt+T": for menus, balloons and the About page.
    std::string display() const;

    // key_name is the key's unshifted name; Lock and NumLock never count.
    bool matches(const std::string& key_name, const Modifiers& held) const;
    bool ends_with_key(const std::string& key_name) const;

    // Whether pressing it in a text field would type something ("t",
    // "shift+1", "space") because it holds no Ctrl, Alt or Win: as a hotkey
    // it would take that character from the user.
    bool types_character() const;

    bool operator==(const Hotkey& o) const { return modifiers == o.modifiers && key == o.key; }
    bool operator<(const Hotkey& o) const;
};

// A hotkey string fit for one console line or message: at most 80
// characters of it, control characters escaped.
std::string quote_hotkey(const std::string& text);

// A hotkey string as people read it: "alt+t" is "Alt+T", "caps lock" is
// "Caps Lock". Spaces around "+" go; the text is quoted as above.
std::string display_hotkey(const std::string& text);

// Why text cannot be the toggle hotkey while english (when bound) switches
// to English, for the user to read; empty when it can.
std::string toggle_hotkey_problem(const std::string& text, const std::optional<Hotkey>& english);

}  // namespace kalamora
