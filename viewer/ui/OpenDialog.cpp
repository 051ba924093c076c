#include "viewer/ui/OpenDialog.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace varnel {

TOpenDialog::TOpenDialog(ViewerServices services, QWidget* parent)
    : QFileDialog(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("OpenDialog1"));
    // The widget dialog on every desktop: it matches "*.VRD" in any letter case
    // and behaves the same in tests.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(tr("Varnel Files (*.VRD)"));
    setFilter(filter() & ~QDir::CaseSensitive);
    setSizeGripEnabled(true);
    setWindowTitle(tr("Open"));
}

bool TOpenDialog::Execute() {
    // The log folder may not exist (yet): the user's home is the better start
    // than wherever the program happened to be started.
    QString folder = InitialDir;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QFileInfo info(FileName);
    if (!FileName.isEmpty() && info.dir().exists())
        folder = info.absolutePath();
    setDirectory(folder);
    if (!FileName.isEmpty())
        selectFile(info.fileName());
    if (RunDialog(m_services, this) != QDialog::Accepted)
        return false;
    const QStringList files = selectedFiles();
    FileName = files.isEmpty() ? QString() : files.constFirst();
    return true;
}

}  // namespace varnel
