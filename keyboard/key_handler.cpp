#include "keyboard/key_handler.h"

#include <exception>

#include "engine/error_text.h"
#include "engine/transliterator.h"
#include "engine/unicode.h"
#include "engine/utf8.h"
#include "keyboard/key_names.h"

namespace kalamora {
namespace {

// The single code point of a one-character key name, or 0.
char32_t single_code_point(std::string_view name) {
    if (name.empty() || utf8::sequence_length(static_cast<unsigned char>(name[0])) != name.size()) return 0;
    if (utf8::find_invalid(name) != std::string::npos) return 0;
    const auto lead = static_cast<unsigned char>(name[0]);
    if (name.size() == 1) return lead;
    char32_t cp = lead & (name.size() == 2 ? 0x1F : name.size() == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < name.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(name[i]) & 0x3F);
    return cp;
}

// "^" is part of the keys "R^i" and "R^I".
bool is_composing(char32_t cp) { return cp == U'~' || cp == U'_' || cp == U'^' || (cp != 0 && unicode::is_letter(cp)); }

}  // namespace

KeyHandler::KeyHandler(FailureReporter report_failure) : report_failure_(std::move(report_failure)) {
    // The converter's tables are built now, not on the first key: that key
    // might come while the program is already ending.
    static_cast<void>(transliterate("a"));
}

bool KeyHandler::is_composing_key(std::string_view name) { return is_composing(single_code_point(name)); }

void KeyHandler::set_telugu(bool on) noexcept {
    telugu_on_ = on;
    buffer_.commit();
}

void KeyHandler::end_word() noexcept { buffer_.commit(); }

KeyDecision KeyHandler::handle_key_event(const KeyEvent& event) noexcept {
    KeyDecision pass;
    try {
        return decide(event);
    } catch (...) {
        // Whatever was half done, the word must not be erased later: it
        // stays as it was typed.
        pass.ends_word = buffer_.is_active();
        buffer_.commit();
        try {
            if (report_failure_) report_failure_("Key handler: " + describe_exception(std::current_exception()));
        } catch (...) {
        }
    }
    return pass;
}

KeyDecision KeyHandler::retype(const CompositionResult& r) {
    KeyDecision d;
    d.pass = false;
    d.erase_count = r.erase_count;
    d.text = r.output;
    return d;
}

KeyDecision KeyHandler::decide(const KeyEvent& event) {
    if (!telugu_on_ || event.kind != KeyKind::down) return {};
    // Modifiers pressed alone neither move the caret nor type: the word goes on.
    if (keys::is_modifier(event.name)) return {};

    KeyDecision ended;
    ended.ends_word = buffer_.is_active();

    // Shortcuts pass, but the caret or the text may change under them
    // (Ctrl+V, Ctrl+Left, Alt+Tab), so the word ends here.
    if (event.modifiers.ctrl || event.modifiers.alt) {
        buffer_.commit();
        return ended;
    }

    if (event.name == keys::backspace) {
        if (!buffer_.is_active()) return {};
        return retype(buffer_.backspace());
    }

    const char32_t cp = single_code_point(event.name);
    if (is_composing(cp)) {
        const bool upper = event.modifiers.shift != event.caps_lock;
        return retype(buffer_.add(upper ? unicode::to_upper(cp) : unicode::to_lower(cp)));
    }

    // Word end (space, enter) and every other key (digits, punctuation,
    // arrows, Tab, Delete, ...): the word is finished, the key passes.
    buffer_.commit();
    return ended;
}

}  // namespace kalamora
