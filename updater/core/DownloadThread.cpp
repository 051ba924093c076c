#include "updater/core/DownloadThread.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"
#include "updater/core/InstallFiles.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>

namespace varnel {

QString FormatPercent(float percent, const QString& decimalSeparator) {
    const long long tenths = std::llround(static_cast<double>(percent) * 10.0);
    const long long whole = tenths / 10;
    const long long digit = tenths % 10;
    QString text = QString::number(whole);
    if (whole == 0 && tenths < 0)
        text.prepend(QLatin1Char('-'));
    if (digit != 0)
        text += decimalSeparator + QString::number(digit < 0 ? -digit : digit);
    return text;
}

int FileProgressSteps(std::int32_t size) {
    return static_cast<int>(static_cast<std::uint32_t>(size) >> 10);
}

namespace {

constexpr std::size_t kWriteBlock = 64 * 1024;

int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

QString DecimalSeparatorOfSystem() {
    const QString separator = QLocale::system().decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

// The apply step reports in the source language; it becomes the user's here,
// where it turns into window text. A failed file's message ends in its path,
// which stays as it is.
QString ShownText(const std::string& text) {
    const std::string_view cannotApply = kCannotApplyText;
    if (text.rfind(cannotApply, 0) == 0)
        return QCoreApplication::translate("TUpdateForm", kCannotApplyText) +
               QString::fromStdString(text.substr(cannotApply.size()));
    return QCoreApplication::translate("TUpdateForm", text.c_str());
}

}  // namespace

DownloadThread::DownloadThread(QObject* context, DownloadView* view, Settings settings)
    : m_context(context), m_view(view), m_settings(std::move(settings)) {
    m_settings.http.cancel = &m_stop;
    // Reads held back by the refresh interval are shown once the line goes
    // quiet, not only with the next read.
    m_settings.http.onProgress = [this] {
        if (m_unshown)
            refresh(false);
        return true;
    };
    if (!m_settings.apply.sleep) {
        // The wait after stopping a program ends early when the updater is closed.
        m_settings.apply.sleep = [this](std::chrono::milliseconds ms) {
            sleepFor(static_cast<int>(ms.count()));
        };
    }
    m_decimalSeparator = DecimalSeparatorOfSystem();
    m_progress.fileSteps = -1;
    m_progress.runSteps = -1;
    start();
}

DownloadThread::~DownloadThread() {
    stop();
}

void DownloadThread::StartDownload(DownloadRun run) {
    m_run = std::move(run);
    Busy.store(true);
}

void DownloadThread::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A message box the worker asked for just before the stop must still be
    // served, or both threads would wait for each other.
    const bool onContextThread = m_context && m_context->thread() == QThread::currentThread();
    while (!wait(20)) {
        if (onContextThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void DownloadThread::run() {
    Execute();
}

bool DownloadThread::sleepFor(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void DownloadThread::Execute() {
    while (!m_stop) {
        if (!Busy.load()) {
            sleepFor(m_settings.pollIntervalMs);
            continue;
        }
        downloadRun();
    }
}

void DownloadThread::post(std::function<void()> call) {
    if (m_context)
        QMetaObject::invokeMethod(m_context.data(), std::move(call), Qt::QueuedConnection);
}

void DownloadThread::ask(std::function<void()> call) {
    if (m_context && !m_stop)
        QMetaObject::invokeMethod(m_context.data(), std::move(call), Qt::BlockingQueuedConnection);
}

void DownloadThread::refresh(bool force) {
    if (!force && m_sinceRefresh.isValid() &&
        m_sinceRefresh.elapsed() < m_settings.refreshIntervalMs) {
        m_unshown = true;
        return;
    }
    m_unshown = false;
    if (m_progress.captionSet) {
        const float percent = static_cast<float>(static_cast<double>(m_progress.downloaded) /
                                                 static_cast<double>(m_run.totalSize) * 100.0);
        m_progress.caption = m_run.titleBase + QStringLiteral(" (") +
                             FormatPercent(percent, m_decimalSeparator) + QStringLiteral("%)");
    }
    DownloadView* view = m_view;
    post([view, progress = m_progress] { view->showProgress(progress); });
    m_sinceRefresh.restart();
}

void DownloadThread::countRead(std::size_t n) {
    m_progress.downloaded += static_cast<std::int64_t>(n);
    if (m_run.totalSize == 0)
        return;
    m_progress.captionSet = true;
    // Progress never runs past its end, whatever the server sends.
    m_progress.runStep = std::min(m_progress.runStep + 1, m_progress.runSteps);
    m_progress.fileStep = std::min(m_progress.fileStep + 1, m_progress.fileSteps);
    refresh(false);
}

void DownloadThread::downloadRun() {
    MultipleFiles& files = *m_run.files;

    m_progress.runSteps = ClampToInt(m_run.totalSize / 1024);
    m_progress.runStep = 0;
    refresh(true);
    // Parts of another release's files, left by a run that broke off, will
    // never be continued.
    if (!m_settings.partialFolder.empty())
        CleanStagingFolder(m_settings.partialFolder, digestsOf(files, true));

    std::int32_t k = 1;
    for (std::int32_t i = 0; i < files.Count() && !m_stop; ++i) {
        SingleFilePtr file = files.Get(i);
        std::int32_t received = 0;
        if (file->NeedsUpdate) {
            m_progress.status =
                QCoreApplication::translate("TUpdateForm", "Downloading file %1 of %2 ...")
                    .arg(k)
                    .arg(m_run.updateCount);
            ++k;
            m_progress.fileSteps = FileProgressSteps(file->Size);
            received = DownloadUrl(*file, i);
        }
        file->Received = received;
    }
    // Closing during the download ends the program; nothing is applied.
    if (m_stop)
        return;
    Busy.store(false);

    ApplyHooks hooks;
    DownloadView* view = m_view;
    hooks.setStatus = [this, view](const std::string& text) {
        post([view, text = ShownText(text)] { view->setStatus(text); });
    };
    hooks.showMessage = [this, view](const std::string& text) {
        ask([view, text = ShownText(text)] { view->showMessage(text); });
    };
    hooks.finished = [this, view] { post([view] { view->applyFinished(); }); };
    UpdateApplier applier(m_settings.apply, hooks);
    applier.FinishUpdate(files);
    // A whole download has served its purpose, applied (renamed into place) or
    // refused (a digest that does not match must not be resumed forever); a
    // partial one stays for the next run.
    if (!m_settings.partialFolder.empty())
        CleanStagingFolder(m_settings.partialFolder, digestsOf(files, false));
}

std::vector<std::string> DownloadThread::digestsOf(const MultipleFiles& files,
                                                   bool withComplete) const {
    std::vector<std::string> digests;
    for (std::int32_t i = 0; i < files.Count(); ++i) {
        const SingleFilePtr file = files.Get(i);
        if (!file->NeedsUpdate || (file->Downloaded && !withComplete))
            continue;
        std::string digest(Trimmed(file->Sha256));
        for (char& c : digest)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        digests.push_back(std::move(digest));
    }
    return digests;
}

std::string DownloadThread::downloadPath(const SingleFile& file, int index, bool& resumable) {
    const std::string digest(Trimmed(file.Sha256));
    resumable = false;
    if (!m_settings.partialFolder.empty() && digest.size() == 64 &&
        digest.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        std::error_code ec;
        std::filesystem::create_directories(FsPath(m_settings.partialFolder), ec);
        RestrictFolderToUser(m_settings.partialFolder);
        std::string name = digest;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        resumable = true;
        return m_settings.partialFolder + "/" + name + ".part";
    }
    if (!m_staging)
        m_staging = std::make_unique<DownloadStaging>();
    return m_staging->isValid() ? m_staging->filePath(index) : std::string();
}

std::int32_t DownloadThread::DownloadUrl(SingleFile& file, int index) {
    m_progress.fileStep = 0;
    refresh(true);
    file.Downloaded = false;
    file.DataFile.clear();
    file.Data.reset();

    bool resumable = false;
    const std::string path = downloadPath(file, index, resumable);
    const std::int64_t size = std::max<std::int64_t>(0, file.Size);
    // A partial file of an earlier try is continued; anything longer than the
    // file can be is no part of it.
    FileDescriptor out = path.empty() ? FileDescriptor() : OpenPrivateForUpdate(path);
    if (out.valid() && !resumable && !TruncateFile(out.get(), 0))
        out.reset();
    std::int64_t have = 0;
    if (out.valid())
        if (const auto status = StatusOf(out.get()); status && status->regular)
            have = status->size;
    if (have > size && out.valid() && TruncateFile(out.get(), 0))
        have = 0;
    m_progress.downloaded += have;
    bool writeFailed = !out.valid();

    HttpResult result;
    result.outcome = HttpOutcome::Complete;
    int delayMs = m_settings.retryDelayMs;
    bool asked = false;
    for (int attempt = 0; !writeFailed && have < size; ++attempt) {
        asked = true;
        HttpOptions http = m_settings.http;
        http.resumeFrom = have;
        // Reads are small (kMaxRead); they reach the file in blocks of 64 KiB.
        std::string pending;
        pending.reserve(kWriteBlock);
        // Written at the offsets counted here, so no file position has to agree.
        std::int64_t written = have;
        const auto flush = [&] {
            if (!pending.empty() && !WriteAllAt(out.get(), pending.data(), pending.size(), written))
                writeFailed = true;
            written += static_cast<std::int64_t>(pending.size());
            pending.clear();
            return !writeFailed;
        };
        result = varnel::DownloadUrl(
            file.Link, size - have,
            [this, &pending, &flush, &have](const char* data, std::size_t n) {
                pending.append(data, n);
                if (pending.size() >= kWriteBlock && !flush())
                    return false;
                have += static_cast<std::int64_t>(n);
                countRead(n);
                return true;
            },
            http);
        flush();
        if (result.outcome == HttpOutcome::Complete || writeFailed || m_stop)
            break;
        if (result.rangeIgnored) {
            // The server cannot continue a download: start it again.
            if (!TruncateFile(out.get(), 0))
                writeFailed = true;
            m_progress.downloaded -= have;
            have = 0;
        } else {
            // Only a line that stalled or broke off is worth another try; an
            // answer such as "not found" stays what it is.
            const bool brokeOff =
                result.outcome == HttpOutcome::ReadFailed ||
                (result.outcome == HttpOutcome::OpenFailed && result.responseCode == 0);
            if (!brokeOff)
                break;
        }
        if (attempt >= m_settings.retries || !sleepFor(delayMs))
            break;
        delayMs *= 2;
    }
    if (!asked && have == size && !writeFailed)
        result.outcome = HttpOutcome::Complete;  // all of it was there already
    // A transfer that broke off and could not be continued broke off; the
    // connection itself was there.
    if (result.rangeIgnored)
        result.outcome = HttpOutcome::ReadFailed;
    // Not synced: the apply step syncs what it installs, and a partial file
    // torn by a crash is caught by its digest.
    if (out.valid() && !out.close())
        writeFailed = true;
    refresh(true);

    const bool complete = result.outcome == HttpOutcome::Complete && !writeFailed;
    if (complete) {
        file.DataFile = path;
        file.Downloaded = true;
    } else if (!path.empty() && !resumable) {
        RemoveFile(path);
    }
    result.received = have;

    switch (result.outcome) {
        case HttpOutcome::NoSession:
        case HttpOutcome::OpenFailed:
        case HttpOutcome::CertificateFailed: {
            if (!m_run.silent) {
                const char* source = result.outcome == HttpOutcome::NoSession ? kIeNotAvailableText
                                     : result.outcome == HttpOutcome::CertificateFailed
                                         ? kCertificateFailedText
                                         : kNoConnectionText;
                const QString text = QCoreApplication::translate("TUpdateForm", source);
                DownloadView* view = m_view;
                ask([view, text] { view->showWarning(text); });
            }
            return 0;
        }
        default:
            return static_cast<std::int32_t>(result.received);
    }
}

}  // namespace varnel
