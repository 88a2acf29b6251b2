// Typing into other programs under Wine, with the way chosen for each
// program: Wine's console (cmd in conhost) gets the Latin letters, converted
// when the word ends; Notepad gets Telugu while typing. The keys are a
// user's (SendInput without our mark); the text is read back from the
// programs themselves: Notepad's edit control by WM_GETTEXT, the console's
// screen buffer by a copy of this test attached to that console.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/transliterator.h"
#include "keyboard/hotkey.h"
#include "keyboard/typing_way.h"
#include "platform/windows/windows_keyboard.h"
#include "platform/windows/windows_keyboard_testing.h"

namespace kalamora {
namespace {

using namespace std::chrono_literals;

std::wstring widen(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string code_points(const std::string& text) {
    std::string out;
    for (wchar_t c : widen(text)) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// The Latin letters a user's keys leave: "\b" takes the one before it.
std::string resolve_backspaces(const std::string& keys) {
    std::string out;
    for (char c : keys) {
        if (c == '\b') {
            if (!out.empty()) out.pop_back();
        } else {
            out += c;
        }
    }
    return out;
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// --- a user's keys and clicks ------------------------------------------

INPUT key(WORD vk, bool up, ULONG_PTR mark = 0) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.ki.dwExtraInfo = mark;
    return in;
}

void send(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

// One key at a time, as a fast typist; "\b" is Backspace.
void type_user(const std::string& keys) {
    for (char c : keys) {
        if (c == '\b') {
            send({key(VK_BACK, false), key(VK_BACK, true)});
        } else {
            const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
            const WORD vk = LOBYTE(scan);
            if (HIBYTE(scan) & 1) {
                send({key(VK_SHIFT, false), key(vk, false), key(vk, true), key(VK_SHIFT, true)});
            } else {
                send({key(vk, false), key(vk, true)});
            }
        }
        std::this_thread::sleep_for(20ms);
    }
}

void click_at(POINT at) {
    INPUT in[3] = {};
    for (auto& i : in) i.type = INPUT_MOUSE;
    in[0].mi.dx = at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in[0].mi.dy = at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof(INPUT));
}

// --- the programs ------------------------------------------------------

struct FoundWindow {
    DWORD pid;
    const wchar_t* window_class;
    HWND found = nullptr;
};

HWND top_window(DWORD pid, const wchar_t* window_class) {
    FoundWindow want{pid, window_class};
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows passes our pointer back as an integer
            auto& wanted = *reinterpret_cast<FoundWindow*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[64];
            GetClassNameW(hwnd, cls, 64);
            if (!IsWindowVisible(hwnd) || owner != wanted.pid || lstrcmpiW(cls, wanted.window_class) != 0) return TRUE;
            wanted.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&want));
    return want.found;
}

std::string class_of(HWND hwnd) {
    wchar_t cls[64];
    const int n = hwnd ? GetClassNameW(hwnd, cls, 64) : 0;
    return narrow(std::wstring(cls, static_cast<std::size_t>(n > 0 ? n : 0)));
}

class Program {
public:
    Program(std::wstring command, DWORD flags, const wchar_t* title = nullptr) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.lpTitle = const_cast<wchar_t*>(title);
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi_)) {
            throw std::runtime_error("cannot start " + narrow(command));
        }
    }
    ~Program() {
        TerminateProcess(pi_.hProcess, 0);
        WaitForSingleObject(pi_.hProcess, 10000);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DWORD pid() const { return pi_.dwProcessId; }
    HANDLE process() const { return pi_.hProcess; }

    // Brings the window to the front, at its place on the screen.
    bool bring_forward(RECT place) {
        MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
        SetForegroundWindow(window);
        return wait_until([&] { return GetForegroundWindow() == window; }, 10s);
    }

    HWND window = nullptr;

private:
    PROCESS_INFORMATION pi_{};
};

