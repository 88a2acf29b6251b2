#pragma once
// A lost X server ends the facility's thread, never the program from inside
// Xlib: our connections' loss is noted in a flag, everyone else's goes to
// the handler that was there before. Any thread.
#include <X11/Xlib.h>

#include <atomic>

namespace kalamora::x11 {

// Toolkits install their own handler for a lost connection, which ends the
// program from whatever thread saw the loss (Qt does, when its application
// starts): ours goes in again when the facility starts.
void install_io_handler();
// From now on a loss of dpy sets lost and returns.
void watch_connection(Display* dpy, std::atomic<bool>* lost);
void unwatch_connection(Display* dpy);

}  // namespace kalamora::x11
