/*
 * Types keys into a simulated editor and checks what the key handler does with each one. In Telugu
 * mode a letter joins the open word: the key is held back, the word's old text is erased with
 * backspaces and its new Telugu text is typed. Keys that end the word, such as space, punctuation,
 * arrows and chords, pass on to the editor. Tests watch three things: whether press() let the key
 * pass, which keystrokes were sent, and the text that results.
 */
#include "keyboard/key_handler.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_keyboard.h"
#include "tests/key_steps.h"

namespace kalamora {
namespace {

// Starts in Telugu mode with an empty editor and collects failure reports in a list. buffer()
// shows whether a word is still open.
class KeyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb.start([this](const std::string& d) { failures.push_back(d); });
        kb.set_telugu(true);
    }
    const TypingBuffer& buffer() const { return kb.handler().buffer(); }

    MemoryKeyboard kb;
    std::vector<std::string> failures;
};

TEST_F(KeyHandlerTest, KaSpaceSendsTheExampleKeystrokes) {
    EXPECT_FALSE(kb.press("k"));
    // "k" alone is the consonant U+0C15 plus the virama U+0C4D, two code points. That is why the
    // "a" that follows sends two backspaces before it types the bare consonant.
    EXPECT_EQ(kb.sent(), (std::vector<std::string>{"type:\u0C15\u0C4D"}));
    EXPECT_EQ(kb.text(), "\u0C15\u0C4D");
    kb.clear_sent();

    EXPECT_FALSE(kb.press("a"));
    EXPECT_EQ(kb.sent(), (std::vector<std::string>{"backspace", "backspace", "type:\u0C15"}));
    EXPECT_EQ(kb.text(), "\u0C15");
    kb.clear_sent();

    EXPECT_TRUE(kb.press("space"));
    // Nothing is sent for the space: the word on screen is already final, so the key only passes
    // and closes the buffer.
    EXPECT_TRUE(kb.sent().empty());
    EXPECT_EQ(kb.text(), "\u0C15 ");
    EXPECT_FALSE(buffer().is_active());
}

// Each key into a fresh editor in Telugu mode. Besides press()'s keys:
// "+shift" holds a modifier, "-shift" releases it, "caps lock" toggles.
void expect_typing(const KeySteps& steps) {
    MemoryKeyboard kb;
    kb.start([](const std::string& d) { ADD_FAILURE() << d; });
    kb.set_telugu(true);
    expect_key_steps(
        steps,
        [&](const std::string& key) {
            // The length check lets a lone "+" or "-" through as an ordinary key; only a longer
            // name such as "+shift" is an instruction.
            if (key.size() > 1 && key[0] == '+') {
                kb.hold(key.substr(1));
            } else if (key.size() > 1 && key[0] == '-') {
                kb.release(key.substr(1));
            } else if (key == "caps lock") {
                kb.press_caps_lock();
            } else {
                kb.press(key);
            }
        },
        [&] { return kb.text(); });
}

