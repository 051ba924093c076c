// The usage window through the real main window: Ctrl+U opens it on the rows
// shown; its bars and table hold the summaries' figures, by day or by month,
// in the calendar the table shows; the chart saves as PNG and SVG.

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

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

const varnel::DateTime kMar19 = varnel::EncodeDate(2024, 3, 19);  // the day before Nowruz

QBarSeries* seriesOf(QChartView* view) {
    return qobject_cast<QBarSeries*>(view->chart()->series().value(0));
}

QStringList categoriesOf(QChartView* view) {
    const auto axes = view->chart()->axes(Qt::Horizontal);
    auto* axis = qobject_cast<QBarCategoryAxis*>(axes.value(0));
    return axis ? axis->categories() : QStringList();
}

}  // namespace

class UsageWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_log;
    std::vector<varnel::ConnectionRecord> m_records;

    TUsageForm* openWithShortcut() {
        QTest::keyClick(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1"), Qt::Key_U,
                        Qt::ControlModifier);
        return Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
    }

    // The figures the window must show, summed by the report's code from the
    // records themselves.
    std::vector<varnel::PeriodUsage> expected(varnel::PeriodKind kind, varnel::Calendar calendar) {
        varnel::UsageSummary summary({kind, calendar});
        for (const varnel::ConnectionRecord& r : m_records)
            summary.add(r.StartTime, r.Duration, r.BytesReceived, r.BytesSent);
        return summary.periods();
    }

    void checkShown(TUsageForm* form, varnel::PeriodKind kind, varnel::Calendar calendar) {
        const std::vector<varnel::PeriodUsage> periods = expected(kind, calendar);
        QCOMPARE(form->Periods().size(), periods.size());
        QBarSeries* bytes = seriesOf(DesignedControl<QChartView>(form, "BytesChart1"));
        QBarSeries* time = seriesOf(DesignedControl<QChartView>(form, "TimeChart1"));
        QVERIFY(bytes && time);
        QCOMPARE(bytes->barSets().size(), 2);
        QCOMPARE(bytes->barSets()[0]->label(), QStringLiteral("Received"));
        QCOMPARE(bytes->barSets()[1]->label(), QStringLiteral("Sent"));
        QStringList names;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const int at = static_cast<int>(i);
            names << QString::fromStdString(varnel::PeriodName(periods[i].period, kind));
            QCOMPARE(bytes->barSets()[0]->at(at),
                     static_cast<double>(periods[i].totals.receivedBytes));
            QCOMPARE(bytes->barSets()[1]->at(at), static_cast<double>(periods[i].totals.sentBytes));
            QCOMPARE(time->barSets()[0]->at(at), static_cast<double>(periods[i].totals.durationMs));
            QCOMPARE(DesignedControl<QTableView>(form, "PeriodGrid1")
                         ->model()
                         ->index(at, 1)
                         .data()
                         .toString(),
                     QString::number(periods[i].totals.connections));
        }
        QCOMPARE(categoriesOf(DesignedControl<QChartView>(form, "BytesChart1")), names);
        QCOMPARE(DesignedControl<QTableView>(form, "PeriodGrid1")->model()->rowCount(),
                 static_cast<int>(periods.size()));
        QVERIFY(DesignedControl<QChartView>(form, "BytesChart1")->chart()->legend()->isVisible());
    }

