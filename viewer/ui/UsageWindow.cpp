/*
 * Sums log rows into per-day, per-month and billing-month totals, keeps all three lists and shows
 * the chosen one as two bar charts and a table. ShowUsage replaces the sums, from a LogTable or
 * from LogFileRows. AddUsage merges the sums of appended rows into the kept ones by period start.
 * Both end in redraw, which rebuilds the charts and points the table model at the same vector. The
 * Periods box index (0 days, 1 months, 2 billing months) sets m_monthly and m_billing, and
 * offerBillingMonths adds or drops the third entry before each full sum.
 */
#include "viewer/ui/UsageWindow.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <utility>

#include "charts/UsageChart.h"
#include "common/ValueFormat.h"
#include "gui/FormStyle.h"
#include "logs/LogTexts.h"

#include "ui_UsageWindow.h"

namespace varnel {

namespace {

// Billing months are also Month kind; only the period rule's day tells them apart from calendar
// months.
PeriodKind KindOf(bool monthly) {
    return monthly ? PeriodKind::Month : PeriodKind::Day;
}

}  // namespace

// The periods as a table; cell texts are made when shown, so thousands of
// days cost nothing until they scroll into view.
class TPeriodModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Keeps a pointer, not a copy, to one of the form's own vectors. Any change to that vector
    // must be followed by another setPeriods (redraw does it) so the view drops rows it read
    // before an insert moved them.
    void setPeriods(const std::vector<PeriodUsage>* periods, PeriodKind kind) {
        beginResetModel();
        m_periods = periods;
        m_kind = kind;
        endResetModel();
    }
    // A flat table: child indices have no rows, and before the first setPeriods there are none at
    // all.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_periods ? 0 : static_cast<int>(m_periods->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 5;
    }
    // The period name keeps the default alignment and the four numbers are right-aligned. Only
    // display text is given, and row stays within rowCount.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_periods)
            return {};
        if (role == Qt::TextAlignmentRole && index.column() > 0)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const PeriodUsage& usage = (*m_periods)[static_cast<std::size_t>(index.row())];
        // In the digits of the main window's dates (Persian ones under Persian).
        switch (index.column()) {
            case 0:
                return LocaleDigits(QString::fromStdString(PeriodName(usage.period, m_kind)));
            case 1:
                return LocaleDigits(QString::number(usage.totals.connections));
            case 2:
                return LocaleDigits(
                    QString::fromStdString(FormatDurationHours(usage.totals.durationMs)));
            case 3:
                return LocaleDigits(
                    QString::fromStdString(FormatByteTotal(usage.totals.receivedBytes)));
            // Column 4, the sent bytes.
            default:
                return LocaleDigits(
                    QString::fromStdString(FormatByteTotal(usage.totals.sentBytes)));
        }
    }
    // The titles are marked for translation under TUsageForm's context so that TUsageForm::tr
    // finds them. Other orientations, roles or sections out of 0..4 get an empty variant.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const kTitles[] = {
            QT_TRANSLATE_NOOP("varnel::TUsageForm", "Period"),
            QT_TRANSLATE_NOOP("varnel::TUsageForm", "Connections"),
            QT_TRANSLATE_NOOP("varnel::TUsageForm", "Duration"),
            QT_TRANSLATE_NOOP("varnel::TUsageForm", "Received"),
            QT_TRANSLATE_NOOP("varnel::TUsageForm", "Sent")};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
            return {};
        return TUsageForm::tr(kTitles[section]);
    }

private:
    const std::vector<PeriodUsage>* m_periods = nullptr;
    PeriodKind m_kind = PeriodKind::Day;
};

