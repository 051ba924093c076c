#include "updater/core/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace varnel {

namespace {

void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The network hands over bodies in pieces of any size; the reader is given whole
// reads of kMaxRead bytes, as a blocking read of that size returns them, and only
// the last read of a body is shorter. Progress counted per read then follows the
// bytes whatever the line's packet size.
struct Transfer {
    CURL* handle = nullptr;
    const ReadHandler* onRead = nullptr;
    std::int64_t maxBytes = 0;
    std::int64_t accepted = 0;  // body bytes taken from the network, within maxBytes
    std::int64_t handed = 0;    // bytes given to the reader
    char pending[kMaxRead];     // the start of the next read
    std::size_t pendingSize = 0;
    bool checkedStatus = false;
    bool badStatus = false;
    bool redirect = false;  // a 3xx answer: its body is no part of the file
    bool resuming = false;  // a Range request was made
    bool rangeIgnored = false;
    bool tooLarge = false;
    bool stoppedByReader = false;

    bool hand(const char* data, std::size_t n) {
        handed += static_cast<std::int64_t>(n);
        if (!(*onRead)(data, n)) {
            stoppedByReader = true;
            return false;
        }
        return true;
    }
};

bool SuccessStatus(long code) {
    return code >= 200 && code < 300;
}

bool RedirectStatus(long code) {
    return code >= 300 && code < 400;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> PartsOf(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle)
        return std::nullopt;
    std::optional<UrlParts> parts;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        parts = UrlParts{scheme, host};
        for (char& c : parts->scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : parts->host)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return parts;
}

// A redirect stays on the host that was asked, and an https address never
// continues over plain http: either would hand the transfer to whoever sits on
// the network path.
bool RedirectAllowed(const std::string& from, const std::string& to) {
    const auto a = PartsOf(from);
    const auto b = PartsOf(to);
    if (!a || !b || (b->scheme != "http" && b->scheme != "https"))
        return false;
    if (a->scheme == "https" && b->scheme != "https")
        return false;
    return a->host == b->host;
}

size_t OnWrite(char* data, size_t size, size_t count, void* context) {
    auto& t = *static_cast<Transfer*>(context);
    const size_t total = size * count;
    if (!t.checkedStatus) {
        // An error page must never be handed on as the file's content.
        long code = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
        t.checkedStatus = true;
        t.redirect = RedirectStatus(code);
        // The whole body where only the rest was asked for: handed on, it would
        // be appended to what the caller already has.
        if (t.resuming && code == 200) {
            t.rangeIgnored = true;
            return 0;
        }
        if (!SuccessStatus(code) && !t.redirect) {
            t.badStatus = true;
            return 0;
        }
    }
    if (t.redirect)
        return total;
    std::size_t done = 0;
    while (done < total) {
        const std::int64_t room = t.maxBytes - t.accepted;
        if (room <= 0) {
            t.tooLarge = true;
            return 0;
        }
        const std::size_t available = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(total - done), room));
        if (t.pendingSize == 0 && available >= kMaxRead) {
            // A whole read straight from the network's buffer.
            t.accepted += static_cast<std::int64_t>(kMaxRead);
            if (!t.hand(data + done, kMaxRead))
                return 0;
            done += kMaxRead;
            continue;
        }
        const std::size_t n = std::min(available, kMaxRead - t.pendingSize);
        std::memcpy(t.pending + t.pendingSize, data + done, n);
        t.pendingSize += n;
        t.accepted += static_cast<std::int64_t>(n);
        done += n;
        if (t.pendingSize == kMaxRead) {
            t.pendingSize = 0;
            if (!t.hand(t.pending, kMaxRead))
                return 0;
        }
    }
    return total;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& options = *static_cast<const HttpOptions*>(context);
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        return 1;
    return options.onProgress && !options.onProgress() ? 1 : 0;
}

}  // namespace

HttpResult DownloadUrl(const std::string& url, std::int64_t maxBytes, const ReadHandler& onRead,
                       const HttpOptions& options) {
    InitialiseLibrary();
    HttpResult result;
    CURL* handle = curl_easy_init();
    if (!handle) {
        result.outcome = HttpOutcome::NoSession;
        result.message = "no transfer handle";
        return result;
    }

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    char errorText[CURL_ERROR_SIZE] = {};
    const std::int64_t limit = std::max<std::int64_t>(0, maxBytes);

    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one at a time, so that each is looked at.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSeconds);
    if (options.totalTimeoutMs > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    if (!options.caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
    // A declared length beyond the limit is refused before any byte is read.
    const std::int64_t resumeFrom = std::max<std::int64_t>(0, options.resumeFrom);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limit + resumeFrom));
    if (resumeFrom > 0)
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
    // Fewer, larger receives; the reads handed out stay at most kMaxRead bytes.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    if (options.cancel || options.onProgress) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &options);
    }

    std::string address = url;
    Transfer transfer;
    CURLcode code = CURLE_OK;
    bool refusedRedirect = false;
    for (int hop = 0;; ++hop) {
        transfer = Transfer();
        transfer.handle = handle;
        transfer.onRead = &onRead;
        transfer.maxBytes = limit;
        transfer.resuming = resumeFrom > 0;
        errorText[0] = '\0';
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        code = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.responseCode);
        char* next = nullptr;
        if (code != CURLE_OK || !RedirectStatus(result.responseCode) ||
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
            break;
        if (hop == kMaxRedirects) {
            result.message = "more than " + std::to_string(kMaxRedirects) + " redirects";
            refusedRedirect = true;
            break;
        }
        if (!RedirectAllowed(address, next)) {
            result.message = "redirect refused: " + address + " -> " + next;
            refusedRedirect = true;
            break;
        }
        address = next;
    }

    // The bytes of an unfinished read end the body, complete or broken off.
    if (transfer.pendingSize > 0 && !transfer.stoppedByReader && code != CURLE_ABORTED_BY_CALLBACK)
        transfer.hand(transfer.pending, transfer.pendingSize);
    result.received = transfer.handed;
    if (code != CURLE_OK)
        result.message = errorText[0] ? errorText : curl_easy_strerror(code);

    // The library itself refuses a whole body where a range was asked for.
    if (code == CURLE_RANGE_ERROR)
        transfer.rangeIgnored = true;
    result.rangeIgnored = transfer.rangeIgnored;
    if (transfer.rangeIgnored)
        result.message = "the server sent the whole file where only its rest was asked for";
    const bool opened = !refusedRedirect && !transfer.rangeIgnored &&
                        SuccessStatus(result.responseCode) && !transfer.badStatus;
    if (transfer.rangeIgnored) {
        result.outcome = HttpOutcome::OpenFailed;
    } else if (transfer.stoppedByReader || code == CURLE_ABORTED_BY_CALLBACK) {
        result.outcome = HttpOutcome::Cancelled;
    } else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        result.outcome = HttpOutcome::CertificateFailed;
    } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.outcome = HttpOutcome::TooLarge;
        if (result.message.empty() || transfer.tooLarge)
            result.message = "body longer than expected";
    } else if (!opened) {
        result.outcome = HttpOutcome::OpenFailed;
        if (result.message.empty())
            result.message = "HTTP status " + std::to_string(result.responseCode);
    } else if (code != CURLE_OK) {
        result.outcome = HttpOutcome::ReadFailed;
    } else {
        result.outcome = HttpOutcome::Complete;
    }

    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);

    // The last read of a body returns nothing; readers count it like any other.
    if (opened && result.outcome != HttpOutcome::Cancelled)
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
