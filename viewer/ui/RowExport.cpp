#include "viewer/ui/RowExport.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <string>

#include "logs/ExportText.h"

namespace varnel {

namespace {

constexpr int kProgressSteps = 1000;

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
    // The rows as they stand now: the progress box lets the window's events
    // run, and a check of the log may meanwhile show new rows in the table
    // (which is why this is a copy, though the table is not ours to change).
    const LogFileRows rows = table;  // NOLINT(performance-unnecessary-copy-initialization)
    const Calendar calendar = hijriDates ? Calendar::SolarHijri : Calendar::Gregorian;
    // Rows are taken this many at a time between looks at the progress box,
    // and the text goes to the file in pieces of about kPiece bytes: the
    // export holds one piece, never the table or the whole text.
    constexpr std::size_t kStepRows = 16384;
    constexpr std::size_t kPiece = 1 << 20;
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    bool cancelled = false;
    if (written) {
        std::unique_ptr<QProgressDialog> progress;
        if (rows.rowCount() > kExportProgressRows) {
            progress = std::make_unique<QProgressDialog>(
                QCoreApplication::translate("RowExport", "Exporting %1 rows…")
                    .arg(QLocale::system().toString(static_cast<qulonglong>(rows.rowCount()))),
                QCoreApplication::translate("RowExport", "Cancel"), 0, kProgressSteps, parent);
            progress->setObjectName(QStringLiteral("ExportProgress1"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
            progress->setValue(0);
        }
        std::string csv;
        csv.reserve(kPiece + 4096);
        const auto flush = [&file, &csv, &written] {
            written = written && file.write(csv.data(), static_cast<qint64>(csv.size())) ==
                                     static_cast<qint64>(csv.size());
            csv.clear();
        };
        AppendCsvListHeader(csv, false);
        for (std::size_t first = 0; first < rows.rowCount() && written; first += kStepRows) {
            rows.forEachRecord(
                [&](const RecordView& record) {
                    AppendCsvListRow(csv, FieldsOf(record), calendar);
                    if (csv.size() >= kPiece)
                        flush();
                },
                first, first + kStepRows);
            if (progress) {
                const std::size_t done = std::min(rows.rowCount(), first + kStepRows);
                progress->setValue(static_cast<int>(done * kProgressSteps / rows.rowCount()));
                if (progress->wasCanceled()) {
                    cancelled = true;
                    break;
                }
            }
        }
        if (!cancelled)
            flush();
        written = written && !cancelled && file.commit();
        if (!written)
            file.cancelWriting();
    }
    if (written)
        return true;
    if (cancelled)
        return false;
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
