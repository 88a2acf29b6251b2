#pragma once
// What the user typed with one grabbed press, from the keysym at the level
// the press chose (AltGr's levels included): a dead key counts at once as
// its own character, and the space the layout wants after it to type that
// character alone is taken with it. Pure, so it runs in tests; event thread.
#include <X11/X.h>

#include <string>

namespace kalamora::x11 {

struct PressReading {
    std::string name;       // what the handler sees; empty when nothing names the key
    KeySym sym = NoSymbol;  // what the key types, to type it again with
    bool retype = false;    // it must never go on as it is (a dead key would compose in the application)
    bool swallow = false;   // the space that completes a dead key: taken, nothing typed
};

class PressReader {
public:
    // sym: the keysym at the press's level; chord: Ctrl, Alt or Super held.
    PressReading read(KeySym sym, bool chord);
    // A click, a focus change or a mode change: a pending dead key's space
    // no longer belongs to it.
    void reset() { after_dead_ = false; }

private:
    bool after_dead_ = false;
};

}  // namespace kalamora::x11
