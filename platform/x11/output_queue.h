#pragma once
// Everything we type, as one ordered queue of keysyms sent through a sink of
// three functions (where a symbol can be typed, send one key event, flush),
// so it runs against a fake in tests. Event thread only.
#include <X11/X.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/injection_log.h"

namespace kalamora::x11 {

// One edit: erase, type, then the passed keys typed again behind it.
struct Batch {
    std::size_t backspaces = 0;
    std::string text;
    std::vector<KeySym> resend;
    bool empty() const { return backspaces == 0 && text.empty() && resend.empty(); }
};

// Where a symbol can be typed now.
struct Place {
    KeyCode keycode = 0;  // 0: no place has settled yet, try again later
    unsigned mods = 0;    // the modifiers of ours to hold around the key
    bool real = false;    // a real key of the user's, which our grab gives back
};

struct OutputSink {
    // anywhere: a real key of the user's will do too.
    std::function<Place(KeySym, bool anywhere)> place;
    std::function<void(KeyCode, bool press)> send;
    std::function<void()> flush;
};

class OutputQueue {
public:
    using Clock = std::chrono::steady_clock;
    // While a hotkey's key is down its grab takes every key, ours too; the
    // edit that ends a word on a mode change waits for the user's Alt or
    // Ctrl, which would make shortcuts of it. Each wait lasts this long at
    // most, should a release go unseen.
    static constexpr std::chrono::seconds HELD_KEYS_WAIT{2};
    // A key typed on a real key of the user's is checked as our grab gives
    // it back, before anything goes behind it; an echo that does not come
    // (the user's Ctrl held it from our grab) is waited for this long.
    static constexpr std::chrono::seconds ECHO_WAIT{1};

    explicit OutputQueue(InjectionLog& injections) : injections_(injections) {}

    // The level modifier keys, by modifier, as the keymap claim has them.
    void set_level_keys(const std::map<unsigned, KeyCode>& keys) { level_keys_ = &keys; }

    void queue(const Batch& batch);
    // The edit that ends the word on a mode change; replaces an earlier one.
    void set_word_end(const Batch& batch, Clock::time_point now = Clock::now());

    struct Facts {
        bool hotkey_held = false;              // a hotkey's key is down, not for too long
        bool record_quiet = false;             // the record stream has said nothing for a while
        std::function<bool()> chord_down_now;  // the user holds Ctrl, Alt, Super or AltGr
        // The user holds AltGr, which chooses our keys' levels too: they
        // would type other symbols, so everything waits for its release.
        std::function<bool()> level_shift_down_now;
    };
    // Sends what can go now, in order; the level modifiers are up again after.
    void pump(const OutputSink& sink, const Facts& facts, Clock::time_point now = Clock::now());

    bool empty() const { return outbox_.empty() && word_end_.empty() && !awaiting_; }
    bool has_output() const { return !outbox_.empty(); }
    // Nothing goes until the echo of the last real key we typed is read.
    bool waits_for_echo() const { return awaiting_; }
    bool has_word_end() const { return !word_end_.empty(); }
    // The last pump left output behind for the user's AltGr.
    bool waits_for_level_shift() const { return waits_for_level_shift_; }
    std::uint64_t sent_events() const { return sent_events_; }
    Clock::time_point last_level_press() const { return last_level_press_; }
    // Whether this press of a real key is one we sent: each comes back once,
    // in order. expected: the symbol it was sent for.
    bool take_echo(KeyCode kc, KeySym* expected = nullptr);
    // The echo of the real key the queue waits for typed the wrong symbol
    // (the user's Shift came between): it was taken, and the symbol goes
    // first again, this time on a key of ours. Right, the rest goes on.
    void echo_read(KeyCode kc, bool right);
    // Until when the queue waits for an echo (nothing waited for: the past).
    Clock::time_point echo_deadline() const { return awaiting_ ? awaiting_since_ + ECHO_WAIT : Clock::time_point{}; }

private:
    struct Item {
        KeySym sym;
        bool anywhere;  // false: typed on a key of ours only
    };
    void send_key(const OutputSink& sink, KeyCode kc, bool press, bool shared = false);
    void hold_level(const OutputSink& sink, unsigned wanted);

    InjectionLog& injections_;
    const std::map<unsigned, KeyCode>* level_keys_ = nullptr;
    std::deque<Item> outbox_;
    Batch word_end_;
    Clock::time_point word_end_since_{};
    unsigned level_held_ = 0;
    bool waits_for_level_shift_ = false;
    std::uint64_t sent_events_ = 0;
    // Presses we sent on real keys that our own grab takes: each comes back
    // once, in order. Kept by keycode, since a frozen key's time may have
    // moved; with the symbol each was sent for.
    std::map<KeyCode, std::deque<KeySym>> echoes_;
    // The last of them, not back yet: nothing goes behind it.
    bool awaiting_ = false;
    KeyCode awaiting_key_ = 0;
    KeySym last_real_sym_ = NoSymbol;
    Clock::time_point awaiting_since_{};
    Clock::time_point last_level_press_{};
};

}  // namespace kalamora::x11
