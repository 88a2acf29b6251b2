// The connections, the record context and the wake pipe; event thread once it runs.
#include "platform/x11/x11_connection.h"

#include "platform/x11/connection_loss.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace kalamora::x11 {
namespace {

struct DisplayCloser {
    void operator()(Display* dpy) const noexcept { XCloseDisplay(dpy); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A file descriptor closed by its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace

// Declared first, destroyed last: after a lost connection Xlib leaves that
// connection locked to the thread that saw the loss.
struct Connections::Owned {
    DisplayPtr dpy, record_dpy;
    UniqueFd wake_read, wake_write;
    Display* record_control = nullptr;  // the context is made on the main connection
    XRecordContext context = 0;

    // Not waited for: the server may first want to write the rest of the
    // record stream, which nobody reads any more.
    void free_context() noexcept {
        if (context) {
            XRecordDisableContext(record_control, context);
            XRecordFreeContext(record_control, context);
            XFlush(record_control);
        }
        context = 0;
    }
};

Connections::Connections() = default;

Connections::~Connections() {
    std::lock_guard<std::mutex> lock(close_mutex_);
    close_locked();
}

bool Connections::open(std::string& why) {
    owned_ = std::make_unique<Owned>();
    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, reason = 0, event = 0, error = 0, opcode = 0;
    owned_->dpy.reset(XkbOpenDisplay(nullptr, &event, &error, &xkb_major, &xkb_minor, &reason));
    dpy_ = owned_->dpy.get();
    if (!dpy_) {
        why = "cannot open the X11 display or it lacks XKB";
        return false;
    }
    xkb_event_base_ = event;
    watch_connection(dpy_, &dpy_lost_);
    owned_->record_dpy.reset(XOpenDisplay(nullptr));
    record_dpy_ = owned_->record_dpy.get();
    if (!record_dpy_) {
        why = "cannot open more connections to the X11 display";
        return false;
    }
    watch_connection(record_dpy_, &record_dpy_lost_);
    int major = 0, minor = 0;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
        why = "the X server lacks the XTEST extension";
        return false;
    }
    if (!XQueryExtension(dpy_, "RECORD", &opcode, &event, &error)) {
        why = "the X server lacks the RECORD extension";
        return false;
    }
    int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        why = "cannot create a pipe";
        return false;
    }
    owned_->wake_read.reset(pipe_fds[0]);
    owned_->wake_write.reset(pipe_fds[1]);
    return true;
}

bool Connections::record(XRecordInterceptProc fn, XPointer closure, std::string& why) {
    why = "cannot record X11 input events";
    XRecordRange* range = XRecordAllocRange();
    if (!range) return false;
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonPress;
    XRecordClientSpec clients = XRecordAllClients;
    owned_->free_context();
    owned_->record_control = dpy_;
    owned_->context = XRecordCreateContext(dpy_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(dpy_, False);
    if (!owned_->context || lost() || !XRecordEnableContextAsync(record_dpy_, owned_->context, fn, closure)) {
        return false;
    }
    XSync(dpy_, False);
    if (lost()) {
        why = "the connection to the X11 display was lost";
        return false;
    }
    return true;
}

void Connections::wake() {
    char byte = 1;
    ssize_t ignored = ::write(owned_->wake_write.get(), &byte, 1);
    (void)ignored;
}

void Connections::drain_wake() {
    char buf[64];
    while (::read(owned_->wake_read.get(), buf, sizeof buf) > 0) {
    }
}

int Connections::wake_fd() const { return owned_->wake_read.get(); }

void Connections::stop_recording() noexcept {
    if (owned_) owned_->free_context();
}

void Connections::close_locked() {
    if (!owned_) return;
    if (lost()) {
        // Only the sockets are closed: a lost server usually means the
        // toolkit is in exit() right now, tearing down Xlib's extension
        // state under any thread closing a display. The two Display
        // records are left behind, once per lost server.
        owned_->context = 0;
        for (Display* d : {record_dpy_, dpy_}) {
            if (d) ::close(ConnectionNumber(d));
        }
        (void)owned_->record_dpy.release();
        (void)owned_->dpy.release();
    } else {
        owned_->free_context();
        owned_->record_dpy.reset();
        owned_->dpy.reset();
    }
    if (record_dpy_) unwatch_connection(record_dpy_);
    if (dpy_) unwatch_connection(dpy_);
    record_dpy_ = dpy_ = nullptr;
}

void Connections::force_down() {
    std::lock_guard<std::mutex> lock(close_mutex_);
    if (dpy_) ::shutdown(ConnectionNumber(dpy_), SHUT_RDWR);
    if (record_dpy_) ::shutdown(ConnectionNumber(record_dpy_), SHUT_RDWR);
}

}  // namespace kalamora::x11