private slots:
    void initTestCase() {
        qputenv("ALLUSERSPROFILE", m_dir.path().toLocal8Bit());
        m_log = m_dir.filePath(QStringLiteral("alice.vrd"));
        m_records = {MakeRecord(kMar19 - 30 + 0.5, 3600000, 100, 1000),
                     MakeRecord(kMar19 + 0.25, 60000, 200, 2000),
                     MakeRecord(kMar19 + 0.75, 120000, 300, 0xFFFFFFFFu),
                     MakeRecord(kMar19 + 1.5, 1000, 400, 4000)};
        WriteLog(m_log.toStdString(), MakeHeader(), m_records);
    }

    void cleanup() { delete Form1; }

    void opensOnTheRowsShownAndSwitchesDaysMonthsAndCalendar() {
        StartVarscan(m_log);
        // Under an X server without a window manager nobody activates it.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QCOMPARE(DesignedControl<varnel::TStringGrid>(Form1, "StringGrid1")->actions().value(0),
                 DesignedControl<QAction>(Form1, "Usage1"));
        QCOMPARE(DesignedControl<QAction>(Form1, "Usage1")->text(), QStringLiteral("Usage\u2026"));
        TUsageForm* form = openWithShortcut();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        const QStringList differences = varnel::testing::DifferencesFromDesign(
            *form, QStringLiteral("viewer/ui/UsageWindow.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        checkShown(form, varnel::PeriodKind::Day, varnel::Calendar::Gregorian);

        DesignedControl<QComboBox>(form, "PeriodBox1")->setCurrentIndex(1);
        QVERIFY(form->Monthly());
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::Gregorian);
        QVERIFY(
            form->BarToolTip(1).contains(QStringLiteral("Received: 4294973295 bytes (4.00GB)")));

        // Hijri dates in the table: Solar Hijri months, Nowruz splitting March.
        Form1->Button3Click();
        QCOMPARE(openWithShortcut(), form);
        checkShown(form, varnel::PeriodKind::Month, varnel::Calendar::SolarHijri);
        QCOMPARE(categoriesOf(DesignedControl<QChartView>(form, "BytesChart1")),
                 (QStringList{QStringLiteral("1402-11"), QStringLiteral("1402-12"),
                              QStringLiteral("1403-01")}));
        form->SetMonthly(false);
        QCOMPARE(DesignedControl<QComboBox>(form, "PeriodBox1")->currentIndex(), 0);
        checkShown(form, varnel::PeriodKind::Day, varnel::Calendar::SolarHijri);
    }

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
        QVERIFY(form->SaveChart(png));
        QVERIFY(form->SaveChart(svg));
        const QImage picture(png);
        QCOMPARE(picture.size(),
                 QSize(DesignedControl<QChartView>(form, "BytesChart1")->width(),
                       DesignedControl<QChartView>(form, "BytesChart1")->height() +
                           DesignedControl<QChartView>(form, "TimeChart1")->height()));
        QVERIFY(picture.width() > 100 && picture.height() > 100);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("Received"));
        QVERIFY(!form->SaveChart(m_dir.filePath(QStringLiteral("no/folder/usage.png"))));
    }

    // "Save Chart…" runs its file dialog through the viewer's services, which
    // hand the real dialog its answer once it is up; a file that cannot be
    // written is told in the viewer's box, over the usage window.
    void saveButtonAsksForTheFileThroughTheServices() {
        QString typed;  // empty: the dialog is cancelled
        std::vector<ViewerMessage> boxes;
        ViewerServices services;
        services.runDialog = [&typed](QDialog* dialog) {
            QMetaObject::invokeMethod(
                dialog,
                [&typed, dialog] {
                    QCOMPARE(dialog->objectName(), QStringLiteral("SaveChartDialog1"));
                    if (typed.isEmpty()) {
                        dialog->reject();
                        return;
                    }
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
                    dialog->accept();
                },
                Qt::QueuedConnection);
            return dialog->exec();
        };
        services.showMessage = [&boxes](const ViewerMessage& message) { boxes.push_back(message); };
        StartVarscan(m_log, services);
        DesignedControl<QAction>(Form1, "Usage1")->trigger();
        auto* form = Form1->findChild<TUsageForm*>(QStringLiteral("UsageForm"));
        QVERIFY(form);

        typed = m_dir.filePath(QStringLiteral("button"));  // the dialog adds ".png"
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QVERIFY(!QImage(typed + QStringLiteral(".png")).isNull());
        typed = m_dir.filePath(QStringLiteral("button.svg"));
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QFile svg(typed);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        QVERIFY(boxes.empty());

        typed.clear();
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QVERIFY(boxes.empty());

        typed = m_dir.filePath(QStringLiteral("no/folder/button.png"));
        DesignedControl<QPushButton>(form, "SaveButton1")->click();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[0].text, QStringLiteral("The chart could not be saved."));
        QCOMPARE(boxes[0].owner, static_cast<QWidget*>(form));
    }
};

QTEST_MAIN(UsageWindowTest)
#include "UsageWindowTest.moc"
