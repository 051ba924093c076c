#include <windows.h>

#include <QObject>
#include <memory>

#include "monitor/SystemServices.h"

namespace varnel {

namespace {

// A hidden top-level window of this class stands for the monitor to whoever
// asks it to end: the setup program and the Updater close it (WM_CLOSE, as
// they close any program), and Windows ends the session through it. A
// message-only window would be simpler but is not listed to others.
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

}  // namespace

bool WatchEndRequests(QObject* owner, std::function<void()> handler) {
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

}  // namespace varnel
