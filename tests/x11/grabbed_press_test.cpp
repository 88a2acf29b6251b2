// What becomes of a press our typing grab holds, as a table, without an X
// server.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <vector>

#include "platform/x11/grabbed_press.h"

namespace kalamora::x11 {
namespace {

// The default decision. Rows that use it expect no backspaces and no text, so anything in their
// batch is the pressed key itself, typed again.
KeyDecision pass() { return KeyDecision{}; }
// Erase and text reach the batch when the press went to the handler: swallow(1, ...) must give a
// batch with 1 backspace and that text. Rows that keep the press from the handler pass swallow(0,
// "x") and expect an empty text, so a plan that wrongly used the decision would show the "x".
KeyDecision swallow(std::size_t erase, const char* text) { return KeyDecision{false, erase, text, false}; }
// Unlike swallow, the key itself must still arrive after the text: with a space, pass_after(2,
// ...) becomes 2 backspaces, the text, then the space in resend. With NoSymbol the key cannot be
// typed again, so the row expects a replay and an empty batch despite the erase of 1.
KeyDecision pass_after(std::size_t erase, const char* text) { return KeyDecision{true, erase, text, true}; }

// The four leading bools sit side by side, so swapping two at a call still compiles and tests
// another case. The swallow, retype and misread facts keep their defaults here; dead() and
// misread() set them on a copy.
PressFacts facts(bool ours, bool started, bool focus_ours, bool level_mod, KeySym sym, bool nothing_behind) {
    PressFacts f;
    f.ours = ours;
    f.started = started;
    f.focus_ours = focus_ours;
    f.user_level_mod = level_mod;
    f.sym = sym;
    f.nothing_behind = nothing_behind;
    return f;
}

// A press read through a dead key: the space completing it, or the dead key
// itself read as its own character.
PressFacts dead(PressFacts f, bool swallow_it, bool retype) {
    // Keeps the press from the handler and takes it with an empty batch, unless the focus is ours:
    // then the same press is replayed.
    f.swallow = swallow_it;
    // Forces a take even with nothing behind: the apostrophe row expects resend {apostrophe},
    // where a plain passing key with nothing behind is replayed.
    f.retype = retype;
    return f;
}

// One of our keys typed on a user's key came back typing another symbol.
PressFacts misread(PressFacts f) {
    // The only difference between the table's first two rows; it turns the replay of our own key
    // into a take.
    f.misread = true;
    return f;
}

// One row: the facts and decision fed in, then what must come out.
struct Case {
    const char* what;
    PressFacts facts;
    KeyDecision decision;
    bool to_handler;
    PressAction action;
    // Separate results: a press in our own window sets both, while the AltGr chord ends the word
    // without a report.
    bool end_word, report;
    // Backspaces, text, then the keys to type again. It is empty in every replay row, since a
    // replayed press arrives by itself.
    Batch batch;
};

TEST(GrabbedPress, PlanForEachKindOfPress) {
    const KeySym k = XK_k, space = XK_space, apostrophe = XK_apostrophe, tilde = XK_asciitilde;
    const std::vector<Case> cases = {
        {"our own key, back through the grab",
         facts(true, true, false, false, k, false),
         swallow(0, "x"),
         false,
         PressAction::replay,
         false,
         false,
         {}},
        {"our own key on a user's key, at the level the user's Shift chose since: taken, typed again elsewhere",
         misread(facts(true, true, false, false, k, false)),
         swallow(0, "x"),
         false,
         PressAction::take,
         false,
         false,
         {}},
        {"before the handler starts",
         facts(false, false, false, false, k, false),
         swallow(0, "x"),
         false,
         PressAction::replay,
         false,
         false,
         {}},
        {"in our own window",
         facts(false, true, true, false, k, false),
         swallow(0, "x"),
         false,
         PressAction::replay,
         true,
         true,
         {}},
        {"with the user's AltGr on a level that types nothing we can name: a chord",
         facts(false, true, false, true, k, false),
         swallow(0, "x"),
         false,
         PressAction::replay,
         true,
         false,
         {}},
        {"a passing key with nothing of ours behind it",
         facts(false, true, false, false, k, true),
         pass(),
         true,
         PressAction::replay,
         false,
         false,
         {}},
        {"a passing key behind our typing is typed again", facts(false, true, false, false, k, false), pass(), true,
         PressAction::take, false, false, Batch{0, "", {k}}},
        {"a passing key that has no symbol goes first",
         facts(false, true, false, false, NoSymbol, false),
         pass(),
         true,
         PressAction::replay,
         false,
         false,
         {}},
        {"a word-ending key with text has no symbol: it goes first, nothing typed",
         facts(false, true, false, false, NoSymbol, true),
         pass_after(1, "\u0C15"),
         true,
         PressAction::replay,
         false,
         false,
         {}},
        {"a swallowed letter: taken, the word typed", facts(false, true, false, false, k, true), swallow(1, "\u0C15"),
         true, PressAction::take, false, false, Batch{1, "\u0C15", {}}},
        {"a word's end: the word, then the key typed again", facts(false, true, false, false, space, true),
         pass_after(2, "\u0C15\u0C3E"), true, PressAction::take, false, false, Batch{2, "\u0C15\u0C3E", {space}}},
        {"a swallowed key with nothing to type is still taken",
         facts(false, true, false, false, k, true),
         swallow(0, ""),
         true,
         PressAction::take,
         false,
         false,
         {}},
        {"the space completing a dead key is taken, nothing typed, the word goes on",
         dead(facts(false, true, false, false, space, true), true, false),
         pass(),
         false,
         PressAction::take,
         false,
         false,
         {}},
        {"in our own window that space goes on as it is",
         dead(facts(false, true, true, false, space, true), true, false),
         pass(),
         false,
         PressAction::replay,
         true,
         true,
         {}},
        {"a dead key read as a passing character is typed as it, never replayed",
         dead(facts(false, true, false, false, apostrophe, true), false, true), pass(), true, PressAction::take, false,
         false, Batch{0, "", {apostrophe}}},
        {"a dead key read as ~ joins the word", dead(facts(false, true, false, false, tilde, true), false, true),
         swallow(1, "\u0C28\u0C4D"), true, PressAction::take, false, false, Batch{1, "\u0C28\u0C4D", {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(goes_to_handler(c.facts), c.to_handler) << c.what;
        // Planned for every row, even when goes_to_handler is false, so the plan must ignore the
        // decision by itself there.
        const PressPlan plan = plan_grabbed_press(c.facts, c.decision);
        EXPECT_EQ(plan.action, c.action) << c.what;
        EXPECT_EQ(plan.end_word, c.end_word) << c.what;
        EXPECT_EQ(plan.report_suggestions, c.report) << c.what;
        // The batch is compared field by field, so a failure names the part that differs.
        EXPECT_EQ(plan.batch.backspaces, c.batch.backspaces) << c.what;
        EXPECT_EQ(plan.batch.text, c.batch.text) << c.what;
        EXPECT_EQ(plan.batch.resend, c.batch.resend) << c.what;
    }
}

}  // namespace
}  // namespace kalamora::x11
