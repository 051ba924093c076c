#include "updater/core/HttpClient.h"

#include <windows.h>

#include <winhttp.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// A session or connection handle, closed with its owner.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return m_handle; }
    void reset(HINTERNET handle = nullptr) {
        if (m_handle)
            ::WinHttpCloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HINTERNET m_handle = nullptr;
};

struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

// Only http and https addresses with a host; anything else is no address to
// fetch (file:, ftp:, a relative path).
std::optional<UrlParts> PartsOf(const std::string& url) {
    const std::wstring wide = WideFromUtf8(url);
    if (wide.empty())
        return std::nullopt;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
        return std::nullopt;
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0)
        return std::nullopt;
    UrlParts result;
    result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    result.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    for (wchar_t& c : result.host)
        c = static_cast<wchar_t>(std::towlower(c));
    result.port = parts.nPort;
    result.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo)
        result.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (result.pathAndQuery.empty())
        result.pathAndQuery = L"/";
    return result;
}

// A redirect stays on the host that was asked, and an https address never
// continues over plain http: either would hand the transfer to whoever sits on
// the network path.
bool RedirectAllowed(const UrlParts& from, const std::optional<UrlParts>& to) {
    return to && (!from.secure || to->secure) && from.host == to->host;
}

std::optional<std::wstring> HeaderOf(HINTERNET request, DWORD which) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

std::optional<std::uint64_t> NumberHeaderOf(HINTERNET request, DWORD which) {
    const auto text = HeaderOf(request, which);
    if (!text || text->empty() || text->find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    return std::stoull(*text);
}

bool IsCertificateError(DWORD error) {
    return error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_INVALID_CA ||
           error == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
           error == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
           error == ERROR_WINHTTP_SECURE_INVALID_CERT ||
           error == ERROR_WINHTTP_SECURE_CERT_REVOKED ||
           error == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE;
}

std::string ErrorText(DWORD error) {
    return "WinHTTP error " + std::to_string(error);
}

// One request on an asynchronous session. Each step (send, receive the
// headers, ask what has arrived, read it) is started and then waited for here,
// a tenth of a second at a time, so that the caller's cancel flag and a line
// gone quiet are noticed while WinHTTP waits: closing the handle is how its
// documentation cancels an asynchronous request, and a synchronous one cannot
// be.
class AsyncRequest {
public:
    enum class Wait { Done, Failed, Cancelled, Quiet };

    AsyncRequest(HINTERNET request, const HttpOptions& options)
        : m_request(request), m_options(options) {
        m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
        ::WinHttpSetOption(m_request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        ::WinHttpSetStatusCallback(
            m_request, &AsyncRequest::OnStatus,
            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    }
    ~AsyncRequest() {
        // The last call WinHTTP makes is the one that says the handle is gone;
        // this object must outlive it.
        if (::WinHttpCloseHandle(m_request))
            ::WaitForSingleObject(m_closed, 10000);
        ::CloseHandle(m_event);
        ::CloseHandle(m_closed);
    }
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    HINTERNET get() const { return m_request; }
    DWORD error() const { return m_error; }
    DWORD bytes() const { return m_bytes; }

    // Starts a step (`start` returns false when it could not be begun) and
    // waits until WinHTTP says it is done.
    template <typename Start>
    Wait run(Start start, int quietLimitMs) {
        m_error = 0;
        m_bytes = 0;
        m_failed = false;
        if (!start()) {
            m_error = ::GetLastError();
            return Wait::Failed;
        }
        const auto begun = std::chrono::steady_clock::now();
        auto told = begun;
        for (;;) {
            if (::WaitForSingleObject(m_event, 100) == WAIT_OBJECT_0)
                return m_failed ? Wait::Failed : Wait::Done;
            if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed))
                return Wait::Cancelled;
            const auto now = std::chrono::steady_clock::now();
            // About once a second while the line is quiet.
            if (m_options.onProgress && now - told >= std::chrono::seconds(1)) {
                told = now;
                if (!m_options.onProgress())
                    return Wait::Cancelled;
            }
            if (now - begun >= std::chrono::milliseconds(quietLimitMs))
                return Wait::Quiet;
        }
    }

private:
    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                  DWORD length) {
        auto* self = reinterpret_cast<AsyncRequest*>(context);
        if (!self)
            return;
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
                ::SetEvent(self->m_closed);
                return;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
                self->m_bytes = *static_cast<DWORD*>(information);
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                self->m_bytes = length;
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                self->m_error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
                self->m_failed = true;
                break;
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                break;
            default:
                return;
        }
        ::SetEvent(self->m_event);
    }

    HINTERNET m_request;
    const HttpOptions& m_options;
    HANDLE m_event = nullptr;
    HANDLE m_closed = nullptr;
    DWORD m_error = 0;
    DWORD m_bytes = 0;
    bool m_failed = false;
};

}  // namespace

