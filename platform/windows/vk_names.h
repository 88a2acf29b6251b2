#pragma once
// Fixed English names for Windows virtual keys: the system's own key names
// are localised, and the handler and the hotkey strings need one vocabulary.
#include <string>
#include <vector>

namespace kalamora::win {

// "backspace", "shift", "f8", ... or empty for a key that types a
// character (its name is the character) or has no name here.
std::string named_key(unsigned vk);

// The virtual keys that count as the named key ("shift" is either Shift),
// for named keys, letters, digits and punctuation; empty when unknown.
std::vector<unsigned> virtual_keys_for(const std::string& name);

// The hotkey name of a key pressed without modifiers: named keys, letters
// in lower case, digits and punctuation (","); empty otherwise.
std::string hotkey_name(unsigned vk);

}  // namespace kalamora::win