// The model is parented to the form, so Qt deletes it with the form.
TUsageForm::TUsageForm(ViewerServices services, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TUsageForm>()), m_services(std::move(services)) {
    UseDesignedFaces();
    m_ui->setupUi(this);

    m_periodModel = new TPeriodModel(this);
    m_ui->PeriodGrid1->setModel(m_periodModel);
    // Fixed row heights: nothing is measured row by row.
    m_ui->PeriodGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    // m_billing is set before SetMonthly because SetMonthly reads it to pick the box index and
    // Periods reads it to pick the vector.
    connect(m_ui->PeriodBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_billing = index == 2;
        SetMonthly(index >= 1);
    });
    // Enter in the Periods box picks a period, nothing more: no button of the
    // window is its default.
    m_ui->SaveButton1->setAutoDefault(false);
    m_ui->SaveButton1->setDefault(false);
    connect(m_ui->SaveButton1, &QPushButton::clicked, this, [this] { saveClicked(); });
    // More periods than fit are reached by scrolling the charts together.
    connect(m_ui->ChartScroll1, &QScrollBar::valueChanged, this, [this](int first) {
        const auto at = static_cast<std::size_t>(first);
        const std::size_t count = static_cast<std::size_t>(m_ui->ChartScroll1->pageStep());
        if (m_ui->BytesChart1->chart())
            ShowUsageBars(*m_ui->BytesChart1->chart(), at, count);
        if (m_ui->TimeChart1->chart())
            ShowUsageBars(*m_ui->TimeChart1->chart(), at, count);
    });
}

TUsageForm::~TUsageForm() = default;

namespace {

// Each list is oldest first with one entry per period. billingMonths stays empty unless the
// billing day is above 1.
struct UsageSums {
    std::vector<PeriodUsage> days;
    std::vector<PeriodUsage> months;
    std::vector<PeriodUsage> billingMonths;
};

// forEach(add) hands add the start, duration, received and sent bytes of each
// row: four numbers a row are all the sums need, so no row is kept.
template <typename ForEach>
UsageSums SumUsage(bool hijriDates, int billingDay, const ForEach& forEach) {
    // All three summaries get each row in one pass, so a file is read once. The billing summary is
    // fed only when a day other than the 1st starts its months.
    const Calendar calendar = hijriDates ? Calendar::SolarHijri : Calendar::Gregorian;
    UsageSummary days({PeriodKind::Day, calendar});
    UsageSummary months({PeriodKind::Month, calendar});
    UsageSummary billing({PeriodKind::Month, calendar, billingDay});
    forEach(
        [&](DateTime start, std::uint32_t duration, std::uint32_t received, std::uint32_t sent) {
            days.add(start, duration, received, sent);
            months.add(start, duration, received, sent);
            if (billingDay > 1)
                billing.add(start, duration, received, sent);
        });
    return {days.periods(), months.periods(), billing.periods()};
}

}  // namespace

// offerBillingMonths runs first so the sums below use the billing day just read from the settings.
void TUsageForm::ShowUsage(const LogTable& table, bool hijriDates) {
    m_hijri = hijriDates;
    offerBillingMonths();
    UsageSums sums = SumUsage(hijriDates, m_billingDay, [&table](const auto& add) {
        for (std::size_t i = 0; i < table.rowCount(); ++i) {
            const LogRow& row = table.row(i);
            add(row.StartTime, row.Duration, row.BytesReceived, row.BytesSent);
        }
    });
    m_days = std::move(sums.days);
    m_months = std::move(sums.months);
    m_billingMonths = std::move(sums.billingMonths);
    redraw();
}

// Same as above, but rows are read record by record from the file and only the sums are kept.
void TUsageForm::ShowUsage(const LogFileRows& rows, bool hijriDates) {
    m_hijri = hijriDates;
    offerBillingMonths();
    UsageSums sums = SumUsage(hijriDates, m_billingDay, [&rows](const auto& add) {
        rows.forEachRecord([&add](const RecordView& record) {
            add(record.startTime(), record.duration(), record.bytesReceived(), record.bytesSent());
        });
    });
    m_days = std::move(sums.days);
    m_months = std::move(sums.months);
    m_billingMonths = std::move(sums.billingMonths);
    redraw();
}

