/*
 * Decides which log files a report reads, and why a file is refused. FindReportSources takes the
 * current user's log, the files the options name, or, for all users, the result of ListAllUsers.
 * ListAllUsers lists the folder, keeps the names with the log extension in sorted order, and
 * passes each one through NotAUsersLog before adding it. NotAUsersLog judges the opened descriptor
 * rather than the name, and refuses links, files that are not regular, and owners other than the
 * named user or a system account. LogUserOf strips the extension, ignoring its case, to find the
 * user a log is named after.
 */
#include "report/core/ReportSources.h"

#include <QtGlobal>

#include <algorithm>
#include <cctype>

#include "common/ConnectionLog.h"
#include "logs/ExportText.h"
#include "platform/FileDescriptor.h"
#include "platform/FileOwner.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "report/core/ReportMessages.h"

namespace varnel {

namespace {

// LogUserOf is reused here: a name counts as a log only when stripping removed exactly four
// characters, so "ann.VRD" passes while "ann.txt" and a bare ".vrd" do not.
bool HasLogExtension(const std::string& name) {
    return name.size() > 4 && LogUserOf(name).size() == name.size() - 4;
}

}  // namespace

std::string LogUserOf(const std::string& path) {
    std::string name = FileNameOf(path);
    // A name of four characters or fewer is kept whole, so a file named just ".vrd" never yields
    // an empty user.
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        // The cast through unsigned char keeps tolower defined for bytes above 127; for example
        // "bob.VrD" becomes "bob".
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".vrd")
            name.resize(name.size() - 4);
    }
    return name;
}

// If the open fails, the system error is the reason. If it succeeds, the reason is a folder error
// when the status says it is a folder, and otherwise the generic message.
std::string OpenFailureReason(const std::string& path, const ReportEnvironment& environment) {
    const FileDescriptor fd = OpenToInspect(path, true);
    if (!fd.valid())
        return SystemErrorText(LastSystemError());
    const std::optional<FileStatus> status = StatusOf(fd.get());
    // When the status cannot be read, the message is "not a regular file" rather than the folder
    // error.
    return status && status->folder
               ? SystemErrorText(FolderNotFileError())
               : LocalMessage(environment, QT_TRANSLATE_NOOP("ReportCommand", "not a regular file"),
                              {});
}

bool ListAllUsers(const std::string& folder, std::vector<ReportSource>& sources, std::ostream& err,
                  const ReportEnvironment& environment) {
    std::optional<std::vector<std::string>> entries = FolderEntries(folder);
    // Failing to list the folder is the only case that returns false; refused files only produce
    // warnings.
    if (!entries) {
        ReportError(err, folder, SystemErrorText(LastSystemError()));
        return false;
    }
    std::vector<std::string> names;
    for (std::string& name : *entries)
        if (HasLogExtension(name))
            names.push_back(std::move(name));
    // Sorting makes the list of sources, and so each log's index, follow name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = PathInFolder(folder, name);
        const std::string user = LogUserOf(name);
        // nullopt adds the log. An empty reason skips it without a word, and any other reason is
        // written to err and skips it.
        if (const std::optional<std::string> reason = NotAUsersLog(path, user, environment)) {
            if (!reason->empty())
                ReportError(err, path, *reason);
            continue;
        }
        sources.push_back({path, user});
    }
    return true;
}

std::optional<std::string> NotAUsersLog(const std::string& path, const std::string& user,
                                        const ReportEnvironment& environment) {
    // Looked at through the open file, not the name: what was checked is what
    // was opened. Never waiting, so a planted FIFO cannot hold the run.
    bool link = false;
    // The link flag is read only when the open fails; it separates a refused link from the other
    // open errors.
    const FileDescriptor fd = OpenToInspect(path, false, &link);
    if (!fd.valid()) {
        const int error = LastSystemError();
        if (link)
            return LocalMessage(environment,
                                QT_TRANSLATE_NOOP("ReportCommand", "skipped: a symbolic link"), {});
        if (IsAccessDenied(error))
            return std::string();  // another user's log, as before: not ours to read
        return LocalMessage(environment, QT_TRANSLATE_NOOP("ReportCommand", "skipped: %1"),
                            {SystemErrorText(error)});
    }
    const std::optional<FileStatus> status = StatusOf(fd.get());
    // A status that cannot be read counts as not regular, so a file that cannot be checked is
    // skipped.
    if (!status || !status->regular)
        return LocalMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand", "skipped: not a regular file"), {});
    // When environment.userId is set, it replaces the system's login lookup.
    const std::optional<AccountId> account =
        environment.userId ? environment.userId(user) : AccountOfLogin(user);
    const std::optional<AccountId> owner = OwnerOfFile(fd.get());
    // An owner the system cannot tell is no owner that passes.
    if (!owner || (!IsSystemAccount(*owner) && (!account || *account != *owner))) {
        std::string shown;
        // The user comes from a file name that anyone may choose, so it is made terminal-safe
        // before it is shown.
        AppendTerminalText(shown, user);
        return LocalMessage(
            environment,
            QT_TRANSLATE_NOOP("ReportCommand", "skipped: not owned by the user %1 or by root"),
            {shown});
    }
    return std::nullopt;
}

// allUsers takes precedence over named files. The current user's path and any named files are
// added unchecked; only ListAllUsers applies NotAUsersLog.
bool FindReportSources(const ReportOptions& options, const ReportEnvironment& environment,
                       std::vector<ReportSource>& sources, std::ostream& err) {
    if (options.allUsers)
        return ListAllUsers(environment.logFolder(), sources, err, environment);
    if (options.files.empty()) {
        const std::string user = environment.userName();
        sources.push_back({LogFilePathFor(environment.logFolder(), user), user});
    } else {
        for (const std::string& file : options.files)
            sources.push_back({file, LogUserOf(file)});
    }
    return true;
}

}  // namespace varnel
