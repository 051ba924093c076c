/*
 * Starts a program from the given folder as a detached process, with each argument as a separate
 * list entry and that folder as its working directory.
 */
#include "monitor/linux/ProcessLauncher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/ProcessInfo.h"

namespace varnel {

bool ProcessLauncher::start(const std::string& folder, const std::string& program,
                            const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    const QString path = QString::fromStdString(folder + "/" + ExecutableName(program));
    // False when the process could not be started.
    return QProcess::startDetached(path, list, QString::fromStdString(folder));
}

}  // namespace varnel
