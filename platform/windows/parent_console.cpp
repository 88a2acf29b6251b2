#include "platform/windows/parent_console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace kalamora::win {
namespace {

bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool attach_parent_console() {
    // Redirected output (a file, a pipe, Wine's terminal) is kept as it is.
    if (usable(STD_OUTPUT_HANDLE) || usable(STD_ERROR_HANDLE)) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    if (!std::freopen("CONOUT$", "w", stdout) || !std::freopen("CONOUT$", "w", stderr)) return false;
    std::cout.clear();
    std::cerr.clear();
    return true;
}

}  // namespace kalamora::win
