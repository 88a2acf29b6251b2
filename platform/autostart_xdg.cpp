/*
 * Writes or removes the desktop entry that starts the program at login. The entry's path is worked
 * out from the environment on each call, so enabling and disabling agree only while those
 * variables stay the same.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/autostart.h"

namespace fs = std::filesystem;

namespace kalamora::autostart {

fs::path xdg_entry_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // An empty or relative XDG_CONFIG_HOME counts as unset, and HOME decides.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME is set");
        base = fs::path(home) / ".config";
    }
    return base / "autostart" / "kalamora.desktop";
}

std::string desktop_exec_value(const std::string& program) {
    // Inside double quotes, ", `, $ and \ take a backslash; then the value as
    // a whole escapes backslashes again, and % is doubled for field codes.
    std::string quoted = "\"";
    for (char c : program) {
        // For a$b this pass gives "a\$b" and the next "a\\$b"; a backslash in the path ends up as
        // four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

void set_enabled(bool enable, const fs::path& program) {
    const fs::path entry = xdg_entry_path();
    std::error_code ec;
    if (!enable) {
        // A missing file leaves ec clear, so disabling twice succeeds.
        fs::remove(entry, ec);
        if (ec) throw std::runtime_error(entry.string() + ": " + ec.message());
        return;
    }
    fs::create_directories(entry.parent_path(), ec);
    if (ec) throw std::runtime_error(entry.parent_path().string() + ": " + ec.message());
    // Replaces an existing entry, so a changed program path takes effect.
    std::ofstream out(entry, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(entry.string() + ": " + std::strerror(errno));
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Kalamora\n"
        << "Comment=Type Telugu in any application\n"
        << "Exec=" << desktop_exec_value(program.string()) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // Pushes buffered text out now, so that a full disk shows in the check below; the destructor
    // would swallow the failure.
    out.flush();
    if (!out) throw std::runtime_error(entry.string() + ": write failed");
}

}  // namespace kalamora::autostart
