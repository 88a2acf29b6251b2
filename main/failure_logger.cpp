#include "main/failure_logger.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "system/console.h"
#include "system/error_text.h"
#include "system/paths.h"

namespace kalamora {

namespace {

// Past this size the log starts afresh; the previous one is kept as .1.
constexpr std::uintmax_t LOG_ROTATE_BYTES = 1 << 20;

std::mutex log_mutex;  // failures may come from the GUI and the keyboard thread at once

}  // namespace

void log_unhandled_failure(const std::string& description) {
    try {
        print_error_line("Unhandled Exception: " + description);
    } catch (...) {
    }
    try {
        std::lock_guard<std::mutex> lock(log_mutex);
        const std::filesystem::path path = get_config_dir() / "kalamora_error.log";
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size >= LOG_ROTATE_BYTES) {
            std::filesystem::path older = path;
            older += ".1";
            std::filesystem::rename(path, older, ec);
        }
        std::ofstream log(path, std::ios::binary | std::ios::app);
        log << "\n--- ERROR ---\n" << description << "\n";
    } catch (...) {
        // The log is best effort; the console line above already went out.
    }
}

void log_unhandled_exception(const std::exception_ptr& error) { log_unhandled_failure(describe_exception(error)); }

void setup_exception_logger() {
    std::set_terminate([] {
        std::exception_ptr error = std::current_exception();
        log_unhandled_failure(error ? describe_exception(error) : "std::terminate called without an exception");
        std::abort();
    });
}

}  // namespace kalamora