class Notepad : public Program {
public:
    Notepad() : Program(L"notepad.exe", 0) {
        // Its window shown and active: it cannot take the foreground later.
        WaitForInputIdle(process(), 30000);
        wait_until([&] { return (window = top_window(pid(), L"Notepad")) != nullptr; });
        if (window) edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
        if (!edit) throw std::runtime_error("Notepad has no edit control");
    }

    std::string text() const {
        LRESULT length = 0;
        if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                 reinterpret_cast<PDWORD_PTR>(&length))) {
            return "(no answer)";
        }
        std::wstring buf(static_cast<std::size_t>(length) + 1, L'\0');
        LRESULT copied = 0;
        SendMessageTimeoutW(edit, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000,
                            reinterpret_cast<PDWORD_PTR>(&copied));
        buf.resize(static_cast<std::size_t>(copied));
        return narrow(buf);
    }

    // A point in the control below its first line, right of any short
    // text: a click there puts the caret at the end of that line.
    POINT empty_place() const {
        RECT r{};
        GetClientRect(edit, &r);
        POINT p{r.right - 20, r.bottom - 20};
        ClientToScreen(edit, &p);
        return p;
    }

    HWND edit = nullptr;
};

constexpr const wchar_t* CONSOLE_TITLE = L"kalamora-word-end-console";

// cmd in a console window of its own: conhost's, whose class is
// WineConsoleClass under Wine and ConsoleWindowClass on Windows.
class Console : public Program {
public:
    explicit Console(std::wstring self)
        : Program(L"cmd.exe /q /k", CREATE_NEW_CONSOLE, CONSOLE_TITLE), self_(std::move(self)) {
        wait_until([&] {
            window = FindWindowW(nullptr, CONSOLE_TITLE);
            return window && IsWindowVisible(window);
        });
        if (!window) throw std::runtime_error("the console window never showed");
        // conhost activates the window it shows: once it has, it cannot
        // take the foreground from the next program.
        wait_until([&] { return GetForegroundWindow() == window; }, 10s);
    }
    ~Console() { PostMessageW(window, WM_CLOSE, 0, 0); }  // conhost outlives cmd otherwise
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::string window_class() const { return class_of(window); }

    // The cursor's line up to the cursor, read from the screen buffer by a
    // copy of this program attached to the console (a process has one
    // console, and this one keeps its own output).
    std::string line() const {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        const std::wstring file = std::wstring(dir) + L"kalamora-console-line.bin";
        DeleteFileW(file.c_str());
        std::wstring command = L"\"" + self_ + L"\" --read-console " + std::to_wstring(pid()) + L" \"" + file + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                            &pi)) {
            return "(reader not started)";
        }
        WaitForSingleObject(pi.hProcess, 30000);
        DWORD status = 1;
        GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (status != 0) return "(reader failed " + std::to_string(status) + ")";
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "(no reading)";
        std::wstring cells(GetFileSize(h, nullptr) / sizeof(wchar_t), L'\0');
        DWORD got = 0;
        ReadFile(h, cells.data(), static_cast<DWORD>(cells.size() * sizeof(wchar_t)), &got, nullptr);
        CloseHandle(h);
        DeleteFileW(file.c_str());
        return narrow(cells);
    }

    // A point in the console below the typed line.
    POINT empty_place() const {
        RECT r{};
        GetClientRect(window, &r);
        POINT p{(r.left + r.right) / 2, r.bottom - 30};
        ClientToScreen(window, &p);
        return p;
    }

private:
    std::wstring self_;
};

