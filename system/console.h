#pragma once
// Console lines, flushed at once so they reach a pipe or a log file even if
// the process is killed right after.
#include <string>

namespace kalamora {

void print_line(const std::string& line);        // standard output
void print_error_line(const std::string& line);  // standard error

}  // namespace kalamora
