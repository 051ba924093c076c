#include "viewer/ui/RowExport.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

#include <string>

#include "logs/ExportText.h"

namespace varnel {

namespace {

// The file to write; empty when the dialog was cancelled.
QString AskFileName(QWidget* parent, const ViewerServices& services) {
    QFileDialog dialog(parent, QCoreApplication::translate("RowExport", "Export rows as CSV"));
    dialog.setObjectName(QStringLiteral("ExportDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QCoreApplication::translate("RowExport", "CSV Files (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The same dialog on every desktop, which tests can also fill in.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (RunDialog(services, &dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

bool ExportRowsAsCsv(QWidget* parent, const LogFileRows& table, bool hijriDates,
                     const QString& path, const ViewerServices& services) {
    std::string csv;
    AppendCsvTable(csv, table.readTable(), hijriDates ? Calendar::SolarHijri : Calendar::Gregorian);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(csv.data(), static_cast<qint64>(csv.size())) ==
            static_cast<qint64>(csv.size()) &&
        file.commit())
        return true;
    ShowMessage(
        services, parent, QMessageBox::Critical, QCoreApplication::translate("RowExport", "Error"),
        QCoreApplication::translate("RowExport", "The rows could not be written to the file."),
        Qt::PlainText, file.errorString());
    return false;
}

void ExportRows(QWidget* parent, const LogFileRows& table, bool hijriDates,
                const ViewerServices& services) {
    const QString path = AskFileName(parent, services);
    if (!path.isEmpty())
        ExportRowsAsCsv(parent, table, hijriDates, path, services);
}

}  // namespace varnel
