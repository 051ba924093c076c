#include "viewer/ui/RowExport.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

#include <string>

#include "report/core/ExportText.h"

namespace {

QString askWithFileDialog(QWidget* parent) {
    QFileDialog dialog(parent, QCoreApplication::translate("RowExport", "Export rows as CSV"));
    dialog.setObjectName(QStringLiteral("ExportDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QCoreApplication::translate("RowExport", "CSV Files (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The same dialog on every desktop, which tests can also fill in.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

std::function<QString(QWidget* parent)> AskRowExportFileName = askWithFileDialog;

bool ExportRowsAsCsv(QWidget* parent, const varnel::LogTable& table, bool hijriDates,
                     const QString& path) {
    std::string csv;
    varnel::AppendCsvTable(csv, table,
                           hijriDates ? varnel::Calendar::SolarHijri : varnel::Calendar::Gregorian);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(csv.data(), static_cast<qint64>(csv.size())) ==
            static_cast<qint64>(csv.size()) &&
        file.commit())
        return true;
    QMessageBox box(
        QMessageBox::Critical, QCoreApplication::translate("RowExport", "Error"),
        QCoreApplication::translate("RowExport", "The rows could not be written to the file."),
        QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(file.errorString());
    box.exec();
    return false;
}

void ExportRows(QWidget* parent, const varnel::LogTable& table, bool hijriDates) {
    const QString path = AskRowExportFileName(parent);
    if (!path.isEmpty())
        ExportRowsAsCsv(parent, table, hijriDates, path);
}
