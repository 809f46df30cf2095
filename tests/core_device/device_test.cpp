/*
 * Runs device creation and the initial device states against fakes and compares the exact calls
 * and log lines. Creation tests script the results of FakeD3D, call EE_Core_CreateD3Device, then
 * look at the recorded attempts, the slots run afterwards and the device pointers in the core and
 * in g_pd3dDevice. State tests skip creation and hand a RecordingDevice to EE_Core_InitD3Device,
 * after pointing g_pd3dDevice at it, because the cached stage setter sends through that global.
 * The log path, the stage cache and g_pd3dDevice outlive a test, so the fixture sets them anew
 * each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "SaverCoreFixture.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/DebugLog.h"
#include "app/Velmora.h"

namespace {

// A core that notes the slots device creation runs, in order.
class DeviceCore : public TestCore {
  public:
    // Notes the call and then runs the base version, so the states are still set and its log lines
    // still follow the creation lines.
    HRESULT EE_Core_InitD3Device(IDirect3DDevice9* pDevice) override {
        m_Slots.push_back("InitD3Device");
        m_pInitDevice = pDevice;
        return CSaverCore::EE_Core_InitD3Device(pDevice);
    }
    // Draws nothing and reports success, so creation can finish on a fake device without the
    // loading picture.
    HRESULT EE_Core_DrawLoading(IDirect3DDevice9* pDevice) override {
        m_Slots.push_back("DrawLoading");
        m_pLoadingDevice = pDevice;
        return 0;
    }
    std::vector<std::string> m_Slots;
    IDirect3DDevice9* m_pInitDevice = nullptr;
    IDirect3DDevice9* m_pLoadingDevice = nullptr;
};

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Log = ::testing::TempDir() + "core_device_test.log";
        std::remove(m_Log.c_str());
        std::snprintf(g_szLogPath, sizeof g_szLogPath, "%s", m_Log.c_str());
        // Matches no state value used here, so the first stage state of each kind reaches the
        // device. Without it, values cached by an earlier test would be missing from the expected
        // call lists.
        std::memset(g_TextureStageStateCache, 0xAB, sizeof g_TextureStageStateCache);
        g_pd3dDevice = nullptr;
        core.m_pD3D = &d3d;
        // A made-up handle that belongs to no window; the fakes just record it, and the tests
        // compare it with the focus window of each attempt.
        core.m_hWnd = (HWND)(uintptr_t)0x4711;
        // With 0 the size and format come from m_Chosen below; the desktop test switches it to 1.
        core.m_Settings.UseDktpSet = 0;
        core.m_DisplayModes.m_Chosen = {1024, 768, D3DFMT_R5G6B5, D3DFMT_D24S8, 0};
        d3d.adapters.resize(1);
    }
    // Clears the pointers to the fakes, which are members of the fixture and die with it.
    void TearDown() override {
        g_szLogPath[0] = 0;
        g_pd3dDevice = nullptr;
        core.m_pD3D = nullptr;
        core.m_pd3dDevice = nullptr;
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> v;
        std::ifstream f(m_Log);
        for (std::string line; std::getline(f, line);) v.push_back(line);
        return v;
    }
    std::string m_Log;
    fake::FakeD3D d3d;
    DeviceCore core;
};

const DWORD HW = D3DCREATE_HARDWARE_VERTEXPROCESSING, SW = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

// Scripts the result of each of the three possible attempts; attempts is how many of them should
// really be made. The results after the first success should never be asked for.
struct FallbackCase {
    const char* name;
    HRESULT hal_hw, hal_sw, ref_sw;
    size_t attempts;
    const char* logged;  // null: creation fails
};

class DeviceFallback : public DeviceTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DeviceFallback, TriesHardwareThenSoftwareThenReference) {
    const FallbackCase& c = GetParam();
    d3d.createResults[{D3DDEVTYPE_HAL, HW}] = c.hal_hw;
    d3d.createResults[{D3DDEVTYPE_HAL, SW}] = c.hal_sw;
    d3d.createResults[{D3DDEVTYPE_REF, SW}] = c.ref_sw;

    HRESULT hr = core.EE_Core_CreateD3Device();

    // The expected order of all three attempts. A case that succeeds early compares just the first
    // c.attempts entries, so HalSoftware checks two.
    const std::pair<D3DDEVTYPE, DWORD> order[] = {{D3DDEVTYPE_HAL, HW}, {D3DDEVTYPE_HAL, SW}, {D3DDEVTYPE_REF, SW}};
    ASSERT_EQ(d3d.attempts.size(), c.attempts);
    for (size_t i = 0; i < c.attempts; ++i) {
        EXPECT_EQ(d3d.attempts[i].adapter, 0u);
        EXPECT_EQ(d3d.attempts[i].type, order[i].first);
        EXPECT_EQ(d3d.attempts[i].flags, order[i].second);
        EXPECT_EQ(d3d.attempts[i].hFocus, core.m_hWnd);
    }
    std::vector<std::string> log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "EE_Core_CreateD3Device");
    if (c.logged) {
        EXPECT_EQ(hr, 0);
        EXPECT_EQ(log[1], c.logged);
        EXPECT_EQ(g_pd3dDevice, d3d.LastDevice());
        EXPECT_EQ(core.m_pd3dDevice, d3d.LastDevice());
        EXPECT_EQ(core.m_Slots, (std::vector<std::string>{"InitD3Device", "DrawLoading"}));
        EXPECT_EQ(core.m_pInitDevice, d3d.LastDevice());
        EXPECT_EQ(core.m_pLoadingDevice, d3d.LastDevice());
    } else {
        char code[16];
        // The log carries the code of the last attempt, while the caller gets plain E_FAIL. In the
        // failing case the attempts return D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL and
        // D3DERR_OUTOFVIDEOMEMORY, and the third is the one expected here.
        std::snprintf(code, sizeof code, "0x%08x", (unsigned)c.ref_sw);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(log, (std::vector<std::string>{"EE_Core_CreateD3Device",
                                                 "error create 3d device (unknown error code)", code}));
        EXPECT_EQ(g_pd3dDevice, nullptr);
        EXPECT_EQ(core.m_pd3dDevice, nullptr);
        EXPECT_TRUE(core.m_Slots.empty());
    }
}

// Attempts after the first success are scripted as D3D_OK too, so a loop that ran on would not
// fail by itself; the attempt count catches it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFallback,
    ::testing::Values(FallbackCase{"HalHardware", D3D_OK, D3D_OK, D3D_OK, 1, "hal hardware"},
                      FallbackCase{"HalSoftware", D3DERR_NOTAVAILABLE, D3D_OK, D3D_OK, 2, "hal software"},
                      FallbackCase{"RefSoftware", D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL, D3D_OK, 3, "ref software"},
                      FallbackCase{"NoneLogsTheLastResult", D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL,
                                   D3DERR_OUTOFVIDEOMEMORY, 3, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, PresentParametersOfTheChosenModeAreFullScreenAndImmediate) {
    core.m_Mode = MODE_WINDOWED;
    core.m_hDeviceWnd = nullptr;
    ASSERT_EQ(core.EE_Core_CreateD3Device(), 0);
    ASSERT_EQ(d3d.attempts.size(), 1u);
    const D3DPRESENT_PARAMETERS& p = d3d.attempts[0].params;
    EXPECT_EQ(p.BackBufferWidth, 1024u);
    EXPECT_EQ(p.BackBufferHeight, 768u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.MultiSampleQuality, 0u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, nullptr);
    EXPECT_EQ(p.Windowed, FALSE);  // also in the windowed test mode
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.Flags, 0u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    // The value of D3DPRESENT_INTERVAL_IMMEDIATE: presenting does not wait for the vertical
    // retrace.
    EXPECT_EQ(p.PresentationInterval, 0x80000000u);
    EXPECT_EQ(d3d.attempts[0].hFocus, (HWND)(uintptr_t)0x4711);
}

TEST_F(DeviceTest, DesktopSettingsTakeTheDesktopWindowSizeInX8R8G8B8) {
    RECT desk = {0, 0, 0, 0};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
    ASSERT_GT(desk.right, 0);
    ASSERT_GT(desk.bottom, 0);
    core.m_Settings.UseDktpSet = 1;
    // A 16-bit chosen mode, so that its format showing up in the parameters would prove that the
    // desktop setting was ignored.
    core.m_DisplayModes.m_Chosen = {640, 480, D3DFMT_R5G6B5, D3DFMT_D24S8, 0};
    ASSERT_EQ(core.EE_Core_CreateD3Device(), 0);
    const D3DPRESENT_PARAMETERS& p = d3d.attempts.at(0).params;
    EXPECT_EQ(p.BackBufferWidth, (UINT)desk.right);
    EXPECT_EQ(p.BackBufferHeight, (UINT)desk.bottom);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
}

TEST_F(DeviceTest, FailedDisplayModeQueryCreatesNothing) {
    // The display mode query comes before the first attempt, so its failure must leave the attempt
    // list and the slots empty.
    d3d.hrDisplayMode = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(core.EE_Core_CreateD3Device(), E_FAIL);
    EXPECT_TRUE(d3d.attempts.empty());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"EE_Core_CreateD3Device", "GetAdapterDisplayMode failed"}));
    EXPECT_TRUE(core.m_Slots.empty());
}

TEST_F(DeviceTest, NoDirect3DObjectFailsLikeAFailedQuery) {
    // A null object must end in the same E_FAIL and the same two log lines as a failed query, not
    // in a call through the null pointer.
    core.m_pD3D = nullptr;
    EXPECT_EQ(core.EE_Core_CreateD3Device(), E_FAIL);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"EE_Core_CreateD3Device", "GetAdapterDisplayMode failed"}));
}

// The calls both versions end with: samplers 0 to 3, material, world, projection.
std::vector<std::string> CommonTail() {
    // Each sampler gets linear magnification, minification and mip filters (states 5, 6 and 7 set
    // to 2) and a maximum anisotropy of 1 (state 10). Transform 256 is the world matrix and 3 the
    // projection. That makes 4 * 4 + 3 = 19 calls.
    std::vector<std::string> v;
    for (int i = 0; i < 4; ++i) {
        std::string s = std::to_string(i);
        for (const char* t : {", 5, 2)", ", 6, 2)", ", 7, 2)", ", 10, 1)"}) v.push_back("SetSamplerState(" + s + t);
    }
    v.insert(v.end(), {"SetMaterial()", "SetTransform(256)", "SetTransform(3)"});
    return v;
}

// The recorded texts of SetMaterial and SetTransform do not show the values passed, so these are
// read back from the device and compared here.
void CheckCommonValues(const fake::RecordingDevice& dev) {
    const D3DMATERIAL9& m = dev.Material();
    for (const D3DCOLORVALUE& c : {m.Diffuse, m.Ambient, m.Specular})
        EXPECT_EQ((std::vector<float>{c.r, c.g, c.b, c.a}), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ((std::vector<float>{m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a}),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(m.Power, 50.0f);

    D3DMATRIX world = dev.Transform(D3DTS_WORLD);
    D3DMATRIX proj = dev.Transform(D3DTS_PROJECTION);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(world.m[i][j], i == j ? 1.0f : 0.0f) << i << j;
    // std::tan takes radians: 13.5 less two full turns (12.566) is about 0.934, its tangent is
    // about 1.351, and the inverse is 0.74015. The same factor scales x and y, so the projection
    // holds no aspect ratio.
    const float d = 1.0f / std::tan(13.5f);
    EXPECT_NEAR(d, 0.74015f, 1e-5f);
    const float expected[4][4] = {{d, 0, 0, 0}, {0, d, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(proj.m[i][j], expected[i][j]) << i << j;
}

TEST_F(DeviceTest, BaseInitialStatesInOrder) {
    fake::RecordingDevice dev;
    g_pd3dDevice = &dev;
    // The qualified name bypasses the override in DeviceCore and runs the base version directly.
    EXPECT_EQ(core.CSaverCore::EE_Core_InitD3Device(&dev), 0);
    // Order counts, since the whole list is compared. The numbers are the Direct3D 9 enum values:
    // render states 19 and 20, for example, are the source and destination blend, here source
    // alpha and one, which adds to the picture.
    std::vector<std::string> expected = {"SetRenderState(19, 5)",         "SetRenderState(20, 2)",
                                         "SetRenderState(24, 2)",         "SetRenderState(25, 7)",
                                         "SetTextureStageState(0, 2, 2)", "SetTextureStageState(0, 3, 0)",
                                         "SetTextureStageState(0, 1, 4)", "SetRenderState(26, 1)",
                                         "SetRenderState(7, 1)",          "SetRenderState(137, 0)"};
    for (const std::string& s : CommonTail()) expected.push_back(s);
    EXPECT_EQ(dev.Texts(), expected);
    CheckCommonValues(dev);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"EE_Core_InitD3Device", "EE_Core_InitD3Device - ok"}));
}

// The core's stage states go through the render types' cached setter, though the core does not
// link the scene: run again, the base's initial states send none of them a second time.
TEST_F(DeviceTest, BaseStageStatesGoThroughTheCache) {
    fake::RecordingDevice first, again;
    g_pd3dDevice = &first;
    core.CSaverCore::EE_Core_InitD3Device(&first);
    g_pd3dDevice = &again;
    core.CSaverCore::EE_Core_InitD3Device(&again);
    // Without this check the loop below would also pass if the second run had sent nothing at all.
    // The cache is global and not kept per device, so changing the device does not empty it.
    ASSERT_FALSE(again.Texts().empty());
    for (const std::string& s : again.Texts()) EXPECT_EQ(s.rfind("SetTextureStageState", 0), std::string::npos) << s;
}

TEST_F(DeviceTest, ApplicationInitialStatesInOrder) {
    CVelmora app;
    fake::RecordingDevice dev;
    g_pd3dDevice = &dev;
    EXPECT_EQ(app.EE_Core_InitD3Device(&dev), 0);
    // The blend states come twice: destination blend is first 2 (one) and at the end 6 (inverse
    // source alpha), and the last one stays in force. Source blend 5 is sent again unchanged, so
    // render states are not filtered as stage states are.
    std::vector<std::string> expected = {
        "SetRenderState(19, 5)",         "SetRenderState(20, 2)",         "SetRenderState(24, 2)",
        "SetRenderState(25, 7)",         "SetRenderState(26, 1)",         "SetRenderState(7, 1)",
        "SetRenderState(137, 0)",        "SetTextureStageState(0, 2, 2)", "SetTextureStageState(0, 3, 3)",
        "SetTextureStageState(0, 1, 4)", "SetTextureStageState(1, 1, 1)", "SetTextureStageState(0, 5, 2)",
        "SetTextureStageState(0, 6, 3)", "SetTextureStageState(0, 4, 4)", "SetTextureStageState(1, 4, 1)",
        "SetRenderState(15, 1)",         "SetRenderState(27, 1)",         "SetRenderState(19, 5)",
        "SetRenderState(20, 6)"};
    for (const std::string& s : CommonTail()) expected.push_back(s);
    EXPECT_EQ(dev.Texts(), expected);
    CheckCommonValues(dev);
    // A single line, without the two lines of the base version, shows that the application
    // replaces the base's initial states and does not call them.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"CVelmora::EE_Core_InitD3Device()"}));
}

}  // namespace
