// The Windows keyboard facility for real: a low-level hook, a Win32 EDIT
// control with the focus, user keys sent with SendInput (not marked as
// ours), the handler in between. Runs under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/learned_words.h"
#include "engine/suggester.h"
#include "engine/word_dictionary.h"
#include "keyboard/key_handler.h"
#include "platform/autostart.h"
#include "platform/windows/windows_keyboard_testing.h"

namespace kalamora {
namespace {

std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// Keys the EDIT control receives, by virtual key, counted in its window
// procedure.
std::atomic<int> edit_keydowns[256];
WNDPROC original_edit_proc = nullptr;

LRESULT CALLBACK counting_edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wparam < 256) ++edit_keydowns[wparam];
    return CallWindowProcW(original_edit_proc, hwnd, msg, wparam, lparam);
}

// Menu-bar activations the top-level window is asked for (a lone Alt tap
// asks for one), counted and dropped: no modal menu loop in a test.
std::atomic<int> keymenu_requests{0};
WNDPROC original_window_proc = nullptr;

LRESULT CALLBACK counting_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU) {
        ++keymenu_requests;
        return 0;
    }
    return CallWindowProcW(original_window_proc, hwnd, msg, wparam, lparam);
}

class WindowsKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& c : edit_keydowns) c = 0;
        keymenu_requests = 0;
        window = CreateWindowExW(0, L"STATIC", L"kalamora-wine-target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                                 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        original_window_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_window_proc)));
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 360, 120, window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        original_edit_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_edit_proc)));
        SetForegroundWindow(window);
        SetFocus(edit);
        pump_for(std::chrono::milliseconds(200));

        keyboard = std::make_unique<WindowsKeyboard>();
        WindowsKeyboardTesting::convert_own_windows(*keyboard, true);  // the editor is this process's window
        keyboard->start({});
        keyboard->set_telugu(true);
        WindowsKeyboardTesting::set_decision_observer(*keyboard, [this](const KeyDecision&) { ++handler_calls; });
    }

    void TearDown() override {
        keyboard->shutdown();
        DestroyWindow(window);
    }

    void pump_for(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) pump_once();
    }

    void pump_once() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }

    std::string text() {
        wchar_t buf[512];
        int n = GetWindowTextW(edit, buf, 512);
        return narrow(std::wstring(buf, static_cast<std::size_t>(n)));
    }

    // Waits, pumping messages, until the control shows wanted.
    bool wait_for_text(const std::string& wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (text() == wanted) return true;
            pump_once();
        }
        return text() == wanted;
    }

    // A user's key: injected by "someone else", without our mark.
    static void send_vk(WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.ki.dwExtraInfo = 0;
        SendInput(1, &in, sizeof in);
    }

    void tap(WORD vk) {
        send_vk(vk, false);
        send_vk(vk, true);
        pump_for(std::chrono::milliseconds(15));
    }

    void chord(WORD modifier, WORD vk) {
        send_vk(modifier, false);
        tap(vk);
        send_vk(modifier, true);
        pump_for(std::chrono::milliseconds(15));
    }

    // "\b" is Backspace.
    void type_user(const char* keys) {
        for (const char* p = keys; *p; ++p) {
            if (*p == '\b') {
                tap(VK_BACK);
                continue;
            }
            SHORT scan = VkKeyScanW(static_cast<wchar_t>(*p));
            const WORD vk = LOBYTE(scan);
            if (HIBYTE(scan) & 1) {
                chord(VK_SHIFT, vk);
            } else {
                tap(vk);
            }
        }
    }

    HWND window = nullptr;
    HWND edit = nullptr;
    std::unique_ptr<WindowsKeyboard> keyboard;
    std::atomic<int> handler_calls{0};
};

// Each case into an emptied control; every one ends its word.
TEST_F(WindowsKeyboardTest, TypedTextShowsWhatTheModeGives) {
    struct Case {
        bool telugu;
        const char* typed;
        const char* shows;
    };
    const Case cases[] = {
        {true, "namaskAram ", "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D "},
        {true, "amma\b ", "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D "},                // Backspace inside a word retypes it
        {true, "k~ n_na ", "\u0C15\u0C4D\u0C4D \u0C28\u0C4D\u200C\u0C28 "},  // symbols never arrive as themselves
        {false, "ka~_ ", "ka~_ "},                                           // English mode passes everything
    };
    for (const auto& c : cases) {
        SetWindowTextW(edit, L"");
        keyboard->set_telugu(c.telugu);
        // Runs on the hook thread behind the mode command: the mode is in
        // force before the first key.
        EXPECT_FALSE(WindowsKeyboardTesting::is_composing(*keyboard));
        type_user(c.typed);
        EXPECT_TRUE(wait_for_text(c.shows)) << c.typed << " gave " << text();
    }
}

