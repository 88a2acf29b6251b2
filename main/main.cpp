// Entry: failure logger, the application, the event loop.
#include <exception>
#include <string>

#include "main/failure_logger.h"
#include "main/kalamora_app.h"
#include "main/platform_keyboard.h"
#include "main/signal_exit.h"
#ifdef _WIN32
#include "platform/windows/parent_console.h"
#else
#include "engine/console.h"
#include "platform/single_instance.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    kalamora::win::attach_parent_console();
#endif
    kalamora::setup_exception_logger();
    try {
#if !defined(_WIN32)
        // One Kalamora per session, however it was started (menu, autostart,
        // ibus-daemon starting the engine).
        static kalamora::SingleInstance instance;
        if (!instance.is_first()) {
            kalamora::print_line("Kalamora is already running" +
                                 (instance.other_pid() > 0 ? " (process " + std::to_string(instance.other_pid()) + ")"
                                                           : std::string()) +
                                 "; this start hands over to it and exits.");
            return 0;
        }
#endif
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
