// "Export rows as CSV…" through the real window: the table's context menu
// and Ctrl+E write the rows shown, in the bytes varnel-report's list gives.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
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
    std::vector<std::string> arguments = {"varnel-report", "list", "--format", "csv"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(log.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    varnel::ReportMain(arguments, out, err);
    return QByteArray::fromStdString(out.str());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class RowExportTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_log;
    QString m_typed;  // what the file dialog is given, when it shows
    QStringList m_boxes;

    // Runs the export dialog for real and, once it is up, fills it with
    // m_typed as a user would; boxes are recorded and count as answered.
    ViewerServices services() {
        ViewerServices services;
        services.runDialog = [this](QDialog* dialog) {
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    QCOMPARE(dialog->objectName(), QStringLiteral("ExportDialog1"));
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_typed);
                    dialog->accept();
                },
                Qt::QueuedConnection);
            return dialog->exec();
        };
        services.showMessage = [this](const ViewerMessage& message) { m_boxes << message.text; };
        return services;
    }

private slots:
    void initTestCase() {
        qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit());
        m_log = m_dir.filePath(QStringLiteral("alice.vrd"));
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
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        m_typed = m_dir.filePath(QStringLiteral("rows"));  // the dialog adds ".csv"
        QTest::keyClick(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1"), Qt::Key_E,
                        Qt::ControlModifier);
        const QByteArray written = ReadAll(m_typed + QStringLiteral(".csv"));
        QCOMPARE(written, ReportCsv(m_log, {}));
        QVERIFY(written.startsWith("start,connection,user,phone,"));
        QVERIFY(!written.contains('\x1b'));

        // Hijri dates on: the starts in the Solar Hijri calendar.
        Form1->Button3Click();
        m_typed = m_dir.filePath(QStringLiteral("hijri.csv"));
        DesignedControl<QAction>(Form1, "ExportRows1")->trigger();
        QCOMPARE(ReadAll(m_typed), ReportCsv(m_log, {"--hijri"}));
        QVERIFY(m_boxes.isEmpty());
    }

    void onlyTheRowsOfAQueryAreWritten() {
        StartVarscan(m_log, services());
        varnel::QueryCriteria criteria;
        criteria.UsePhonePrefix = true;
        criteria.PhonePrefix = "9092";
        Form1->ShowQuery(criteria);
        const QString path = m_dir.filePath(QStringLiteral("query.csv"));
        QVERIFY(ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false, path));
        QCOMPARE(ReadAll(path), ReportCsv(m_log, {"--phone-prefix", "9092"}));
    }

    void aFileThatCannotBeWrittenIsReported() {
        StartVarscan(m_log, services());
        QVERIFY(!ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false,
                                 m_dir.filePath(QStringLiteral("no/such/folder/rows.csv")),
                                 services()));
        QCOMPARE(m_boxes, QStringList{"The rows could not be written to the file."});
    }
};

QTEST_MAIN(RowExportTest)
#include "RowExportTest.moc"
