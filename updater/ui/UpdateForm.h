#pragma once

#include "updater/core/ApplyUpdate.h"
#include "updater/core/DownloadThread.h"
#include "updater/core/HttpClient.h"
#include "updater/core/Manifest.h"
#include "updater/core/ManifestFreshness.h"
#include "updater/core/UpdateKey.h"
#include "updater/core/UpdateVerifier.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Generated from UpdateForm.ui next to this file; only UpdateForm.cpp sees it.
namespace Ui {
class TUpdateForm;
}

namespace varnel {

constexpr const char* kAppTitle = QT_TRANSLATE_NOOP("TUpdateForm", "Varnel Update");
constexpr const char* kSingleInstanceName = "1k32SFGWjh23askUpdaterdlVarnelsdMutexkjsdf007";
constexpr const char* kOnlyOneInstanceText =
    QT_TRANSLATE_NOOP("TUpdateForm", "Only One Instance of Updater Could be Run.");
constexpr const char* kUpToDateText =
    QT_TRANSLATE_NOOP("TUpdateForm", "Your Application is Up-to-date.");
constexpr const char* kStopUpdateQuestion =
    QT_TRANSLATE_NOOP("TUpdateForm", "Are You Sure To Stop Update Process?");
constexpr const char* kNotVerifiedText =
    QT_TRANSLATE_NOOP("TUpdateForm", "The update information could not be verified.");
constexpr const char* kNoUpdateKeyText = QT_TRANSLATE_NOOP(
    "TUpdateForm", "This Updater was built without an update key, so it applies no updates.");
constexpr const char* kPackageManagedText = QT_TRANSLATE_NOOP(
    "TUpdateForm", "Updates for this installation come from the system's package manager.");
constexpr const char* kAdministratorNeededText = QT_TRANSLATE_NOOP(
    "TUpdateForm", "Updates for this installation need its setup program or an administrator.");
constexpr const char* kCloseCaption = QT_TRANSLATE_NOOP("TUpdateForm", "&Close");

// Where the window reaches the outside world. The defaults are the real ones
// (message boxes, the manifest server, the installation folder); tests replace
// them.
struct UpdaterServices {
    // The manifest's address; TUpdateForm::ManifestAddress() when empty.
    QString manifestUrl;
    // A manifest is small: its fetch has a total limit too.
    HttpOptions manifestHttp = [] {
        HttpOptions options;
        options.totalTimeoutMs = 120000;
        return options;
    }();
    // The public key manifests must be signed with (PEM); the one built in by
    // default. Empty: no update is applied.
    std::string updateKey = std::string(BuiltInUpdateKey());
    // Where the highest manifest serial accepted is kept; the user's state folder
    // (SerialRecord::DefaultStateFolder()) when empty.
    std::string stateFolder;
    // Installation folder, installed versions (exeFolder empty: the updater's folder).
    ManifestHooks manifest;
    // File transfers and the apply step (trust is filled in by the check).
    DownloadThread::Settings download;
    // Whether the user may replace files in the installation folder.
    std::function<bool(const std::string& folder)> folderWritable = &CanWriteFolder;
    // Whether the system's package manager installed the folder.
    std::function<bool(const std::string& folder)> packageOwned = [](const std::string& folder) {
        return OwnedByPackage(folder);
    };

    // Modal boxes; each returns once the user has answered.
    std::function<void(const QString& text)> message;  // plain message, OK
    std::function<void(const QString& text)> warning;  // warning box, OK
    std::function<void(const QString& text)> error;    // an error nothing else handled
    std::function<bool(const QString& text)> confirm;  // Yes and No; true for Yes
    // True once a start by the user asked this silent run to come forward
    // (SilentRunMark::takeOverRequested); from then on it speaks as the user's.
    std::function<bool()> takeOverRequested;
    // Starts "runafter" when the window closes after the apply step.
    std::function<void(const RunAfterCommand& command)> startRunAfter;
};

UpdaterServices DefaultUpdaterServices();

// The updater's only window. Its controls keep their designed object names
// (Bar1, Bar2, Button1, Button2, Label1, status), by which tests reach them.
class TUpdateForm : public QWidget, public DownloadView {
    Q_OBJECT

public:
    explicit TUpdateForm(UpdaterServices services = DefaultUpdaterServices(),
                         QWidget* parent = nullptr);
    ~TUpdateForm() override;

    // "https://" + the product's update host + "/updates/varnel.xml", or the
    // environment's VARNEL_UPDATE_URL when set.
    static QString ManifestAddress();
    // Exactly one argument after the program, "silent" in any letter case.
    static bool IsSilentStart(const QStringList& arguments);

    // The update check. The manifest is fetched on a thread of its own; the
    // check goes on when it has arrived, and checkFinished() follows. A
    // manifest that cannot be read as numbers is reported in an error box, or,
    // in silent mode, kept for rethrowCheckError().
    void Button1Click();
    // True while the manifest is on its way.
    bool checking() const { return m_checking; }
    // Throws what a silent check could not read (ManifestError); nothing else.
    void rethrowCheckError();
    void Button2Click();

    // A start by the user takes over this silent run: the window comes forward
    // and the outcome is told, as for a check the user started.
    void TakeOver();

    enum class CloseAction { None, Hide };
    void FormClose(CloseAction& action);

    // DownloadView: the worker's changes, carried out on this window's thread.
    void showProgress(const DownloadProgress& progress) override;
    void showWarning(const QString& text) override;
    void showMessage(const QString& text) override;
    void setStatus(const QString& text) override;
    void applyFinished() override;

    // The window's texts are translated under the design's context,
    // "TUpdateForm", whatever namespace the class lives in.
    static QString text(const char* source);

    // Fields.
    DownloadThread* Thread = nullptr;
    // Manifest values, installed sums, file list, TotalSize and UpdateCount.
    UpdateState State;
    bool Silent = false;
    bool Finished = false;
    std::int64_t Downloaded = 0;
    QString TitleBase;

signals:
    void checkFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class ManifestLoad {
        Loaded,
        NotLoaded,
        CertificateFailed,
        NotVerified,
        Replayed,
        Expired
    };
    struct FetchedManifest {
        ManifestLoad load = ManifestLoad::NotLoaded;
        std::string text;
        UpdateTrust trust;
    };
    // On the fetching thread: fetches the manifest, checks its signature under
    // the built-in key (or the key it handed over to), parses it and checks
    // that it is fresh.
    FetchedManifest loadManifest() const;
    ManifestLoad loadManifest(std::string& manifest, UpdateTrust& trust) const;
    // Back on the window's thread.
    void manifestArrived(FetchedManifest& fetched);
    void useManifest(ManifestLoad load, const std::string& manifest);
    void reportError(const std::exception& e);
    // Stops a fetch under way and waits for its thread.
    void endFetch();
    std::string installFolder() const;
    // Silent, and not taken over by the user.
    bool quiet() const;

    std::unique_ptr<::Ui::TUpdateForm> m_ui;
    UpdaterServices m_services;
    UpdateTrust m_trust;
    std::thread m_fetch;
    std::atomic<bool> m_fetchCancel{false};
    bool m_checking = false;
    std::exception_ptr m_checkError;
    bool m_runAfterStarted = false;
};

// The updater's window, set by main() to the one it created; forms built
// elsewhere (tests) leave it alone.
extern TUpdateForm* UpdateForm;

}  // namespace varnel
