/*
 * Turns SIGTERM, SIGHUP and SIGINT into a call of handler on the owner's event loop. The signal
 * handler writes a byte to a pipe, and a socket notifier on its read end runs the handler.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "monitor/SystemServices.h"

namespace varnel {

namespace {

// Written by the signal handler, read by the event loop: a handler may do
// nothing but this.
int g_endPipe[2] = {-1, -1};

void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The write end is non-blocking: with the pipe full the byte is dropped, and the bytes already
    // waiting still wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool WatchEndRequests(QObject* owner, std::function<void()> handler) {
    if (g_endPipe[0] < 0 && ::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [handler = std::move(handler)] {
        char bytes[16];
        // Draining every byte makes several signals give one handler call.
        while (::read(g_endPipe[0], bytes, sizeof bytes) > 0) {
        }
        handler();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace varnel
