// A screen quad that lays a picture over the target through the alpha of a mask target is kept to
// the pixels that read where the mask was written since it was cleared to alpha 0. Pictures must
// not change by it, and a mask whose alpha is not known to be 0 elsewhere is not scissored.
#include <cstdio>
#include <vector>

#include "d3d9_fixture.h"
#include "counter_hooks.h"

namespace {

// Position and two coordinate sets, as the water composites draw the screen.
struct VtxTex2 {
    float x, y, z, u0, v0, u1, v1;
};
constexpr DWORD kFVF_Tex2 = D3DFVF_XYZ | D3DFVF_TEX2;

struct VtxXYZ {
    float x, y, z;
    DWORD color;
};
constexpr DWORD kFVF_XYZ = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// What is written into the mask after its clear.
enum MaskWrite {
    WRITE_RECT,
    WRITE_EDGE,
    WRITE_NOTHING,
    WRITE_MULTIPLY,
    WRITE_BEHIND_EYE,
    WRITE_LINES,
    WRITE_PARTIAL_CLEAR,
    WRITE_HIDDEN,
    WRITE_TWO_APART
};
// How the composite reads the mask: the plain two stages; the mask's coordinates shifted a quarter
// to the right through the texture matrix, so that lookups wrap round; the three stages with the
// bump stage first; the mask read right after the bump stage, so its lookup is displaced.
enum Composite { COMPOSITE_PLAIN, COMPOSITE_SHIFTED, COMPOSITE_BUMP, COMPOSITE_BUMP_DISPLACES_MASK };

}  // namespace

