#pragma once
// The facility's connections to the X server: one for grabs, typing and
// events, one for the XRecord stream with its context, and the pipe that
// wakes the event thread; a lost server ends that thread, never the program.
// Opened on any thread; once the event thread runs, only it uses them, but
// wake() and force_down() may come from any thread.
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace kalamora::x11 {

class Connections {
public:
    Connections();
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Both connections (the first with XKB, whose event base is kept) and
    // the pipe; false, with the reason, when something is missing.
    bool open(std::string& why);
    // Records every device event (keys and buttons) of every client into fn.
    bool record(XRecordInterceptProc fn, XPointer closure, std::string& why);

    Display* main() const { return dpy_; }
    Display* recorder() const { return record_dpy_; }
    int xkb_event_base() const { return xkb_event_base_; }
    bool lost() const { return dpy_lost_ || record_dpy_lost_; }

    void wake();        // any thread
    void drain_wake();  // event thread
    int wake_fd() const;

    // The record context goes; its data stops.
    void stop_recording() noexcept;
    // On the thread that used the connections last: give_back runs first
    // while the server is still there.
    template <class F>
    void close(F&& give_back) {
        std::lock_guard<std::mutex> lock(close_mutex_);
        if (!lost() && dpy_) give_back();
        close_locked();
    }
    // Makes a thread stuck on a server that no longer answers see its
    // connections fail, so it ends and can be joined. Any thread.
    void force_down();

private:
    struct Owned;
    void close_locked();

    std::unique_ptr<Owned> owned_;
    Display* dpy_ = nullptr;
    Display* record_dpy_ = nullptr;
    int xkb_event_base_ = -1;
    std::atomic<bool> dpy_lost_{false}, record_dpy_lost_{false};
    std::mutex close_mutex_;  // closing the connections, against forcing them down
};

}  // namespace kalamora::x11
