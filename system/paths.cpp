#include "system/paths.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace kalamora {

namespace {

constexpr const char* RULES_FILE = "data/telugu_rules.json";

// Reads an environment variable; empty when unset.
fs::path env_path(const char* name) {
#ifdef _WIN32
    std::wstring wide(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    return value ? fs::path(value) : fs::path();
#else
    const char* value = std::getenv(name);
    return value ? fs::path(value) : fs::path();
#endif
}

fs::path home_dir() {
#ifdef _WIN32
    fs::path home = env_path("USERPROFILE");
#else
    fs::path home = env_path("HOME");
#endif
    return home.empty() ? fs::current_path() : home;
}

}  // namespace

fs::path get_program_path() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
#endif
}

fs::path get_program_dir() {
    fs::path exe = get_program_path();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

fs::path get_resource_root() {
    fs::path overridden = env_path(RESOURCE_DIR_ENV);
    if (!overridden.empty()) return overridden;

    // Installed next to the program (Windows), under share/ (Linux install),
    // or the source tree the build came from.
    fs::path dir = get_program_dir();  // not const: returned by move
    const fs::path candidates[] = {
        dir,
        dir.parent_path() / "share" / "kalamora",
#ifdef KALAMORA_SOURCE_DIR
        fs::u8path(KALAMORA_SOURCE_DIR),
#endif
    };
    std::error_code ec;
    for (const auto& candidate : candidates) {
        if (fs::exists(candidate / fs::path(RULES_FILE), ec)) return candidate;
    }
    return dir;
}

fs::path get_resource_path(const fs::path& relative_path) {
    const fs::path root = get_resource_root();
    fs::path path = root / relative_path;
    // The source tree keeps the images in data/ with the rules file; an
    // installation puts them at the root.
    std::error_code ec;
    if (!fs::exists(path, ec) && fs::exists(root / "data" / relative_path, ec)) return root / "data" / relative_path;
    return path;
}

fs::path get_dictionary_path() {
    const fs::path relative = fs::path("data") / "telugu_words.bin";
    fs::path installed = get_resource_root() / relative;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed;
    fs::path built = get_program_dir() / relative;
    if (fs::exists(built, ec)) return built;
    return installed;
}

fs::path get_config_dir() {
    fs::path base = env_path("APPDATA");
    if (base.empty()) base = home_dir();
    fs::path dir = base / "Kalamora";
    std::error_code ec;
    fs::create_directories(dir, ec);  // an existing folder is fine; a failure shows when writing
    return dir;
}

fs::path get_config_path() { return get_config_dir() / "config.json"; }

}  // namespace kalamora
