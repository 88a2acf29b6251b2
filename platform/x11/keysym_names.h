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

// The keysym that types this code point.
KeySym keysym_for(char32_t cp);

// The keysyms that count as the named key for is_key_down ("shift" is
// either Shift key); empty for an unknown name.
std::vector<KeySym> keysyms_for_name(const std::string& name);

}  // namespace kalamora::x11