TEST_F(WindowsKeyboardTest, CtrlChordsPassAndEndTheWord) {
    type_user("ka");
    ASSERT_TRUE(wait_for_text("\u0C15"));
    const int before = edit_keydowns['A'];
    chord(VK_CONTROL, 'A');
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(edit_keydowns['A'], before + 1);  // the chord reached the control
    EXPECT_FALSE(WindowsKeyboardTesting::is_composing(*keyboard));
}

TEST_F(WindowsKeyboardTest, OnlyOtherPeoplesInjectedKeysReachTheHandler) {
    type_user("k");
    ASSERT_TRUE(wait_for_text("\u0C15\u0C4D"));
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handler_calls.load(), 2);  // the user's press and release, none of our Unicode keys

    // Our own marked keys pass the hook untouched.
    WindowsKeyboardTesting::send_batch(*keyboard, 0, "\u0C05");
    EXPECT_TRUE(wait_for_text("\u0C15\u0C4D\u0C05"));
    EXPECT_EQ(handler_calls.load(), 2);
}

TEST_F(WindowsKeyboardTest, AFailingHookLetsTheKeyThroughAndSendsNothingHalfDone) {
    WindowsKeyboardTesting::set_decision_observer(*keyboard, [](const KeyDecision& d) {
        if (!d.pass) throw std::runtime_error("failure inside the hook");
    });
    type_user("ka");
    EXPECT_TRUE(wait_for_text("ka")) << text();
}

TEST_F(WindowsKeyboardTest, HotkeyFiresOffTheCallersThreadAndItsKeyIsSwallowed) {
    std::atomic<int> fired{0};
    std::atomic<bool> on_other_thread{false};
    const auto test_thread = std::this_thread::get_id();
    keyboard->register_hotkey(Hotkey::parse("alt+t"), [&] {
        on_other_thread = std::this_thread::get_id() != test_thread;
        ++fired;
    });
    const int before = edit_keydowns['T'];
    chord(VK_MENU, 'T');
    pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fired.load(), 1);
    EXPECT_TRUE(on_other_thread.load());
    EXPECT_EQ(edit_keydowns['T'], before);  // neither the press nor its repeat reached the control
    EXPECT_THROW(keyboard->register_hotkey(Hotkey::parse("alt+nope"), [] {}), KeyboardError);
    EXPECT_THROW(keyboard->register_hotkey(Hotkey::parse("Alt + T"), [] {}), KeyboardError);  // the same combination
    EXPECT_NO_THROW(keyboard->unregister_hotkey(Hotkey::parse("ALT+t")));
    EXPECT_THROW(keyboard->unregister_hotkey(Hotkey::parse("alt+t")), KeyboardError);
    chord(VK_MENU, 'T');
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(edit_keydowns['T'], before + 1);  // unbound: the chord reaches the control again
    EXPECT_EQ(fired.load(), 1);
}

TEST_F(WindowsKeyboardTest, AnAltOrWinHotkeyLeavesNoLoneModifierTap) {
    keyboard->set_telugu(false);
    std::atomic<int> fired{0};
    keyboard->register_hotkey(Hotkey::parse("alt+t"), [&] { ++fired; });
    tap(VK_MENU);  // a lone tap asks for the menu bar: the case being guarded against
    pump_for(std::chrono::milliseconds(100));
    ASSERT_EQ(keymenu_requests.load(), 1);
    chord(VK_MENU, 'T');
    pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(keymenu_requests.load(), 1);
    EXPECT_EQ(edit_keydowns[0xFF], 1);  // the key that means nothing came between
}

TEST_F(WindowsKeyboardTest, CapsLockAsHotkeyLeavesTheLockAlone) {
    std::atomic<int> fired{0};
    keyboard->register_hotkey(Hotkey::parse("caps lock"), [&] { ++fired; });
    const bool locked = (GetKeyState(VK_CAPITAL) & 1) != 0;
    tap(VK_CAPITAL);
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ((GetKeyState(VK_CAPITAL) & 1) != 0, locked);
    type_user("amma ");
    EXPECT_TRUE(wait_for_text("\u0C05\u0C2E\u0C4D\u0C2E ")) << text();
}

TEST_F(WindowsKeyboardTest, PunctuationHotkeysFire) {
    const struct {
        const char* hotkey;
        WORD vk;
    } cases[] = {{"ctrl+shift+,", VK_OEM_COMMA}, {"alt+.", VK_OEM_PERIOD}, {"ctrl+/", VK_OEM_2}};
    for (const auto& c : cases) {
        std::atomic<int> fired{0};
        keyboard->register_hotkey(Hotkey::parse(c.hotkey), [&] { ++fired; });
        const bool shift = std::string(c.hotkey).find("shift") != std::string::npos;
        const WORD mod = std::string(c.hotkey).rfind("alt", 0) == 0 ? VK_MENU : VK_CONTROL;
        send_vk(mod, false);
        if (shift) send_vk(VK_SHIFT, false);
        tap(c.vk);
        if (shift) send_vk(VK_SHIFT, true);
        send_vk(mod, true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fired == 0 && std::chrono::steady_clock::now() < end) pump_once();
        EXPECT_EQ(fired.load(), 1) << c.hotkey;
        keyboard->unregister_hotkey(Hotkey::parse(c.hotkey));
    }
}

