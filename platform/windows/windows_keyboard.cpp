#include "platform/windows/windows_keyboard.h"

#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <functional>

#include "system/error_text.h"
#include "engine/utf8.h"
#include "keyboard/command_queue.h"
#include "keyboard/hotkey.h"
#include "keyboard/hotkey_registry.h"
#include "keyboard/key_handler.h"
#include "keyboard/suggestion_reporter.h"
#include "keyboard/word_end_typing.h"
#include "platform/windows/hook_watchdog.h"
#include "platform/windows/vk_names.h"
#include "platform/windows/win_handles.h"
#include "platform/windows/windows_keyboard_testing.h"

namespace kalamora {

using namespace win;

namespace {

constexpr UINT_PTR WATCHDOG_TIMER = 1;
constexpr UINT RUN_COMMANDS = WM_APP + 1;
// A virtual key no keyboard has and no application acts on.
constexpr WORD MASK_KEY = 0xFF;

std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    auto decoded = utf8::decode(text);
    if (!decoded) return out;
    for (char32_t cp : *decoded) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string from_utf16(const wchar_t* text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        char32_t cp = static_cast<char16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
        }
        utf8::append(out, cp);
    }
    return out;
}

bool down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

INPUT key_input(WORD vk, WORD scan, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags;
    in.ki.dwExtraInfo = static_cast<ULONG_PTR>(KALAMORA_INJECTED_MARK);
    return in;
}

DWORD integrity_level(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<BYTE> buf(size ? size : 1);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) return 0;
    auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data());
    return *GetSidSubAuthority(label->Label.Sid, *GetSidSubAuthorityCount(label->Label.Sid) - 1);
}

}  // namespace

struct WindowsKeyboard::Impl {
    static Impl* instance;  // low-level hooks carry no user data

    std::thread hook_thread;
    std::atomic<DWORD> hook_thread_id{0};
    DWORD hook_error = 0;
    UniqueHook keyboard_hook, mouse_hook;
    UniqueWinEventHook foreground_hook;
    HWND message_window = nullptr;
    HookWatchdog watchdog;
    DWORD own_integrity = 0;

    // Hook thread: the handler, with its buffer and its copy of the mode.
    KeyHandler handler;
    bool started = false;
    FailureReporter report_failure;
    WindowsKeyboardTesting::DecisionObserver observer;
    std::vector<INPUT> batch;

    // Commands from other threads, run on the hook thread in order.
    CommandQueue commands{[this] { PostThreadMessageW(hook_thread_id, RUN_COMMANDS, 0, 0); }};

    HotkeyRegistry hotkeys;
    std::set<DWORD> held;       // keys down, for firing a hotkey once per press
    std::set<DWORD> swallowed;  // hotkey keys down, taken from the applications

    // Programs that decide themselves what Backspace removes get the Latin
    // letters, converted once the word ends; chosen as a word starts, from
    // the foreground window's class and its process's file name.
    TypingWayChooser typing_way;
    WordEndTyping word_end_typing;
    bool word_at_end = false;
    bool click_keeps_caret = false;
    HWND named_window = nullptr;
    std::vector<std::string> program_names;

