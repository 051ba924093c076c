#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "logs/QueryCriteria.h"
#include "report/core/ReportArguments.h"
#include "report/core/ReportEnvironment.h"
#include "report/core/ReportMessages.h"
#include "report/core/ReportOutput.h"
#include "report/core/ReportSources.h"

namespace varnel {

// What a writer writes for: the options, the logs read, where the text goes.
struct WriterContext {
    const ReportOptions& options;
    const std::vector<ReportSource>& sources;
    ReportOutput& out;
    const ReportEnvironment& environment;

    std::string text(const char* context, const char* source) const {
        return LocalText(environment, context, source);
    }
};

// One view in one format: handed the records of the logs block by block, it
// writes when they are all read (or as they come, where it can).
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    // count whole records read in place, of which those that pass the
    // matcher (all without one) are reported.
    virtual void add(const std::uint8_t* records, std::size_t count, std::size_t source,
                     const CriteriaMatcher* matcher) = 0;
    virtual void finish() = 0;
};

// A writer that takes one record at a time; the loop over a block of records

// A writer that takes one record at a time; the loop over a block of records
// is made here, so that each writer's own add can be inlined into it.
template <typename Writer>
class RecordWriter : public ReportWriter {
public:
    void add(const std::uint8_t* records, std::size_t count, std::size_t source,
             const CriteriaMatcher* matcher) override {
        auto& writer = static_cast<Writer&>(*this);
        for (std::size_t i = 0; i < count; ++i) {
            const RecordView record(records + i * kConnectionRecordSize);
            if (!matcher || (*matcher)(record))
                writer.addRecord(record, source);
        }
    }
};

// The writer of the options' view and format.
std::unique_ptr<ReportWriter> MakeReportWriter(const WriterContext& context);

}  // namespace varnel
