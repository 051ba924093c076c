// varnel-report: usage reports of Varnel logs from the command line.

#include <iostream>
#include <string>
#include <vector>

#include <QString>
#include <QTranslator>

#include "gui/Translations.h"
#include "platform/ProcessInfo.h"
#include "platform/StandardStreams.h"
#include "report/core/ChartModule.h"
#include "report/core/ReportCommand.h"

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
#ifdef VARNEL_REPORT_CHART_MODULE
    varnel::ChartModule chart(programFolder.toStdString(), VARNEL_REPORT_CHART_MODULE);
    environment.prepareChart = [&chart](std::string& error) { return chart.load(error); };
    environment.drawChart = [&chart, &translator,
                             translated](const varnel::UsageChartRequest& request) {
        return chart.draw(request, translated ? &translator : nullptr);
    };
#endif
    return varnel::ReportMain(arguments, std::cout, std::cerr, environment);
}
