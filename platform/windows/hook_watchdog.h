#pragma once
// Windows silently removes a low-level hook that once took too long. The
// watchdog notices keyboard input (raw input) that the hook never saw, and
// says when to install the hook again.
#include <chrono>

namespace kalamora::win {

class HookWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    // How long raw input may stay unseen by the hook: the two arrive in
    // either order for the same key.
    static constexpr std::chrono::milliseconds GRACE{1500};

    // Raw input this soon after a hook event is taken for the same key.
    static constexpr std::chrono::milliseconds SAME_KEY{300};

    void on_hook_event(Clock::time_point now) {
        last_hook_ = now;
        hook_seen_ = true;
        unseen_ = false;
    }
    void on_raw_input(Clock::time_point now) {
        if (hook_seen_ && now - last_hook_ <= SAME_KEY) return;
        if (!unseen_) {
            unseen_ = true;
            unseen_since_ = now;
        }
    }
    void on_reinstalled() { unseen_ = false; }

    // True once input has gone unseen by the hook for the grace time, also
    // while the user keeps typing.
    bool should_reinstall(Clock::time_point now) const { return unseen_ && now - unseen_since_ >= GRACE; }

private:
    Clock::time_point last_hook_{};
    Clock::time_point unseen_since_{};
    bool hook_seen_ = false;
    bool unseen_ = false;
};

}  // namespace kalamora::win
