#include "monitor/windows/ProcessLauncher.h"

#include <QDir>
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
    const QString dir = QString::fromStdString(folder);
    // A full path: CreateProcessW would otherwise search the current folder and PATH too.
    const QString path = QDir::toNativeSeparators(
        QDir(dir).absoluteFilePath(QString::fromStdString(ExecutableName(program))));
    return QProcess::startDetached(path, list, dir);
}

}  // namespace varnel
