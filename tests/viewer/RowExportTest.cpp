// "Export rows as CSV…" through the real window: the table's context menu
// and Ctrl+E write the rows shown, in the bytes varnel-report's list gives.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sstream>

#include "report/core/ReportCommand.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/LogFiles.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/RowExport.h"
#include "viewer/ui/StringGrid.h"

// The viewer's forms and their services.
using namespace varnel;
using varnel::testing::DesignedControl;

using varnel::testing::MakeHeader;
using varnel::testing::MakeRecord;
using varnel::testing::WriteLog;

namespace {

// What varnel-report prints for the same log and options.
QByteArray ReportCsv(const QString& log, std::vector<std::string> options) {
    // Builds the command line with the program name first, then the fixed "list --format csv",
    // then the caller's options, then the log path; for example {"--hijri"} gives varnel-report
    // list --format csv --hijri followed by the log.
    std::vector<std::string> arguments = {"varnel-report", "list", "--format", "csv"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(log.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    // The return code and anything written to err are ignored; only the bytes on out become the
    // expected value, so a failing report yields an empty expectation.
    varnel::ReportMain(arguments, out, err);
    return QByteArray::fromStdString(out.str());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that is missing or cannot be opened reads as an empty array, which then fails the
    // comparison instead of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Each test opens its own window through StartVarscan and cleanup deletes Form1, so the tests
// share only the temporary folder and the log written once in initTestCase.
class RowExportTest : public QObject {
    Q_OBJECT

private:
    // Holds the log and every exported file, and is removed along with the test object.
    QTemporaryDir m_dir;
    QString m_log;
    QString m_typed;  // what the file dialog is given, when it shows
    // Text of each message passed to showMessage, in order; cleared after every test.
    QStringList m_boxes;

    // Runs the export dialog for real and, once it is up, fills it with
    // m_typed as a user would; boxes are recorded and count as answered.
    ViewerServices services() {
        ViewerServices services;
        // The fill-in is queued before exec, so it runs inside the dialog's own event loop; accept
        // then ends that exec as if the user had pressed OK.
        services.runDialog = [this](QDialog* dialog) {
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    // Only the designed export dialog is expected here, and any other dialog fails
                    // the test.
                    QCOMPARE(dialog->objectName(), QStringLiteral("ExportDialog1"));
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_typed);
                    dialog->accept();
                },
                Qt::QueuedConnection);
            return dialog->exec();
        };
        // Messages are recorded rather than shown, so no box blocks the test.
        services.showMessage = [this](const ViewerMessage& message) { m_boxes << message.text; };
        return services;
    }

private slots:
    void initTestCase() {
        // Points ALLUSERSPROFILE at the temporary folder for the whole run.
        qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit());
        m_log = m_dir.filePath(QStringLiteral("alice.vrd"));
        // The quotes and comma in the first record's text need CSV quoting, and the escape byte in
        // the second record's text must not reach the file.
        WriteLog(m_log.toStdString(), MakeHeader("alice", 38675.75),
                 {MakeRecord(38675.25, 3600000, 100, 1000, 115200, "Office, \"main\"", "9092111"),
                  MakeRecord(38675.5, 1800000, 200, 2000, 56000, "Home\x1b[2J", "0211"),
                  MakeRecord(38676.6, 60000, 300, 3000, 33600, "Office", "9092333")});
    }

    void cleanup() {
        delete Form1;
        m_boxes.clear();
    }

