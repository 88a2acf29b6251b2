/*
 * Prints lines to standard output and standard error; one mutex serves both streams, so lines from
 * different threads do not mix.
 */
#include "system/console.h"

#include <iostream>
#include <mutex>

namespace kalamora {
namespace {
std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void print_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(console_mutex());
    std::cout << line << std::endl;
}

void print_error_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(console_mutex());
    std::cerr << line << std::endl;
}

}  // namespace kalamora
