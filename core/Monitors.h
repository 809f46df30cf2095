// The monitor table's platform functions: the seven multi-monitor functions of USER32, looked up
// by name and used only when all of them exist, and the two that every system has.
#pragma once

#include "platform/win32/win32.h"

class CSaverCore;

struct MultiMonFunctions {
    int(WINAPI* pfnGetSystemMetrics)(int);
    HMONITOR(WINAPI* pfnMonitorFromWindow)(HWND, DWORD);
    HMONITOR(WINAPI* pfnMonitorFromRect)(LPCRECT, DWORD);
    HMONITOR(WINAPI* pfnMonitorFromPoint)(POINT, DWORD);
    BOOL(WINAPI* pfnEnumDisplayMonitors)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
    BOOL(WINAPI* pfnGetMonitorInfoA)(HMONITOR, LPMONITORINFO);
    BOOL(WINAPI* pfnEnumDisplayDevicesA)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
    bool bPresent;  // all seven were found; otherwise every pointer is null
};

// Finds one function by name (GetProcAddress on USER32 for the program).
typedef FARPROC (*MultiMonLookup)(LPCSTR szName);
void LookUpMultiMonFunctions(MultiMonLookup pfnLookup, MultiMonFunctions* pOut);

// The functions used whether or not the multi-monitor ones exist.
struct MonitorBaseFunctions {
    BOOL(WINAPI* pfnEnumDisplaySettingsA)(LPCSTR, DWORD, DEVMODEA*);
    int(WINAPI* pfnGetSystemMetrics)(int);
};

// Fills the core's monitor table with the given functions.
void FillMonitorTable(CSaverCore* pCore, const MultiMonFunctions& multi, const MonitorBaseFunctions& base);

// The handle of the primary screen's monitor when the multi-monitor functions are missing.
#define PRIMARY_MONITOR_SUBSTITUTE ((HMONITOR)(uintptr_t)0x12340042)