HttpResult DownloadUrl(const std::string& url, std::int64_t maxBytes, const ReadHandler& onRead,
                       const HttpOptions& options) {
    HttpResult result;
    const std::int64_t limit = std::max<std::int64_t>(0, maxBytes);
    const std::int64_t resumeFrom = std::max<std::int64_t>(0, options.resumeFrom);
    const std::wstring agent = WideFromUtf8(kUserAgent);
    // The system's proxy settings, as the updater's other systems take their
    // environment's.
    InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                         WINHTTP_FLAG_ASYNC));
    if (!session.get())
        session.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                    WINHTTP_FLAG_ASYNC));
    if (!session.get()) {
        result.outcome = HttpOutcome::NoSession;
        result.message = "no transfer handle";
        return result;
    }
    // A line that stays quiet this long has stalled.
    const int quietLimitMs =
        static_cast<int>(std::max<long>(1, options.lowSpeedTimeSeconds) * 1000);
    const int connectMs = static_cast<int>(options.connectTimeoutMs);
    ::WinHttpSetTimeouts(session.get(), connectMs, connectMs, quietLimitMs, quietLimitMs);

    const auto started = std::chrono::steady_clock::now();
    const auto overTime = [&] {
        return options.totalTimeoutMs > 0 && std::chrono::steady_clock::now() - started >
                                                 std::chrono::milliseconds(options.totalTimeoutMs);
    };
    const auto cancelled = [&] {
        return options.cancel && options.cancel->load(std::memory_order_relaxed);
    };

    std::optional<UrlParts> address = PartsOf(url);
    if (!address) {
        result.outcome = HttpOutcome::OpenFailed;
        result.message = "not an http or https address: " + url;
        return result;
    }
    std::string addressText = url;
    bool opened = false;
    bool stoppedByReader = false;
    for (int hop = 0;; ++hop) {
        InternetHandle connection(
            ::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
        if (!connection.get()) {
            result.outcome = HttpOutcome::OpenFailed;
            result.message = ErrorText(::GetLastError());
            return result;
        }
        const HINTERNET handle = ::WinHttpOpenRequest(
            connection.get(), L"GET", address->pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
            WINHTTP_DEFAULT_ACCEPT_TYPES,
            WINHTTP_FLAG_REFRESH | (address->secure ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) {
            result.outcome = HttpOutcome::NoSession;
            result.message = ErrorText(::GetLastError());
            return result;
        }
        AsyncRequest request(handle, options);
        // Redirects are followed here, one at a time, so that each is looked at.
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                           sizeof noRedirects);
        std::wstring headers = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        if (resumeFrom > 0)
            headers += L"Range: bytes=" + std::to_wstring(resumeFrom) + L"-\r\n";

        AsyncRequest::Wait sent = request.run(
            [&] {
                return ::WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
            },
            connectMs + quietLimitMs);
        if (sent == AsyncRequest::Wait::Done)
            sent = request.run(
                [&] { return ::WinHttpReceiveResponse(request.get(), nullptr) != FALSE; },
                quietLimitMs);
        if (sent != AsyncRequest::Wait::Done) {
            const DWORD error = request.error();
            if (sent == AsyncRequest::Wait::Cancelled) {
                result.outcome = HttpOutcome::Cancelled;
            } else if (IsCertificateError(error)) {
                result.outcome = HttpOutcome::CertificateFailed;
            } else {
                result.outcome = HttpOutcome::OpenFailed;
            }
            result.message =
                sent == AsyncRequest::Wait::Quiet ? std::string("no answer") : ErrorText(error);
            return result;
        }
        const auto status = NumberHeaderOf(request.get(), WINHTTP_QUERY_STATUS_CODE);
        result.responseCode = status ? static_cast<long>(*status) : 0;
        if (result.responseCode >= 300 && result.responseCode < 400) {
            const auto location = HeaderOf(request.get(), WINHTTP_QUERY_LOCATION);
            if (!location) {
                result.outcome = HttpOutcome::OpenFailed;
                result.message = "HTTP status " + std::to_string(result.responseCode);
                return result;
            }
            const QUrl next = QUrl(QString::fromStdString(addressText))
                                  .resolved(QUrl(QString::fromStdWString(*location)));
            const std::string nextText = next.toString(QUrl::FullyEncoded).toStdString();
            const auto nextParts = PartsOf(nextText);
            if (hop == kMaxRedirects) {
                result.outcome = HttpOutcome::OpenFailed;
                result.message = "more than " + std::to_string(kMaxRedirects) + " redirects";
                return result;
            }
            if (!RedirectAllowed(*address, nextParts)) {
                result.outcome = HttpOutcome::OpenFailed;
                result.message = "redirect refused: " + addressText + " -> " + nextText;
                return result;
            }
            address = nextParts;
            addressText = nextText;
            continue;
        }
        // An error page must never be handed on as the file's content.
        if (result.responseCode < 200 || result.responseCode >= 300) {
            result.outcome = HttpOutcome::OpenFailed;
            result.message = "HTTP status " + std::to_string(result.responseCode);
            return result;
        }
        // The whole body where only the rest was asked for: handed on, it would
        // be appended to what the caller already has.
        if (resumeFrom > 0 && result.responseCode != 206) {
            result.rangeIgnored = true;
            result.outcome = HttpOutcome::OpenFailed;
            result.message = "the server sent the whole file where only its rest was asked for";
            return result;
        }
        opened = true;
        // A declared length beyond the limit is refused before any byte is read.
        const auto declared = NumberHeaderOf(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
        if (declared && *declared > static_cast<std::uint64_t>(limit)) {
            result.outcome = HttpOutcome::TooLarge;
            result.message = "body longer than expected";
            break;
        }

        // The reader is given whole reads of kMaxRead bytes, as a blocking read
        // of that size returns them; only the last read of a body is shorter.
        std::vector<char> block(kMaxRead);
        std::size_t filled = 0;
        std::int64_t accepted = 0;
        // Bytes that arrived in the current window of lowSpeedTimeSeconds: a
        // crawling line is given up on like a stalled one.
        auto windowStart = std::chrono::steady_clock::now();
        std::int64_t windowBytes = 0;
        const std::int64_t windowNeeds = static_cast<std::int64_t>(options.lowSpeedLimit) *
                                         std::max<long>(1, options.lowSpeedTimeSeconds);
        auto lastProgress = std::chrono::steady_clock::now();
        result.outcome = HttpOutcome::Complete;
        for (;;) {
            // What has arrived is asked for first and read whole, as WinHTTP's
            // documentation has it: a read of more than is there may wait for
            // the rest, and what did arrive would be lost with a stall.
            const AsyncRequest::Wait asked = request.run(
                [&] { return ::WinHttpQueryDataAvailable(request.get(), nullptr) != FALSE; },
                quietLimitMs);
            if (asked != AsyncRequest::Wait::Done) {
                result.outcome = asked == AsyncRequest::Wait::Cancelled ? HttpOutcome::Cancelled
                                                                        : HttpOutcome::ReadFailed;
                result.message = asked == AsyncRequest::Wait::Quiet
                                     ? std::string("the line stalled")
                                     : ErrorText(request.error());
                break;
            }
            const DWORD available = request.bytes();
            if (available == 0) {
                // The server said how long the body is; a shorter one broke off.
                if (declared && static_cast<std::uint64_t>(
                                    accepted + static_cast<std::int64_t>(filled)) < *declared) {
                    result.outcome = HttpOutcome::ReadFailed;
                    result.message = "the body broke off";
                }
                break;
            }
            const std::int64_t room = limit - accepted - static_cast<std::int64_t>(filled);
            if (room <= 0) {
                result.outcome = HttpOutcome::TooLarge;
                result.message = "body longer than expected";
                break;
            }
            const DWORD want = static_cast<DWORD>(
                std::min<std::int64_t>({static_cast<std::int64_t>(available),
                                        static_cast<std::int64_t>(kMaxRead - filled), room}));
            const AsyncRequest::Wait read = request.run(
                [&] {
                    return ::WinHttpReadData(request.get(), block.data() + filled, want, nullptr) !=
                           FALSE;
                },
                quietLimitMs);
            if (read != AsyncRequest::Wait::Done) {
                result.outcome = read == AsyncRequest::Wait::Cancelled ? HttpOutcome::Cancelled
                                                                       : HttpOutcome::ReadFailed;
                result.message = read == AsyncRequest::Wait::Quiet ? std::string("the line stalled")
                                                                   : ErrorText(request.error());
                break;
            }
            const DWORD got = request.bytes();
            if (got == 0)
                continue;
            filled += got;
            windowBytes += got;
            if (filled == kMaxRead) {
                accepted += static_cast<std::int64_t>(filled);
                result.received += static_cast<std::int64_t>(filled);
                filled = 0;
                if (!onRead(block.data(), kMaxRead)) {
                    stoppedByReader = true;
                    result.outcome = HttpOutcome::Cancelled;
                    break;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress >= std::chrono::milliseconds(100)) {
                lastProgress = now;
                if (cancelled() || (options.onProgress && !options.onProgress())) {
                    result.outcome = HttpOutcome::Cancelled;
                    break;
                }
            }
            if (now - windowStart >=
                std::chrono::seconds(std::max<long>(1, options.lowSpeedTimeSeconds))) {
                if (windowBytes < windowNeeds) {
                    result.outcome = HttpOutcome::ReadFailed;
                    result.message = "the transfer was slower than the limit";
                    break;
                }
                windowStart = now;
                windowBytes = 0;
            }
            if (overTime()) {
                result.outcome = HttpOutcome::ReadFailed;
                result.message = "the transfer took longer than its limit";
                break;
            }
        }
        // The bytes of an unfinished read end the body, complete or broken off.
        if (filled > 0 && result.outcome != HttpOutcome::Cancelled) {
            result.received += static_cast<std::int64_t>(filled);
            if (!onRead(block.data(), filled)) {
                stoppedByReader = true;
                result.outcome = HttpOutcome::Cancelled;
            }
        }
        break;
    }
    // The last read of a body returns nothing; readers count it like any other.
    if (opened && result.outcome != HttpOutcome::Cancelled && !stoppedByReader)
        onRead(nullptr, 0);
    return result;
}

HttpResult FetchDocument(const std::string& url, std::size_t maxBytes, std::string& body,
                         const HttpOptions& options) {
    body.clear();
    return DownloadUrl(
        url, static_cast<std::int64_t>(maxBytes),
        [&body](const char* data, std::size_t n) {
            body.append(data, n);
            return true;
        },
        options);
}

}  // namespace varnel
