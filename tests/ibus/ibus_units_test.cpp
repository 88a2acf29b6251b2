// The IBus engine's pure parts: key events from IBus keyvals and states,
// what the engine sends for each decision of the key path and how that is
// paced for XIM clients. Plus the single-instance lock.
#include <gtest/gtest.h>
#include <ibus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/ibus/ibus_keys.h"
#include "platform/ibus/word_composer.h"
#include "platform/single_instance.h"
#include "tests/key_steps.h"

using namespace kalamora;

TEST(IBusKeys, NamesTheKeysTheKeyPathKnows) {
    const struct {
        unsigned keyval;
        const char* name;
    } cases[] = {
        {IBUS_KEY_a, "a"},
        {IBUS_KEY_A, "A"},
        {IBUS_KEY_asciitilde, "~"},
        {IBUS_KEY_underscore, "_"},
        {IBUS_KEY_question, "?"},
        {IBUS_KEY_space, "space"},
        {IBUS_KEY_Return, "enter"},
        {IBUS_KEY_KP_Enter, "enter"},
        {IBUS_KEY_BackSpace, "backspace"},
        {IBUS_KEY_Shift_R, "shift"},
        {IBUS_KEY_Caps_Lock, "caps lock"},
        {IBUS_KEY_F8, "f8"},
        {IBUS_KEY_Left, "left"},
        {0x1000C15, "\u0C15"},
        {IBUS_KEY_VoidSymbol, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ibus::key_name(c.keyval), c.name) << c.keyval;
    EXPECT_EQ(ibus::hotkey_key_name(IBUS_KEY_T), "t");
}

TEST(IBusKeys, EventCarriesKindModifiersAndCapsLock) {
    KeyEvent e = ibus::key_event(IBUS_KEY_T, IBUS_SHIFT_MASK | IBUS_MOD1_MASK | IBUS_LOCK_MASK);
    EXPECT_EQ(e.kind, KeyKind::down);
    EXPECT_EQ(e.name, "T");
    EXPECT_TRUE(e.modifiers.shift && e.modifiers.alt && !e.modifiers.ctrl && !e.modifiers.win);
    EXPECT_TRUE(e.caps_lock);
    e = ibus::key_event(IBUS_KEY_a, IBUS_RELEASE_MASK | IBUS_CONTROL_MASK | IBUS_SUPER_MASK);
    EXPECT_EQ(e.kind, KeyKind::up);
    EXPECT_TRUE(e.modifiers.ctrl && e.modifiers.win && !e.caps_lock);
}

TEST(IBusKeys, TypedTextOnlyForKeysThatTypeOnTheirOwn) {
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_space, 0), " ");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_question, IBUS_SHIFT_MASK), "?");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_7, 0), "7");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_Return, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_Tab, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_BackSpace, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_comma, IBUS_CONTROL_MASK), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_t, IBUS_MOD1_MASK), "");
}

TEST(IBusKeys, PlanPerDecision) {
    const std::string ka = "\u0C15", kaa = "\u0C15\u0C3E";
    struct Case {
        const char* what;
        ComposeDecision d;
        bool telugu;
        std::string before, after, key_text;
        bool chord;
        ibus::EngineStep want;
    };
    const Case cases[] = {
        {"letter joins the word", {false, false}, true, ka, kaa, "a", false, {true, true, kaa, "", false}},
        {"backspace empties the word", {false, false}, true, ka, "", "", false, {true, true, "", "", false}},
        {"word end with its text: one commit",
         {true, true},
         true,
         ka,
         "",
         "?",
         false,
         {true, true, "", ka + "?", false}},
        {"word end without text: commit, then the key",
         {true, true},
         true,
         ka,
         "",
         "",
         false,
         {true, true, "", ka, true}},
        {"chord ends the word and passes", {true, true}, true, ka, "", "", true, {false, true, "", ka, false}},
        {"text key with no word, Telugu mode", {true, false}, true, "", "", " ", false, {true, false, "", " ", false}},
        {"non-text key with no word passes", {true, false}, true, "", "", "", false, {false, false, "", "", false}},
        {"English mode passes text", {true, false}, false, "", "", "a", false, {false, false, "", "", false}},
    };
    for (const Case& c : cases) {
        const ibus::EngineStep got = ibus::plan_step(c.d, c.telugu, c.before, c.after, c.key_text, c.chord);
        EXPECT_EQ(got.consume, c.want.consume) << c.what;
        EXPECT_EQ(got.update_preedit, c.want.update_preedit) << c.what;
        EXPECT_EQ(got.preedit, c.want.preedit) << c.what;
        EXPECT_EQ(got.commit, c.want.commit) << c.what;
        EXPECT_EQ(got.forward, c.want.forward) << c.what;
    }
}

