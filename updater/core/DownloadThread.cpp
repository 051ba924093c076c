#include "updater/core/DownloadThread.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>

#include <cmath>
#include <cstdio>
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

int clampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

QString decimalSeparatorOfSystem() {
    const QString separator = QLocale::system().decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

// The apply step reports in the source language; it becomes the user's here,
// where it turns into window text. A failed file's message ends in its path,
// which stays as it is.
QString shownText(const std::string& text) {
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
    m_decimalSeparator = decimalSeparatorOfSystem();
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
    if (!m_staging)
        m_staging = std::make_unique<DownloadStaging>();

    m_progress.runSteps = clampToInt(m_run.totalSize / 1024);
    m_progress.runStep = 0;
    refresh(true);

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
        post([view, text = shownText(text)] { view->setStatus(text); });
    };
    hooks.showMessage = [this, view](const std::string& text) {
        ask([view, text = shownText(text)] { view->showMessage(text); });
    };
    hooks.finished = [this, view] { post([view] { view->applyFinished(); }); };
    UpdateApplier applier(m_settings.apply, hooks);
    applier.FinishUpdate(files);
}

std::int32_t DownloadThread::DownloadUrl(SingleFile& file, int index) {
    m_progress.fileStep = 0;
    refresh(true);
    file.Downloaded = false;
    file.DataFile.clear();
    file.Data.reset();

    const std::string path = m_staging->isValid() ? m_staging->filePath(index) : std::string();
    std::FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (out)
        std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    bool writeFailed = !out;

    const HttpResult result = varnel::DownloadUrl(
        file.Link, std::max<std::int64_t>(0, file.Size),
        [this, out, &writeFailed](const char* data, std::size_t n) {
            if (n > 0 && (!out || std::fwrite(data, 1, n, out) != n)) {
                writeFailed = true;
                return false;
            }
            countRead(n);
            return true;
        },
        m_settings.http);
    if (out && std::fclose(out) != 0)
        writeFailed = true;
    refresh(true);

    const bool complete = result.outcome == HttpOutcome::Complete && !writeFailed;
    if (complete) {
        file.DataFile = path;
        file.Downloaded = true;
    } else if (!path.empty()) {
        std::remove(path.c_str());
    }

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
