/*
 * Brings requests from outside the process onto the Qt event loop as ordinary callbacks. On POSIX
 * a signal handler writes one byte to a socket pair, and a notifier on the other end reads it and
 * runs the callback, which may then do work a handler must not. On Windows a notifier waits on an
 * event handle instead, and termination signals are not handled.
 */
#include "main/signal_exit.h"

#ifndef _WIN32
#include <QCoreApplication>
#include <utility>
#include <QSocketNotifier>
#include <csignal>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

namespace kalamora {
namespace {

// Global because a handler receives only the signal number. End 1 is written by the handler, end 0
// is read by the notifier.
int signal_pipe[2] = {-1, -1};
int show_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void write_byte(int fd) {
    char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
}
void on_signal(int) { write_byte(signal_pipe[1]); }
void on_show_signal(int) { write_byte(show_pipe[1]); }

// Runs callback on the GUI thread whenever one of the signals arrives.
void on_signals(int (&pipe)[2], void (*handler)(int), std::initializer_list<int> numbers,
                std::function<void()> callback) {
    // Without a pair no handler is installed, so the signals keep the effect they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe) != 0) return;
    auto* notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    const int fd = pipe[0];
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(callback), fd] {
        char buf[16];
        // Takes up to 16 waiting bytes at once, so three signals arriving before this runs give
        // one callback, not three.
        ssize_t ignored = ::read(fd, buf, sizeof buf);
        (void)ignored;
        callback();
    });
    // Installed last, so a handler cannot run before its pair is open.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : numbers) sigaction(sig, &action, nullptr);
}

}  // namespace

void exit_on_termination_signals(std::function<void()> callback) {
    on_signals(signal_pipe, on_signal, {SIGTERM, SIGINT}, std::move(callback));
}

void show_on_request(void*, std::function<void()> on_request) {
    on_signals(show_pipe, on_show_signal, {SIGUSR1}, std::move(on_request));
}

}  // namespace kalamora
#else
#include <QCoreApplication>
#include <QWinEventNotifier>
#include <utility>

namespace kalamora {

void exit_on_termination_signals(std::function<void()>) {}

void show_on_request(void* windows_event, std::function<void()> on_request) {
    if (!windows_event) return;
    auto* notifier = new QWinEventNotifier(windows_event, QCoreApplication::instance());
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier,
                     [on_request = std::move(on_request)] { on_request(); });
}

}  // namespace kalamora
#endif
