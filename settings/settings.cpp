/*
 * Holds the program's configuration as one JSON document, which getters read and setters change in
 * memory. Loading goes through a bounded file reader, then a UTF-8 and JSON check; a missing or
 * damaged file yields the built-in defaults. Values of the wrong type do not fail the load: each
 * getter falls back to its own default. Setters touch only the document, so a change lasts beyond
 * this run only once save() has written the whole of it back.
 */
#include "settings/settings.h"
#include "system/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "system/console.h"
#include "system/paths.h"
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

namespace {

using Json = nlohmann::ordered_json;  // keeps members in file order

// The optional members, such as "show_suggestions", are absent here, so a fresh file lacks them
// and their getters supply the default.
const char* const DEFAULT_TEXT = R"({
  "hotkeys": {"telugu_toggle": "alt+t", "english": "alt+e"},
  "current_language": "telugu",
  "auto_start": true,
  "show_notifications": true
})";

// Parsed once, on first use; the constructor copies the result, so setters never alter the shared
// defaults.
const Json& default_json() {
    static const Json defaults = Json::parse(DEFAULT_TEXT);
    return defaults;
}

// A configuration file is small; anything larger, or anything that is not a
// regular file (a FIFO would block, /dev/zero never ends), counts as damaged.
constexpr std::size_t MAX_CONFIG_BYTES = 1 << 20;

// The two failures are kept apart because load() may write defaults at once for a missing file,
// but must first move a damaged one aside.
enum class ReadResult { read, missing, damaged };

// Fills bytes only when the result is read.
ReadResult read_config_file(const fs::path& path, std::string& bytes, std::string& error) {
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A link whose target is gone does not exist for status() but does for symlink_status(), so it
    // counts as damaged, not missing.
    if (!fs::exists(st)) return fs::exists(fs::symlink_status(path, ec)) ? ReadResult::damaged : ReadResult::missing;
    if (!fs::is_regular_file(st)) {
        error = "not a regular file";
        return ReadResult::damaged;
    }
    // Binary mode keeps line endings untranslated, so the size limit and the reported byte offsets
    // refer to the file's real bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return ReadResult::damaged;
    }
    // One byte over the limit: a file of exactly 1048576 bytes passes, while a longer one fills
    // all 1048577 and is refused below.
    std::string buf(MAX_CONFIG_BYTES + 1, '\0');
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // A file shorter than the buffer sets the eof and fail bits, which is the normal case; only
    // bad() means a real read error.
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
        // Other failures, such as a denied permission, count as damaged, since a file may well be
        // there.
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
        // A signal interrupted the read before it delivered anything; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return ReadResult::damaged;
        }
        // The size test stops an endless or growing file: sixteen full chunks make exactly the
        // limit, and once a further byte is appended the next pass ends the loop.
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
Json parse_config(const std::string& bytes, std::string& error) {
    // Checked before parsing so that the message can name the offending byte.
    std::size_t bad = utf8::find_invalid(bytes);
    if (bad != std::string::npos) {
        error = "invalid UTF-8 at byte " + std::to_string(bad);
        return {};
    }
    // With exceptions off, a syntax error gives a discarded value. An empty file ends up here too
    // and so counts as damaged.
    Json cfg = Json::parse(bytes, nullptr, false);
    if (cfg.is_discarded()) {
        // Parse again with exceptions only to get the reason.
        try {
            Json reason = Json::parse(bytes);
            static_cast<void>(reason);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error.empty()) error = "not valid JSON";
        return {};
    }
    // Only the shapes the rest of the code relies on are required.
    if (!cfg.is_object()) {
        error = "the top level is not a JSON object";
    } else if (cfg.contains("hotkeys") && !cfg["hotkeys"].is_object()) {
        error = "\"hotkeys\" is not a JSON object";
    }
    return cfg;
}

}  // namespace

namespace {

// Keeps the damaged file itself as config.json.bak, replacing an older one:
// a rename keeps its bytes exactly, whatever kind of file it is. Returns
// whether config.json may now be written.
bool keep_damaged_file(const fs::path& path, const std::string& reason) {
    fs::path backup = path;
    backup += ".bak";
    std::error_code ec;
    // A rename cannot put a file in a directory's place. If the directory is not empty, the
    // removal fails, and then the rename fails and reports it.
    if (fs::is_directory(fs::symlink_status(backup, ec))) fs::remove(backup, ec);  // only an empty one
    ec.clear();
    fs::rename(path, backup, ec);
    if (ec) {
        print_line("Config file is damaged (" + reason + ") and could not be kept as " + backup.u8string() + ": " +
                   ec.message() + "; using the defaults for this run and leaving the file as it is");
        return false;
    }
    print_line("Config file is damaged (" + reason + "); kept it as " + backup.u8string() +
               " and restored the defaults");
    return true;
}

// No conversion is made: "auto_start": 1 or "true" gives the default, just as a missing member
// does.
bool read_bool(const Json& json, const char* key, bool default_value) {
    auto it = json.find(key);
    return (it != json.end() && it->is_boolean()) ? it->get<bool>() : default_value;
}

std::string read_hotkey(const Json& json, const char* key, const char* default_value) {
    auto hotkeys = json.find("hotkeys");
    if (hotkeys == json.end() || !hotkeys->is_object()) return default_value;
    auto it = hotkeys->find(key);
    return (it != hotkeys->end() && it->is_string()) ? it->get<std::string>() : std::string(default_value);
}

// A text that does not parse leaves its reason in problem, next to the fallback and the text as
// written. The default is parsed outside the try, so it must be valid or the exception reaches the
// caller.
HotkeySetting parse_hotkey_setting(std::string text, const char* default_value) {
    HotkeySetting setting;
    setting.fallback = Hotkey::parse(default_value);
    try {
        setting.hotkey = Hotkey::parse(text);
    } catch (const std::exception& e) {
        setting.problem = e.what();
    }
    setting.text = std::move(text);
    return setting;
}

}  // namespace

