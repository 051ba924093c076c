// Cost of one monitor tick (one listing, each connection's sample and tracker,
// as the engine ticks) and the monitor's memory over an hour of ticks.
//
//   tick_bench                      Google Benchmark run
//   tick_bench --ticks=N            N ticks on the Linux service and exit; under
//                                   valgrind --tool=callgrind --collect-atstart=no
//                                   the loop alone is counted (see run-bench.sh)
//
// As root the Linux service reads a private network namespace with 50 links:
// lo, 48 tun devices and one tun given the PPP link type. Otherwise it reads a
// fake /sys tree of the same shape (file reads only, no kernel links).
#include <net/if.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/ConnectionSet.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "monitor/linux/LinuxRemoteAccessService.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

using namespace varnel;
namespace fs = std::filesystem;

namespace {

// Scratch folder for the fake trees, the simulation files and the soak log; the process id in its
// name keeps runs that overlap apart, and main removes it all at exit.
const fs::path kScratch = fs::temp_directory_path() / ("tick-bench-" + std::to_string(::getpid()));
// Set by setUpLinks to "/sys" when kernel links were made, otherwise to the fake tree;
// linuxService reads it, so setUpLinks must run before any service is built.
std::string g_sysRoot;
// Descriptors of the tun devices; each link lasts only while its descriptor is open, so main
// closes them only after every benchmark has ticked.
std::vector<int> g_tuns;

// Makes one tun link and returns its descriptor, or -1 when the device or the ioctl fails; the
// zeroed request keeps the name terminated after strncpy.
int openTun(const std::string& name, bool ppp) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // A layer-3 tun with no packet-information header in front of each packet.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // For ppp0, TUNSETLINK gives the link the PPP type (ARPHRD_PPP), so the service reads the same
    // type 512 that fakeLinks writes by hand.
    if (::ioctl(fd, TUNSETIFF, &request) != 0 ||
        (ppp && ::ioctl(fd, TUNSETLINK, ARPHRD_PPP) != 0)) {
        ::close(fd);
        return -1;
    }
    // Reading the flags first and adding IFF_UP keeps the flags the kernel already set on the
    // link.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::ioctl(sock, SIOCGIFFLAGS, &request);
    request.ifr_flags |= IFF_UP;
    ::ioctl(sock, SIOCSIFFLAGS, &request);
    ::close(sock);
    return fd;
}

// Works only as root; the new network and mount namespaces keep the 49 links and the fresh sysfs
// mount out of the host.
bool realLinks() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return false;
    // Making / recursively private stops the new sysfs mount from reaching the host, and mounting
    // sysfs again shows this namespace's links rather than the host's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return false;
    for (int i = 0; i < 48; ++i)
        g_tuns.push_back(openTun("tun" + std::to_string(i), false));
    g_tuns.push_back(openTun("ppp0", true));
    // Success rests on the ppp0 tun alone, since the tick benchmark needs only that link to report
    // a connection.
    return g_tuns.back() >= 0;
}

// Fake links carry ARPHRD type numbers (772 loopback, 65534 for tun, 512 PPP) and hex interface
// flags; every link shares ifindex 1 and the same counters.
void fakeLinks() {
    auto link = [](const std::string& name, int type, const char* flags) {
        const fs::path folder = kScratch / "sys/class/net" / name;
        fs::create_directories(folder / "statistics");
        std::ofstream(folder / "type") << type << "\n";
        std::ofstream(folder / "flags") << flags << "\n";
        std::ofstream(folder / "ifindex") << "1\n";
        std::ofstream(folder / "statistics/tx_bytes") << "123456\n";
        std::ofstream(folder / "statistics/rx_bytes") << "654321\n";
    };
    link("lo", 772, "0x9");
    for (int i = 0; i < 48; ++i)
        link("tun" + std::to_string(i), 65534, "0x1091");
    link("ppp0", 512, "0x1091");
}

// The run, proc and etc/ppp roots stay empty either way, so only the links differ between the two
// modes.
void setUpLinks() {
    fs::create_directories(kScratch / "run");
    fs::create_directories(kScratch / "proc");
    fs::create_directories(kScratch / "etc/ppp/peers");
    if (realLinks()) {
        g_sysRoot = "/sys";
    } else {
        fakeLinks();
        g_sysRoot = (kScratch / "sys").string();
    }
}

// The D-Bus factory returns a connection named "none" that is never opened, so nothing answers for
// NetworkManager and connections come only from the links.
std::unique_ptr<LinuxRemoteAccessService> linuxService() {
    LinuxRasRoots roots{g_sysRoot, (kScratch / "run").string(), (kScratch / "proc").string(),
                        (kScratch / "etc/ppp").string()};
    return std::make_unique<LinuxRemoteAccessService>(
        roots, [] { return QDBusConnection(QStringLiteral("none")); });
}

