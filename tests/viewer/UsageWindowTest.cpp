// The usage window through the real main window: Ctrl+U opens it on the rows
// shown; its bars and table hold the summaries' figures, by day or by month,
// in the calendar the table shows; the chart saves as PNG and SVG.

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include "charts/UsageChart.h"
#include "logs/UsageSummary.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/LogFiles.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/StringGrid.h"
#include "viewer/ui/UsageWindow.h"

// The viewer's forms and their services.
using namespace varnel;
using varnel::testing::DesignedControl;

using varnel::testing::MakeHeader;
using varnel::testing::MakeRecord;
using varnel::testing::WriteLog;

namespace {

// DateTime counts days, so a fraction is a time of day. The records are placed from this day so
// they fall in three Solar Hijri months: 30 days before at noon lands in 1402-11, the 19th at
// 06:00 and 18:00 in 1402-12, and the 20th at noon in 1403-01, as the labels checked below expect.
const varnel::DateTime kMar19 = varnel::EncodeDate(2024, 3, 19);  // the day before Nowruz

// Returns the first series when it is a bar series, or null when the chart has no series or the
// first is of another kind.
QBarSeries* SeriesOf(QChartView* view) {
    return qobject_cast<QBarSeries*>(view->chart()->series().value(0));
}

// The labels under the bars as drawn: the zero-width spaces that tell a
// repeated day of the month apart draw nothing.
QStringList CategoriesOf(QChartView* view) {
    const auto axes = view->chart()->axes(Qt::Horizontal);
    // A horizontal axis of any other kind, or none at all, gives an empty list, so a count check
    // against it fails rather than crashing.
    auto* axis = qobject_cast<QCategoryAxis*>(axes.value(0));
    QStringList labels = axis ? axis->categoriesLabels() : QStringList();
    for (QString& label : labels)
        label.remove(QChar(0x200B));
    return labels;
}

// Whether a program reads text in pictures here.
bool HaveOcr() {
    // Searches PATH only; a copy of the program installed elsewhere counts as missing, and the OCR
    // check is then skipped.
    return !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();
}

// Runs the OCR program twice, in page segmentation modes 3 and 11, and joins both outputs, so a
// label that either mode reads counts. Each run gets up to 60 seconds; whatever it wrote to
// standard output by then is kept.
QString Ocr(const QString& picture) {
    QString text;
    for (const char* mode : {"3", "11"}) {
        QProcess tesseract;
        tesseract.start(QStringLiteral("tesseract"),
                        {picture, QStringLiteral("stdout"), QStringLiteral("--psm"),
                         QString::fromLatin1(mode)});
        tesseract.waitForFinished(60000);
        text += QString::fromUtf8(tesseract.readAllStandardOutput()) + u'\n';
    }
    return text;
}

}  // namespace

