#pragma once
// The user's settings, kept in config.json in the settings folder. The
// file is written back whole from what was loaded, so members this program
// does not know survive a save, in their place.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keyboard/hotkey.h"

namespace kalamora {

// A hotkey as the file holds it: parsed once here, with the reason when it
// does not parse and the default that then stands in.
struct HotkeySetting {
    std::string text;
    std::optional<Hotkey> hotkey;  // empty when text is not a hotkey
    std::string problem;           // why not, for one console line
    Hotkey fallback;               // the default

    const Hotkey& in_force() const { return hotkey ? *hotkey : fallback; }
};

class Settings {
public:
    static constexpr const char* DEFAULT_TOGGLE_HOTKEY = "alt+t";
    static constexpr const char* DEFAULT_ENGLISH_HOTKEY = "alt+e";

    // The defaults, as written on first run.
    Settings();
    Settings(const Settings& other);
    Settings& operator=(const Settings& other);  // small: copies stand in for moves
    ~Settings();

    // Reads config.json. Missing: the default file is written. Damaged: it
    // is kept as config.json.bak (or, when that fails, left untouched and
    // not written) and the defaults are used. One console line either way.
    static Settings load();
    // Replaces config.json atomically. On failure prints one line and, when
    // error is given, sets it to the reason.
    bool save(std::string* error = nullptr) const;
    // The exact text save writes.
    std::string serialize() const;

    // Readers give a member's default when it is missing or of the wrong type.
    HotkeySetting toggle_hotkey() const;
    HotkeySetting english_hotkey() const;
    bool auto_start() const;
    bool show_notifications() const;
    // Word suggestions: the list offered while typing, the best candidate
    // committed in place of the rules' output, and picked words learned.
    bool show_suggestions() const;
    bool casual_spelling() const;
    bool learn_words() const;
    // Without an input method: "while_typing", "at_word_end" or
    // "automatic" (the default, also for anything else), and the programs
    // the user adds to those converted at word end.
    std::string typing_way() const;
    std::vector<std::string> word_end_programs() const;

    void set_toggle_hotkey(const Hotkey& hotkey);  // as the user wrote it
    void set_auto_start(bool enabled);
    void set_show_notifications(bool enabled);
    // These stay out of the file while they hold their default, so a
    // default file stays as it was.
    void set_show_suggestions(bool enabled);
    void set_casual_spelling(bool enabled);
    void set_learn_words(bool enabled);
    void set_typing_way(const std::string& way);

    // Same members with the same values, in the same order.
    bool operator==(const Settings& other) const;

private:
    struct Data;
    explicit Settings(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};

}  // namespace kalamora
