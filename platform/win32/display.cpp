// Display devices and monitors over SDL's displays: display 0 is the primary device, every
// display is attached to the desktop, each has one monitor.
#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "win32_display.h"
#include "win32_internal.h"
#include "win32_window.h"

namespace {

// A monitor handle is this base plus the display index, not a pointer to an object. The base is
// non-zero so that display 0 does not look like a null handle.
constexpr uintptr_t kMonitorBase = 0x10001;

// Brings video up on demand and turns both a failed start and SDL's negative error result into 0,
// so callers can loop or compare without a separate error check.
int DisplayCount() { return Win32Internal_InitVideo() ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }

HMONITOR MonitorHandle(int i) { return reinterpret_cast<HMONITOR>(kMonitorBase + i); }

// Checks against the present number of displays: with two of them 0x10001 and 0x10002 give 0 and
// 1, while 0x10003 gives -1.
int MonitorIndex(HMONITOR h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kMonitorBase || v >= kMonitorBase + static_cast<uintptr_t>(DisplayCount())) return -1;
    return static_cast<int>(v - kMonitorBase);
}

// Right and bottom are exclusive: a 1920 x 1080 display at (1920, 0) becomes {1920, 0, 3840,
// 1080}. On failure the target is left untouched.
bool Bounds(int i, RECT* pRect) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) return false;
    *pRect = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

// "\\.\DISPLAY3" → 2; null → the primary display 0; anything else → -1.
int IndexFromDeviceName(LPCSTR sz) {
    // No name, or the plain "DISPLAY" of systems without the multi-monitor functions: the primary display.
    if (!sz || strcasecmp(sz, "DISPLAY") == 0) return 0;
    int n = 0;
    char cEnd = 0;
    // The extra %c catches trailing text: "\\.\DISPLAY1\Monitor0" converts two items instead of
    // one and is refused. Names count from 1, indices from 0.
    if (std::sscanf(sz, "\\\\.\\DISPLAY%d%c", &n, &cEnd) != 1 || n < 1 || n > DisplayCount()) return -1;
    return n - 1;
}

// Any flag other than MONITOR_DEFAULTTONULL ends at the primary display, provided there is a
// display at all.
HMONITOR Fallback(DWORD dwFlags) {
    if (dwFlags == MONITOR_DEFAULTTONULL || DisplayCount() == 0) return nullptr;
    return MonitorHandle(0);
}

// Squared gap between two rectangles; an axis on which they overlap or touch adds 0. Gaps of 80
// across and 20 down give 6400 + 400 = 6800. Coordinates are widened before subtracting, since the
// difference of two extremes can exceed 32 bits.
long long DistanceSquared(const RECT& a, const RECT& b) {
    long long dx =
        std::max<long long>({0, static_cast<long long>(b.left) - a.right, static_cast<long long>(a.left) - b.right});
    long long dy =
        std::max<long long>({0, static_cast<long long>(b.top) - a.bottom, static_cast<long long>(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

void CopyName(char* pDst, size_t nSize, const char* pSrc) { std::snprintf(pDst, nSize, "%s", pSrc ? pSrc : ""); }

}  // namespace

// Picks the display with the largest overlap; on a tie the strict comparison keeps the lowest
// index. A null rectangle gives null whatever the flags say.
HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
    if (!lprc) return nullptr;
    int n = DisplayCount();
    int nBest = -1;
    long long nBestArea = 0;
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (!Bounds(i, &r)) continue;
        long long w = std::min(r.right, lprc->right) - std::max(r.left, lprc->left);
        long long h = std::min(r.bottom, lprc->bottom) - std::max(r.top, lprc->top);
        // Both sides are tested on their own because two negative extents would multiply to a
        // positive area.
        if (w > 0 && h > 0 && w * h > nBestArea) {
            nBestArea = w * h;
            nBest = i;
        }
    }
    if (nBest < 0 && lprc->left == lprc->right && lprc->top == lprc->bottom)
        return MonitorFromPoint(POINT{lprc->left, lprc->top}, dwFlags);  // an empty rectangle is its corner
    if (nBest >= 0) return MonitorHandle(nBest);
    // No overlap anywhere, so the smallest gap decides.
    if (dwFlags == MONITOR_DEFAULTTONEAREST) {
        long long nBestDist = LLONG_MAX;
        for (int i = 0; i < n; ++i) {
            RECT r;
            if (Bounds(i, &r) && DistanceSquared(r, *lprc) < nBestDist) {
                nBestDist = DistanceSquared(r, *lprc);
                nBest = i;
            }
        }
        if (nBest >= 0) return MonitorHandle(nBest);
    }
    return Fallback(dwFlags);
}

// The half-open test gives a shared edge to one display only: with two 1920-wide displays side by
// side, x = 1920 belongs to the second.
HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags) {
    int n = DisplayCount();
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (Bounds(i, &r) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
            return MonitorHandle(i);
    }
    if (dwFlags == MONITOR_DEFAULTTONEAREST) {
        // One pixel wide and high, not empty, because MonitorFromRect sends an empty rectangle
        // back here and the two would call each other without end. For x = -50 beside a display
        // starting at 0 the gap is 49.
        RECT rcPoint = {pt.x, pt.y, pt.x + 1, pt.y + 1};
        return MonitorFromRect(&rcPoint, dwFlags);
    }
    return Fallback(dwFlags);
}

