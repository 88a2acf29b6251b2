#pragma once
// The key events this program injected and the server has not yet reported
// back. Each is recognised once when it comes back, so it is never taken for
// a user's key, and a keycode with events still on their way is never
// remapped under them. Event thread only.
#include <algorithm>
#include <chrono>
#include <deque>

namespace kalamora::x11 {

class InjectionLog {
public:
    using Clock = std::chrono::steady_clock;

    // shared: a real key of the user's, which the user may press too.
    void record(unsigned keycode, bool press, Clock::time_point now = Clock::now(), bool shared = false) {
        pending_.push_back({keycode, press, now, shared});
    }

    // True, once, when this event is among the oldest injected ones not yet
    // seen. Older entries than a match were lost on the way and go too. An
    // event on a user's key matches only as the oldest: the user's own
    // press of that key, reported before ours, must not sweep away ours.
    bool consume(unsigned keycode, bool press) {
        for (std::size_t i = 0; i < pending_.size() && i < 8; ++i) {
            if (pending_[i].keycode == keycode && pending_[i].press == press && (i == 0 || !pending_[i].shared)) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return true;
            }
        }
        return false;
    }

    // Forgets events the server never reported (a lost event must not keep
    // a keycode busy for ever).
    void expire(Clock::time_point now = Clock::now(), std::chrono::milliseconds age = std::chrono::seconds(2)) {
        while (!pending_.empty() && now - pending_.front().sent > age) pending_.pop_front();
    }

    bool busy(unsigned keycode) const {
        return std::any_of(pending_.begin(), pending_.end(), [&](const Entry& e) { return e.keycode == keycode; });
    }

    bool empty() const { return pending_.empty(); }
    std::size_t size() const { return pending_.size(); }

private:
    struct Entry {
        unsigned keycode;
        bool press;
        Clock::time_point sent;
        bool shared;
    };
    std::deque<Entry> pending_;
};

}  // namespace kalamora::x11
