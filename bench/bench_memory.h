// The process's memory as the system counts it, for the benchmarks: a
// figure of /proc/self/status and a reset of the peak resident size.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace hmi::bench {

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 without it.
inline long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    }
    return -1;
}

// Sets the peak resident size (VmHWM) back to the current one.
inline void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace hmi::bench
