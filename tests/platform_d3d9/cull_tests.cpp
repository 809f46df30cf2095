// What the device keeps from OpenGL: small draws that reach no pixel centre, and the alpha test
// and blending of fragments whose alpha is 1 for certain. Pictures must not change by it.
#include <vector>

#include "d3d9_fixture.h"
#include "counter_hooks.h"

namespace {

struct VtxXYZ {
    float x, y, z;
    DWORD color;
};
constexpr DWORD kFVF_XYZ = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Clip-space x or y (identity matrices) of a window coordinate on the 64-pixel target, before the
// device's half-pixel shift.
float Ndc(float fWindow) { return fWindow / 32.0f - 1.0f - 1.0f / 64.0f; }

}  // namespace

// Each triangle is drawn with culling on and off; the picture is the same, and only those that
// cannot reach a pixel centre stay away from OpenGL.
TEST_F(D3D9Test, SmallDrawsThatReachNoPixelAreSkipped) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    const float a = Ndc(10.3f), b = Ndc(10.8f), c = Ndc(10.6f), d = Ndc(10.9f);
    struct Case {
        const char* szName;
        VtxXYZ v[3];
        bool bCulled;
    } cases[] = {
        {"inside", {{-0.5f, -0.5f, 0.5f, 0xFFFF0000}, {0.5f, -0.5f, 0.5f, 0xFFFF0000}, {0.0f, 0.5f, 0.5f, 0xFFFF0000}}, false},
        {"right of the view", {{1.1f, -0.5f, 0.5f, 0xFFFF0000}, {1.5f, -0.5f, 0.5f, 0xFFFF0000}, {1.2f, 0.5f, 0.5f, 0xFFFF0000}}, true},
        {"before the near plane", {{-0.5f, -0.5f, -0.1f, 0xFFFF0000}, {0.5f, -0.5f, -0.2f, 0xFFFF0000}, {0.0f, 0.5f, -0.1f, 0xFFFF0000}}, true},
        {"across an edge", {{0.9f, -0.5f, 0.5f, 0xFFFF0000}, {1.5f, -0.5f, 0.5f, 0xFFFF0000}, {1.2f, 0.5f, 0.5f, 0xFFFF0000}}, false},
        {"between pixel centres", {{c, c, 0.5f, 0xFFFF0000}, {d, c, 0.5f, 0xFFFF0000}, {c, d, 0.5f, 0xFFFF0000}}, true},
        {"over one pixel centre", {{a, a, 0.5f, 0xFFFF0000}, {b + 0.02f, a, 0.5f, 0xFFFF0000}, {a, b + 0.02f, 0.5f, 0xFFFF0000}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        std::vector<DWORD> pictures[2];
        for (int bCull = 1; bCull >= 0; --bCull) {
            device_hooks::SetCulling(bCull != 0);
            m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
            const D3D9Counters before = device_hooks::Counters();
            Draw(kFVF_XYZ, D3DPT_TRIANGLELIST, 1, k.v, sizeof(VtxXYZ), 3);
            // A small draw may be held back for joining until the picture is read.
            pictures[bCull] = ReadBack();
            const D3D9Counters after = device_hooks::Counters();
            const bool bSkipped = after.nCulledDraws != before.nCulledDraws;
            EXPECT_EQ(bSkipped, bCull && k.bCulled);
            EXPECT_EQ(after.nDrawCalls - before.nDrawCalls, bSkipped ? 0u : 1u);
        }
        device_hooks::SetCulling(true);
        EXPECT_EQ(pictures[0], pictures[1]);
    }
}

// A texture with alpha 255 everywhere passes any alpha test of GREATEREQUAL; once its texels turn
// translucent while it stays bound, or the factor's alpha drops, the test applies again.
TEST_F(D3D9Test, AlphaTestFollowsTextureAndFactorAlpha) {
    struct VtxTex {
        float x, y, z, rhw, u, v;
    };
    const VtxTex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0},
                            {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {0xFF00FF00});
    m_pDev->SetTexture(0, pTex);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    m_pDev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    m_pDev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    auto drawn = [&] {
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        Draw(D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VtxTex), 4);
        return Pixel(ReadBack(), 32, 32);
    };
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    EXPECT_TRUE(ColorNear(drawn(), 0xFF00FF00, 0)) << "opaque texture, opaque factor";
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FFFFFF);
    EXPECT_TRUE(ColorNear(drawn(), 0xFF0000FF, 0)) << "factor alpha 0x40 fails the test";
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(pTex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(lr.pBits) = 0x4000FF00;
    ASSERT_EQ(pTex->UnlockRect(0), D3D_OK);
    EXPECT_TRUE(ColorNear(drawn(), 0xFF0000FF, 0)) << "texel alpha 0x40 fails the test";
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}
