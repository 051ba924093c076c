/*
 * Tests DownloadUrl and FetchDocument against a loopback server that is started once and shared by
 * the whole suite. Fetch wraps DownloadUrl with a reader that records every call in a Reads, so
 * each test can check what was delivered. The contract checked is this: a body comes in reads of
 * at most kMaxRead bytes, each full except the last, followed by exactly one empty read. A request
 * that cannot be opened delivers no reads at all. Proxy variables are set per case and put back,
 * and the https test adds a second server with a throwaway certificate authority.
 */
#include "updater/core/HttpClient.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "tests/support/TestApplication.h"

using namespace varnel;

namespace {

// Counts every reader call. sizes keeps only the reads that had data, empty counts the zero-length
// calls, and emptyWasLast tells whether the final call had no data.
struct Reads {
    QByteArray body;
    std::vector<std::size_t> sizes;  // of the reads with data
    int count = 0;
    int empty = 0;
    std::size_t largest = 0;
    bool emptyWasLast = false;
};

// The reader always returns true, so a transfer is never stopped from the reader's side here.
HttpResult Fetch(const QString& url, std::int64_t limit, Reads& reads, HttpOptions options = {}) {
    return DownloadUrl(
        url.toStdString(), limit,
        [&reads](const char* data, std::size_t n) {
            ++reads.count;
            reads.largest = std::max(reads.largest, n);
            reads.emptyWasLast = n == 0;
            if (n == 0) {
                ++reads.empty;
            } else {
                reads.body.append(data, static_cast<qsizetype>(n));
                reads.sizes.push_back(n);
            }
            return true;
        },
        options);
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        varnel::testing::EnsureCoreApplication("updater_http_tests");
        server = std::make_unique<LoopbackServer>();
        server->put(QStringLiteral("file.bin"), PatternBytes(10000));
        server->put(QStringLiteral("big.bin"), PatternBytes(300000, 3));
        server->put(QStringLiteral("empty.bin"), QByteArray());
    }
    static void TearDownTestSuite() { server.reset(); }

    // Checked before every test, so each one fails at once if the shared server did not start.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << "python3 loopback server"; }

    static inline std::unique_ptr<LoopbackServer> server;
};

}  // namespace