// Always an object whose "hotkeys", when present, is an object: the file
// reader treats anything else as damaged.
struct Settings::Data {
    // Holds the whole file, including members no getter knows, so saving writes those back as
    // well.
    Json json;
};

Settings::Settings() : data_(std::make_unique<Data>(Data{default_json()})) {}
Settings::Settings(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Settings::Settings(const Settings& other) : data_(std::make_unique<Data>(*other.data_)) {}
Settings& Settings::operator=(const Settings& other) {
    if (this != &other) *data_ = *other.data_;
    return *this;
}
// Defined here because unique_ptr needs the complete Data to delete it.
Settings::~Settings() = default;

Settings Settings::load() {
    const fs::path path = get_config_path();
    std::string bytes, error;
    const ReadResult result = read_config_file(path, bytes, error);
    if (result == ReadResult::read) {
        Json json = parse_config(bytes, error);
        // The reader leaves error empty on success, so any text in it now comes from the parser.
        if (error.empty()) return Settings(std::make_unique<Data>(Data{std::move(json)}));
    }
    Settings defaults;
    // Never write over what could not be kept.
    if (result == ReadResult::missing || keep_damaged_file(path, error)) defaults.save();
    return defaults;
}

// Indents by two spaces and writes non-ASCII text as it is. dump() throws on invalid UTF-8, which
// a setter could have stored.
std::string Settings::serialize() const { return data_->json.dump(2, ' ', false); }

// Serializing happens inside the try, so its exceptions also end as false with a message; error
// may be null.
bool Settings::save(std::string* error) const {
    try {
        write_file_atomically(get_config_path(), serialize());
        return true;
    } catch (const std::exception& e) {
        print_line(std::string("Error saving config: ") + e.what());
        if (error) *error = e.what();
        return false;
    }
}

HotkeySetting Settings::toggle_hotkey() const {
    return parse_hotkey_setting(read_hotkey(data_->json, "telugu_toggle", DEFAULT_TOGGLE_HOTKEY),
                                DEFAULT_TOGGLE_HOTKEY);
}
HotkeySetting Settings::english_hotkey() const {
    return parse_hotkey_setting(read_hotkey(data_->json, "english", DEFAULT_ENGLISH_HOTKEY), DEFAULT_ENGLISH_HOTKEY);
}
bool Settings::auto_start() const { return read_bool(data_->json, "auto_start", true); }
bool Settings::show_notifications() const { return read_bool(data_->json, "show_notifications", true); }

bool Settings::show_suggestions() const { return read_bool(data_->json, "show_suggestions", true); }
bool Settings::casual_spelling() const { return read_bool(data_->json, "casual_spelling", false); }
bool Settings::learn_words() const { return read_bool(data_->json, "learn_words", true); }

// Any string is passed on unchecked; only a missing or non-string value becomes "automatic".
std::string Settings::typing_way() const {
    auto it = data_->json.find("typing_way");
    return (it != data_->json.end() && it->is_string()) ? it->get<std::string>() : std::string("automatic");
}

// Entries that are not strings are skipped: ["a", 3, "b"] gives a and b.
std::vector<std::string> Settings::word_end_programs() const {
    std::vector<std::string> names;
    auto it = data_->json.find("word_end_programs");
    if (it == data_->json.end() || !it->is_array()) return names;
    for (const auto& item : *it) {
        if (item.is_string()) names.push_back(item.get<std::string>());
    }
    return names;
}

namespace {
// Stores only a departure from the default: show_suggestions set to false is written, set to true
// is erased. The getter must therefore use the same default as the one passed here.
void set_optional_bool(Json& json, const char* key, bool value, bool default_value) {
    if (value == default_value && (!json.contains(key) || !json[key].is_boolean())) {
        json.erase(key);
        return;
    }
    if (value == default_value) {
        json.erase(key);
    } else {
        json[key] = value;
    }
}
}  // namespace

void Settings::set_show_suggestions(bool enabled) { set_optional_bool(data_->json, "show_suggestions", enabled, true); }
void Settings::set_casual_spelling(bool enabled) { set_optional_bool(data_->json, "casual_spelling", enabled, false); }
void Settings::set_learn_words(bool enabled) { set_optional_bool(data_->json, "learn_words", enabled, true); }
// "automatic" is stored as absence, which typing_way() reads back as the same word.
void Settings::set_typing_way(const std::string& way) {
    if (way == "automatic") {
        data_->json.erase("typing_way");
    } else {
        data_->json["typing_way"] = way;
    }
}

void Settings::set_toggle_hotkey(const Hotkey& hotkey) {
    // A missing member is created as null, hence the type check next; an existing object keeps its
    // other hotkeys.
    Json& hotkeys = data_->json["hotkeys"];  // added at the end when missing
    if (!hotkeys.is_object()) hotkeys = Json::object();
    hotkeys["telugu_toggle"] = hotkey.text;
}
// Written even when equal to the default, unlike the optional switches above.
void Settings::set_auto_start(bool enabled) { data_->json["auto_start"] = enabled; }
void Settings::set_show_notifications(bool enabled) { data_->json["show_notifications"] = enabled; }

// Compares the documents, not the effective values: a file stating "learn_words": true differs
// from one that omits it, though learn_words() returns true for both.
bool Settings::operator==(const Settings& other) const { return data_->json == other.data_->json; }

}  // namespace kalamora