// The service is captured by reference and must outlive the ConnectionSet; the clock is fixed and
// the interface hooks do nothing, so a tick costs only listing, sampling, tracking and appending.
ConnectionSetHooks hooksFor(RemoteAccessService& service,
                            std::function<void(const ConnectionRecord&)> append) {
    return ConnectionSetHooks{
        .list =
            [&service](std::vector<LiveConnection>& live) {
                return ListConnectedConnections(service, live);
            },
        .sample = [&service](const LiveConnection& live, ConnectionRecord& r,
                             ConnectionCounters& c) { SampleLiveConnection(service, live, r, c); },
        .now = [] { return 46000.0; },
        .isAutoUpdateChecked = [] { return false; },
        .startSilentUpdater = [] {},
        .appendRecord = std::move(append),
        .showConnectionFields = [] {},
        .setIconIndex = [](int) {},
        .refreshLiveLabels = [] {},
    };
}

void BM_TickLinuxService50Links(benchmark::State& state) {
    auto service = linuxService();
    ConnectionSet tracker(hooksFor(*service, [](const ConnectionRecord&) {}));
    for (auto _ : state)
        tracker.tick();
    // Checked once after the loop: a tracker that never saw ppp0 would have timed a tick with
    // nothing to follow.
    if (!tracker.isConnected())
        state.SkipWithError("the PPP link was not seen");
    state.SetLabel(g_sysRoot == "/sys" ? "kernel links" : "fake sysfs tree");
}
BENCHMARK(BM_TickLinuxService50Links)->MeasureProcessCPUTime()->UseRealTime();

void BM_TickSimulatedService(benchmark::State& state) {
    const std::string file = (kScratch / "simulation.txt").string();
    // Written once, so every tick samples the same unchanged connection.
    std::ofstream(file) << "[connection]\nname = Home ISP\nsent = 100\nreceived = 200\n";
    SimulatedRemoteAccessService service(file);
    ConnectionSet tracker(hooksFor(service, [](const ConnectionRecord&) {}));
    for (auto _ : state)
        tracker.tick();
}
BENCHMARK(BM_TickSimulatedService)->MeasureProcessCPUTime()->UseRealTime();

// VmRSS in kB from /proc/self/status; std::stol skips the spaces after the tag, and -1 means the
// line was not found.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// An hour of ticks at one a second, a connection coming up and ending every
// minute and appended to a real log file: resident memory must not grow.
void BM_ResidentMemoryOverAnHourOfTicks(benchmark::State& state) {
    const fs::path file = kScratch / "soak.txt";
    const std::string logPath = (kScratch / "soak.vrd").string();
    SimulatedRemoteAccessService service(file.string());
    const AppendEnvironment environment{[] { return true; }, [] { return 46000.0; },
                                        [](const std::string&) {}};
    ConnectionSet tracker(hooksFor(service, [&](const ConnectionRecord& record) {
        AppendConnectionRecord(record, logPath, "soak", environment);
    }));
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Each minute of 60 ticks: the connection is present for seconds 0 to 44, with sent
            // rising by 1000 a tick, then the file is empty for 15 ticks, so the connection ends
            // and its record is appended; 3600 ticks give 60 records.
            const int second = i % 60;
            std::ofstream(file) << (second < 45 ? "[connection]\nname = Soak\nsent = " +
                                                      std::to_string(second * 1000) + "\n"
                                                : std::string());
            tracker.tick();
        }
    };
    long before = 0;
    long after = 0;
    for (auto _ : state) {
        run(600);  // warm-up: allocator pools and file caches settle
        // Taken only after the warm-up, so the figure compares the two ends of the hour alone.
        before = residentKb();
        run(3600);
        after = residentKb();
    }
    state.counters["rss_before_kB"] = static_cast<double>(before);
    state.counters["rss_after_kB"] = static_cast<double>(after);
    state.counters["rss_growth_kB"] = static_cast<double>(after - before);
    // A margin of 64 kB absorbs small jitter in the resident size.
    if (after - before > 64)
        state.SkipWithError("resident memory grew over an hour of ticks");
}
// One iteration: the hour runs as fast as ticks allow, with no sleeping between them.
BENCHMARK(BM_ResidentMemoryOverAnHourOfTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setUpLinks();
    int status = 0;
    // Exactly one argument of the form --ticks=N; text that does not parse as a number gives 0
    // ticks.
    if (argc == 2 && std::strncmp(argv[1], "--ticks=", 8) == 0) {
        const long ticks = std::strtol(argv[1] + 8, nullptr, 10);
        auto service = linuxService();
        ConnectionSet tracker(hooksFor(*service, [](const ConnectionRecord&) {}));
        tracker.tick();  // first sight: caches filled outside the count
        // Starts collection, and the toggle after the loop stops it; without the valgrind header
        // the macro is empty and the loop simply runs.
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < ticks; ++i)
            tracker.tick();
        CALLGRIND_TOGGLE_COLLECT;
        std::printf("%ld ticks, connected=%d, links from %s\n", ticks,
                    tracker.isConnected() ? 1 : 0, g_sysRoot.c_str());
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    for (const int fd : g_tuns)
        ::close(fd);
    // Removes the fake trees, the simulation files and the soak log.
    fs::remove_all(kScratch);
    return status;
}
