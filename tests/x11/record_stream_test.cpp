// What the XRecord stream's events mean, without an X server: our keys
// coming back, the user's presses (grabbed or passing), releases, clicks,
// and what is held.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <map>
#include <string>
#include <vector>

#include "platform/x11/record_stream.h"

namespace kalamora::x11 {
namespace {

// Feeds a RecordStream one event at a time, each with the facts that hold at that moment, and
// checks the meaning it returns and the state it keeps. Whether an event is ours depends on the
// InjectionLog: the test records it there first, and on_event uses the entry up. The stream also
// tracks which keys are down, apart from whether the user holds a chord, and remembers facts about
// single presses. Later questions name such a press by its keycode and time.
constexpr KeyCode A = 38, CTRL = 37, ALTGR = 108, SHIFT = 50, OURS = 200;

// OURS is named "ctrl" on purpose, so a stream that went by names alone would take our key for the
// user's Ctrl. The map is static because the lambda uses it after this function has returned.
RecordStream make_stream() {
    static const std::map<KeyCode, std::string> names = {
        {A, "a"}, {CTRL, "ctrl"}, {ALTGR, "alt gr"}, {SHIFT, "shift"}, {OURS, "ctrl"}};
    return RecordStream([](KeyCode kc) {
        auto it = names.find(kc);
        return it == names.end() ? std::string() : it->second;
    });
}

struct Event {
    int type;
    unsigned detail;
    // Tells a replay from a repeat: A at 10 twice is one press, while A at 10 and then at 40 is
    // two.
    Time time;
    bool our_keycode = false;
    // The typing grab covers this key. That alone does not make it a grabbed press, since a chord
    // the user holds lets it pass.
    bool grabbed = false;
    bool sent_by_us = false;  // in the injection log before the event comes
};

struct Case {
    const char* what;
    std::vector<Event> events;
    // One meaning per event, in order. An event that counts for nothing still has its entry,
    // Recorded::nothing.
    std::vector<Recorded> want;
};

TEST(RecordStream, EachEventMeansOneThing) {
    const std::vector<Case> cases = {
        {"a user's key the grab lets through", {{KeyPress, A, 10}}, {Recorded::user_press}},
        {"a user's key the grab takes", {{KeyPress, A, 10, false, true}}, {Recorded::grabbed_press}},
        {"a grabbed key with Ctrl held passes as a chord",
         {{KeyPress, CTRL, 10}, {KeyPress, A, 11, false, true}},
         {Recorded::user_press, Recorded::user_press}},
        {"AltGr held makes a chord too",
         {{KeyPress, ALTGR, 10}, {KeyPress, A, 11, false, true}},
         {Recorded::user_press, Recorded::user_press}},
        {"Shift is no chord",
         {{KeyPress, SHIFT, 10}, {KeyPress, A, 11, false, true}},
         {Recorded::user_press, Recorded::grabbed_press}},
        {"after the chord's release the grab takes the key again",
         {{KeyPress, CTRL, 10}, {KeyRelease, CTRL, 11}, {KeyPress, A, 12, false, true}},
         {Recorded::user_press, Recorded::user_release, Recorded::grabbed_press}},
        {"our own key comes back, press and release",
         {{KeyPress, OURS, 10, true, false, true}, {KeyRelease, OURS, 11, true, false, true}},
         {Recorded::our_press, Recorded::our_release}},
        {"our keycode reported after we stopped expecting it", {{KeyPress, OURS, 10, true}}, {Recorded::nothing}},
        {"a replayed press is reported once",
         {{KeyPress, A, 10}, {KeyPress, A, 10}},
         {Recorded::user_press, Recorded::nothing}},
        {"a held key repeats with new times",
         {{KeyPress, A, 10}, {KeyPress, A, 40}},
         {Recorded::user_press, Recorded::user_press}},
        {"a click", {{ButtonPress, Button1, 10}}, {Recorded::click}},
        {"a real key we typed comes back as ours, not as the user's",
         {{KeyPress, A, 10, false, true, true}, {KeyRelease, A, 11, false, true, true}},
         {Recorded::our_press, Recorded::our_release}},
    };
    for (const Case& c : cases) {
        RecordStream stream = make_stream();
        InjectionLog injections;
        std::vector<Recorded> got;
        for (const Event& e : c.events) {
            // This has to come before on_event, which looks the event up in the log. Without the
            // entry, our own key would be read as the user's.
            if (e.sent_by_us) injections.record(e.detail, e.type == KeyPress);
            // The third fact says that nothing of ours is on the way. It is taken after the record
            // above, so it is false for an event that is itself ours.
            const RecordStream::Facts facts{e.our_keycode, e.grabbed, injections.empty(), 0};
            got.push_back(stream.on_event(e.type, e.detail, e.time, injections, facts));
        }
        EXPECT_EQ(got, c.want) << c.what;
        // Each entry must be used up by its event, or a later press of the same key by the user
        // would pass for ours.
        EXPECT_TRUE(injections.empty()) << c.what;
    }
}

TEST(RecordStream, OurChordKeyIsNotTheUsers) {
    RecordStream stream = make_stream();
    InjectionLog injections;
    injections.record(OURS, true);
    stream.on_event(KeyPress, OURS, 10, injections, {true, false, false, 1});
    // pressed() covers all keys that are down, ours included, while the chord and modifier
    // questions below count the user's keys only.
    EXPECT_TRUE(stream.pressed().count(OURS));
    EXPECT_FALSE(stream.chord_held());  // a level key of ours named like Ctrl
    EXPECT_FALSE(stream.held_modifiers().ctrl);
    stream.on_event(KeyPress, CTRL, 11, injections, {false, false, true, 1});
    EXPECT_TRUE(stream.chord_held());
    EXPECT_TRUE(stream.held_modifiers().ctrl);
    stream.on_event(KeyPress, SHIFT, 12, injections, {false, false, true, 1});
    EXPECT_TRUE(stream.held_modifiers().shift);
    stream.on_event(KeyRelease, CTRL, 13, injections, {false, false, true, 1});
    // OURS was never released and still bears the name "ctrl", so only the user's own release can
    // have ended the chord.
    EXPECT_FALSE(stream.chord_held());
    EXPECT_EQ(stream.newest(), 13u);
}

TEST(RecordStream, KnowsWhoseAltGrWasDownAtEachPress) {
    struct Row {
        const char* what;
        bool altgr_ours;            // our own press of the shared AltGr key
        bool grab_takes_altgr;      // the typing grab covers AltGr's modifier
        bool held_at_press, chord;  // the user's AltGr at the letter's press; a chord that stops the grab
        Recorded letter;
    };
    const std::vector<Row> rows = {
        {"the user's AltGr, grabbed with it", false, true, true, false, Recorded::grabbed_press},
        {"the user's AltGr where the grab does not take it: a chord", false, false, true, true, Recorded::user_press},
        {"our own AltGr around our typing is not the user's", true, true, false, false, Recorded::grabbed_press},
    };
    for (const Row& r : rows) {
        RecordStream stream = make_stream();
        // Decides what the user's AltGr does to the next letter: covered by the grab, the letter
        // is still grabbed, otherwise AltGr is a chord and the letter passes.
        stream.set_level_shift_grabbed(r.grab_takes_altgr);
        InjectionLog injections;
        if (r.altgr_ours) injections.record(ALTGR, true);
        stream.on_event(KeyPress, ALTGR, 10, injections, {false, false, !r.altgr_ours, 0});
        EXPECT_EQ(stream.on_event(KeyPress, A, 11, injections, {false, true, true, 0}), r.letter) << r.what;
        // Asked by press, not by the present state, so the answer about the letter at 11 does not
        // depend on what is held when someone asks.
        EXPECT_EQ(stream.level_shift_held_at({A, 11}), r.held_at_press) << r.what;
        EXPECT_EQ(stream.chord_held(), r.chord) << r.what;
        EXPECT_EQ(stream.level_shift_held() != 0, r.held_at_press) << r.what;
        stream.on_event(KeyRelease, A, 12, injections, {false, true, true, 0});
        // Our release needs its own entry, just as the press did, to be known as ours when it
        // comes back.
        if (r.altgr_ours) injections.record(ALTGR, false);
        stream.on_event(KeyRelease, ALTGR, 13, injections, {false, false, true, 0});
        EXPECT_EQ(stream.level_shift_held(), 0) << r.what;
        // With AltGr up, the letter is grabbed in all three rows, also in the one where AltGr was
        // a chord.
        EXPECT_EQ(stream.on_event(KeyPress, A, 14, injections, {false, true, true, 0}), Recorded::grabbed_press);
        EXPECT_FALSE(stream.level_shift_held_at({A, 14})) << r.what << ": after its release";
    }
}

TEST(RecordStream, TellsWhichPressesHadNothingOfOursBehind) {
    struct Row {
        const char* what;
        bool nothing_on_the_way;
        // How many events we had sent by the press and by the time of the question. 5 and then 6
        // means something of ours went out in between, so the answer is no.
        std::uint64_t sent_at_press, sent_at_decision;
        bool want;
    };
    const std::vector<Row> rows = {
        {"quiet, nothing sent since", true, 5, 5, true},
        {"quiet, but we typed since", true, 5, 6, false},
        {"ours on the way at the press", false, 5, 5, false},
    };
    for (const Row& r : rows) {
        RecordStream stream = make_stream();
        InjectionLog injections;
        stream.on_event(KeyPress, A, 10, injections, {false, true, r.nothing_on_the_way, r.sent_at_press});
        EXPECT_EQ(stream.nothing_behind({A, 10}, r.sent_at_decision), r.want) << r.what;
        // The first question uses up what was remembered about the press, so even the quiet row
        // answers no the second time.
        EXPECT_FALSE(stream.nothing_behind({A, 10}, r.sent_at_decision)) << r.what << ": asked once";
    }
}

TEST(RecordStream, OurPressesAreKnownAsOurs) {
    RecordStream stream = make_stream();
    InjectionLog injections;
    injections.record(A, true);
    stream.on_event(KeyPress, A, 10, injections, {false, true, false, 1});
    // The log entry is gone by now, but the stream still knows this press as ours. The same key at
    // time 11 is another press and is not covered.
    EXPECT_TRUE(stream.injected({A, 10}));
    EXPECT_TRUE(stream.seen({A, 10}));
    EXPECT_FALSE(stream.injected({A, 11}));
}

}  // namespace
}  // namespace kalamora::x11
