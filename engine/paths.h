#pragma once
// Where the installation's resources and the user's settings live, and the
// configuration file itself.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace kalamora {

using Config = nlohmann::ordered_json;  // keeps members in file order

// Environment variable that points the resource root elsewhere (tests).
inline constexpr const char* RESOURCE_DIR_ENV = "KALAMORA_RESOURCE_DIR";

extern const Config DEFAULT_CONFIG;

std::filesystem::path get_resource_path(const std::filesystem::path& relative_path);
std::filesystem::path get_resource_root();
// Folder of the running program.
std::filesystem::path get_program_dir();
std::filesystem::path get_program_path();

// $APPDATA/Kalamora, or <home>/Kalamora when APPDATA is unset or empty.
// Created, with missing parents, on every call.
std::filesystem::path get_config_dir();
std::filesystem::path get_config_path();

Config load_config();
// On failure prints one line and, when error is given, sets it to the reason.
bool save_config(const Config& cfg, std::string* error = nullptr);

// The exact text save_config writes.
std::string serialize_config(const Config& cfg);

// Readers use a member's default when it is missing or of the wrong type.
bool config_bool(const Config& cfg, const std::string& key, bool default_value);
std::string config_hotkey(const Config& cfg, const std::string& key, const std::string& default_value);

}  // namespace kalamora
