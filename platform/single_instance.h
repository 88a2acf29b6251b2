#pragma once
// One Kalamora per desktop session: the first start holds a lock file in
// $XDG_RUNTIME_DIR (else /tmp), named after the display; a later start
// finds it held and hands over.
#include <string>

namespace kalamora {

class SingleInstance {
public:
    // Tries to become the session's instance.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool is_first() const { return fd_ < 0 ? !held_elsewhere_ : true; }
    // The process id of the running instance, when another one holds the lock.
    long other_pid() const { return other_pid_; }
    const std::string& lock_path() const { return path_; }

    // The lock file for this session's display.
    static std::string lock_path_for_session();

private:
    int fd_ = -1;
    bool held_elsewhere_ = false;
    long other_pid_ = 0;
    std::string path_;
};

}  // namespace kalamora
