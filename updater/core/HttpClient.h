#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varnel {

// Limits of one transfer. The defaults suit a dial-up line: no total timeout for
// files (a big file may take an hour), but a stalled or crawling server is given
// up on instead of holding the updater forever.
struct HttpOptions {
    long connectTimeoutMs = 20000;
    // The transfer fails when fewer than lowSpeedLimit bytes per second arrive
    // for lowSpeedTimeSeconds in a row.
    long lowSpeedLimit = 64;
    long lowSpeedTimeSeconds = 30;
    // Whole-transfer limit; 0 means none.
    long totalTimeoutMs = 0;
    // Certificate authorities to check https servers against, in place of the
    // system's (tests with their own authority).
    std::string caFile;
    // Asks for the body from this byte on (a Range request), to go on with a
    // download that broke off. maxBytes then counts the rest only.
    std::int64_t resumeFrom = 0;
    // Set from another thread to stop the transfer within about a second.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the transferring thread often while data flows and about once a
    // second while the line is quiet; returning false stops the transfer.
    std::function<bool()> onProgress;
};

enum class HttpOutcome {
    Complete,    // the whole body arrived with a success status
    NoSession,   // no transfer handle could be made
    OpenFailed,  // no usable response: no connection, bad address, refused redirect, HTTP error
    CertificateFailed,  // the https server's certificate could not be verified
    ReadFailed,         // the response started but the body broke off (reset, stall, short body)
    TooLarge,           // the body went past the byte limit and was cut off there
    Cancelled,          // stopped through HttpOptions::cancel or by the read handler
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::NoSession;
    std::int64_t received = 0;  // bytes handed to the read handler
    long responseCode = 0;
    // A resumed request was answered with the whole body: nothing was handed on,
    // and the download must start again from its first byte (outcome OpenFailed).
    bool rangeIgnored = false;
    std::string message;  // library's description of the failure, empty on success
};

// Receives the body in reads of exactly kMaxRead bytes, however the network splits
// it; only the last read of a body (complete or broken off) may be shorter. Once
// the response has been opened, a final call with n == 0 follows the last bytes,
// whether the body was complete or not. Returning false stops the transfer
// (outcome Cancelled).
using ReadHandler = std::function<bool(const char* data, std::size_t n)>;

constexpr std::size_t kMaxRead = 1023;
constexpr int kMaxRedirects = 5;
constexpr const char* kUserAgent = "TalenUpdater0";

// Fetches `url` (http or https only, also across at most 5 redirects, each to the
// same host and never from https to http) with the updater's agent name, no-cache request headers
// and the proxies of the environment. At most `maxBytes` bytes of body are accepted.
HttpResult DownloadUrl(const std::string& url, std::int64_t maxBytes, const ReadHandler& onRead,
                       const HttpOptions& options = {});

// Fetches a small document whole into `body` (cleared first).
HttpResult FetchDocument(const std::string& url, std::size_t maxBytes, std::string& body,
                         const HttpOptions& options = {});

}  // namespace varnel
