#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/Periods.h"
#include "logs/UsageSummary.h"

class QChart;

namespace varnel {

// The most bars a picture of the charts shows: the latest periods. A window
// scrolls over the rest, and a table beside the chart can hold them all.
inline constexpr int kMostChartBars = 120;

// The two charts of a usage summary: bytes received and sent, and connected
// time, each a bar per period. The caller owns them (a QChartView it hands
// them to takes them over).
struct UsageCharts {
    QChart* bytes = nullptr;
    QChart* time = nullptr;
};

// Called as the pointer enters (on) or leaves a bar; period indexes the
// periods the charts were made of.
using UsageBarHovered = std::function<void(bool on, int period)>;

// What a monthly chart shows besides the bars: the projected month-end use
// beside the bar of the month now running, and the usage limit as a line.
struct UsageChartExtras {
    DateTime now = 0;              // 0: no projection
    std::uint64_t limitBytes = 0;  // 0: no limit
    bool limitReceivedOnly = false;
};

// A bar for every period, the latest kMostChartBars in view. The titles name
// the calendar, and the billing day of monthly bars. Whenever a chart is
// resized its bars are laid on whole pixels and every Nth bar is labelled with
// a short name that fits (ShortPeriodLabel).
UsageCharts MakeUsageCharts(const std::vector<PeriodUsage>& periods, const PeriodRule& rule,
                            const UsageBarHovered& hovered = {},
                            const UsageChartExtras& extras = {});

// Brings the bars [first, first + count) of a chart made by MakeUsageCharts
// into view; fewer when the chart is too narrow to give each two pixels.
// Returns the number shown.
std::size_t ShowUsageBars(QChart& chart, std::size_t first, std::size_t count);
// The bars in view of such a chart: the first and how many.
std::size_t FirstUsageBar(const QChart& chart);
std::size_t UsageBarsShown(const QChart& chart);

// A bar's label on the time axis. Alone it is short: the day of the month, the
// month (a name in the Gregorian calendar, a number in the Solar Hijri one)
// or the year; withContext adds what changed since the label before: the
// month to a day, the year to a month.
QString ShortPeriodLabel(const Period& period, const PeriodRule& rule, bool withContext);

// The bytes chart above the time chart in one picture of the size given, the
// bytes taking a little more than half, whatever the size of any view that
// shows them. Both charts must be in a scene.
QPixmap RenderUsageCharts(QChart& bytes, QChart& time, QSize size);

// The charts of the periods as a PNG of the size given, drawn without a
// window; false when it cannot be written. Needs a QApplication (Qt Charts
// draws with Qt Widgets), which may run on the offscreen platform.
bool SaveUsageChart(const std::vector<PeriodUsage>& periods, const PeriodRule& rule,
                    const QString& path, QSize size);

}  // namespace varnel
