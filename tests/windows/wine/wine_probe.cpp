// The Wine desktop tests' eyes inside Windows: finds windows by title and the
// tray icon, and reports where they are on the screen.
//   wine_probe window TITLE   -> "x y w h" of the visible top-level window
//   wine_probe tray           -> "x y w h" of the first icon in the tray
//   wine_probe popup          -> "x y w h" of an open Qt popup (a menu)
//   wine_probe focus TITLE    -> brings that window to the foreground
//   wine_probe foreground TITLE -> "x y w h" of that window if it is the foreground one
//   wine_probe move TITLE X Y W H -> moves that window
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

// The first icon of the tray: Wine shows each icon as a child window of its
// tray window (its standalone "Wine System Tray" or the taskbar's).
HWND tray_icon() {
    struct Found {
        HWND icon = nullptr;
    } found;
    EnumWindows(
        [](HWND top, LPARAM p) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(top, cls, 64);
            if (!IsWindowVisible(top) || !std::wcsstr(cls, L"tray")) return TRUE;
            EnumChildWindows(
                top,
                [](HWND child, LPARAM p) -> BOOL {
                    wchar_t cls[64];
                    GetClassNameW(child, cls, 64);
                    if (!IsWindowVisible(child) || !std::wcsstr(cls, L"tray_icon")) return TRUE;
                    reinterpret_cast<Found*>(p)->icon = child;
                    return FALSE;
                },
                p);
            return reinterpret_cast<Found*>(p)->icon ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.icon;
}

HWND qt_popup() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND top, LPARAM p) -> BOOL {
            wchar_t cls[128];
            GetClassNameW(top, cls, 128);
            if (!IsWindowVisible(top) || !std::wcsstr(cls, L"QWindowPopup")) return TRUE;
            *reinterpret_cast<HWND*>(p) = top;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"tray") == 0) return print_rect(tray_icon());
    if (argc == 2 && std::wcscmp(argv[1], L"popup") == 0) return print_rect(qt_popup());
    if (argc == 3 && std::wcscmp(argv[1], L"window") == 0) return print_rect(visible_window(argv[2]));
    if (argc == 3 && std::wcscmp(argv[1], L"focus") == 0) {
        HWND hwnd = visible_window(argv[2]);
        return hwnd && SetForegroundWindow(hwnd) ? 0 : 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"foreground") == 0) {
        HWND hwnd = visible_window(argv[2]);
        return hwnd && hwnd == GetForegroundWindow() ? print_rect(hwnd) : 1;
    }
    if (argc == 7 && std::wcscmp(argv[1], L"move") == 0) {
        HWND hwnd = visible_window(argv[2]);
        return hwnd && MoveWindow(hwnd, _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]), TRUE) ? 0 : 1;
    }
    std::fprintf(
        stderr,
        "usage: wine_probe window TITLE | tray | popup | focus TITLE | foreground TITLE | move TITLE X Y W H\n");
    return 2;
}
