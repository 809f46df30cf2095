// Display devices, their settings, monitors and the screen metrics describe the same displays.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// These tests check that the display calls give one consistent picture of the desktop. Video is
// started first, because the SDL display count is the number the rest is held against.
// CollectMonitor gathers each monitor's handle and rectangle through its lParam, and the first
// test walks the devices by index, matching device, settings, rectangle and monitor for each. The
// second test asks about places, handles, names and sizes that match no display and checks the
// flags' fallback or the refusal.
BOOL CALLBACK CollectMonitor(HMONITOR h, HDC, LPRECT lprc, LPARAM lParam) {
    reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(lParam)->push_back({h, *lprc});
    return TRUE;
}

TEST(DisplayTest, DevicesSettingsAndMonitorsAgree) {
    ASSERT_TRUE(Win32Internal_InitVideo());
    int nDisplays = SDL_GetNumVideoDisplays();
    ASSERT_GE(nDisplays, 1);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), nDisplays);

    std::vector<std::pair<HMONITOR, RECT>> monitors;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors)));
    EXPECT_EQ(static_cast<int>(monitors.size()), nDisplays);

    int nDevices = 0;
    // The loop has no bound of its own: the first index without a device ends it, and the count
    // reached there is compared with SDL's number at the end.
    for (DWORD i = 0;; ++i) {
        DISPLAY_DEVICEA dd = {};
        dd.cb = sizeof(dd);
        if (!EnumDisplayDevicesA(nullptr, i, &dd, 0)) break;
        ++nDevices;
        char szExpected[32];
        // Indexes count from 0 and names from 1, so i = 0 must give \\.\DISPLAY1.
        std::snprintf(szExpected, sizeof(szExpected), "\\\\.\\DISPLAY%u", i + 1);
        EXPECT_STREQ(dd.DeviceName, szExpected);
        EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
        EXPECT_FALSE(dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER);
        EXPECT_EQ((dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0, i == 0);

        DEVMODEA dm = {};
        dm.dmSize = sizeof(dm);
        ASSERT_TRUE(EnumDisplaySettingsA(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm));
        EXPECT_EQ(dm.dmSize, sizeof(DEVMODEA));
        EXPECT_TRUE(dm.dmBitsPerPel == 32 || dm.dmBitsPerPel == 16 || dm.dmBitsPerPel == 24) << dm.dmBitsPerPel;
        // The settings hold a position and a size, while a RECT holds edges: a display at (1920,
        // 0) with 1280 x 1024 pixels gives {1920, 0, 3200, 1024}.
        RECT rc = {dm.dmPosition.x, dm.dmPosition.y, dm.dmPosition.x + static_cast<LONG>(dm.dmPelsWidth),
                   dm.dmPosition.y + static_cast<LONG>(dm.dmPelsHeight)};
        if (i == 0) {
            EXPECT_EQ(static_cast<int>(dm.dmPelsWidth), GetSystemMetrics(SM_CXSCREEN));
            EXPECT_EQ(static_cast<int>(dm.dmPelsHeight), GetSystemMetrics(SM_CYSCREEN));
        }

        // With DEFAULTTONULL a rectangle that touches no monitor gives null, so a wrong position
        // or size cannot be hidden by a fallback to the primary.
        HMONITOR hMonitor = MonitorFromRect(&rc, MONITOR_DEFAULTTONULL);
        ASSERT_NE(hMonitor, nullptr);
        // This guards the indexing of monitors below, and it must stop the test, since the size
        // check above only records a failure.
        ASSERT_LT(i, monitors.size());
        EXPECT_EQ(monitors[i].first, hMonitor);
        MONITORINFO mi = {};
        mi.cbSize = sizeof(mi);
        ASSERT_TRUE(GetMonitorInfoA(hMonitor, &mi));
        // A RECT is four LONGs without padding, so comparing bytes compares exactly the four
        // edges.
        EXPECT_EQ(std::memcmp(&mi.rcMonitor, &rc, sizeof(RECT)), 0);
        EXPECT_EQ(std::memcmp(&monitors[i].second, &rc, sizeof(RECT)), 0);
        EXPECT_EQ((mi.dwFlags & MONITORINFOF_PRIMARY) != 0, i == 0);
        // One pixel in from the top left corner lies inside the display for sizes above one pixel.
        POINT pt = {rc.left + 1, rc.top + 1};
        EXPECT_EQ(MonitorFromPoint(pt, MONITOR_DEFAULTTONULL), hMonitor);

        DISPLAY_DEVICEA mon = {};
        mon.cb = sizeof(mon);
        // Given a device name, the same call lists the monitors on that device: exactly one is
        // expected, so index 0 succeeds and index 1 fails.
        EXPECT_TRUE(EnumDisplayDevicesA(dd.DeviceName, 0, &mon, 0));
        EXPECT_FALSE(EnumDisplayDevicesA(dd.DeviceName, 1, &mon, 0));
    }
    EXPECT_EQ(nDevices, nDisplays);

    // The primary display by name or by null gives the same settings.
    DEVMODEA a = {}, b = {};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &a));
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &b));
    EXPECT_EQ(a.dmPelsWidth, b.dmPelsWidth);
}

TEST(DisplayTest, PlacesOffEveryMonitorFollowTheFlags) {
    ASSERT_TRUE(Win32Internal_InitVideo());
    // The rectangle and the point lie so far up and left that no real desktop layout reaches them.
    RECT rcFar = {-100000, -100000, -99000, -99000};
    POINT ptFar = {-100000, -100000};
    HMONITOR hPrimary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_NE(hPrimary, nullptr);
    struct Case {
        DWORD dwFlags;
        bool bNull;
    } cases[] = {{MONITOR_DEFAULTTONULL, true}, {MONITOR_DEFAULTTOPRIMARY, false}, {MONITOR_DEFAULTTONEAREST, false}};
    for (const Case& c : cases) {
        // Only DEFAULTTONULL may answer null for a far place. The two other flags must still give
        // some monitor; which one is not checked here.
        EXPECT_EQ(MonitorFromRect(&rcFar, c.dwFlags) == nullptr, c.bNull) << c.dwFlags;
        EXPECT_EQ(MonitorFromPoint(ptFar, c.dwFlags) == nullptr, c.bNull) << c.dwFlags;
    }
    EXPECT_EQ(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONULL), hPrimary);

    MONITORINFO mi = {};
    // One byte short of the structure is the closest wrong size, so the size check itself is
    // tested and not just a zero size.
    mi.cbSize = sizeof(mi) - 1;
    EXPECT_FALSE(GetMonitorInfoA(hPrimary, &mi)) << "too small a size";
    mi.cbSize = sizeof(mi);
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(uintptr_t{0x12340042}), &mi));

    DEVMODEA dm = {};
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY99", ENUM_CURRENT_SETTINGS, &dm));
    // The plain name of systems without the multi-monitor functions is the primary display.
    ASSERT_TRUE(EnumDisplaySettingsA("DISPLAY", ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(static_cast<int>(dm.dmPelsWidth), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(dm.dmPelsHeight), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(EnumDisplaySettingsA("DISPLAY0", ENUM_CURRENT_SETTINGS, &dm));
    DISPLAY_DEVICEA dd = {};
    dd.cb = sizeof(dd);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 99, &dd, 0));
}

}  // namespace
