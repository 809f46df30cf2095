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
        {"inside",
         {{-0.5f, -0.5f, 0.5f, 0xFFFF0000}, {0.5f, -0.5f, 0.5f, 0xFFFF0000}, {0.0f, 0.5f, 0.5f, 0xFFFF0000}},
         false},
        {"right of the view",
         {{1.1f, -0.5f, 0.5f, 0xFFFF0000}, {1.5f, -0.5f, 0.5f, 0xFFFF0000}, {1.2f, 0.5f, 0.5f, 0xFFFF0000}},
         true},
        {"before the near plane",
         {{-0.5f, -0.5f, -0.1f, 0xFFFF0000}, {0.5f, -0.5f, -0.2f, 0xFFFF0000}, {0.0f, 0.5f, -0.1f, 0xFFFF0000}},
         true},
        {"across an edge",
         {{0.9f, -0.5f, 0.5f, 0xFFFF0000}, {1.5f, -0.5f, 0.5f, 0xFFFF0000}, {1.2f, 0.5f, 0.5f, 0xFFFF0000}},
         false},
        {"between pixel centres", {{c, c, 0.5f, 0xFFFF0000}, {d, c, 0.5f, 0xFFFF0000}, {c, d, 0.5f, 0xFFFF0000}}, true},
        {"over one pixel centre",
         {{a, a, 0.5f, 0xFFFF0000}, {b + 0.02f, a, 0.5f, 0xFFFF0000}, {a, b + 0.02f, 0.5f, 0xFFFF0000}},
         false},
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
    const VtxTex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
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

// A large indexed mesh, drawn whole and with the runs of triangles beyond a clip plane left out:
// the pictures are the same. Its first and last 128 triangles lie left and right of the view,
// those between are an 8 x 8 grid of separate quads over the target, each of its own colour, so
// that a triangle made of the wrong indices shows. The mesh is drawn three times in each picture,
// since the device learns a mesh's boxes only once it has seen it unchanged.
TEST_F(D3D9Test, LargeDrawsLeaveOutTrianglesBeyondAPlane) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    constexpr int kQuads = 64 + 64 + 64;  // left, the grid, right
    constexpr UINT kMeshVertices = 4 * kQuads, kTriangles = 2 * kQuads;
    auto mesh = [](float fShift, float fScale, VtxXYZ* v) {
        for (int q = 0; q < kQuads; ++q) {
            float x0, y0, fSize;
            if (q < 64 || q >= 128) {
                x0 = q < 64 ? -6.0f : 5.0f;
                y0 = -0.9f + 0.025f * (float)(q % 64);
                fSize = 0.02f;
            } else {
                x0 = -1.0f + 0.25f * (float)((q - 64) % 8) + 0.03f;
                y0 = -1.0f + 0.25f * (float)((q - 64) / 8) + 0.03f;
                fSize = 0.19f;
            }
            const DWORD c = 0xFF000000u | (DWORD)(q * 0x030507);
            const float xs[2] = {x0, x0 + fSize}, ys[2] = {y0, y0 + fSize};
            for (int k = 0; k < 4; ++k) v[4 * q + k] = {fShift + fScale * xs[k & 1], ys[k >> 1], 0.5f, c};
        }
    };
    // The vertex buffer holds the mesh out of view (shifted right by 20) and then in its place.
    IDirect3DVertexBuffer9* pVB = nullptr;
    ASSERT_EQ(m_pDev->CreateVertexBuffer(2 * kMeshVertices * sizeof(VtxXYZ), D3DUSAGE_WRITEONLY, kFVF_XYZ,
                                         D3DPOOL_MANAGED, &pVB, nullptr),
              D3D_OK);
    auto fill = [&](float fScale) {
        void* p = nullptr;
        ASSERT_EQ(pVB->Lock(0, 0, &p, 0), D3D_OK);
        mesh(20.0f, 1.0f, static_cast<VtxXYZ*>(p));
        mesh(0.0f, fScale, static_cast<VtxXYZ*>(p) + kMeshVertices);
        ASSERT_EQ(pVB->Unlock(), D3D_OK);
    };
    fill(1.0f);
    // Index buffers with 0 and 1 unused indices before the triangles: the second puts every edge
    // between runs inside a triangle.
    IDirect3DIndexBuffer9* pIB[2] = {};
    for (int nLead = 0; nLead < 2; ++nLead) {
        std::vector<WORD> idx((size_t)nLead, 0);
        for (int q = 0; q < kQuads; ++q)
            for (int k : {0, 1, 2, 2, 1, 3}) idx.push_back((WORD)(4 * q + k));
        ASSERT_EQ(m_pDev->CreateIndexBuffer((UINT)(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &pIB[nLead], nullptr),
                  D3D_OK);
        void* p = nullptr;
        ASSERT_EQ(pIB[nLead]->Lock(0, 0, &p, 0), D3D_OK);
        memcpy(p, idx.data(), idx.size() * 2);
        ASSERT_EQ(pIB[nLead]->Unlock(), D3D_OK);
    }
    m_pDev->SetFVF(kFVF_XYZ);
    m_pDev->SetStreamSource(0, pVB, 0, sizeof(VtxXYZ));
    auto picture = [&](int nLead, INT nBase, UINT nPrims) {
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        m_pDev->SetIndices(pIB[nLead]);
        for (int n = 0; n < 3; ++n)
            m_pDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, nBase, 0, kMeshVertices, (UINT)nLead, nPrims);
        return ReadBack();
    };
    struct Case {
        const char* szName;
        int nLead;
        INT nBase;
        UINT nPrims;
        bool bLeftOut;  // some triangles are left out
    } cases[] = {
        // First, so that a later case would find these boxes if the base vertex were not told apart.
        {"the same indices on the copy out of view", 0, 0, kTriangles, true},
        {"runs start on the draw's triangles", 0, kMeshVertices, kTriangles, true},
        {"runs cut through triangles", 1, kMeshVertices, kTriangles, true},
        {"part of the mesh", 1, kMeshVertices, kTriangles / 2 + 7, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        std::vector<DWORD> pictures[2];
        for (int bCull = 0; bCull <= 1; ++bCull) {
            device_hooks::SetCulling(bCull != 0);
            const D3D9Counters before = device_hooks::Counters();
            pictures[bCull] = picture(k.nLead, k.nBase, k.nPrims);
            const D3D9Counters after = device_hooks::Counters();
            EXPECT_EQ(after.nCulledTriangles != before.nCulledTriangles, bCull && k.bLeftOut);
        }
        device_hooks::SetCulling(true);
        EXPECT_EQ(pictures[0], pictures[1]);
    }
    // Once the boxes are known, the mesh squeezed into view by a rewrite of its vertices is drawn whole.
    const std::vector<DWORD> wide = picture(0, kMeshVertices, kTriangles);
    fill(0.15f);
    const std::vector<DWORD> squeezed = picture(0, kMeshVertices, kTriangles);
    EXPECT_NE(squeezed, wide);
    device_hooks::SetCulling(false);
    EXPECT_EQ(picture(0, kMeshVertices, kTriangles), squeezed);
    device_hooks::SetCulling(true);
    m_pDev->SetIndices(nullptr);
    m_pDev->SetStreamSource(0, nullptr, 0, 0);
    for (IDirect3DIndexBuffer9* p : pIB) p->Release();
    pVB->Release();
}
