/*
 * Simulates typing into an editor: press() tries the bound hotkeys first, then hands the key to
 * deliver(), which asks the handler and lets send() apply its erasures and text. Only a key that
 * passes goes on to apply_passed_key(). mutex_ guards the text, caret, held keys, Caps Lock and
 * the two logs, and is released before the handler, a hotkey callback or the suggestion report
 * runs. Whatever moves the caret or the focus from outside also ends the handler's word.
 */
#include "platform/memory/memory_keyboard.h"

#include "system/error_text.h"
#include "engine/unicode.h"
#include "engine/utf8.h"
#include "keyboard/key_names.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kalamora {

void MemoryKeyboard::start(FailureReporter report_failure) {
    report_failure_ = report_failure;
    // The copy into report_failure_ has to come first, because this move gives the argument away.
    // The new handler knows no suggester, so the stored one is set again below.
    handler_ = KeyHandler(std::move(report_failure));
    handler_.set_suggester(suggester_, suggestion_options_);
    started_ = true;
}

void MemoryKeyboard::set_telugu(bool on) {
    handler_.set_telugu(on);
    report_suggestions();
}

void MemoryKeyboard::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    // Kept for a start that comes later, which makes a new handler.
    suggester_ = std::move(suggester);
    suggestion_options_ = options;
    handler_.set_suggester(suggester_, suggestion_options_);
}

void MemoryKeyboard::set_suggestion_listener(SuggestionListener listener) {
    reporter_.set_listener(std::move(listener));
}

void MemoryKeyboard::report_suggestions() { reporter_.report(handler_.suggestions()); }

void MemoryKeyboard::register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) {
    // Thrown before the registry is touched, so a refused hotkey leaves no binding behind.
    if (refuse_hotkeys_) throw KeyboardError("the desktop refused the hotkey '" + quote_hotkey(hotkey.text) + "'");
    hotkeys_.add(hotkey, std::move(callback));
}

void MemoryKeyboard::unregister_hotkey(const Hotkey& hotkey) { hotkeys_.remove(hotkey); }

void MemoryKeyboard::fire_hotkey(const std::string& hotkey) {
    // Held modifiers are not consulted here, unlike in press(); a hotkey without a binding does
    // nothing.
    if (auto callback = hotkeys_.find(Hotkey::parse(hotkey))) callback();
}

std::vector<std::string> MemoryKeyboard::bound_hotkeys() const { return hotkeys_.strings(); }

std::vector<std::string> MemoryKeyboard::swallowed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return swallowed_;
}

bool MemoryKeyboard::deliver(KeyKind kind, const std::string& name) {
    KeyEvent event{kind, name, {}, false};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        event.modifiers.ctrl = held_.count("ctrl") > 0;
        event.modifiers.alt = held_.count("alt") > 0;
        event.modifiers.shift = held_.count("shift") > 0;
        event.modifiers.win = held_.count("win") > 0;
        event.caps_lock = caps_;
    }
    // Before start() each key passes and the handler never sees it.
    if (!started_) return true;
    if (focused_process_ == own_process_id()) {
        // Kalamora's own windows take the keys as typed.
        handler_.end_word();
        report_suggestions();
        return true;
    }
    const KeyDecision decision = handler_.handle_key_event(event);
    try {
        // The handler has already decided by now, so a failure here can leave its word out of step
        // with the text. Ending the word keeps later erase counts from building on it.
        send(decision);
    } catch (...) {
        // What the platform could not type is lost; the key still passes.
        handler_.end_word();
        report_suggestions();
        if (report_failure_) report_failure_("Keyboard: " + describe_exception(std::current_exception()));
        return true;
    }
    report_suggestions();
    return decision.pass;
}

void MemoryKeyboard::send(const KeyDecision& decision) {
    // An empty decision returns before the failure switch is looked at, so a key that needs no
    // typing still works while fail_typing_ is set.
    if (decision.erase_count == 0 && decision.text.empty()) return;
    if (fail_typing_) throw std::runtime_error("display went away");
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing comes before inserting: with "ab", the caret at 2, an erase count of 1 and the text
    // "c", the log gains "backspace" and "type:c" and the text becomes "ac".
    for (std::size_t i = 0; i < decision.erase_count; ++i) {
        sent_.emplace_back(keys::backspace);
        erase_before_caret();
    }
    if (decision.text.empty()) return;
    sent_.push_back("type:" + decision.text);
    // Text that does not decode is logged but leaves the editor unchanged.
    if (auto decoded = utf8::decode(decision.text)) insert(*decoded);
}

