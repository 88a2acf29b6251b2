/*
 * Turns hotkey text such as "Ctrl + Shift+K" into a set of modifiers and one canonical key name,
 * and prepares such text for messages and display. Hotkey::parse cleans up blanks and case, splits
 * at the plus signs and offers each part first to apply_modifier, then to canonical_key; what
 * neither knows raises KeyboardError. toggle_hotkey_problem builds on parse and returns a sentence
 * for the user, or an empty string when the hotkey can be used.
 */
#include "keyboard/hotkey.h"

#include <algorithm>
#include <map>
#include <vector>

#include "keyboard/keyboard_facility.h"

namespace kalamora {
namespace {

std::string trim_lower(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    std::string out = s.substr(b, e - b + 1);
    // Changes ASCII letters only, so the bytes of other UTF-8 characters pass through intact.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Inner runs of blanks count as one space: "caps  lock".
    std::string squeezed;
    for (char c : out) {
        // Tabs are stored as spaces, so looking for a space at the end of squeezed also catches
        // mixed runs.
        if ((c == ' ' || c == '\t') && !squeezed.empty() && squeezed.back() == ' ') continue;
        squeezed.push_back(c == '\t' ? ' ' : c);
    }
    return squeezed;
}

const std::map<std::string, std::string>& key_aliases() {
    // clang-format off
    static const std::map<std::string, std::string> aliases = {
        {"space", "space"},       {"enter", "enter"},         {"return", "enter"},
        {"tab", "tab"},           {"esc", "esc"},             {"escape", "esc"},
        {"backspace", "backspace"}, {"delete", "delete"},     {"del", "delete"},
        {"insert", "insert"},     {"ins", "insert"},          {"home", "home"},
        {"end", "end"},           {"page up", "page up"},     {"pageup", "page up"},
        {"pgup", "page up"},      {"page down", "page down"}, {"pagedown", "page down"},
        {"pgdn", "page down"},    {"left", "left"},           {"right", "right"},
        {"up", "up"},             {"down", "down"},           {"caps lock", "caps lock"},
        {"capslock", "caps lock"}, {"pause", "pause"},        {"print screen", "print screen"},
    };
    // clang-format on
    return aliases;
}

// Sets the modifier and returns true when name is one.
bool apply_modifier(const std::string& name, Modifiers& m) {
    // The assignment itself yields true, which sets the flag and reports the match at once.
    if (name == "ctrl" || name == "control") return m.ctrl = true;
    if (name == "alt") return m.alt = true;
    if (name == "shift") return m.shift = true;
    if (name == "win" || name == "super" || name == "meta" || name == "windows" || name == "cmd") return m.win = true;
    return false;
}

// Expects a trimmed, lower-case, non-empty name, as parse supplies it, and writes key only on
// success.
bool canonical_key(const std::string& name, std::string& key) {
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (c > 0x20 && c < 0x7F) {  // letters, digits and ASCII punctuation
            key = name;
            return true;
        }
        return false;
    }
    // Three characters at most leave two digits, so stoi cannot overflow. "f5" and "f24" pass;
    // "f05" and "f25" do not.
    if (name[0] == 'f' && name.size() <= 3 &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 24 && name[1] != '0') {
            key = name;
            return true;
        }
        return false;
    }
    auto it = key_aliases().find(name);
    if (it == key_aliases().end()) return false;
    key = it->second;
    return true;
}

}  // namespace

