#pragma once

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>

namespace varnel {

// The report gathered in a buffer and handed on in large pieces.
class ReportOutput {
public:
    explicit ReportOutput(std::ostream& stream) : m_stream(stream) {
        m_buffer.reserve(kChunk + 4096);
    }
    std::string& buffer() { return m_buffer; }
    void maybeFlush() {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush() {
        if (!m_buffer.empty() && m_stream) {
            m_stream.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
            if (!m_stream)
                m_error = errno;
        }
        m_buffer.clear();
    }
    // The stream took no more: the system's error then (EPIPE when the reader
    // of a pipe went away), or 0 while it takes everything.
    int error() const { return m_stream ? 0 : (m_error != 0 ? m_error : EIO); }

private:
    int m_error = 0;
    static constexpr std::size_t kChunk = 64 * 1024;
    std::ostream& m_stream;
    std::string m_buffer;
};

}  // namespace varnel