// A calendar change moves every period boundary, so the whole is summed again. Otherwise only rows
// from firstRow on are read, with the billing day last read by a ShowUsage.
void TUsageForm::AddUsage(const LogFileRows& rows, std::size_t firstRow, bool hijriDates) {
    if (hijriDates != m_hijri) {
        ShowUsage(rows, hijriDates);
        return;
    }
    const UsageSums added = SumUsage(hijriDates, m_billingDay, [&](const auto& add) {
        rows.forEachRecord(
            [&add](const RecordView& record) {
                add(record.startTime(), record.duration(), record.bytesReceived(),
                    record.bytesSent());
            },
            firstRow);
    });
    // Both sides hold their periods oldest first, one entry per period.
    const auto merge = [](std::vector<PeriodUsage>& into, const std::vector<PeriodUsage>& more) {
        // lower_bound finds where the period's start belongs. An equal start adds the totals, and
        // any other start is inserted there to keep the order. Example: into holds the 1st and
        // 3rd; more holds the 3rd and 4th. The 3rd's totals are added, and the 4th goes at the
        // end.
        for (const PeriodUsage& usage : more) {
            const auto at = std::lower_bound(into.begin(), into.end(), usage,
                                             [](const PeriodUsage& a, const PeriodUsage& b) {
                                                 return a.period.first < b.period.first;
                                             });
            if (at != into.end() && at->period.first == usage.period.first)
                at->totals.add(usage.totals);
            else
                into.insert(at, usage);
        }
    };
    merge(m_days, added.days);
    merge(m_months, added.months);
    merge(m_billingMonths, added.billingMonths);
    redraw();
}

namespace {

// A byte count as people write it in the settings file: digit groups and a
// final "B" allowed; 0 for anything else.
std::uint64_t LimitBytesOf(QString text) {
    // Example: " 1,500,000 B" loses the B and the commas and gives 1500000. "abc" fails to parse
    // and gives 0.
    text = text.trimmed();
    if (text.endsWith(u'B') || text.endsWith(u'b'))
        text.chop(1);
    text.remove(QRegularExpression(QStringLiteral("[,'_ ]")));
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok ? value : 0;
}

// Limit extras for the monthly charts, read from the monitor's settings on each redraw. Trimmed,
// lower-cased 1, true or yes turns received-only on, and anything else leaves it off.
UsageChartExtras UsageLimitExtras() {
    const QSettings settings(QStringLiteral("Brevane"), QStringLiteral("Varnel"));
    UsageChartExtras extras;
    extras.now = Now();
    extras.limitBytes = LimitBytesOf(settings.value(QStringLiteral("limitbytes")).toString());
    const QString receivedOnly =
        settings.value(QStringLiteral("limitreceivedonly")).toString().trimmed().toLower();
    extras.limitReceivedOnly = receivedOnly == QStringLiteral("1") ||
                               receivedOnly == QStringLiteral("true") ||
                               receivedOnly == QStringLiteral("yes");
    return extras;
}

}  // namespace

// A missing or unreadable number reads as 0. The !(x > 0) form also treats NaN as no limit. The
// day must parse and lie in 1..31, so " 32" or "x" gives 1.
int UsageLimitBillingDay() {
    // The monitor's settings; a day only where a limit is set, as the
    // monitor counts it then.
    const QSettings settings(QStringLiteral("Brevane"), QStringLiteral("Varnel"));
    const auto number = [&settings](const char* key) {
        return settings.value(QString::fromLatin1(key)).toString().trimmed().toDouble();
    };
    if (!(number("limitbytes") > 0) && !(number("limithours") > 0))
        return 1;
    bool ok = false;
    const int day =
        settings.value(QStringLiteral("limitbillingday")).toString().trimmed().toInt(&ok);
    return ok && day >= 1 && day <= 31 ? day : 1;
}

