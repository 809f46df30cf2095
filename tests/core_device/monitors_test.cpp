/*
 * Checks the monitor table of the saver core, with scripted displays and on the real platform.
 * LookUpMultiMonFunctions collects the multi-monitor functions by name, and FillMonitorTable uses
 * them, or just the two base functions when they are missing, to write m_Monitors and
 * m_nMonitorCount. The fakes read g_Displays and note the arguments they were called with in
 * global vectors, so a test can check both the table and the questions asked to fill it. The last
 * test carries the table on to a real window and device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SaverCoreFixture.h"
#include "core/Monitors.h"
#include "platform/win32/win32_testhooks.h"

namespace {

// A scripted set of display devices behind the platform functions.
struct FakeDisplay {
    std::string name;
    DWORD flags;
    LONG x, y;
    DWORD w, h;
};
std::vector<FakeDisplay> g_Displays;
std::vector<DWORD> g_DeviceIndexes;  // indexes EnumDisplayDevicesA was asked for
std::vector<std::string> g_SettingsNames;
std::vector<std::pair<WORD, WORD>> g_SettingsSizes;  // dmSize, dmDriverExtra as passed
std::vector<DWORD> g_MonitorFlags;
int g_nScreenW = 1280, g_nScreenH = 1024;

// Answers only the call form the table should use: no device name, no flags and cb filled in. An
// index past the last display returns FALSE, which is how the caller learns that the list has
// ended; the index is noted before that check.
BOOL WINAPI FakeEnumDisplayDevices(LPCSTR szDevice, DWORD i, PDISPLAY_DEVICEA pDev, DWORD dwFlags) {
    g_DeviceIndexes.push_back(i);
    if (szDevice || dwFlags || pDev->cb != sizeof(DISPLAY_DEVICEA) || i >= g_Displays.size()) return FALSE;
    std::strcpy(pDev->DeviceName, g_Displays[i].name.c_str());
    pDev->StateFlags = g_Displays[i].flags;
    return TRUE;
}

BOOL WINAPI FakeEnumDisplaySettings(LPCSTR szName, DWORD iMode, DEVMODEA* pDm) {
    g_SettingsNames.push_back(szName ? szName : "");
    // Noted before anything is written, so the test sees the sizes the caller set up.
    g_SettingsSizes.push_back({pDm->dmSize, pDm->dmDriverExtra});
    // Knows just the current settings. A request for a numbered mode fails, which would leave the
    // monitor without an area.
    if (iMode != ENUM_CURRENT_SETTINGS) return FALSE;
    for (const FakeDisplay& d : g_Displays) {
        if (d.name != (szName ? szName : "")) continue;
        pDm->dmPosition = POINTL{d.x, d.y};
        pDm->dmPelsWidth = d.w;
        pDm->dmPelsHeight = d.h;
        return TRUE;
    }
    return FALSE;
}

// The screen size is scripted apart from g_Displays, so a test can make the two disagree.
int WINAPI FakeMetrics(int n) { return n == SM_CXSCREEN ? g_nScreenW : n == SM_CYSCREEN ? g_nScreenH : 0; }

// Each monitor handle encodes the rectangle's left edge, so the test sees which rectangle was asked.
HMONITOR WINAPI FakeMonitorFromRect(LPCRECT r, DWORD dwFlags) {
    g_MonitorFlags.push_back(dwFlags);
    // The offset keeps the handle of a display at left edge 0 from being null: 0 gives 0x1000 and
    // 1280 gives 0x1500.
    return (HMONITOR)(uintptr_t)(0x1000 + r->left);
}
// This and the next three exist so that the lookup finds every name. They report nothing, so a
// table that relied on them would come out wrong.
HMONITOR WINAPI FakeMonitorFromWindow(HWND, DWORD) { return nullptr; }
HMONITOR WINAPI FakeMonitorFromPoint(POINT, DWORD) { return nullptr; }
BOOL WINAPI FakeEnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC, LPARAM) { return FALSE; }
BOOL WINAPI FakeGetMonitorInfo(HMONITOR, LPMONITORINFO) { return FALSE; }

// Turns a typed function into the generic pointer a lookup returns. The caller casts it back, so
// each fake must have exactly the signature and calling convention of the function it replaces.
template <class F>
FARPROC Far(F f) {
    return reinterpret_cast<FARPROC>(f);
}

std::string g_Missing;  // the name the lookup does not find
// An empty g_Missing equals no name asked for, so by default all seven functions are found.
FARPROC FakeLookup(LPCSTR szName) {
    if (g_Missing == szName) return nullptr;
    std::string n = szName;
    if (n == "GetSystemMetrics") return Far(&FakeMetrics);
    if (n == "MonitorFromWindow") return Far(&FakeMonitorFromWindow);
    if (n == "MonitorFromRect") return Far(&FakeMonitorFromRect);
    if (n == "MonitorFromPoint") return Far(&FakeMonitorFromPoint);
    if (n == "EnumDisplayMonitors") return Far(&FakeEnumDisplayMonitors);
    if (n == "GetMonitorInfoA") return Far(&FakeGetMonitorInfo);
    if (n == "EnumDisplayDevicesA") return Far(&FakeEnumDisplayDevices);
    return nullptr;
}

const MonitorBaseFunctions kBase = {&FakeEnumDisplaySettings, &FakeMetrics};

class Monitors : public ::testing::Test {
  protected:
    void SetUp() override {
        g_Displays.clear();
        g_DeviceIndexes.clear();
        g_SettingsNames.clear();
        g_SettingsSizes.clear();
        g_MonitorFlags.clear();
        g_Missing.clear();
        g_nScreenW = 1280;
        g_nScreenH = 1024;
        // Leftovers of an earlier run must not survive.
        for (MonitorInfo& m : core.m_Monitors) m = MonitorInfo{(HMONITOR)1, {1, 2, 3, 4}, (HWND)1};
        core.m_nMonitorCount = 5;
    }
    // Looks the functions up anew on each call, so a change of g_Missing takes effect at the next
    // call.
    MultiMonFunctions Multi() {
        MultiMonFunctions mm;
        LookUpMultiMonFunctions(&FakeLookup, &mm);
        return mm;
    }
    // A null lookup finds no function, as on a system without multi-monitor support.
    MultiMonFunctions None() {
        MultiMonFunctions mm;
        LookUpMultiMonFunctions(nullptr, &mm);
        return mm;
    }
    TestCore core;
};

const DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
const DWORD kPrimary = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;

TEST_F(Monitors, WithoutTheMultiMonitorFunctionsThePrimaryScreenGetsTheSubstituteHandle) {
    // The position 50, 60 is there to be ignored; only the size should reach the table.
    g_Displays = {{"DISPLAY", kPrimary, 50, 60, 1280, 1024}};
    FillMonitorTable(&core, None(), kBase);
    ASSERT_EQ(core.m_nMonitorCount, 1);
    EXPECT_EQ(core.m_Monitors[0].hMonitor, (HMONITOR)(uintptr_t)0x12340042);
    // The primary screen starts at the origin whatever position the settings report.
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.left, 0);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.top, 0);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.right, 1280);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.bottom, 1024);
    EXPECT_EQ(core.m_Monitors[0].hWnd, nullptr);
    EXPECT_EQ(g_SettingsNames, std::vector<std::string>{"DISPLAY"});
    // The size of DEVMODEA must be filled in before the call, with no driver data after it.
    EXPECT_EQ(g_SettingsSizes[0], (std::pair<WORD, WORD>{156, 0}));
    EXPECT_TRUE(g_DeviceIndexes.empty());
}

TEST_F(Monitors, WithoutTheFunctionsAnEmptyOrOffScreenAreaGetsNoMonitor) {
    struct {
        DWORD w, h;
        int screenW, screenH;
    } cases[] = {{0, 1024, 1280, 1024}, {1280, 0, 1280, 1024}, {1280, 1024, 0, 1024}, {1280, 1024, 1280, 0}};
    for (const auto& c : cases) {
        g_Displays = {{"DISPLAY", kPrimary, 0, 0, c.w, c.h}};
        g_nScreenW = c.screenW;
        g_nScreenH = c.screenH;
        FillMonitorTable(&core, None(), kBase);
        ASSERT_EQ(core.m_nMonitorCount, 1);
        EXPECT_EQ(core.m_Monitors[0].hMonitor, nullptr) << c.w << "x" << c.h << " on " << c.screenW << "x" << c.screenH;
    }
}

TEST_F(Monitors, OnlyAllSevenFunctionsTogetherCount) {
    EXPECT_TRUE(Multi().bPresent);
    for (const char* name : {"GetSystemMetrics", "MonitorFromWindow", "MonitorFromRect", "MonitorFromPoint",
                             "EnumDisplayMonitors", "GetMonitorInfoA", "EnumDisplayDevicesA"}) {
        // One missing name is enough to give up all of them: pointers that were found must be null
        // as well, so no caller can use half a set.
        g_Missing = name;
        MultiMonFunctions mm = Multi();
        EXPECT_FALSE(mm.bPresent) << name;
        EXPECT_EQ(mm.pfnEnumDisplayDevicesA, nullptr) << name;
        EXPECT_EQ(mm.pfnMonitorFromRect, nullptr) << name;
    }
}

TEST_F(Monitors, MirroringDriversAreSkippedAndDetachedDevicesCountWithoutAMonitor) {
    g_Displays = {{"\\\\.\\DISPLAY1", kPrimary, 0, 0, 1280, 1024},
                  {"\\\\.\\DISPLAYV1", kAttached | DISPLAY_DEVICE_MIRRORING_DRIVER, 0, 0, 1280, 1024},
                  {"\\\\.\\DISPLAY2", kAttached, 1280, -100, 1024, 768},
                  {"\\\\.\\DISPLAY3", 0, 0, 0, 800, 600}};
    // Four devices give three entries, because the mirroring driver takes no slot and DISPLAY2
    // moves up to index 1.
    FillMonitorTable(&core, Multi(), kBase);
    ASSERT_EQ(core.m_nMonitorCount, 3);
    EXPECT_EQ(core.m_Monitors[0].hMonitor, (HMONITOR)(uintptr_t)0x1000);
    EXPECT_EQ(core.m_Monitors[1].hMonitor, (HMONITOR)(uintptr_t)(0x1000 + 1280));
    const RECT& r = core.m_Monitors[1].rcMonitor;
    // Right and bottom are position plus size: 1280 + 1024 = 2304 and -100 + 768 = 668. A negative
    // top is normal for a screen placed higher than the primary one.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{1280, -100, 2304, 668}));
    EXPECT_EQ(core.m_Monitors[2].hMonitor, nullptr);
    const RECT& d = core.m_Monitors[2].rcMonitor;
    EXPECT_EQ((std::vector<LONG>{d.left, d.top, d.right, d.bottom}), (std::vector<LONG>{0, 0, 0, 0}));
    EXPECT_EQ(core.m_Monitors[2].hWnd, nullptr);
    // Only attached devices are asked for their settings; monitors are found with no default.
    EXPECT_EQ(g_SettingsNames, (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"}));
    EXPECT_EQ(g_MonitorFlags, (std::vector<DWORD>{MONITOR_DEFAULTTONULL, MONITOR_DEFAULTTONULL}));
    // Index 4 is the call that fails and ends the loop.
    EXPECT_EQ(g_DeviceIndexes, (std::vector<DWORD>{0, 1, 2, 3, 4}));
}

TEST_F(Monitors, AtMostNineEntries) {
    for (int i = 0; i < 12; ++i)
        g_Displays.push_back({std::string("D") + std::to_string(i), kAttached, i * 100, 0, 100, 100});
    FillMonitorTable(&core, Multi(), kBase);
    EXPECT_EQ(core.m_nMonitorCount, 9);
    EXPECT_EQ(core.m_Monitors[8].rcMonitor.left, 800);
    // Indexes 0 to 8 fill the nine entries. The loop must stop there without asking for index 9,
    // though twelve displays exist.
    EXPECT_EQ(g_DeviceIndexes.back(), 8u);
}

// The program's own path: the functions of the platform, looked up in USER32.
TEST_F(Monitors, ThePlatformReportsThePrimaryScreen) {
    core.EnumMonitors();
    // The machine running the test decides the real numbers, so only lower bounds can be checked.
    ASSERT_GE(core.m_nMonitorCount, 1);
    EXPECT_NE(core.m_Monitors[0].hMonitor, nullptr);
    EXPECT_GT(core.m_Monitors[0].rcMonitor.right, 0);
    EXPECT_GT(core.m_Monitors[0].rcMonitor.bottom, 0);
}

// The path of systems without the multi-monitor functions, on the platform itself: the table has
// the one substitute entry for the whole primary screen, the saver makes one window for it, and its
// device covers the screen.
TEST(MonitorsOfThePlatform, WithoutTheMultiMonitorFunctionsTheSaverGetsOneScreenCoveringWindow) {
    // Makes the platform hide the functions for the whole process, so it has to be switched back
    // below. No ASSERT may stand in between, because its early return would leave them hidden for
    // later tests.
    Win32Test::SetMultiMonitorFunctions(false);
    auto lookUp = [](LPCSTR szName) { return GetProcAddress(GetModuleHandleA("USER32.DLL"), szName); };
    MultiMonFunctions mm;
    LookUpMultiMonFunctions(lookUp, &mm);
    EXPECT_FALSE(mm.bPresent);
    TestCore core;
    core.ResetCore();
    core.Init();
    FillMonitorTable(&core, mm, MonitorBaseFunctions{&EnumDisplaySettingsA, &GetSystemMetrics});
    Win32Test::SetMultiMonitorFunctions(true);

    const int nScreenW = GetSystemMetrics(SM_CXSCREEN), nScreenH = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(nScreenW, 0) << "needs a display";
    ASSERT_EQ(core.m_nMonitorCount, 1);
    EXPECT_EQ(core.m_Monitors[0].hMonitor, (HMONITOR)(uintptr_t)0x12340042);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.left, 0);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.top, 0);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.right, nScreenW);
    EXPECT_EQ(core.m_Monitors[0].rcMonitor.bottom, nScreenH);

    core.m_Mode = MODE_SAVER;
    ASSERT_EQ(core.CreateSaverWindows(), 0);
    ASSERT_NE(core.m_Monitors[0].hWnd, nullptr);
    // The window of the first monitor also becomes the core's main window, which the device uses
    // next.
    EXPECT_EQ(core.m_hWnd, core.m_Monitors[0].hWnd);

    core.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(core.m_pD3D, nullptr);
    // Makes the device take the desktop's size, so that the client area can be compared with the
    // screen metrics.
    core.m_Settings.UseDktpSet = 1;
    core.m_hDeviceWnd = core.m_hWnd;
    ASSERT_EQ(core.EE_Core_CreateD3Device(), 0);
    // Its client area has the screen's size and the window covers the whole screen.
    RECT rcClient{}, rc{};
    ASSERT_TRUE(GetClientRect(core.m_hWnd, &rcClient));
    EXPECT_EQ(rcClient.right, nScreenW);
    EXPECT_EQ(rcClient.bottom, nScreenH);
    ASSERT_TRUE(GetWindowRect(core.m_hWnd, &rc));
    // Bounds and not equality: a window frame may reach past the screen edges as long as the
    // screen is covered.
    EXPECT_LE(rc.left, 0);
    EXPECT_LE(rc.top, 0);
    EXPECT_GE(rc.right, nScreenW);
    EXPECT_GE(rc.bottom, nScreenH);
    // The device goes before the Direct3D object that made it, and the window last, since the
    // device draws into it. g_pd3dDevice is a second pointer to the same device, so it is cleared
    // but not released again.
    core.m_pd3dDevice->Release();
    core.m_pd3dDevice = nullptr;
    g_pd3dDevice = nullptr;
    core.m_pD3D->Release();
    core.m_pD3D = nullptr;
    DestroyWindow(core.m_hWnd);
}

}  // namespace
