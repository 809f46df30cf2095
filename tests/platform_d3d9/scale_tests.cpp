// A hosted device (one that follows its window) draws its back buffer at the fraction of the
// window it is told, within the renderer's limits and 4096 x 4096, and scales it up at Present;
// the last draws of a frame can go at the window's own resolution.
#include "counter_hooks.h"
#include "d3d9_fixture.h"
#include "platform/d3d9/d3d9_host.h"
#include "platform/win32/win32.h"
// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class HostScaleTest : public D3D9Test {
  protected:
    void SetUp() override {
        D3D9Test::SetUp();
        m_pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(m_pDisplay, nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "HostScaleTest";
        RegisterClassA(&wc);
        Host(700, 500, 120, 90);
    }
    // A host's X window at x, y of the given size, and a hosted device on it.
    void Host(int x, int y, int w, int h) {
        Unhost();
        m_Host = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), x, y, (unsigned)w, (unsigned)h, 0, 0,
                                     WhitePixel(m_pDisplay, 0));
        XMapWindow(m_pDisplay, m_Host);
        XSync(m_pDisplay, False);
        m_hWnd = CreateHostedWindowA("HostScaleTest", reinterpret_cast<HWND>(static_cast<uintptr_t>(m_Host)));
        ASSERT_NE(m_hWnd, nullptr);
        D3DPRESENT_PARAMETERS pp = Params();
        pp.BackBufferWidth = pp.BackBufferHeight = 0;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        ASSERT_EQ(s_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                       &pp, &m_pHosted),
                  D3D_OK);
    }
    void Unhost() {
        if (m_pHosted) m_pHosted->Release();
        if (m_hWnd) DestroyWindow(m_hWnd);
        if (m_Host) XDestroyWindow(m_pDisplay, m_Host);
        m_pHosted = nullptr, m_hWnd = nullptr, m_Host = 0;
    }
    void TearDown() override {
        if (m_pDisplay) {
            Unhost();
            XCloseDisplay(m_pDisplay);
        }
        D3D9Test::TearDown();
    }
    std::pair<UINT, UINT> BackBufferSize() {
        UINT w = 0, h = 0;
        D3D9Host::GetBackBufferSize(m_pHosted, &w, &h);
        return {w, h};
    }
    // Messages pumped until the device has taken the window's size.
    void Settle(std::pair<UINT, UINT> want) {
        for (int i = 0; i < 40 && BackBufferSize() != want; ++i) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            m_pHosted->TestCooperativeLevel();
            Sleep(5);
        }
    }
    // A screen-space rectangle in back-buffer pixels.
    void Rect(float x0, float y0, float x1, float y1, DWORD color) {
        const VtxRHW v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                             {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                             {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 0},
                             {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 0}};
        IDirect3DVertexBuffer9* pVB = nullptr;
        ASSERT_EQ(m_pHosted->CreateVertexBuffer(sizeof(v), D3DUSAGE_DYNAMIC, kFVF_RHW, D3DPOOL_DEFAULT, &pVB, nullptr),
                  D3D_OK);
        void* p = nullptr;
        pVB->Lock(0, 0, &p, D3DLOCK_DISCARD);
        memcpy(p, v, sizeof(v));
        pVB->Unlock();
        m_pHosted->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_pHosted->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pHosted->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pHosted->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pHosted->SetFVF(kFVF_RHW);
        m_pHosted->SetStreamSource(0, pVB, 0, sizeof(VtxRHW));
        m_pHosted->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        m_pHosted->SetStreamSource(0, nullptr, 0, 0);
        pVB->Release();
    }
    // The window's pixels as the X server shows them, 0xRRGGBB.
    unsigned long WindowPixel(int x, int y) {
        XImage* pImage = XGetImage(m_pDisplay, m_Host, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!pImage) return 0xFFFFFFFFul;
        const unsigned long c = XGetPixel(pImage, 0, 0) & 0xFFFFFF;
        XDestroyImage(pImage);
        return c;
    }

    Display* m_pDisplay = nullptr;
    Window m_Host = 0;
    HWND m_hWnd = nullptr;
    IDirect3DDevice9* m_pHosted = nullptr;
};

