#include "charts/UsageChart.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>

#include "common/ValueFormat.h"
#include "logs/LogTexts.h"

namespace varnel {
namespace {

// Received dark and sent light: told apart by brightness, not by hue alone,
// so the bars also read in grey.
const QColor kReceivedColor(0x1B, 0x3A, 0x6B);
const QColor kSentColor(0xF2, 0xC1, 0x4E);
const QColor kTimeColor(0x4C, 0x8C, 0x4A);
const QColor kProjectedColor(0xA8, 0xB8, 0xD0);
const QColor kLimitColor(0xC0, 0x1C, 0x28);

// Room a label needs beside its neighbours, in pixels.
constexpr double kLabelGap = 10;

// A step of 1, 2 or 5 times a power of ten times a power of the base (1024
// for bytes) that divides the span into at most four parts: more ticks would
// crowd a small chart until the axis elides their texts.
double NiceStep(double largest, double base) {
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
QCategoryAxis* ValueAxis(double largest, double base, const std::function<QString(double)>& text) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double step = NiceStep(largest, base);
    // Ticks up to the first at or above the largest value, so no bar overflows.
    double top = 0;
    for (int i = 0; i <= 12; ++i) {
        top = step * i;
        axis->append(LocaleDigits(text(top)), top);
        if (top >= largest && i > 0)
            break;
    }
    axis->setRange(0, top);
    return axis;
}

QString CalendarName(const PeriodRule& rule) {
    QString name = rule.calendar == Calendar::SolarHijri
                       ? QCoreApplication::translate("UsageChart", "Solar Hijri calendar")
                       : QCoreApplication::translate("UsageChart", "Gregorian calendar");
    if (rule.kind == PeriodKind::Month)
        name = QCoreApplication::translate("UsageChart", "%1, billing day %2")
                   .arg(name)
                   .arg(rule.billingDay);
    return name;
}

// Said of all the periods where some are out of view, so never one alone.
QString KindName(PeriodKind kind, std::size_t count) {
    const QString n = QString::number(count);
    switch (kind) {
        case PeriodKind::Day:
            return QCoreApplication::translate("UsageChart", "%1 days").arg(n);
        case PeriodKind::Month:
            return QCoreApplication::translate("UsageChart", "%1 months").arg(n);
        default:
            return QCoreApplication::translate("UsageChart", "%1 years").arg(n);
    }
}

// Steps between labelled bars that keep the labels on calendar rhythms:
// weeks and four weeks of days, quarters and years of months.
const std::vector<std::size_t>& LabelSteps(PeriodKind kind) {
    static const std::vector<std::size_t> days = {1, 2, 7, 14, 28, 56, 91, 182, 364, 728, 1820};
    static const std::vector<std::size_t> months = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600};
    static const std::vector<std::size_t> years = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    return kind == PeriodKind::Day ? days : kind == PeriodKind::Month ? months : years;
}

// What a chart made here keeps to lay its bars out again when resized or
// scrolled: the periods' names and values, and the bars in view. The bar sets
// hold the values of the bars in view only: Qt Charts keeps a drawn item for
// every value, and years of days would cost megabytes of them.
class BarLayout : public QObject {
public:
    // values: per set of the series, in its order, a value per period.
    BarLayout(QChart* chart, std::vector<Period> periods, const PeriodRule& rule, QString title,
              QBarSeries* series, QCategoryAxis* axis, std::vector<std::vector<double>> values)
        : QObject(chart),
          m_chart(chart),
          m_periods(std::move(periods)),
          m_rule(rule),
          m_title(std::move(title)),
          m_series(series),
          m_axis(axis),
          m_values(std::move(values)) {
        m_margins = chart->margins();
        m_count = std::min<std::size_t>(m_periods.size(), kMostChartBars);
        m_first = m_periods.size() - m_count;
        refill();
    }

    static BarLayout* of(const QChart& chart) {
        for (QObject* child : chart.children()) {
            if (auto* layout = dynamic_cast<BarLayout*>(child))
                return layout;
        }
        return nullptr;
    }

