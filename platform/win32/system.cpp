// The process layer of the Win32 stand-in: resources, dynamic libraries, the command line,
// the millisecond clock, the local time and the reported Windows version.
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "resource_table.h"
#include "win32.h"
#include "win32_private.h"
#include "win32_testhooks.h"

namespace {

// ---- Resources -------------------------------------------------------------------------------

// The program's own module handle; resources are looked up only in it.
HMODULE const kProgramModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));

const Win32ResourceEntry* g_pTestResources = nullptr;
size_t g_nTestResources = 0;
bool g_bTestResources = false;

const Win32ResourceEntry* ResourceTable(size_t* pCount) {
    if (g_bTestResources) {
        *pCount = g_nTestResources;
        return g_pTestResources;
    }
    if (fellumbra_resource_table != nullptr) return fellumbra_resource_table(pCount);
    *pCount = 0;
    return nullptr;
}

bool TypeMatches(const Win32ResourceEntry& entry, LPCSTR lpType) {
    if (IS_INTRESOURCE(lpType)) return entry.nTypeNumber != 0 && entry.nTypeNumber == static_cast<int>(LOWORD(lpType));
    return entry.nTypeNumber == 0 && entry.szTypeName != nullptr && strcasecmp(entry.szTypeName, lpType) == 0;
}

// ---- Modules ---------------------------------------------------------------------------------

// Pseudo modules: the Direct3D runtime stands for the OpenGL library, USER32 is a table of our own.
struct Module {
    enum Kind { kShared, kUser32 } kind;
    void* pHandle;
};

Module g_User32 = {Module::kUser32, nullptr};

std::string g_OpenGLLibrary;
std::string g_LibraryDirectory;

struct Export {
    const char* szName;
    FARPROC pfn;
    bool bMultiMonitor;  // one of the functions that older systems lack
};

bool g_bMultiMonitorFunctions = true;

template <typename T>
FARPROC AsFarProc(T pfn) {
    return reinterpret_cast<FARPROC>(pfn);
}

const Export kUser32Exports[] = {
    {"GetSystemMetrics", AsFarProc(&GetSystemMetrics), false},
    {"MonitorFromWindow", AsFarProc(&MonitorFromWindow), true},
    {"MonitorFromRect", AsFarProc(&MonitorFromRect), true},
    {"MonitorFromPoint", AsFarProc(&MonitorFromPoint), true},
    {"EnumDisplayMonitors", AsFarProc(&EnumDisplayMonitors), true},
    {"GetMonitorInfoA", AsFarProc(&GetMonitorInfoA), true},
    {"EnumDisplayDevicesA", AsFarProc(&EnumDisplayDevicesA), true},
    {"EnumDisplaySettingsA", AsFarProc(&EnumDisplaySettingsA), false},
};

bool NameIs(LPCSTR lpName, const char* szExpected) {
    // Module names compare without regard to case or a ".dll" ending.
    std::string name = lpName;
    std::string expected = szExpected;
    auto strip = [](std::string& s) {
        if (s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".dll") == 0) s.resize(s.size() - 4);
    };
    strip(name);
    strip(expected);
    return strcasecmp(name.c_str(), expected.c_str()) == 0;
}

HMODULE OpenShared(const char* szPath) {
    void* pHandle = dlopen(szPath, RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) return nullptr;
    return reinterpret_cast<HMODULE>(new Module{Module::kShared, pHandle});
}

// ---- Command line, clock, version ----------------------------------------------------------

std::string g_CommandLine;
char* g_pCommandLineBuffer = nullptr;

bool g_bFakeClock = false;
DWORD g_dwFakeNow = 0;

bool g_bFakeLocalTime = false;
SYSTEMTIME g_FakeLocalTime = {};

DWORD g_dwPlatformId = VER_PLATFORM_WIN32_NT;
DWORD g_dwLastError = 0;

}  // namespace

