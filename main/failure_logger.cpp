#include "main/failure_logger.h"

#include <cstdlib>
#include <fstream>

#include "engine/console.h"
#include "engine/error_text.h"
#include "engine/paths.h"

namespace kalamora {

void log_unhandled_failure(const std::string& description) {
    try {
        print_error_line("Unhandled Exception: " + description);
    } catch (...) {
    }
    try {
        std::ofstream log(get_config_dir() / "kalamora_error.log", std::ios::binary | std::ios::app);
        log << "\n--- ERROR ---\n" << description << "\n";
    } catch (...) {
        // The log is best effort; the console line above already went out.
    }
}

void log_unhandled_exception(std::exception_ptr error) { log_unhandled_failure(describe_exception(error)); }

void setup_exception_logger() {
    std::set_terminate([] {
        std::exception_ptr error = std::current_exception();
        log_unhandled_failure(error ? describe_exception(error) : "std::terminate called without an exception");
        std::abort();
    });
}

}  // namespace kalamora
