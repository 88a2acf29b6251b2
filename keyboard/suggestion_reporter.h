#pragma once
// Tells a facility's listener when the handler's suggestion list changed,
// once per change, with where to show it (an empty list: hide it). Lives on
// the facility's event thread. Never throws: the list is a help, and typing
// goes on without it.
#include <functional>
#include <utility>

#include "keyboard/key_handler.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class SuggestionReporter {
public:
    // Fills in where the list goes; empty: the platform tells no place.
    using Place = std::function<void(ShownSuggestions&)>;
    // Whether the place is asked for at a word's first list only (the
    // list stays put) or at every change.
    enum class Placing { once_per_word, every_change };

    explicit SuggestionReporter(Placing placing = Placing::once_per_word) : placing_(placing) {}

    void set_listener(KeyboardFacility::SuggestionListener listener) { listener_ = std::move(listener); }

    void report(const SuggestionList& now, const Place& place = {}) noexcept {
        try {
            if (now == told_.list) return;
            const bool new_word = told_.list.words.empty();
            told_.list = now;
            if (now.words.empty()) {
                told_.placed = false;
            } else if (place && (new_word || placing_ == Placing::every_change)) {
                place(told_);
            }
            if (listener_) listener_(told_);
        } catch (...) {
        }
    }

private:
    KeyboardFacility::SuggestionListener listener_;
    ShownSuggestions told_;
    Placing placing_;
};

}  // namespace kalamora