// SDL's own answer comes first; a handle without an SDL window is placed by its window rectangle.
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
    if (SDL_Window* pWindow = Win32Internal_GetSDLWindow(hwnd)) {
        int i = SDL_GetWindowDisplayIndex(pWindow);
        if (i >= 0 && i < DisplayCount()) return MonitorHandle(i);
    }
    RECT rc;
    if (!GetWindowRect(hwnd, &rc)) return Fallback(dwFlags);
    return MonitorFromRect(&rc, dwFlags);
}

// With a clip rectangle the callback receives only the visible part of each monitor, in desktop
// coordinates, and always a null device context. A zero result from it ends the loop.
BOOL WINAPI EnumDisplayMonitors(HDC /*hdc*/, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
    if (!lpfnEnum) return FALSE;
    int n = DisplayCount();
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (!Bounds(i, &r)) continue;
        if (lprcClip) {
            r.left = std::max(r.left, lprcClip->left);
            r.top = std::max(r.top, lprcClip->top);
            r.right = std::min(r.right, lprcClip->right);
            r.bottom = std::min(r.bottom, lprcClip->bottom);
            // A monitor that merely touches the clip edge has an empty intersection and is
            // skipped.
            if (r.left >= r.right || r.top >= r.bottom) continue;
        }
        if (!lpfnEnum(MonitorHandle(i), nullptr, &r, dwData)) break;
    }
    return TRUE;
}

// The caller must set cbSize first: it is the only sign of which form of the structure was passed.
BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
    int i = MonitorIndex(hMonitor);
    if (i < 0 || !lpmi || lpmi->cbSize < sizeof(MONITORINFO)) return FALSE;
    if (!Bounds(i, &lpmi->rcMonitor)) return FALSE;
    // The usable area leaves out space the desktop reserves, such as a task bar.
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(i, &usable) == 0)
        lpmi->rcWork = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    else
        lpmi->rcWork = lpmi->rcMonitor;
    lpmi->dwFlags = (i == 0) ? MONITORINFOF_PRIMARY : 0;
    // The extended form carries the device name after the basic members.
    if (lpmi->cbSize >= sizeof(MONITORINFO) + CCHDEVICENAME) {
        char* szDevice = reinterpret_cast<char*>(lpmi) + sizeof(MONITORINFO);
        // This form is the one IndexFromDeviceName reads, so the name can go straight to
        // EnumDisplaySettingsA.
        std::snprintf(szDevice, CCHDEVICENAME, "\\\\.\\DISPLAY%d", i + 1);
    }
    return TRUE;
}

