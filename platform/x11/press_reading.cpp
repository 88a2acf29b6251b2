// Reading a grabbed press as the character the user typed; pure, event thread.
#include "platform/x11/press_reading.h"

#include <X11/keysym.h>

#include "engine/utf8.h"
#include "platform/x11/keysym_names.h"

namespace kalamora::x11 {

PressReading PressReader::read(KeySym sym, bool chord) {
    const bool after_dead = after_dead_;
    after_dead_ = false;
    PressReading r;
    r.sym = sym;
    if (chord) {
        r.name = key_name(sym);
        return r;
    }
    if (after_dead && sym == XK_space) {
        r.swallow = true;
        return r;
    }
    const std::string dead = dead_key_character(sym);
    if (dead.empty()) {
        r.name = key_name(sym);
        return r;
    }
    // Followed by a letter, the layout would make one composed letter (or
    // nothing) of the two, which no romanized spelling means: the dead key
    // is its own character, and the letter follows it.
    r.name = dead;
    const auto cp = utf8::decode(dead);
    r.sym = keysym_for((*cp)[0]);
    r.retype = true;
    after_dead_ = true;
    return r;
}

}  // namespace kalamora::x11
