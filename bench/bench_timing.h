// The stopwatch of the latency benchmarks: milliseconds since a start, and
// the median of the runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace hmi::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace hmi::bench
