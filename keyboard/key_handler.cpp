#include "keyboard/key_handler.h"

#include <exception>

#include "system/error_text.h"
#include "engine/suggester.h"
#include "engine/transliterator.h"
#include "engine/unicode.h"
#include "engine/utf8.h"
#include "keyboard/key_names.h"

namespace kalamora {
namespace {

// The single code point of a one-character key name, or 0.
char32_t single_code_point(std::string_view name) {
    if (name.size() == 1) return static_cast<unsigned char>(name[0]) < 0x80 ? static_cast<unsigned char>(name[0]) : 0;
    if (name.empty() || utf8::sequence_length(static_cast<unsigned char>(name[0])) != name.size()) return 0;
    const auto decoded = utf8::decode(name);
    return decoded && decoded->size() == 1 ? (*decoded)[0] : 0;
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
    finish_word();
}

void KeyHandler::end_word() noexcept { finish_word(); }

void KeyHandler::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    suggester_ = std::move(suggester);
    options_ = options;
}

void KeyHandler::set_suggestion_options(SuggestionOptions options) { options_ = options; }

void KeyHandler::finish_word() noexcept {
    if (picked_ && suggester_ && list_.highlighted < candidates_.size()) {
        try {
            if (LearnedWords* learned = suggester_->learned()) learned->remember(candidates_[list_.highlighted]);
        } catch (...) {
            // Learning is a nicety: the word itself is already typed.
        }
    }
    picked_ = false;
    candidates_.clear();
    list_ = {};
    buffer_.commit();
}

KeyDecision KeyHandler::compose(const CompositionResult& r) {
    picked_ = false;
    candidates_.clear();
    list_ = {};
    const bool wanted = suggester_ && options_.count > 0 && (options_.show_list || options_.casual_spelling);
    if (!wanted || !buffer_.is_active()) return retype(r);
    try {
        candidates_ = suggester_->suggest(buffer_.get_eng(), options_.count);
    } catch (...) {
        candidates_.clear();
        if (report_failure_) report_failure_("Suggestions: " + describe_exception(std::current_exception()));
    }
    std::size_t shown = 0;
    if (!options_.casual_spelling) {
        while (shown < candidates_.size() && candidates_[shown] != r.output) ++shown;
    }
    if (shown >= candidates_.size()) {
        // The shown word must be in the list; with one place only the
        // rules' output may be missing from it.
        if (!options_.casual_spelling || candidates_.empty()) {
            candidates_.clear();
            return retype(r);
        }
        shown = 0;
    }
    list_.highlighted = shown;
    if (options_.show_list) list_.words = candidates_;
    if (candidates_[shown] == r.output) return retype(r);
    // The buffer showed the rules' output; show the chosen word instead.
    CompositionResult swapped = buffer_.show(candidates_[shown]);
    swapped.erase_count = r.erase_count;
    return retype(swapped);
}

KeyDecision KeyHandler::move_highlight(bool forward) {
    const std::size_t n = candidates_.size();
    list_.highlighted = forward ? (list_.highlighted + 1) % n : (list_.highlighted + n - 1) % n;
    picked_ = true;
    return retype(buffer_.show(candidates_[list_.highlighted]));
}

KeyDecision KeyHandler::pick_suggestion(std::size_t index) noexcept {
    KeyDecision d;
    if (!telugu_on_ || !buffer_.is_active() || index >= list_.words.size() || index >= candidates_.size()) return d;
    try {
        d = retype(buffer_.show(candidates_[index]));
        list_.highlighted = index;
        picked_ = true;
    } catch (...) {
        // The word stays as shown; it ends all the same.
        d = {};
        try {
            if (report_failure_) report_failure_("Key handler: " + describe_exception(std::current_exception()));
        } catch (...) {
        }
    }
    d.ends_word = true;
    finish_word();
    return d;
}

KeyDecision KeyHandler::handle_key_event(const KeyEvent& event) noexcept {
    KeyDecision pass;
    try {
        return decide(event);
    } catch (...) {
        // Whatever was half done, the word must not be erased later: it
        // stays as it was typed.
        pass.ends_word = buffer_.is_active();
        finish_word();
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
        finish_word();
        return ended;
    }

    if (event.name == keys::backspace) {
        if (!buffer_.is_active()) return {};
        return compose(buffer_.backspace());
    }

    // Tab and Shift+Tab belong to the list while it is offered.
    if (event.name == keys::tab && buffer_.is_active() && !list_.words.empty() && candidates_.size() > 1) {
        return move_highlight(!event.modifiers.shift);
    }

    const char32_t cp = single_code_point(event.name);
    if (is_composing(cp)) {
        const bool upper = event.modifiers.shift != event.caps_lock;
        return compose(buffer_.add(upper ? unicode::to_upper(cp) : unicode::to_lower(cp)));
    }

    // Word end (space, enter) and every other key (digits, punctuation,
    // arrows, Tab, Delete, ...): the word is finished as shown, the key passes.
    finish_word();
    return ended;
}

}  // namespace kalamora