TEST(KeyHandlerSteps, EachKeyShowsTheTextSoFar) {
    const KeySteps cases[] = {
        // Shift or Caps Lock gives upper case, both together lower case.
        {{"k", "\u0C15\u0C4D"},
         {"caps lock", "\u0C15\u0C4D"},
         {"a", "\u0C15\u0C3E"},
         {"space", "\u0C15\u0C3E "},
         {"+shift", "\u0C15\u0C3E "},
         {"k", "\u0C15\u0C3E \u0C15\u0C4D"},
         {"a", "\u0C15\u0C3E \u0C15"},
         {"-shift", "\u0C15\u0C3E \u0C15"}},
        // Modifiers and Caps Lock alone keep the word going.
        {{"k", "\u0C15\u0C4D"},
         {"+shift", "\u0C15\u0C4D"},
         {"-shift", "\u0C15\u0C4D"},
         {"+ctrl", "\u0C15\u0C4D"},
         {"-ctrl", "\u0C15\u0C4D"},
         {"+alt", "\u0C15\u0C4D"},
         {"-alt", "\u0C15\u0C4D"},
         {"+win", "\u0C15\u0C4D"},
         {"-win", "\u0C15\u0C4D"},
         {"caps lock", "\u0C15\u0C4D"},
         {"caps lock", "\u0C15\u0C4D"},
         {"a", "\u0C15"}},
        // Backspace shortens the word until it is gone, then passes.
        {{"a", "\u0C05"},
         {"m", "\u0C05\u0C2E\u0C4D"},
         {"m", "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D"},
         {"a", "\u0C05\u0C2E\u0C4D\u0C2E"},
         {"backspace", "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D"},
         {"backspace", "\u0C05\u0C2E\u0C4D"},
         {"backspace", "\u0C05"},
         {"backspace", ""},
         {"k", "\u0C15\u0C4D"}},
        // Keys that end the word.
        {{"k", "\u0C15\u0C4D"},
         {"a", "\u0C15"},
         {".", "\u0C15."},
         {"a", "\u0C15.\u0C05"},
         {"enter", "\u0C15.\u0C05\n"},
         {"a", "\u0C15.\u0C05\n\u0C05"}},
    };
    // Each table gets its own keyboard, so a modifier or lock left on by one does not reach the
    // next.
    for (const auto& steps : cases) expect_typing(steps);
}

TEST(KeyHandlerWords, TypedTextShowsItsTelugu) {
    struct Case {
        const char* typed;
        const char* shows;
    };
    // In "n_na" the underscore comes out as U+200C, the zero width non-joiner, after the first n's
    // virama, which keeps the two n's from forming a conjunct. In "k~" the tilde adds a second
    // virama.
    const Case cases[] = {
        // Mixed case across Shift presses.
        {"kRuShNa namaskAram ",
         "\u0C15\u0C43\u0C37\u0C4D\u0C23 \u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D "},
        // Symbols never arrive as themselves.
        {"k~ n_na", "\u0C15\u0C4D\u0C4D \u0C28\u0C4D\u200C\u0C28"},
        // The key map teaches "R^i" and "R^I": "^" must join the word.
        {"R^i kR^i R^I ", "\u0C0B \u0C15\u0C43 \u0C60 "},
    };
    for (const auto& c : cases) {
        MemoryKeyboard kb;
        kb.start([](const std::string& d) { ADD_FAILURE() << d; });
        kb.set_telugu(true);
        kb.type_user(c.typed);
        EXPECT_EQ(kb.text(), c.shows) << c.typed;
    }
}

TEST_F(KeyHandlerTest, BackspaceInsideAndOutsideTheComposition) {
    kb.type_user("ab ");
    EXPECT_EQ(kb.text(), "\u0C05\u0C2C\u0C4D ");
    EXPECT_TRUE(kb.press("backspace"));  // no composition: an ordinary backspace
    EXPECT_EQ(kb.text(), "\u0C05\u0C2C\u0C4D");

    kb.press("space");
    kb.type_user("amma");
    kb.clear_sent();
    EXPECT_FALSE(kb.press("backspace"));  // retyped one letter shorter
    EXPECT_EQ(kb.sent().size(), 5u);      // 4 erasures of అమ్మ, then అమ్మ్
    EXPECT_EQ(kb.text(), "\u0C05\u0C2C\u0C4D \u0C05\u0C2E\u0C4D\u0C2E\u0C4D");
    // Backspace counts romanized letters, not Telugu code points. "amm" is left at this point, so
    // two presses leave "a" and the one after that empties the word.
    kb.press("backspace");
    kb.press("backspace");
    EXPECT_FALSE(kb.press("backspace"));  // removes the last letter: all erased, nothing typed
    EXPECT_EQ(kb.text(), "\u0C05\u0C2C\u0C4D ");
    EXPECT_FALSE(buffer().is_active());
    EXPECT_TRUE(kb.press("backspace"));  // the next one passes
    EXPECT_EQ(kb.text(), "\u0C05\u0C2C\u0C4D");
}

