#pragma once
// Starting Kalamora with the user's session: the per-user Run value on
// Windows, an XDG autostart entry elsewhere.
#include <filesystem>
#include <string>

namespace kalamora::autostart {

// Creates or removes the entry for the given program. Removing an entry
// that does not exist is no error. Throws std::runtime_error on failure.
void set_enabled(bool enable, const std::filesystem::path& program);

#ifndef _WIN32
// $XDG_CONFIG_HOME/autostart/kalamora.desktop (default ~/.config/...).
std::filesystem::path xdg_entry_path();
// The Exec value that runs program, quoted as desktop entries require.
std::string desktop_exec_value(const std::string& program);
#endif

}  // namespace kalamora::autostart
