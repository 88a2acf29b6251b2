#pragma once
// What the XRecord stream's device events mean (our own key coming back, a
// user's press or release, a click) and what it says is pressed or held; no
// X calls, so it runs in tests. Event thread only.
#include <X11/X.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "keyboard/key_event.h"
#include "platform/x11/injection_log.h"

namespace kalamora::x11 {

// One press, as the server stamped it.
struct PressId {
    unsigned keycode;
    Time time;
    bool operator<(const PressId& o) const { return keycode != o.keycode ? keycode < o.keycode : time < o.time; }
};

// A bounded set of recent presses.
class RecentPresses {
public:
    void add(PressId id);
    bool contains(PressId id) const { return set_.count(id) > 0; }

private:
    std::set<PressId> set_;
    std::deque<PressId> order_;
};

enum class Recorded {
    nothing,    // already handled, or a key of ours reported late
    our_press,  // a key we typed, back from the server
    our_release,
    user_press,     // a user's key the grabs let through: the handler only learns of it
    grabbed_press,  // a user's key our grab takes: handled when it arrives as an event
    user_release,
    click,
};

class RecordStream {
public:
    using Clock = std::chrono::steady_clock;
    // A key's name on its base level ("ctrl", "a", ...).
    using KeyNamer = std::function<std::string(KeyCode)>;

    explicit RecordStream(KeyNamer base_name) : base_name_(std::move(base_name)) {}

    // What the facility knows about a user's press as it is reported.
    struct Facts {
        bool our_keycode = false;         // one of the keycodes we type on
        bool grabbed = false;             // our typing grab holds the key
        bool nothing_on_the_way = false;  // none of our typing waits in the server or in our queues
        std::uint64_t sent_events = 0;    // key events we have sent so far
    };
    // One device event; injections are our events still to come back.
    Recorded on_event(int type, unsigned detail, Time time, InjectionLog& injections, const Facts& facts,
                      Clock::time_point now = Clock::now());

    // Whether the typing grab also takes keys pressed with AltGr (its
    // modifier chooses our levels, and every combination of them is grabbed).
    void set_level_shift_grabbed(bool grabbed) { level_shift_grabbed_ = grabbed; }
    // Whether a user's AltGr was down as this press entered the server's
    // queue: the AltGr modifier in its state is then the user's, not ours.
    bool level_shift_held_at(PressId id) const { return level_shift_presses_.contains(id); }
    // A user's AltGr down now, as the stream has it (0 if none).
    KeyCode level_shift_held() const;

    bool seen(PressId id) const { return seen_.contains(id); }
    bool injected(PressId id) const { return injected_presses_.contains(id); }
    // Whether this press came while nothing of ours was on its way, with no
    // key event sent since; asked once per press.
    bool nothing_behind(PressId id, std::uint64_t sent_events);

    const std::set<KeyCode>& pressed() const { return pressed_; }
    // A user's key that makes chords: Ctrl, Alt, Super or AltGr.
    bool is_chord_modifier(KeyCode code) const;
    // Whether a modifier other than Shift, Lock or NumLock (or AltGr, where
    // the grab takes it) is held: such chords are never grabbed.
    bool chord_held() const;
    // The user's modifiers among the pressed keys.
    Modifiers held_modifiers() const;

    Time newest() const { return newest_; }
    Clock::time_point last_event() const { return last_event_; }

private:
    KeyNamer base_name_;
    std::set<KeyCode> pressed_;        // as the server processed them
    std::set<KeyCode> injected_down_;  // our presses processed, not yet released
    RecentPresses seen_, injected_presses_, level_shift_presses_;
    bool level_shift_grabbed_ = false;
    // The user's AltGr keys down, named as they are pressed: asked on every
    // round of typing, which must not look names up.
    std::set<KeyCode> level_shifts_;
    // Every key event we send, counted: a user's key reported while none
    // of ours was on its way, with none sent since, has nothing of ours
    // behind it in the server's queue.
    std::map<PressId, std::uint64_t> clear_presses_;
    Time newest_ = 0;  // the latest device event reported
    Clock::time_point last_event_{};
};

}  // namespace kalamora::x11
