#include "updater/ui/UpdateForm.h"

#include "ui_UpdateForm.h"

#include "gui/FormStyle.h"
#include "platform/TextCompare.h"
#include "platform/TextParsing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <utility>

#ifndef VARNEL_UPDATE_HOST
#define VARNEL_UPDATE_HOST "updates.varnel.example"
#endif

namespace varnel {

TUpdateForm* UpdateForm = nullptr;

namespace {

// The window system shows every title with the application title appended
// unless it already ends with it, and during a download the application title
// carries the percentage. A box is given its own title: it is put on screen
// while the application title is the box's, so nothing is appended, and a
// percentage that would only go stale in it never shows.
QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const char* title, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, TUpdateForm::text(title), text, buttons, UpdateForm);
    box.setWindowModality(Qt::ApplicationModal);
    const QString applicationTitle = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(box.windowTitle());
    box.show();
    QGuiApplication::setApplicationDisplayName(applicationTitle);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void OpenWebAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

}  // namespace

UpdaterServices DefaultUpdaterServices() {
    UpdaterServices services;
    // On Linux programs of the installation keep running while their files
    // are replaced, then start again from the new ones; on Windows they are
    // ended before.
    services.download.apply.restarter = SystemProgramRestarter();
    services.message = [](const QString& text) {
        ShowBox(QMessageBox::Information, kAppTitle, text, QMessageBox::Ok);
    };
    services.warning = [](const QString& text) {
        ShowBox(QMessageBox::Warning, QT_TRANSLATE_NOOP("TUpdateForm", "Warning"), text,
                QMessageBox::Ok);
    };
    services.error = [](const QString& text) {
        ShowBox(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok);
    };
    services.confirm = [](const QString& text) {
        return ShowBox(QMessageBox::Question, QT_TRANSLATE_NOOP("TUpdateForm", "Confirm"), text,
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    services.startRunAfter = [](const RunAfterCommand& command) {
        switch (command.kind) {
            case RunAfterCommand::Kind::Program: {
                QStringList arguments;
                for (const std::string& argument : command.arguments)
                    arguments << QString::fromStdString(argument);
                QProcess::startDetached(QString::fromStdString(command.program), arguments);
                break;
            }
            case RunAfterCommand::Kind::Document:
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QString::fromStdString(command.program)));
                break;
            case RunAfterCommand::Kind::WebAddress:
                OpenWebAddress(command.program);
                break;
            case RunAfterCommand::Kind::None:
                break;
        }
    };
    return services;
}