// Each test starts the viewer's main form on a log through StartVarscan and reaches the usage
// window as the child of Form1 named "UsageForm"; cleanup deletes Form1 after every test, and the
// window goes with it as its child.
class UsageWindowTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run: it holds the logs, the saved pictures, and the folder that
    // ALLUSERSPROFILE points at.
    QTemporaryDir m_dir;
    QString m_log;
    // Kept after writing the log so that expected() sums exactly the records the viewer read.
    std::vector<varnel::ConnectionRecord> m_records;

    // Ctrl+U goes to the grid, whose first action is Usage1. Returns null when no usage window
    // exists; a second call finds the same window again, not a new one.
    TUsageForm* openWithShortcut() {
        QTest::keyClick(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1"), Qt::Key_U,
                        Qt::ControlModifier);
        return Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
    }

    // The figures the window must show, summed by the report's code from the
    // records themselves.
    std::vector<varnel::PeriodUsage> expected(varnel::PeriodKind kind, varnel::Calendar calendar) {
        // Only kind and calendar are given, so the rule's billing day keeps its default.
        varnel::UsageSummary summary({kind, calendar});
        for (const varnel::ConnectionRecord& r : m_records)
            summary.add(r.StartTime, r.Duration, r.BytesReceived, r.BytesSent);
        return summary.periods();
    }

    // For each period index i, bar i of the bytes chart's first set must hold the received bytes
    // and of its second set the sent bytes. Bar i of the time chart must hold the duration in
    // milliseconds, and column 1 of table row i the connection count. This holds only while every
    // period has a bar in view, which the four shared records ensure.
    void checkShown(TUsageForm* form, varnel::PeriodKind kind, varnel::Calendar calendar) {
        const std::vector<varnel::PeriodUsage> periods = expected(kind, calendar);
        QCOMPARE(form->Periods().size(), periods.size());
        QBarSeries* bytes = SeriesOf(DesignedControl<QChartView>(form, "BytesChart1"));
        QBarSeries* time = SeriesOf(DesignedControl<QChartView>(form, "TimeChart1"));
        QVERIFY(bytes && time);
        // Exactly two sets; the running month's projected-total set, tested at the end, would make
        // a third.
        QCOMPARE(bytes->barSets().size(), 2);
        QCOMPARE(bytes->barSets()[0]->label(), QStringLiteral("Received"));
        QCOMPARE(bytes->barSets()[1]->label(), QStringLiteral("Sent"));
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const int at = static_cast<int>(i);
            // The bars hold doubles, so the 64-bit totals are converted before comparing; this is
            // exact for the sums here, including the one past 32 bits.
            QCOMPARE(bytes->barSets()[0]->at(at),
                     static_cast<double>(periods[i].totals.receivedBytes));
            QCOMPARE(bytes->barSets()[1]->at(at), static_cast<double>(periods[i].totals.sentBytes));
            QCOMPARE(time->barSets()[0]->at(at), static_cast<double>(periods[i].totals.durationMs));
            // The table shows the count as text, so it is compared with QString::number of the
            // expected count.
            QCOMPARE(DesignedControl<QTableView>(form, "PeriodGrid1")
                         ->model()
                         ->index(at, 1)
                         .data()
                         .toString(),
                     QString::number(periods[i].totals.connections));
        }
        // Few bars: each has its label.
        QCOMPARE(CategoriesOf(DesignedControl<QChartView>(form, "BytesChart1")).size(),
                 static_cast<qsizetype>(periods.size()));
        // The title names the calendar the table is in; the window takes it from the main form and
        // has no calendar choice of its own.
        QVERIFY(DesignedControl<QChartView>(form, "BytesChart1")
                    ->chart()
                    ->title()
                    .contains(calendar == varnel::Calendar::SolarHijri
                                  ? QStringLiteral("Solar Hijri calendar")
                                  : QStringLiteral("Gregorian calendar")));
        QCOMPARE(DesignedControl<QTableView>(form, "PeriodGrid1")->model()->rowCount(),
                 static_cast<int>(periods.size()));
        // The legend must stay visible; it is what names the two colours Received and Sent.
        QVERIFY(DesignedControl<QChartView>(form, "BytesChart1")->chart()->legend()->isVisible());
    }

