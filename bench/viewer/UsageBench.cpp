// Opening Varscan's usage window on the 1,000,000 rows a table holds: the
// daily and monthly summaries, both charts and the period table, until the
// window has painted. Exits 1 when it takes 0.5 s or more.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/DateTime.h"
#include "logs/LogTable.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/UsageWindow.h"

using namespace varnel;

namespace {

constexpr int kRecords = 1000000;
constexpr double kLimitSeconds = 0.5;

varnel::LogTable millionRows() {
    varnel::LogTable table;
    varnel::ConnectionRecord r;
    r.PhoneNumber.set("9092111");
    r.DeviceType.set("modem");
    r.DeviceName.set("USR Courier V.Everything");
    r.ConnectionName.set("Office dial-up");
    r.Username.set("ali");
    r.Speed = 115200;
    // 200 connections a day: about 14 years, 5,000 days and 165 months.
    const double first = varnel::EncodeDate(2000, 1, 1);
    for (int i = 0; i < kRecords; ++i) {
        r.StartTime = first + i / 200.0;
        r.Duration = 60000u + static_cast<std::uint32_t>(i % 3600) * 1000u;
        r.BytesSent = 1000u + static_cast<std::uint32_t>(i);
        r.BytesReceived = 5000u + static_cast<std::uint32_t>(i) * 3u;
        table.append(r);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
    const varnel::LogTable table = millionRows();
    std::vector<double> seconds;
    for (int round = 0; round < 5; ++round) {
        QWidget window;
        window.resize(755, 414);
        window.show();
        QElapsedTimer timer;
        timer.start();
        ShowUsageWindow(&window, table, round % 2 == 1);
        auto* form = window.findChild<TUsageForm*>();
        form->grab();  // paints everything once
        QCoreApplication::processEvents();
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf(
        "usage window on 1,000,000 rows: median %.3f s, fastest %.3f s, slowest %.3f s "
        "(limit %.1f s)\n",
        median, seconds.front(), seconds.back(), kLimitSeconds);
    if (median >= kLimitSeconds) {
        std::printf("MISSED: the usage window opens in %.1f s or more\n", kLimitSeconds);
        return 1;
    }
    return 0;
}
