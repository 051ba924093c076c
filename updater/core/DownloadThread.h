#pragma once

#include "updater/core/ApplyUpdate.h"
#include "updater/core/HttpClient.h"
#include "updater/core/Manifest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

constexpr const char* kIeNotAvailableText =
    QT_TRANSLATE_NOOP("TUpdateForm", "IE is not available.");
constexpr const char* kNoConnectionText =
    QT_TRANSLATE_NOOP("TUpdateForm", "Internet Connection is not available.");
// The connection worked, but the server could not prove it is the update server.
constexpr const char* kCertificateFailedText =
    QT_TRANSLATE_NOOP("TUpdateForm", "The update server's certificate could not be verified.");

// How far a download run has come. A report carries the whole picture, so
// dropping intermediate ones loses nothing. Progress is counted in steps: one
// per read of the transfer, within a whole number of KiB of the size (-1 in
// *Steps: no change to that count).
struct DownloadProgress {
    QString status;
    int fileSteps = 0;  // the file under way: FileProgressSteps of its size
    int fileStep = 0;
    int runSteps = 0;  // the whole run: its total size in whole KiB
    int runStep = 0;
    bool captionSet = false;  // false while the title keeps what it had
    QString caption;          // the title with the share of the run done
    std::int64_t downloaded = 0;
};

// Where the worker reports progress and outcomes; the window maps them to its
// own controls. Every call is made on the window's thread.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void showProgress(const DownloadProgress& progress) = 0;
    // Warning box with an OK button; returns when the user has answered.
    virtual void showWarning(const QString& text) = 0;
    // Plain message box; returns when the user has answered.
    virtual void showMessage(const QString& text) = 0;
    virtual void setStatus(const QString& text) = 0;
    // The apply step has run; the last status said how it went.
    virtual void applyFinished() = 0;
};

// What one download run works from; the window's values at StartDownload.
struct DownloadRun {
    std::shared_ptr<MultipleFiles> files;
    std::int64_t totalSize = 0;
    std::int32_t updateCount = 0;
    bool silent = false;
    QString titleBase;
};

// "0.#": at least one integer digit, at most one decimal digit (rounded half away
// from zero, left out when it is 0), with the given decimal separator.
QString FormatPercent(float percent, const QString& decimalSeparator);

// The steps of a file's progress: its size taken as unsigned, in whole units of
// 1024.
int FileProgressSteps(std::int32_t size);

// The download worker. It runs from construction, polls Busy every 1500 ms,
// fetches each marked file of a run into a private staging folder, then runs the
// apply step itself. It never touches a widget: every change goes to the view
// through `context`'s thread, message boxes as blocking calls.
class DownloadThread : public QThread {
public:
    struct Settings {
        HttpOptions http;
        ApplyEnvironment apply;
        // Where a download is kept while it comes in, named by its digest, so a
        // transfer that broke off goes on with a Range request on the next try
        // or the next run. The window names the installation's staging folder
        // (InstallStagingFolder), where a whole download is renamed into place.
        // Empty: a private staging folder in the temp folder, and no resuming.
        std::string partialFolder;
        // A transfer that stalls or breaks off is tried again this many times,
        // from where it stopped, after retryDelayMs, doubled at each retry.
        int retries = 3;
        int retryDelayMs = 1000;
        // Progress refreshes closer together than this are merged.
        int refreshIntervalMs = 30;
        int pollIntervalMs = 1500;
    };

    // `context` is a QObject living on the window's thread (the window itself);
    // `view` must live as long as the worker.
    DownloadThread(QObject* context, DownloadView* view, Settings settings);
    ~DownloadThread() override;

    // Hands the run over, then sets Busy. The worker notices on its next poll.
    void StartDownload(DownloadRun run);

    // Stops the worker: a transfer in progress is abandoned, a run that has not
    // reached the apply step skips it, message boxes are no longer asked.
    // Blocks until the thread has ended, serving the window's thread meanwhile.
    void stop();

    std::atomic<bool> Busy{false};

protected:
    void run() override;

private:
    void Execute();
    void downloadRun();
    // Streams one file to its staging file; returns bytes received (the Part's r).
    std::int32_t DownloadUrl(SingleFile& file, int index);
    // The file a download goes to: its partial file when it has a digest and a
    // partial folder is set, else a new staging file.
    std::string downloadPath(const SingleFile& file, int index, bool& resumable);
    // The lower-case digests of the files the run fetches; with withComplete
    // false, only of those not fully downloaded.
    std::vector<std::string> digestsOf(const MultipleFiles& files, bool withComplete) const;
    void countRead(std::size_t n);
    void refresh(bool force);
    void post(std::function<void()> call);
    void ask(std::function<void()> call);
    bool sleepFor(int ms);  // false when stopped meanwhile

    QPointer<QObject> m_context;
    DownloadView* m_view;
    Settings m_settings;
    DownloadRun m_run;
    std::unique_ptr<DownloadStaging> m_staging;

    DownloadProgress m_progress;
    bool m_unshown = false;  // changes held back by the refresh interval
    QElapsedTimer m_sinceRefresh;
    QString m_decimalSeparator;

    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace varnel
