// The chart drawing of varnel-report --png, loaded by the program from its own
// folder only when a chart is asked for (report/core/ChartModule.h).

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTranslator>

#include <iostream>
#include <string>
#include <type_traits>

#include "charts/UsageChart.h"
#include "report/core/ChartModule.h"

namespace {

// The report's paths are the system's: UTF-8 on Windows (ProgramArguments),
// the file system's bytes on Linux.
// The chart is drawn without a window on the platform plugin named here:
// offscreen on Linux, where there may be no display; on Windows the system's
// own, which every session can draw on and which finds the system's fonts
// (the offscreen plugin there looks in Qt's folder only, and draws boxes).
#ifdef _WIN32
QString PathText(const std::string& path) {
    return QString::fromStdString(path);
}
constexpr const char* kChartPlatform = "windows";
#else
QString PathText(const std::string& path) {
    return QFile::decodeName(path.c_str());
}
constexpr const char* kChartPlatform = "offscreen";
#endif

}  // namespace

// The chart is drawn as Varscan's usage window draws it, without a window, and
// Qt's remarks about the missing window system stay out of the report's error
// output. The chart is a picture for people: its titles and axes are in the
// reader's language, as the text tables are.
extern "C" Q_DECL_EXPORT bool VarnelReportDrawChart(const varnel::UsageChartRequest* request,
                                                    QTranslator* translation) {
    static_assert(std::is_same_v<decltype(&VarnelReportDrawChart), varnel::ChartModuleEntry>,
                  "the entry point the program resolves");
    qputenv("QT_QPA_PLATFORM", kChartPlatform);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "varnel-report: " << text.toStdString() << '\n';
    });
    static char programName[] = "varnel-report";
    char* argv[] = {programName, nullptr};
    int argc = 1;
    QApplication application(argc, argv);
    if (translation)
        QApplication::installTranslator(translation);
    return varnel::SaveUsageChart(*request->periods, request->rule, PathText(request->path),
                                  QSize(request->width, request->height));
}