TEST_F(HttpClientTest, WholeBodyArrivesInSmallReadsWithAFinalEmptyRead) {
    struct Case {
        const char* path;
        QByteArray expected;
    };
    const Case cases[] = {
        {"file.bin", PatternBytes(10000)},
        {"big.bin", PatternBytes(300000, 3)},
        {"chunked/big.bin", PatternBytes(300000, 3)},
        {"empty.bin", QByteArray()},
        {"redirect/2/%2Ffile.bin", PatternBytes(10000)},
        {"redirect/5/%2Ffile.bin", PatternBytes(10000)},
        // Slow lines with small packets: 536 bytes (the smallest a host must take),
        // 1448 (Ethernet), and packets that straddle several reads.
        {"trickle/536/2/file.bin", PatternBytes(10000)},
        {"trickle/1448/2/file.bin", PatternBytes(10000)},
        {"trickle/100/1/file.bin", PatternBytes(10000)},
        {"trickle/3000/2/file.bin", PatternBytes(10000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reads reads;
        // The limit of 1 << 20 is 1048576 bytes, above every body served here.
        const HttpResult r = Fetch(server->url(QString::fromLatin1(c.path)), 1 << 20, reads);
        EXPECT_EQ(r.outcome, HttpOutcome::Complete) << r.message;
        EXPECT_EQ(r.received, c.expected.size());
        EXPECT_TRUE(reads.body == c.expected);
        EXPECT_LE(reads.largest, kMaxRead);
        EXPECT_EQ(reads.empty, 1);
        EXPECT_TRUE(reads.emptyWasLast);
        // Every read is a whole one of kMaxRead bytes, except the body's last, so a
        // count of reads follows the bytes however the network split them.
        const std::size_t size = static_cast<std::size_t>(c.expected.size());
        // The count of reads with data is the size divided by kMaxRead and rounded up. For
        // empty.bin the size is 0, so (0 + kMaxRead - 1) / kMaxRead is 0 and only the single empty
        // read comes.
        EXPECT_EQ(reads.sizes.size(), (size + kMaxRead - 1) / kMaxRead);
        for (std::size_t i = 0; i + 1 < reads.sizes.size(); ++i)
            ASSERT_EQ(reads.sizes[i], kMaxRead) << "read " << i;
        if (!reads.sizes.empty()) {
            // The last read with data holds whatever remains after the full reads.
            EXPECT_EQ(reads.sizes.back(), size - (reads.sizes.size() - 1) * kMaxRead);
        }
    }
}

TEST_F(HttpClientTest, SendsAgentAndNoCacheHeaders) {
    Reads reads;
    ASSERT_EQ(Fetch(server->url(QStringLiteral("file.bin?headers")), 1 << 20, reads).outcome,
              HttpOutcome::Complete);
    bool seen = false;
    for (const QString& line : server->requests()) {
        if (line.startsWith(QLatin1String("/file.bin?headers|"))) {
            // The server logs each request as its target and header values joined by '|'. The
            // expected line holds the agent and two no-cache values.
            EXPECT_EQ(line, QStringLiteral("/file.bin?headers|TalenUpdater0|no-cache|no-cache"));
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

// The proxy settings of the environment, as the system's are honoured: a proxy
// is asked for the address as a whole, and an address it is told to bypass is
// asked directly. The proxy here is the loopback server itself, so no name is
// ever looked up.
TEST_F(HttpClientTest, ProxiesOfTheEnvironmentAreUsed) {
    const QString direct = server->url(QStringLiteral("file.bin?direct"));
    // The server's own root serves as the proxy. A proxied request carries the whole address, so
    // the log shows an absolute URL rather than a path.
    const QString proxyUrl = server->url(QString());
    const struct {
        QString httpProxy;
        QString noProxy;
        QString url;
        QString logged;  // the request as the server saw it
    } cases[] = {
        {proxyUrl,
         {},
         QStringLiteral("http://updates.varnel.invalid/file.bin?proxied"),
         QStringLiteral("http://updates.varnel.invalid/file.bin?proxied")},
        {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("127.0.0.1"), direct,
         QStringLiteral("/file.bin?direct")},
    };
    // Both helpers keep track of whether a variable was set at all, so a variable that was unset
    // before is unset again rather than left empty.
    const auto restore = [](const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    };
    const auto current = [](const char* name) -> std::optional<QByteArray> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    };
    const std::optional<QByteArray> httpProxy = current("http_proxy");
    const std::optional<QByteArray> noProxy = current("no_proxy");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        qputenv("http_proxy", c.httpProxy.toLatin1());
        qputenv("no_proxy", c.noProxy.toLatin1());
        Reads reads;
        Fetch(c.url, 1 << 20, reads);
        // The variables are restored right after the fetch, before any check, so later cases and
        // tests see the original proxy settings.
        restore("http_proxy", httpProxy);
        restore("no_proxy", noProxy);
        bool seen = false;
        for (const QString& line : server->requests())
            seen = seen || line.startsWith(c.logged + QLatin1Char('|'));
        EXPECT_TRUE(seen);
    }
}

TEST_F(HttpClientTest, ResponsesThatCannotBeOpenedDeliverNothing) {
    const QString fileTarget =
        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("file:///etc/passwd")));
    const QString ftpTarget =
        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("ftp://127.0.0.1/x")));
    // These cover a missing file, error statuses, redirects to file and ftp targets, six redirects
    // (one more than the five that succeed above), a redirect loop, non-http schemes, a refused
    // port and an address that cannot be parsed. Each must give OpenFailed with no reads at all,
    // not even the empty one, and a message.
    const QString urls[] = {
        server->url(QStringLiteral("missing.bin")),
        server->url(QStringLiteral("status/500")),
        server->url(QStringLiteral("status/401")),
        server->url(QStringLiteral("redirect/1/") + fileTarget),
        server->url(QStringLiteral("redirect/1/") + ftpTarget),
        server->url(QStringLiteral("redirect/6/%2Ffile.bin")),
        server->url(QStringLiteral("loop")),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("ftp://127.0.0.1/file.bin"),
        QStringLiteral("http://127.0.0.1:1/file.bin"),  // nothing listens there
        QStringLiteral("not a url"),
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        Reads reads;
        const HttpResult r = Fetch(url, 1 << 20, reads);
        EXPECT_EQ(r.outcome, HttpOutcome::OpenFailed) << r.message;
        EXPECT_EQ(r.received, 0);
        EXPECT_EQ(reads.count, 0);
        EXPECT_FALSE(r.message.empty());
    }
}

TEST_F(HttpClientTest, BrokenAndOversizedBodiesAreReportedWithWhatArrived) {
    struct Case {
        const char* path;
        std::int64_t limit;
        HttpOutcome outcome;
        std::int64_t received;
    };
    // Both broken responses deliver 5000 bytes before failing. A chunked body is cut at exactly
    // the limit, a limit of 0 refuses the first byte, and a limit equal to the 300000-byte body
    // still completes, so the limit is inclusive.
    const Case cases[] = {
        {"truncated/file.bin", 1 << 20, HttpOutcome::ReadFailed, 5000},
        {"stall/file.bin", 1 << 20, HttpOutcome::ReadFailed, 5000},
        // A declared length beyond the limit is refused up front ...
        {"big.bin", 100000, HttpOutcome::TooLarge, 0},
        // ... and a body of unannounced length is cut off at the limit.
        {"chunked/big.bin", 100000, HttpOutcome::TooLarge, 100000},
        {"chunked/big.bin", 0, HttpOutcome::TooLarge, 0},
        {"chunked/big.bin", 300000, HttpOutcome::Complete, 300000},
    };
    HttpOptions quick;
    // The library averages over a few seconds, so a stall after a burst is noticed
    // sooner with a limit well above zero.
    quick.lowSpeedLimit = 2000;
    quick.lowSpeedTimeSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " limit " << c.limit);
        Reads reads;
        // The broken and oversized outcomes still end with the empty read, unlike a cancelled
        // transfer.
        const HttpResult r = Fetch(server->url(QString::fromLatin1(c.path)), c.limit, reads, quick);
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        EXPECT_EQ(r.received, c.received);
        EXPECT_EQ(reads.body.size(), c.received);
        EXPECT_LE(reads.largest, kMaxRead);
        EXPECT_EQ(reads.empty, 1) << "the last, empty read still comes";
    }
}

