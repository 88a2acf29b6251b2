// The X11 facility on a private Xvfb: opening and destroying it leaves no
// file descriptor, thread or heap behind, gives the keymap back, and a lost
// X server ends only the facility's thread.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/x11/x11_keyboard_testing.h"
#include "tests/x11/xvfb.h"

namespace kalamora {
namespace {

int count_entries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Xvfb refuses a connection now and then when clients come and go quickly:
// a few tries, as a client would.
template <typename Open>
auto open_with_retries(Open open) {
    for (int attempt = 0;; ++attempt) {
        auto result = open();
        if (result || attempt == 50) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string keymap() {
    Display* dpy = open_with_retries([] { return XOpenDisplay(nullptr); });
    if (!dpy) return {};
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy, &min, &max);
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
    std::string out(reinterpret_cast<const char*>(syms), sizeof(KeySym) * (max - min + 1) * per);
    XFree(syms);
    XCloseDisplay(dpy);
    return out;
}

TEST(X11Lifecycle, OpeningAndDestroyingLeavesNothingBehind) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    const std::string keymap_before = keymap();
    ASSERT_FALSE(keymap_before.empty());
    auto cycle = [](bool typing) {
        std::string why;
        auto kb = open_with_retries([&why] { return X11Keyboard::open(&why); });
        ASSERT_TRUE(kb) << why;
        if (typing) {
            kb->start({});
            kb->set_telugu(true);
            X11KeyboardTesting::is_composing(*kb);  // the grabs are in place
        }
    };
    // Xlib and the C++ runtime set up some state once per process.
    cycle(true);
    cycle(false);
    malloc_trim(0);
    const int fds_before = count_entries("/proc/self/fd");
    const int threads_before = count_entries("/proc/self/task");
    const std::size_t heap_before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i) cycle(i % 2 == 0);
    malloc_trim(0);
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before);
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
    // One Display alone is several kilobytes: a leak per cycle would show as
    // hundreds of kilobytes.
    const long growth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heap_before);
    EXPECT_LT(growth, 64 * 1024) << "heap grew by " << growth << " bytes over 100 cycles";
    EXPECT_TRUE(keymap() == keymap_before) << "the keymap differs";
}

TEST(X11Lifecycle, ALostServerEndsOnlyTheFacilityThread) {
    for (int round = 0; round < 3; ++round) {
        Xvfb xvfb;
        ASSERT_TRUE(xvfb.running());
        std::string why;
        auto kb = X11Keyboard::open(&why);
        ASSERT_TRUE(kb) << why;
        kb->start({});
        kb->set_telugu(true);
        X11KeyboardTesting::is_composing(*kb);
        const int threads = count_entries("/proc/self/task");
        xvfb.kill();
        // The thread notices and ends by itself; the process lives on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count_entries("/proc/self/task") >= threads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_LT(count_entries("/proc/self/task"), threads);
        kb->set_telugu(false);                                // dropped, not waited for
        EXPECT_FALSE(X11KeyboardTesting::is_composing(*kb));  // returns although nothing runs it
        kb->shutdown();
        kb.reset();
    }
}

}  // namespace
}  // namespace kalamora
