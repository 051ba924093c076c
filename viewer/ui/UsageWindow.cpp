#include "viewer/ui/UsageWindow.h"

#include <QAbstractTableModel>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "common/ValueFormat.h"
#include "gui/FormStyle.h"

namespace {

using varnel::PeriodUsage;

// Received dark and sent light: told apart by brightness, not by hue alone,
// so the bars also read in grey.
const QColor kReceivedColor(0x1B, 0x3A, 0x6B);
const QColor kSentColor(0xF2, 0xC1, 0x4E);
const QColor kTimeColor(0x4C, 0x8C, 0x4A);

varnel::PeriodKind kindOf(bool monthly) {
    return monthly ? varnel::PeriodKind::Month : varnel::PeriodKind::Day;
}

// A step of 1, 2 or 5 times a power of ten times a power of the base (1024
// for bytes) that divides the span into at most four parts: more ticks would
// crowd a small chart until the axis elides their texts.
double niceStep(double largest, double base) {
    if (!(largest > 0))
        return 1;
    double power = 1;
    while (power * base <= largest / 4)
        power *= base;
    for (const double factor : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (power * factor * 4 >= largest)
            return power * factor;
    }
    return power * base;
}

// A value axis whose ticks are written with the viewer's value texts.
QCategoryAxis* valueAxis(double largest, double base, const std::function<QString(double)>& text) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double step = niceStep(largest, base);
    // Ticks up to the first at or above the largest value, so no bar overflows.
    double top = 0;
    for (int i = 0; i <= 12; ++i) {
        top = step * i;
        axis->append(text(top), top);
        if (top >= largest && i > 0)
            break;
    }
    axis->setRange(0, top);
    return axis;
}

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

}  // namespace

// The periods as a table; cell texts are made when shown, so thousands of
// days cost nothing until they scroll into view.
class TPeriodModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setPeriods(const std::vector<PeriodUsage>* periods, varnel::PeriodKind kind) {
        beginResetModel();
        m_periods = periods;
        m_kind = kind;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_periods ? 0 : static_cast<int>(m_periods->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 5;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_periods)
            return {};
        if (role == Qt::TextAlignmentRole && index.column() > 0)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const PeriodUsage& usage = (*m_periods)[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                return QString::fromStdString(varnel::PeriodName(usage.period, m_kind));
            case 1:
                return QString::number(usage.totals.connections);
            case 2:
                return QString::fromStdString(varnel::FormatDurationHours(usage.totals.durationMs));
            case 3:
                return QString::fromStdString(varnel::FormatByteTotal(usage.totals.receivedBytes));
            default:
                return QString::fromStdString(varnel::FormatByteTotal(usage.totals.sentBytes));
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const kTitles[] = {QT_TRANSLATE_NOOP("TUsageForm", "Period"),
                                              QT_TRANSLATE_NOOP("TUsageForm", "Connections"),
                                              QT_TRANSLATE_NOOP("TUsageForm", "Duration"),
                                              QT_TRANSLATE_NOOP("TUsageForm", "Received"),
                                              QT_TRANSLATE_NOOP("TUsageForm", "Sent")};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
            return {};
        return TUsageForm::tr(kTitles[section]);
    }

private:
    const std::vector<PeriodUsage>* m_periods = nullptr;
    varnel::PeriodKind m_kind = varnel::PeriodKind::Day;
};

TUsageForm::TUsageForm(ViewerServices services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)) {
    varnel::UseDesignedFaces();
    setupUi(this);

    m_periodModel = new TPeriodModel(this);
    PeriodGrid1->setModel(m_periodModel);
    // Fixed row heights: nothing is measured row by row.
    PeriodGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    connect(PeriodBox1, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetMonthly(index == 1); });
    connect(SaveButton1, &QPushButton::clicked, this, [this] { saveClicked(); });
}

