#include "engine/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "engine/console.h"
#include "engine/utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kalamora {

const Config DEFAULT_CONFIG = Config::parse(R"({
  "hotkeys": {"telugu_toggle": "alt+t", "english": "alt+e"},
  "current_language": "telugu",
  "auto_start": true,
  "show_notifications": true
})");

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

void say(const std::string& line) { print_line(line); }

// A configuration file is small; anything larger, or anything that is not a
// regular file (a FIFO would block, /dev/zero never ends), counts as damaged.
constexpr std::size_t MAX_CONFIG_BYTES = 1 << 20;

enum class ReadResult { read, missing, damaged };

ReadResult read_config_file(const fs::path& path, std::string& bytes, std::string& error) {
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return fs::exists(fs::symlink_status(path, ec)) ? ReadResult::damaged : ReadResult::missing;
    if (!fs::is_regular_file(st)) {
        error = "not a regular file";
        return ReadResult::damaged;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return ReadResult::damaged;
    }
    std::string buf(MAX_CONFIG_BYTES + 1, '\0');
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.bad()) {
        error = "read failed";
        return ReadResult::damaged;
    }
    buf.resize(static_cast<std::size_t>(in.gcount()));
#else
    // Non-blocking, so that opening a FIFO cannot hang; checked on the
    // descriptor itself, so the file cannot change between check and read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            std::error_code ec;
            // A dangling link is left alone like any damaged file.
            return fs::is_symlink(fs::symlink_status(path, ec)) ? (error = "a broken link", ReadResult::damaged)
                                                                 : ReadResult::missing;
        }
        error = std::strerror(errno);
        return ReadResult::damaged;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return ReadResult::damaged;
    }
    std::string buf;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return ReadResult::damaged;
        }
        if (n == 0 || buf.size() > MAX_CONFIG_BYTES) break;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
#endif
    if (buf.size() > MAX_CONFIG_BYTES) {
        error = "larger than 1 MiB";
        return ReadResult::damaged;
    }
    bytes = std::move(buf);
    return ReadResult::read;
}

// Parses the file; an empty error means it is usable.
Config parse_config(const std::string& bytes, std::string& error) {
    std::size_t bad = utf8::find_invalid(bytes);
    if (bad != std::string::npos) {
        error = "invalid UTF-8 at byte " + std::to_string(bad);
        return {};
    }
    Config cfg = Config::parse(bytes, nullptr, false);
    if (cfg.is_discarded()) {
        // Parse again with exceptions only to get the reason.
        try {
            Config reason = Config::parse(bytes);
            static_cast<void>(reason);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error.empty()) error = "not valid JSON";
        return {};
    }
    if (!cfg.is_object()) {
        error = "the top level is not a JSON object";
    } else if (cfg.contains("hotkeys") && !cfg["hotkeys"].is_object()) {
        error = "\"hotkeys\" is not a JSON object";
    }
    return cfg;
}

// Writes next to the target, flushes it to disk, then renames over it, so
// the old file stays whole until the new one is complete.
void write_atomically(const fs::path& path, const std::string& bytes) {
    fs::path tmp = path;
#ifdef _WIN32
    tmp += ".tmp" + std::to_string(GetCurrentProcessId());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("write failed");
        }
    }
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::system_error(static_cast<int>(err), std::system_category());
    }
#else
    tmp += ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    }
#endif
}

// Keeps the damaged file itself as config.json.bak, replacing an older one:
// a rename keeps its bytes exactly, whatever kind of file it is. Returns
// whether config.json may now be written.
bool keep_damaged_file(const fs::path& path, const std::string& reason) {
    fs::path backup = path;
    backup += ".bak";
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(backup, ec))) fs::remove(backup, ec);  // only an empty one
    ec.clear();
    fs::rename(path, backup, ec);
    if (ec) {
        say("Config file is damaged (" + reason + ") and could not be kept as " + backup.u8string() + ": " +
            ec.message() + "; using the defaults for this run and leaving the file as it is");
        return false;
    }
    say("Config file is damaged (" + reason + "); kept it as " + backup.u8string() + " and restored the defaults");
    return true;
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
    const fs::path dir = get_program_dir();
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

fs::path get_config_dir() {
    fs::path base = env_path("APPDATA");
    if (base.empty()) base = home_dir();
    fs::path dir = base / "Kalamora";
    std::error_code ec;
    fs::create_directories(dir, ec);  // an existing folder is fine; a failure shows when writing
    return dir;
}

fs::path get_config_path() { return get_config_dir() / "config.json"; }

std::string serialize_config(const Config& cfg) { return cfg.dump(2, ' ', false); }

bool save_config(const Config& cfg, std::string* error) {
    try {
        write_atomically(get_config_path(), serialize_config(cfg));
        return true;
    } catch (const std::exception& e) {
        say(std::string("Error saving config: ") + e.what());
        if (error) *error = e.what();
        return false;
    }
}

Config load_config() {
    const fs::path path = get_config_path();
    std::string bytes, error;
    const ReadResult result = read_config_file(path, bytes, error);
    if (result == ReadResult::read) {
        Config cfg = parse_config(bytes, error);
        if (error.empty()) return cfg;
    }
    // Never write over what could not be kept.
    if (result == ReadResult::missing || keep_damaged_file(path, error)) save_config(DEFAULT_CONFIG);
    return DEFAULT_CONFIG;
}

bool config_bool(const Config& cfg, const std::string& key, bool default_value) {
    if (!cfg.is_object()) return default_value;
    auto it = cfg.find(key);
    return (it != cfg.end() && it->is_boolean()) ? it->get<bool>() : default_value;
}

std::string config_hotkey(const Config& cfg, const std::string& key, const std::string& default_value) {
    if (!cfg.is_object()) return default_value;
    auto hotkeys = cfg.find("hotkeys");
    if (hotkeys == cfg.end() || !hotkeys->is_object()) return default_value;
    auto it = hotkeys->find(key);
    return (it != hotkeys->end() && it->is_string()) ? it->get<std::string>() : default_value;
}

}  // namespace kalamora
