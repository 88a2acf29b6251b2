#pragma once
// English key names and typed characters for X keysyms, independent of the
// process locale. Pure, any thread.
#include <X11/X.h>
#include <string>
#include <vector>

namespace kalamora::x11 {

// The name the handler sees: the character for keys that type one ("a",
// "A", "~"), else a fixed English name ("space", "backspace", "f8"), or
// empty for keysyms without either.
std::string key_name(KeySym keysym);

// A dead key's own character, as the layout types it before a space
// (dead_tilde is "~"); empty for other keysyms and unknown dead keys.
std::string dead_key_character(KeySym keysym);

// The keysym that types this code point.
KeySym keysym_for(char32_t cp);

// The keysyms that count as the named key for is_key_down ("shift" is
// either Shift key); empty for an unknown name.
std::vector<KeySym> keysyms_for_name(const std::string& name);

}  // namespace kalamora::x11