TEST(IBusKeys, ComposerShowsTheWordAndEndsIt) {
    WordComposer composer;
    auto press = [&](unsigned keyval, unsigned state = 0) { return composer.handle(ibus::key_event(keyval, state)); };
    EXPECT_TRUE(press(IBUS_KEY_k).pass);  // English mode
    composer.set_telugu(true);
    EXPECT_FALSE(press(IBUS_KEY_k).pass);
    EXPECT_FALSE(press(IBUS_KEY_A, IBUS_SHIFT_MASK).pass);
    EXPECT_EQ(composer.word(), "\u0C15\u0C3E");
    const ComposeDecision end = press(IBUS_KEY_space);
    EXPECT_TRUE(end.pass && end.ends_word);
    EXPECT_FALSE(composer.composing());
}

namespace {

// What the engine sends for one press, as a step of a table below.
std::string describe(const ibus::EngineStep& step, const std::string& held) {
    std::string out = step.consume ? "" : "pass";
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (step.update_preedit) add("[" + step.preedit + "]");
    if (!step.commit.empty()) add("commit " + step.commit);
    if (step.forward) add("forward");
    if (!held.empty()) add("held " + held);
    return out;
}

}  // namespace

// An XIM client's keys through the key path and the pacing, as the engine
// handles them. "+k" presses k and "-k" releases it; "C-" holds Ctrl, "S-"
// Shift. Each step shows what the engine sends for that event: "pass" (the
// client gets the key itself), "[pre-edit]", "commit text", "forward" (the
// key, behind the commit), and the text then held back.
TEST(IBusKeys, ClientKindFromTheNameItGives) {
    const std::pair<const char*, ibus::Client> cases[] = {
        {"gtk3-im:firefox-esr", ibus::Client::gtk},
        {"gtk-im:gvim", ibus::Client::gtk},
        {"gtk4-im:app", ibus::Client::gtk},
        {"QIBusInputContext", ibus::Client::qt},
        {"xim:xterm", ibus::Client::xim},
        {"fake", ibus::Client::other},
        {"gtk3", ibus::Client::other},
        {nullptr, ibus::Client::other},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(ibus::client_kind(name), kind) << (name ? name : "null");
}

TEST(IBusKeys, TheClientTookTheWordWhenItEndsTheTextBeforeTheCaret) {
    struct Case {
        const char* text;
        unsigned caret;  // in code points
        const char* word;
        bool took;
    };
    const Case cases[] = {
        {"\u0C05\u0C2E\u0C4D\u0C2E \u0C15\u0C43\u0C37\u0C4D", 9, "\u0C15\u0C43\u0C37\u0C4D", true},
        // The caret counts code points, not bytes: at 5 it stands after the space.
        {"\u0C05\u0C2E\u0C4D\u0C2E \u0C15\u0C43\u0C37\u0C4D", 5, "\u0C15\u0C43\u0C37\u0C4D", false},
        {"\u0C15\u0C43\u0C37\u0C4D tail", 4, "\u0C15\u0C43\u0C37\u0C4D", true},
        {"\u0C15\u0C43\u0C37\u0C4D", 99, "\u0C15\u0C43\u0C37\u0C4D", true},  // a caret past the end
        {"\u0C37\u0C4D", 2, "\u0C15\u0C43\u0C37\u0C4D", false},              // shorter than the word
        {"\u0C15", 1, "", false},
        {"", 0, "\u0C15", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ibus::ends_before_caret(c.text, c.caret, c.word), c.took) << c.text << " @" << c.caret;
    }
}

TEST(XimPacing, TextGoesOutBehindTheReleaseOfItsKey) {
    const std::string ka = "\u0C15", k = "\u0C15\u0C4D", a = "\u0C05";
    struct Case {
        const char* what;
        KeySteps steps;
    };
    const Case cases[] = {
        {"space ends the word; both wait for the space's release",
         {{"+k", "[" + k + "]"},
          {"-k", "pass"},
          {"+a", "[" + ka + "]"},
          {"-a", "pass"},
          {"+space", "[], held " + ka + " "},
          {"-space", "pass, commit " + ka + " "}}},
        {"\"?\" typed while the word's last key is down goes out behind that key's release",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"-k", "pass"},
          {"+S-question", "[], held " + ka + "?"},
          {"-a", "pass, commit " + ka + "?"},
          {"-S-question", "pass"}}},
        {"Enter and Tab ending a word join its commit as text; Enter with no word passes",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"+Return", "[], held " + ka + "\n"},
          {"-Return", "pass, commit " + ka + "\n"},
          {"+k", "[" + k + "]"},
          {"+Tab", "[], held " + k + "\t"},
          {"-Tab", "pass, commit " + k + "\t"},
          {"+Return", "pass"}}},
        {"a held key's repeats before its release wait for that release",
         {{"+k", "[" + k + "]"},
          {"+space", "[], held " + k + " "},
          {"+space", "held " + k + "  "},
          {"+space", "held " + k + "   "},
          {"-space", "pass, commit " + k + "   "}}},
        {"Backspace inside the word shortens the pre-edit; with no word it passes",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"+BackSpace", "[" + k + "]"},
          {"-BackSpace", "pass"},
          {"+BackSpace", "[]"},
          {"+BackSpace", "pass"}}},
        {"a chord ends the word and is forwarded behind it",
         {{"+k", "[" + k + "]"}, {"+Control_L", "pass"}, {"+C-c", "[], commit " + k + ", forward"}, {"-C-c", "pass"}}},
        {"a key going on while text is held is forwarded behind that text and the word it ends",
         {{"+k", "[" + k + "]"},
          {"+space", "[], held " + k + " "},
          {"+Left", "commit " + k + " , forward"},
          {"+a", "[" + a + "]"},
          {"+space", "[], held " + a + " "},
          {"+k", "[" + k + "], held " + a + " "},
          {"+Right", "[], commit " + a + " " + k + ", forward"},
          {"-space", "pass"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordComposer composer;
        composer.set_telugu(true);
        ibus::XimPacing pacing;
        std::string sent;
        auto event = [&](const std::string& key) {
            std::string name = key.substr(1);
            unsigned state = 0;
            for (const auto& [prefix, mask] : {std::pair{"C-", IBUS_CONTROL_MASK}, std::pair{"S-", IBUS_SHIFT_MASK}}) {
                if (name.rfind(prefix, 0) == 0) {
                    state |= mask;
                    name.erase(0, 2);
                }
            }
            const unsigned keyval = ibus_keyval_from_name(name.c_str());
            ASSERT_NE(keyval, static_cast<unsigned>(IBUS_KEY_VoidSymbol)) << name;
            if (key[0] == '-') {
                const std::string text = pacing.take_held();
                sent = text.empty() ? "pass" : "pass, commit " + text;
                return;
            }
            const std::string before = composer.word();
            const ComposeDecision decision = composer.handle(ibus::key_event(keyval, state));
            const Modifiers m = ibus::modifiers(state);
            const ibus::EngineStep planned = ibus::plan_step(decision, composer.telugu_on(), before, composer.word(),
                                                             ibus::typed_text(keyval, state), m.ctrl || m.alt || m.win);
            sent = describe(pacing.press(planned, keyval), pacing.held());
        };
        expect_key_steps(c.steps, event, [&] { return sent; });
    }
}

TEST(SingleInstance, SecondHolderOfTheSessionLockHandsOver) {
    const auto dir = std::filesystem::temp_directory_path() / ("kalamora-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("DISPLAY", ":57", 1);
    unsetenv("WAYLAND_DISPLAY");
    {
        SingleInstance first;
        EXPECT_TRUE(first.is_first());
        EXPECT_EQ(first.lock_path(), (dir / "kalamora-_57.lock").string());
        SingleInstance second;
        EXPECT_FALSE(second.is_first());
        EXPECT_EQ(second.other_pid(), static_cast<long>(getpid()));
        setenv("DISPLAY", ":58", 1);  // another session
        SingleInstance other_session;
        EXPECT_TRUE(other_session.is_first());
        setenv("DISPLAY", ":57", 1);
    }
    SingleInstance after_exit;
    EXPECT_TRUE(after_exit.is_first());
    std::filesystem::remove_all(dir);
}
