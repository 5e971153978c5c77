// The stopwatches of the benchmarks: time since a start in seconds,
// milliseconds or nanoseconds, a thread's CPU time, the median of the runs,
// and a barrier that keeps the compiler from folding a timed loop away.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace hmi::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

inline double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double ns_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Processor time in milliseconds: the whole process's (every thread), or
// with CLOCK_THREAD_CPUTIME_ID the calling thread's. On a shared machine it
// counts the work alone, not the time spent waiting for a core.
inline double cpu_ms(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The CPU time the thread of this process whose name begins with `name`
// has used so far, in seconds (the first figure of its schedstat: the
// nanoseconds it has run); -1 when there is no such thread.
inline double thread_cpu_seconds(const char* name)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    double seconds = -1;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        if (!std::getline(std::ifstream(task + "/comm"), comm) || comm.compare(0, std::strlen(name), name) != 0)
            continue;
        long long ns = -1;
        if (std::ifstream(task + "/schedstat") >> ns)
            seconds = double(ns) / 1e9;
        break;
    }
    ::closedir(tasks);
    return seconds;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of the runs with the fastest and the slowest.
struct Spread {
    double median, lo, hi;
};

inline Spread spread(const std::vector<double>& v)
{
    return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// The 99th percentile of the runs.
inline double p99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// One row of a bench's table: the name, the median of the runs with its
// unit, and the fastest and slowest run.
inline void print_spread(const char* name, const std::vector<double>& v, const char* unit)
{
    const Spread s = spread(v);
    std::printf("%-44s median %12.2f %s  (%.2f .. %.2f)\n", name, s.median, unit, s.lo, s.hi);
}

// Makes the memory behind `p` look read and written, so results computed
// into it in one round are not folded across rounds.
inline void clobber(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}

// Hands a value on as one the compiler cannot see through: a constant passed
// to a timed function this way arrives as a run-time argument, as the inputs
// of the code measured beside it do.
template <class T>
inline T opaque(T v)
{
    asm volatile("" : "+r"(v));
    return v;
}

}  // namespace hmi::bench
