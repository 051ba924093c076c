#pragma once

#include <memory>

#include "report/core/ReportWriter.h"

// The list view: one row per connection.
namespace varnel {

// Aligned columns as the viewer's table shows them, with a totals row.
std::unique_ptr<ReportWriter> MakeListTextWriter(const WriterContext& context);
std::unique_ptr<ReportWriter> MakeListCsvWriter(const WriterContext& context);
std::unique_ptr<ReportWriter> MakeListJsonWriter(const WriterContext& context);

}  // namespace varnel
