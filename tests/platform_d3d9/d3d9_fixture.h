// A device on a small SDL window, with helpers to draw from memory and read the target back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct SDL_Window;

// Screen-space vertex: XYZRHW, DIFFUSE, TEX1 (0x144).
struct VtxRHW {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kFVF_RHW = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline float FloatBits(DWORD dw) {
    float f;
    memcpy(&f, &dw, 4);
    return f;
}
inline DWORD BitsOf(float f) {
    DWORD dw;
    memcpy(&dw, &f, 4);
    return dw;
}

inline int Channel(DWORD c, int nShift) { return (int)((c >> nShift) & 0xFF); }

// Compares colours channel by channel (alpha too when bAlpha), within nTolerance.
::testing::AssertionResult ColorNear(DWORD got, DWORD want, int nTolerance = 1, bool bAlpha = false);

class D3D9Test : public ::testing::Test {
  protected:
    static constexpr UINT kWidth = 64, kHeight = 64;
    static constexpr DWORD kClear = 0xFF000000u;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Presentation parameters of a windowed 64 x 64 device with a depth buffer.
    static D3DPRESENT_PARAMETERS Params();

    // Draws vertices from memory through a dynamic vertex buffer rewritten with D3DLOCK_DISCARD.
    void Draw(DWORD dwFVF, D3DPRIMITIVETYPE type, UINT nPrims, const void* pVerts, UINT nStride, UINT nCount);
    // A screen-space rectangle from (x0, y0) to (x1, y1) with texture coordinates (u0, v0) to (u1, v1).
    void DrawRect(float x0, float y0, float x1, float y1, DWORD color, float u0 = 0, float v0 = 0, float u1 = 1,
                  float v1 = 1, float z = 0.0f, float rhw = 1.0f);
    // A managed texture filled from 32-bit ARGB texels (rows top first).
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<DWORD>& texels);
    // A managed texture of any format filled with raw bytes in Direct3D's layout.
    IDirect3DTexture9* MakeRawTexture(UINT w, UINT h, D3DFORMAT fmt, const void* pBytes, UINT nPitch);
    // The pixels of a render target (the current one when null), rows top first.
    std::vector<DWORD> ReadBack(IDirect3DSurface9* pTarget = nullptr);
    DWORD Pixel(const std::vector<DWORD>& img, UINT x, UINT y, UINT w = kWidth) { return img[y * w + x]; }

    // Writes bytes into the whole of a vertex or index buffer.
    template <class Buffer>
    static void Fill(Buffer* pBuffer, const void* pData, size_t nSize) {
        void* p = nullptr;
        ASSERT_EQ(pBuffer->Lock(0, 0, &p, 0), D3D_OK);
        memcpy(p, pData, nSize);
        ASSERT_EQ(pBuffer->Unlock(), D3D_OK);
    }

    // Stage 0 shows its texture, the cascade ends after it; no blending, no depth, no culling.
    void PlainStates();

    static SDL_Window* s_pWindow;
    static HWND s_hWnd;
    static IDirect3D9* s_pD3D;
    IDirect3DDevice9* m_pDev = nullptr;
    IDirect3DVertexBuffer9* m_pVB = nullptr;
};
