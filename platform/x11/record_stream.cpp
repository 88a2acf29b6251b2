// What the XRecord stream's events mean; pure, event thread.
#include "platform/x11/record_stream.h"

#include <algorithm>

namespace kalamora::x11 {

// order_ remembers age for set_; a known id is not queued twice, so both hold the same ids. The
// 4097th drops the oldest.
void RecentPresses::add(PressId id) {
    if (set_.insert(id).second) order_.push_back(id);
    while (order_.size() > 4096) {
        set_.erase(order_.front());
        order_.pop_front();
    }
}

Recorded RecordStream::on_event(int type, unsigned detail, Time time, InjectionLog& injections, const Facts& facts,
                                Clock::time_point now) {
    last_event_ = now;
    newest_ = std::max(newest_, time);
    const auto kc = static_cast<KeyCode>(detail);
    if (type == KeyPress) {
        const PressId id{detail, time};
        // Matched before the replay check; the id also goes into seen_, so the same press reported
        // again gives nothing.
        if (injections.consume(detail, true)) {
            injected_down_.insert(kc);
            injected_presses_.add(id);
            seen_.add(id);
            pressed_.insert(kc);
            return Recorded::our_press;
        }
        if (seen_.contains(id)) return Recorded::nothing;  // a replayed key, already handled
        if (facts.our_keycode) return Recorded::nothing;   // ours, reported after we stopped expecting it
        seen_.add(id);
        // Keeps the count of events sent as of this press, for nothing_behind() to compare. An
        // overfull map is emptied whole, which only turns later answers to false.
        if (facts.nothing_on_the_way) {
            if (clear_presses_.size() > 64) clear_presses_.clear();
            clear_presses_[id] = facts.sent_events;
        }
        // Asked before kc can join level_shifts_ below, so a first AltGr press is not marked as
        // made under itself.
        if (level_shift_held()) level_shift_presses_.add(id);
        // A key that the passive grab takes is handled when it arrives.
        const bool grabbed_now = facts.grabbed && !chord_held();
        // Added only after chord_held() has looked: a grabbed Ctrl press would otherwise be its
        // own chord and come out as user_press.
        pressed_.insert(kc);
        if (base_name_(kc) == "alt gr") level_shifts_.insert(kc);
        return grabbed_now ? Recorded::grabbed_press : Recorded::user_press;
    }
    if (type == KeyRelease) {
        pressed_.erase(kc);
        level_shifts_.erase(kc);
        if (injections.consume(detail, false)) {
            injected_down_.erase(kc);
            return Recorded::our_release;
        }
        return Recorded::user_release;
    }
    if (type == ButtonPress) return Recorded::click;
    return Recorded::nothing;
}

// Noted at 12 sent events, a press gives true while the count is still 12 and false at 14. The
// note is used up by the call, so asking twice gives false.
bool RecordStream::nothing_behind(PressId id, std::uint64_t sent_events) {
    const auto clear = clear_presses_.find(id);
    if (clear == clear_presses_.end()) return false;
    const bool none_sent = clear->second == sent_events;
    clear_presses_.erase(clear);
    return none_sent;
}

bool RecordStream::is_chord_modifier(KeyCode code) const {
    if (injected_down_.count(code)) return false;
    const std::string n = base_name_(code);
    return n == "ctrl" || n == "alt" || n == "win" || n == "alt gr";
}

KeyCode RecordStream::level_shift_held() const { return level_shifts_.empty() ? 0 : *level_shifts_.begin(); }

// While level_shift_grabbed_ is set, a held AltGr makes no chord; Ctrl, Alt and Win still do.
bool RecordStream::chord_held() const {
    return std::any_of(pressed_.begin(), pressed_.end(), [this](KeyCode code) {
        return is_chord_modifier(code) && !(level_shift_grabbed_ && level_shifts_.count(code));
    });
}

// Names are compared whole, so "alt gr" sets neither alt nor ctrl, and keys we hold down ourselves
// are left out.
Modifiers RecordStream::held_modifiers() const {
    Modifiers mods;
    for (KeyCode code : pressed_) {
        if (injected_down_.count(code)) continue;
        const std::string name = base_name_(code);
        mods.ctrl = mods.ctrl || name == "ctrl";
        mods.alt = mods.alt || name == "alt";
        mods.shift = mods.shift || name == "shift";
        mods.win = mods.win || name == "win";
    }
    return mods;
}

}  // namespace kalamora::x11
