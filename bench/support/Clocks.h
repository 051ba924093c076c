#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace varnel::bench {

// Wall and processor time, in seconds. A benchmark on a shared machine is
// judged on processor time; wall time also counts the other programs.
struct Clocks {
    double wall;
    double cpu;
};

inline Clocks ClocksNow() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(wall).count(),
            static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
}

// What running f costs.
template <typename F>
Clocks Timed(F f) {
    const Clocks before = ClocksNow();
    f();
    const Clocks after = ClocksNow();
    return {after.wall - before.wall, after.cpu - before.cpu};
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace varnel::bench