TEST_F(HostScaleTest, BackBufferAtTheScaleScaledUpWithTheLastDrawsAtFullResolution) {
    EXPECT_EQ(BackBufferSize(), std::make_pair(120u, 90u));
    EXPECT_EQ(D3D9Host::SetRenderScale(m_pHosted, 0.5f), D3D_OK);
    Settle({60, 45});
    ASSERT_EQ(BackBufferSize(), std::make_pair(60u, 45u));
    D3DVIEWPORT9 vp = {};
    m_pHosted->GetViewport(&vp);
    EXPECT_TRUE(vp.Width == 60 && vp.Height == 45);

    // The scene at half size: its left half green, the rest red; then a one-pixel white column at the
    // window's resolution.
    m_pHosted->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    Rect(0, 0, 30, 45, 0xFF00FF00);
    ASSERT_EQ(D3D9Host::BeginFullResolution(m_pHosted), D3D_OK);
    m_pHosted->GetViewport(&vp);
    EXPECT_TRUE(vp.Width == 120 && vp.Height == 90) << vp.Width << " x " << vp.Height;
    Rect(90, 0, 91, 90, 0xFFFFFFFF);
    ASSERT_EQ(m_pHosted->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    XSync(m_pDisplay, False);
    EXPECT_EQ(WindowPixel(10, 40), 0x00FF00ul);
    EXPECT_EQ(WindowPixel(110, 40), 0xFF0000ul);
    EXPECT_EQ(WindowPixel(90, 40), 0xFFFFFFul);
    EXPECT_EQ(WindowPixel(89, 40), 0xFF0000ul);
    EXPECT_EQ(WindowPixel(91, 40), 0xFF0000ul);
    // After Present the back buffer is the scaled one again.
    m_pHosted->GetViewport(&vp);
    EXPECT_TRUE(vp.Width == 60 && vp.Height == 45);

    EXPECT_EQ(D3D9Host::SetRenderScale(m_pHosted, 1.0f), D3D_OK);
    Settle({120, 90});
    EXPECT_EQ(BackBufferSize(), std::make_pair(120u, 90u));
    EXPECT_EQ(D3D9Host::SetRenderScale(m_pDev, 0.5f), D3DERR_INVALIDCALL);  // not a hosted device
}

// Where the server scales the picture up, the last draws of a frame come from a layer it lays over
// the picture: blended as they would be onto it, each box in full, and gone in a frame without them.
TEST_F(HostScaleTest, LastDrawsLaidOverTheScaledPictureBlendAndLeaveNothingBehind) {
    EXPECT_EQ(D3D9Host::SetRenderScale(m_pHosted, 0.5f), D3D_OK);
    Settle({60, 45});
    const D3D9Counters before = device_hooks::Counters();
    auto near = [](unsigned long got, unsigned long want) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = (int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF);
            if (d < -1 || d > 1) return false;
        }
        return true;
    };
    const unsigned long scene = 0x204080;
    // White at alpha 0x80 over the scene: 0x20 + (0xFF - 0x20) * 128 / 255 and so on.
    const unsigned long blended = 0x8F9FBF;
    for (int frame = 0; frame < 3; ++frame) {
        m_pHosted->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | scene, 1.0f, 0);
        ASSERT_EQ(D3D9Host::BeginFullResolution(m_pHosted), D3D_OK);
        m_pHosted->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pHosted->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pHosted->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_pHosted->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pHosted->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        if (frame != 1) {
            // Two boxes that overlap (one box of both) and one apart.
            Rect(20, 20, 40, 30, 0x80FFFFFF);
            Rect(30, 25, 50, 35, 0x80FFFFFF);
            Rect(100, 70, 110, 80, 0xFFFF0000);
        }
        m_pHosted->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        ASSERT_EQ(m_pHosted->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        XSync(m_pDisplay, False);
        SCOPED_TRACE(frame);
        EXPECT_EQ(WindowPixel(5, 5), scene);
        EXPECT_EQ(WindowPixel(60, 50), scene);
        if (frame == 1) {
            EXPECT_EQ(WindowPixel(25, 22), scene);
            EXPECT_EQ(WindowPixel(105, 75), scene);
            continue;
        }
        EXPECT_PRED2(near, WindowPixel(20, 20), blended);
        EXPECT_PRED2(near, WindowPixel(39, 24), blended);
        EXPECT_PRED2(near, WindowPixel(49, 34), blended);
        EXPECT_EQ(WindowPixel(19, 20), scene);
        EXPECT_EQ(WindowPixel(50, 34), scene);
        // Where both halves lie, the second blends over the first.
        EXPECT_PRED2(near, WindowPixel(35, 27), 0xC7CFDF);
        EXPECT_EQ(WindowPixel(105, 75), 0xFF0000ul);
    }
    EXPECT_EQ(device_hooks::Counters().nOverlayBoxes - before.nOverlayBoxes, 4u) << "two boxes in each of two frames";

    // Back at the window's size, OpenGL draws into the window again.
    EXPECT_EQ(D3D9Host::SetRenderScale(m_pHosted, 1.0f), D3D_OK);
    Settle({120, 90});
    m_pHosted->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(m_pHosted->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    XSync(m_pDisplay, False);
    EXPECT_EQ(WindowPixel(60, 45), 0x00FF00ul);
}

