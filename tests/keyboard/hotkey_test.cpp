#include "keyboard/hotkey.h"
#include "keyboard/hotkey_registry.h"

#include <gtest/gtest.h>

#include "keyboard/keyboard_facility.h"

namespace kalamora {
namespace {

TEST(Hotkey, ParsesPresetsAndCommonNames) {
    struct Case {
        const char* text;
        Modifiers mods;
        const char* key;
    };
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
    const Case cases[] = {
        {"", "empty"},
        {"alt+", "empty key name"},
        {"alt+foo", "'foo'"},
        {"f25", "'f25'"},
        {"f0", "'f0'"},
        {"ctrl+shift", "no key"},
        {"a+b", "more than one key"},
    };
    for (const auto& c : cases) {
        try {
            Hotkey::parse(c.text);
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
    EXPECT_FALSE(h.matches("t", {false, true, true, false}));
    EXPECT_FALSE(h.matches("t", {}));
    EXPECT_FALSE(h.matches("e", {false, true, false, false}));
    EXPECT_TRUE(Hotkey::parse("caps lock").matches("caps lock", {}));
}

TEST(HotkeyRegistry, KnowsWhichKeysEndABoundHotkey) {
    HotkeyRegistry registry;
    registry.add("alt+t", [] {});
    registry.add("caps lock", [] {});
    EXPECT_TRUE(registry.binds_key("t"));
    EXPECT_TRUE(registry.binds_key("T"));
    EXPECT_TRUE(registry.binds_key("caps lock"));
    EXPECT_FALSE(registry.binds_key("e"));
    EXPECT_EQ(registry.matching("t", {false, true, false, false}).size(), 1u);
    EXPECT_TRUE(registry.matching("t", {}).empty());
    registry.remove("alt+t");
    EXPECT_FALSE(registry.binds_key("t"));
}

}  // namespace
}  // namespace kalamora
