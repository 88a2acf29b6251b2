#pragma once
// A step of the exit that waits on the desktop rather than on us: the shell
// removing the tray icon, the window system hiding a window. If the step has
// not returned within its limit, the process ends there with status 0, since
// by then nothing of ours is left to do.
#include <chrono>
#include <functional>

namespace kalamora {

void run_bounded(std::chrono::milliseconds limit, const std::function<void()>& step);

// Ends the process with status at once, from any thread, even while another
// thread waits in a call into the desktop; output is flushed first.
[[noreturn]] void end_process_now(int status);

}  // namespace kalamora