    const std::vector<std::string>& program_of(HWND fg) {
        if (fg == named_window) return program_names;
        named_window = fg;
        program_names.clear();
        if (!fg) return program_names;
        wchar_t buf[MAX_PATH];
        const int n = GetClassNameW(fg, buf, MAX_PATH);
        if (n > 0) program_names.push_back(from_utf16(buf, n));
        DWORD pid = 0;
        GetWindowThreadProcessId(fg, &pid);
        if (UniqueHandle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)}) {
            DWORD size = MAX_PATH;
            if (QueryFullProcessImageNameW(process.get(), 0, buf, &size)) {
                std::string path = from_utf16(buf, static_cast<int>(size));
                const auto slash = path.find_last_of("\\/");
                program_names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
            }
        }
        return program_names;
    }

    // The word ends where the caret may have moved: Latin letters waiting
    // for their word's end stay as typed.
    void end_word() {
        handler.end_word();
        word_end_typing.abandon();
        pending_finish.reset();
    }

    // A mode change ends the word where the caret stands, but the hotkey's
    // Ctrl, Alt or Win is usually still down, and Backspaces and letters
    // typed then would be shortcuts: the word's edit waits until they are
    // released.
    std::optional<KeyDecision> pending_finish;

    // Ctrl, Alt or Win, whichever side (Wine names either Alt VK_MENU).
    static DWORD modifier_kind(DWORD vk) {
        switch (vk) {
            case VK_LCONTROL:
            case VK_RCONTROL:
                return VK_CONTROL;
            case VK_LMENU:
            case VK_RMENU:
                return VK_MENU;
            case VK_RWIN:
                return VK_LWIN;
            default:
                return vk;
        }
    }

    static bool command_modifier(DWORD vk) {
        const DWORD kind = modifier_kind(vk);
        return kind == VK_CONTROL || kind == VK_MENU || kind == VK_LWIN;
    }

    // Ctrl, Alt or Win down, apart from the kind of key being released now
    // (the hook sees its release before the key state does).
    static bool command_modifiers_down(DWORD releasing = 0) {
        for (DWORD vk : {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN}) {
            if (modifier_kind(vk) != modifier_kind(releasing) && down(static_cast<int>(vk))) return true;
        }
        return false;
    }

    // The word's edit in one batch, behind the key given first (if any).
    void send_edit(const KeyDecision& d, const INPUT* first = nullptr) {
        batch.clear();
        if (first) batch.push_back(*first);
        append_backspaces(batch, d.erase_count);
        append_text(batch, d.text);
        send(batch);
    }

    // The mode changed: the open word's Latin letters become its Telugu,
    // now or once the modifiers are up.
    void finish_for_mode_change() {
        pending_finish.reset();
        if (!word_at_end || word_end_typing.latin_shown() == 0) return;
        KeyDecision d = word_end_typing.finish(handler.buffer().get_telugu());
        if (command_modifiers_down()) {
            pending_finish = std::move(d);
            return;
        }
        send_edit(d);
    }

    // The suggestion list. The suggester is kept apart from the handler,
    // which start() makes anew.
    std::shared_ptr<const Suggester> suggester;
    SuggestionOptions suggestion_options;
    // The caret is asked for at every change: the application may not yet
    // have read the keys before a word (a Return), so at its first letter
    // the caret can still be a line behind.
    SuggestionReporter reporter{SuggestionReporter::Placing::every_change};

    void report_suggestions() noexcept { reporter.report(handler.suggestions(), place_list); }

    // Below the caret where the focused thread reports one; else below the
    // focused control (or the foreground window).
    static void place_list(ShownSuggestions& shown) {
        shown.placed = false;
        HWND fg = GetForegroundWindow();
        if (!fg) return;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(fg, nullptr), &info) != 0;
        if (known && info.hwndCaret && info.rcCaret.bottom > info.rcCaret.top) {
            POINT caret{info.rcCaret.left, info.rcCaret.bottom};
            if (ClientToScreen(info.hwndCaret, &caret)) {
                shown.x = caret.x;
                shown.y = caret.y;
                shown.placed = true;
                return;
            }
        }
        RECT r{};
        if (GetWindowRect(known && info.hwndFocus ? info.hwndFocus : fg, &r)) {
            shown.x = r.left;
            shown.y = r.bottom;
            shown.placed = true;
        }
    }

    WORD backspace_scan = static_cast<WORD>(MapVirtualKeyW(VK_BACK, MAPVK_VK_TO_VSC));
    std::atomic<bool> stopped{false};
    std::mutex timing_mutex;
    WindowsKeyboardTesting::CallbackTiming last_timing;

    void post(std::function<void()> fn) { commands.post(std::move(fn)); }
    // Runs fn on the hook thread and waits for it; returns at once, unrun,
    // once the hook thread has ended.
    void run_and_wait(const std::function<void()>& fn) { commands.run_and_wait(fn); }

    void send(std::vector<INPUT>& inputs) {
        if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        inputs.clear();
    }

    void append_backspaces(std::vector<INPUT>& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(key_input(VK_BACK, backspace_scan, 0));
            out.push_back(key_input(VK_BACK, backspace_scan, KEYEVENTF_KEYUP));
        }
    }

    void append_text(std::vector<INPUT>& out, const std::string& text) {
        for (char16_t unit : to_utf16(text)) {
            out.push_back(key_input(0, unit, KEYEVENTF_UNICODE));
            out.push_back(key_input(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
        }
    }

    // The key's name: a fixed English name, or the character it types in
    // the focused window's layout, without touching dead-key state.
    std::string key_name(const KBDLLHOOKSTRUCT& k, HWND fg, const KeyEvent& event) {
        std::string name = named_key(k.vkCode);
        if (!name.empty()) return name;
        BYTE state[256] = {};
        if (event.modifiers.shift) state[VK_SHIFT] = 0x80;
        if (event.caps_lock) state[VK_CAPITAL] = 0x01;
        HKL layout = GetKeyboardLayout(fg ? GetWindowThreadProcessId(fg, nullptr) : 0);
        wchar_t buf[8];
        // Flag 4: leave the keyboard state (dead keys) as it is.
        int n = ToUnicodeEx(k.vkCode, k.scanCode, state, buf, 8, 4, layout);
        if (n <= 0) return {};
        return from_utf16(buf, n);
    }

    // True when the focused window runs at a higher integrity level than we
    // do (our input would be dropped there) or is our own: its keys pass
    // untouched.
    HWND checked_window = nullptr;
    bool checked_out_of_reach = false;
    bool own_windows_converted = false;

    bool out_of_reach(HWND fg) {
        if (!fg) return false;
        if (fg == checked_window) return checked_out_of_reach;  // asked once per window
        checked_window = fg;
        checked_out_of_reach = query_out_of_reach(fg);
        return checked_out_of_reach;
    }

    bool query_out_of_reach(HWND fg) {
        DWORD pid = 0;
        GetWindowThreadProcessId(fg, &pid);
        // Kalamora's own windows take the keys as typed.
        if (pid == GetCurrentProcessId()) return !own_windows_converted;
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
        HANDLE token = nullptr;
        if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return false;
        return integrity_level(UniqueHandle(token).get()) > own_integrity;
    }

    static Modifiers held_modifiers() {
        Modifiers mods;
        mods.ctrl = down(VK_CONTROL);
        mods.alt = down(VK_MENU);
        mods.shift = down(VK_SHIFT);
        mods.win = down(VK_LWIN) || down(VK_RWIN);
        return mods;
    }

    // Fires the hotkeys this press completes; true when it completed one.
    // Reads the modifiers into mods when the key ends a hotkey, so the key
    // event reuses them.
    bool match_hotkeys(DWORD vk, std::optional<Modifiers>& mods) {
        const std::string name = hotkey_name(vk);
        if (name.empty() || !hotkeys.binds_key(name)) return false;
        mods = held_modifiers();
        auto callbacks = hotkeys.matching(name, *mods);
        if (callbacks.empty()) return false;
        // The callbacks only post to the GUI thread: called here, in order.
        for (auto& callback : callbacks) callback();
        // The application saw Alt or Win go down and will see it go up with
        // nothing between, as a lone tap that opens the menu bar or the Start
        // menu: a key that means nothing goes between.
        if (mods->alt || mods->win) {
            INPUT mask[2] = {key_input(MASK_KEY, 0, 0), key_input(MASK_KEY, 0, KEYEVENTF_KEYUP)};
            SendInput(2, mask, sizeof(INPUT));
        }
        return true;
    }

    // Where the pointer is, from the mouse hook (asking the system costs a
    // round trip to the X server under Wine at every key).
    POINT pointer{};
    bool pointer_known = false;

    // Under Wine's desktop the X server hands a key to the window under the
    // pointer, and Wine gives a key that lands on a window of Kalamora's
    // (the suggestion list, the settings) to our own thread, which has no
    // focus, so it is dropped: the application never sees it. A key we let
    // through while the pointer rests on one of our windows, and another
    // program has the focus, is therefore taken and sent again, which goes
    // to the focused window. On Windows itself the copy arrives as the key
    // would have.
    bool pointer_on_own_window(HWND fg) const {
        if (!fg) return false;
        DWORD pid = 0;
        GetWindowThreadProcessId(fg, &pid);
        if (pid == GetCurrentProcessId()) return false;
        POINT pt = pointer;
        if (!pointer_known && !GetCursorPos(&pt)) return false;
        HWND under = WindowFromPoint(pt);
        if (!under) return false;
        pid = 0;
        GetWindowThreadProcessId(under, &pid);
        return pid == GetCurrentProcessId();
    }

    // Lets the key go on to the application, sending it ourselves where it
    // would not arrive (see pointer_on_own_window).
    LRESULT let_through(int code, WPARAM wparam, LPARAM lparam, const KBDLLHOOKSTRUCT& k, HWND fg) {
        if ((k.flags & LLKHF_INJECTED) || !pointer_on_own_window(fg))
            return CallNextHookEx(nullptr, code, wparam, lparam);
        DWORD flags = (k.flags & LLKHF_EXTENDED) ? KEYEVENTF_EXTENDEDKEY : 0;
        if (k.flags & LLKHF_UP) flags |= KEYEVENTF_KEYUP;
        INPUT again = key_input(static_cast<WORD>(k.vkCode), static_cast<WORD>(k.scanCode), flags);
        SendInput(1, &again, sizeof(INPUT));
        return 1;
    }

    LRESULT on_keyboard(int code, WPARAM wparam, LPARAM lparam) {
        if (code != HC_ACTION) return CallNextHookEx(nullptr, code, wparam, lparam);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the hook API passes the event as a pointer in lparam
        const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        if (k.dwExtraInfo == static_cast<ULONG_PTR>(KALAMORA_INJECTED_MARK)) {
            return CallNextHookEx(nullptr, code, wparam, lparam);
        }
        const auto started_at = std::chrono::steady_clock::now();
        watchdog.on_hook_event(HookWatchdog::Clock::now());
        const bool is_down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
        std::optional<Modifiers> mods;  // read at most once per key
        // A key that completes a hotkey is swallowed, with its repeats and
        // its release.
        if (is_down) {
            if (held.insert(k.vkCode).second && match_hotkeys(k.vkCode, mods))
                swallowed.insert(k.vkCode);  // once per press
            if (swallowed.count(k.vkCode)) return 1;
        } else {
            held.erase(k.vkCode);
            if (swallowed.erase(k.vkCode)) return 1;
        }
        if (pending_finish) {
            // The last modifier of the hotkey goes up: it is taken and sent
            // again ahead of the word's edit, so the program sees the word
            // typed without it.
            if (!is_down && command_modifier(k.vkCode) && !command_modifiers_down(k.vkCode)) {
                const KeyDecision d = *pending_finish;
                pending_finish.reset();
                const DWORD flags = KEYEVENTF_KEYUP | ((k.flags & LLKHF_EXTENDED) ? KEYEVENTF_EXTENDEDKEY : 0);
                const INPUT release = key_input(static_cast<WORD>(k.vkCode), static_cast<WORD>(k.scanCode), flags);
                send_edit(d, &release);
                return 1;
            }
            // Another key while they are down is a shortcut that may move
            // the caret: the Latin letters stay.
            if (is_down && !command_modifier(k.vkCode)) pending_finish.reset();
        }

        HWND fg = GetForegroundWindow();
        if (!started || !handler.telugu_on()) return let_through(code, wparam, lparam, k, fg);
        if (is_down && out_of_reach(fg)) {
            end_word();
            report_suggestions();
            return CallNextHookEx(nullptr, code, wparam, lparam);
        }
        KeyEvent event;
        event.kind = is_down ? KeyKind::down : KeyKind::up;
        event.caps_lock = (GetKeyState(VK_CAPITAL) & 1) != 0;
        event.modifiers = mods ? *mods : held_modifiers();
        event.name = key_name(k, fg, event);
        if (event.name.empty()) return let_through(code, wparam, lparam, k, fg);

        const std::string before = handler.buffer().get_telugu();
        if (is_down && !handler.buffer().is_active()) {
            word_end_typing.abandon();
            word_at_end = typing_way.at_word_end(program_of(fg));
            click_keeps_caret = word_at_end && TypingWayChooser::click_keeps_caret(program_of(fg));
        }
        KeyDecision decision = handler.handle_key_event(event);
        if (word_at_end) decision = word_end_typing.on_key(event, before, decision);
        if (observer) observer(decision);
        batch.clear();
        append_backspaces(batch, decision.erase_count);
        append_text(batch, decision.text);
        // A key that ends a converted word goes behind it: taken here and
        // sent again, in the same batch.
        const bool again = decision.pass && !batch.empty();
        if (again) {
            DWORD flags = (k.flags & LLKHF_EXTENDED) ? KEYEVENTF_EXTENDEDKEY : 0;
            batch.push_back(key_input(static_cast<WORD>(k.vkCode), static_cast<WORD>(k.scanCode), flags));
        }
        const auto decided = std::chrono::steady_clock::now();
        const std::size_t events = batch.size();
        // One SendInput for the whole decision, from inside the callback,
        // keeps its order against the user's next key.
        send(batch);
        if (is_down) {
            const auto ns = [&](auto end) {
                return std::chrono::duration_cast<std::chrono::nanoseconds>(end - started_at).count();
            };
            std::lock_guard<std::mutex> lock(timing_mutex);
            last_timing = {ns(decided), ns(std::chrono::steady_clock::now()), events};
        }
        report_suggestions();
        if (decision.pass && !again) return let_through(code, wparam, lparam, k, fg);
        return 1;
    }

    LRESULT on_mouse(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HC_ACTION) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the hook API passes the event as a pointer in lparam
            pointer = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam)->pt;
            pointer_known = true;
        }
        if (code == HC_ACTION && (wparam == WM_LBUTTONDOWN || wparam == WM_RBUTTONDOWN || wparam == WM_MBUTTONDOWN)) {
            if (word_at_end && click_keeps_caret && word_end_typing.latin_shown() > 0) {
                // A console selects on a click and leaves the caret: the
                // word is converted where it stands.
                const KeyDecision d = word_end_typing.finish(handler.buffer().get_telugu());
                handler.end_word();
                batch.clear();
                append_backspaces(batch, d.erase_count);
                append_text(batch, d.text);
                send(batch);
            } else {
                end_word();
            }
            report_suggestions();
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static LRESULT CALLBACK keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
        if (!instance) return CallNextHookEx(nullptr, code, wparam, lparam);
        try {
            return instance->on_keyboard(code, wparam, lparam);
        } catch (...) {
            // Fail open: nothing half built is sent, the word ends and the
            // key goes on.
            instance->batch.clear();
            instance->end_word();
            instance->report_suggestions();
            try {
                if (instance->report_failure) {
                    instance->report_failure("Keyboard hook: " + describe_exception(std::current_exception()));
                }
            } catch (...) {
            }
            return CallNextHookEx(nullptr, code, wparam, lparam);
        }
    }
    static LRESULT CALLBACK mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
        return instance ? instance->on_mouse(code, wparam, lparam) : CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static void CALLBACK foreground_proc(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
        if (!instance) return;
        instance->end_word();
        instance->report_suggestions();
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        Impl* self = instance;
        if (self) {
            if (msg == WM_INPUT) {
                self->watchdog.on_raw_input(HookWatchdog::Clock::now());
            } else if (msg == WM_TIMER && wparam == WATCHDOG_TIMER) {
                if (self->watchdog.should_reinstall(HookWatchdog::Clock::now())) self->reinstall();
            } else if (msg == WM_WTSSESSION_CHANGE && wparam == WTS_SESSION_UNLOCK) {
                self->reinstall();
            }
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    void install_hooks() {
        HINSTANCE module = GetModuleHandleW(nullptr);
        keyboard_hook.reset(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, module, 0));
        // The reason is per thread: read here, on the thread that failed.
        if (!keyboard_hook) hook_error = GetLastError();
        mouse_hook.reset(SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, module, 0));
    }

    void remove_hooks() {
        keyboard_hook.reset();
        mouse_hook.reset();
    }

    void reinstall() {
        remove_hooks();
        install_hooks();
        watchdog.on_reinstalled();
    }

    // Zero when the hook was installed, else its GetLastError().
    void run(std::promise<DWORD>& ready) {
        hook_thread_id = GetCurrentThreadId();
        commands.bind_owner();
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue

        WNDCLASSW wc{};
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KalamoraKeyboard";
        RegisterClassW(&wc);
        message_window =
            CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        if (message_window) {
            RAWINPUTDEVICE device{0x01, 0x06, RIDEV_INPUTSINK, message_window};  // keyboards, in the background too
            RegisterRawInputDevices(&device, 1, sizeof device);
            WTSRegisterSessionNotification(message_window, NOTIFY_FOR_THIS_SESSION);
            SetTimer(message_window, WATCHDOG_TIMER, 1000, nullptr);
        }
        install_hooks();
        foreground_hook.reset(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                              foreground_proc, 0, 0, WINEVENT_OUTOFCONTEXT));
        ready.set_value(keyboard_hook ? 0 : hook_error ? hook_error : ERROR_GEN_FAILURE);

        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == RUN_COMMANDS) {
                commands.run_pending();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Commands posted before the end still run; later ones are dropped,
        // and whoever waits on one is released.
        commands.run_pending();
        commands.close();

        remove_hooks();
        foreground_hook.reset();
        if (message_window) {
            WTSUnRegisterSessionNotification(message_window);
            DestroyWindow(message_window);
        }
    }
};