class ScissorTest : public D3D9Test {
  protected:
    void SetUp() override {
        D3D9Test::SetUp();
        ASSERT_EQ(m_pDev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &m_pMask, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_pMask->GetSurfaceLevel(0, &m_pMaskSurface), D3D_OK);
        ASSERT_EQ(m_pDev->GetRenderTarget(0, &m_pBack), D3D_OK);
        std::vector<DWORD> texels(kWidth * kHeight);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) texels[y * kWidth + x] = 0xFF000080u | (x * 4) << 16 | (y * 4) << 8;
        m_pPicture = MakeTexture(kWidth, kHeight, texels);
        std::vector<BYTE> bump(4 * 4 * 2);
        for (size_t i = 0; i < bump.size(); ++i) bump[i] = (BYTE)(i * 37);
        m_pBump = MakeRawTexture(4, 4, D3DFMT_V8U8, bump.data(), 8);
    }
    void TearDown() override {
        for (DWORD i = 0; i < 3; ++i) m_pDev->SetTexture(i, nullptr);
        m_pDev->SetRenderTarget(0, m_pBack);
        device_hooks::SetScissorToWritten(true);
        if (m_pBump) m_pBump->Release();
        if (m_pPicture) m_pPicture->Release();
        if (m_pBack) m_pBack->Release();
        if (m_pMaskSurface) m_pMaskSurface->Release();
        if (m_pMask) m_pMask->Release();
        D3D9Test::TearDown();
    }

    void Identities() {
        D3DMATRIX id{};
        id._11 = id._22 = id._33 = id._44 = 1.0f;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE1})
            m_pDev->SetTransform(t, &id);
    }

    void WriteMask(MaskWrite write) {
        ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pMaskSurface), D3D_OK);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        PlainStates();
        Identities();
        m_pDev->SetTexture(0, nullptr);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        switch (write) {
        case WRITE_RECT: DrawRect(9.5f, 19.5f, 29.5f, 39.5f, 0xC0FFFFFF); break;
        case WRITE_EDGE: DrawRect(-0.5f, 47.5f, 15.5f, 63.5f, 0xFFFFFFFF); break;
        case WRITE_NOTHING: {
            const VtxXYZ tri[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}};
            Draw(kFVF_XYZ, D3DPT_TRIANGLELIST, 0, tri, sizeof(VtxXYZ), 3);  // no triangle
            break;
        }
        case WRITE_MULTIPLY:
            // Multiplying what is there keeps alpha 0 at 0.
            m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
            m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
            m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            break;
        case WRITE_BEHIND_EYE: {
            // A perspective view of a triangle that reaches behind the eye: only its near part
            // shows, low on the right, where none of its corners projects to.
            D3DMATRIX proj{};
            proj._11 = proj._22 = 1.0f;
            proj._33 = 1.0f, proj._34 = 1.0f, proj._43 = -0.1f;
            m_pDev->SetTransform(D3DTS_PROJECTION, &proj);
            const VtxXYZ tri[3] = {
                {0.0f, -0.5f, 2.0f, 0xFFFFFFFF}, {0.5f, -0.5f, 2.0f, 0xFFFFFFFF}, {0.4f, -0.5f, -1.0f, 0xFFFFFFFF}};
            Draw(kFVF_XYZ, D3DPT_TRIANGLELIST, 1, tri, sizeof(VtxXYZ), 3);
            Identities();
            break;
        }
        case WRITE_LINES: {
            // A draw whose extent the device does not work out writes the whole mask for all it knows.
            const VtxXYZ line[2] = {{-0.5f, 0.0f, 0.5f, 0xFFFFFFFF}, {0.5f, 0.0f, 0.5f, 0xFFFFFFFF}};
            Draw(kFVF_XYZ, D3DPT_LINELIST, 1, line, sizeof(VtxXYZ), 2);
            break;
        }
        case WRITE_HIDDEN:
            // Behind what the depth buffer holds: no sample passes, so nothing is written. (The mask
            // has been read by a scissored composite before, so the device counts its samples.)
            m_pDev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
            m_pDev->SetRenderState(D3DRS_ZENABLE, TRUE);
            m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            DrawRect(9.5f, 19.5f, 29.5f, 39.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f);
            DrawRect(-0.5f, -0.5f, 63.5f, 8.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.2f);  // in front: shows
            m_pDev->SetRenderState(D3DRS_ZENABLE, FALSE);
            m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            break;
        case WRITE_TWO_APART:
            // Two rectangles in opposite corners: the composite goes in a part for each.
            DrawRect(3.5f, 4.5f, 12.5f, 10.5f, 0xFFFFFFFF);
            DrawRect(44.5f, 40.5f, 60.5f, 58.5f, 0x80FFFFFF);
            break;
        case WRITE_PARTIAL_CLEAR: {
            D3DRECT r = {40, 8, 56, 24};
            m_pDev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
            break;
        }
        }
        ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pBack), D3D_OK);
    }

    // The picture through the mask onto the back buffer, with the states of the scene's composite.
    void DrawComposite(Composite kind) {
        m_pDev->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_pDev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Identities();
        auto stage = [&](DWORD s, IDirect3DBaseTexture9* pTex, DWORD tci, DWORD colorArg, DWORD colorOp) {
            m_pDev->SetTexture(s, pTex);
            m_pDev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, tci);
            m_pDev->SetTextureStageState(s, D3DTSS_COLOROP, colorOp);
            m_pDev->SetTextureStageState(s, D3DTSS_COLORARG1, colorArg);
            m_pDev->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
            m_pDev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            m_pDev->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            m_pDev->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        };
        const bool bBump = kind == COMPOSITE_BUMP || kind == COMPOSITE_BUMP_DISPLACES_MASK;
        DWORD s = 0;
        if (bBump) {
            stage(s, m_pBump, 1, D3DTA_CURRENT, D3DTOP_BUMPENVMAP);
            m_pDev->SetTextureStageState(s, D3DTSS_BUMPENVMAT00, BitsOf(0.05f));
            m_pDev->SetTextureStageState(s, D3DTSS_BUMPENVMAT11, BitsOf(0.05f));
            ++s;
        }
        if (kind != COMPOSITE_BUMP_DISPLACES_MASK) stage(s++, m_pPicture, 1, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
        stage(s, m_pMask, 0, kind == COMPOSITE_BUMP_DISPLACES_MASK ? D3DTA_TEXTURE : D3DTA_CURRENT, D3DTOP_SELECTARG1);
        if (kind == COMPOSITE_SHIFTED) {
            D3DMATRIX shift{};
            shift._11 = shift._22 = shift._33 = shift._44 = 1.0f;
            shift._31 = 0.25f;
            m_pDev->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + s), &shift);
            m_pDev->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        }
        m_pDev->SetTextureStageState(s + 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_pDev->SetTextureStageState(s + 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        const float hu = 0.5f / kWidth, hv = 0.5f / kHeight;
        const VtxTex2 quad[4] = {{-1, 1, 0.5f, hu, hv, hu, 1 + hv},
                                 {1, 1, 0.5f, 1 + hu, hv, 1 + hu, 1 + hv},
                                 {-1, -1, 0.5f, hu, 1 + hv, hu, hv},
                                 {1, -1, 0.5f, 1 + hu, 1 + hv, 1 + hu, hv}};
        Draw(kFVF_Tex2, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VtxTex2), 4);
        for (DWORD i = 0; i <= s; ++i) {
            m_pDev->SetTexture(i, nullptr);
            m_pDev->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            m_pDev->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
        }
    }

    IDirect3DTexture9* m_pMask = nullptr;
    IDirect3DSurface9* m_pMaskSurface = nullptr;
    IDirect3DSurface9* m_pBack = nullptr;
    IDirect3DTexture9* m_pPicture = nullptr;
    IDirect3DTexture9* m_pBump = nullptr;
};

