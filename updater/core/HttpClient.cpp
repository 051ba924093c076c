#include "updater/core/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace varnel {

namespace {

void initialiseLibrary() {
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

bool successStatus(long code) {
    return code >= 200 && code < 300;
}

size_t onWrite(char* data, size_t size, size_t count, void* context) {
    auto& t = *static_cast<Transfer*>(context);
    const size_t total = size * count;
    if (!t.checkedStatus) {
        // An error page must never be handed on as the file's content.
        long code = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
        t.checkedStatus = true;
        if (!successStatus(code)) {
            t.badStatus = true;
            return 0;
        }
    }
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

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& options = *static_cast<const HttpOptions*>(context);
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        return 1;
    return options.onProgress && !options.onProgress() ? 1 : 0;
}

}  // namespace

HttpResult DownloadUrl(const std::string& url, std::int64_t maxBytes, const ReadHandler& onRead,
                       const HttpOptions& options) {
    initialiseLibrary();
    HttpResult result;
    CURL* handle = curl_easy_init();
    if (!handle) {
        result.outcome = HttpOutcome::NoSession;
        result.message = "no transfer handle";
        return result;
    }

    Transfer transfer;
    transfer.handle = handle;
    transfer.onRead = &onRead;
    transfer.maxBytes = std::max<std::int64_t>(0, maxBytes);

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSeconds);
    if (options.totalTimeoutMs > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // A declared length beyond the limit is refused before any byte is read.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes));
    // Fewer, larger receives; the reads handed out stay at most kMaxRead bytes.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    if (options.cancel || options.onProgress) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &options);
    }

    const CURLcode code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.responseCode);
    // The bytes of an unfinished read end the body, complete or broken off.
    if (transfer.pendingSize > 0 && !transfer.stoppedByReader && code != CURLE_ABORTED_BY_CALLBACK)
        transfer.hand(transfer.pending, transfer.pendingSize);
    result.received = transfer.handed;
    if (code != CURLE_OK)
        result.message = errorText[0] ? errorText : curl_easy_strerror(code);

    const bool opened = successStatus(result.responseCode) && !transfer.badStatus;
    if (transfer.stoppedByReader || code == CURLE_ABORTED_BY_CALLBACK) {
        result.outcome = HttpOutcome::Cancelled;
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