// Keeps the third box entry in step with the settings: it is added, its text is updated when the
// day changes, or it is removed when the day falls back to 1.
void TUsageForm::offerBillingMonths() {
    m_billingDay = UsageLimitBillingDay();
    const QString text = tr("Billing months (from day %1)").arg(m_billingDay);
    if (m_billingDay > 1) {
        if (m_ui->PeriodBox1->count() < 3)
            m_ui->PeriodBox1->addItem(text);
        else
            m_ui->PeriodBox1->setItemText(2, text);
    } else if (m_ui->PeriodBox1->count() > 2) {
        m_billing = false;
        // With signals blocked, moving off entry 2 does not run SetMonthly and redraw halfway
        // through a ShowUsage. m_billing is cleared by hand instead, and the months stay shown.
        const QSignalBlocker blocker(m_ui->PeriodBox1);
        if (m_ui->PeriodBox1->currentIndex() == 2)
            m_ui->PeriodBox1->setCurrentIndex(1);
        m_ui->PeriodBox1->removeItem(2);
    }
}

// Showing days always clears billing.
void TUsageForm::SetMonthly(bool monthly) {
    m_monthly = monthly;
    if (!monthly)
        m_billing = false;
    // Example: monthly with billing off gives index 1. When the box changes, its handler calls
    // back in with the same flags, finds the index matching and only redraws.
    const int index = !monthly ? 0 : m_billing ? 2 : 1;
    if (m_ui->PeriodBox1->currentIndex() != index)
        m_ui->PeriodBox1->setCurrentIndex(index);  // comes back here once
    redraw();
}

// The vector returned is the one the table model points to.
const std::vector<PeriodUsage>& TUsageForm::Periods() const {
    if (!m_monthly)
        return m_days;
    return m_billing ? m_billingMonths : m_months;
}

// at throws for a period outside the shown list. Each byte total shows the exact count and the
// formatted one. The three-string arg fills %3, %4 and %5 in order.
QString TUsageForm::BarToolTip(int period) const {
    const PeriodUsage& usage = Periods().at(static_cast<std::size_t>(period));
    const auto bytes = [](std::uint64_t n) {
        return tr("%1 bytes (%2)").arg(n).arg(QString::fromStdString(FormatByteTotal(n)));
    };
    return LocaleDigits(
        tr("%1\nConnections: %2\nReceived: %3\nSent: %4\nConnected time: %5")
            .arg(QString::fromStdString(PeriodName(usage.period, KindOf(m_monthly))))
            .arg(usage.totals.connections)
            .arg(bytes(usage.totals.receivedBytes), bytes(usage.totals.sentBytes),
                 QString::fromStdString(FormatDurationHours(usage.totals.durationMs))));
}

// Charts and table are refilled from the same list, so bar n and row n are the same period.
void TUsageForm::redraw() {
    fillCharts(Periods());
    fillTable(Periods());
}

void TUsageForm::fillCharts(const std::vector<PeriodUsage>& periods) {
    // The billing day goes into the rule only while billing months are shown, and the limit extras
    // only for months.
    const PeriodRule rule{KindOf(m_monthly), m_hijri ? Calendar::SolarHijri : Calendar::Gregorian,
                          m_billing ? m_billingDay : 1};
    const UsageCharts charts = MakeUsageCharts(
        periods, rule,
        [this](bool on, int period) {
            if (on)
                QToolTip::showText(QCursor::pos(), BarToolTip(period));
            else
                QToolTip::hideText();
        },
        m_monthly ? UsageLimitExtras() : UsageChartExtras{});
    // setChart gives the new chart to the view but only releases the old one, so it is deleted
    // here.
    const auto show = [](QChartView* view, QChart* chart) {
        QChart* old = view->chart();
        view->setChart(chart);
        delete old;
    };
    show(m_ui->BytesChart1, charts.bytes);
    show(m_ui->TimeChart1, charts.time);
    // The latest in view; a narrow chart shows the latest of them that get
    // two pixels each.
    const auto count = static_cast<int>(periods.size());
    // Example: 3 periods give page 3 and range 0..0, so the bar is hidden. No periods give page 1,
    // which keeps the page step positive. Signals are blocked so setting range and value does not
    // run the scroll handler while the new charts are placed.
    const int page = std::max(1, std::min(count, kMostBars));
    const QSignalBlocker blocker(m_ui->ChartScroll1);
    m_ui->ChartScroll1->setRange(0, std::max(0, count - page));
    m_ui->ChartScroll1->setPageStep(page);
    m_ui->ChartScroll1->setValue(m_ui->ChartScroll1->maximum());
    m_ui->ChartScroll1->setVisible(count > page);
}

