// Milliseconds since the calling process was started (exec), from its start time in /proc.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

// -1 when the start time cannot be read.
inline double MsSinceExec() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1.0;
    const size_t nParen = line.rfind(')');
    if (nParen == std::string::npos) return -1.0;
    // Fields after the command name start with field 3 (state); the start time is field 22.
    const char* p = line.c_str() + nParen + 1;
    unsigned long long nStart = 0;
    for (int nField = 3; nField <= 22 && *p; ++nField) {
        while (*p == ' ') ++p;
        if (nField == 22) nStart = strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double fTicks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9 - static_cast<double>(nStart) / fTicks) * 1000.0;
}
