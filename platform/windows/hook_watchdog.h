#pragma once
// Windows silently removes a low-level hook that once took too long. The
// watchdog notices keyboard input (raw input) that the hook never saw, and
// says when to install the hook again.
#include <chrono>
#include <optional>

namespace kalamora::win {

class HookWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    // How long raw input may stay unseen by the hook: the two arrive in
    // either order for the same key.
    static constexpr std::chrono::milliseconds kGrace{1500};

    // Raw input this soon after a hook event is taken for the same key.
    static constexpr std::chrono::milliseconds kSameKey{300};

    void on_hook_event(Clock::time_point now) {
        last_hook_ = now;
        unseen_since_.reset();
    }
    void on_raw_input(Clock::time_point now) {
        if (last_hook_ && now - *last_hook_ <= kSameKey) return;
        if (!unseen_since_) unseen_since_ = now;
    }
    void on_reinstalled() { unseen_since_.reset(); }

    // True once input has gone unseen by the hook for the grace time, also
    // while the user keeps typing.
    bool should_reinstall(Clock::time_point now) const { return unseen_since_ && now - *unseen_since_ >= kGrace; }

private:
    std::optional<Clock::time_point> last_hook_;
    std::optional<Clock::time_point> unseen_since_;
};

}  // namespace kalamora::win
