#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "SaverCoreFixture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's names.
#include <X11/Xlib.h>

namespace {

class FrameCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        Win32Test::SetFakeClock(true, 5000);
        core.ResetCore();
        core.m_Mode = MODE_WINDOWED;
    }
    void TearDown() override {
        core.m_pd3dDevice = nullptr;
        Win32Test::SetFakeClock(false);
    }
    TestCore core;
    fake::RecordingDevice device;
};

// A hosted run's frames come at the delay on average although each starts a little after it is due
// (the loop sleeps in whole milliseconds); after a stall the next frame counts from then.
TEST_F(FrameCycle, HostedFramesKeepTheDelayWhenTheyStartLateAndDoNotBurstAfterAStall) {
    core.m_Mode = MODE_HOSTED;
    core.StartHostPacing();
    int nFrames = 0;
    // The loop looks every 7 ms: frames start 0 to 6 ms after they are due.
    for (DWORD dwNow = 5000; dwNow < 15000; dwNow += 7) {
        Win32Test::SetFakeClock(true, dwNow);
        if (static_cast<int32_t>(core.m_dwNextFrame - dwNow) > 0) continue;  // not due: the loop sleeps
        ASSERT_TRUE(core.HostFrameDue());
        ++nFrames;
    }
    EXPECT_NEAR(nFrames, 300, 2) << "frames in 10 s at 33,333 us";

    const DWORD dwStall = core.m_dwNextFrame + 500;
    Win32Test::SetFakeClock(true, dwStall);
    ASSERT_TRUE(core.HostFrameDue());
    EXPECT_GE(static_cast<int32_t>(core.m_dwNextFrame - dwStall), 33);
}

TEST_F(FrameCycle, PassesWithoutADeviceDrawNothingButCount) {
    core.FrameStep();
    core.FrameStep();
    EXPECT_EQ(core.m_nUpdates, 0);
    EXPECT_EQ(core.m_nFrameCounter, 2);
    EXPECT_EQ(core.m_nFrameParity, 1);
}

TEST_F(FrameCycle, LostDeviceSkipsTheFrameAndResumesWithTheWholeGap) {
    core.m_pd3dDevice = &device;
    core.m_fLastFrameTime = 5000.0f;
    Win32Test::AdvanceFakeClock(16);
    core.FrameStep();
    EXPECT_EQ(core.m_nUpdates, 1);
    EXPECT_FLOAT_EQ(core.m_fLastElapsed, 16.0f);
    EXPECT_EQ(core.m_nFrameParity, 0);

    device.SetCooperativeLevel(D3DERR_DEVICELOST);
    for (int i = 0; i < 5; ++i) {
        Win32Test::AdvanceFakeClock(100);
        core.FrameStep();
    }
    EXPECT_EQ(core.m_nUpdates, 1);
    EXPECT_EQ(core.m_nRenders, 1);
    EXPECT_EQ(core.m_nFrameCounter, 6);
    EXPECT_EQ(core.m_nFrameParity, 0);

    // Usable again without a reset: the elapsed time is the time since the last pass.
    device.SetCooperativeLevel(D3D_OK);
    Win32Test::AdvanceFakeClock(40);
    core.FrameStep();
    EXPECT_EQ(core.m_nUpdates, 2);
    EXPECT_FLOAT_EQ(core.m_fLastElapsed, 40.0f);
    EXPECT_EQ(core.m_nFrameParity, 1);
    EXPECT_EQ(device.Count("Reset"), 0);
}

TEST_F(FrameCycle, BaseClassClearsDrawsTheOverlayAndPresents) {
    CSaverCore& base = core;
    base.CSaverCore::RenderFrame(&device);
    std::vector<std::string> calls = device.Texts();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Clear(0, null, 3, 0, 0)");
    EXPECT_EQ(calls[1], "BeginScene()");
    // The overlay draws in between; without glyphs loaded it only sets its states.
    EXPECT_EQ(calls[calls.size() - 2], "EndScene()");
    EXPECT_EQ(calls.back(), "Present(null, null, null, null)");
    device.ClearRecord();
    base.CSaverCore::UpdateFrame(&device, 0.0f);
    D3DMATRIX view = device.Transform(D3DTS_VIEW);
    EXPECT_FLOAT_EQ(view._43, 1.0f);
    EXPECT_FLOAT_EQ(view._11, 1.0f);
    EXPECT_FLOAT_EQ(view._41, 0.0f);
}

