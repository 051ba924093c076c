// A program for the process stopper's tests to end. With "window" it shows a
// top-level window and ends with exit code 0 when asked to close; without, it
// has no window and waits until it is terminated. It writes "ready" to the file
// named by its second argument once it can be asked.
#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void sayReady(const wchar_t* path) {
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, "ready", 5, &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool withWindow = argc > 1 && std::wcscmp(argv[1], L"window") == 0;
    if (argc > 1 && std::wcscmp(argv[1], L"queue") == 0) {
        // A message loop without a window: ends when WM_QUIT comes.
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        if (argc > 2)
            sayReady(argv[2]);
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        return 0;
    }
    if (!withWindow) {
        if (argc > 2)
            sayReady(argv[2]);
        ::Sleep(INFINITE);
        return 2;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VarnelStopTarget";
    if (!::RegisterClassW(&windowClass))
        return 3;
    HWND window = ::CreateWindowExW(0, L"VarnelStopTarget", L"Stop target", WS_OVERLAPPEDWINDOW, 0,
                                    0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr)
        return 4;
    if (argc > 2)
        sayReady(argv[2]);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
