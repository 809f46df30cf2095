// The Direct3D object and device life: creation, capabilities, modes, lost state and references.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "d3d9_fixture.h"
#include "platform/d3d9/d3d9_renderer.h"
#include "platform/win32/win32_internal.h"
#include "window_pixels.h"

// The creation order of the core (hardware, software, reference) all succeed on a GL 4.5 display.
TEST_F(D3D9Test, DeviceTypesAndVertexProcessingAllCreate) {
    m_pVB->Release();
    m_pVB = nullptr;
    m_pDev->Release();
    m_pDev = nullptr;
    struct Case {
        D3DDEVTYPE type;
        DWORD flags;
        HRESULT want;
    } cases[] = {{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3D_OK},
                 {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
                 {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
                 {D3DDEVTYPE_HAL, 0, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.flags);
        D3DPRESENT_PARAMETERS pp = Params();
        IDirect3DDevice9* pDev = nullptr;
        EXPECT_EQ(s_pD3D->CreateDevice(0, c.type, s_hWnd, c.flags, &pp, &pDev), c.want);
        EXPECT_EQ(pDev != nullptr, c.want == D3D_OK);
        if (pDev) {
            D3DCAPS9 caps{};
            ASSERT_EQ(pDev->GetDeviceCaps(&caps), D3D_OK);
            EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
            EXPECT_GE(caps.MaxTextureBlendStages, 3u);
            EXPECT_GE(caps.MaxSimultaneousTextures, 4u);
            EXPECT_EQ(pDev->Release(), 0u);
        }
    }
}

// A window that is none of ours, or one without OpenGL, gives an error and no device.
TEST_F(D3D9Test, DeviceOnUnusableWindowFailsCleanly) {
    D3DPRESENT_PARAMETERS pp = Params();
    IDirect3DDevice9* pDev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(pDev, nullptr);

    SDL_Window* pPlain = SDL_CreateWindow("no gl", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(pPlain, nullptr);
    HWND hPlain = Win32Internal_WrapSDLWindow(pPlain);
    EXPECT_EQ(s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hPlain, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(pDev, nullptr);
}

// Adapters and modes come from the displays; every mode is offered in both display formats.
TEST_F(D3D9Test, AdaptersReportModesInBothDisplayFormats) {
    ASSERT_GE(s_pD3D->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(s_pD3D->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_GT(desktop.Width, 0u);
    EXPECT_TRUE(desktop.Format == D3DFMT_X8R8G8B8 || desktop.Format == D3DFMT_R5G6B5);
    for (D3DFORMAT fmt : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        UINT n = s_pD3D->GetAdapterModeCount(0, fmt);
        ASSERT_GE(n, 1u);
        bool bDesktopListed = false;
        for (UINT i = 0; i < n; ++i) {
            D3DDISPLAYMODE m{};
            ASSERT_EQ(s_pD3D->EnumAdapterModes(0, fmt, i, &m), D3D_OK);
            EXPECT_EQ(m.Format, fmt);
            bDesktopListed |= m.Width == desktop.Width && m.Height == desktop.Height;
        }
        EXPECT_TRUE(bDesktopListed);
        D3DDISPLAYMODE m{};
        EXPECT_EQ(s_pD3D->EnumAdapterModes(0, fmt, n, &m), D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(s_pD3D->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    EXPECT_EQ(s_pD3D->GetAdapterModeCount(s_pD3D->GetAdapterCount(), D3DFMT_X8R8G8B8), 0u);
}

// The device is lost while its window is hidden and usable again once it shows, with no reset.
TEST_F(D3D9Test, DeviceLostWhileWindowHidden) {
    EXPECT_EQ(m_pDev->TestCooperativeLevel(), D3D_OK);
    SDL_HideWindow(s_pWindow);
    EXPECT_EQ(m_pDev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    SDL_ShowWindow(s_pWindow);
    EXPECT_EQ(m_pDev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_pDev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Surfaces of a texture share its count; the device lives until the last resource made from it goes.
TEST_F(D3D9Test, ReferenceCounting) {
    IDirect3DTexture9* pTex = nullptr;
    ASSERT_EQ(m_pDev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTex, nullptr), D3D_OK);
    EXPECT_EQ(pTex->GetLevelCount(), 4u) << "full chain down to 1 x 1";
    IDirect3DSurface9* pLevel = nullptr;
    ASSERT_EQ(pTex->GetSurfaceLevel(3, &pLevel), D3D_OK);
    D3DSURFACE_DESC desc{};
    pLevel->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(pTex->GetSurfaceLevel(4, &pLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(pLevel->Release(), 1u);

    // Bound to the device and released by the program before the device: nothing dangles.
    m_pDev->SetTexture(0, pTex);
    EXPECT_EQ(pTex->Release(), 1u);
    m_pVB->Release();
    m_pVB = nullptr;
    EXPECT_EQ(m_pDev->Release(), 0u);
    m_pDev = nullptr;
}

// A full-screen device in the desktop's size makes its window cover the screen, and gives it back.
TEST_F(D3D9Test, FullScreenDeviceCoversTheScreen) {
    m_pVB->Release();
    m_pVB = nullptr;
    m_pDev->Release();
    m_pDev = nullptr;
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(s_pD3D->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    SDL_Window* pWindow = SDL_CreateWindow("full screen", 10, 10, 600, 400, SDL_WINDOW_OPENGL);
    ASSERT_NE(pWindow, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    pp.Windowed = FALSE;
    pp.BackBufferWidth = desktop.Width;
    pp.BackBufferHeight = desktop.Height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* pDev = nullptr;
    ASSERT_EQ(s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, Win32Internal_WrapSDLWindow(pWindow),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev),
              D3D_OK);
    SDL_PumpEvents();
    int x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(ReadWindowGeometry(pWindow, &x, &y, &w, &h));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, (int)desktop.Width);
    EXPECT_EQ(h, (int)desktop.Height);
    EXPECT_TRUE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pDev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(pDev->Release(), 0u);
    EXPECT_FALSE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN);
    SDL_DestroyWindow(pWindow);
}

// A display whose OpenGL stops short of 4.5 core gives D3DERR_NOTAVAILABLE, not a crash.
// Below OpenGL 3.3 core there is no device, and one line says what is needed and what the display
// offers; FELLUMBRA_GL=3.3 makes a device that uses nothing beyond 3.3 and says so.
struct GLFloorCase {
    const char* szName;
    const char* szEnv[3];  // NAME=VALUE, null-terminated
    HRESULT hr;
    const char* szLine;  // expected on stderr
};
class D3D9GLFloor : public ::testing::TestWithParam<GLFloorCase> {};
TEST_P(D3D9GLFloor, CreateDeviceAndSay) {
    const GLFloorCase& c = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const char* e : c.szEnv)
                if (e) putenv(const_cast<char*>(e));
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) exit(2);
            SDL_Window* pWindow = SDL_CreateWindow("gl floor", 0, 0, 32, 32, SDL_WINDOW_OPENGL);
            IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
            if (!pWindow || !pD3D) exit(3);
            D3DPRESENT_PARAMETERS pp{};
            pp.BackBufferWidth = pp.BackBufferHeight = 32;
            pp.Windowed = TRUE;
            IDirect3DDevice9* pDev = nullptr;
            HRESULT hr = pD3D->CreateDevice(0, D3DDEVTYPE_HAL, Win32Internal_WrapSDLWindow(pWindow),
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev);
            if (hr == D3D_OK && pDev) {
                char szPath[512];
                D3D9_DescribeRenderer(szPath, sizeof(szPath));
                std::fprintf(stderr, "%s\n", szPath);
                // The device draws: a clear reads back.
                pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
                IDirect3DSurface9* pBack = nullptr;
                IDirect3DSurface9* pCopy = nullptr;
                pDev->GetRenderTarget(0, &pBack);
                pDev->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
                D3DLOCKED_RECT lr{};
                if (pDev->GetRenderTargetData(pBack, pCopy) != D3D_OK || pCopy->LockRect(&lr, nullptr, 0) != D3D_OK ||
                    (*static_cast<DWORD*>(lr.pBits) & 0xFFFFFF) != 0x336699)
                    exit(5);
                pCopy->Release();
                pBack->Release();
                pDev->Release();
            }
            exit(hr == c.hr && (hr == D3D_OK) == (pDev != nullptr) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), c.szLine);
}
INSTANTIATE_TEST_SUITE_P(
    Contexts, D3D9GLFloor,
    ::testing::Values(
        GLFloorCase{"Below33",
                    {"MESA_GL_VERSION_OVERRIDE=3.0", "MESA_GLSL_VERSION_OVERRIDE=130", nullptr},
                    D3DERR_NOTAVAILABLE,
                    "needs OpenGL 3\\.3 core; the display offers OpenGL 3\\.0 .*\\(renderer .+\\)"},
        GLFloorCase{"Forced33",
                    {"FELLUMBRA_GL=3.3", nullptr, nullptr},
                    D3D_OK,
                    "OpenGL 3\\.3 path \\(FELLUMBRA_GL=3\\.3\\): multi-draw with base vertex; GLSL 330; renderer "}),
    [](const ::testing::TestParamInfo<GLFloorCase>& i) { return std::string(i.param.szName); });

// The suite runs where it was asked to: on the rasterizer GALLIUM_DRIVER names, and with
// FELLUMBRA_GL=3.3 on the 3.3 path. No path uses clip control: the y flip is the vertex shaders'.
TEST_F(D3D9Test, RunsOnTheRendererAndPathAskedFor) {
    const char* szDriver = std::getenv("GALLIUM_DRIVER");
    const char* szRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(szRenderer, nullptr);
    if (szDriver) {
        EXPECT_NE(strstr(szRenderer, szDriver), nullptr) << "renderer " << szRenderer;
    }
    const char* szForce = std::getenv("FELLUMBRA_GL");
    const bool bForced = szForce && strcmp(szForce, "3.3") == 0;
    char szPath[512];
    D3D9_DescribeRenderer(szPath, sizeof(szPath));
    if (bForced) {
        EXPECT_NE(strstr(szPath, "OpenGL 3.3 path (FELLUMBRA_GL=3.3)"), nullptr) << szPath;
    } else if (epoxy_gl_version() >= 45) {
        EXPECT_NE(strstr(szPath, "OpenGL 4.5 path"), nullptr) << szPath;
    }
    if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control")) {
        GLint nOrigin = 0;
        glGetIntegerv(GL_CLIP_ORIGIN, &nOrigin);
        EXPECT_EQ(nOrigin, GL_LOWER_LEFT);
    }
}

// Present shows the back buffer the right way up: its top row at the top of the window.
TEST_F(D3D9Test, PresentShowsBackBufferUpright) {
    D3DRECT top = {0, 0, (LONG)kWidth, 8};
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    m_pDev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(m_pDev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    unsigned long topPixel = 0, bottom = 0;
    ASSERT_TRUE(ReadWindowPixel(s_pWindow, 4, 2, &topPixel));
    ASSERT_TRUE(ReadWindowPixel(s_pWindow, 4, kHeight - 2, &bottom));
    EXPECT_TRUE(ColorNear((DWORD)topPixel, 0xFF0000, 0)) << "top";
    EXPECT_TRUE(ColorNear((DWORD)bottom, 0x00FF00, 0)) << "bottom";
}

// Two devices on two windows live side by side; each draws into and reads back its own targets.
TEST_F(D3D9Test, TwoDevicesSideBySide) {
    SDL_Window* pOther = SDL_CreateWindow("second", 100, 0, (int)kWidth, (int)kHeight, SDL_WINDOW_OPENGL);
    ASSERT_NE(pOther, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    IDirect3DDevice9* pSecond = nullptr;
    ASSERT_EQ(s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, Win32Internal_WrapSDLWindow(pOther),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pSecond),
              D3D_OK);
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {0xFF336699});  // on the first device
    IDirect3DSurface9 *pBack = nullptr, *pMem = nullptr;
    ASSERT_EQ(pSecond->GetRenderTarget(0, &pBack), D3D_OK);
    ASSERT_EQ(pSecond->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pMem, nullptr),
              D3D_OK);
    for (int i = 0; i < 2; ++i) {
        pSecond->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        m_pDev->SetTexture(0, pTex);
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), 0xFF336699, 0));
        ASSERT_EQ(pSecond->GetRenderTargetData(pBack, pMem), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(pMem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_TRUE(ColorNear(static_cast<const DWORD*>(lr.pBits)[4], 0xFF00FF00, 0));
        pMem->UnlockRect();
    }
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
    pMem->Release();
    pBack->Release();
    EXPECT_EQ(pSecond->Release(), 0u);
    SDL_DestroyWindow(pOther);
    // The first device goes on after the second is gone.
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), 0xFFFF0000, 0));
}

// A window destroyed before its device: the device reports itself lost and is released cleanly.
TEST_F(D3D9Test, WindowDestroyedBeforeItsDevice) {
    SDL_Window* pWindow = SDL_CreateWindow("short-lived", 0, 0, 32, 32, SDL_WINDOW_OPENGL);
    ASSERT_NE(pWindow, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    IDirect3DDevice9* pDev = nullptr;
    ASSERT_EQ(s_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, Win32Internal_WrapSDLWindow(pWindow),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev),
              D3D_OK);
    IDirect3DTexture9* pTex = nullptr;
    ASSERT_EQ(pDev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTex, nullptr), D3D_OK);
    pDev->SetTexture(0, pTex);
    SDL_DestroyWindow(pWindow);
    EXPECT_EQ(pDev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(pDev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pTex->Release(), 1u);
    EXPECT_EQ(pDev->Release(), 0u);
    // The fixture's device is unaffected.
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), 0xFFFF0000, 0));
}
