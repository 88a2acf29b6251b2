#include "keyboard/key_handler.h"

#include <exception>

#include "engine/error_text.h"
#include "engine/unicode.h"
#include "engine/utf8.h"
#include "keyboard/key_names.h"

namespace kalamora {
namespace {

// The single code point of a one-character key name, or 0.
char32_t single_code_point(const std::string& name) {
    if (name.empty() || utf8::sequence_length(static_cast<unsigned char>(name[0])) != name.size()) return 0;
    if (utf8::find_invalid(name) != std::string::npos) return 0;
    const auto lead = static_cast<unsigned char>(name[0]);
    if (name.size() == 1) return lead;
    char32_t cp = lead & (name.size() == 2 ? 0x1F : name.size() == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < name.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(name[i]) & 0x3F);
    return cp;
}

bool is_composing(char32_t cp) { return cp == U'~' || cp == U'_' || (cp != 0 && unicode::is_letter(cp)); }


}  // namespace

KeyHandler::KeyHandler(const std::atomic<bool>& is_telugu_on, TypingBuffer& buffer, KeyboardFacility& facility,
                       FailureReporter report_failure)
    : is_telugu_on_(is_telugu_on), buffer_(buffer), facility_(facility), report_failure_(std::move(report_failure)) {}

bool KeyHandler::is_caps_active() const { return facility_.is_caps_lock_on(); }

bool KeyHandler::handle_key_event(const KeyEvent& event) noexcept {
    try {
        return decide(event);
    } catch (...) {
        // Whatever was half done, the word must not be erased later.
        try {
            buffer_.commit();
            if (report_failure_) report_failure_("Key handler: " + describe_exception(std::current_exception()));
        } catch (...) {
        }
    }
    return true;
}

void KeyHandler::on_caret_moved() noexcept {
    try {
        buffer_.commit();
    } catch (...) {
    }
}

bool KeyHandler::decide(const KeyEvent& event) {
    if (!is_telugu_on_.load()) return true;
    if (event.kind != KeyKind::down) return true;
    // Modifiers pressed alone neither move the caret nor type: the word goes on.
    if (keys::is_modifier(event.name)) return true;

    // Shortcuts pass, but the caret or the text may change under them
    // (Ctrl+V, Ctrl+Left, Alt+Tab), so the word ends here.
    if (facility_.is_key_down(std::string(keys::ctrl)) || facility_.is_key_down(std::string(keys::alt))) {
        buffer_.commit();
        return true;
    }

    if (event.name == keys::backspace) {
        if (!buffer_.is_active()) return true;
        CompositionResult r = buffer_.backspace();
        facility_.erase_and_type(r.erase_count, r.output);
        return false;
    }

    const char32_t cp = single_code_point(event.name);
    if (is_composing(cp)) {
        const bool upper = facility_.is_key_down(std::string(keys::shift)) != is_caps_active();
        const char32_t ch = upper ? unicode::to_upper(cp) : unicode::to_lower(cp);
        CompositionResult r = buffer_.add(ch);
        facility_.erase_and_type(r.erase_count, r.output);
        return false;
    }

    // Word end (space, enter) and every other key (digits, punctuation,
    // arrows, Tab, Delete, ...): the word is finished, the key passes.
    buffer_.commit();
    return true;
}

}  // namespace kalamora
