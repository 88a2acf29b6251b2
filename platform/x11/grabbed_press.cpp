// The plan for a press our typing grab holds; pure, event thread.
#include "platform/x11/grabbed_press.h"

namespace kalamora::x11 {

bool goes_to_handler(const PressFacts& f) {
    return !f.ours && f.started && !f.focus_ours && !f.user_level_mod && !f.swallow;
}

PressPlan plan_grabbed_press(const PressFacts& f, const KeyDecision& decision) {
    PressPlan plan;
    if (f.ours) {
        if (f.misread) plan.action = PressAction::take;
        return plan;
    }
    if (!f.started) return plan;
    if (f.focus_ours) {
        // Kalamora's own windows take the keys as typed.
        plan.end_word = true;
        plan.report_suggestions = true;
        return plan;
    }
    // AltGr's level with nothing the handler can name makes a chord that
    // goes to the application as it is.
    if (f.user_level_mod) {
        plan.end_word = true;
        return plan;
    }
    if (f.swallow) {
        plan.action = PressAction::take;
        return plan;
    }
    plan.batch = Batch{decision.erase_count, decision.text, {}};
    // A key that passes goes on as it is when nothing of ours can be behind
    // it in the server's queue. Otherwise it is taken from the queue and
    // typed again behind whatever we typed before: replaying it could
    // deliver it ahead of our keys still waiting in the server's frozen
    // queue, which XRecord already reports as processed.
    if (decision.pass && plan.batch.empty() && f.nothing_behind && !f.retype) return plan;
    if (decision.pass && f.sym == NoSymbol) {
        // Nothing to type it again with: it goes first, so nothing is typed
        // behind it where it may have moved the caret.
        plan.batch = Batch{};
        return plan;
    }
    plan.action = PressAction::take;
    if (decision.pass) plan.batch.resend.push_back(f.sym);
    return plan;
}

}  // namespace kalamora::x11
