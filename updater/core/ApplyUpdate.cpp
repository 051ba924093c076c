/*
 * Applies an update's marked files to the installation and recovers from a run that was killed
 * part way. UpdateApplier::ApplyFiles stages every file, then replaces them, with an UpdateJournal
 * written before each phase so RecoverInterruptedUpdate can finish or roll back on a later start.
 * The journal is written to a ".new" file, synced, then renamed over the old one. PlanRunAfter
 * turns a trusted manifest's run-after text into a web address or a file inside the install
 * folder.
 */
#include "updater/core/ApplyUpdate.h"

#include "platform/Files.h"
#include "platform/ProcessInfo.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"
#include "updater/core/InstallFiles.h"
#include "updater/core/ManifestFreshness.h"

#include <QProcess>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <thread>
#include <vector>

namespace varnel {

// Splits a slash-separated relative path into checked parts. Repeated or leading slashes are
// skipped, so "/bin//app" gives {"bin","app"}. A trailing slash, an empty path or any part
// IsPlainComponent rejects gives nullopt.
std::optional<std::vector<std::string>> PlainComponents(std::string_view relative) {
    std::vector<std::string> parts;
    while (!relative.empty()) {
        const auto slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        if (!part.empty()) {
            if (!IsPlainComponent(part))
                return std::nullopt;
            parts.emplace_back(part);
        } else if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos)
            break;
        relative.remove_prefix(slash + 1);
        // A path ending in '/' is refused here rather than yielding a last empty part.
        if (relative.empty())
            return std::nullopt;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

UpdateApplier::UpdateApplier(ApplyEnvironment environment, ApplyHooks hooks)
    : m_env(std::move(environment)), m_hooks(std::move(hooks)) {
    // One spelling of paths throughout, whichever separator the system gave.
    m_env.installFolder =
        Slashes(m_env.installFolder.empty() ? GetExeFolder() : m_env.installFolder);
    m_env.selfPath = Slashes(m_env.selfPath.empty() ? varnel::ExecutablePath() : m_env.selfPath);
    // Fills any environment member left empty, so the rest of the class never checks for null.
    if (!m_env.stopper)
        m_env.stopper = std::make_shared<ProcProcessStopper>();
    if (!m_env.sleep)
        m_env.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (m_env.stateFolder.empty())
        m_env.stateFolder = SerialRecord::DefaultStateFolder();
}

void UpdateApplier::fail(const SingleFile& file) {
    if (m_hooks.showMessage)
        m_hooks.showMessage(std::string(kCannotApplyText) + file.Path);
}

int UpdateApplier::ApplyFiles(MultipleFiles& files) {
    std::vector<SingleFilePtr> marked;
    // The updater's own executable is left out, as are files not needing an update.
    for (std::int32_t i = 0; i < files.Count(); ++i) {
        SingleFilePtr file = files.Get(i);
        if (file->NeedsUpdate && !isSelf(*file))
            marked.push_back(std::move(file));
    }

    // Nothing is applied from a manifest the built-in key does not vouch for,
    // nor when any file to write lacks a digest the signature covers.
    bool refuseAll = !m_env.trust.manifestTrusted();
    for (const SingleFilePtr& file : marked)
        refuseAll = refuseAll || Trimmed(file->Sha256).empty();

    int result = 1;
    if (refuseAll) {
        for (const SingleFilePtr& file : marked)
            fail(*file);
        // With nothing marked, a refusal is still success (1); otherwise every marked file is
        // reported and the result is -1.
        return marked.empty() ? 1 : -1;
    }

    // Every file is staged and verified beside its target before the first
    // one is replaced; the journal in the user's state folder then carries the
    // replacement through, and a start after a killed run finishes it.
    UpdateJournal journal(m_env.stateFolder);
    std::vector<JournalEntry> planned;
    for (const SingleFilePtr& file : marked) {
        const std::string path = Slashes(file->Path);
        const std::string base = WithoutTrailingSlashes(m_env.installFolder) + "/";
        // Only paths under the install folder get a journal entry, stored relative to it:
        // "/opt/v/bin/a" under "/opt/v" becomes "bin/a".
        if (path.rfind(base, 0) == 0)
            planned.push_back({path.substr(base.size())});
    }
    // If the staging journal cannot be written, nothing has been touched yet, so the update stops
    // before any staging.
    if (!journal.write(m_env.installFolder, JournalState::Staging, planned)) {
        for (const SingleFilePtr& file : marked)
            fail(*file);
        return -1;
    }
    step("journal staging");

    std::vector<Staged> staged;
    for (const SingleFilePtr& file : marked) {
        auto one = stageOne(*file);
        // A file that fails to stage is reported and left out. The others still go ahead, and the
        // result becomes -1.
        if (one)
            staged.push_back(std::move(*one));
        else {
            fail(*file);
            result = -1;
        }
        step("staged " + file->Name);
    }
    std::vector<JournalEntry> replacing;
    for (const Staged& one : staged)
        replacing.push_back({one.relative});
    // The replacing journal lists only the staged files, so recovery touches no file that never
    // staged.
    if (!journal.write(m_env.installFolder, JournalState::Replacing, replacing)) {
        // The staging journal is still on disk, so this recovery rolls the staged files back and
        // clears the staging folder.
        RecoverInterruptedUpdate(m_env.stateFolder);
        for (const Staged& one : staged)
            fail(*one.file);
        return -1;
    }
    step("journal replacing");

    // Each replacement is attempted even after one fails. The result then stays -1, but the
    // backups and journal are still dropped below.
    for (Staged& one : staged) {
        if (!replaceOne(one)) {
            fail(*one.file);
            result = -1;
        }
        step("replaced " + one.file->Name);
    }
    // The whole set is in: the backups and the journal go.
    for (const Staged& one : staged)
        dropBackup(one);
    journal.remove();
    return result;
}

void UpdateApplier::step(const std::string& what) {
    if (m_env.step)
        m_env.step(what);
}

int UpdateApplier::FinishUpdate(MultipleFiles& files) {
    if (m_hooks.setStatus)
        m_hooks.setStatus(kApplyingText);
    // A result of 1 means every marked file went in. Zero or less shows the failure text.
    const int result = ApplyFiles(files);
    if (m_hooks.setStatus)
        m_hooks.setStatus(result <= 0 ? kUpdateFailedText : kUpdateSuccessfulText);
    if (m_hooks.finished)
        m_hooks.finished();
    return result;
}

UpdateJournal::UpdateJournal(std::string stateFolder)
    : m_folder(stateFolder.empty() ? SerialRecord::DefaultStateFolder() : std::move(stateFolder)),
      m_path(m_folder + "/update-journal") {}

bool UpdateJournal::write(const std::string& installFolder, JournalState state,
                          const std::vector<JournalEntry>& entries) const {
    // For example: "varnel-update-journal\nfolder /opt/v\nstate staging\nfile bin/a\nend\n".
    // Recovery treats a journal without the final "end" line as incomplete.
    std::string text = "varnel-update-journal\nfolder " + WithoutTrailingSlashes(installFolder) +
                       "\nstate " + (state == JournalState::Staging ? "staging" : "replacing") +
                       "\n";
    for (const JournalEntry& entry : entries)
        text += "file " + entry.relative + "\n";
    text += "end\n";
    std::error_code ec;
    std::filesystem::create_directories(FsPath(m_folder), ec);
    // Writing to a side file and renaming it over the journal means a reader sees either the old
    // journal or the whole new one.
    const std::string temporary = m_path + ".new";
    FileDescriptor fd = OpenPrivateForUpdate(temporary);
    return fd.valid() && TruncateFile(fd.get(), 0) &&
           WriteAll(fd.get(), text.data(), text.size()) && SyncFile(fd.get()) && fd.close() &&
           RenameOver(temporary, m_path);
}

void UpdateJournal::remove() const {
    RemoveFile(m_path);
    RemoveFile(m_path + ".new");
}

Recovery RecoverInterruptedUpdate(const std::string& stateFolder) {
    const UpdateJournal journal(stateFolder);
    const auto text = ReadSmallFile(journal.path(), 1024 * 1024, OverLimit::Refuse);
    // A leftover ".new" is a write that never reached its rename, so it is discarded.
    RemoveFile(journal.path() + ".new");
    // With no readable journal, or one over the 1 MiB limit, there is nothing to recover.
    if (!text)
        return Recovery::Nothing;
    std::string folder;
    bool replacing = false;
    bool complete = false;
    std::vector<std::string> files;
    std::string_view rest(*text);
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (first) {
            // Without the header on the first line, parsing stops, the journal counts as
            // incomplete and is only removed.
            if (line != "varnel-update-journal")
                break;
            first = false;
        } else if (line.rfind("folder ", 0) == 0) {
            // The text after "folder " (7 characters) is taken verbatim; "file " below is 5
            // characters.
            folder = std::string(line.substr(7));
        } else if (line == "state replacing") {
            replacing = true;
        } else if (line.rfind("file ", 0) == 0) {
            files.emplace_back(line.substr(5));
        } else if (line == "end") {
            complete = true;
        }
    }
    // Each listed file is restored from its state. The flag tells RecoverJournalFile whether
    // replacement had begun.
    if (complete && !folder.empty()) {
        for (const std::string& relative : files)
            RecoverJournalFile(folder, relative, replacing);
    }
    // The downloads the killed run had taken: all were whole (the journal is
    // written once every file has arrived), and a later run fetches anew.
    if (complete && !folder.empty())
        CleanStagingFolder(folder + "/" + kStagingFolderName, {});
    journal.remove();
    // An incomplete journal is removed without any file being touched.
    if (!complete)
        return Recovery::Nothing;
    // "replacing" means recovery carried replacement forward; a staging journal was rolled back.
    return replacing ? Recovery::Finished : Recovery::RolledBack;
}

RunAfterCommand PlanRunAfter(const std::string& runAfter, const std::string& runAfterPath,
                             const UpdateTrust& trust, const std::string& installFolder) {
    RunAfterCommand command;
    const std::string text(Trimmed(runAfter));
    // Untrusted manifests and blank text yield the command as constructed, with nothing to run.
    if (!trust.manifestTrusted() || text.empty())
        return command;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // A one-letter scheme is a drive letter of a Windows path, not an address.
    if (url.isValid() && url.scheme().size() > 1) {
        // Only http or https with a host become a web address. Any other scheme returns the
        // command unchanged.
        const QString scheme = url.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !url.host().isEmpty()) {
            command.kind = RunAfterCommand::Kind::WebAddress;
            command.program = text;
        }
        return command;
    }

    // Anything else must be a file of the installation: named by its path inside
    // the folder, or relative to it, and reached without symbolic links.
    std::string folder = Slashes(installFolder.empty() ? GetExeFolder() : installFolder);
    if (folder.back() != '/')
        folder += '/';
    std::string path = Slashes(text);
    // A relative name such as "tools/run.exe" is joined to the folder, giving
    // "/opt/v/tools/run.exe".
    if (!IsAbsolutePath(path))
        path = folder + path;
    command.kind = InstalledFileKind(folder, path);
    if (command.kind == RunAfterCommand::Kind::None)
        return command;
    command.program = path;
    // Arguments are taken only for a program, split by QProcess's command-line rules.
    if (command.kind == RunAfterCommand::Kind::Program)
        for (const QString& argument : QProcess::splitCommand(QString::fromStdString(runAfterPath)))
            command.arguments.push_back(argument.toStdString());
    return command;
}

}  // namespace varnel
