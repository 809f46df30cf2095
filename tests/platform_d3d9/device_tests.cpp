// The Direct3D object and device life: creation, capabilities, modes, lost state and references.
#include <SDL2/SDL.h>

#include "d3d9_fixture.h"
#include "platform/win32/win32_internal.h"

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