TEST_F(KeyHandlerTest, EnglishModePassesEverythingAndLeavesTheBufferAlone) {
    kb.set_telugu(false);
    kb.type_user("ka~_");
    // The editor itself removes the "_", which leaves "ka~"; the handler sends nothing.
    kb.press("backspace");
    EXPECT_EQ(kb.text(), "ka~");
    EXPECT_TRUE(kb.sent().empty());
    EXPECT_FALSE(buffer().is_active());
}

TEST_F(KeyHandlerTest, ChordsPassAndEndTheWord) {
    kb.type_user("ka");
    kb.hold("ctrl");
    EXPECT_TRUE(buffer().is_active());  // Ctrl alone keeps the word
    EXPECT_TRUE(kb.press("v"));
    kb.release("ctrl");
    EXPECT_FALSE(buffer().is_active());
    kb.type_user("a");  // a new word: nothing before it is erased
    // A vowel that starts a word is written as the independent letter U+0C05, so seeing it here
    // proves that the chord closed the earlier word.
    EXPECT_EQ(kb.text(), "\u0C15\u0C05");
}

TEST_F(KeyHandlerTest, OtherKeysEndTheWordAndPass) {
    for (const char* key : {"1", ".", "tab", "esc", "left", "home", "delete", "f5", "enter"}) {
        kb.set_telugu(true);  // a fresh word
        kb.type_user("k");
        EXPECT_TRUE(kb.press(key)) << key;
        EXPECT_FALSE(buffer().is_active()) << key;
    }
    // "left" and "home" in the loop moved the caret, so it goes back to the end before typing. The
    // text still holds what the loop typed, so the check searches for the new part instead of
    // comparing everything.
    kb.press("end");
    kb.type_user("ka.a");
    EXPECT_NE(kb.text().find("\u0C15.\u0C05"), std::string::npos);
}

TEST_F(KeyHandlerTest, CaretMoveEndsTheWord) {
    kb.type_user("ka");
    // Moves the caret in front of the finished letter. The next word must start there and leave
    // the old one untouched.
    kb.click(0);
    kb.type_user("a");
    EXPECT_EQ(kb.text(), "\u0C05\u0C15");
}

TEST_F(KeyHandlerTest, NonLatinLetterJoinsTheWordAndPassesThroughUnchanged) {
    // The key does not pass, yet the same letter appears, because the handler types it as part of
    // the open word.
    EXPECT_FALSE(kb.press("\u0436"));
    EXPECT_EQ(kb.text(), "\u0436");
    EXPECT_TRUE(buffer().is_active());
    kb.press("\u0416");  // typed as upper case without Shift: lowered
    EXPECT_EQ(kb.text(), "\u0436\u0436");
}

TEST(KeyHandlerDecisions, ReleasesAlwaysPass) {
    // Uses the handler directly, with no editor, since only the decision matters. A key release
    // passes even in Telugu mode, where the press of the same letter would be held back.
    KeyHandler handler;
    handler.set_telugu(true);
    EXPECT_TRUE(handler.handle_key_event({KeyKind::up, "k", {}, false}).pass);
    EXPECT_TRUE(handler.handle_key_event({KeyKind::up, "backspace", {}, false}).pass);
}

TEST(KeyHandlerFailOpen, AFailureLetsTheKeyPassAndReportsNoTypedText) {
    MemoryKeyboard kb;
    std::vector<std::string> failures;
    kb.start([&](const std::string& d) { failures.push_back(d); });
    kb.set_telugu(true);
    // Makes sending text throw. The key must then reach the editor as typed, and the word is
    // dropped so that later keys do not build on text that was never shown.
    kb.fail_typing(true);
    EXPECT_TRUE(kb.press("q"));
    EXPECT_FALSE(kb.handler().buffer().is_active());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("std::runtime_error: display went away"), std::string::npos);
    // The expected message contains no "q", so finding one would mean that the report gave away
    // the typed key.
    EXPECT_EQ(failures[0].find('q'), std::string::npos);
}

}  // namespace
}  // namespace kalamora
