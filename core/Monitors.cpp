// The monitor table: one entry per display device of the desktop, from which the saver makes one
// full-screen window per monitor.
#include <cstring>

#include "Monitors.h"
#include "SaverCore.h"

void LookUpMultiMonFunctions(MultiMonLookup pfnLookup, MultiMonFunctions* pOut) {
    // Cleared first, so a null lookup function leaves bPresent false and every pointer null.
    std::memset(pOut, 0, sizeof *pOut);
    if (!pfnLookup) return;
    // GetProcAddress yields an untyped function pointer; decltype takes the signature from the
    // field, so it is declared in one place only.
    pOut->pfnGetSystemMetrics = reinterpret_cast<decltype(pOut->pfnGetSystemMetrics)>(pfnLookup("GetSystemMetrics"));
    pOut->pfnMonitorFromWindow = reinterpret_cast<decltype(pOut->pfnMonitorFromWindow)>(pfnLookup("MonitorFromWindow"));
    pOut->pfnMonitorFromRect = reinterpret_cast<decltype(pOut->pfnMonitorFromRect)>(pfnLookup("MonitorFromRect"));
    pOut->pfnMonitorFromPoint = reinterpret_cast<decltype(pOut->pfnMonitorFromPoint)>(pfnLookup("MonitorFromPoint"));
    pOut->pfnEnumDisplayMonitors =
        reinterpret_cast<decltype(pOut->pfnEnumDisplayMonitors)>(pfnLookup("EnumDisplayMonitors"));
    pOut->pfnGetMonitorInfoA = reinterpret_cast<decltype(pOut->pfnGetMonitorInfoA)>(pfnLookup("GetMonitorInfoA"));
    pOut->pfnEnumDisplayDevicesA =
        reinterpret_cast<decltype(pOut->pfnEnumDisplayDevicesA)>(pfnLookup("EnumDisplayDevicesA"));
    pOut->bPresent = pOut->pfnGetSystemMetrics && pOut->pfnMonitorFromWindow && pOut->pfnMonitorFromRect &&
                     pOut->pfnMonitorFromPoint && pOut->pfnEnumDisplayMonitors && pOut->pfnGetMonitorInfoA &&
                     pOut->pfnEnumDisplayDevicesA;
    // Only all seven together are used.
    if (!pOut->bPresent) std::memset(pOut, 0, sizeof *pOut);
}

// Rebuilds the table from the start on each call. The loop ends when the enumeration runs out,
// when the table is full, or, without the multi-monitor functions, after one made-up primary
// device.
void FillMonitorTable(CSaverCore* pCore, const MultiMonFunctions& multi, const MonitorBaseFunctions& base) {
    pCore->m_nMonitorCount = 0;
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEA dd;
        std::memset(&dd, 0, sizeof dd);
        // The call requires the structure's size to be set beforehand.
        dd.cb = sizeof dd;
        if (multi.bPresent) {
            if (!multi.pfnEnumDisplayDevicesA(nullptr, i, &dd, 0)) break;
        } else {
            if (i > 0) break;
            std::strcpy(dd.DeviceName, "DISPLAY");
            dd.StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
        }
        // A skipped device uses up an index but no entry, so the table has no gaps: with a
        // mirroring driver at index 1, devices 0 and 2 become entries 0 and 1.
        if (dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;

        MonitorInfo& info = pCore->m_Monitors[pCore->m_nMonitorCount];
        std::memset(&info, 0, sizeof info);
        // A device outside the desktop still takes an entry, with an empty rectangle and a null
        // monitor handle.
        if (dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
            DEVMODEA dm;
            std::memset(&dm, 0, sizeof dm);
            dm.dmSize = sizeof dm;
            dm.dmDriverExtra = 0;
            base.pfnEnumDisplaySettingsA(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm);
            // The primary monitor keeps 0, 0, the origin of the desktop's coordinates. A second
            // one at 1920, 0 with 1280 x 1024 pixels gets the rectangle 1920, 0, 3200, 1024.
            if (!(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)) {
                info.rcMonitor.left = dm.dmPosition.x;
                info.rcMonitor.top = dm.dmPosition.y;
            }
            info.rcMonitor.right = info.rcMonitor.left + (LONG)dm.dmPelsWidth;
            info.rcMonitor.bottom = info.rcMonitor.top + (LONG)dm.dmPelsHeight;
            if (multi.bPresent) {
                info.hMonitor = multi.pfnMonitorFromRect(&info.rcMonitor, MONITOR_DEFAULTTONULL);
            } else {
                const RECT& r = info.rcMonitor;
                // The rectangle must overlap the primary screen to get the substitute handle; an
                // empty one at the origin fails on right > 0 and gets null.
                bool bOnScreen = r.right > 0 && r.bottom > 0 && r.left < base.pfnGetSystemMetrics(SM_CXSCREEN) &&
                                 r.top < base.pfnGetSystemMetrics(SM_CYSCREEN);
                info.hMonitor = bOnScreen ? PRIMARY_MONITOR_SUBSTITUTE : nullptr;
            }
        }
        // The count is also the next free index, so stopping here keeps the write above inside the
        // table.
        if (++pCore->m_nMonitorCount >= MAX_MONITORS) break;
    }
}

namespace {

FARPROC LookUpInUser32(LPCSTR szName) {
    // This takes no reference on the library, so there is nothing to free.
    HMODULE h = GetModuleHandleA("USER32.DLL");
    return h ? GetProcAddress(h, szName) : nullptr;
}

}  // namespace

void CSaverCore::EnumMonitors() {
    // Looked up the first time only; the answer holds for the rest of the run.
    static MultiMonFunctions s_Multi;
    // Kept apart from bPresent, so that a lookup that found too little is not repeated either.
    static bool s_bLookedUp = false;
    if (!s_bLookedUp) {
        LookUpMultiMonFunctions(&LookUpInUser32, &s_Multi);
        s_bLookedUp = true;
    }
    FillMonitorTable(this, s_Multi, MonitorBaseFunctions{&EnumDisplaySettingsA, &GetSystemMetrics});
}