    std::size_t first() const { return m_first; }
    std::size_t shown() const { return m_shown; }

    std::size_t show(std::size_t first, std::size_t count) {
        m_first = std::min(first, m_periods.size());
        m_count = std::min(count, m_periods.size() - m_first);
        refill();
        fit();
        return m_shown;
    }

    // Lays the bars out for the chart's present size: a whole number of
    // pixels per bar, the plot narrowed to that many times the bars through the
    // chart's right margin, and the range moved by the fraction of a pixel
    // that puts every bar edge on a pixel, so no thin bar is lost between two.
    void fit() {
        if (m_fitting)
            return;
        m_fitting = true;
        m_chart->setMargins(m_margins);
        m_chart->setTitle(LocaleDigits(m_title));
        m_chart->layout()->activate();
        const double width = std::floor(m_chart->plotArea().width());
        std::size_t count = m_count;
        if (width >= 2)
            count = std::min(count, static_cast<std::size_t>(width / 2));
        count = std::max<std::size_t>(count, m_periods.empty() ? 0 : 1);
        // Narrowed from the start, so the latest stay in view.
        const std::size_t first = m_first + (m_count - std::min(count, m_count));
        m_shown = count;
        const int pitch =
            std::max(2, count > 0 ? static_cast<int>(width / static_cast<double>(count)) : 2);
        const int sets = std::max(1, static_cast<int>(m_series->count()));
        const int group = std::max(1, static_cast<int>(pitch * 0.75) / sets) * sets;
        m_series->setBarWidth(static_cast<double>(group) / pitch);
        label(first, count, pitch);
        QString title = m_title;
        if (count < m_periods.size() && count > 0)
            title += QCoreApplication::translate("UsageChart", " (%1 to %2: %3 of %4)")
                         .arg(QString::fromStdString(PeriodName(m_periods[first], m_rule.kind)),
                              QString::fromStdString(
                                  PeriodName(m_periods[first + count - 1], m_rule.kind)),
                              QString::number(count), KindName(m_rule.kind, m_periods.size()));
        m_chart->setTitle(LocaleDigits(title));
        const double bars = static_cast<double>(std::max<std::size_t>(count, 1));
        QMargins margins = m_margins;
        margins.setRight(margins.right() +
                         std::max(0, static_cast<int>(std::floor(width - pitch * bars))));
        m_chart->setMargins(margins);
        m_chart->layout()->activate();
        const QRectF area = m_chart->plotArea();
        // The first bar's left edge, in pixels, with the range starting half a
        // period before it; moved right to the next whole pixel.
        const double edge = area.left() + (pitch - group) / 2.0;
        const double low =
            static_cast<double>(first - m_first) - 0.5 - (std::ceil(edge) - edge) / pitch;
        m_axis->setRange(low, low + area.width() / pitch);
        m_chart->layout()->activate();
        m_fitting = false;
    }

private:
    QChart* m_chart;
    std::vector<Period> m_periods;
    PeriodRule m_rule;
    QString m_title;
    QBarSeries* m_series;
    QCategoryAxis* m_axis;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::size_t m_shown = 0;
    bool m_fitting = false;
    QMargins m_margins;
    std::vector<std::vector<double>> m_values;

    // The sets take the values of the periods from m_first on, a bar each at
    // 0, 1, ...: positions on the bar axis count from m_first.
    void refill() {
        const QList<QBarSet*> sets = m_series->barSets();
        for (qsizetype k = 0; k < sets.size() && static_cast<std::size_t>(k) < m_values.size();
             ++k) {
            const std::vector<double>& all = m_values[static_cast<std::size_t>(k)];
            QList<qreal> window;
            window.reserve(static_cast<qsizetype>(m_count));
            for (std::size_t i = m_first; i < m_first + m_count && i < all.size(); ++i)
                window.append(all[i]);
            QBarSet* set = sets[k];
            if (set->count() == window.size()) {
                for (qsizetype i = 0; i < window.size(); ++i) {
                    if (set->at(i) != window[i])
                        set->replace(i, window[i]);
                }
            } else {
                set->remove(0, set->count());
                set->append(window);
            }
        }
    }

