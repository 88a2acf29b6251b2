/*
 * Holds an exclusive lock on a per-display file for as long as the object lives and writes the
 * process id into it. A later start that finds the lock taken reads that id and can signal its
 * owner. The lock marks a running instance, not the file, which stays behind on exit.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kalamora {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A display name as part of a file name: ":0.0" -> "_0.0".
std::string file_part(std::string s) {
    for (char& c : s) {
        if (c == '/' || c == ':') c = '_';
    }
    return s;
}

}  // namespace

std::string SingleInstance::lock_path_for_session() {
    std::string dir = env("XDG_RUNTIME_DIR");
    std::string display = env("WAYLAND_DISPLAY");
    if (display.empty()) display = env("DISPLAY");
    if (display.empty()) display = "console";
    // /tmp is shared between users, so the user id joins the name: user 1000 on ":0" gets
    // /tmp/kalamora-1000-_0.lock.
    if (dir.empty()) return "/tmp/kalamora-" + std::to_string(getuid()) + "-" + file_part(display) + ".lock";
    return dir + "/kalamora-" + file_part(display) + ".lock";
}

SingleInstance::SingleInstance() : path_(lock_path_for_session()) {
    // A lock that cannot be made (no writable folder) never stops a start.
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held_elsewhere_ = errno == EWOULDBLOCK;
        char buf[32] = {};
        const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        if (n > 0) other_pid_ = std::strtol(buf, nullptr, 10);
        close(fd);
        return;
    }
    fd_ = fd;
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptied only once the lock is held; truncating at open would wipe the running instance's id.
    if (ftruncate(fd_, 0) == 0) (void)!pwrite(fd_, pid.data(), pid.size(), 0);
}

bool SingleInstance::ask_first_to_show() const {
    // An id of zero or below would make kill() address a whole group of processes.
    return held_elsewhere_ && other_pid_ > 0 && ::kill(static_cast<pid_t>(other_pid_), SIGUSR1) == 0;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

}  // namespace kalamora