int read_console(DWORD pid, const char* file) {
    FreeConsole();
    if (!AttachConsole(pid)) return 3;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) return 4;
    std::wstring cells(static_cast<std::size_t>(info.dwCursorPosition.X), L' ');
    DWORD n = 0;
    if (!cells.empty() && !ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()),
                                                       COORD{0, info.dwCursorPosition.Y}, &n)) {
        return 5;
    }
    cells.resize(n);
    CloseHandle(out);
    FreeConsole();
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 6;
    DWORD written = 0;
    WriteFile(h, cells.data(), static_cast<DWORD>(cells.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    return 0;
}

std::wstring own_path() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Wine 8's console host builds its input records from virtual keys only and
// drops Unicode keys (VK_PACKET), so no program can type Telugu into it.
// Asked of the console itself, with keys the hook lets pass.
std::optional<bool> console_takes_unicode_keys(const Console& console, const std::string& prompt) {
    const ULONG_PTR ours = static_cast<ULONG_PTR>(KALAMORA_INJECTED_MARK);
    INPUT unicode[2] = {};
    for (int i = 0; i < 2; ++i) {
        unicode[i].type = INPUT_KEYBOARD;
        unicode[i].ki.wScan = 0x0C05;
        unicode[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        unicode[i].ki.dwExtraInfo = ours;
    }
    send({unicode[0], unicode[1], key('X', false, ours), key('X', true, ours)});
    std::string shown;
    const bool arrived = wait_until([&] {
        shown = console.line();
        return shown.size() > prompt.size() && shown.back() == 'x';
    });
    if (!arrived) return std::nullopt;
    const bool taken = shown == prompt + "\u0C05x";
    const int typed = taken ? 2 : 1;
    for (int i = 0; i < typed; ++i) send({key(VK_BACK, false, ours), key(VK_BACK, true, ours)});
    if (!wait_until([&] { return console.line() == prompt; })) return std::nullopt;
    return taken;
}

// Only what Wine's console can be given: the ASCII keys.
std::string ascii_only(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) out += c;
    }
    return out;
}

const RECT NOTEPAD_PLACE{0, 0, 560, 260};
const RECT CONSOLE_PLACE{0, 300, 700, 700};

// A sentence with punctuation, Shift letters and a Backspace inside a word;
// a click comes in the middle of its last word.
const std::string BEFORE_CLICK = "nEnu bAguu\bnnAnu, meeru Ela unn";
const std::string AFTER_CLICK = "Aru?";

class WordEndUnderWine : public ::testing::Test {
protected:
    void start(TypingWayChooser chooser) {
        keyboard = std::make_unique<WindowsKeyboard>();
        keyboard->start({});
        keyboard->set_typing_way(std::move(chooser));
        keyboard->set_telugu(true);
        // Counted for the failure messages: keys that reached the hook.
        WindowsKeyboardTesting::set_decision_observer(*keyboard, [this](const KeyDecision&) { ++decisions; });
        // Runs on the hook thread behind those commands: they are in force
        // before the first key.
        WindowsKeyboardTesting::is_composing(*keyboard);
    }

    void TearDown() override {
        if (keyboard) keyboard->shutdown();
    }

    std::unique_ptr<WindowsKeyboard> keyboard;
    std::atomic<int> decisions{0};
};

// The automatic choice: the console by the word's end, Notepad live; each
// with a click in the middle of the last word, which ends it.
TEST_F(WordEndUnderWine, TheConsoleGetsTheWordAtItsEndAndNotepadWhileTyping) {
    Console console(own_path());
    Notepad notepad;
    ASSERT_TRUE(console.bring_forward(CONSOLE_PLACE));
    const std::string prompt = console.line();
    const std::optional<bool> asked = console_takes_unicode_keys(console, prompt);
    ASSERT_TRUE(asked.has_value()) << "the console's line never showed the keys sent to it: " << console.line();
    const bool unicode_keys = *asked;
    if (!unicode_keys) std::printf("[          ] this console host drops Unicode keys: only its ASCII is checked\n");

    start(TypingWayChooser());
    const std::string wanted = transliterate(resolve_backspaces(BEFORE_CLICK)) + transliterate(AFTER_CLICK);

    // The console: Latin letters while the word is open.
    ASSERT_TRUE(console.bring_forward(CONSOLE_PLACE));
    type_user("nEnu");
    EXPECT_TRUE(wait_until([&] { return console.line() == prompt + "nEnu"; })) << console.line();
    type_user(BEFORE_CLICK.substr(4));
    // The click converts the open word where it stands: the console's
    // caret stays.
    click_at(console.empty_place());
    type_user(AFTER_CLICK);
    const std::string console_wanted = prompt + (unicode_keys ? wanted : ascii_only(wanted));
    std::string got;
    EXPECT_TRUE(wait_until([&] { return (got = console.line()) == console_wanted; }))
        << console.window_class() << "\nwanted " << code_points(console_wanted) << "\ngot    " << code_points(got);

    // Notepad: Telugu while the word is open.
    ASSERT_TRUE(notepad.bring_forward(NOTEPAD_PLACE));
    type_user("nEnu");
    EXPECT_TRUE(wait_until([&] { return notepad.text() == transliterate("nEnu"); })) << notepad.text();
    type_user(BEFORE_CLICK.substr(4));
    ASSERT_TRUE(wait_until([&] { return notepad.text() == transliterate(resolve_backspaces(BEFORE_CLICK)); }))
        << code_points(notepad.text()) << "\nforeground " << class_of(GetForegroundWindow()) << ", console "
        << console.line() << ", hook decisions " << decisions;
    // The click may move the caret (here to where it is, the text's end):
    // the word ends, and the next letter starts a new one.
    click_at(notepad.empty_place());
    type_user(AFTER_CLICK);
    EXPECT_TRUE(wait_until([&] { return (got = notepad.text()) == wanted; }))
        << "wanted " << code_points(wanted) << "\ngot    " << code_points(got);
}

