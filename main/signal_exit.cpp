#include "main/signal_exit.h"

#ifndef _WIN32
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kalamora {
namespace {

int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void on_signal(int) {
    char byte = 1;
    ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

void exit_on_termination_signals(std::function<void()> callback) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback] { callback(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace kalamora
#else
namespace kalamora {
void exit_on_termination_signals(std::function<void()>) {}
}  // namespace kalamora
#endif
