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
    WRITE_RECT, WRITE_EDGE, WRITE_NOTHING, WRITE_MULTIPLY, WRITE_BEHIND_EYE, WRITE_LINES, WRITE_PARTIAL_CLEAR,
    WRITE_HIDDEN, WRITE_TWO_APART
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
                const VtxXYZ tri[3] = {{0.0f, -0.5f, 2.0f, 0xFFFFFFFF}, {0.5f, -0.5f, 2.0f, 0xFFFFFFFF},
                                       {0.4f, -0.5f, -1.0f, 0xFFFFFFFF}};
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
