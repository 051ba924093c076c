// The chart drawing of varnel-report --png, loaded by the program from its own
// folder only when a chart is asked for (report/core/ChartModule.h).

#include <QApplication>
#include <QString>
#include <QTranslator>

#include <iostream>
#include <type_traits>

#include "charts/UsageChart.h"
#include "report/core/ChartModule.h"

// The chart is drawn as Varscan's usage window draws it, offscreen: no display
// is needed, and Qt's remarks about the missing window system stay out of the
// report's error output. The chart is a picture for people: its titles and
// axes are in the reader's language, as the text tables are.
extern "C" Q_DECL_EXPORT bool VarnelReportDrawChart(const varnel::UsageChartRequest* request,
                                                    QTranslator* translation) {
    static_assert(std::is_same_v<decltype(&VarnelReportDrawChart), varnel::ChartModuleEntry>,
                  "the entry point the program resolves");
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
    return varnel::SaveUsageChart(*request->periods, request->rule,
                                  QString::fromLocal8Bit(request->path.c_str()),
                                  QSize(request->width, request->height));
}