// Each case is drawn with the scissoring on and off: the pictures are the same, and the composite
// is scissored (or dropped, when the mask is empty) only where the mask's alpha is known.
TEST_F(ScissorTest, CompositeKeptToTheWrittenMaskDrawsTheSamePicture) {
    struct Case {
        const char* szName;
        MaskWrite write;
        Composite composite;
        DWORD dwClear;  // the mask's clear colour
        bool bScissored, bDrawn;
        unsigned nParts = 0;  // draws reaching OpenGL for the composite, when it matters
    } cases[] = {
        {"rectangle", WRITE_RECT, COMPOSITE_PLAIN, 0x00000000, true, true},
        {"rectangle, three stages with bump", WRITE_RECT, COMPOSITE_BUMP, 0x00000000, true, true},
        {"rectangle hidden by depth, band in front", WRITE_HIDDEN, COMPOSITE_PLAIN, 0x00000000, true, true},
        {"two rectangles apart", WRITE_TWO_APART, COMPOSITE_PLAIN, 0x00000000, true, true, 2},
        {"corner at two edges", WRITE_EDGE, COMPOSITE_PLAIN, 0x00000000, true, true},
        {"corner read round the edge", WRITE_EDGE, COMPOSITE_SHIFTED, 0x00000000, true, true},
        {"partial clear with alpha", WRITE_PARTIAL_CLEAR, COMPOSITE_PLAIN, 0x00000000, true, true},
        {"triangle reaching behind the eye", WRITE_BEHIND_EYE, COMPOSITE_PLAIN, 0x00000000, true, true},
        {"nothing written but an empty draw", WRITE_NOTHING, COMPOSITE_PLAIN, 0x00000000, true, false},
        {"only multiplied", WRITE_MULTIPLY, COMPOSITE_PLAIN, 0x00000000, true, false},
        {"cleared with alpha", WRITE_RECT, COMPOSITE_PLAIN, 0x80000000, false, true},
        {"written by lines", WRITE_LINES, COMPOSITE_PLAIN, 0x00000000, false, true},
        {"mask lookup displaced by bump", WRITE_RECT, COMPOSITE_BUMP_DISPLACES_MASK, 0x00000000, false, true},
    };
    const DWORD kBackground = 0xFF305070;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        std::vector<DWORD> pictures[2];
        for (int bOn = 1; bOn >= 0; --bOn) {
            device_hooks::SetScissorToWritten(bOn != 0);
            ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pMaskSurface), D3D_OK);
            m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, k.dwClear, 1.0f, 0);
            if (k.dwClear == 0) {
                WriteMask(k.write);
            } else {
                // The mask keeps the clear's alpha around a rectangle drawn as in the first case.
                ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pMaskSurface), D3D_OK);
                PlainStates();
                m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
                DrawRect(9.5f, 19.5f, 29.5f, 39.5f, 0xC0FFFFFF);
                ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pBack), D3D_OK);
            }
            m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
            const D3D9Counters before = device_hooks::Counters();
            DrawComposite(k.composite);
            const D3D9Counters after = device_hooks::Counters();
            pictures[bOn] = ReadBack();
            if (bOn) {
                EXPECT_EQ(after.nScissoredDraws - before.nScissoredDraws, k.bScissored ? 1u : 0u);
                if (!k.bDrawn) {
                    EXPECT_EQ(after.nDrawCalls, before.nDrawCalls);
                }
                if (k.nParts) {
                    EXPECT_EQ(after.nDrawCalls - before.nDrawCalls, k.nParts);
                }
            } else {
                EXPECT_EQ(after.nScissoredDraws, before.nScissoredDraws);
            }
        }
        EXPECT_EQ(pictures[0], pictures[1]);
        // Where the mask holds something, the picture shows through.
        size_t nChanged = 0;
        for (DWORD c : pictures[1]) nChanged += c != kBackground;
        EXPECT_EQ(nChanged != 0, k.bDrawn);
    }
}

namespace {

bool Inside(const RECT& r, UINT x, UINT y) {
    return (LONG)x >= r.left && (LONG)x < r.right && (LONG)y >= r.top && (LONG)y < r.bottom;
}

}  // namespace