TEST_F(WindowsKeyboardTest, AMouseClickEndsTheWord) {
    type_user("ka");
    ASSERT_TRUE(wait_for_text("\u0C15"));
    ASSERT_TRUE(WindowsKeyboardTesting::is_composing(*keyboard));
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    pump_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(WindowsKeyboardTesting::is_composing(*keyboard));
}

// A list the facility offers for "nenu" holds the dictionary word; Tab and
// Shift+Tab reach it without reaching the control, the ending key commits it.
TEST_F(WindowsKeyboardTest, TabsChooseASuggestionShownAtTheCaret) {
    const std::string word = "\u0C28\u0C47\u0C28\u0C41", rules = "\u0C28\u0C46\u0C28\u0C41";
    auto dictionary = std::make_shared<const WordDictionary>(WordDictionary::from_bytes(
        WordDictionary::build({{word, 1000}, {"\u0C28\u0C3E\u0C28\u0C41", 20}, {"\u0C2E\u0C40\u0C30\u0C41", 800}})));
    std::mutex told_mutex;
    std::vector<ShownSuggestions> told;  // on the hook thread
    keyboard->set_suggestion_listener([&](const ShownSuggestions& shown) {
        std::lock_guard<std::mutex> lock(told_mutex);
        told.push_back(shown);
    });
    // Learning on, with its file, as in the program: a picked word is saved
    // when its word ends.
    const std::filesystem::path learned_file = std::filesystem::temp_directory_path() / "kalamora-learned-test.txt";
    std::filesystem::remove(learned_file);
    auto learned = std::make_shared<LearnedWords>(learned_file);
    keyboard->set_suggester(std::make_shared<const Suggester>(dictionary, learned), SuggestionOptions{});
    const auto last_told = [&] {
        std::lock_guard<std::mutex> lock(told_mutex);
        return told.empty() ? ShownSuggestions{} : told.back();
    };
    RECT control{};
    GetWindowRect(edit, &control);

    struct Case {
        bool backwards;
        const char* end;
        std::string shows;
    };
    for (const Case& c : {Case{false, " ", word + " "}, Case{true, ".", word + "."}}) {
        SCOPED_TRACE(c.end);
        SetWindowTextW(edit, L"");
        type_user("nenu");
        ASSERT_TRUE(wait_for_text(rules)) << text();
        const ShownSuggestions offered = last_told();
        const auto& words = offered.list.words;
        const auto at = std::find(words.begin(), words.end(), word);
        ASSERT_NE(at, words.end()) << "the dictionary word is not offered";
        ASSERT_EQ(words[offered.list.highlighted], rules);
        // The caret at the word's start, in the control's first line.
        EXPECT_TRUE(offered.placed);
        EXPECT_TRUE(offered.x >= control.left && offered.x < control.right) << offered.x;
        EXPECT_TRUE(offered.y > control.top && offered.y < control.top + 40) << offered.y << " " << control.top;

        const std::size_t n = words.size(), index = static_cast<std::size_t>(at - words.begin());
        const std::size_t tabs =
            c.backwards ? (offered.list.highlighted + n - index) % n : (index + n - offered.list.highlighted) % n;
        for (std::size_t i = 0; i < tabs; ++i) {
            if (c.backwards) {
                chord(VK_SHIFT, VK_TAB);
            } else {
                tap(VK_TAB);
            }
        }
        EXPECT_TRUE(wait_for_text(word)) << text();
        EXPECT_EQ(edit_keydowns[VK_TAB], 0) << "Tab reached the control";
        type_user(c.end);
        EXPECT_TRUE(wait_for_text(c.shows)) << text();
        EXPECT_TRUE(last_told().list.words.empty()) << "the list stays after the word ended";
    }
    EXPECT_EQ(learned->count(word), 2u);
    std::filesystem::remove(learned_file);
}

TEST(WindowsAutostart, RunValueIsWrittenQuotedReadBackAndDeleted) {
    const std::filesystem::path program = L"C:\\Program Files\\Kalamora\\kalamora.exe";
    autostart::set_enabled(true, program);
    wchar_t data[512];
    DWORD size = sizeof data;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Kalamora",
                           RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(data), L"\"C:\\Program Files\\Kalamora\\kalamora.exe\"");

    autostart::set_enabled(false, program);
    size = sizeof data;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Kalamora",
                           RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_NO_THROW(autostart::set_enabled(false, program));  // a second delete is no error
}

// Once the hook thread has ended, a call that waits for it returns instead
// of waiting for ever.
TEST(WindowsKeyboardEnd, CallsThatWaitReturnAfterShutdown) {
    WindowsKeyboard keyboard;
    keyboard.shutdown();
    EXPECT_FALSE(WindowsKeyboardTesting::is_composing(keyboard));
    keyboard.set_suggestion_listener({});
    keyboard.start({});
}

}  // namespace
}  // namespace kalamora
