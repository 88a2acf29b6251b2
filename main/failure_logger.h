#pragma once
// Failures that nothing else handles: one line on standard error and an
// entry appended to kalamora_error.log in the settings folder.
#include <exception>
#include <string>

namespace kalamora {

// Installs the terminate handler; call once, first thing in main.
void setup_exception_logger();

// Reports one failure; never throws. description holds the failure's kind
// and message, never typed text.
void log_unhandled_failure(const std::string& description);
void log_unhandled_exception(const std::exception_ptr& error);

}  // namespace kalamora
