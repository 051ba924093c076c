#pragma once

#include "platform/FileDescriptor.h"
#include "platform/ProcessStopper.h"
#include "updater/core/Manifest.h"
#include "updater/core/ProgramRestart.h"
#include "updater/core/UpdateVerifier.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

constexpr const char* kApplyingText = QT_TRANSLATE_NOOP("TUpdateForm", "Applying Update ...");
constexpr const char* kUpdateFailedText = QT_TRANSLATE_NOOP("TUpdateForm", "Update Failed.");
constexpr const char* kUpdateSuccessfulText =
    QT_TRANSLATE_NOOP("TUpdateForm", "Update Successful.");
constexpr const char* kCannotApplyText =
    QT_TRANSLATE_NOOP("TUpdateForm", "Cannot apply update file : ");

// How the apply step reaches the window. Each hook is called on the thread that
// runs the apply step (the worker); the window hands the change to its own thread.
struct ApplyHooks {
    std::function<void(const std::string& text)> setStatus;
    // One message box per failed file: kCannotApplyText followed by the path.
    std::function<void(const std::string& text)> showMessage;
    // The apply step has run; the last status said how it went.
    std::function<void()> finished;
};

struct ApplyEnvironment {
    // The updater's folder; nothing outside it is written. GetExeFolder() when empty.
    std::string installFolder;
    // Full path of the running updater, never stopped or written. ExecutablePath()
    // when empty.
    std::string selfPath;
    UpdateTrust trust;
    // ProcProcessStopper when null.
    std::shared_ptr<ProcessStopper> stopper;
    // When set, a file is replaced while its program runs, and the program is
    // then ended and started again from the new file (the stopper and the wait
    // are not used). The updater sets ProcProgramRestarter.
    std::shared_ptr<ProgramRestarter> restarter;
    // Waits after each stop (1000 ms); std::this_thread::sleep_for when unset.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Where the journal of the replacement is kept; the user's state folder
    // (SerialRecord::DefaultStateFolder()) when empty.
    std::string stateFolder;
    // Told of each step as it is done ("journal staging", "staged NAME",
    // "journal replacing", "replaced NAME"); tests end the process there.
    std::function<void(const std::string& step)> step;
};

enum class JournalState { Staging, Replacing };

struct JournalEntry {
    std::string relative;  // the target's path inside the installation folder
};

// The journal of one replacement: which files of which installation, and how
// far it got. Written whole (a new file renamed over the old), so a start after
// a crash finds either the last state or none.
class UpdateJournal {
public:
    explicit UpdateJournal(std::string stateFolder);
    bool write(const std::string& installFolder, JournalState state,
               const std::vector<JournalEntry>& entries) const;
    void remove() const;
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

enum class Recovery { Nothing, RolledBack, Finished };

// Run at start, holding the instance lock: a run killed while staging is taken
// back (its staged files go; nothing was replaced yet); one killed while
// replacing is finished (every new file was staged and verified before the
// first was replaced). Backups and the journal go either way, and so do the
// downloads of the installation's staging folder that the run had taken.
Recovery RecoverInterruptedUpdate(const std::string& stateFolder = {});

// Puts the downloaded files in place. One object serves one download run.
class UpdateApplier {
public:
    UpdateApplier(ApplyEnvironment environment, ApplyHooks hooks);

    // For every marked record, in list order: checks the download (complete,
    // digest) and that the path stays inside the installation, writes the new
    // bytes to a temporary file beside the target (in folders only their owner,
    // this user or root, can write), refuses a file whose own
    // version is lower than the installed one's, stops the installation's
    // running program of that name, waits 1000 ms and renames the new file over
    // the old one. Returns 1
    // when every marked file other than the updater itself was written, else -1.
    int ApplyFiles(MultipleFiles& files);

    // Status "Applying Update ...", ApplyFiles, status with the outcome, finished().
    // Returns the result of ApplyFiles.
    int FinishUpdate(MultipleFiles& files);

private:
    // A file staged and verified beside its target, waiting to replace it.
    struct Staged {
        const SingleFile* file;
        std::string relative;    // inside the installation folder
        FileDescriptor folder;   // held open while the set is replaced
        std::string folderPath;  // the same folder by its path, "/" spelt
        std::string name;
    };

    bool isSelf(const SingleFile& file) const;
    std::optional<Staged> stageOne(const SingleFile& file);
    bool replaceOne(Staged& staged);
    // The whole set is in: the old file kept for a rollback goes.
    void dropBackup(const Staged& staged);
    void fail(const SingleFile& file);
    void step(const std::string& what);

    ApplyEnvironment m_env;
    ApplyHooks m_hooks;
};

// True when the current user may create and rename files in `folder`. An
// installation made for all users by the system's package manager is not.
bool CanWriteFolder(const std::string& folder);

// Where dpkg keeps each installed package's list of files.
constexpr const char* kPackageListsFolder = "/var/lib/dpkg/info";

// True when a package of the system's package manager installed `folder` or a
// file in it (its lists in `packageLists` name them). Such an installation is
// the package manager's to update, whoever runs the updater, root included.
bool OwnedByPackage(const std::string& folder,
                    const std::string& packageLists = kPackageListsFolder);

// A private folder (mode 0700, in the temp folder) for downloads awaiting the
// apply step; removed with its files when the object goes.
class DownloadStaging {
public:
    DownloadStaging();
    ~DownloadStaging();
    DownloadStaging(const DownloadStaging&) = delete;
    DownloadStaging& operator=(const DownloadStaging&) = delete;

    bool isValid() const { return !m_folder.empty(); }
    const std::string& folder() const { return m_folder; }
    // Path of a new staging file for the record at `index`.
    std::string filePath(int index) const;

private:
    std::string m_folder;
};

// The installation's private staging folder. Downloads come in there, named
// by their digest (so a transfer that broke off is continued on the next run),
// on the file system of the files they replace: putting one in place is a
// rename, and its bytes are written once.
constexpr const char* kStagingFolderName = ".varnel-staging";

// Makes (mode 0700) or opens the staging folder of `installFolder` and returns
// its path; empty when it cannot be had safely: an installation folder others
// can write, or a staging folder that is no folder of this user's own.
std::string InstallStagingFolder(const std::string& installFolder);

// Removes from a staging folder what no later run can use: everything but the
// downloads named in `keep` (lower-case digests); the folder itself goes when
// it is left empty.
void CleanStagingFolder(const std::string& stagingFolder, const std::vector<std::string>& keep);

// What closing the window after the apply step starts. "runafter" may name
//   - a program of the installation: started with "runafterpath" split into
//     arguments (quoting as a command line, never through a shell);
//   - another file of the installation, a document: opened with the desktop's
//     default application for it;
//   - an http or https address: opened in the browser.
// A file of the installation is named by its full path inside `installFolder`
// (GetExeFolder() when empty) or by its path relative to that folder, and is
// reached without "..", "." or symbolic links. Anything else, an empty
// "runafter", or a manifest that the built-in update key does not vouch for
// starts nothing (kind None).
struct RunAfterCommand {
    enum class Kind { None, Program, Document, WebAddress };
    Kind kind = Kind::None;
    std::string program;  // full path of the program or document, or the web address
    std::vector<std::string> arguments;
};

RunAfterCommand PlanRunAfter(const std::string& runAfter, const std::string& runAfterPath,
                             const UpdateTrust& trust, const std::string& installFolder = {});

}  // namespace varnel
