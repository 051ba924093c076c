#include <windows.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>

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

// A hidden top-level window of this class stands for the monitor to whoever
// asks it to end: the setup program and the Updater close it (WM_CLOSE, as
// they close any program), also when the monitor runs without windows of its
// own. A message-only window would be simpler but is not listed to others.
constexpr wchar_t kEndRequestWindowClass[] = L"Varnel.EndRequests";

struct EndRequestWatch {
    std::function<void()> handler;
    bool asked = false;

    void ask() {
        // Closing twice (a session's end after the setup's request) ends once.
        if (asked)
            return;
        asked = true;
        handler();
    }
};

LRESULT CALLBACK EndRequestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<EndRequestWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_CLOSE:
            if (watch != nullptr)
                watch->ask();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Windows ends the process once this returns: the handler's checkpoint
            // is written before that, the event loop never runs again.
            if (wParam != FALSE && watch != nullptr)
                watch->ask();
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

bool CreateEndRequestWindow(QObject* owner, std::function<void()> handler) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = EndRequestWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kEndRequestWindowClass;
    if (::RegisterClassW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // Never shown, and a tool window, so it stays out of the taskbar and Alt+Tab.
    const HWND window =
        ::CreateWindowExW(WS_EX_TOOLWINDOW, kEndRequestWindowClass, L"Varnel", WS_POPUP, 0, 0, 0, 0,
                          nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return false;
    auto watch = std::make_shared<EndRequestWatch>();
    watch->handler = std::move(handler);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watch.get()));
    // The thread's Qt event loop dispatches this window's messages too.
    QObject::connect(owner, &QObject::destroyed, [window, watch] {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    });
    return true;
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
    const bool window = CreateEndRequestWindow(owner, handler);
    return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0 && window;
}

// Windows always has a window station for a program the user started; a
// service without one is no place for the monitor.
std::string WindowSystemProblem() {
    return {};
}

}  // namespace varnel