// ---- Resources ---------------------------------------------------------------------------------

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName == nullptr) return kProgramModule;
    if (NameIs(lpModuleName, "USER32")) return reinterpret_cast<HMODULE>(&g_User32);
    return nullptr;
}

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    if (hModule != nullptr && hModule != kProgramModule) return nullptr;
    if (lpName == nullptr || lpType == nullptr || !IS_INTRESOURCE(lpName)) return nullptr;
    size_t nCount = 0;
    const Win32ResourceEntry* pTable = ResourceTable(&nCount);
    for (size_t i = 0; i < nCount; ++i) {
        if (pTable[i].nId == static_cast<int>(LOWORD(lpName)) && TypeMatches(pTable[i], lpType))
            return reinterpret_cast<HRSRC>(const_cast<Win32ResourceEntry*>(&pTable[i]));
    }
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (hResInfo == nullptr) return nullptr;
    return reinterpret_cast<HGLOBAL>(hResInfo);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    if (hResData == nullptr) return nullptr;
    const auto* pEntry = reinterpret_cast<const Win32ResourceEntry*>(hResData);
    return const_cast<unsigned char*>(pEntry->pBegin);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (hResInfo == nullptr) return 0;
    const auto* pEntry = reinterpret_cast<const Win32ResourceEntry*>(hResInfo);
    return static_cast<DWORD>(pEntry->pEnd - pEntry->pBegin);
}

// ---- Dynamic libraries -------------------------------------------------------------------------

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || lpLibFileName[0] == '\0') return nullptr;
    if (NameIs(lpLibFileName, "USER32")) return reinterpret_cast<HMODULE>(&g_User32);
    if (NameIs(lpLibFileName, "d3d9")) {
        // The Direct3D runtime is there when the OpenGL library can be loaded.
        if (!g_OpenGLLibrary.empty()) return OpenShared(g_OpenGLLibrary.c_str());
        HMODULE h = OpenShared("libGL.so.1");
        return h != nullptr ? h : OpenShared("libOpenGL.so.0");
    }
    int fdTemp = Win32Private_TempFileDescriptor(lpLibFileName);
    if (fdTemp >= 0) {
        // A temporary file of ours is loaded through its descriptor, never by its name.
        char szPath[64];
        snprintf(szPath, sizeof szPath, "/proc/self/fd/%d", fdTemp);
        HMODULE h = OpenShared(szPath);
        if (h == nullptr)
            fprintf(stderr, "fellumbra: the library %s could not be loaded: %s\n", lpLibFileName, dlerror());
        return h;
    }
    if (strchr(lpLibFileName, '/') == nullptr && !g_LibraryDirectory.empty()) {
        std::string path = g_LibraryDirectory + "/" + lpLibFileName;
        if (access(path.c_str(), F_OK) == 0) return OpenShared(path.c_str());
    }
    return OpenShared(lpLibFileName);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule == nullptr || lpProcName == nullptr || IS_INTRESOURCE(lpProcName)) return nullptr;
    if (hModule == kProgramModule) return nullptr;
    auto* pModule = reinterpret_cast<Module*>(hModule);
    if (pModule->kind == Module::kUser32) {
        for (const Export& e : kUser32Exports)
            if (strcmp(e.szName, lpProcName) == 0)
                return g_bMultiMonitorFunctions || !e.bMultiMonitor ? e.pfn : nullptr;
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(dlsym(pModule->pHandle, lpProcName));
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == nullptr || hLibModule == kProgramModule) return FALSE;
    auto* pModule = reinterpret_cast<Module*>(hLibModule);
    if (pModule->kind == Module::kUser32) return TRUE;
    dlclose(pModule->pHandle);
    delete pModule;
    return TRUE;
}

// ---- Process -----------------------------------------------------------------------------------

int __argc = 0;
char** __argv = nullptr;

void Win32Private_SetCommandLineFromArgs(int argc, char** argv) {
    __argc = argc;
    __argv = argv;
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        const char* szArg = argv[i];
        if (i == 0 && strchr(szArg, ' ') != nullptr) {
            line += '"';
            line += szArg;
            line += '"';
        } else {
            line += szArg;
        }
    }
    Win32Test::SetCommandLine(line.c_str());
}