std::string quote_hotkey(const std::string& text) {
    constexpr std::size_t MAX_CHARS = 80;
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool starts_char = (c & 0xC0) != 0x80;
        // Counts code points and stops at the start of the 81st, so a multi-byte character is
        // never cut and a text of exactly 80 gets no dots.
        if (starts_char && chars++ == MAX_CHARS) return out + "...";
        if (c < 0x20 || c == 0x7F) {
            static const char* const hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == '\\') {
            // Doubled so that a typed backslash cannot be mistaken for one of the \x escapes
            // above.
            out += "\\\\";
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string display_hotkey(const std::string& text) {
    std::string out;
    bool word_start = true;
    for (char c : quote_hotkey(text)) {
        // Blanks around a plus vanish: those after it are skipped here, those before it are popped
        // below. " ctrl +shift+ k" becomes "Ctrl+Shift+K".
        if (c == ' ' && (out.empty() || out.back() == '+')) continue;
        if (c == '+') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
        }
        if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!word_start && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        word_start = c == '+' || c == ' ';
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string toggle_hotkey_problem(const std::string& text, const std::optional<Hotkey>& english) {
    Hotkey hotkey;
    try {
        hotkey = Hotkey::parse(text);
    } catch (const KeyboardError& e) {
        return "\"" + quote_hotkey(text) + "\" is not a hotkey: " + e.what() + ".";
    }
    // Comes before the comparison with the English hotkey, so a plain key gets this message even
    // if both are the same.
    if (hotkey.types_character()) {
        return "\"" + quote_hotkey(text) + "\" has no Ctrl, Alt or Win: the key \"" + hotkey.key +
               "\" would switch the mode instead of typing.";
    }
    if (english && *english == hotkey) {
        return "\"" + quote_hotkey(text) + "\" is already the hotkey that switches to English (" +
               quote_hotkey(english->text) + ").";
    }
    return {};
}

bool Hotkey::types_character() const {
    // Shift is not tested, because Shift with a letter still types one.
    if (modifiers.ctrl || modifiers.alt || modifiers.win) return false;
    return key.size() == 1 || key == "space" || key == "enter" || key == "tab";
}

bool Hotkey::operator<(const Hotkey& o) const {
    auto bits = [](const Modifiers& m) {
        return (m.ctrl ? 1 : 0) | (m.alt ? 2 : 0) | (m.shift ? 4 : 0) | (m.win ? 8 : 0);
    };
    // text takes no part in the order, so "ctrl+a" and "Control + A" count as the same key in a
    // sorted container.
    if (key != o.key) return key < o.key;
    return bits(modifiers) < bits(o.modifiers);
}

Hotkey Hotkey::parse(const std::string& text) {
    const std::string normalized = trim_lower(text);
    if (normalized.empty()) throw KeyboardError("empty hotkey");

    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto plus = normalized.find('+', start);
        // A part is pushed even when nothing follows the plus. "ctrl++" gives "ctrl" and two empty
        // parts and is refused below, so the plus key cannot be written as itself.
        parts.push_back(
            trim_lower(normalized.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }

    Hotkey hotkey;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty()) throw KeyboardError("empty key name in hotkey '" + quote_hotkey(normalized) + "'");
        // Modifiers may come in any order, after the key too, and repeating one changes nothing.
        if (apply_modifier(part, hotkey.modifiers)) continue;
        if (!hotkey.key.empty()) {
            throw KeyboardError("more than one key in hotkey '" + quote_hotkey(normalized) + "': '" + hotkey.key +
                                "' and '" + quote_hotkey(part) + "'");
        }
        if (!canonical_key(part, hotkey.key)) throw KeyboardError("unknown key name '" + quote_hotkey(part) + "'");
    }
    if (hotkey.key.empty()) throw KeyboardError("hotkey '" + quote_hotkey(normalized) + "' has modifiers but no key");
    // Keeps the spelling as given, not the normalized one; display works from it.
    hotkey.text = text;
    return hotkey;
}

std::string Hotkey::display() const { return display_hotkey(text); }

bool Hotkey::matches(const std::string& key_name, const Modifiers& held) const {
    // The held modifiers must be equal, not just include the wanted ones: Ctrl+K does not match
    // while Shift is held too.
    return held == modifiers && ends_with_key(key_name);
}

bool Hotkey::ends_with_key(const std::string& key_name) const {
    if (key_name.size() == 1 && key.size() == 1) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        // parse stores single keys in lower case, so only key_name needs folding. Longer names
        // have to arrive in canonical form, "page up" and not "pgup".
        return lower(key_name[0]) == key[0];
    }
    return key_name == key;
}

}  // namespace kalamora
