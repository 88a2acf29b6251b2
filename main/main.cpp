// Entry: failure logger, the application, the event loop.
#include <QTimer>
#include <exception>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "main/failure_logger.h"
#include "main/kalamora_app.h"
#include "main/platform_keyboard.h"
#include "main/signal_exit.h"
#include "system/console.h"
#include "platform/single_instance.h"
#ifdef _WIN32
#include "platform/windows/parent_console.h"
#endif

namespace {

bool has_option(int argc, char** argv, const std::string& option) {
    for (int i = 1; i < argc; ++i) {
        if (option == argv[i]) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    kalamora::win::attach_parent_console();
#endif
    // "--ibus": ibus-daemon starts Kalamora for its engine (the component's
    // <exec>). Kalamora leaves it at once: "ibus restart" replaces the
    // daemon's program in the same process, which then never collects a
    // child that ends, and the daemon ends the programs it started when it
    // goes. Detached, Kalamora outlives the restart and registers again.
    const bool started_by_ibus = has_option(argc, argv, "--ibus");
#ifndef _WIN32
    if (started_by_ibus) {
        const pid_t child = fork();
        if (child > 0) _exit(0);
        if (child == 0) setsid();
    }
#endif
    kalamora::setup_exception_logger();
    try {
        // One Kalamora per session, however it was started (menu, autostart,
        // ibus-daemon starting the engine): a later start shows the running
        // one's settings window instead.
        static kalamora::SingleInstance instance;
        if (!instance.is_first()) {
            if (started_by_ibus) {
                // The running one registers the engine (again) itself.
                kalamora::print_line("Kalamora is already running; it provides the input method, this start exits.");
                return 0;
            }
            const bool asked = instance.ask_first_to_show();
            kalamora::print_line(
                "Kalamora is already running" +
                (instance.other_pid() > 0 ? " (process " + std::to_string(instance.other_pid()) + ")" : std::string()) +
                (asked ? "; its settings window opens and this start exits."
                       : "; this start hands over to it and exits."));
            return 0;
        }
        std::string why_unavailable;
        auto keyboard = kalamora::create_platform_keyboard(&why_unavailable);
        kalamora::KalamoraApp app(argc, argv, std::move(keyboard), why_unavailable);
        kalamora::exit_on_termination_signals([&app] { app.exit_app(); });
        kalamora::show_on_request(instance.show_request_event(), [&app] { app.open_settings(); });
        // "--settings" (IBus's preferences and the desktop's settings start
        // Kalamora so): the settings window opens at once, in the running
        // Kalamora when there is one (above), else in this one.
        if (has_option(argc, argv, "--settings")) QTimer::singleShot(0, [&app] { app.open_settings(); });
        return app.run();
    } catch (...) {
        kalamora::log_unhandled_exception(std::current_exception());
        return 1;
    }
}
