// Once the park runs, a frame makes no heap allocation: the program's operator new is counted over
// 100 frames on the real device, after a warm-up that has passed through a cross-fade (the device
// builds one shader program for every new state combination, which allocates once).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/Velmora.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<int> g_nAllocations{0};

void* Allocate(std::size_t n) {
    if (g_bCounting) ++g_nAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_bCounting) ++g_nAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_bCounting) ++g_nAllocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SceneAllocation, HundredRunningFramesAllocateNothing) {
    Win32Test::SetFakeClock(true, 0);
    CVelmora app;
    app.ResetCore();
    app.Init();
    app.m_hInstance = GetModuleHandleA(nullptr);
    app.m_Mode = MODE_WINDOWED;
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(app.m_pD3D, nullptr);
    app.m_DisplayModes.m_List.EnumDisplayModes();
    app.EnumMonitors();
    app.CreateSaverWindows();
    ASSERT_NE(app.m_hWnd, nullptr) << "no window: the test needs an X display";
    app.m_Settings.Music = 0;
    app.m_Settings.SFX = 0;
    app.m_Settings.ShowTime = 1;
    app.m_Settings.ShowFPS = 1;
    app.m_Settings.UseDktpSet = 0;
    app.m_DisplayModes.m_Chosen.Width = 320;
    app.m_DisplayModes.m_Chosen.Height = 240;
    app.EE_Core_CreateD3Device();
    ASSERT_NE(app.m_pd3dDevice, nullptr);
    app.LoadOverlayTextures(app.m_pd3dDevice);
    app.InitScene(app.m_pd3dDevice);
    app.m_World.m_nPreviousFrameTime = timeGetTime();
    CWorld& world = app.m_World;

    // Warm-up: the first path with its cross-fade into the second.
    DWORD dwNow = 0;
    bool bFaded = false;
    while (dwNow < 17500) {
        dwNow += 100;
        Win32Test::SetFakeClock(true, dwNow);
        app.FrameStep();
        bFaded = bFaded || world.m_bBlending;
    }
    ASSERT_TRUE(bFaded);

    // Counted: 100 frames 150 ms apart, which take the second path through its own cross-fade.
    int nFadeFrames = 0;
    g_nAllocations = 0;
    g_bCounting = true;
    for (int i = 0; i < 100; ++i) {
        dwNow += 150;
        Win32Test::SetFakeClock(true, dwNow);
        app.FrameStep();
        if (world.m_bBlending) ++nFadeFrames;
    }
    g_bCounting = false;
    EXPECT_EQ(g_nAllocations.load(), 0);
    EXPECT_GT(nFadeFrames, 0);
    // The counter itself sees an allocation.
    g_bCounting = true;
    delete new int(1);
    g_bCounting = false;
    EXPECT_EQ(g_nAllocations.load(), 1);

    app.Exit();
    Win32Test::SetFakeClock(false);
}

}  // namespace
