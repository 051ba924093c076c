/*
 * Runs one report from a command line. ReportMain drops the program name, parses the rest and
 * settles in order the usage errors, --help, a --png the build cannot draw, --version and a chart
 * module that cannot load, before any log is read. RunReport then feeds each source's raw record
 * batches to one writer, with the optional filter, and stops reading as soon as the output takes
 * no more. It finishes the writer, draws the merged chart for --png, flushes, and turns any write
 * failure into the exit status, treating a closed pipe as success.
 */
#include "report/core/ReportCommand.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/ConnectionLog.h"
#include "logs/ExportText.h"
#include "logs/QueryCriteria.h"
#include "logs/UsageSummary.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "report/core/ReportMessages.h"
#include "report/core/ReportOutput.h"
#include "report/core/ReportSources.h"
#include "report/core/ReportWriter.h"
#include "report/core/SummaryWriter.h"

namespace varnel {

namespace {

// With no Use flag set, RunReport hands the writer a null matcher, so records are not run through
// the criteria at all.
bool AnyFilter(const QueryCriteria& c) {
    return c.UseConnectionName || c.UsePhoneNumber || c.UsePhonePrefix || c.UseDeviceType ||
           c.UseDeviceName || c.UsePeriod || c.UseUsername;
}

}  // namespace

// Only the log folder and login name are set. No translation gives the English texts, and the
// system's users and clock are used. With no drawChart, ReportMain refuses --png.
ReportEnvironment DefaultReportEnvironment() {
    return {[] { return LogFolder(); }, [] { return GetWindowsUsername(); }, {}, {}, {}, {}, {}};
}

int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err,
              const ReportEnvironment& environment) {
    // A failed source only sets the status to kExitFileError. The other sources are still
    // reported.
    int status = kExitOk;
    std::vector<ReportSource> sources;
    // Failure does not stop the run: the report goes on over whatever sources holds.
    if (!FindReportSources(options, environment, sources, err))
        status = kExitFileError;

    ReportOutput output(out);
    const WriterContext context{options, sources, output, environment};
    const std::unique_ptr<ReportWriter> writer = MakeReportWriter(context);
    // Built once from the criteria and shared by every source and batch.
    const std::optional<CriteriaMatcher> matcher =
        AnyFilter(options.criteria) ? std::optional<CriteriaMatcher>(options.criteria)
                                    : std::nullopt;

    // The index goes with each batch to the writer, so it can tell which source the records came
    // from.
    for (std::size_t source = 0; source < sources.size(); ++source) {
        const std::string& path = sources[source].path;
        LogReader reader;
        // "-" is standard input, as for other Unix tools; a file of that name is "./-".
        const bool opened =
            path == "-" ? reader.openStream(StandardInputFile()) : reader.open(path);
        if (!opened) {
            ReportError(
                err, path,
                path == "-"
                    ? LocalMessage(
                          environment,
                          QT_TRANSLATE_NOOP("ReportCommand", "standard input cannot be read"), {})
                    : OpenFailureReason(path, environment));
            status = kExitFileError;
            continue;
        }
        LogHeader header;
        if (!reader.readHeader(header)) {
            ReportError(
                err, path,
                LocalMessage(environment,
                             QT_TRANSLATE_NOOP("ReportCommand",
                                               "not a log file (shorter than the 40-byte header)"),
                             {}));
            status = kExitFileError;
            continue;
        }
        std::size_t count = 0;
        // Each call yields a pointer to count raw records; a null pointer ends the file.
        while (const std::uint8_t* raw = reader.nextRawRecords(count)) {
            writer->add(raw, count, source, matcher ? &*matcher : nullptr);
            // Nobody reads any more (`| head`): no reason to read on.
            if (output.error() != 0)
                break;
        }
        // Leaves the source loop too, so no later file is opened once output has failed.
        if (output.error() != 0)
            break;
    }
    // Called even when every source failed or output broke, so the writer can close what it began.
    writer->finish();
    if (!options.pngPath.empty()) {
        const auto* summary = static_cast<const SummaryWriter*>(writer.get());
        // The chart sums the users of --all-users per period.
        std::map<DateTime, PeriodUsage> merged;
        for (const PeriodUsage& usage : summary->summary().periods()) {
            auto [place, added] = merged.try_emplace(usage.period.first, usage);
            // The merged period stands for no single group.
            place->second.group = 0;
            if (!added)
                place->second.totals.add(usage.totals);
        }
        std::vector<PeriodUsage> periods;
        for (const auto& [first, usage] : merged)
            periods.push_back(usage);
        // The request points at the local vector, which lives only through the drawChart call
        // below.
        const UsageChartRequest request{&periods, summary->summary().rule(), options.pngPath,
                                        options.pngWidth, options.pngHeight};
        // An unset drawChart counts as a failure here, as a refused draw does.
        if (!environment.drawChart || !environment.drawChart(request)) {
            ReportError(
                err, options.pngPath,
                LocalMessage(environment,
                             QT_TRANSLATE_NOOP("ReportCommand", "the chart could not be written"),
                             {}));
            status = kExitFileError;
        }
    }
    // Writes what is left in the buffer below the 64 KiB chunk.
    output.flush();
    if (output.error() == 0) {
        // The underlying stream is flushed only when the buffered write succeeded; its own failure
        // shows in out afterwards.
        out.flush();
        if (!out)
            output.flush();  // notes the stream's error
    }
    // Takes the errno the output recorded, or EIO when the stream failed without one.
    if (const int error = out ? 0 : (output.error() != 0 ? output.error() : errno)) {
        // A reader that went away took what it wanted, as `| head` does.
        if (error == EPIPE)
            return status;
        // Any other write error replaces the status with kExitFileError, even when every file was
        // read.
        err << kReportProgram << ": "
            << LocalMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand", "cannot write the report: %1"),
                            {std::strerror(error)})
            << '\n';
        return kExitFileError;
    }
    return status;
}

int ReportMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ReportEnvironment& environment) {
    // An empty vector, with no program name, gives empty rest.
    const std::vector<std::string> rest(
        arguments.empty() ? arguments.begin() : arguments.begin() + 1, arguments.end());
    const ParsedArguments parsed = ParseReportArguments(rest);
    if (!parsed.options) {
        // The arguments are the user's own bytes: kept safe for the terminal.
        std::vector<std::string> arguments;
        // Each argument is made safe for the terminal before it is put into the message, not
        // afterwards.
        for (const std::string& argument : parsed.errorArguments)
            AppendTerminalText(arguments.emplace_back(), argument);
        std::string message;
        // Without a format only the English reason is shown, made safe for the terminal.
        if (parsed.errorFormat)
            message = LocalMessage(environment, parsed.errorFormat, arguments);
        else
            AppendTerminalText(message, parsed.error);
        err << kReportProgram << ": " << message << '\n'
            << LocalMessage(
                   environment,
                   QT_TRANSLATE_NOOP("ReportCommand", "Try '%1 --help' for more information."),
                   {kReportProgram})
            << '\n';
        return kExitUsage;
    }
    // --help is checked before the chart and --version checks, so it wins over both.
    if (parsed.options->help) {
        out << LocalText(environment, "ReportCommand", ReportUsageText().c_str()) << std::flush;
        // The exit status reports whether the help text could be written.
        return out ? kExitOk : kExitFileError;
    }
    // A build without drawChart rejects --png as a usage error (status 2), even together with
    // --version.
    if (!parsed.options->pngPath.empty() && !environment.drawChart) {
        err << kReportProgram << ": "
            << LocalMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand",
                                              "this varnel-report was built without charts; "
                                              "--png is not available"),
                            {})
            << '\n';
        return kExitUsage;
    }
    if (parsed.options->version) {
        out << kReportProgram << ' ' << VARNEL_VERSION_TEXT << '\n' << std::flush;
        return out ? kExitOk : kExitFileError;
    }
    // Skipped when prepareChart is unset. A failure exits with 1 before any log is read.
    if (std::string error; !parsed.options->pngPath.empty() && environment.prepareChart &&
                           !environment.prepareChart(error)) {
        // Said before the logs are read: an installation without its chart
        // module cannot draw, however long the report takes.
        std::string reason;
        AppendTerminalText(reason, error);
        err << kReportProgram << ": "
            << LocalMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand",
                                              "--png cannot draw: the chart module cannot be "
                                              "loaded: %1"),
                            {reason})
            << '\n';
        return kExitFileError;
    }
    return RunReport(*parsed.options, out, err, environment);
}

}  // namespace varnel
