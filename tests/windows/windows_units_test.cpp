// The Windows layer's plain parts: key names and the hook watchdog.
#include <gtest/gtest.h>

#include "platform/windows/hook_watchdog.h"
#include "platform/windows/vk_names.h"

namespace kalamora::win {
namespace {

TEST(VkNames, FixedEnglishNames) {
    EXPECT_EQ(named_key(0x08), "backspace");
    EXPECT_EQ(named_key(0xA1), "shift");  // right Shift
    EXPECT_EQ(named_key(0x14), "caps lock");
    EXPECT_EQ(named_key(0x77), "f8");
    EXPECT_EQ(named_key(0x87), "f24");
    EXPECT_EQ(named_key('A'), "");  // a character key: its name is what it types
    EXPECT_EQ(hotkey_name('T'), "t");
    EXPECT_EQ(hotkey_name('7'), "7");
    EXPECT_EQ(hotkey_name(0x14), "caps lock");
    EXPECT_EQ(virtual_keys_for("shift"), std::vector<unsigned>{0x10});
    EXPECT_EQ(virtual_keys_for("t"), std::vector<unsigned>{'T'});
    EXPECT_TRUE(virtual_keys_for("nonsense").empty());
}

TEST(VkNames, PunctuationKeysHaveTheirCharacterAsName) {
    const struct {
        unsigned vk;
        const char* name;
    } cases[] = {{0xBC, ","}, {0xBE, "."}, {0xBD, "-"},  {0xBB, "="}, {0xBA, ";"}, {0xBF, "/"},
                 {0xC0, "`"}, {0xDB, "["}, {0xDC, "\\"}, {0xDD, "]"}, {0xDE, "'"}};
    for (const auto& c : cases) {
        EXPECT_EQ(hotkey_name(c.vk), c.name) << c.vk;
        EXPECT_EQ(virtual_keys_for(c.name), std::vector<unsigned>{c.vk}) << c.name;
        EXPECT_EQ(named_key(c.vk), "") << c.vk;  // they still type their character
    }
}

TEST(HookWatchdog, ReinstallsOnlyWhenInputGoesUnseen) {
    using namespace std::chrono_literals;
    HookWatchdog w;
    const auto t0 = HookWatchdog::Clock::now();
    EXPECT_FALSE(w.should_reinstall(t0 + 10s));  // no input at all: nothing to say

    w.on_raw_input(t0);
    w.on_hook_event(t0 + 5ms);  // the hook saw it
    EXPECT_FALSE(w.should_reinstall(t0 + 10s));

    w.on_hook_event(t0 + 1s);
    w.on_raw_input(t0 + 1s + 2ms);  // raw input just after the hook's event: the same key
    EXPECT_FALSE(w.should_reinstall(t0 + 10s));

    // The hook is gone: input keeps coming, the hook sees none of it.
    for (int i = 5; i < 35; ++i) w.on_raw_input(t0 + 1s + i * 100ms);
    EXPECT_FALSE(w.should_reinstall(t0 + 2s));
    EXPECT_TRUE(w.should_reinstall(t0 + 3s + 100ms));
    w.on_reinstalled();
    EXPECT_FALSE(w.should_reinstall(t0 + 4s));
}

}  // namespace
}  // namespace kalamora::win