TUpdateForm::TUpdateForm(UpdaterServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ui(std::make_unique<::Ui::TUpdateForm>()),
      m_services(std::move(services)) {
    // The manifest is fetched on a thread of its own; closing the window stops
    // the transfer within about a second, however slow the line.
    m_services.manifestHttp.cancel = &m_fetchCancel;
    UseDesignedFaces();
    m_ui->setupUi(this);
    // The window title is the application's, shared with main() and the boxes.
    TitleBase = text(kAppTitle);
    setWindowTitle(TitleBase);
    // Drawn at 11 pixels, a size a Designer file cannot hold (it holds points).
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    // Sized to its text, as an auto-sized label is, when the font is wider than
    // the one the form was drawn with.
    m_ui->Label1->resize(std::max(m_ui->Label1->width(), m_ui->Label1->sizeHint().width()),
                         m_ui->Label1->height());

    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(m_ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    CentreOnScreen(this);
}

void TUpdateForm::reportError(const std::exception& e) {
    // The window stays as the check left it (Button1 disabled, "&Cancel").
    if (!m_services.error)
        return;
    // The manifest's own error keeps its English text; it is worded in the
    // reader's language only here.
    const auto* manifest = dynamic_cast<const ManifestError*>(&e);
    if (manifest && manifest->kind() == ManifestError::Kind::NotAnInteger)
        m_services.error(text(QT_TRANSLATE_NOOP("TUpdateForm", "'%1' is not a valid integer value"))
                             .arg(QString::fromStdString(manifest->value())));
    else
        m_services.error(QString::fromStdString(e.what()));
}

void TUpdateForm::rethrowCheckError() {
    if (m_checkError)
        std::rethrow_exception(std::exchange(m_checkError, nullptr));
}

void TUpdateForm::endFetch() {
    m_fetchCancel = true;
    if (m_fetch.joinable())
        m_fetch.join();
    m_checking = false;
}

TUpdateForm::~TUpdateForm() {
    endFetch();
    // The worker may be waiting for this window; it is stopped while the window
    // still exists, and its staging folder goes with it.
    delete Thread;
    Thread = nullptr;
    if (UpdateForm == this)
        UpdateForm = nullptr;
}

QString TUpdateForm::ManifestAddress() {
    const QString fromEnvironment = qEnvironmentVariable("VARNEL_UPDATE_URL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral("https://" VARNEL_UPDATE_HOST "/updates/varnel.xml");
}

bool TUpdateForm::IsSilentStart(const QStringList& arguments) {
    return arguments.size() == 2 && SameText(arguments.at(1).toStdString(), "silent");
}

std::string TUpdateForm::installFolder() const {
    std::string folder = m_services.manifest.exeFolder;
    if (folder.empty())
        folder = GetExeFolder();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

TUpdateForm::FetchedManifest TUpdateForm::loadManifest() const {
    FetchedManifest fetchedManifest;
    fetchedManifest.load = loadManifest(fetchedManifest.text, fetchedManifest.trust);
    return fetchedManifest;
}

TUpdateForm::ManifestLoad TUpdateForm::loadManifest(std::string& manifest,
                                                    UpdateTrust& trust) const {
    const std::string address =
        (m_services.manifestUrl.isEmpty() ? ManifestAddress() : m_services.manifestUrl)
            .toStdString();
    const HttpOptions& http = m_services.manifestHttp;
    const HttpOutcome fetched = FetchDocument(address, kMaxManifestBytes, manifest, http).outcome;
    if (fetched == HttpOutcome::CertificateFailed)
        return ManifestLoad::CertificateFailed;
    if (fetched != HttpOutcome::Complete)
        return ManifestLoad::NotLoaded;

    // Nothing of the manifest is used, not even parsed, before its signature over
    // the bytes as fetched is verified under the key built into the program.
    std::optional<std::string> signature;
    std::string text;
    if (FetchDocument(address + ".sig", kMaxSignatureBytes, text, http).outcome ==
        HttpOutcome::Complete)
        signature = std::move(text);
    trust = CheckManifestTrust(m_services.updateKey, manifest, signature);
    if (!trust.manifestTrusted() && signature) {
        // Signed by a key the built-in one handed over to.
        std::string statements;
        if (FetchDocument(address + ".keys", kMaxKeyStatementsBytes, statements, http).outcome ==
            HttpOutcome::Complete)
            trust = CheckManifestTrust(m_services.updateKey, manifest, signature, statements);
    }
    if (!trust.manifestTrusted())
        return ManifestLoad::NotVerified;

    try {
        ParseManifest(manifest);
    } catch (const ManifestError&) {
        return ManifestLoad::NotLoaded;
    }

    // A signed manifest of an older release, replayed, would roll files back or
    // keep the user on that release; the serial and the expiry signed with it
    // tell it from the current one.
    const ManifestFreshness freshness = ReadManifestFreshness(manifest);
    const SerialRecord record(m_services.stateFolder);
    switch (CheckFreshness(freshness, record.highest(), std::time(nullptr))) {
        case Freshness::Replayed:
            return ManifestLoad::Replayed;
        case Freshness::Expired:
            return ManifestLoad::Expired;
        case Freshness::Fresh:
            break;
    }
    // Kept before anything is downloaded: a manifest once accepted is never
    // undercut, whatever becomes of this run.
    record.remember(*freshness.serial);
    return ManifestLoad::Loaded;
}

void TUpdateForm::Button1Click() {
    m_ui->status->setText(text(QT_TRANSLATE_NOOP("TUpdateForm", "Checking for update...")));
    // A build without a key never trusts the network instead.
    if (Trimmed(m_services.updateKey).empty()) {
        if (!quiet())
            m_services.warning(text(kNoUpdateKeyText));
        close();
        return;
    }
    // Files that could not be replaced are not fetched, rather than failing half
    // way: one a package installed (even where root could write it) is kept up to
    // date by the system's package manager, and one the user cannot write (made
    // for everyone, by an administrator) by its setup program or an administrator.
    const char* refusal = nullptr;
    if (m_services.packageOwned && m_services.packageOwned(installFolder()))
        refusal = kPackageManagedText;
    else if (m_services.folderWritable && !m_services.folderWritable(installFolder()))
        refusal = kAdministratorNeededText;
    if (refusal != nullptr) {
        if (!quiet())
            m_services.message(text(refusal));
        close();
        return;
    }

    // The manifest is fetched on a thread of its own: on a slow line the window
    // keeps answering, and closing it stops the transfer.
    if (m_checking)
        return;
    m_checking = true;
    m_fetchCancel = false;
    m_fetch = std::thread([this] {
        FetchedManifest fetched = loadManifest();
        QMetaObject::invokeMethod(
            this, [this, fetched = std::move(fetched)]() mutable { manifestArrived(fetched); },
            Qt::QueuedConnection);
    });
}

void TUpdateForm::manifestArrived(FetchedManifest& fetched) {
    if (m_fetch.joinable())
        m_fetch.join();
    m_checking = false;
    // The window was closed while the manifest was on its way.
    if (m_fetchCancel) {
        emit checkFinished();
        return;
    }
    m_trust = fetched.trust;
    try {
        useManifest(fetched.load, fetched.text);
    } catch (const std::exception& e) {
        // A silent run hands the error to the program entry, which reports it.
        if (quiet())
            m_checkError = std::current_exception();
        else
            reportError(e);
    }
    emit checkFinished();
}

void TUpdateForm::useManifest(ManifestLoad load, const std::string& manifest) {
    switch (load) {
        case ManifestLoad::Loaded:
            break;
        case ManifestLoad::NotLoaded:
            if (!quiet())
                m_services.message(text(kNoConnectionText));
            close();
            return;
        case ManifestLoad::CertificateFailed:
            if (!quiet())
                m_services.warning(text(kCertificateFailedText));
            close();
            return;
        case ManifestLoad::NotVerified:
            if (!quiet())
                m_services.warning(text(kNotVerifiedText));
            close();
            return;
        case ManifestLoad::Replayed:
        case ManifestLoad::Expired:
            // A silent start says nothing: a replay at every connection must not
            // put a box in front of the user each time.
            if (!quiet())
                m_services.warning(text(load == ManifestLoad::Replayed ? kReplayedManifestText
                                                                       : kExpiredManifestText));
            close();
            return;
    }

    m_ui->Button1->setEnabled(false);
    m_ui->Button2->setText(text(QT_TRANSLATE_NOOP("TUpdateForm", "&Cancel")));

    ManifestHooks hooks = m_services.manifest;
    if (!hooks.confirm)
        hooks.confirm = [this](const std::string& question) {
            return m_services.confirm(text(question.c_str()));
        };
    if (!hooks.openUrl)
        hooks.openUrl = &OpenWebAddress;
    // Its errors (numbers, markup taken out of the manifest that does not parse
    // again) go to the caller.
    const std::int32_t count = ReadManifest(manifest, State, hooks);
    if (count < 1) {
        close();
        return;
    }

    State.InstalledSum = MakeInstalledSum(State.Sums);
    if (UpdateNeeded(State.InstalledSum, State.VersionSum)) {
        show();
        DownloadThread::Settings settings = m_services.download;
        settings.apply.trust = m_trust;
        if (settings.apply.installFolder.empty())
            settings.apply.installFolder = installFolder();
        if (settings.apply.stateFolder.empty())
            settings.apply.stateFolder = m_services.stateFolder;
        // Downloads come in on the installation's own file system, where a
        // verified one is renamed into place and one that broke off is
        // continued on the next run; beside the user's other update state
        // only when the installation has no private staging folder to give.
        if (settings.partialFolder.empty())
            settings.partialFolder = InstallStagingFolder(settings.apply.installFolder);
        if (settings.partialFolder.empty())
            settings.partialFolder =
                (m_services.stateFolder.empty() ? SerialRecord::DefaultStateFolder()
                                                : m_services.stateFolder) +
                "/downloads";
        Thread = new DownloadThread(this, this, settings);
        DownloadRun run;
        run.files = State.Files;
        run.totalSize = State.TotalSize;
        run.updateCount = State.UpdateCount;
        run.silent = quiet();
        run.titleBase = TitleBase;
        Thread->StartDownload(std::move(run));
        m_ui->status->setText(text(QT_TRANSLATE_NOOP("TUpdateForm", "Downloading ...")));
        return;
    }

    if (!quiet())
        m_services.message(text(kUpToDateText));
    close();
}

bool TUpdateForm::quiet() const {
    return Silent && !(m_services.takeOverRequested && m_services.takeOverRequested());
}

void TUpdateForm::TakeOver() {
    Silent = false;
    // Only a check that started a download has a window to show; one still
    // under way speaks for itself when it ends, as a check the user started.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TUpdateForm::Button2Click() {
    close();
}

void TUpdateForm::FormClose(CloseAction& action) {
    if (Finished) {
        if (!m_runAfterStarted && m_services.startRunAfter) {
            m_runAfterStarted = true;
            m_services.startRunAfter(
                PlanRunAfter(State.RunAfter, State.RunAfterPath, m_trust, installFolder()));
        }
        return;
    }
    if (Thread && Thread->Busy.load()) {
        if (!m_services.confirm(text(kStopUpdateQuestion)))
            action = CloseAction::None;
    }
}

void TUpdateForm::closeEvent(QCloseEvent* event) {
    CloseAction action = CloseAction::Hide;
    FormClose(action);
    if (action == CloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
    endFetch();
    // The program ends with the window: a download under way stops here and its
    // staging files go; the installed files are untouched until the apply step.
    if (Thread)
        Thread->stop();
}

void TUpdateForm::showProgress(const DownloadProgress& progress) {
    if (!progress.status.isEmpty())
        m_ui->status->setText(progress.status);
    if (progress.fileSteps >= 0) {
        m_ui->Bar1->setMaximum(progress.fileSteps);
        m_ui->Bar1->setValue(progress.fileStep);
    }
    if (progress.runSteps >= 0) {
        m_ui->Bar2->setMaximum(progress.runSteps);
        m_ui->Bar2->setValue(progress.runStep);
    }
    if (progress.captionSet) {
        // The application title first: a window title that ends with it is shown
        // without it appended a second time.
        QGuiApplication::setApplicationDisplayName(progress.caption);
        setWindowTitle(progress.caption);
    }
    Downloaded = progress.downloaded;
}

void TUpdateForm::showWarning(const QString& text) {
    m_services.warning(text);
}

void TUpdateForm::showMessage(const QString& text) {
    m_services.message(text);
}

void TUpdateForm::setStatus(const QString& text) {
    m_ui->status->setText(text);
}

void TUpdateForm::applyFinished() {
    Finished = true;
    m_ui->Button2->setText(text(kCloseCaption));
}

QString TUpdateForm::text(const char* source) {
    return QCoreApplication::translate("TUpdateForm", source);
}

}  // namespace varnel
