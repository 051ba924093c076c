// The open log changing under the real main window, as the world changes it:
// `cat other.vrd > live.vrd` (a copy, a restore, logrotate's copytruncate), a
// log cut and written anew, and the monitor appending connections while the
// window is open. The window must never show one file's rows under another's
// totals, and follows the file as it grows.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ValueFormat.h"
#include "logs/LogTableModel.h"
#include "logs/LogTexts.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/LogFiles.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/StringGrid.h"
#include "viewer/ui/UsageWindow.h"

// The viewer's forms and their services.
using namespace varnel;
using varnel::testing::DesignedControl;

using varnel::ConnectionRecord;
using varnel::testing::LogBytes;
using varnel::testing::MakeHeader;
using varnel::testing::MakeRecord;
using varnel::testing::WriteLog;

namespace {

const varnel::DateTime kNov19 = 38675.0;

// n records, every other one on the line "Home", bytes told apart by seed.
std::vector<ConnectionRecord> Records(int n, std::uint32_t seed, int days = 0) {
    std::vector<ConnectionRecord> list;
    for (int i = 0; i < n; ++i)
        list.push_back(MakeRecord(kNov19 + days + i * 0.01, 60000u * (seed + 1),
                                  seed * 1000u + static_cast<std::uint32_t>(i), seed * 7u + 1u,
                                  115200, i % 2 == 0 ? "Home" : "Office"));
    return list;
}

// What the totals boxes must say of the records on "Home".
struct Sums {
    std::uint64_t rows = 0;
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
};
Sums HomeSums(const std::vector<ConnectionRecord>& list) {
    Sums sums;
    for (const ConnectionRecord& r : list) {
        if (std::string(r.ConnectionName.text()) != "Home")
            continue;
        ++sums.rows;
        sums.sent += r.BytesSent;
        sums.received += r.BytesReceived;
    }
    return sums;
}

// Writes bytes over the file in place, as `cat other > live` does: the same
// file, truncated, then written.
void WriteInPlace(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
        static_cast<qint64>(bytes.size()));
}

// Appends records as the monitor does: the header's time rewritten, the
// records after the last one.
void AppendRecords(const QString& path, const std::vector<ConnectionRecord>& added) {
    const std::vector<std::uint8_t> bytes = LogBytes(MakeHeader("alice", kNov19 + 9), added);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write(reinterpret_cast<const char*>(bytes.data()), varnel::kLogHeaderSize) ==
            static_cast<qint64>(varnel::kLogHeaderSize));
    QVERIFY(file.seek(file.size()));
    const auto rest = static_cast<qint64>(bytes.size() - varnel::kLogHeaderSize);
    QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()) + varnel::kLogHeaderSize, rest),
             rest);
}

QString SizeText(std::uint32_t bytes) {
    return QString::fromStdString(varnel::FormatByteSize(bytes));
}

void QueryHome() {
    varnel::QueryCriteria criteria;
    criteria.UseConnectionName = true;
    criteria.ConnectionName = "Home";
    Form1->ShowQuery(criteria);
}

// The status line beside the last update time: what became of the open file.
QLabel* FileNote() {
    return DesignedControl<QLabel>(Form1, "FileNote1");
}

TStringGrid* Grid() {
    return DesignedControl<TStringGrid>(Form1, "StringGrid1");
}

void CheckTotals(const Sums& sums) {
    QCOMPARE(Form1->gridModel()->table().rowCount(), sums.rows);
    QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(), SizeText(sums.sent));
    QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit3")->text(), SizeText(sums.received));
}

}  // namespace

class LiveLogTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_live;

