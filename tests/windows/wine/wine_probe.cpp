// The Wine desktop tests' eyes inside Windows: finds windows by title and the
// tray icon, and reports where they are on the screen.
//   wine_probe window TITLE   -> "x y w h" of the visible top-level window
//   wine_probe tray           -> "x y w h" of the first icon in the tray
//   wine_probe focus TITLE    -> brings that window to the foreground
//   wine_probe close TITLE    -> asks that window to close
// Exit status 1 when the window is not there.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

int print_rect(HWND hwnd) {
    RECT r;
    if (!hwnd || !GetWindowRect(hwnd, &r)) return 1;
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
}

HWND visible_window(const wchar_t* title) {
    HWND hwnd = FindWindowW(nullptr, title);
    return hwnd && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

// Wine's tray draws each icon in a child window of the tray window.
HWND tray_icon() {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!tray) return nullptr;
    struct Found {
        HWND icon = nullptr;
    } found;
    EnumChildWindows(
        tray,
        [](HWND child, LPARAM p) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(child, cls, 64);
            if (IsWindowVisible(child) && std::wcsstr(cls, L"tray_icon")) {
                reinterpret_cast<Found*>(p)->icon = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.icon;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"tray") == 0) return print_rect(tray_icon());
    if (argc == 3 && std::wcscmp(argv[1], L"window") == 0) return print_rect(visible_window(argv[2]));
    if (argc == 3 && std::wcscmp(argv[1], L"focus") == 0) {
        HWND hwnd = visible_window(argv[2]);
        return hwnd && SetForegroundWindow(hwnd) ? 0 : 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"close") == 0) {
        HWND hwnd = visible_window(argv[2]);
        return hwnd && PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: wine_probe window TITLE | tray | focus TITLE | close TITLE\n");
    return 2;
}
