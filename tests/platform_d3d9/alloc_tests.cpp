// Steady-state drawing makes no heap allocation of its own: the program's operator new is counted
// while a frame of already-seen state combinations is drawn.
#include <atomic>
#include <cstdlib>
#include <new>

#include "d3d9_fixture.h"
#include "platform/win32/win32.h"
// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's names.
#include <X11/Xlib.h>

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<int> g_nAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_bCounting) ++g_nAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST_F(D3D9Test, SteadyStateDrawsDoNotAllocate) {
    IDirect3DTexture9* pA = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    IDirect3DTexture9* pB = MakeTexture(1, 1, {0x80808080});
    VtxRHW quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                      {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                      {0, 16, 0, 1, 0xFFFFFFFF, 0, 1},
                      {16, 16, 0, 1, 0xFFFFFFFF, 1, 1}};
    auto frame = [&](int nPass) {
        for (int i = 0; i < 20; ++i) {
            m_pDev->SetTexture(0, (i & 1) ? pA : pB);
            m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD)(i * 0x01010101));
            m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) != 0);
            m_pDev->SetRenderState(D3DRS_FOGENABLE, (i & 4) != 0);
            m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, (i & 1) ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            void* p = nullptr;
            m_pVB->Lock(0, 0, &p, D3DLOCK_DISCARD);
            memcpy(p, quad, sizeof(quad));
            m_pVB->Unlock();
            m_pDev->SetFVF(kFVF_RHW);
            m_pDev->SetStreamSource(0, m_pVB, 0, sizeof(VtxRHW));
            m_pDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        (void)nPass;
        m_pDev->Present(nullptr, nullptr, nullptr, nullptr);
    };
    frame(0);  // first sight of each combination builds its program
    g_nAllocations = 0;
    g_bCounting = true;
    frame(1);
    frame(2);
    g_bCounting = false;
    EXPECT_EQ(g_nAllocations.load(), 0);
    m_pDev->SetTexture(0, nullptr);
    pA->Release();
    pB->Release();
}

// A device on a host's window (created with no back-buffer size) follows that window's size, and
// its frames, with the message pump that watches the window, allocate nothing.
TEST_F(D3D9Test, HostedDeviceFollowsItsWindowAndItsFramesDoNotAllocate) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 600, 120, 90, 0, 0, WhitePixel(d, 0));
    XMapWindow(d, host);
    XSync(d, False);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HostedDeviceTest";
    RegisterClassA(&wc);
    HWND hWnd = CreateHostedWindowA("HostedDeviceTest", reinterpret_cast<HWND>(static_cast<uintptr_t>(host)));
    ASSERT_NE(hWnd, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    pp.BackBufferWidth = pp.BackBufferHeight = 0;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* pDev = nullptr;
    ASSERT_EQ(
        s_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev),
        D3D_OK);
    auto backBufferSize = [&] {
        IDirect3DSurface9* pSurface = nullptr;
        D3DSURFACE_DESC desc = {};
        if (SUCCEEDED(pDev->GetRenderTarget(0, &pSurface))) {
            pSurface->GetDesc(&desc);
            pSurface->Release();
        }
        return std::pair<UINT, UINT>(desc.Width, desc.Height);
    };
    auto frame = [&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (pDev->TestCooperativeLevel() != D3D_OK) return;
        pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
        pDev->Present(nullptr, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(backBufferSize(), std::make_pair(120u, 90u));
    frame();
    g_nAllocations = 0;
    g_bCounting = true;
    for (int i = 0; i < 10; ++i) {
        frame();
        Sleep(5);  // the pump looks at the host's window every few frames
    }
    g_bCounting = false;
    EXPECT_EQ(g_nAllocations.load(), 0);

    // The host resizes its window: the next frames have a back buffer and viewport of the new size.
    XResizeWindow(d, host, 200, 150);
    XSync(d, False);
    for (int i = 0; i < 40 && backBufferSize() != std::make_pair(200u, 150u); ++i) {
        frame();
        Sleep(5);
    }
    EXPECT_EQ(backBufferSize(), std::make_pair(200u, 150u));
    D3DVIEWPORT9 vp = {};
    pDev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 150u);
    pDev->Release();
    DestroyWindow(hWnd);
    XDestroyWindow(d, host);
    XCloseDisplay(d);
}
