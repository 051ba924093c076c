// varnel-report: usage reports of Varnel logs from the command line.

#include <iostream>
#include <string>
#include <vector>

#include <QString>
#include <QTranslator>

#include "gui/Translations.h"
#include "platform/ProcessInfo.h"
#include "platform/StandardStreams.h"
#include "report/core/ReportCommand.h"

#ifdef VARNEL_REPORT_CHARTS
#include <QApplication>
#include <QFile>
#include <QString>

#include "charts/UsageChart.h"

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

// The chart is drawn as Varscan's usage window draws it, offscreen (on Linux no
// display is needed), and Qt's remarks about the missing window system stay out of the
// report's error output.
// The chart is a picture for people: its titles and axes are in the reader's
// language, as the text tables are (translation null keeps the English ones).
bool DrawChart(const varnel::UsageChartRequest& request, char** argv, QTranslator* translation) {
    qputenv("QT_QPA_PLATFORM", kChartPlatform);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "varnel-report: " << text.toStdString() << '\n';
    });
    int argc = 1;
    QApplication application(argc, argv);
    if (translation)
        QApplication::installTranslator(translation);
    return varnel::SaveUsageChart(*request.periods, request.rule, PathText(request.path),
                                  QSize(request.width, request.height));
}

}  // namespace
#endif

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // A reader that goes away (`| head`) ends the report through EPIPE, which
    // it takes as the end of the output; a console gets the UTF-8 texts whole.
    varnel::PrepareStandardStreams();
    const std::vector<std::string> arguments = varnel::ProgramArguments(argc, argv);
    varnel::ReportEnvironment environment = varnel::DefaultReportEnvironment();
    // No application object here (a report needs none), so the texts are looked
    // up in the translation directly.
    QTranslator translator;
    const QString programFolder = QString::fromStdString(varnel::ExecutableFolder());
    const bool translated =
        varnel::PersianWanted() &&
        varnel::LoadProgramTranslation(translator, QStringLiteral("varnel-report"), programFolder);
    if (translated)
        environment.translate = [&translator](const char* context, const char* source) {
            return translator.translate(context, source).toStdString();
        };
#ifdef VARNEL_REPORT_CHARTS
    environment.drawChart = [argv, &translator,
                             translated](const varnel::UsageChartRequest& request) {
        return DrawChart(request, argv, translated ? &translator : nullptr);
    };
#endif
    return varnel::ReportMain(arguments, std::cout, std::cerr, environment);
}
