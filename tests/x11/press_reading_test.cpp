// Reading a grabbed press as what the user typed, dead keys included, as a
// table of press sequences, without an X server.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "platform/x11/keysym_names.h"
#include "platform/x11/press_reading.h"

namespace kalamora::x11 {
namespace {

// Runs sequences of presses through a PressReader and checks, press by press, the name, the keysym
// and the two flags it returns. The reader remembers a dead key until the next press, so the order
// within a case matters and one read can change the meaning of the following one. A reset drops
// that memory. The last test checks the table from dead keys to their spacing characters on its
// own.
struct Press {
    KeySym sym;
    bool chord = false;
};

// What one read must return. An empty name means the press names no key or character, and sym is
// the keysym it counts as: XK_dead_tilde comes back as XK_asciitilde.
struct Want {
    std::string name;
    KeySym sym;
    // Set where a dead key is read as its character: the key itself would only start a
    // composition, so the character has to be typed in its place.
    bool retype = false;
    // Set for a space directly after such a dead key. The character has already been given, so the
    // space must not count as one more.
    bool swallow = false;
};

struct Case {
    const char* what;
    std::vector<Press> presses;
    std::vector<Want> want;  // one per press
};

TEST(PressReader, DeadKeysCountAsTheirCharacterAndTakeTheirSpace) {
    // Two dead circumflexes and a space read as ^, ^ and a swallowed space: the second dead key
    // replaces the first as the one remembered, and one space uses it up.
    const std::vector<Case> cases = {
        {"plain keys are their characters",
         {{XK_n}, {XK_asciitilde}, {XK_space}},
         {{"n", XK_n}, {"~", XK_asciitilde}, {"space", XK_space}}},
        {"a dead tilde is ~ at once, the space after it only completes it",
         {{XK_dead_tilde}, {XK_space}, {XK_space}},
         {{"~", XK_asciitilde, true}, {"", XK_space, false, true}, {"space", XK_space}}},
        {"a dead tilde before a letter: ~ then the letter, nothing composed",
         {{XK_dead_tilde}, {XK_y}, {XK_space}},
         {{"~", XK_asciitilde, true}, {"y", XK_y}, {"space", XK_space}}},
        {"a dead key typed twice: each is its character, the space completes the second",
         {{XK_dead_circumflex}, {XK_dead_circumflex}, {XK_space}},
         {{"^", XK_asciicircum, true}, {"^", XK_asciicircum, true}, {"", XK_space, false, true}}},
        {"dead acute and diaeresis are the quotes us intl types with a space",
         {{XK_dead_acute}, {XK_space}, {XK_dead_diaeresis}},
         {{"'", XK_apostrophe, true}, {"", XK_space, false, true}, {"\"", XK_quotedbl, true}}},
        {"a dead key with Ctrl held is no character; the space after it is a space",
         {{XK_dead_tilde, true}, {XK_space}},
         {{"", XK_dead_tilde}, {"space", XK_space}}},
        {"an unknown dead key names nothing and goes on as it is",
         {{XK_dead_belowdot}, {XK_space}},
         {{"", XK_dead_belowdot}, {"space", XK_space}}},
        {"a letter AltGr chose is that letter", {{XK_lstroke}}, {{"\u0142", XK_lstroke}}},
    };
    for (const Case& c : cases) {
        // A new reader for each case, because a case may end with a dead key still remembered, as
        // the one with acute and diaeresis does.
        PressReader reader;
        // Stops the test here if the lists differ in length, before want[i] could be read past its
        // end.
        ASSERT_EQ(c.presses.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            const PressReading r = reader.read(c.presses[i].sym, c.presses[i].chord);
            const Want& w = c.want[i];
            EXPECT_EQ(r.name, w.name) << c.what << ", press " << i;
            EXPECT_EQ(r.sym, w.sym) << c.what << ", press " << i;
            EXPECT_EQ(r.retype, w.retype) << c.what << ", press " << i;
            EXPECT_EQ(r.swallow, w.swallow) << c.what << ", press " << i;
        }
    }
}

TEST(PressReader, AResetForgetsTheDeadKey) {
    PressReader reader;
    reader.read(XK_dead_tilde, false);
    reader.reset();  // a click between the dead key and its space
    const PressReading r = reader.read(XK_space, false);
    // Without the reset this space would be swallowed, as in the dead tilde case above, and the
    // user would lose it.
    EXPECT_FALSE(r.swallow);
    EXPECT_EQ(r.name, "space");
}

TEST(KeysymNames, DeadKeysHaveTheirSpacingCharacters) {
    // An empty string covers both a dead key without a known character and a keysym that is not a
    // dead key, such as XK_asciitilde.
    const std::vector<std::pair<KeySym, std::string>> rows = {
        {XK_dead_tilde, "~"},      {XK_dead_grave, "`"},      {XK_dead_acute, "'"},
        {XK_dead_circumflex, "^"}, {XK_dead_diaeresis, "\""}, {XK_dead_caron, "\u02C7"},
        {XK_dead_belowdot, ""},    {XK_asciitilde, ""},       {XK_a, ""},
    };
    for (const auto& [sym, want] : rows) EXPECT_EQ(dead_key_character(sym), want) << sym;
    EXPECT_EQ(key_name(XK_dead_tilde), "");  // a dead key on its own names nothing
}

}  // namespace
}  // namespace kalamora::x11