// config.json's list adds programs: Notepad named there gets the Latin
// letters, converted at the word's end. A mode change ends the word too,
// once the hotkey's Alt is up (before, Backspaces would be shortcuts):
// released together with the hotkey, and held until the mode has changed.
TEST_F(WordEndUnderWine, AProgramAddedToTheListGetsTheWordAtItsEndAlsoAtAModeChange) {
    Notepad notepad;
    ASSERT_TRUE(notepad.bring_forward(NOTEPAD_PLACE));
    start(TypingWayChooser(TypingWay::automatic, {"NOTEPAD.EXE"}));
    keyboard->register_hotkey(Hotkey::parse("alt+e"), [this] { keyboard->set_telugu(false); });
    keyboard->register_hotkey(Hotkey::parse("alt+t"), [this] { keyboard->set_telugu(true); });

    std::string got;
    std::string before;  // the text from earlier cases
    for (const bool alt_held : {false, true}) {
        SCOPED_TRACE(alt_held ? "Alt held until the mode changed" : "Alt released with the hotkey");
        type_user("nEnu");
        EXPECT_TRUE(wait_until([&] { return notepad.text() == before + "nEnu"; })) << notepad.text();
        type_user(" amma");
        EXPECT_TRUE(wait_until([&] { return notepad.text() == before + transliterate("nEnu ") + "amma"; }))
            << notepad.text();
        send({key(VK_MENU, false), key('E', false), key('E', true)});
        if (alt_held) {
            ASSERT_TRUE(wait_until([&] { return !WindowsKeyboardTesting::is_composing(*keyboard); }));
            EXPECT_EQ(notepad.text(), before + transliterate("nEnu ") + "amma");  // nothing typed under Alt
        }
        send({key(VK_MENU, true)});
        const std::string converted = before + transliterate("nEnu amma");
        EXPECT_TRUE(wait_until([&] { return (got = notepad.text()) == converted; }))
            << "wanted " << code_points(converted) << "\ngot    " << code_points(got);
        type_user(" ok ");  // English now: as typed
        EXPECT_TRUE(wait_until([&] { return (got = notepad.text()) == converted + " ok "; }))
            << "wanted " << code_points(converted + " ok ") << "\ngot    " << code_points(got);
        before = got;
        send({key(VK_MENU, false), key('T', false), key('T', true), key(VK_MENU, true)});
        // Telugu again once a letter opens a word.
        ASSERT_TRUE(wait_until([&] {
            type_user("k");
            const bool telugu = WindowsKeyboardTesting::is_composing(*keyboard);
            type_user("\b");
            wait_until([&] { return notepad.text() == before; });
            return telugu;
        }));
    }
}

}  // namespace
}  // namespace kalamora

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--read-console") {
        return kalamora::read_console(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