WindowsKeyboard::Impl* WindowsKeyboard::Impl::instance = nullptr;

WindowsKeyboard::WindowsKeyboard() : impl_(std::make_unique<Impl>()) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        impl_->own_integrity = integrity_level(UniqueHandle(token).get());
    }
    Impl::instance = impl_.get();
    std::promise<DWORD> ready;
    auto started = ready.get_future();
    Impl* impl = impl_.get();
    impl_->hook_thread = std::thread([impl, &ready] { impl->run(ready); });
    if (const DWORD error = started.get()) {
        shutdown();
        throw KeyboardError("cannot install the keyboard hook (error " + std::to_string(error) + ")");
    }
}

WindowsKeyboard::~WindowsKeyboard() { shutdown(); }

void WindowsKeyboard::shutdown() {
    if (impl_->stopped.exchange(true)) return;
    if (impl_->hook_thread.joinable()) {
        PostThreadMessageW(impl_->hook_thread_id, WM_QUIT, 0, 0);
        impl_->hook_thread.join();
    }
    Impl::instance = nullptr;
}

void WindowsKeyboard::start(FailureReporter report_failure) {
    Impl& d = *impl_;
    d.run_and_wait([&d, &report_failure] {
        d.report_failure = report_failure;
        d.handler = KeyHandler(std::move(report_failure));
        d.handler.set_suggester(d.suggester, d.suggestion_options);
        d.started = true;
    });
}

