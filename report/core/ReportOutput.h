#pragma once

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
        m_stream.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    std::ostream& m_stream;
    std::string m_buffer;
};

}  // namespace varnel
