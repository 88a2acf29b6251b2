#pragma once
// What becomes of a user's press that our typing grab holds frozen: let it
// go on as it is (replay), or take it and type the edit, with the key itself
// typed again behind it. Pure, so it runs in tests; called on the event thread.
#include <X11/X.h>

#include "keyboard/key_handler.h"
#include "platform/x11/output_queue.h"

namespace kalamora::x11 {

struct PressFacts {
    bool ours = false;            // a press we sent, back through our grab
    bool misread = false;         // and it types another symbol than it was sent for: taken, typed again
    bool started = false;         // the handler is running
    bool focus_ours = false;      // one of this program's windows has the focus
    bool user_level_mod = false;  // the user's AltGr chose a level that types nothing we can name: a chord
    bool swallow = false;         // the space that completes a dead key, already read with it
    bool retype = false;          // the key must not go on as it is (a dead key): typed again as `sym`
    // After the handler, for a press that reached it:
    KeySym sym = NoSymbol;        // what the key types, to type it again with
    bool nothing_behind = false;  // nothing of ours can be behind it in the server's queue
};

// Whether the handler decides this press (else it goes on untouched).
bool goes_to_handler(const PressFacts& facts);

enum class PressAction {
    replay,  // the server delivers the frozen key as it is
    take,    // the key is taken from the queue; the batch types what goes instead
};

struct PressPlan {
    PressAction action = PressAction::replay;
    bool end_word = false;            // the caret may have moved: the word ends where it stands
    bool report_suggestions = false;  // and the list goes at once
    Batch batch;                      // typed after the action
};

// decision: the handler's answer; ignored when the press does not go to it.
PressPlan plan_grabbed_press(const PressFacts& facts, const KeyDecision& decision);

}  // namespace kalamora::x11