// Works on two levels: a null lpDevice lists adapters by iDevNum, and an adapter's name lists its
// monitor. FALSE past the last entry ends the caller's loop.
BOOL WINAPI EnumDisplayDevicesA(LPCSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEA lpDisplayDevice, DWORD /*dwFlags*/) {
    if (!lpDisplayDevice) return FALSE;
    DWORD cb = lpDisplayDevice->cb ? lpDisplayDevice->cb : sizeof(DISPLAY_DEVICEA);
    // Shorter structures are accepted if they reach DeviceID; later members are written only when
    // cb covers them.
    if (cb < offsetof(DISPLAY_DEVICEA, DeviceID)) return FALSE;
    int nAdapter;
    char szName[32];
    char szString[128];
    char szId[128];
    DWORD dwState;
    if (!lpDevice) {
        if (iDevNum >= static_cast<DWORD>(DisplayCount())) return FALSE;
        nAdapter = static_cast<int>(iDevNum);
        std::snprintf(szName, sizeof(szName), "\\\\.\\DISPLAY%d", nAdapter + 1);
        const char* szDisplay = SDL_GetDisplayName(nAdapter);
        CopyName(szString, sizeof(szString), szDisplay ? szDisplay : "Display adapter");
        std::snprintf(szId, sizeof(szId), "SDL\\DISPLAY%d", nAdapter + 1);
        dwState = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (nAdapter == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    } else {
        // The monitors of one adapter: exactly one each.
        nAdapter = IndexFromDeviceName(lpDevice);
        if (nAdapter < 0 || iDevNum != 0) return FALSE;
        std::snprintf(szName, sizeof(szName), "\\\\.\\DISPLAY%d\\Monitor0", nAdapter + 1);
        CopyName(szString, sizeof(szString), "Monitor");
        std::snprintf(szId, sizeof(szId), "MONITOR\\SDL%d", nAdapter + 1);
        dwState = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    }
    CopyName(lpDisplayDevice->DeviceName, sizeof(lpDisplayDevice->DeviceName), szName);
    CopyName(lpDisplayDevice->DeviceString, sizeof(lpDisplayDevice->DeviceString), szString);
    lpDisplayDevice->StateFlags = dwState;
    if (cb >= offsetof(DISPLAY_DEVICEA, DeviceKey))
        CopyName(lpDisplayDevice->DeviceID, sizeof(lpDisplayDevice->DeviceID), szId);
    if (cb >= sizeof(DISPLAY_DEVICEA)) lpDisplayDevice->DeviceKey[0] = '\0';
    return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode) {
    if (!lpDevMode) return FALSE;
    int i = IndexFromDeviceName(lpszDeviceName);
    // Still needed after the name lookup, which gives 0 for a null name even when there are no
    // displays.
    if (i < 0 || i >= DisplayCount()) return FALSE;
    SDL_DisplayMode mode;
    int nResult;
    // The two special values are huge as unsigned numbers, so they are tested before the mode
    // index range.
    if (iModeNum == ENUM_CURRENT_SETTINGS)
        nResult = SDL_GetCurrentDisplayMode(i, &mode);
    else if (iModeNum == ENUM_REGISTRY_SETTINGS)
        nResult = SDL_GetDesktopDisplayMode(i, &mode);
    else if (iModeNum < static_cast<DWORD>(std::max(SDL_GetNumDisplayModes(i), 0)))
        nResult = SDL_GetDisplayMode(i, static_cast<int>(iModeNum), &mode);
    else
        return FALSE;
    if (nResult != 0) return FALSE;
    RECT rc;
    if (!Bounds(i, &rc)) rc = RECT{0, 0, 0, 0};
    // Clears the full structure, including whatever the caller had put in dmSize.
    std::memset(lpDevMode, 0, sizeof(DEVMODEA));
    // Has no "\\.\" prefix, so IndexFromDeviceName would refuse this name.
    std::snprintf(reinterpret_cast<char*>(lpDevMode->dmDeviceName), CCHDEVICENAME, "DISPLAY%d", i + 1);
    lpDevMode->dmSpecVersion = 0x0401;
    lpDevMode->dmSize = sizeof(DEVMODEA);
    lpDevMode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    lpDevMode->dmPosition = POINTL{rc.left, rc.top};
    // Counts storage bytes, not colour bits: a 4-byte format with 24 colour bits reports 32. An
    // unknown format yields 0 and is reported as 32 too.
    int nBytes = SDL_BYTESPERPIXEL(mode.format);
    lpDevMode->dmBitsPerPel = nBytes ? static_cast<DWORD>(nBytes * 8) : 32;  // X8R8G8B8 counts as 32 bits
    lpDevMode->dmPelsWidth = static_cast<DWORD>(mode.w);
    lpDevMode->dmPelsHeight = static_cast<DWORD>(mode.h);
    lpDevMode->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate);
    return TRUE;
}

// ---- System metrics ----

int WINAPI GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        SDL_DisplayMode mode;
        // Size of the primary display's current mode, or 0 when it cannot be read.
        if (DisplayCount() == 0 || SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
        return nIndex == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CMONITORS: return DisplayCount();
    default: return 0;
    }
}

// Does nothing; it exists so that callers of the Win32 function link.
void WINAPI InitCommonControls() {}