// A window wider than the renderer may draw: the back buffer keeps to the limit and to the
// window's shape.
TEST_F(HostScaleTest, BackBufferOfAHugeWindowStaysWithinTheLimits) {
    const UINT nMax = D3D9Host::MaxTargetSize(m_pHosted);
    EXPECT_LE(nMax, 4096u);
    XResizeWindow(m_pDisplay, m_Host, 2 * nMax, 40);
    XSync(m_pDisplay, False);
    Settle({nMax, 20});
    EXPECT_EQ(BackBufferSize(), std::make_pair(nMax, 20u));
    m_pHosted->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    EXPECT_EQ(m_pHosted->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Resident memory of this process, in MB.
static long ResidentMB() {
    FILE* f = fopen("/proc/self/status", "r");
    long kb = -1;
    char line[128];
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    if (f) fclose(f);
    return kb / 1024;
}

// A window far larger than the bound (an X window may be larger than the screen): the picture is
// scaled up into it with the window's pixels never held by OpenGL, which would take 1 GiB for it.
TEST_F(HostScaleTest, HugeWindowShowsTheScaledPictureWithoutBuffersOfItsSize) {
    Host(0, 0, 16384, 16384);
    const long nBefore = ResidentMB();
    UINT w = 0, h = 0;
    D3D9Host::GetBackBufferSize(m_pHosted, &w, &h);
    ASSERT_LE(w, 4096u);
    ASSERT_EQ(w, h);
    // Green with a red square over the top-left 32nd of each side (512 window pixels); then a
    // column two pixels wide drawn at the window's resolution (bounded the same way) at a 16th.
    const int k = (int)(16384 / w);
    for (int i = 0; i < 2; ++i) {
        m_pHosted->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        Rect(0, 0, w / 32.0f, h / 32.0f, 0xFFFF0000);
        ASSERT_EQ(D3D9Host::BeginFullResolution(m_pHosted), D3D_OK);
        Rect(w / 16.0f, 0, w / 16.0f + 2, h / 4.0f, 0xFFFFFFFF);
        ASSERT_EQ(m_pHosted->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_LT(ResidentMB() - nBefore, 400) << "MB more after two frames";
    XSync(m_pDisplay, False);
    EXPECT_EQ(WindowPixel(100, 100), 0xFF0000ul);
    EXPECT_EQ(WindowPixel(500, 500), 0xFF0000ul);
    EXPECT_EQ(WindowPixel(530, 100), 0x00FF00ul);
    EXPECT_EQ(WindowPixel(100, 1000), 0x00FF00ul);
    EXPECT_EQ(WindowPixel(1024 + k, 40), 0xFFFFFFul);
    EXPECT_EQ(WindowPixel(1024 + 4 * k, 40), 0x00FF00ul);
}