void TUsageForm::ShowUsage(const varnel::LogTable& table, bool hijriDates) {
    m_hijri = hijriDates;
    const varnel::Calendar calendar =
        hijriDates ? varnel::Calendar::SolarHijri : varnel::Calendar::Gregorian;
    varnel::UsageSummary days({varnel::PeriodKind::Day, calendar});
    varnel::UsageSummary months({varnel::PeriodKind::Month, calendar});
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const varnel::LogRow& row = table.row(i);
        days.add(row.StartTime, row.Duration, row.BytesReceived, row.BytesSent);
        months.add(row.StartTime, row.Duration, row.BytesReceived, row.BytesSent);
    }
    m_days = days.periods();
    m_months = months.periods();
    redraw();
}

void TUsageForm::SetMonthly(bool monthly) {
    m_monthly = monthly;
    if (PeriodBox1->currentIndex() != (monthly ? 1 : 0))
        PeriodBox1->setCurrentIndex(monthly ? 1 : 0);  // comes back here once
    redraw();
}

const std::vector<PeriodUsage>& TUsageForm::Periods() const {
    return m_monthly ? m_months : m_days;
}

QString TUsageForm::BarToolTip(int period) const {
    const PeriodUsage& usage = Periods().at(static_cast<std::size_t>(period));
    const auto bytes = [](std::uint64_t n) {
        return tr("%1 bytes (%2)").arg(n).arg(QString::fromStdString(varnel::FormatByteTotal(n)));
    };
    return tr("%1\nConnections: %2\nReceived: %3\nSent: %4\nConnected time: %5")
        .arg(QString::fromStdString(varnel::PeriodName(usage.period, kindOf(m_monthly))))
        .arg(usage.totals.connections)
        .arg(bytes(usage.totals.receivedBytes), bytes(usage.totals.sentBytes),
             QString::fromStdString(varnel::FormatDurationHours(usage.totals.durationMs)));
}

void TUsageForm::redraw() {
    fillCharts(Periods());
    fillTable(Periods());
}

void TUsageForm::fillCharts(const std::vector<PeriodUsage>& periods) {
    const std::size_t count = std::min<std::size_t>(periods.size(), kMostBars);
    const std::size_t first = periods.size() - count;
    QString span;
    if (periods.size() > count)
        span = (m_monthly ? tr(" (the latest %1 of %2 months)") : tr(" (the latest %1 of %2 days)"))
                   .arg(count)
                   .arg(periods.size());

    QStringList names;
    auto* received = new QBarSet(tr("Received"));
    auto* sent = new QBarSet(tr("Sent"));
    auto* time = new QBarSet(tr("Connected time"));
    received->setColor(kReceivedColor);
    received->setBorderColor(Qt::black);
    sent->setColor(kSentColor);
    sent->setBorderColor(Qt::black);
    time->setColor(kTimeColor);
    double mostBytes = 0;
    double mostTime = 0;
    for (std::size_t i = first; i < periods.size(); ++i) {
        const varnel::UsageTotals& t = periods[i].totals;
        names << QString::fromStdString(varnel::PeriodName(periods[i].period, kindOf(m_monthly)));
        *received << static_cast<double>(t.receivedBytes);
        *sent << static_cast<double>(t.sentBytes);
        *time << static_cast<double>(t.durationMs);
        mostBytes = std::max(
            {mostBytes, static_cast<double>(t.receivedBytes), static_cast<double>(t.sentBytes)});
        mostTime = std::max(mostTime, static_cast<double>(t.durationMs));
    }
    for (QBarSet* set : {received, sent, time}) {
        connect(set, &QBarSet::hovered, this, [this, first](bool on, int index) {
            if (on)
                QToolTip::showText(QCursor::pos(), BarToolTip(static_cast<int>(first) + index));
            else
                QToolTip::hideText();
        });
    }

    const auto build = [&](QChartView* view, const QString& title,
                           std::initializer_list<QBarSet*> sets, QCategoryAxis* values) {
        QChart* chart = newChart(title + span);
        auto* series = new QBarSeries;
        for (QBarSet* set : sets)
            series->append(set);
        chart->addSeries(series);
        auto* categories = new QBarCategoryAxis;
        categories->append(names);
        chart->addAxis(categories, Qt::AlignBottom);
        chart->addAxis(values, Qt::AlignLeft);
        series->attachAxis(categories);
        series->attachAxis(values);
        // One series needs no legend: the title names it.
        chart->legend()->setVisible(sets.size() > 1);
        QChart* old = view->chart();
        view->setChart(chart);
        delete old;
    };
    build(BytesChart1, m_monthly ? tr("Bytes per month") : tr("Bytes per day"), {received, sent},
          valueAxis(mostBytes, 1024, [](double v) {
              return QString::fromStdString(
                  varnel::FormatByteTotal(static_cast<std::uint64_t>(std::llround(v))));
          }));
    build(TimeChart1, m_monthly ? tr("Connected time per month") : tr("Connected time per day"),
          {time}, valueAxis(mostTime, 60000, [](double v) {
              return QString::fromStdString(
                  varnel::FormatDurationHours(static_cast<std::uint64_t>(std::llround(v))));
          }));
}