void TUsageForm::fillTable(const std::vector<PeriodUsage>& periods) {
    // Points the model at the member vector, which lives as long as the form.
    m_periodModel->setPeriods(&periods, KindOf(m_monthly));
}

// The picture is as wide as the bytes chart and as tall as both charts stacked, with the time
// chart below. The suffix check ignores case, and any other suffix is written as PNG.
bool TUsageForm::SaveChart(const QString& path) {
    const int width = m_ui->BytesChart1->width();
    const QSize size(width, m_ui->BytesChart1->height() + m_ui->TimeChart1->height());
    const auto paint = [&](QPainter& painter) {
        m_ui->BytesChart1->render(&painter, QRectF(0, 0, width, m_ui->BytesChart1->height()));
        m_ui->TimeChart1->render(
            &painter, QRectF(0, m_ui->BytesChart1->height(), width, m_ui->TimeChart1->height()));
    };
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        paint(painter);
        // end reports whether the SVG was written.
        return painter.end();
    }
    QPixmap picture(size);
    // Without the white fill, areas the charts leave unpainted would hold uninitialised pixels.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paint(painter);
    painter.end();
    return picture.save(path, "PNG");
}

// Shown periods replace the day or month list. Setting the box index may run its handler, which
// redraws as well.
void TUsageForm::ShowPeriods(const std::vector<PeriodUsage>& periods, bool monthly) {
    (monthly ? m_months : m_days) = periods;
    m_monthly = monthly;
    m_billing = false;
    m_ui->PeriodBox1->setCurrentIndex(monthly ? 1 : 0);
    redraw();
}

// Both chart views must already hold charts, so it needs a ShowUsage or ShowPeriods first.
bool TUsageForm::SaveChart(const QString& path, QSize size) {
    return RenderUsageCharts(*m_ui->BytesChart1->chart(), *m_ui->TimeChart1->chart(), size)
        .save(path, "PNG");
}

// Runs through RunDialog so a services hook can answer it. A name typed without a suffix gets
// .png.
void TUsageForm::saveClicked() {
    QFileDialog dialog(this, tr("Save Chart"));
    dialog.setObjectName(QStringLiteral("SaveChartDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({tr("PNG Pictures (*.png)"), tr("SVG Pictures (*.svg)")});
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (RunDialog(m_services, &dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (!SaveChart(dialog.selectedFiles().constFirst()))
        ShowMessage(m_services, this, QMessageBox::Critical, tr("Error"),
                    tr("The chart could not be saved."));
}

namespace {

// One form per parent: a direct child named UsageForm is reused and summed again. The services are
// used only when a new form is made.
template <typename Rows>
void ShowUsageWindowOn(QWidget* parent, const Rows& rows, bool hijriDates,
                       const ViewerServices& services) {
    auto* form =
        parent->findChild<TUsageForm*>(QStringLiteral("UsageForm"), Qt::FindDirectChildrenOnly);
    if (!form)
        form = new TUsageForm(services, parent);
    form->ShowUsage(rows, hijriDates);
    form->show();
    form->raise();
    form->activateWindow();
}

}  // namespace

void ShowUsageWindow(QWidget* parent, const LogTable& table, bool hijriDates,
                     const ViewerServices& services) {
    ShowUsageWindowOn(parent, table, hijriDates, services);
}

void ShowUsageWindow(QWidget* parent, const LogFileRows& rows, bool hijriDates,
                     const ViewerServices& services) {
    ShowUsageWindowOn(parent, rows, hijriDates, services);
}

}  // namespace varnel
