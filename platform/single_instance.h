#pragma once
// One Kalamora per desktop session: the first start holds a lock file in
// $XDG_RUNTIME_DIR (else /tmp), named after the display, or on Windows a
// named mutex in the session's namespace; a later start finds it held, asks
// the first one to show its settings window, and ends.
#include <string>

namespace kalamora {

class SingleInstance {
public:
    // Tries to become the session's instance.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool is_first() const { return !held_elsewhere_; }
    // The process id of the running instance, when another one holds the lock.
    long other_pid() const { return other_pid_; }
    const std::string& lock_path() const { return path_; }

    // The lock file for this session's display.
    static std::string lock_path_for_session();

    // From a later start: asks the first instance to show its settings
    // window (SIGUSR1 on POSIX, a named event on Windows).
    bool ask_first_to_show() const;
    // In the first instance on Windows: the event a later start sets.
    void* show_request_event() const { return event_; }

private:
    int fd_ = -1;
    [[maybe_unused]] void* mutex_ = nullptr;  // Windows only
    void* event_ = nullptr;
    bool held_elsewhere_ = false;
    long other_pid_ = 0;
    std::string path_;
};

}  // namespace kalamora