    // Every Nth bar named, N the smallest calendar step whose labels do not
    // touch; the steps count from the first period, so scrolling keeps them.
    void label(std::size_t first, std::size_t count, int pitch) {
        for (const QString& old : m_axis->categoriesLabels())
            m_axis->remove(old);
        m_axis->setStartValue(static_cast<double>(first - m_first) - 1);
        if (count == 0)
            return;
        const QFontMetricsF metrics(m_axis->labelsFont());
        double widest = 0;
        for (std::size_t i = first; i < first + count; ++i)
            widest = std::max(
                widest, metrics.horizontalAdvance(ShortPeriodLabel(m_periods[i], m_rule, true)));
        const double need = widest + kLabelGap;
        std::size_t step = LabelSteps(m_rule.kind).back();
        for (const std::size_t candidate : LabelSteps(m_rule.kind)) {
            if (static_cast<double>(candidate) * pitch >= need) {
                step = candidate;
                break;
            }
        }
        // The axis keys its labels by their text: a repeated day of the month
        // is told apart by zero-width spaces, which draw nothing.
        std::map<QString, int> seen;
        const Period* previous = nullptr;
        for (std::size_t i = first; i < first + count; ++i) {
            if (i % step != 0)
                continue;
            const Period& period = m_periods[i];
            const bool context =
                !previous || previous->year != period.year ||
                (m_rule.kind == PeriodKind::Day && previous->month != period.month);
            QString text = ShortPeriodLabel(period, m_rule, context);
            const int repeats = seen[text]++;
            text += QString(repeats, QChar(0x200B));
            m_axis->append(LocaleDigits(text), static_cast<double>(i - m_first));
            previous = &period;
        }
    }
};

QChart* BarChart(const QString& title, const std::vector<PeriodUsage>& periods,
                 const PeriodRule& rule, std::initializer_list<QBarSet*> sets,
                 std::vector<std::vector<double>> setValues, QCategoryAxis* values) {
    auto* chart = new QChart;
    chart->setTitle(LocaleDigits(title));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* series = new QBarSeries;
    for (QBarSet* set : sets)
        series->append(set);
    chart->addSeries(series);
    auto* bars = new QCategoryAxis;
    bars->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    bars->setGridLineVisible(false);
    chart->addAxis(bars, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(bars);
    series->attachAxis(values);
    // One series needs no legend: the title names it.
    chart->legend()->setVisible(sets.size() > 1);
    std::vector<Period> names;
    names.reserve(periods.size());
    for (const PeriodUsage& usage : periods)
        names.push_back(usage.period);
    auto* layout =
        new BarLayout(chart, std::move(names), rule, title, series, bars, std::move(setValues));
    QObject::connect(chart, &QChart::geometryChanged, layout, [layout] { layout->fit(); });
    return chart;
}

// The limit as a line across the bars, named with the share of it the month
// now running (the last) has used.
void AddLimitLine(QChart& chart, const std::vector<PeriodUsage>& periods,
                  const UsageChartExtras& extras, const std::function<QString(double)>& text) {
    const UsageTotals& last = periods.back().totals;
    const double used = static_cast<double>(last.receivedBytes) +
                        (extras.limitReceivedOnly ? 0.0 : static_cast<double>(last.sentBytes));
    const double limit = static_cast<double>(extras.limitBytes);
    auto* line = new QLineSeries;
    line->setName(LocaleDigits(QCoreApplication::translate("UsageChart", "Limit %1 (%2% used)")
                                   .arg(text(limit))
                                   .arg(static_cast<int>(std::floor(used * 100 / limit)))));
    line->setPen(QPen(kLimitColor, 2, Qt::DashLine));
    line->append(-1, limit);
    line->append(static_cast<double>(periods.size()), limit);
    chart.addSeries(line);
    for (QAbstractAxis* axis : chart.axes())
        line->attachAxis(axis);
    chart.legend()->setVisible(true);
}

}  // namespace

QString ShortPeriodLabel(const Period& period, const PeriodRule& rule, bool withContext) {
    static const char* const kMonths[] = {
        QT_TRANSLATE_NOOP("UsageChart", "Jan"), QT_TRANSLATE_NOOP("UsageChart", "Feb"),
        QT_TRANSLATE_NOOP("UsageChart", "Mar"), QT_TRANSLATE_NOOP("UsageChart", "Apr"),
        QT_TRANSLATE_NOOP("UsageChart", "May"), QT_TRANSLATE_NOOP("UsageChart", "Jun"),
        QT_TRANSLATE_NOOP("UsageChart", "Jul"), QT_TRANSLATE_NOOP("UsageChart", "Aug"),
        QT_TRANSLATE_NOOP("UsageChart", "Sep"), QT_TRANSLATE_NOOP("UsageChart", "Oct"),
        QT_TRANSLATE_NOOP("UsageChart", "Nov"), QT_TRANSLATE_NOOP("UsageChart", "Dec")};
    const bool gregorian = rule.calendar == Calendar::Gregorian;
    const auto month = [&] {
        if (period.month < 1 || period.month > 12)
            return QString::number(period.month);
        return gregorian ? QCoreApplication::translate("UsageChart", kMonths[period.month - 1])
                         : QStringLiteral("%1").arg(period.month, 2, 10, QLatin1Char('0'));
    };
    switch (rule.kind) {
        case PeriodKind::Day:
            if (!withContext)
                return QString::number(period.day);
            return gregorian ? QStringLiteral("%1 %2").arg(month()).arg(period.day)
                             : QStringLiteral("%1-%2").arg(month()).arg(period.day, 2, 10,
                                                                        QLatin1Char('0'));
        case PeriodKind::Month:
            if (!withContext)
                return month();
            return gregorian ? QStringLiteral("%1 %2").arg(month()).arg(period.year)
                             : QStringLiteral("%1-%2").arg(period.year).arg(month());
        default:
            return QString::number(period.year);
    }
}

UsageCharts MakeUsageCharts(const std::vector<PeriodUsage>& periods, const PeriodRule& rule,
                            const UsageBarHovered& hovered, const UsageChartExtras& extras) {
    const bool monthly = rule.kind == PeriodKind::Month;
    auto* received = new QBarSet(QCoreApplication::translate("UsageChart", "Received"));
    auto* sent = new QBarSet(QCoreApplication::translate("UsageChart", "Sent"));
    auto* time = new QBarSet(QCoreApplication::translate("UsageChart", "Connected time"));
    received->setColor(kReceivedColor);
    sent->setColor(kSentColor);
    time->setColor(kTimeColor);
    // A border would fill a bar of two pixels; the fill alone keeps its colour.
    for (QBarSet* set : {received, sent, time})
        set->setPen(Qt::NoPen);
    double mostBytes = 0;
    double mostTime = 0;
    std::vector<double> receivedValues;
    std::vector<double> sentValues;
    std::vector<double> timeValues;
    for (const PeriodUsage& usage : periods) {
        const UsageTotals& t = usage.totals;
        receivedValues.push_back(static_cast<double>(t.receivedBytes));
        sentValues.push_back(static_cast<double>(t.sentBytes));
        timeValues.push_back(static_cast<double>(t.durationMs));
        mostBytes = std::max(
            {mostBytes, static_cast<double>(t.receivedBytes), static_cast<double>(t.sentBytes)});
        mostTime = std::max(mostTime, static_cast<double>(t.durationMs));
    }
    // The month now running: its projected end, received and sent together
    // (or received alone, as the limit counts), as a third bar beside it.
    QBarSet* projected = nullptr;
    std::vector<double> projectedValues;
    if (monthly && extras.now != 0 && !periods.empty()) {
        const UsageTotals& last = periods.back().totals;
        const double used = static_cast<double>(last.receivedBytes) +
                            (extras.limitReceivedOnly ? 0.0 : static_cast<double>(last.sentBytes));
        if (const std::optional<double> end =
                ProjectedUse(used, periods.back().period, extras.now)) {
            projected =
                new QBarSet(extras.limitReceivedOnly
                                ? QCoreApplication::translate("UsageChart", "Projected received")
                                : QCoreApplication::translate("UsageChart", "Projected total"));
            projected->setColor(kProjectedColor);
            projected->setPen(Qt::NoPen);
            projectedValues.assign(periods.size(), 0.0);
            projectedValues.back() = *end;
            mostBytes = std::max(mostBytes, *end);
        }
    }
    if (extras.limitBytes > 0)
        mostBytes = std::max(mostBytes, static_cast<double>(extras.limitBytes));

    const QString calendar = CalendarName(rule);
    UsageCharts charts;
    const auto bytesText = [](double v) {
        return QString::fromStdString(FormatByteTotal(static_cast<std::uint64_t>(std::llround(v))));
    };
    QCategoryAxis* bytesAxis = ValueAxis(mostBytes, 1024, bytesText);
    const QString bytesTitle =
        QCoreApplication::translate("UsageChart", "%1, %2")
            .arg(monthly ? QCoreApplication::translate("UsageChart", "Bytes per month")
                         : QCoreApplication::translate("UsageChart", "Bytes per day"),
                 calendar);
    charts.bytes = projected ? BarChart(bytesTitle, periods, rule, {received, sent, projected},
                                        {receivedValues, sentValues, projectedValues}, bytesAxis)
                             : BarChart(bytesTitle, periods, rule, {received, sent},
                                        {receivedValues, sentValues}, bytesAxis);
    if (extras.limitBytes > 0 && monthly && !periods.empty())
        AddLimitLine(*charts.bytes, periods, extras, bytesText);
    charts.time = BarChart(
        QCoreApplication::translate("UsageChart", "%1, %2")
            .arg(monthly ? QCoreApplication::translate("UsageChart", "Connected time per month")
                         : QCoreApplication::translate("UsageChart", "Connected time per day"),
                 calendar),
        periods, rule, {time}, {timeValues}, ValueAxis(mostTime, 60000, [](double v) {
            return QString::fromStdString(
                FormatDurationHours(static_cast<std::uint64_t>(std::llround(v))));
        }));
    if (hovered) {
        // A set holds the bars in view; its index counts from the first of them.
        const auto connect = [&hovered](QBarSet* set, QChart* chart) {
            QObject::connect(set, &QBarSet::hovered, set, [hovered, chart](bool on, int index) {
                hovered(on, index + static_cast<int>(FirstUsageBar(*chart)));
            });
        };
        connect(received, charts.bytes);
        connect(sent, charts.bytes);
        connect(time, charts.time);
    }
    return charts;
}

std::size_t ShowUsageBars(QChart& chart, std::size_t first, std::size_t count) {
    BarLayout* layout = BarLayout::of(chart);
    return layout ? layout->show(first, count) : 0;
}

std::size_t FirstUsageBar(const QChart& chart) {
    const BarLayout* layout = BarLayout::of(chart);
    return layout ? layout->first() : 0;
}

std::size_t UsageBarsShown(const QChart& chart) {
    const BarLayout* layout = BarLayout::of(chart);
    return layout ? layout->shown() : 0;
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
        if (BarLayout* layout = BarLayout::of(*charts[i]))
            layout->fit();
    }
    QCoreApplication::sendPostedEvents();
    QPixmap picture(size);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < 2; ++i)
        charts[i]->scene()->render(&painter, areas[i], QRectF(QPointF(0, 0), areas[i].size()));
    painter.end();
    return picture;
}

bool SaveUsageChart(const std::vector<PeriodUsage>& periods, const PeriodRule& rule,
                    const QString& path, QSize size) {
    const UsageCharts charts = MakeUsageCharts(periods, rule);
    // The scenes own the charts from here.
    QGraphicsScene bytesScene;
    QGraphicsScene timeScene;
    bytesScene.addItem(charts.bytes);
    timeScene.addItem(charts.time);
    return RenderUsageCharts(*charts.bytes, *charts.time, size).save(path, "PNG");
}

}  // namespace varnel