// Direct3D's scissor rectangle keeps draws and clears inside it; pixels inside are those of the
// unscissored picture, pixels outside keep what was there. A new render target resets the
// rectangle to the whole target, and with the test off the rectangle does nothing.
TEST_F(ScissorTest, ScissorRectangleKeepsDrawsAndClearsInsideIt) {
    struct Case {
        const char* szName;
        RECT rect;
        RECT inside;  // the rectangle cut to the target
    } cases[] = {
        {"inside", {10, 20, 30, 44}, {10, 20, 30, 44}},
        {"at the edges", {0, 0, 64, 9}, {0, 0, 64, 9}},
        {"beyond the target", {-8, 50, 90, 200}, {0, 50, 64, 64}},
        {"empty", {30, 30, 30, 40}, {0, 0, 0, 0}},
    };
    const DWORD kBackground = 0xFF305070, kCleared = 0xFF10E020;
    PlainStates();
    m_pDev->SetTexture(0, m_pPicture);
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    const std::vector<DWORD> whole = ReadBack();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        ASSERT_EQ(m_pDev->SetScissorRect(&k.rect), D3D_OK);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
        const std::vector<DWORD> drawn = ReadBack();
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kCleared, 1.0f, 0);
        const std::vector<DWORD> cleared = ReadBack();
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        size_t nWrong = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const bool bIn = Inside(k.inside, x, y);
                nWrong += Pixel(drawn, x, y) != (bIn ? Pixel(whole, x, y) : kBackground);
                nWrong += Pixel(cleared, x, y) != (bIn ? kCleared : Pixel(drawn, x, y));
            }
        EXPECT_EQ(nWrong, 0u);
    }
    RECT got{};
    ASSERT_EQ(m_pDev->SetRenderTarget(0, m_pBack), D3D_OK);
    ASSERT_EQ(m_pDev->GetScissorRect(&got), D3D_OK);
    EXPECT_TRUE(got.left == 0 && got.top == 0 && got.right == (LONG)kWidth && got.bottom == (LONG)kHeight);
    m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF);
    EXPECT_EQ(ReadBack(), whole);
    m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    EXPECT_EQ(m_pDev->SetScissorRect(nullptr), D3DERR_INVALIDCALL);
}

