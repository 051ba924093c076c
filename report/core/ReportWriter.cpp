/*
 * Picks the writer for the options. Every view other than the list goes to SummaryWriter, which
 * handles its own formats. The list view picks a writer by format, and text is used for any format
 * not matched.
 */
#include "report/core/ReportWriter.h"

#include "report/core/ListWriters.h"
#include "report/core/OpenMetricsWriter.h"
#include "report/core/SummaryWriter.h"

namespace varnel {

std::unique_ptr<ReportWriter> MakeReportWriter(const WriterContext& context) {
    if (context.options.view != ReportView::List)
        return std::make_unique<SummaryWriter>(context);
    switch (context.options.format) {
        case ReportFormat::Csv:
            return MakeListCsvWriter(context);
        case ReportFormat::Json:
            return MakeListJsonWriter(context);
        case ReportFormat::OpenMetrics:
            return MakeOpenMetricsWriter(context);
        default:
            return MakeListTextWriter(context);
    }
}

}  // namespace varnel
