// A lost server noted per connection, never fatal; any thread.
#include "platform/x11/connection_loss.h"

#include <map>
#include <mutex>

namespace kalamora::x11 {
namespace {

// The facility's connections: losing one ends the facility's thread, never
// the program from inside Xlib. Never destroyed, so a handler that runs while
// another thread is ending the program finds it intact.
struct ConnectionRegistry {
    std::mutex mutex;
    std::map<Display*, std::atomic<bool>*> lost_flags;
    XIOErrorHandler previous = nullptr;
};

ConnectionRegistry& registry() {
    static auto* r = new ConnectionRegistry;
    return *r;
}

// Process-wide in Xlib: quiet for our connections, whose exit handler below
// then returns, and as before for everyone else's.
int on_io_error(Display* dpy) {
    ConnectionRegistry& r = registry();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.lost_flags.count(dpy)) return 0;
        previous = r.previous;
    }
    return previous ? previous(dpy) : 0;
}

void on_connection_lost(Display* dpy, void*) {
    ConnectionRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.lost_flags.find(dpy);
    if (it != r.lost_flags.end()) it->second->store(true);
}

}  // namespace

void install_io_handler() {
    ConnectionRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    XIOErrorHandler old = XSetIOErrorHandler(on_io_error);
    if (old != on_io_error) r.previous = old;
}

void watch_connection(Display* dpy, std::atomic<bool>* lost) {
    install_io_handler();
    {
        ConnectionRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lost_flags[dpy] = lost;
    }
    XSetIOErrorExitHandler(dpy, on_connection_lost, nullptr);
}

void unwatch_connection(Display* dpy) {
    ConnectionRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lost_flags.erase(dpy);
}

}  // namespace kalamora::x11
