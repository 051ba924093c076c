#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "logs/UsageSummary.h"

class QChart;

namespace varnel {

// The most bars a chart shows: the latest periods. A table beside the chart
// can hold them all.
inline constexpr int kMostChartBars = 120;

// The two charts of a usage summary: bytes received and sent, and connected
// time, each a bar per period. The caller owns them (a QChartView it hands
// them to takes them over).
struct UsageCharts {
    QChart* bytes = nullptr;
    QChart* time = nullptr;
    // The index in the periods of the first bar: with more than kMostChartBars
    // periods the earliest are left out.
    std::size_t first = 0;
};

// Called as the pointer enters (on) or leaves a bar; period indexes the
// periods the charts were made of.
using UsageBarHovered = std::function<void(bool on, int period)>;

UsageCharts MakeUsageCharts(const std::vector<PeriodUsage>& periods, PeriodKind kind,
                            const UsageBarHovered& hovered = {});

// The bytes chart above the time chart in one picture of the size given, the
// bytes taking a little more than half, whatever the size of any view that
// shows them. Both charts must be in a scene.
QPixmap RenderUsageCharts(QChart& bytes, QChart& time, QSize size);

// The charts of the periods as a PNG of the size given, drawn without a
// window; false when it cannot be written. Needs a QApplication (Qt Charts
// draws with Qt Widgets), which may run on the offscreen platform.
bool SaveUsageChart(const std::vector<PeriodUsage>& periods, PeriodKind kind, const QString& path,
                    QSize size);

}  // namespace varnel