LPSTR WINAPI GetCommandLineA() {
    if (g_pCommandLineBuffer == nullptr) Win32Test::SetCommandLine("");
    return g_pCommandLineBuffer;
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                            LPFILETIME lpUserTime) {
    if (hProcess != GetCurrentProcess() || !lpKernelTime || !lpUserTime) return FALSE;
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return FALSE;
    auto toFileTime = [](const timeval& tv, LPFILETIME pOut) {
        const uint64_t n = static_cast<uint64_t>(tv.tv_sec) * 10000000u + static_cast<uint64_t>(tv.tv_usec) * 10u;
        pOut->dwLowDateTime = static_cast<DWORD>(n);
        pOut->dwHighDateTime = static_cast<DWORD>(n >> 32);
    };
    if (lpCreationTime) *lpCreationTime = FILETIME{0, 0};
    if (lpExitTime) *lpExitTime = FILETIME{0, 0};
    toFileTime(usage.ru_stime, lpKernelTime);
    toFileTime(usage.ru_utime, lpUserTime);
    return TRUE;
}

DWORD WINAPI GetLastError() { return g_dwLastError; }
void WINAPI SetLastError(DWORD dwErrCode) { g_dwLastError = dwErrCode; }

// ---- Time --------------------------------------------------------------------------------------

DWORD WINAPI timeGetTime() {
    if (g_bFakeClock) return g_dwFakeNow;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    timespec ts;
    ts.tv_sec = dwMilliseconds / 1000;
    ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (g_bFakeLocalTime) {
        *lpSystemTime = g_FakeLocalTime;
        return;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000L);
}

// ---- Version -----------------------------------------------------------------------------------

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
        return FALSE;
    lpVersionInformation->dwPlatformId = g_dwPlatformId;
    if (g_dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        lpVersionInformation->dwMajorVersion = 4;
        lpVersionInformation->dwMinorVersion = 10;
        lpVersionInformation->dwBuildNumber = 2222;
    } else {
        lpVersionInformation->dwMajorVersion = 5;
        lpVersionInformation->dwMinorVersion = 1;
        lpVersionInformation->dwBuildNumber = 2600;
    }
    lpVersionInformation->szCSDVersion[0] = '\0';
    return TRUE;
}

// ---- Test hooks --------------------------------------------------------------------------------

namespace Win32Test {

void SetFakeClock(bool bEnabled, DWORD dwNow) {
    g_bFakeClock = bEnabled;
    g_dwFakeNow = dwNow;
}

void AdvanceFakeClock(DWORD dwMs) { g_dwFakeNow += dwMs; }

void SetFakeLocalTime(const SYSTEMTIME* pTime) {
    g_bFakeLocalTime = pTime != nullptr;
    if (pTime != nullptr) g_FakeLocalTime = *pTime;
}

void SetPlatformId(DWORD dwPlatformId) { g_dwPlatformId = dwPlatformId; }

void SetMultiMonitorFunctions(bool bPresent) { g_bMultiMonitorFunctions = bPresent; }

void SetOpenGLLibraryName(const char* szName) { g_OpenGLLibrary = szName != nullptr ? szName : ""; }

void SetLibraryDirectory(const char* szDir) { g_LibraryDirectory = szDir != nullptr ? szDir : ""; }

void SetResourceTable(const Win32ResourceEntry* pEntries, size_t nCount) {
    g_bTestResources = pEntries != nullptr;
    g_pTestResources = pEntries;
    g_nTestResources = nCount;
}

void SetCommandLine(const char* szCommandLine) {
    g_CommandLine = szCommandLine != nullptr ? szCommandLine : "";
    delete[] g_pCommandLineBuffer;
    g_pCommandLineBuffer = new char[g_CommandLine.size() + 1];
    memcpy(g_pCommandLineBuffer, g_CommandLine.c_str(), g_CommandLine.size() + 1);
}

}  // namespace Win32Test
