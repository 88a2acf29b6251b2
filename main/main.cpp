// Entry: failure logger, the application, the event loop.
#include <exception>
#include <string>

#include "main/failure_logger.h"
#include "main/kalamora_app.h"
#include "main/platform_keyboard.h"
#include "main/signal_exit.h"
#ifdef _WIN32
#include "platform/windows/parent_console.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    kalamora::win::attach_parent_console();
#endif
    kalamora::setup_exception_logger();
    try {
        std::string why_unavailable;
        auto keyboard = kalamora::create_platform_keyboard(&why_unavailable);
        kalamora::KalamoraApp app(argc, argv, std::move(keyboard), why_unavailable);
        kalamora::exit_on_termination_signals([&app] { app.exit_app(); });
        return app.run();
    } catch (...) {
        kalamora::log_unhandled_exception(std::current_exception());
        return 1;
    }
}