private slots:
    void init() {
        qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit());
        m_live = m_dir.filePath(QStringLiteral("live.vrd"));
    }
    void cleanup() { delete Form1; }

    // A query on alice's log, then another user's log copied over it: the
    // window reads the new file under the same query, says so, and its rows,
    // totals and owner are the new file's.
    void aLogCopiedOverTheOpenOneIsReadAgainUnderTheQuery() {
        const std::vector<ConnectionRecord> alice = Records(10, 1);
        const std::vector<ConnectionRecord> bob = Records(15, 2, 30);
        WriteLog(m_live.toStdString(), MakeHeader("alice"), alice);
        StartVarscan(m_live);
        QueryHome();
        CheckTotals(HomeSums(alice));
        QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                 QStringLiteral("&Show All"));

        WriteInPlace(m_live, LogBytes(MakeHeader("bob"), bob));
        QTRY_VERIFY(FileNote()->isVisible());
        QVERIFY(FileNote()->toolTip().contains(QStringLiteral("rewritten")));
        CheckTotals(HomeSums(bob));
        QVERIFY(DesignedControl<QLabel>(Form1, "Label2")->text().endsWith(QStringLiteral("bob")));
        QCOMPARE(DesignedControl<QPushButton>(Form1, "Button4")->text(),
                 QStringLiteral("&Show All"));
        QCOMPARE(Form1->gridModel()->cell(2, 1), QStringLiteral("Home"));
    }

    // The log cut and three records written anew, then Ctrl+U at once, before
    // any event tells of the change: the usage window and the table hold the
    // three records, not a million rows with the old totals.
    void aLogCutAndWrittenAnewIsReadBeforeTheUsageWindowSumsIt() {
        const std::vector<ConnectionRecord> old = Records(400, 3);
        WriteLog(m_live.toStdString(), MakeHeader("alice"), old);
        StartVarscan(m_live);
        QCOMPARE(Form1->gridModel()->table().rowCount(), std::size_t{400});
        Grid()->scrollToBottom();

        const std::vector<ConnectionRecord> fresh = Records(3, 4, 60);
        WriteInPlace(m_live, LogBytes(MakeHeader("alice"), fresh));
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        QCOMPARE(Form1->gridModel()->table().rowCount(), std::size_t{3});
        QVERIFY(FileNote()->toolTip().contains(QStringLiteral("cut short")));
        auto* usage = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(usage);
        std::uint64_t connections = 0;
        for (const varnel::PeriodUsage& period : usage->Periods())
            connections += period.totals.connections;
        QCOMPARE(connections, std::uint64_t{3});
        std::uint32_t sent = 0;
        for (const ConnectionRecord& r : fresh)
            sent += r.BytesSent;
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(), SizeText(sent));
    }

    // A log replaced by another file (written beside it and renamed over it,
    // as an editor saves) is read again too.
    void aLogReplacedByAnotherFileIsReadAgain() {
        WriteLog(m_live.toStdString(), MakeHeader("alice"), Records(6, 1));
        StartVarscan(m_live);
        const QString beside = m_dir.filePath(QStringLiteral("beside.vrd"));
        const std::vector<ConnectionRecord> other = Records(9, 5);
        WriteLog(beside.toStdString(), MakeHeader("carol"), other);
        QVERIFY(::rename(QFile::encodeName(beside).constData(),
                         QFile::encodeName(m_live).constData()) == 0);
        QTRY_VERIFY(FileNote()->toolTip().contains(QStringLiteral("replaced")));
        QCOMPARE(Form1->gridModel()->table().rowCount(), std::size_t{9});
        QVERIFY(DesignedControl<QLabel>(Form1, "Label2")->text().endsWith(QStringLiteral("carol")));
    }

    // The monitor appends while the window shows a query, scrolled down with
    // a row selected, and the usage window is open: the matching records join
    // the table, the totals and the usage window; the place and the selection
    // stay.
    void appendedConnectionsJoinTheTableKeepingThePlace() {
        const std::vector<ConnectionRecord> first = Records(200, 6);
        WriteLog(m_live.toStdString(), MakeHeader("alice"), first);
        StartVarscan(m_live);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QueryHome();
        QCOMPARE(Form1->gridModel()->table().rowCount(), std::size_t{100});
        Grid()->setCurrentIndex(Form1->gridModel()->index(40, 3));
        Grid()->scrollTo(Form1->gridModel()->index(40, 3));
        const int scrolled = Grid()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* usage = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(usage && usage->isVisible());

        std::vector<ConnectionRecord> added = Records(3, 7, 1);  // Home, Office, Home
        AppendRecords(m_live, added);
        QTRY_COMPARE(Form1->gridModel()->table().rowCount(), std::size_t{102});
        std::vector<ConnectionRecord> all = first;
        all.insert(all.end(), added.begin(), added.end());
        CheckTotals(HomeSums(all));
        QCOMPARE(FileNote()->toolTip(), QStringLiteral("2 new connections shown."));
        QCOMPARE(Grid()->currentIndex().row(), 40);
        QVERIFY(Grid()->selectionModel()->isSelected(Form1->gridModel()->index(40, 3)));
        QCOMPARE(Grid()->verticalScrollBar()->value(), scrolled);
        std::uint64_t connections = 0;
        for (const varnel::PeriodUsage& period : usage->Periods())
            connections += period.totals.connections;
        QCOMPARE(connections, std::uint64_t{102});
        // The new rows are the appended Home records, at the end.
        QCOMPARE(Form1->gridModel()->cell(7, 102),
                 QString::fromStdString(varnel::FormatByteSize(added[2].BytesSent)));
    }

    // Appends are read from where the load ended, not by reading the file
    // again: a loaded record changed in place meanwhile keeps its old share of
    // the totals. A torn append waits for its remaining bytes; the last update
    // time follows the header. An empty log's first append fills the table.
    void appendsAreReadFromTheLoadedEndOnly() {
        WriteLog(m_live.toStdString(), MakeHeader("alice"), {});
        StartVarscan(m_live);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(Form1->gridModel()->table().rowCount(), std::size_t{0});
        const std::vector<ConnectionRecord> first = Records(6, 2);
        AppendRecords(m_live, first);
        QTRY_COMPARE(Form1->gridModel()->table().rowCount(), std::size_t{6});
        QCOMPARE(Form1->gridModel()->rowCount(), 6);

        // Record 2's sent bytes changed under the open window, then two more
        // records and half of a third appended at once.
        {
            QFile file(m_live);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(varnel::kLogHeaderSize + 2 * varnel::kConnectionRecordSize +
                              varnel::record_layout::kBytesSentOffset));
            QCOMPARE(file.write("\x7f", 1), qint64{1});
        }
        const std::vector<ConnectionRecord> more = Records(3, 3, 1);
        const std::vector<std::uint8_t> bytes = LogBytes(MakeHeader("alice", kNov19 + 9), more);
        const qint64 torn = static_cast<qint64>(2 * varnel::kConnectionRecordSize + 300);
        {
            QFile file(m_live);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.write(reinterpret_cast<const char*>(bytes.data()),
                               varnel::kLogHeaderSize) == varnel::kLogHeaderSize);
            QVERIFY(file.seek(file.size()));
            QCOMPARE(
                file.write(reinterpret_cast<const char*>(bytes.data()) + varnel::kLogHeaderSize,
                           torn),
                torn);
        }
        QTRY_COMPARE(Form1->gridModel()->table().rowCount(), std::size_t{8});
        std::uint32_t sent = 0;
        for (const ConnectionRecord& r : first)
            sent += r.BytesSent;
        for (std::size_t i = 0; i < 2; ++i)
            sent += more[i].BytesSent;
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(), SizeText(sent));
        QCOMPARE(FileNote()->toolTip(), QStringLiteral("2 new connections shown."));
        QVERIFY(DesignedControl<QLabel>(Form1, "Label3")
                    ->text()
                    .endsWith(varnel::LastUpdateText(kNov19 + 9, false)));

        {
            QFile file(m_live);
            QVERIFY(file.open(QIODevice::Append));
            const qint64 rest = static_cast<qint64>(bytes.size() - varnel::kLogHeaderSize) - torn;
            QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()) +
                                    varnel::kLogHeaderSize + torn,
                                rest),
                     rest);
        }
        QTRY_COMPARE(Form1->gridModel()->table().rowCount(), std::size_t{9});
        QCOMPARE(Form1->gridModel()->cell(7, 9), SizeText(more[2].BytesSent));
        QCOMPARE(DesignedControl<QLineEdit>(Form1, "Edit2")->text(),
                 SizeText(sent + more[2].BytesSent));
    }
};

QTEST_MAIN(LiveLogTest)
#include "LiveLogTest.moc"
