/*
 * Chooses the keyboard facility for the platform and the features compiled in. Windows has a
 * single choice; elsewhere IBus is tried first when built in, and X11 is the fallback. A null
 * result means no facility could be opened, and the caller finds the reason in why_unavailable if
 * it passed a string.
 */
#include "main/platform_keyboard.h"

#if defined(_WIN32)
#include "platform/windows/windows_keyboard.h"
#else
#if defined(KALAMORA_HAVE_X11)
#include "platform/x11/x11_keyboard.h"
#endif
#if defined(KALAMORA_HAVE_IBUS)
#include "system/console.h"
#include "platform/ibus/ibus_keyboard.h"
#endif
#endif

namespace kalamora {

std::unique_ptr<KeyboardFacility> create_platform_keyboard(std::string* why_unavailable) {
#if defined(_WIN32)
    // A failing constructor becomes a null result with its message; anything not derived from
    // std::exception still reaches the caller.
    try {
        return std::make_unique<WindowsKeyboard>();
    } catch (const std::exception& e) {
        if (why_unavailable) *why_unavailable = e.what();
        return nullptr;
    }
#elif defined(KALAMORA_HAVE_X11) || defined(KALAMORA_HAVE_IBUS)
#if defined(KALAMORA_HAVE_IBUS)
    // The input-method framework first: pre-edit text and one commit per
    // word work in every application, native Wayland ones included.
    std::string why_not_ibus;
    if (auto keyboard = IBusKeyboard::open(&why_not_ibus)) {
        print_line(keyboard->start_line());
        return keyboard;
    }
#endif
#if defined(KALAMORA_HAVE_X11)
    return X11Keyboard::open(why_unavailable);
#else
    if (why_unavailable) *why_unavailable = why_not_ibus;
    return nullptr;
#endif
#else
    if (why_unavailable) *why_unavailable = "this build has no keyboard access for this desktop";
    return nullptr;
#endif
}

}  // namespace kalamora
