// The diagnostic log: printf-style lines appended to one file, off while its path is empty.
#pragma once

// The log path is a build setting of each executable; tests may set it at run time.
extern char g_szLogPath[256];

namespace DebugLog {
void Write(const char* szPath, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
}

// Appends one line to the program's log.
#define LOG(...) DebugLog::Write(g_szLogPath, __VA_ARGS__)
