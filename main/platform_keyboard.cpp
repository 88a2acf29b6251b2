#include "main/platform_keyboard.h"

#if defined(_WIN32)
#include "platform/windows/windows_keyboard.h"
#elif defined(KALAMORA_HAVE_X11)
#include "platform/x11/x11_keyboard.h"
#endif

namespace kalamora {

std::unique_ptr<KeyboardFacility> create_platform_keyboard(std::string* why_unavailable) {
#if defined(_WIN32)
    try {
        return std::make_unique<WindowsKeyboard>();
    } catch (const std::exception& e) {
        if (why_unavailable) *why_unavailable = e.what();
        return nullptr;
    }
#elif defined(KALAMORA_HAVE_X11)
    return X11Keyboard::open(why_unavailable);
#else
    if (why_unavailable) *why_unavailable = "this build has no keyboard access for this desktop";
    return nullptr;
#endif
}

}  // namespace kalamora
