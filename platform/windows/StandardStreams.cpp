#include "platform/StandardStreams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/windows/ConsoleText.h"

namespace varnel {

namespace {

// A stream buffer that writes UTF-8 to a console as UTF-16. A letter cut in
// two by the buffer's end waits for its other bytes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {
        setp(m_buffer, m_buffer + sizeof m_buffer);
    }

protected:
    int_type overflow(int_type c) override {
        if (!writeOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return writeOut() ? 0 : -1; }

private:
    bool writeOut() {
        m_pending.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(m_buffer, m_buffer + sizeof m_buffer);
        const std::wstring text = TakeWholeUtf8(m_pending);
        const wchar_t* next = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
            if (!::WriteConsoleW(m_console, next, piece, &written, nullptr) || written == 0) {
                errno = EIO;
                return false;
            }
            next += written;
            left -= written;
        }
        return true;
    }

    HANDLE m_console;
    char m_buffer[4096];
    std::string m_pending;
};

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

void Prepare(std::ostream& stream, FILE* file, DWORD which) {
    ::_setmode(::_fileno(file), _O_BINARY);
    const HANDLE handle = ::GetStdHandle(which);
    if (!IsConsole(handle))
        return;
    // Lives as long as the program: the streams write through it to the end.
    static ConsoleBuffer* buffers[2] = {nullptr, nullptr};
    ConsoleBuffer*& buffer = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
    buffer = new ConsoleBuffer(handle);
    stream.rdbuf(buffer);
}

}  // namespace

void PrepareStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    Prepare(std::cout, stdout, STD_OUTPUT_HANDLE);
    Prepare(std::cerr, stderr, STD_ERROR_HANDLE);
    // The standard input carries a log's bytes ("-"): never "\r\n" folded.
    ::_setmode(::_fileno(stdin), _O_BINARY);
}

}  // namespace varnel
