// The hook callback's own time on Windows for one key at the end of a
// 10-letter and of a 30-letter word: the handler (transliterate, buffer) and building and
// sending the SendInput batch, measured inside the callback while a user's
// key goes through the real hook. Run under Wine: bench_windows_hook.exe
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/buffer.h"
#include "keyboard/key_handler.h"
#include "platform/windows/windows_keyboard_testing.h"

namespace {

void send_user_key(WORD vk) {
    INPUT in[2] = {};
    for (INPUT& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

}  // namespace

int measure(const std::string& word) {
    using namespace kalamora;
    WindowsKeyboard keyboard;
    WindowsKeyboardTesting::convert_own_windows(keyboard, true);  // its keys go to a window of this process
    keyboard.start({});
    std::atomic<int> seen{0};
    WindowsKeyboardTesting::set_decision_observer(keyboard, [&](const KeyDecision& d) {
        if (!d.pass) ++seen;
    });
    std::vector<double> decision, total;
    WindowsKeyboardTesting::CallbackTiming timing;
    for (int run = 0; run < 100; ++run) {
        keyboard.set_telugu(false);  // a fresh word, typed untimed
        keyboard.set_telugu(true);
        for (std::size_t i = 0; i + 1 < word.size(); ++i) {
            const int typed = seen;
            send_user_key(static_cast<WORD>(word[i] - 'a' + 'A'));
            while (seen == typed) std::this_thread::yield();
        }
        Sleep(100);
        const int before = seen;
        send_user_key(static_cast<WORD>(word.back() - 'a' + 'A'));
        while (seen == before) std::this_thread::yield();
        Sleep(60);  // let the batch drain before the next word
        timing = WindowsKeyboardTesting::last_callback_timing(keyboard);
        decision.push_back(timing.decision_ns / 1000.0);
        total.push_back(timing.total_ns / 1000.0);
        if (timing.events == 0) {
            std::printf("the key did not reach the composition\n");
            return 1;
        }
    }
    std::printf("hook callback, one key at the end of a %zu-letter word (%zu input events):\n", word.size(),
                timing.events);
    std::printf("  until the batch is built:       median %.1f us, p90 %.1f us\n", median(decision), p90(decision));
    std::printf("  whole callback, batch sent:     median %.1f us, p90 %.1f us\n", median(total), p90(total));

    // The same batch sent with no hook installed anywhere in the process:
    // what SendInput itself costs on this system, the floor of the above.
    keyboard.shutdown();
    auto [erase, out] = [&] {
        KeyHandler handler;
        handler.set_telugu(true);
        KeyDecision d;
        for (char c : word) d = handler.handle_key_event({KeyKind::down, std::string(1, c), {}, false});
        return std::make_pair(d.erase_count, d.text);
    }();
    std::vector<double> bare;
    for (int run = 0; run < 30; ++run) {
        const auto started = std::chrono::steady_clock::now();
        WindowsKeyboardTesting::send_batch(keyboard, erase, out);
        bare.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        Sleep(20);
    }
    std::printf("  SendInput alone, no hook:       median %.1f us, p90 %.1f us\n", median(bare), p90(bare));
    return 0;
}

int main() {
    for (const char* word : {"namaskaram", "namaskaramkrushnabharatadesham"}) {  // 10 and 30 letters
        if (measure(word) != 0) return 1;
    }
    return 0;
}
