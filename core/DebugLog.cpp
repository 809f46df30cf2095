#include "DebugLog.h"

#include <cstdarg>
#include <cstdio>

namespace DebugLog {

namespace {
// One shared message buffer: a message holds at most 1023 characters.
char g_szMessage[1024];
}  // namespace

void Write(const char* szPath, const char* szFormat, ...) {
    if (szPath == nullptr || szPath[0] == '\0') return;
    va_list args;
    va_start(args, szFormat);
    vsnprintf(g_szMessage, sizeof(g_szMessage), szFormat, args);
    va_end(args);
    // Each message opens and closes the file, so the log is complete up to the last message.
    FILE* pFile = fopen(szPath, "a+");
    if (pFile == nullptr) return;
    fprintf(pFile, "%s", g_szMessage);
    fclose(pFile);
}

}  // namespace DebugLog
