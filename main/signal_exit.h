#pragma once
#include <functional>

namespace kalamora {

// SIGTERM and SIGINT run on_signal on the GUI thread, so the program ends
// through its normal exit path. Call after the QApplication exists.
void exit_on_termination_signals(std::function<void()> on_signal);

}  // namespace kalamora
