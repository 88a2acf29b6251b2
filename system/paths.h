#pragma once
// Where the installation's resources and the user's settings live. The
// configuration file itself is read and written by Settings (settings.h).
#include <filesystem>

namespace kalamora {

// Environment variable that points the resource root elsewhere (tests).
inline constexpr const char* RESOURCE_DIR_ENV = "KALAMORA_RESOURCE_DIR";

std::filesystem::path get_resource_path(const std::filesystem::path& relative_path);
std::filesystem::path get_resource_root();
// Folder of the running program.
std::filesystem::path get_program_dir();
std::filesystem::path get_program_path();

// The suggestions' dictionary: with the resources when installed, beside
// the program in a build tree (it is built, not kept in the sources).
std::filesystem::path get_dictionary_path();

// $APPDATA/Kalamora, or <home>/Kalamora when APPDATA is unset or empty.
// Created, with missing parents, on every call.
std::filesystem::path get_config_dir();
std::filesystem::path get_config_path();

}  // namespace kalamora
