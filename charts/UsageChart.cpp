#include "charts/UsageChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "common/ValueFormat.h"

namespace varnel {
namespace {

// Received dark and sent light: told apart by brightness, not by hue alone,
// so the bars also read in grey.
const QColor kReceivedColor(0x1B, 0x3A, 0x6B);
const QColor kSentColor(0xF2, 0xC1, 0x4E);
const QColor kTimeColor(0x4C, 0x8C, 0x4A);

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

// A value axis whose ticks are written with the log's value texts.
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

QChart* barChart(const QString& title, const QStringList& names,
                 std::initializer_list<QBarSet*> sets, QCategoryAxis* values) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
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
    return chart;
}

}  // namespace

UsageCharts MakeUsageCharts(const std::vector<PeriodUsage>& periods, PeriodKind kind,
                            const UsageBarHovered& hovered) {
    const bool monthly = kind == PeriodKind::Month;
    const std::size_t count = std::min<std::size_t>(periods.size(), kMostChartBars);
    const std::size_t first = periods.size() - count;
    QString span;
    if (periods.size() > count)
        span = (monthly ? QCoreApplication::translate("UsageChart", " (the latest %1 of %2 months)")
                        : QCoreApplication::translate("UsageChart", " (the latest %1 of %2 days)"))
                   .arg(count)
                   .arg(periods.size());

    QStringList names;
    auto* received = new QBarSet(QCoreApplication::translate("UsageChart", "Received"));
    auto* sent = new QBarSet(QCoreApplication::translate("UsageChart", "Sent"));
    auto* time = new QBarSet(QCoreApplication::translate("UsageChart", "Connected time"));
    received->setColor(kReceivedColor);
    received->setBorderColor(Qt::black);
    sent->setColor(kSentColor);
    sent->setBorderColor(Qt::black);
    time->setColor(kTimeColor);
    double mostBytes = 0;
    double mostTime = 0;
    for (std::size_t i = first; i < periods.size(); ++i) {
        const UsageTotals& t = periods[i].totals;
        names << QString::fromStdString(PeriodName(periods[i].period, kind));
        *received << static_cast<double>(t.receivedBytes);
        *sent << static_cast<double>(t.sentBytes);
        *time << static_cast<double>(t.durationMs);
        mostBytes = std::max(
            {mostBytes, static_cast<double>(t.receivedBytes), static_cast<double>(t.sentBytes)});
        mostTime = std::max(mostTime, static_cast<double>(t.durationMs));
    }
    if (hovered) {
        for (QBarSet* set : {received, sent, time}) {
            QObject::connect(set, &QBarSet::hovered, set, [hovered, first](bool on, int index) {
                hovered(on, static_cast<int>(first) + index);
            });
        }
    }

    UsageCharts charts;
    charts.first = first;
    charts.bytes = barChart((monthly ? QCoreApplication::translate("UsageChart", "Bytes per month")
                                     : QCoreApplication::translate("UsageChart", "Bytes per day")) +
                                span,
                            names, {received, sent}, valueAxis(mostBytes, 1024, [](double v) {
                                return QString::fromStdString(
                                    FormatByteTotal(static_cast<std::uint64_t>(std::llround(v))));
                            }));
    charts.time =
        barChart((monthly ? QCoreApplication::translate("UsageChart", "Connected time per month")
                          : QCoreApplication::translate("UsageChart", "Connected time per day")) +
                     span,
                 names, {time}, valueAxis(mostTime, 60000, [](double v) {
                     return QString::fromStdString(
                         FormatDurationHours(static_cast<std::uint64_t>(std::llround(v))));
                 }));
    return charts;
}

QPixmap RenderUsageCharts(QChart& bytes, QChart& time, QSize size) {
    // Each chart is resized in its scene and laid out before it is drawn, as a
    // shown chart would be before it paints.
    const int bytesHeight = size.height() * 11 / 20;
    const QRectF areas[] = {QRectF(0, 0, size.width(), bytesHeight),
                            QRectF(0, bytesHeight, size.width(), size.height() - bytesHeight)};
    QChart* charts[] = {&bytes, &time};
    for (int i = 0; i < 2; ++i) {
        charts[i]->setGeometry(QRectF(QPointF(0, 0), areas[i].size()));
        charts[i]->layout()->activate();
    }
    QCoreApplication::sendPostedEvents();
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int i = 0; i < 2; ++i)
        charts[i]->scene()->render(&painter, areas[i], QRectF(QPointF(0, 0), areas[i].size()));
    painter.end();
    return picture;
}

bool SaveUsageChart(const std::vector<PeriodUsage>& periods, PeriodKind kind, const QString& path,
                    QSize size) {
    const UsageCharts charts = MakeUsageCharts(periods, kind);
    // The scenes own the charts from here.
    QGraphicsScene bytesScene;
    QGraphicsScene timeScene;
    bytesScene.addItem(charts.bytes);
    timeScene.addItem(charts.time);
    return RenderUsageCharts(*charts.bytes, *charts.time, size).save(path, "PNG");
}

}  // namespace varnel