private slots:
    void initTestCase() {
        // Set before any form starts, so any folder the program derives from this variable lies
        // inside the temporary directory.
        qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit());
        m_log = m_dir.filePath(QStringLiteral("alice.vrd"));
        // The fourth argument sums into the received bytes. March's are 2000 + 4294967295 + 4000 =
        // 4294973295, past 32 bits, and the monthly tooltip expects that total. The same figure
        // divided by 1024³ gives 4.00GB.
        m_records = {MakeRecord(kMar19 - 30 + 0.5, 3600000, 100, 1000),
                     MakeRecord(kMar19 + 0.25, 60000, 200, 2000),
                     MakeRecord(kMar19 + 0.75, 120000, 300, 0xFFFFFFFFu),
                     MakeRecord(kMar19 + 1.5, 1000, 400, 4000)};
        WriteLog(m_log.toStdString(), MakeHeader(), m_records);
    }

    // Deleting Form1 also deletes the usage window, so each test opens a fresh one.
    void cleanup() { delete Form1; }

    void opensOnTheRowsShownAndSwitchesDaysMonthsAndCalendar() {
        StartVarscan(m_log);
        // Under an X server without a window manager nobody activates it.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // A window shortcut reaches its action only while its window is active, so Ctrl+U would
        // otherwise do nothing.
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        // The action is the grid's first, so the shortcut works while the grid has focus.
        QCOMPARE(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1")->actions().value(0),
                 DesignedControl<QAction>(Form1, "Usage1"));
        QCOMPARE(DesignedControl<QAction>(Form1, "Usage1")->text(), QStringLiteral("Usage\u2026"));
        TUsageForm* form = openWithShortcut();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        // Compares the built window with its designer file; any difference is listed one per line
        // in the failure message.
        const QStringList differences = varnel::testing::DifferencesFromDesign(
            *form, QStringLiteral("viewer/ui/UsageWindow.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        checkShown(form, varnel::PeriodKind::Day, varnel::Calendar::Gregorian);

        // Index 1 of the Periods box is calendar months; choosing it must switch the form itself,
        // as Monthly() reports.
        DesignedControl<QComboBox>(form, "PeriodBox1")->setCurrentIndex(1);
        QVERIFY(form->Monthly());
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::Gregorian);
        // Bar 1 is March: the Gregorian months here are February and March.
        QVERIFY(
            form->BarToolTip(1).contains(QStringLiteral("Received: 4294973295 bytes (4.00GB)")));

        // Hijri dates in the table: Solar Hijri months, Nowruz splitting March.
        Form1->Button3Click();
        QCOMPARE(openWithShortcut(), form);
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::SolarHijri);
        // A label carries the year only when it differs from the label before. Bahman and Esfand
        // 1402 give "1402-11" and then "12", and the month after Nowruz gives "1403-01".
        QCOMPARE(CategoriesOf(DesignedControl<QChartView>(form, "BytesChart1")),
                 (QStringList{QStringLiteral("1402-11"), QStringLiteral("12"),
                              QStringLiteral("1403-01")}));
        // With no billing day in the settings, calendar months are titled as billing day 1.
        QVERIFY(DesignedControl<QChartView>(form, "BytesChart1")
                    ->chart()
                    ->title()
                    .contains(QStringLiteral("billing day 1")));
        // Setting the mode from code moves the Periods box back to index 0, so the box and the
        // form never disagree.
        form->SetMonthly(false);
        QCOMPARE(DesignedControl<QComboBox>(form, "PeriodBox1")->currentIndex(), 0);
        checkShown(form, varnel::PeriodKind::Day, varnel::Calendar::SolarHijri);
    }

    // A query matching no connection leaves no rows shown; the window opened afterwards sums only
    // those rows, so it has no periods and an empty table.
    void aQueryNarrowsTheUsage() {
        StartVarscan(m_log);
        varnel::QueryCriteria criteria;
        criteria.UseConnectionName = true;
        criteria.ConnectionName = "nobody";
        Form1->ShowQuery(criteria);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        QVERIFY(form->Periods().empty());
        QCOMPARE(DesignedControl<QTableView>(form, "PeriodGrid1")->model()->rowCount(), 0);
    }

    void savesThePictureAsPngAndSvg() {
        StartVarscan(m_log);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        const QString png = m_dir.filePath(QStringLiteral("usage.png"));
        const QString svg = m_dir.filePath(QStringLiteral("usage.svg"));
        // SaveChart picks the format from the file's extension.
        QVERIFY(form->SaveChart(png));
        QVERIFY(form->SaveChart(svg));
        const QImage picture(png);
        // The PNG stacks both charts: the bytes chart's width by the sum of the two charts'
        // heights.
        QCOMPARE(picture.size(),
                 QSize(DesignedControl<QChartView>(form, "BytesChart1")->width(),
                       DesignedControl<QChartView>(form, "BytesChart1")->height() +
                           DesignedControl<QChartView>(form, "TimeChart1")->height()));
        // Guards against a picture of a collapsed or unshown window that happens to match the
        // sizes above.
        QVERIFY(picture.width() > 100 && picture.height() > 100);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("Received"));
        // A folder that does not exist makes SaveChart return false; nothing is created on the
        // way.
        QVERIFY(!form->SaveChart(m_dir.filePath(QStringLiteral("no/folder/usage.png"))));
    }

    // "Save Chart…" runs its file dialog through the viewer's services, which
    // hand the real dialog its answer once it is up; a file that cannot be
    // written is told in the viewer's box, over the usage window.
    void saveButtonAsksForTheFileThroughTheServices() {
        QString typed;  // empty: the dialog is cancelled
        std::vector<ViewerMessage> boxes;
        ViewerServices services;
        // The queued call runs only once exec() has started the dialog's event loop, so it acts on
        // the dialog while it is up. It reads typed by reference, so each click uses the value set
        // just before it.
        services.runDialog = [&typed](QDialog* dialog) {
            QMetaObject::invokeMethod(
                dialog,
                [&typed, dialog] {
                    // The dialog is the window's own save dialog, found by its object name.
                    QCOMPARE(dialog->objectName(), QStringLiteral("SaveChartDialog1"));
                    if (typed.isEmpty()) {
                        dialog->reject();
                        return;
                    }
                    // Types the path into the dialog's file name field, as a user would.
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
                    dialog->accept();
                },
                Qt::QueuedConnection);
            return dialog->exec();
        };
        // Boxes are recorded instead of shown, so a failure can be checked without a modal box
        // blocking the test.
        services.showMessage = [&boxes](const ViewerMessage& message) { boxes.push_back(message); };
        StartVarscan(m_log, services);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);

        typed = m_dir.filePath(QStringLiteral("button"));  // the dialog adds ".png"
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        // Without an extension the file is saved as PNG under the name with ".png" added.
        QVERIFY(!QImage(typed + QStringLiteral(".png")).isNull());
        // With ".svg" given, the file keeps exactly that name and is written as SVG.
        typed = m_dir.filePath(QStringLiteral("button.svg"));
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QFile svg(typed);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        QVERIFY(boxes.empty());

        // A cancelled dialog saves nothing and shows no box.
        typed.clear();
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QVERIFY(boxes.empty());

        typed = m_dir.filePath(QStringLiteral("no/folder/button.png"));
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        // The missing folder gives exactly one box: a critical error owned by the usage window, so
        // it appears over it.
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[0].text, QStringLiteral("The chart could not be saved."));
        QCOMPARE(boxes[0].owner, static_cast<QWidget*>(form));
    }

    // A bar's label alone and with what changed since the label before.
    void labelsAreShortPeriodNames() {
        using varnel::Calendar;
        using varnel::PeriodKind;
        struct Case {
            PeriodKind kind;
            Calendar calendar;
            int year, month, day;
            const char* alone;
            const char* withContext;
        };
        // Without context a label is the smallest part that changes, such as "5" or "Jan". With
        // context it adds what changed since the label before. Gregorian uses month names, Solar
        // Hijri uses zero-padded numbers, and a year label reads the same either way. A day or
        // month of 0 marks a field the kind does not use.
        const Case cases[] = {
            {PeriodKind::Day, Calendar::Gregorian, 2024, 3, 5, "5", "Mar 5"},
            {PeriodKind::Day, Calendar::SolarHijri, 1403, 1, 5, "5", "01-05"},
            {PeriodKind::Month, Calendar::Gregorian, 2024, 1, 0, "Jan", "Jan 2024"},
            {PeriodKind::Month, Calendar::SolarHijri, 1403, 2, 0, "02", "1403-02"},
            {PeriodKind::Year, Calendar::Gregorian, 2024, 0, 0, "2024", "2024"},
        };
        for (const Case& c : cases) {
            varnel::Period period;
            period.year = c.year;
            period.month = c.month;
            period.day = c.day;
            // Billing day stays at its default, so the months are calendar months.
            const varnel::PeriodRule rule{c.kind, c.calendar};
            QCOMPARE(varnel::ShortPeriodLabel(period, rule, false), QString::fromUtf8(c.alone));
            QCOMPARE(varnel::ShortPeriodLabel(period, rule, true),
                     QString::fromUtf8(c.withContext));
        }
    }

    // 200 days: the latest 120 in view, the scroll bar reaches the first;
    // at 800x400 every bar is a whole number of pixels, all the same width,
    // and the labels read back by OCR are day and month names, never "…".
    void manyDaysScrollAndReadAt800x400() {
        const QString log = m_dir.filePath(QStringLiteral("long.vrd"));
        std::vector<varnel::ConnectionRecord> records;
        // 200 days from 1 January 2024, each at noon. The duration grows by one second a day, and
        // the two byte counts repeat every 5 and every 3 days, so neighbouring bars differ and
        // none is zero. Day 199 is 18 July, and the latest 120 days start at 21 March, so the view
        // spans March to July.
        for (int day = 0; day < 200; ++day)
            records.push_back(MakeRecord(varnel::EncodeDate(2024, 1, 1) + day + 0.5,
                                         3600000 + static_cast<std::uint32_t>(day) * 1000,
                                         50000u * static_cast<std::uint32_t>(day % 5 + 1),
                                         40000u * static_cast<std::uint32_t>(day % 3 + 1)));
        WriteLog(log.toStdString(), MakeHeader(), records);
        StartVarscan(log);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        auto* scroll = DesignedControl<QScrollBar>(form, "ChartScroll1");
        auto* bytesChart = DesignedControl<QChartView>(form, "BytesChart1");
        auto* timeChart = DesignedControl<QChartView>(form, "TimeChart1");
        QCOMPARE(form->Periods().size(), std::size_t{200});
        // The sets hold the bars in view; scrolling brings the others' values in.
        QBarSet* received = SeriesOf(bytesChart)->barSets()[0];
        // Only the bars in view are held, starting at period 200 − kMostBars when scrolled to the
        // end.
        QCOMPARE(received->count(), TUsageForm::kMostBars);
        QCOMPARE(
            received->at(0),
            static_cast<double>(form->Periods()[200 - TUsageForm::kMostBars].totals.receivedBytes));
        QVERIFY(scroll->isVisible());
        // The window opens scrolled to the end, on the latest periods.
        QCOMPARE(scroll->maximum(), 200 - TUsageForm::kMostBars);
        QCOMPARE(scroll->value(), scroll->maximum());
        // A hovered bar names its own period, counted from the first in view.
        emit received->hovered(true, 1);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), form->BarToolTip(200 - TUsageForm::kMostBars + 1));
        emit received->hovered(false, 1);
        // One scroll bar drives both charts: at 0 each chart's first bar is period 0, and the sets
        // are refilled from the start.
        scroll->setValue(0);
        QCOMPARE(varnel::FirstUsageBar(*bytesChart->chart()), std::size_t{0});
        QCOMPARE(varnel::FirstUsageBar(*timeChart->chart()), std::size_t{0});
        QCOMPARE(received->at(0), static_cast<double>(form->Periods()[0].totals.receivedBytes));
        QCOMPARE(SeriesOf(timeChart)->barSets()[0]->at(1),
                 static_cast<double>(form->Periods()[1].totals.durationMs));
        // Back at the end, so the saved picture shows March to July, which the OCR check looks
        // for.
        scroll->setValue(scroll->maximum());

        const QString png = m_dir.filePath(QStringLiteral("long.png"));
        QVERIFY(form->SaveChart(png, QSize(800, 400)));
        // RGB32 makes every pixel opaque, so pixel() can equal QColor::rgb() values exactly.
        const QImage picture = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), QSize(800, 400));
        QChart* bytes = bytesChart->chart();
        // Counted after the save, from the chart the window shows.
        const std::size_t shown = varnel::UsageBarsShown(*bytes);
        QCOMPARE(shown, std::size_t{120});
        const QRectF area = bytes->plotArea();
        // Three pixels above the plot's bottom, inside every bar, since no value here is zero.
        const int y = static_cast<int>(area.bottom()) - 3;
        // Each bar a run of its own colour, received then sent.
        const QRgb colours[] = {QColor(0x1B, 0x3A, 0x6B).rgb(), QColor(0xF2, 0xC1, 0x4E).rgb()};
        std::vector<int> widths[2];
        int run = 0;
        int runColour = -1;
        // Files the finished run's width under its colour and starts a new run.
        const auto endRun = [&] {
            if (runColour >= 0)
                widths[runColour].push_back(run);
            run = 0;
            runColour = -1;
        };
        // Skips the plot area's edge pixels, which may hold the axis line.
        for (int x = static_cast<int>(area.left()) + 1; x < static_cast<int>(area.right()); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Only exact set colours count as a bar. Any other pixel ends the run and must be near
            // white, so an anti-aliased edge, with its mid-grey, fails.
            const int colour = pixel == colours[0] ? 0 : pixel == colours[1] ? 1 : -1;
            if (colour != runColour)
                endRun();
            if (colour >= 0) {
                runColour = colour;
                ++run;
                continue;
            }
            // Between bars only the background: no pixel half a bar's colour.
            QVERIFY2(
                qGray(pixel) > 240,
                qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(pixel, 8, 16)));
        }
        endRun();
        // Each colour gives exactly one run per bar shown, all of one width of at least a pixel. A
        // received bar touching its sent bar still splits at the colour change.
        for (const std::vector<int>& set : widths) {
            QCOMPARE(set.size(), shown);
            QVERIFY(std::all_of(set.begin(), set.end(),
                                [&set](int w) { return w == set.front() && w >= 1; }));
        }

        // The pixel checks above have already run; only the OCR reading is skipped.
        if (!HaveOcr())
            QSKIP("tesseract is missing: install tesseract-ocr");
        const QString text = Ocr(png);
        // An ellipsis in the text would mean a label was elided for lack of room.
        QVERIFY2(!text.contains(QChar(0x2026)) && !text.contains(QStringLiteral("...")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Gregorian calendar")), qPrintable(text));
        int months = 0;
        for (const char* month : {"Mar", "Apr", "May", "Jun", "Jul"})
            months += text.contains(QString::fromLatin1(month)) ? 1 : 0;
        // At least three of the five months in view must be read, which allows for OCR misses.
        QVERIFY2(months >= 3, qPrintable(text));
    }

    // Open, the window follows the table: its calendar, a query, all rows again.
    void followsTheTablesCalendarAndQuery() {
        StartVarscan(m_log);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        form->SetMonthly(true);
        // Button3Click toggles the table's calendar: the first click gives Solar Hijri, the second
        // Gregorian again, and the open window follows each time.
        Form1->Button3Click();
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::SolarHijri);
        Form1->Button3Click();
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::Gregorian);
        varnel::QueryCriteria criteria;
        criteria.UseConnectionName = true;
        criteria.ConnectionName = "nobody";
        // The query narrows the open window too, not only one opened afterwards.
        Form1->ShowQuery(criteria);
        QVERIFY(form->Periods().empty());
        // Show All restores every row, and the window keeps the monthly mode chosen before.
        Form1->Button4Click();  // Show All
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::Gregorian);
    }

    // With a usage limit in the monitor's settings, its billing months are
    // offered beside calendar months; without one, they are not.
    void offersTheUsageLimitsBillingMonths() {
        QTemporaryDir config;
        // User-scope settings files go to a fresh temporary directory, so no limit from an earlier
        // run or another test is read.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        {
            QSettings settings(QStringLiteral("Brevane"), QStringLiteral("Varnel"));
            settings.setValue(QStringLiteral("limitbytes"), QStringLiteral("1000000"));
            // Stored with spaces around it; the box item and the title below show it read as day
            // 20.
            settings.setValue(QStringLiteral("limitbillingday"), QStringLiteral(" 20 "));
        }
        StartVarscan(m_log);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        auto* periodBox = DesignedControl<QComboBox>(form, "PeriodBox1");
        // Days, calendar months, and billing months, which are offered because a byte limit is
        // set.
        QCOMPARE(periodBox->count(), 3);
        QCOMPARE(periodBox->itemText(2), QStringLiteral("Billing months (from day 20)"));
        periodBox->setCurrentIndex(2);
        QVERIFY(form->Monthly());
        // The third member of the rule is the billing day, so months run from each 20th. Start
        // days and totals must match those sums.
        varnel::UsageSummary billing({varnel::PeriodKind::Month, varnel::Calendar::Gregorian, 20});
        for (const varnel::ConnectionRecord& r : m_records)
            billing.add(r.StartTime, r.Duration, r.BytesReceived, r.BytesSent);
        const std::vector<varnel::PeriodUsage> periods = billing.periods();
        QCOMPARE(form->Periods().size(), periods.size());
        for (std::size_t i = 0; i < periods.size(); ++i) {
            QCOMPARE(form->Periods()[i].period.first, periods[i].period.first);
            QVERIFY(form->Periods()[i].totals == periods[i].totals);
        }
        QVERIFY(DesignedControl<QChartView>(form, "BytesChart1")
                    ->chart()
                    ->title()
                    .contains(QStringLiteral("billing day 20")));

        {
            QSettings settings(QStringLiteral("Brevane"), QStringLiteral("Varnel"));
            settings.remove(QStringLiteral("limitbytes"));
        }
        // Triggering the action again reloads the settings. Without a byte limit the billing item
        // goes, although the billing day remains, and the selection falls back to calendar months.
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        QCOMPARE(periodBox->count(), 2);
        QCOMPARE(periodBox->currentIndex(), 1);
        QCOMPARE(form->Periods().size(),
                 expected(varnel::PeriodKind::Month, varnel::Calendar::Gregorian).size());
    }

    // Enter in the Periods box, as a keyboard user confirms a choice there,
    // opens no save dialog.
    void enterInThePeriodsBoxSavesNothing() {
        int dialogs = 0;
        ViewerServices services;
        // Counts dialogs and rejects them without showing anything.
        services.runDialog = [&dialogs](QDialog*) {
            ++dialogs;
            return static_cast<int>(QDialog::Rejected);
        };
        StartVarscan(m_log, services);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        auto* periodBox = DesignedControl<QComboBox>(form, "PeriodBox1");
        form->activateWindow();
        periodBox->setFocus();
        // Both the main Return key and the keypad Enter key are tried.
        QTest::keyClick(periodBox, Qt::Key_Return);
        QTest::keyClick(periodBox, Qt::Key_Enter);
        QCOMPARE(dialogs, 0);
        // Enter neither opened a dialog nor closed the window.
        QVERIFY(form->isVisible());
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        // The button does reach runDialog, so a count of 0 above means Enter opened nothing.
        QCOMPARE(dialogs, 1);
    }

    // The month now running: its projected end beside its bar, and the usage
    // limit as a line named with the share used.
    void projectsTheRunningMonthAndDrawsTheLimit() {
        QTemporaryDir config;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        {
            QSettings settings(QStringLiteral("Brevane"), QStringLiteral("Varnel"));
            // Written with thousands separators and a unit; the limit line's height shows it read
            // as 10000000 bytes.
            settings.setValue(QStringLiteral("limitbytes"), QStringLiteral("10,000,000 B"));
        }
        const varnel::DateTime now = varnel::Now();
        // The month holding now: first is its start and next is the start of the month after, both
        // in days.
        const varnel::Period month = *varnel::PeriodOf(now, {varnel::PeriodKind::Month});
        const QString log = m_dir.filePath(QStringLiteral("running.vrd"));
        // 3,000,000 bytes so far, a third of them sent.
        WriteLog(log.toStdString(), MakeHeader(),
                 {MakeRecord(month.first + (now - month.first) / 4, 60000, 500000, 1500000),
                  MakeRecord(month.first + (now - month.first) / 2, 60000, 500000, 500000)});
        StartVarscan(log);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);
        auto* bytesChart = DesignedControl<QChartView>(form, "BytesChart1");
        form->SetMonthly(true);
        QBarSeries* bytes = SeriesOf(bytesChart);
        QCOMPARE(bytes->barSets().size(), 3);
        QCOMPARE(bytes->barSets()[2]->label(), QStringLiteral("Projected total"));
        // The projection scales the bytes so far by the month's length over the time elapsed, with
        // the elapsed time floored at one hour (1/24 day). For example, 3,000,000 bytes after 10
        // of 30 days projects 9,000,000. The 1% tolerance allows for the clock moving since the
        // window computed it.
        const double expectedEnd = 3000000.0 * (month.next - month.first) /
                                   std::max(varnel::Now() - month.first, 1.0 / 24);
        QVERIFY(std::abs(bytes->barSets()[2]->at(0) - expectedEnd) < expectedEnd * 0.01);
        QLineSeries* limit = nullptr;
        // Takes the first line series; the bar series is skipped by the cast.
        for (QAbstractSeries* series : bytesChart->chart()->series())
            limit = limit ? limit : qobject_cast<QLineSeries*>(series);
        QVERIFY(limit);
        // 10,000,000 / 1024² ≈ 9.54MB, and 3,000,000 of 10,000,000 is 30%.
        QCOMPARE(limit->name(), QStringLiteral("Limit 9.54MB (30% used)"));
        QCOMPARE(limit->at(0).y(), 10000000.0);
        // Days show neither.
        form->SetMonthly(false);
        QCOMPARE(SeriesOf(bytesChart)->barSets().size(), 2);
        // By day, the only series is the bar series, with no limit line.
        QCOMPARE(bytesChart->chart()->series().size(), 1);
    }
};

// Creates the application, runs the private slots in order, and needs the moc include because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(UsageWindowTest)
#include "UsageWindowTest.moc"
