#include <windows.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "monitor/SystemServices.h"

namespace varnel {

namespace {

// The console's handler runs on a thread of its own; the end itself is the
// event loop's business, so the request is posted to it.
QPointer<QObject> g_owner;
std::function<void()> g_handler;
std::atomic<bool> g_handled{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (!g_owner)
        return FALSE;
    QMetaObject::invokeMethod(
        g_owner.data(),
        [] {
            g_handler();
            g_handled = true;
        },
        Qt::QueuedConnection);
    // Ctrl+C and Ctrl+Break leave the process to the loop. Closing the
    // console, logging off and shutting down end it when this returns, so the
    // checkpoint is waited for, within the system's few seconds.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        for (int i = 0; i < 40 && !g_handled; ++i)
            ::Sleep(50);
    return TRUE;
}

}  // namespace

bool WatchEndRequests(QObject* owner, std::function<void()> handler) {
    g_owner = owner;
    g_handler = handler;
    // Logging off or shutting down asks every window first (WM_QUERYENDSESSION),
    // which Qt hands on as a request to save the session's data.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, owner,
                         [handler](QSessionManager&) { handler(); });
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

// Windows always has a window station for a program the user started; a
// service without one is no place for the monitor.
std::string WindowSystemProblem() {
    return {};
}

}  // namespace varnel
