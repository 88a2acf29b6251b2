/*
 * Follows hotkeys from text to key press. A string is parsed into modifiers plus a key name, the
 * registry binds that combination to a callback, and the in-memory keyboard fires the callback and
 * swallows the key. The remaining tests cover the text shown to users: quoting with a length
 * limit, display form, parse errors, and the reasons a toggle hotkey is turned down. Malformed
 * input is reported by KeyboardError, while toggle_hotkey_problem returns a message, empty when
 * there is no problem.
 */
#include "keyboard/hotkey.h"
#include "keyboard/hotkey_registry.h"

#include <gtest/gtest.h>

#include "keyboard/keyboard_facility.h"
#include "platform/memory/memory_keyboard.h"

namespace kalamora {
namespace {

TEST(Hotkey, ParsesPresetsAndCommonNames) {
    struct Case {
        const char* text;
        // The flags stand in the order Ctrl, Alt, Shift, Win, so "ctrl+shift+t" is {true, false,
        // true, false}.
        Modifiers mods;
        const char* key;
    };
    // Parsing ignores case, outer spaces and spaces around "+", folds repeated spaces inside a
    // name, and maps aliases to one name: "control+return" becomes Ctrl with "enter".
    const Case cases[] = {
        {"alt+t", {false, true, false, false}, "t"},
        {"ctrl+shift+t", {true, false, true, false}, "t"},
        {"alt+shift+t", {false, true, true, false}, "t"},
        {"f8", {}, "f8"},
        {"caps lock", {}, "caps lock"},
        {" Ctrl + Shift + T ", {true, false, true, false}, "t"},
        {"win+space", {false, false, false, true}, "space"},
        {"control+return", {true, false, false, false}, "enter"},
        {"alt+f24", {false, true, false, false}, "f24"},
        {"ctrl+1", {true, false, false, false}, "1"},
        {"Caps  Lock", {}, "caps lock"},
    };
    for (const auto& c : cases) {
        Hotkey h = Hotkey::parse(c.text);
        EXPECT_TRUE(h.modifiers == c.mods) << c.text;
        EXPECT_EQ(h.key, c.key) << c.text;
    }
}

TEST(Hotkey, RejectsMalformedStringsNamingTheBadPart) {
    struct Case {
        const char* text;
        const char* mentions;
    };
    // The function keys end at f24, so f0 and f25 are unknown names. A combination needs exactly
    // one key that is not a modifier: "ctrl+shift" has none and "a+b" has two.
    const Case cases[] = {
        {"", "empty"},  {"alt+", "empty key name"}, {"alt+foo", "'foo'"},         {"f25", "'f25'"},
        {"f0", "'f0'"}, {"ctrl+shift", "no key"},   {"a+b", "more than one key"},
    };
    for (const auto& c : cases) {
        try {
            Hotkey::parse(c.text);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const KeyboardError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(Hotkey, MatchesExactModifiersOnly) {
    Hotkey h = Hotkey::parse("alt+t");
    EXPECT_TRUE(h.matches("t", {false, true, false, false}));
    EXPECT_TRUE(h.matches("T", {false, true, false, false}));
    // An extra modifier is as wrong as a missing one: alt+t must not fire on Alt+Shift+T. The case
    // of the key name, by contrast, does not matter.
    EXPECT_FALSE(h.matches("t", {false, true, true, false}));
    EXPECT_FALSE(h.matches("t", {}));
    EXPECT_FALSE(h.matches("e", {false, true, false, false}));
    EXPECT_TRUE(Hotkey::parse("caps lock").matches("caps lock", {}));
}

TEST(HotkeyRegistry, KnowsWhichKeysEndABoundHotkey) {
    HotkeyRegistry registry;
    registry.add(Hotkey::parse("alt+t"), [] {});
    registry.add(Hotkey::parse("caps lock"), [] {});
    // binds_key looks at the key name alone, whatever is held. "t" is bound here although
    // matching() finds nothing for a T pressed without Alt.
    EXPECT_TRUE(registry.binds_key("t"));
    EXPECT_TRUE(registry.binds_key("T"));
    EXPECT_TRUE(registry.binds_key("caps lock"));
    EXPECT_FALSE(registry.binds_key("e"));
    EXPECT_EQ(registry.matching("t", {false, true, false, false}).size(), 1u);
    EXPECT_TRUE(registry.matching("t", {}).empty());
    // Removing the one hotkey that used "t" must also make binds_key forget the key.
    registry.remove(Hotkey::parse("alt+t"));
    EXPECT_FALSE(registry.binds_key("t"));
}

TEST(HotkeyRegistry, KeysBindingsByTheCombinationNotTheString) {
    HotkeyRegistry registry;
    int first = 0, second = 0;
    registry.add(Hotkey::parse("Alt + T"), [&] { ++first; });
    EXPECT_THROW(registry.add(Hotkey::parse("alt+t"), [&] { ++second; }), KeyboardError);  // never replaces the first
    ASSERT_TRUE(registry.find(Hotkey::parse("ALT+t")));
    registry.find(Hotkey::parse("alt+t"))();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Lookups compare the parsed combination, but strings() gives back the spelling used when the
    // hotkey was added.
    EXPECT_EQ(registry.strings(), std::vector<std::string>{"Alt + T"});
    registry.remove(Hotkey::parse("alt + t"));
    EXPECT_TRUE(registry.strings().empty());
    // Removing a hotkey that is no longer bound throws instead of being ignored.
    EXPECT_THROW(registry.remove(Hotkey::parse("Alt+T")), KeyboardError);
}

TEST(Hotkey, QuotesAtMostEightyCharactersWithControlsEscaped) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The limit is inclusive: 80 characters come back whole, while 81 are cut to 80 and marked
    // with "...". A backslash is doubled, so a typed \x0a cannot be confused with an escaped
    // newline.
    const Case cases[] = {
        {"alt+t", "alt+t"},
        {"alt+\n\t\x1b"
         "t\x7f",
         "alt+\\x0a\\x09\\x1bt\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(80, 'x') + "..."},
        {std::string(1000000, 'y'), std::string(80, 'y') + "..."},
        // Characters, not bytes: 81 Telugu letters keep 80 whole ones.
        {[] {
             // U+0C15 takes three bytes in UTF-8, so this input is 243 bytes and the kept part
             // 240. A cut at 80 bytes would stop inside the 27th letter.
             std::string s;
             for (int i = 0; i < 81; ++i) s += "\u0C15";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\u0C15";
             return s + "...";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_hotkey(c.text), c.quoted) << c.text.substr(0, 20);
}

TEST(Hotkey, DisplaysAsPeopleReadIt) {
    // Each word of a key name gets a capital, as in "Page Up". A control character as the key is
    // shown escaped instead of making the call fail.
    const std::pair<std::string, std::string> cases[] = {
        {"alt+t", "Alt+T"}, {"ctrl+shift+t", "Ctrl+Shift+T"},   {"caps lock", "Caps Lock"},
        {"f8", "F8"},       {" ALT + page up ", "Alt+Page Up"}, {"alt+\n", "Alt+\\x0a"},
        {"win+.", "Win+."},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(display_hotkey(text), shown) << text;
}

TEST(Hotkey, ParseErrorsQuoteTheTextSafely) {
    try {
        // Quoted in full, this text alone would take 505 bytes, so a message under 150 is possible
        // only if the text is shortened.
        Hotkey::parse("alt+" + std::string(500, 'q') + "\n");
        FAIL() << "accepted";
    } catch (const KeyboardError& e) {
        const std::string what = e.what();
        EXPECT_LT(what.size(), 150u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

TEST(Hotkey, ToggleHotkeyProblems) {
    struct Case {
        const char* toggle;
        const char* english;
        const char* mentions;  // empty: no problem
    };
    // A letter, digit or space needs Ctrl, Alt or Win, and Shift alone is not enough, yet F8 and
    // Caps Lock are accepted bare. The clash with the English hotkey compares whole combinations:
    // "Alt + E" clashes with alt+e, but alt+shift+e does not.
    const Case cases[] = {
        {"alt+t", "alt+e", ""},
        {"ctrl+shift+t", "alt+e", ""},
        {"alt+shift+t", "alt+e", ""},
        {"f8", "alt+e", ""},
        {"caps lock", "alt+e", ""},
        {"win+space", "alt+e", ""},
        {"alt+nope", "alt+e", "unknown key name 'nope'"},
        {"ctrl+", "alt+e", "is not a hotkey"},
        {"t", "alt+e", "no Ctrl, Alt or Win"},
        {"shift+t", "alt+e", "no Ctrl, Alt or Win"},
        {"shift+1", "alt+e", "no Ctrl, Alt or Win"},
        {"space", "alt+e", "no Ctrl, Alt or Win"},
        {"alt+e", "alt+e", "switches to English"},
        {"Alt + E", "alt+e", "switches to English"},
        {"alt+t", "ALT+T", "switches to English"},
        {"alt+shift+e", "alt+e", ""},
        {"alt+t", "not a hotkey at all", ""},
    };
    for (const auto& c : cases) {
        // Stays empty when the English text does not parse, as in the last case, so there is
        // nothing for the toggle to clash with.
        std::optional<Hotkey> english;  // a string that is no hotkey binds nothing
        try {
            english = Hotkey::parse(c.english);
        } catch (const KeyboardError&) {
        }
        const std::string problem = toggle_hotkey_problem(c.toggle, english);
        if (*c.mentions == '\0') {
            EXPECT_EQ(problem, "") << c.toggle;
        } else {
            EXPECT_NE(problem.find(c.mentions), std::string::npos) << c.toggle << ": " << problem;
            EXPECT_NE(problem.find(c.toggle), std::string::npos) << problem;  // names what the user typed
        }
    }
}

TEST(MemoryKeyboard, AHotkeyIsConsumedAndEveryOtherKeyPasses) {
    struct Case {
        const char* hotkey;
        std::vector<std::string> hold;
        const char* key;
        bool fires;
    };
    const Case cases[] = {
        {"alt+t", {"alt"}, "t", true},
        {"Alt + T", {"alt"}, "t", true},
        {"alt+t", {"alt", "shift"}, "t", false},
        {"alt+t", {}, "t", false},
        {"ctrl+shift+t", {"ctrl", "shift"}, "t", true},
        {"f8", {}, "f8", true},
        {"f8", {"ctrl"}, "f8", false},
    };
    for (const auto& c : cases) {
        // A new keyboard for each case, so neither bindings nor swallowed keys carry over.
        MemoryKeyboard kb;
        kb.start({});
        int fired = 0;
        kb.register_hotkey(Hotkey::parse(c.hotkey), [&] { ++fired; });
        for (const auto& m : c.hold) kb.hold(m);
        // press() returns whether the key went on to the editor, so the result must be the
        // opposite of firing.
        const bool passed = kb.press(c.key);
        for (const auto& m : c.hold) kb.release(m);
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.hotkey;
        EXPECT_EQ(passed, !c.fires) << c.hotkey;
        EXPECT_EQ(kb.swallowed().size(), c.fires ? 1u : 0u) << c.hotkey;
    }
}

TEST(MemoryKeyboard, CapsLockAsHotkeyKeepsTheLockSoTypingIsNotInverted) {
    MemoryKeyboard kb;
    kb.start({});
    kb.register_hotkey(Hotkey::parse("caps lock"), [&] { kb.set_telugu(!kb.telugu_on()); });
    kb.press_caps_lock();
    EXPECT_TRUE(kb.telugu_on());
    // The press that fires the hotkey must not flip the lock as well. With the lock on, the
    // letters typed next would arrive in upper case, and "A" spells a long vowel where "a" spells
    // a short one.
    EXPECT_FALSE(kb.caps_lock());
    kb.type_user("amma telugu ");
    EXPECT_EQ(kb.text(), "\u0C05\u0C2E\u0C4D\u0C2E \u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 ");
}

}  // namespace
}  // namespace kalamora