    void theTablesMenuOffersTheExportWithItsShortcut() {
        StartVarscan(m_log, services());
        // The grid's menu is built from its actions, so the export action has to be one of them to
        // appear on right-click.
        QCOMPARE(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1")->contextMenuPolicy(),
                 Qt::ActionsContextMenu);
        QVERIFY(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1")
                    ->actions()
                    .contains(DesignedControl<QAction>(Form1, "ExportRows1")));
        QCOMPARE(DesignedControl<QAction>(Form1, "ExportRows1")->text(),
                 QStringLiteral("Export rows as CSV\u2026"));
        QCOMPARE(DesignedControl<QAction>(Form1, "ExportRows1")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+E")));
    }

    void ctrlEWritesTheRowsShownAsTheReportDoes() {
        StartVarscan(m_log, services());
        // The window must be active for the Ctrl+E shortcut to fire.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        m_typed = m_dir.filePath(QStringLiteral("rows"));  // the dialog adds ".csv"
        // The file is read as soon as keyClick returns, so the dialog and the write must already
        // be done by then.
        QTest::keyClick(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1"), Qt::Key_E,
                        Qt::ControlModifier);
        const QByteArray written = ReadAll(m_typed + QStringLiteral(".csv"));
        // The file must match, byte for byte, the report's list with no options.
        QCOMPARE(written, ReportCsv(m_log, {}));
        QVERIFY(written.startsWith("start,connection,user,phone,"));
        QVERIFY(!written.contains('\x1b'));

        // Hijri dates on: the starts in the Solar Hijri calendar.
        Form1->Button3Click();
        // Button3Click switches Hijri dates on; this name already ends in ".csv" and is expected
        // to stay unchanged.
        m_typed = m_dir.filePath(QStringLiteral("hijri.csv"));
        // Triggering the action directly runs the same export without the keyboard.
        DesignedControl<QAction>(Form1, "ExportRows1")->trigger();
        QCOMPARE(ReadAll(m_typed), ReportCsv(m_log, {"--hijri"}));
        // An empty list shows that neither export reported anything.
        QVERIFY(m_boxes.isEmpty());
    }

    void onlyTheRowsOfAQueryAreWritten() {
        StartVarscan(m_log, services());
        varnel::QueryCriteria criteria;
        criteria.UsePhonePrefix = true;
        criteria.PhonePrefix = "9092";
        // The expected bytes come from the report with the same phone-prefix filter.
        Form1->ShowQuery(criteria);
        const QString path = m_dir.filePath(QStringLiteral("query.csv"));
        // Given a path directly, the export opens no dialog.
        QVERIFY(ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false, path));
        QCOMPARE(ReadAll(path), ReportCsv(m_log, {"--phone-prefix", "9092"}));
    }

    void aFileThatCannotBeWrittenIsReported() {
        StartVarscan(m_log, services());
        // The folder does not exist, so the write fails, the call returns false and the failure
        // goes through showMessage.
        QVERIFY(!ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false,
                                 m_dir.filePath(QStringLiteral("no/such/folder/rows.csv")),
                                 services()));
        QCOMPARE(m_boxes, QStringList{"The rows could not be written to the file."});
    }

    // A large export shows its progress at once; Cancel stops it and leaves
    // the file that was there untouched, with no temporary file beside it.
    // Let run, the same export writes what the report writes.
    void aLargeExportShowsProgressAndCancelLeavesTheFileAsItWas() {
        const QString big = m_dir.filePath(QStringLiteral("big/bob.vrd"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("big")));
        // More rows than kExportProgressRows make the progress dialog appear, and the extra 20000
        // give the timer time to cancel before the export finishes.
        const std::size_t rows = kExportProgressRows + 20000;
        QVERIFY(varnel::testing::WriteLargeLog(big.toStdString(), MakeHeader("bob", 38675.75),
                                               MakeRecord(38675.25, 60000, 1, 2, 115200, "Office"),
                                               rows, [](std::size_t i, ConnectionRecord& r) {
                                                   // Row i gets its own start time and BytesSent equal
                                                   // to i, so any row that is lost or out of order
                                                   // changes the output.
                                                   r.StartTime =
                                                       38675.25 + static_cast<double>(i) / 500.0;
                                                   r.BytesSent = static_cast<std::uint32_t>(i);
                                               }));
        StartVarscan(big, services());
        QCOMPARE(Form1->gridModel()->table().rowCount(), rows);
        const QString out = m_dir.filePath(QStringLiteral("out/rows.csv"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("out")));
        {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // This content must survive the cancelled export.
            file.write("kept\n");
        }
        QString shown;
        QTimer cancel;
        // Cancels only once, at the first tick where the dialog is visible and not yet cancelled,
        // and keeps the label shown at that moment.
        connect(&cancel, &QTimer::timeout, this, [&] {
            auto* progress = Form1->findChild<QProgressDialog*>(QStringLiteral("ExportProgress1"));
            if (progress && progress->isVisible() && !progress->wasCanceled()) {
                shown = progress->labelText();
                progress->cancel();
            }
        });
        // With a zero interval the timer fires whenever the event loop is idle, including while
        // the export processes events.
        cancel.start(0);
        QVERIFY(!ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false, out, services()));
        cancel.stop();
        // The count is formatted with the system locale's digit grouping, so in English 1234 rows
        // would appear as "1,234".
        QCOMPARE(shown, QStringLiteral("Exporting %1 rows\u2026")
                            .arg(QLocale::system().toString(static_cast<qulonglong>(rows))));
        QCOMPARE(ReadAll(out), QByteArray("kept\n"));
        // A single file in the folder shows that no temporary file was left beside rows.csv.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("rows.csv")});
        QVERIFY(m_boxes.isEmpty());

        // With the timer stopped, this run finishes and replaces "kept" with the full export.
        QVERIFY(ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false, out, services()));
        QCOMPARE(ReadAll(out), ReportCsv(big, {}));
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("rows.csv")});
    }
};

QTEST_MAIN(RowExportTest)
#include "RowExportTest.moc"