// The main loop on a real window with a scripted Direct3D object: timer 7 turns the frame
// counter into the frames shown once a (fake) second has passed.
class RecordingCore : public TestCore {
  public:
    HRESULT RenderFrame(IDirect3DDevice9* pDevice) override {
        TestCore::RenderFrame(pDevice);
        Win32Test::AdvanceFakeClock(100);
        if (m_nRenders == 25) PostQuitMessage(0);
        if (m_nFramesShown != 0 && m_nFirstShown == 0) m_nFirstShown = m_nFramesShown;
        return 0;
    }
    int m_nFirstShown = 0;
};

TEST(MainLoop, TimerSevenCountsTheFramesOfEachSecond) {
    Win32Test::SetFakeClock(true, 100000);
    fake::FakeD3D d3d;
    d3d.AddMode(0, D3DFMT_X8R8G8B8, 1024, 768, 60);
    RecordingCore core;
    core.ResetCore();
    core.Init();
    core.m_Mode = MODE_WINDOWED;
    core.m_pD3D = &d3d;
    ASSERT_EQ(core.CreateSaverWindows(), 0) << "needs a display";
    EXPECT_EQ(core.SaverMain(), 0);
    EXPECT_EQ(core.m_nRenders, 25);
    EXPECT_EQ(core.m_nFirstShown, 10);
    EXPECT_FLOAT_EQ(core.m_fLastElapsed, 100.0f);
    ASSERT_NE(d3d.LastDevice(), nullptr);
    core.m_pD3D = nullptr;
    Win32Test::SetFakeClock(false);
}

// A hosted run on a real device: when the host resizes its window, the back buffer follows, and so
// must the scene's screen-sized targets (the water mask and the cross-fade targets), once per size.
class SizeCore : public TestCore {
  public:
    void OnBackBufferSize(UINT nWidth, UINT nHeight) override { sizes.emplace_back(nWidth, nHeight); }
    std::vector<std::pair<UINT, UINT>> sizes;
};

TEST(HostedFrame, SceneTargetsFollowTheHostWindowsSize) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr) << "needs a display";
    const Window host = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 160, 120, 0, 0, 0);
    XMapWindow(x, host);
    XSync(x, False);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HostedFrame";
    RegisterClassA(&wc);
    HWND hWnd = CreateHostedWindowA("HostedFrame", reinterpret_cast<HWND>(static_cast<uintptr_t>(host)));
    ASSERT_NE(hWnd, nullptr);
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* pDevice = nullptr;
    ASSERT_EQ(pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &pDevice),
              D3D_OK);
    SizeCore core;
    core.ResetCore();
    core.m_Mode = MODE_HOSTED;
    core.m_pd3dDevice = pDevice;
    core.FrameStep();
    core.FrameStep();
    ASSERT_EQ(core.sizes.size(), 1u);
    EXPECT_EQ(core.sizes.back(), std::make_pair(160u, 120u));
    XResizeWindow(x, host, 320, 200);
    XSync(x, False);
    for (int i = 0; i < 40 && core.sizes.size() < 2; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        core.FrameStep();
        Sleep(10);
    }
    core.FrameStep();
    ASSERT_EQ(core.sizes.size(), 2u);
    EXPECT_EQ(core.sizes.back(), std::make_pair(320u, 200u));
    // Win32 modes keep the targets they made at the start.
    core.m_Mode = MODE_WINDOWED;
    XResizeWindow(x, host, 200, 100);
    XSync(x, False);
    for (int i = 0; i < 10; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        core.FrameStep();
        Sleep(10);
    }
    EXPECT_EQ(core.sizes.size(), 2u);
    core.m_pd3dDevice = nullptr;
    pDevice->Release();
    pD3D->Release();
    DestroyWindow(hWnd);
    XDestroyWindow(x, host);
    XCloseDisplay(x);
}

}  // namespace
