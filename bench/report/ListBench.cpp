// The whole varnel-report program listing logs of 1,000,000 and 5,000,000
// records, each run a child process measured by wait4: wall time, processor
// time and peak resident memory of the text list, of the text list read by
// `head -3` (the reader takes three lines and goes away), of the CSV list,
// and of `cat` of the same file as the yardstick. Output goes to /dev/null.
// Exits 1 when the CSV list costs more than twice `cat` (processor time,
// medians) or the memory of a list grows with the number of records.
//
// Usage: bench_report_list [--rounds N] [--only-1m] [PROGRAM]
// PROGRAM defaults to the varnel-report built beside it, so an older build
// can be measured the same way.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/Clocks.h"
#include "bench/support/OfficeLog.h"
#include "bench/support/PlainRead.h"
#include "common/DateTime.h"

namespace {

using varnel::bench::Median;

constexpr double kCsvLimit = 2.0;
constexpr double kGrowthLimitMb = 2.0;  // allocator noise, not a per-record cost

struct Run {
    double wall = 0;
    double cpu = 0;  // user and system time of the child
    double peakMb = 0;
    bool ok = false;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs argv with standard output to /dev/null, or to a pipe of which this
// process reads `lines` lines and then closes its end.
Run RunChild(const std::vector<std::string>& arguments, int lines) {
    int pipeEnds[2] = {-1, -1};
    if (lines > 0 && ::pipe(pipeEnds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = lines > 0 ? pipeEnds[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(out, STDOUT_FILENO);
        if (lines > 0) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        // As a shell starts a pipeline: the reader's going away is SIGPIPE
        // by default, which varnel-report sets aside itself.
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    if (lines > 0) {
        ::close(pipeEnds[1]);
        char c = 0;
        int seen = 0;
        while (seen < lines && ::read(pipeEnds[0], &c, 1) == 1) {
            if (c == '\n')
                ++seen;
        }
        ::close(pipeEnds[0]);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Figures {
    std::vector<double> wall, cpu, peak;
    bool ok = true;
    void add(const Run& run) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
        peak.push_back(run.peakMb);
        ok = ok && run.ok;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool only1m = false;
    std::string program = VARNEL_REPORT_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only-1m") == 0)
            only1m = true;
        else
            program = argv[i];
    }
    const char* dir = std::getenv("VARNEL_BENCH_DIR");
    const std::string folder = dir && *dir ? dir : "/tmp";

    struct Size {
        std::size_t records;
        const char* name;
    };
    std::vector<Size> sizes = {{1000000, "1,000,000"}};
    if (!only1m)
        sizes.push_back({5000000, "5,000,000"});

    bool fast = true;
    std::vector<double> listPeaks;
    std::vector<double> csvPeaks;
    std::printf(
        "%s, medians of %d rounds (wall and processor time of the whole program, peak "
        "memory by wait4)\n",
        program.c_str(), rounds);
    for (const Size& size : sizes) {
        const std::string log =
            folder + "/varnel-report-list-bench-" + std::to_string(size.records) + ".vrd";
        if (!varnel::bench::WriteOfficeLog(log, size.records, varnel::EncodeDate(2014, 1, 1))) {
            std::fprintf(stderr, "cannot write the log in %s\n", folder.c_str());
            return 2;
        }
        std::vector<char> buffer(256 * 1024);
        varnel::bench::PlainSequentialRead(log.c_str(), buffer);  // into the page cache

        struct Case {
            const char* name;
            std::vector<std::string> arguments;
            int lines;
            Figures figures;
        };
        std::vector<Case> cases = {
            {"cat FILE", {"cat", log}, 0, {}},
            {"text list", {program, log}, 0, {}},
            {"text list | head -3", {program, log}, 3, {}},
            {"CSV list", {program, "--format", "csv", log}, 0, {}},
        };
        // Alternated, so a burst of other work on a shared machine falls on all.
        for (int round = 0; round < rounds; ++round) {
            for (Case& c : cases)
                c.figures.add(RunChild(c.arguments, c.lines));
        }
        std::remove(log.c_str());

        std::printf("%s records (%.0f MB):\n", size.name,
                    static_cast<double>(size.records) * 816 / 1e6);
        for (const Case& c : cases) {
            std::printf("  %-20s %8.2f s wall %8.2f s cpu %8.1f MB peak%s\n", c.name,
                        Median(c.figures.wall), Median(c.figures.cpu), Median(c.figures.peak),
                        c.figures.ok ? "" : "  (FAILED)");
        }
        const double catCpu = Median(cases[0].figures.cpu);
        const double csvRatio = Median(cases[3].figures.cpu) / catCpu;
        std::printf("  CSV list / cat      %8.2fx wall %8.2fx cpu   (limit %.1fx on cpu time)\n",
                    Median(cases[3].figures.wall) / Median(cases[0].figures.wall), csvRatio,
                    kCsvLimit);
        fast = fast && csvRatio <= kCsvLimit && cases[1].figures.ok && cases[2].figures.ok &&
               cases[3].figures.ok;
        listPeaks.push_back(Median(cases[1].figures.peak));
        csvPeaks.push_back(Median(cases[3].figures.peak));
    }
    bool flat = true;
    if (listPeaks.size() == 2) {
        flat = listPeaks[1] - listPeaks[0] <= kGrowthLimitMb &&
               csvPeaks[1] - csvPeaks[0] <= kGrowthLimitMb;
        std::printf(
            "memory from 1,000,000 to 5,000,000 records: text list %+.1f MB, CSV list "
            "%+.1f MB (limit +%.0f MB)\n",
            listPeaks[1] - listPeaks[0], csvPeaks[1] - csvPeaks[0], kGrowthLimitMb);
    }
    if (!fast)
        std::printf("MISSED: the CSV list costs more than %.1f times cat, or a run failed\n",
                    kCsvLimit);
    if (!flat)
        std::printf("MISSED: memory grows with the number of records\n");
    return fast && flat ? 0 : 1;
}
