/*
 * Turns starting at logon on or off for the current user by writing or deleting one registry
 * value. Failures are thrown with the system's message, but deleting a value that is absent counts
 * as success.
 */
#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/autostart.h"

namespace kalamora::autostart {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Kalamora";

[[noreturn]] void fail(const char* what, LSTATUS status) {
    throw std::runtime_error(std::string(what) + ": " + std::system_category().message(static_cast<int>(status)));
}

}  // namespace

void set_enabled(bool enable, const std::filesystem::path& program) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) fail("cannot open the Run key", status);
    if (enable) {
        // The quotes keep a path with spaces together as one program name.
        const std::wstring data = L"\"" + program.wstring() + L"\"";
        // The size is in bytes and includes the closing null: 12 characters with quotes give 13 *
        // 2 = 26.
        status = RegSetValueExW(key, VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, VALUE_NAME);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;  // already gone
    }
    // Closed before the status is checked, because fail() throws and would leak the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) fail(enable ? "cannot write the Run value" : "cannot delete the Run value", status);
}

}  // namespace kalamora::autostart