// Small draws, and the runs of large draws, whose vertices all lie beyond one edge of the scissor
// rectangle are culled like draws beyond the view; the pictures stay those of culling off.
TEST_F(ScissorTest, DrawsBeyondTheScissorRectangleAreCulled) {
    PlainStates();
    Identities();
    m_pDev->SetTexture(0, nullptr);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Clip x or y of a window coordinate on the 64-pixel target, before the half-pixel shift.
    auto ndcX = [](float f) { return f / 32.0f - 1.0f - 1.0f / 64.0f; };
    auto ndcY = [](float f) { return 1.0f - f / 32.0f + 1.0f / 64.0f; };
    auto quad = [&](float x0, float y0, float x1, float y1, VtxXYZ* v) {
        const DWORD c = 0xFF000000u | (DWORD)(x0 * 7919.0f + y0 * 104729.0f);
        v[0] = {ndcX(x0), ndcY(y0), 0.5f, c}, v[1] = {ndcX(x1), ndcY(y0), 0.5f, c},
        v[2] = {ndcX(x0), ndcY(y1), 0.5f, c};
        v[3] = {ndcX(x1), ndcY(y0), 0.5f, c}, v[4] = {ndcX(x1), ndcY(y1), 0.5f, c},
        v[5] = {ndcX(x0), ndcY(y1), 0.5f, c};
    };
    const RECT rect = {16, 16, 48, 40};
    struct Case {
        const char* szName;
        float x0, y0, x1, y1;
        bool bCulled;
    } cases[] = {
        {"inside", 20, 20, 30, 30, false},
        {"left of it", 2, 20, 14, 30, true},
        {"right of it", 50, 2, 60, 60, true},
        {"above it", 2, 2, 60, 14, true},
        {"below it", 20, 42, 30, 60, true},
        {"across its edge", 40, 30, 56, 50, false},
        {"a pixel short of it", 10, 20, 15.9f, 30, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        std::vector<DWORD> pictures[2];
        for (int bCull = 1; bCull >= 0; --bCull) {
            device_hooks::SetCulling(bCull != 0);
            m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
            m_pDev->SetScissorRect(&rect);
            m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            VtxXYZ v[6];
            quad(k.x0, k.y0, k.x1, k.y1, v);
            const D3D9Counters before = device_hooks::Counters();
            Draw(kFVF_XYZ, D3DPT_TRIANGLELIST, 2, v, sizeof(VtxXYZ), 6);
            pictures[bCull] = ReadBack();
            const D3D9Counters after = device_hooks::Counters();
            m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
            EXPECT_EQ(after.nCulledDraws - before.nCulledDraws, bCull && k.bCulled ? 1u : 0u);
        }
        device_hooks::SetCulling(true);
        EXPECT_EQ(pictures[0], pictures[1]);
    }

    // A large mesh: a band of quads inside the rectangle and a band beyond its right edge.
    constexpr int kQuads = 128;
    std::vector<VtxXYZ> mesh(6 * kQuads);
    for (int q = 0; q < kQuads; ++q) {
        const float x = q < 64 ? 17.0f + (float)(q % 8) * 3.5f : 50.0f + (float)(q % 8) * 1.5f;
        const float y = 17.0f + (float)((q % 64) / 8) * 2.8f;
        quad(x, y, x + 2.0f, y + 2.0f, &mesh[6 * (size_t)q]);
    }
    IDirect3DVertexBuffer9* pVB = nullptr;
    IDirect3DIndexBuffer9* pIB = nullptr;
    ASSERT_EQ(m_pDev->CreateVertexBuffer((UINT)(mesh.size() * sizeof(VtxXYZ)), D3DUSAGE_WRITEONLY, kFVF_XYZ,
                                         D3DPOOL_MANAGED, &pVB, nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDev->CreateIndexBuffer((UINT)(mesh.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        &pIB, nullptr),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(pVB->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, mesh.data(), mesh.size() * sizeof(VtxXYZ));
    pVB->Unlock();
    ASSERT_EQ(pIB->Lock(0, 0, &p, 0), D3D_OK);
    for (size_t i = 0; i < mesh.size(); ++i) static_cast<WORD*>(p)[i] = (WORD)i;
    pIB->Unlock();
    m_pDev->SetFVF(kFVF_XYZ);
    m_pDev->SetStreamSource(0, pVB, 0, sizeof(VtxXYZ));
    m_pDev->SetIndices(pIB);
    std::vector<DWORD> pictures[2];
    unsigned long long nLeftOut = 0;
    for (int bCull = 1; bCull >= 0; --bCull) {
        device_hooks::SetCulling(bCull != 0);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        m_pDev->SetScissorRect(&rect);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        const D3D9Counters before = device_hooks::Counters();
        // The device learns a mesh's boxes once it has seen it unchanged.
        for (int n = 0; n < 3; ++n)
            m_pDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)mesh.size(), 0, 2 * kQuads);
        pictures[bCull] = ReadBack();
        if (bCull) nLeftOut = device_hooks::Counters().nCulledTriangles - before.nCulledTriangles;
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    }
    device_hooks::SetCulling(true);
    EXPECT_GT(nLeftOut, 0u);
    EXPECT_EQ(pictures[0], pictures[1]);
    m_pDev->SetStreamSource(0, nullptr, 0, 0);
    m_pDev->SetIndices(nullptr);
    pIB->Release();
    pVB->Release();
}

// The composite kept to its mask's written part and the scissor rectangle: it draws where both let
// it, with the picture of the composite drawn unscissored inside the rectangle.
TEST_F(ScissorTest, ScissorRectangleAndMaskScissorIntersect) {
    const DWORD kBackground = 0xFF305070;
    const RECT rect = {20, 0, 64, 30};  // cuts the written rectangle (9..29, 19..39) at a corner
    std::vector<DWORD> pictures[2];
    for (int bOn = 1; bOn >= 0; --bOn) {
        device_hooks::SetScissorToWritten(bOn != 0);
        WriteMask(WRITE_RECT);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        m_pDev->SetScissorRect(&rect);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        const D3D9Counters before = device_hooks::Counters();
        DrawComposite(COMPOSITE_PLAIN);
        pictures[bOn] = ReadBack();
        EXPECT_EQ(device_hooks::Counters().nScissoredDraws - before.nScissoredDraws, bOn ? 1u : 0u);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    size_t nChanged = 0, nOutside = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const bool bChanged = Pixel(pictures[1], x, y) != kBackground;
            nChanged += bChanged;
            nOutside += bChanged && !Inside(rect, x, y);
        }
    EXPECT_GT(nChanged, 0u);
    EXPECT_EQ(nOutside, 0u);
}