void WindowsKeyboard::set_telugu(bool on) {
    Impl& d = *impl_;
    d.post([&d, on] {
        if (d.handler.telugu_on() != on) d.finish_for_mode_change();
        d.handler.set_telugu(on);
        d.word_end_typing.abandon();
        d.report_suggestions();
    });
}

void WindowsKeyboard::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    Impl& d = *impl_;
    d.post([&d, suggester = std::move(suggester), options] {
        d.suggester = suggester;
        d.suggestion_options = options;
        d.handler.set_suggester(suggester, options);
    });
}

void WindowsKeyboard::set_typing_way(TypingWayChooser chooser) {
    Impl& d = *impl_;
    d.post([&d, chooser = std::move(chooser)] { d.typing_way = chooser; });
}

void WindowsKeyboard::set_suggestion_listener(SuggestionListener listener) {
    Impl& d = *impl_;
    d.run_and_wait([&] { d.reporter.set_listener(std::move(listener)); });
}

void WindowsKeyboard::register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) {
    impl_->hotkeys.add(hotkey, std::move(callback));
}

void WindowsKeyboard::unregister_hotkey(const Hotkey& hotkey) { impl_->hotkeys.remove(hotkey); }

void WindowsKeyboardTesting::convert_own_windows(WindowsKeyboard& keyboard, bool convert) {
    WindowsKeyboard::Impl& d = *keyboard.impl_;
    d.run_and_wait([&d, convert] {
        d.own_windows_converted = convert;
        d.checked_window = nullptr;
    });
}

bool WindowsKeyboardTesting::is_composing(WindowsKeyboard& keyboard) {
    WindowsKeyboard::Impl& d = *keyboard.impl_;
    bool active = false;
    d.run_and_wait([&] { active = d.handler.buffer().is_active(); });
    return active;
}

void WindowsKeyboardTesting::set_decision_observer(WindowsKeyboard& keyboard, DecisionObserver observer) {
    WindowsKeyboard::Impl& d = *keyboard.impl_;
    d.run_and_wait([&] { d.observer = std::move(observer); });
}

void WindowsKeyboardTesting::send_batch(WindowsKeyboard& keyboard, std::size_t erase_count, const std::string& text) {
    std::vector<INPUT> inputs;
    keyboard.impl_->append_backspaces(inputs, erase_count);
    keyboard.impl_->append_text(inputs, text);
    keyboard.impl_->send(inputs);
}

WindowsKeyboardTesting::CallbackTiming WindowsKeyboardTesting::last_callback_timing(const WindowsKeyboard& keyboard) {
    std::lock_guard<std::mutex> lock(keyboard.impl_->timing_mutex);
    return keyboard.impl_->last_timing;
}

}  // namespace kalamora
