// The X11 facility's plain parts, without a display.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/x11/injection_log.h"
#include "platform/x11/keycode_pool.h"
#include "platform/x11/keysym_names.h"

namespace kalamora::x11 {
namespace {

TEST(KeysymNames, NamedKeysCharactersAndUnicodeKeysyms) {
    EXPECT_EQ(key_name(XK_BackSpace), "backspace");
    EXPECT_EQ(key_name(XK_Shift_R), "shift");
    EXPECT_EQ(key_name(XK_Caps_Lock), "caps lock");
    EXPECT_EQ(key_name(XK_F8), "f8");
    EXPECT_EQ(key_name(XK_space), "space");
    EXPECT_EQ(key_name(XK_A), "A");
    EXPECT_EQ(key_name(XK_asciitilde), "~");
    EXPECT_EQ(key_name(XK_Cyrillic_zhe), "\u0436");
    EXPECT_EQ(key_name(0x1000C15), "\u0C15");
    EXPECT_EQ(key_name(0x1008FE01), "");  // XF86Switch_VT_1: neither a name nor a character
    EXPECT_EQ(keysym_for(U'a'), static_cast<KeySym>(XK_a));
    EXPECT_EQ(keysym_for(U'\u0C15'), static_cast<KeySym>(0x1000C15));
    EXPECT_EQ(keysym_for(U'\u200C'), static_cast<KeySym>(0x100200C));
    auto shifts = keysyms_for_name("shift");
    EXPECT_EQ(shifts.size(), 2u);  // both Shift keys count
}

TEST(KeycodePool, LeftoversAreOnlyTeluguAndJoiners) {
    EXPECT_TRUE(KeycodePool::is_leftover({0x1000C15, 0x1000C15}));
    EXPECT_TRUE(KeycodePool::is_leftover({0x100200C, NoSymbol}));
    EXPECT_TRUE(KeycodePool::is_leftover({0x100200D}));
    EXPECT_FALSE(KeycodePool::is_leftover({NoSymbol, NoSymbol}));             // empty: free, not a leftover
    EXPECT_FALSE(KeycodePool::is_leftover({0x1000C15, XK_a}));                // a real key
    EXPECT_FALSE(KeycodePool::is_leftover({0x1000436}));                      // another script
    EXPECT_TRUE(KeycodePool::is_leftover({XK_space, XK_space, 0x0100FDD0}));  // marked as ours
}

TEST(InjectionLog, EachInjectedEventIsRecognisedOnceInOrder) {
    InjectionLog log;
    log.record(200, true);
    log.record(200, false);
    log.record(201, true);
    EXPECT_TRUE(log.consume(200, true));
    EXPECT_TRUE(log.busy(200));           // its release is still on the way
    EXPECT_TRUE(log.consume(201, true));  // the lost release before it goes too
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(log.busy(200));
    EXPECT_FALSE(log.consume(200, true));  // a later press of that key is the user's
}

TEST(InjectionLog, LostEventsExpire) {
    InjectionLog log;
    const auto t0 = InjectionLog::Clock::now();
    log.record(9, true, t0);
    log.expire(t0 + std::chrono::seconds(1));
    EXPECT_TRUE(log.busy(9));
    log.expire(t0 + std::chrono::seconds(3));
    EXPECT_FALSE(log.busy(9));
}

}  // namespace
}  // namespace kalamora::x11
