#pragma once
// The English key names every facility uses, whatever the user's locale.
#include <string_view>

namespace kalamora::keys {

// NOLINTBEGIN(readability-identifier-naming): keys::space reads as the name it holds
inline constexpr std::string_view space = "space";
inline constexpr std::string_view enter = "enter";
inline constexpr std::string_view backspace = "backspace";
inline constexpr std::string_view tab = "tab";
inline constexpr std::string_view esc = "esc";
inline constexpr std::string_view shift = "shift";
inline constexpr std::string_view ctrl = "ctrl";
inline constexpr std::string_view alt = "alt";
inline constexpr std::string_view win = "win";
inline constexpr std::string_view caps_lock = "caps lock";
// NOLINTEND(readability-identifier-naming)

// Keys that change no text and move no caret when pressed on their own.
inline bool is_modifier(std::string_view name) {
    return name == shift || name == ctrl || name == alt || name == win || name == caps_lock || name == "alt gr" ||
           name == "num lock" || name == "scroll lock";
}

}  // namespace kalamora::keys
