#pragma once
#include <memory>
#include <string>

#include "keyboard/keyboard_facility.h"

namespace kalamora {

// The keyboard facility of this desktop (Windows, X11), or null where none
// can work (no display, a Wayland session without X11).
std::unique_ptr<KeyboardFacility> create_platform_keyboard(std::string* why_unavailable);

}  // namespace kalamora
