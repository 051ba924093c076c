#pragma once

#include <memory>

#include "report/core/ReportWriter.h"

namespace varnel {

// Counters per log user and connection name in the OpenMetrics text, which
// a node exporter's textfile collector also reads.
std::unique_ptr<ReportWriter> MakeOpenMetricsWriter(const WriterContext& context);

}  // namespace varnel