TEST_F(HttpClientTest, CancelStopsAStalledTransferAndAReaderCanStopIt) {
    std::atomic<bool> cancel{false};
    HttpOptions options;
    options.cancel = &cancel;
    // The flag is set from another thread after 300 ms, while the stalled response still holds the
    // connection. The result is Cancelled, and no final empty read comes.
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    Reads reads;
    const HttpResult r =
        Fetch(server->url(QStringLiteral("stall/file.bin")), 1 << 20, reads, options);
    stopper.join();
    EXPECT_EQ(r.outcome, HttpOutcome::Cancelled);
    EXPECT_EQ(reads.empty, 0);

    int calls = 0;
    // The reader returns false on its third call. Exactly three calls are made, and the outcome is
    // Cancelled, the same as with the flag.
    const HttpResult stopped =
        DownloadUrl(server->url(QStringLiteral("big.bin")).toStdString(), 1 << 20,
                    [&calls](const char*, std::size_t) { return ++calls < 3; });
    EXPECT_EQ(stopped.outcome, HttpOutcome::Cancelled);
    EXPECT_EQ(calls, 3);
}

TEST_F(HttpClientTest, FetchDocumentHoldsTheWholeBodyWithinItsCap) {
    // The string is filled beforehand and must end up holding exactly the body, so its old
    // contents do not survive. A cap of 10000 equals the body size and completes, while 9999 is
    // TooLarge.
    std::string body = "left over";
    EXPECT_EQ(
        FetchDocument(server->url(QStringLiteral("file.bin")).toStdString(), 10000, body).outcome,
        HttpOutcome::Complete);
    EXPECT_TRUE(QByteArray::fromStdString(body) == PatternBytes(10000));

    EXPECT_EQ(
        FetchDocument(server->url(QStringLiteral("file.bin")).toStdString(), 9999, body).outcome,
        HttpOutcome::TooLarge);
}

// https against a server with a certificate of a throwaway authority: trusted
// only through that authority, and a redirect never leaves https or the host.
TEST_F(HttpClientTest, HttpsIsVerifiedAndRedirectsStayOnItsHost) {
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << "openssl made no test certificates";
    LoopbackServer secure(certificates.certificate(), certificates.key());
    ASSERT_TRUE(secure.isRunning());
    secure.put(QStringLiteral("file.bin"), PatternBytes(10000));
    HttpOptions trusting;
    // The https server is trusted only through caFile. The case with default options has no such
    // authority and must fail its certificate check.
    trusting.caFile = certificates.authority().toStdString();
    const auto encoded = [](const QString& url) {
        return QString::fromLatin1(QUrl::toPercentEncoding(url));
    };
    server->put(QStringLiteral("tls.bin"), PatternBytes(10000));
    const QString plainFile = server->url(QStringLiteral("tls.bin"));
    // This reaches the same plain server through the name localhost, and the redirect to it is
    // expected to be treated as a move to another host.
    const QString byName = QStringLiteral("http://localhost:%1/tls.bin").arg(server->port());

    struct Case {
        const char* title;
        QString url;
        HttpOptions options;
        HttpOutcome outcome;
    };
    const Case cases[] = {
        {"https, authority known", secure.url(QStringLiteral("file.bin")), trusting,
         HttpOutcome::Complete},
        {"https, redirect on the same host", secure.url(QStringLiteral("redirect/2/%2Ffile.bin")),
         trusting, HttpOutcome::Complete},
        {"https, authority unknown",
         secure.url(QStringLiteral("file.bin")),
         {},
         HttpOutcome::CertificateFailed},
        {"https redirected to http", secure.url(QStringLiteral("redirect/1/") + encoded(plainFile)),
         trusting, HttpOutcome::OpenFailed},
        {"http redirected to another host",
         server->url(QStringLiteral("redirect/1/") + encoded(byName)),
         {},
         HttpOutcome::OpenFailed},
        {"http redirected to https on the same host",
         server->url(QStringLiteral("redirect/1/") +
                     encoded(secure.url(QStringLiteral("file.bin")))),
         trusting, HttpOutcome::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Reads reads;
        const HttpResult r = Fetch(c.url, 1 << 20, reads, c.options);
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        if (c.outcome == HttpOutcome::Complete) {
            EXPECT_TRUE(reads.body == PatternBytes(10000));
        } else {
            EXPECT_EQ(reads.count, 0);
            EXPECT_FALSE(r.message.empty());
        }
    }
    // Refused before the other host was asked anything.
    for (const QString& line : server->requests())
        EXPECT_FALSE(line.startsWith(QLatin1String("/tls.bin|"))) << line.toStdString();
}