void TUsageForm::fillTable(const std::vector<PeriodUsage>& periods) {
    m_periodModel->setPeriods(&periods, kindOf(m_monthly));
}

bool TUsageForm::SaveChart(const QString& path) {
    const int width = BytesChart1->width();
    const QSize size(width, BytesChart1->height() + TimeChart1->height());
    const auto paint = [&](QPainter& painter) {
        BytesChart1->render(&painter, QRectF(0, 0, width, BytesChart1->height()));
        TimeChart1->render(&painter, QRectF(0, BytesChart1->height(), width, TimeChart1->height()));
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
        return painter.end();
    }
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paint(painter);
    painter.end();
    return picture.save(path, "PNG");
}

void TUsageForm::ShowPeriods(const std::vector<PeriodUsage>& periods, bool monthly) {
    (monthly ? m_months : m_days) = periods;
    m_monthly = monthly;
    PeriodBox1->setCurrentIndex(monthly ? 1 : 0);
    redraw();
}

bool TUsageForm::SaveChart(const QString& path, QSize size) {
    // The charts are drawn at the size asked whatever the window's own size:
    // each chart is resized in its scene and laid out before it is drawn.
    const int bytesHeight = size.height() * 11 / 20;
    const QRectF areas[] = {QRectF(0, 0, size.width(), bytesHeight),
                            QRectF(0, bytesHeight, size.width(), size.height() - bytesHeight)};
    QChartView* views[] = {BytesChart1, TimeChart1};
    for (int i = 0; i < 2; ++i) {
        views[i]->chart()->setGeometry(QRectF(QPointF(0, 0), areas[i].size()));
        // Laid out now, as a shown chart would be before it paints.
        views[i]->chart()->layout()->activate();
    }
    QCoreApplication::sendPostedEvents();
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int i = 0; i < 2; ++i)
        views[i]->scene()->render(&painter, areas[i], QRectF(QPointF(0, 0), areas[i].size()));
    painter.end();
    return picture.save(path, "PNG");
}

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

bool DrawUsageChart(const std::vector<PeriodUsage>& periods, bool monthly, const QString& path,
                    QSize size) {
    TUsageForm form;
    form.ShowPeriods(periods, monthly);
    return form.SaveChart(path, size);
}

void ShowUsageWindow(QWidget* parent, const varnel::LogTable& table, bool hijriDates,
                     const ViewerServices& services) {
    auto* form =
        parent->findChild<TUsageForm*>(QStringLiteral("UsageForm"), Qt::FindDirectChildrenOnly);
    if (!form)
        form = new TUsageForm(services, parent);
    form->ShowUsage(table, hijriDates);
    form->show();
    form->raise();
    form->activateWindow();
}
