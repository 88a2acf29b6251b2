// The output queue against a fake sink, without an X server: the order of
// what we type, the level modifiers around it, the waits, and the echoes of
// real keys.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/output_queue.h"

namespace kalamora::x11 {
namespace {

// Every test queues batches in an OutputQueue, pumps it against a FakeX and compares the key
// events the sink logged with the exact list wanted. The keymap is a plain table that a test may
// change between two pumps, and held keys and the time are passed in, so nothing here sleeps. The
// queue enters what it sends in the InjectionLog it was built with. No echo arrives by itself: a
// test plays that part by calling take_echo and then echo_read, and pumps again to see what was
// held back.
constexpr unsigned MOD3 = Mod3Mask, MOD5 = Mod5Mask;
constexpr KeyCode MOD3_KEY = 90, MOD5_KEY = 91;

// A keymap of places and a log of what was sent: "+k" a press, "-k" a release.
struct FakeX {
    // A Place is given here as keycode, modifier mask of the level, and whether the key is the
    // user's own. A symbol that is not listed yields Place{}, which the queue treats as nowhere to
    // type it yet.
    std::map<KeySym, Place> places;
    std::map<KeySym, Place> ours_only;  // where a symbol goes when no user's key may be used
    std::vector<std::string> sent;
    int flushes = 0;
    // The lambdas hold a pointer to this FakeX, so it must outlive the sink. They look the maps up
    // at each call, so a place added between two pumps is found by the second.
    OutputSink sink() {
        OutputSink s;
        s.place = [this](KeySym sym, bool anywhere) {
            // With anywhere false, a symbol missing from ours_only still falls back to places, so
            // tests that leave ours_only empty get the same answer either way.
            const std::map<KeySym, Place>& map = anywhere || !ours_only.count(sym) ? places : ours_only;
            auto it = map.find(sym);
            return it == map.end() ? Place{} : it->second;
        };
        s.send = [this](KeyCode kc, bool press) { sent.push_back((press ? "+" : "-") + std::to_string(kc)); };
        s.flush = [this] { ++flushes; };
        return s;
    }
};

// One key per modifier bit. A level needing two bits, such as MOD3 | MOD5, is reached by holding
// both 90 and 91.
const std::map<unsigned, KeyCode> LEVEL_KEYS = {{MOD3, MOD3_KEY}, {MOD5, MOD5_KEY}};

struct Case {
    const char* what;
    Batch batch;
    std::vector<std::string> want;
};

TEST(OutputQueue, TypesInOrderWithTheLevelModifiersAroundTheirKeys) {
    FakeX x;
    // Keycode 11 carries two symbols on different levels, so typing one after the other comes out
    // right only if the modifier is changed between two presses of the same key.
    x.places = {{XK_BackSpace, {10, 0, false}},
                {0x1000C15, {11, MOD3, false}},         // క on a Mod3 level
                {0x1000C4D, {11, MOD5, false}},         // ్ on a Mod5 level
                {0x1000C3E, {12, MOD3, false}},         // ా on Mod3, another key
                {0x1000C2E, {13, MOD3 | MOD5, false}},  // మ on the fourth level
                {XK_period, {60, 0, true}}};            // a real key of the user's
    // Take the change of level: the first character needs MOD3 and the second MOD5, both on key
    // 11. So 90 must go up before 91 goes down, since with both held key 11 would be read on a
    // third level.
    const std::vector<Case> cases = {
        {"backspaces first, then the text",
         Batch{2, "\u0C15", {}},
         {"+10", "-10", "+10", "-10", "+90", "+11", "-11", "-90"}},
        {"one modifier held across keys on the same level",
         Batch{0, "\u0C15\u0C3E", {}},
         {"+90", "+11", "-11", "+12", "-12", "-90"}},
        {"a change of level lets go first",
         Batch{0, "\u0C15\u0C4D", {}},
         {"+90", "+11", "-11", "-90", "+91", "+11", "-11", "-91"}},
        {"two modifiers, released in reverse", Batch{0, "\u0C2E", {}}, {"+90", "+91", "+13", "-13", "-91", "-90"}},
        {"a passed key typed again last, on its real key",
         Batch{0, "\u0C15", {XK_period}},
         {"+90", "+11", "-11", "-90", "+60", "-60"}},
    };
    for (const Case& c : cases) {
        // The log lives in x, outside the loop, and would otherwise carry the previous case's
        // events into this comparison.
        x.sent.clear();
        InjectionLog injections;
        OutputQueue out(injections);
        out.set_level_keys(LEVEL_KEYS);
        out.queue(c.batch);
        out.pump(x.sink(), {});
        EXPECT_EQ(x.sent, c.want) << c.what;
        // This holds for the period on the user's key too: has_output counts what is still to be
        // typed, not an echo that is still to be read.
        EXPECT_FALSE(out.has_output()) << c.what;
        // Presses and releases both count, those of the level modifiers included: the first case
        // makes 8.
        EXPECT_EQ(out.sent_events(), c.want.size()) << c.what;
        EXPECT_EQ(injections.size(), c.want.size()) << c.what << ": every event is expected back";
    }
}

TEST(OutputQueue, WaitsForAPlaceAndResumesInOrder) {
    FakeX x;
    x.places = {{0x1000C15, {11, 0, false}}};
    InjectionLog injections;
    OutputQueue out(injections);
    out.set_level_keys(LEVEL_KEYS);
    out.queue(Batch{0, "\u0C15\u0C16\u0C15", {}});  // ఖ has no place yet
    out.pump(x.sink(), {});
    // The pump stops at the first symbol without a place. The third character has one, but sending
    // it now would put it ahead of the second.
    EXPECT_EQ(x.sent, (std::vector<std::string>{"+11", "-11"}));
    EXPECT_TRUE(out.has_output());
    // A pump that stops short must flush as well, or the first character could stay unsent until
    // some later pump.
    EXPECT_GE(x.flushes, 1);
    x.places[0x1000C16] = {14, 0, false};
    x.sent.clear();
    out.pump(x.sink(), {});
    EXPECT_EQ(x.sent, (std::vector<std::string>{"+14", "-14", "+11", "-11"}));
    EXPECT_FALSE(out.has_output());
}

TEST(OutputQueue, NothingGoesWhileAHotkeyIsHeld) {
    FakeX x;
    x.places = {{0x1000C15, {11, 0, false}}};
    InjectionLog injections;
    OutputQueue out(injections);
    out.queue(Batch{0, "\u0C15", {}});
    OutputQueue::Facts held;
    held.hotkey_held = true;
    out.pump(x.sink(), held);
    EXPECT_TRUE(x.sent.empty());
    // The held batch was kept, not dropped: the same queue sends its press and release once the
    // facts no longer name a hotkey.
    out.pump(x.sink(), {});
    EXPECT_EQ(x.sent.size(), 2u);
}

TEST(OutputQueue, NothingGoesWhileTheUsersAltGrIsDown) {
    FakeX x;
    x.places = {{XK_BackSpace, {10, 0, false}}, {0x1000C15, {11, MOD3, false}}};
    InjectionLog injections;
    OutputQueue out(injections);
    out.set_level_keys(LEVEL_KEYS);
    // The backspace sits on level 0 and needs no modifier, yet it has to wait too, because the
    // user's AltGr would change the level of any key we press.
    out.queue(Batch{1, "\u0C15", {}});
    bool altgr = true;
    OutputQueue::Facts facts;
    // The queue calls this during the pump, and it reads altgr by reference, so the same facts
    // give a new answer once altgr is cleared below.
    facts.level_shift_down_now = [&] { return altgr; };
    out.pump(x.sink(), facts);
    EXPECT_TRUE(x.sent.empty());
    EXPECT_TRUE(out.waits_for_level_shift());
    out.queue(Batch{0, "", {XK_BackSpace}});  // what comes meanwhile queues behind
    altgr = false;
    out.pump(x.sink(), facts);
    // The last +10 -10 is the second batch's BackSpace, typed as a key after the whole first batch
    // and not merged with its backspace.
    EXPECT_EQ(x.sent, (std::vector<std::string>{"+10", "-10", "+90", "+11", "-11", "-90", "+10", "-10"}));
    EXPECT_FALSE(out.waits_for_level_shift());
    EXPECT_FALSE(out.has_output());
}

TEST(OutputQueue, TheWordEndWaitsForTheUsersChordAtMostTwoSeconds) {
    struct Row {
        const char* what;
        bool chord_down;
        std::chrono::milliseconds since;
        bool sent;
    };
    const std::vector<Row> rows = {
        {"no chord: at once", false, std::chrono::milliseconds(0), true},
        {"Alt still down: waits", true, std::chrono::milliseconds(100), false},
        {"Alt down for too long: goes", true, std::chrono::milliseconds(2100), true},
    };
    for (const Row& r : rows) {
        FakeX x;
        x.places = {{XK_BackSpace, {10, 0, false}}, {0x1000C15, {11, 0, false}}};
        InjectionLog injections;
        OutputQueue out(injections);
        const auto start = OutputQueue::Clock::now();
        out.queue(Batch{0, "\u0C15", {}});  // typing still queued waits with the word end, and goes first
        // The word end carries its own start time, and the pump below is told the time as start
        // plus since. 100 ms is within the limit and 2100 ms past it, without any real waiting.
        out.set_word_end(Batch{1, "\u0C15", {}}, start);
        OutputQueue::Facts facts;
        facts.chord_down_now = [&] { return r.chord_down; };
        out.pump(x.sink(), facts, start + r.since);
        // The first +11 -11 is the typing queued before. The word end follows with its backspace
        // on 10 and its text on 11. In the waiting row not even the earlier typing may go.
        const std::vector<std::string> all = {"+11", "-11", "+10", "-10", "+11", "-11"};
        EXPECT_EQ(x.sent, r.sent ? all : std::vector<std::string>{}) << r.what;
        EXPECT_EQ(out.has_word_end(), !r.sent) << r.what;
    }
}

TEST(OutputQueue, EachRealKeyWeTypeComesBackOnce) {
    FakeX x;
    x.places = {{XK_period, {60, 0, true}}, {0x1000C15, {11, MOD3, false}}};
    InjectionLog injections;
    OutputQueue out(injections);
    out.set_level_keys(LEVEL_KEYS);
    // Nothing was sent yet, so a press of 60 is the user's and must not be claimed as an echo.
    EXPECT_FALSE(out.take_echo(60));
    const auto before = OutputQueue::Clock::now();
    out.queue(Batch{0, "\u0C15", {XK_period, XK_period}});
    out.pump(x.sink(), {});
    // take_echo only claims the press as ours. It is echo_read, with true for a key that typed its
    // symbol, that lets the second period go.
    EXPECT_TRUE(out.take_echo(60));
    out.echo_read(60, true);  // the second waits for the first's echo
    out.pump(x.sink(), {});
    EXPECT_TRUE(out.take_echo(60));
    // Two periods were typed and two echoes taken, so a third press of 60 belongs to the user
    // again.
    EXPECT_FALSE(out.take_echo(60));
    EXPECT_GE(out.last_level_press(), before);  // we pressed a level modifier
}

// A symbol typed on a user's key is read back as our grab returns it:
// nothing goes behind it before then, and one that came out at another
// level (the user's Shift pressed meanwhile) goes first again on a key of
// ours.
TEST(OutputQueue, NothingGoesBehindAUsersKeyUntilItsEchoIsRead) {
    constexpr unsigned SHIFT = ShiftMask;
    constexpr KeyCode SHIFT_KEY = 89;
    const std::map<unsigned, KeyCode> keys = {{SHIFT, SHIFT_KEY}, {MOD3, MOD3_KEY}, {MOD5, MOD5_KEY}};
    // meanwhile stands for what the grab reports between the two pumps, and later is how far the
    // clock has moved by the second one.
    struct Row {
        const char* what;
        std::function<void(OutputQueue&)> meanwhile;
        std::chrono::milliseconds later;
        std::vector<std::string> then;
        bool still_waiting;
    };
    const std::vector<Row> rows = {
        {"the echo typed its symbol: the rest follows",
         [](OutputQueue& out) { out.echo_read(38, true); },
         std::chrono::milliseconds(0),
         {"+90", "+11", "-11", "-90"},
         false},
        {"the echo came at another level: the symbol first again, on a key of ours",
         [](OutputQueue& out) { out.echo_read(38, false); },
         std::chrono::milliseconds(0),
         {"+91", "+14", "-14", "-91", "+90", "+11", "-11", "-90"},
         false},
        {"another key's echo changes nothing",
         [](OutputQueue& out) { out.echo_read(39, false); },
         std::chrono::milliseconds(0),
         {},
         true},
        {"no echo at all (the user's Ctrl kept it from our grab): the rest goes after a while",
         [](OutputQueue&) {},
         std::chrono::milliseconds(1100),
         {"+90", "+11", "-11", "-90"},
         false},
    };
    for (const Row& r : rows) {
        FakeX x;
        x.places = {{XK_A, {38, SHIFT | MOD3, true}}, {0x1000C15, {11, MOD3, false}}};
        // Asked for a place that avoids the user's keys, the sink answers key 14 on MOD5. That is
        // where the second row's +91 +14 -14 -91 comes from, ahead of the text still queued.
        x.ours_only = {{XK_A, {14, MOD5, false}}};
        InjectionLog injections;
        OutputQueue out(injections);
        out.set_level_keys(keys);
        const auto start = OutputQueue::Clock::now();
        out.queue(Batch{0, "", {XK_A}});
        out.queue(Batch{0, "\u0C15", {}});
        out.pump(x.sink(), {}, start);
        // The text behind already has a place, but the pump ends after key 38 because that key is
        // the user's. Both modifiers are let go before the wait, so none stays down meanwhile.
        EXPECT_EQ(x.sent, (std::vector<std::string>{"+89", "+90", "+38", "-38", "-90", "-89"})) << r.what;
        EXPECT_TRUE(out.waits_for_echo()) << r.what;
        EXPECT_FALSE(out.empty()) << r.what;
        // The second argument receives the symbol the key was meant to type, which the caller
        // needs to tell whether the echo came out at the right level.
        KeySym expected = NoSymbol;
        EXPECT_TRUE(out.take_echo(38, &expected)) << r.what;
        EXPECT_EQ(expected, static_cast<KeySym>(XK_A)) << r.what;
        x.sent.clear();
        r.meanwhile(out);
        out.pump(x.sink(), {}, start + r.later);
        EXPECT_EQ(x.sent, r.then) << r.what;
        // The retyped symbol went out on a key of ours, so it starts no new wait and the text
        // could follow in the same pump.
        EXPECT_EQ(out.waits_for_echo(), r.still_waiting) << r.what;
    }
}

}  // namespace
}  // namespace kalamora::x11
