#pragma once
#include <functional>

namespace kalamora {

// SIGTERM and SIGINT run on_signal on the GUI thread, so the program ends
// through its normal exit path. Call after the QApplication exists.
void exit_on_termination_signals(std::function<void()> on_signal);

// A later start asking this one to show itself (SIGUSR1 on POSIX, the named
// event on Windows) runs on_request on the GUI thread.
void show_on_request(void* windows_event, std::function<void()> on_request);

}  // namespace kalamora
