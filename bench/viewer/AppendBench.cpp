// One connection appended, as the monitor appends it, to a 1,000,000-record
// log open in Varscan (with and without a query in force): from the check the
// file watcher asks for until the window has painted the new row, on the
// window's thread, offscreen. The watcher's own short wait before the check
// (which gathers a burst of writes) is left out: it is the same whatever the
// check costs. Medians of the appends' processor and wall times.
//
// Usage: viewer_append_bench [APPENDS] (default 9)

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Clocks.h"
#include "bench/support/OfficeLog.h"
#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "logs/QueryCriteria.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/MainForm.h"

using namespace varnel;

namespace {

constexpr int kRecords = 1000000;

// The monitor's append: the header's time rewritten, the record at the end.
bool AppendOne(const std::string& path, int n) {
    ConnectionRecord record = testing::MakeRecord(EncodeDate(2014, 1, 1) + n, 60000u, 1000u, 5000u,
                                                  115200, "Office dial-up", "9092111");
    record.DeviceType.set("modem");
    record.DeviceName.set("USR Courier V.Everything");
    record.Username.set("ali");
    const std::vector<std::uint8_t> bytes =
        testing::LogBytes(testing::MakeHeader("bench", EncodeDate(2014, 1, 1) + n), {record});
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const auto header = static_cast<qint64>(kLogHeaderSize);
    const auto rest = static_cast<qint64>(kConnectionRecordSize);
    return file.write(reinterpret_cast<const char*>(bytes.data()), header) == header &&
           file.seek(file.size()) &&
           file.write(reinterpret_cast<const char*>(bytes.data()) + header, rest) == rest;
}

bench::Clocks Measure(const std::string& path, int appends, const char* what) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int n = 0; n < appends; ++n) {
        const std::size_t before = Form1->gridModel()->table().rowCount();
        if (!AppendOne(path, n)) {
            std::fprintf(stderr, "cannot append to the benchmark log\n");
            std::exit(2);
        }
        const bench::Clocks spent = bench::Timed([] {
            Form1->CheckLogFile();
            QCoreApplication::processEvents();
        });
        if (Form1->gridModel()->table().rowCount() != before + 1) {
            std::fprintf(stderr, "the appended row was not shown\n");
            std::exit(2);
        }
        wall.push_back(spent.wall);
        cpu.push_back(spent.cpu);
        // What the watcher noticed meanwhile is not this append's cost.
        QCoreApplication::processEvents();
    }
    const bench::Clocks median{bench::Median(wall), bench::Median(cpu)};
    std::printf("  %-28s %9.2f ms wall %9.2f ms processor\n", what, median.wall * 1e3,
                median.cpu * 1e3);
    return median;
}

}  // namespace

int main(int argc, char** argv) {
    const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
    const int appends = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("million.vrd"));
    const std::string path = QFile::encodeName(log).toStdString();
    if (!dir.isValid() || !bench::WriteOfficeLog(path, kRecords, EncodeDate(2006, 1, 1))) {
        std::fprintf(stderr, "cannot write the benchmark log\n");
        return 2;
    }
    ViewerServices services;
    services.runDialog = [](QDialog*) { return static_cast<int>(QDialog::Rejected); };
    StartVarscan(log, services);
    QCoreApplication::processEvents();

    std::printf("one record appended to a %d-record log open in Varscan, medians of %d:\n",
                kRecords, appends);
    Measure(path, appends, "all rows shown");
    QueryCriteria criteria;
    criteria.UseConnectionName = true;
    criteria.ConnectionName = "Office dial-up";
    Form1->ShowQuery(criteria);
    QCoreApplication::processEvents();
    Measure(path, appends, "under a query");
    delete Form1;
    return 0;
}
