#pragma once
// What tests may ask of the X11 facility beyond its interface; any thread.
#include "platform/x11/x11_keyboard.h"

namespace kalamora {

struct X11KeyboardTesting {
    // Whether a word is being composed, as the event thread has it; false
    // once the thread has ended.
    static bool is_composing(X11Keyboard& keyboard);
};

}  // namespace kalamora