bool MemoryKeyboard::press(const std::string& key) {
    std::string typed = key;
    Modifiers held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held.ctrl = held_.count("ctrl") > 0;
        held.alt = held_.count("alt") > 0;
        held.shift = held_.count("shift") > 0;
        held.win = held_.count("win") > 0;
        auto cp = utf8::decode(key);
        if (cp && cp->size() == 1 && unicode::is_letter((*cp)[0])) {
            // Shift and Caps Lock cancel out: "a" with either one gives "A", with both "a".
            // Hotkeys are matched on the base key instead, so Caps Lock does not affect them.
            bool upper = held.shift != caps_;
            typed = utf8::encode(upper ? unicode::to_upper((*cp)[0]) : unicode::to_lower((*cp)[0]));
        }
    }
    // A key that completes a hotkey fires it and is swallowed, press and
    // release: the editor never sees it.
    auto callbacks = hotkeys_.matching(key, held);
    if (!callbacks.empty()) {
        // Called without the lock: mutex_ is not recursive, and a callback that reads text() would
        // otherwise deadlock.
        for (auto& callback : callbacks) callback();
        std::lock_guard<std::mutex> lock(mutex_);
        swallowed_.push_back(key);
        return false;
    }

    bool passed = deliver(KeyKind::down, typed);
    if (passed) apply_passed_key(key, typed);
    // The release is delivered after the text has changed, and its answer is ignored: the press
    // alone decides what is returned.
    deliver(KeyKind::up, typed);
    return passed;
}

void MemoryKeyboard::apply_passed_key(const std::string& key, const std::string& typed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Chords are shortcuts; this editor gives them no effect on the text.
    if (held_.count("ctrl") || held_.count("alt")) return;
    if (key == keys::backspace) {
        erase_before_caret();
    } else if (key == keys::space) {
        insert(U" ");
    } else if (key == keys::enter) {
        insert(U"\n");
    } else if (key == keys::tab) {
        insert(U"\t");
    } else if (key == "left") {
        if (caret_ > 0) --caret_;
    } else if (key == "right") {
        if (caret_ < text_.size()) ++caret_;
    } else if (key == "home") {
        caret_ = 0;
    } else if (key == "end") {
        caret_ = text_.size();
    } else if (auto cp = utf8::decode(typed); cp && cp->size() == 1) {
        // Other key names, such as "shift", decode to several characters and so never reach this
        // insert.
        insert(*cp);
    }
}

void MemoryKeyboard::hold(const std::string& modifier) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the event is delivered, so the handler sees Shift's own press with shift
        // already set; release() likewise clears it first.
        held_.insert(modifier);
    }
    deliver(KeyKind::down, modifier);
}

void MemoryKeyboard::release(const std::string& modifier) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.erase(modifier);
    }
    deliver(KeyKind::up, modifier);
}

void MemoryKeyboard::press_caps_lock() {
    if (!press(std::string(keys::caps_lock))) return;  // a hotkey took it: the lock stays
    std::lock_guard<std::mutex> lock(mutex_);
    // Switched only after press(), so the handler gets the Caps Lock key with the old state.
    caps_ = !caps_;
}

void MemoryKeyboard::click(std::size_t caret) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept within the text, since insert() would throw for a caret past the end: 10 in a text
        // of 3 becomes 3.
        caret_ = std::min(caret, text_.size());
    }
    handler_.end_word();
    report_suggestions();
}

void MemoryKeyboard::focus_window_of(long process_id) {
    focused_process_ = process_id;
    handler_.end_word();
    report_suggestions();
}

long MemoryKeyboard::own_process_id() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// Caps Lock still applies: "Ab" typed with it on arrives as "aB". Letters without case, such as
// Telugu ones, are pressed without Shift, and a string that does not decode types nothing.
void MemoryKeyboard::type_user(const std::string& keys) {
    auto decoded = utf8::decode(keys);
    if (!decoded) return;
    for (char32_t c : *decoded) {
        if (c == U' ') {
            press("space");
        } else if (unicode::is_letter(c) && unicode::to_upper(c) == c && unicode::to_lower(c) != c) {
            // An upper-case letter is typed with Shift held.
            hold("shift");
            press(utf8::encode(unicode::to_lower(c)));
            release("shift");
        } else {
            press(utf8::encode(c));
        }
    }
}

std::string MemoryKeyboard::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (char32_t c : text_) utf8::append(out, c);
    return out;
}

std::string MemoryKeyboard::text_before_caret() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // The caret counts code points, not bytes: a Telugu letter is one step but adds three bytes
    // here.
    for (std::size_t i = 0; i < caret_; ++i) utf8::append(out, text_[i]);
    return out;
}

std::size_t MemoryKeyboard::caret() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return caret_;
}

std::vector<std::string> MemoryKeyboard::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

void MemoryKeyboard::clear_sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
}

// Callers of this and erase_before_caret() already hold mutex_, so neither locks it. Both keep the
// caret between 0 and the text's length.
void MemoryKeyboard::insert(const std::u32string& s) {
    text_.insert(caret_, s);
    caret_ += s.size();
}

void MemoryKeyboard::erase_before_caret() {
    // At the start of the text there is nothing to erase, and caret_ - 1 would wrap round.
    if (caret_ == 0) return;
    text_.erase(caret_ - 1, 1);
    --caret_;
}

}  // namespace kalamora
