/*
 * Gives each test a fresh Direct3D 9 device on a window shared by the whole suite, and turns its
 * drawing into pixels held in memory. Suite set-up makes the window, its handle and the Direct3D
 * object in that order; each SetUp then builds a device and one vertex buffer on them, and
 * TearDown drops both. A test draws through Draw or DrawRect, which overwrite that one buffer,
 * reads the target with ReadBack and judges single pixels with ColorNear.
 */
#include "d3d9_fixture.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_internal.h"

SDL_Window* D3D9Test::s_pWindow = nullptr;
HWND D3D9Test::s_hWnd = nullptr;
IDirect3D9* D3D9Test::s_pD3D = nullptr;

::testing::AssertionResult ColorNear(DWORD got, DWORD want, int nTolerance, bool bAlpha) {
    // Shifts 0, 8 and 16 are blue, green and red; 24 adds alpha. With tolerance 1, green 0x20
    // against 0x22 differs by 2 and fails.
    for (int shift = 0; shift < (bAlpha ? 32 : 24); shift += 8) {
        if (abs(Channel(got, shift) - Channel(want, shift)) > nTolerance) {
            char buf[64];
            snprintf(buf, sizeof(buf), "got 0x%08X, want 0x%08X", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

void D3D9Test::SetUpTestSuite() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
    // SDL applies these attributes when it creates an OpenGL window, so they must be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    s_pWindow = SDL_CreateWindow("d3d9 test", 0, 0, (int)kWidth, (int)kHeight, SDL_WINDOW_OPENGL);
    ASSERT_NE(s_pWindow, nullptr) << SDL_GetError();
    s_hWnd = Win32Internal_WrapSDLWindow(s_pWindow);
    ASSERT_NE(s_hWnd, nullptr);
    s_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(s_pD3D, nullptr);
}

void D3D9Test::TearDownTestSuite() {
    if (s_pD3D) s_pD3D->Release();
    s_pD3D = nullptr;
}

D3DPRESENT_PARAMETERS D3D9Test::Params() {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

void D3D9Test::SetUp() {
    // Stops here if the suite set-up did not get as far as the Direct3D object, before the call
    // through it.
    ASSERT_NE(s_pD3D, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_EQ(s_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                   &m_pDev),
              D3D_OK);
    // Draw copies to the start of this buffer, so one call may bring at most 65536 bytes, which is
    // 2340 vertices of VtxRHW at 28 bytes. FVF 0 ties the buffer to no vertex layout.
    ASSERT_EQ(m_pDev->CreateVertexBuffer(64 * 1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_pVB,
                                         nullptr),
              D3D_OK);
    PlainStates();
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
}

void D3D9Test::TearDown() {
    // Either pointer may be null: SetUp can stop early, and tests that release the device
    // themselves clear both.
    if (m_pVB) m_pVB->Release();
    if (m_pDev) m_pDev->Release();
}

void D3D9Test::PlainStates() {
    // Direct3D starts with lighting on, back faces culled and, given an automatic depth buffer,
    // the depth test on.
    m_pDev->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDev->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void D3D9Test::Draw(DWORD dwFVF, D3DPRIMITIVETYPE type, UINT nPrims, const void* pVerts, UINT nStride, UINT nCount) {
    void* p = nullptr;
    // Discarding gives fresh contents, so vertices of an earlier draw still in use are not
    // overwritten.
    ASSERT_EQ(m_pVB->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    memcpy(p, pVerts, (size_t)nStride * nCount);
    ASSERT_EQ(m_pVB->Unlock(), D3D_OK);
    m_pDev->SetFVF(dwFVF);
    m_pDev->SetStreamSource(0, m_pVB, 0, nStride);
    ASSERT_EQ(m_pDev->DrawPrimitive(type, 0, nPrims), D3D_OK);
}

void D3D9Test::DrawRect(float x0, float y0, float x1, float y1, DWORD color, float u0, float v0, float u1, float v1,
                        float z, float rhw) {
    // Pixel centres lie on whole coordinates in Direct3D 9, so a rectangle from -0.5 to 15.5
    // covers pixels 0 to 15 exactly.
    VtxRHW v[4] = {{x0, y0, z, rhw, color, u0, v0},
                   {x1, y0, z, rhw, color, u1, v0},
                   {x0, y1, z, rhw, color, u0, v1},
                   {x1, y1, z, rhw, color, u1, v1}};
    Draw(kFVF_RHW, D3DPT_TRIANGLESTRIP, 2, v, sizeof(VtxRHW), 4);
}

IDirect3DTexture9* D3D9Test::MakeRawTexture(UINT w, UINT h, D3DFORMAT fmt, const void* pBytes, UINT nPitch) {
    IDirect3DTexture9* pTex = nullptr;
    // ASSERT macros need a void function, hence EXPECT and the null check.
    EXPECT_EQ(m_pDev->CreateTexture(w, h, 1, 0, fmt, D3DPOOL_MANAGED, &pTex, nullptr), D3D_OK);
    if (!pTex) return nullptr;
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(pTex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // DXT3 stores rows of 4 x 4 blocks: height 6 gives (6 + 3) / 4 = 2 rows, and nPitch is then
    // the bytes of one block row.
    UINT nRows = fmt == D3DFMT_DXT3 ? (h + 3) / 4 : h;
    for (UINT y = 0; y < nRows; ++y)
        memcpy(static_cast<BYTE*>(lr.pBits) + (size_t)y * lr.Pitch,
               static_cast<const BYTE*>(pBytes) + (size_t)y * nPitch, nPitch);
    EXPECT_EQ(pTex->UnlockRect(0), D3D_OK);
    return pTex;
}

IDirect3DTexture9* D3D9Test::MakeTexture(UINT w, UINT h, const std::vector<DWORD>& texels) {
    return MakeRawTexture(w, h, D3DFMT_A8R8G8B8, texels.data(), w * 4);
}

std::vector<DWORD> D3D9Test::ReadBack(IDirect3DSurface9* pTarget) {
    std::vector<DWORD> out;
    IDirect3DSurface9* pRT = pTarget;
    if (!pRT) {
        // GetRenderTarget adds a reference, released at the end only when the caller passed no
        // target.
        EXPECT_EQ(m_pDev->GetRenderTarget(0, &pRT), D3D_OK);
    }
    D3DSURFACE_DESC desc{};
    pRT->GetDesc(&desc);
    IDirect3DSurface9* pMem = nullptr;
    EXPECT_EQ(m_pDev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pMem,
                                                  nullptr),
              D3D_OK);
    EXPECT_EQ(m_pDev->GetRenderTargetData(pRT, pMem), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(pMem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    out.resize((size_t)desc.Width * desc.Height);
    // Rows are packed without the surface's pitch, so pixel (x, y) is at y * Width + x, as Pixel
    // expects.
    for (UINT y = 0; y < desc.Height; ++y)
        memcpy(&out[(size_t)y * desc.Width], static_cast<BYTE*>(lr.pBits) + (size_t)y * lr.Pitch, desc.Width * 4);
    pMem->UnlockRect();
    pMem->Release();
    if (!pTarget) pRT->Release();
    return out;
}
