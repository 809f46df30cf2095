// Small draws that differ only in their world matrix and texture factor reach OpenGL as one draw;
// the picture must be that of the separate draws, and anything the held-back draws read ends the run.
#include <cmath>
#include <functional>
#include <vector>

#include "counter_hooks.h"
#include "d3d9_fixture.h"

namespace {

struct Vtx {
    float x, y, z;
    DWORD color;
    float u, v;
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The unit square turned about y by fAngle (so that its depth varies), scaled and moved to (x, y).
D3DMATRIX Place(float x, float y, float fScale, float fAngle) {
    D3DMATRIX m = Identity();
    m._11 = fScale * std::cos(fAngle);
    m._13 = fScale * std::sin(fAngle) * 0.5f;
    m._22 = fScale;
    m._41 = x;
    m._42 = y;
    m._43 = 0.4f;
    return m;
}

class D3D9BatchTest : public D3D9Test {
  protected:
    void SetUp() override {
        D3D9Test::SetUp();
        // A square of four coloured corners, and its indices as a list, a strip and a fan.
        const Vtx quad[4] = {{-0.5f, -0.5f, -0.3f, 0xFFFF4020, 0.0f, 0.0f},
                             {0.5f, -0.5f, 0.3f, 0xFF20FF40, 1.0f, 0.0f},
                             {-0.5f, 0.5f, -0.2f, 0xFF4020FF, 0.0f, 1.0f},
                             {0.5f, 0.5f, 0.2f, 0xFFFFFFFF, 1.0f, 1.0f}};
        const WORD indices[] = {0, 1, 2, 2, 1, 3, /* strip */ 0, 1, 2, 3, /* fan */ 0, 1, 3, 2};
        ASSERT_EQ(
            m_pDev->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_MANAGED, &m_pQuad, nullptr),
            D3D_OK);
        ASSERT_EQ(m_pDev->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &m_pIndices, nullptr),
                  D3D_OK);
        Fill(m_pQuad, quad, sizeof(quad));
        Fill(m_pIndices, indices, sizeof(indices));
        // Two textures of the same texels and one of others.
        const std::vector<DWORD> texels = {0xFFFFFFFF, 0xFF80FF80, 0xFF8080FF, 0xFFFF8080};
        m_pTex = MakeTexture(2, 2, texels);
        m_pTwin = MakeTexture(2, 2, texels);
        m_pOther = MakeTexture(2, 2, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000});
        // Texture times colour times factor, the factor's alpha blended over what lies below.
        m_pDev->SetTexture(0, m_pTex);
        m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_pDev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m_pDev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pDev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (DWORD s = 0; s < 2; ++s) {
            m_pDev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            m_pDev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        // Fog by view-space depth (the view moves everything back a little; the projection scales
        // depth otherwise), and a texture matrix.
        D3DMATRIX view = Identity();
        view._43 = 0.1f;
        m_pDev->SetTransform(D3DTS_VIEW, &view);
        D3DMATRIX proj = Identity();
        proj._11 = proj._22 = 1.2f;
        proj._33 = 0.6f;
        proj._43 = 0.2f;
        m_pDev->SetTransform(D3DTS_PROJECTION, &proj);
        m_pDev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        m_pDev->SetRenderState(D3DRS_FOGCOLOR, 0xFF2060A0);
        m_pDev->SetRenderState(D3DRS_FOGSTART, BitsOf(0.2f));
        m_pDev->SetRenderState(D3DRS_FOGEND, BitsOf(0.9f));
        D3DMATRIX tex = Identity();
        tex._11 = 1.5f;
        tex._31 = 0.25f;
        m_pDev->SetTransform(D3DTS_TEXTURE0, &tex);
        m_pDev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        m_pDev->SetFVF(kFVF);
        m_pDev->SetStreamSource(0, m_pQuad, 0, sizeof(Vtx));
        m_pDev->SetIndices(m_pIndices);
    }
    void TearDown() override {
        for (IUnknown* p : std::initializer_list<IUnknown*>{m_pQuad, m_pIndices, m_pTex, m_pTwin, m_pOther})
            if (p) p->Release();
        device_hooks::SetCulling(true);
        D3D9Test::TearDown();
    }

    // One square at its place with its factor, drawn as a list, a strip or a fan.
    void Square(const D3DMATRIX& world, DWORD dwFactor, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        m_pDev->SetTransform(D3DTS_WORLD, &world);
        m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, dwFactor);
        if (type == D3DPT_TRIANGLELIST)
            ASSERT_EQ(m_pDev->DrawIndexedPrimitive(type, 0, 0, 4, 0, 2), D3D_OK);
        else if (type == D3DPT_TRIANGLESTRIP)
            ASSERT_EQ(m_pDev->DrawPrimitive(type, 0, 2), D3D_OK);
        else
            ASSERT_EQ(m_pDev->DrawIndexedPrimitive(type, 0, 0, 4, 10, 2), D3D_OK);
    }

    // The picture of a sequence with joining on or off, and the draws that reached OpenGL for it.
    std::vector<DWORD> Picture(bool bJoin, const std::function<void()>& draws, unsigned long long* pDraws) {
        device_hooks::SetCulling(bJoin);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        const unsigned long long nBefore = device_hooks::Counters().nDrawCalls;
        draws();
        std::vector<DWORD> img = ReadBack();
        *pDraws = device_hooks::Counters().nDrawCalls - nBefore;
        device_hooks::SetCulling(true);
        return img;
    }

    // Joined and separate, the sequence gives the same picture (within rounding of one step).
    void ExpectSamePicture(const std::function<void()>& draws, unsigned long long nJoinedDraws,
                           unsigned long long nSeparateDraws) {
        unsigned long long nJoined = 0, nSeparate = 0;
        const std::vector<DWORD> joined = Picture(true, draws, &nJoined);
        const std::vector<DWORD> separate = Picture(false, draws, &nSeparate);
        EXPECT_EQ(nJoined, nJoinedDraws);
        EXPECT_EQ(nSeparate, nSeparateDraws);
        int nDiffer = 0;
        for (size_t i = 0; i < joined.size(); ++i)
            if (!ColorNear(joined[i], separate[i], 1)) ++nDiffer;
        EXPECT_EQ(nDiffer, 0);
        int nDrawn = 0;
        for (DWORD c : separate) nDrawn += (c & 0xFFFFFF) != (kClear & 0xFFFFFF);
        EXPECT_GT(nDrawn, 200) << "the squares should cover part of the target";
    }

    IDirect3DVertexBuffer9* m_pQuad = nullptr;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
    IDirect3DTexture9* m_pTex = nullptr;
    IDirect3DTexture9* m_pTwin = nullptr;
    IDirect3DTexture9* m_pOther = nullptr;
};

}  // namespace

// Overlapping translucent squares, each with its own place, turn and factor, alternating between two
// textures of the same texels: one draw, and the picture of six, blended in the same order.
TEST_F(D3D9BatchTest, JoinedDrawsGiveThePicturesOfSeparateDraws) {
    // Strips and fans joined as lists keep the winding of each triangle.
    m_pDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
        SCOPED_TRACE(type);
        ExpectSamePicture(
            [&] {
                for (int i = 0; i < 6; ++i) {
                    m_pDev->SetTexture(0, (i & 1) ? m_pTwin : m_pTex);
                    const DWORD dwFactor = ((0x60u + 0x1Fu * (DWORD)i) << 24) | (0x00FFFFFFu - 0x200810u * (DWORD)i);
                    Square(Place(-0.5f + 0.21f * (float)i, -0.4f + 0.13f * (float)i, 0.9f, 0.3f * (float)i - 0.6f),
                           dwFactor, type);
                }
            },
            1, 6);
    }
}

// Between two overlapping squares one thing changes: the world matrix, the factor or a texture of
// the same texels keep the run; every other state the draws read ends it, and each draw shows its own.
TEST_F(D3D9BatchTest, StateChangeBetweenSmallDrawsEndsTheRun) {
    D3DMATRIX moved = Identity();
    moved._43 = 0.05f;
    D3DMATRIX scaled = Identity();
    scaled._11 = scaled._22 = 2.0f;
    struct Case {
        const char* szName;
        std::function<void()> change;
        unsigned long long nDraws;
    } cases[] = {
        {"world matrix", [] {}, 1},
        {"texture factor", [&] { m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90FF8040); }, 1},
        {"texture of the same texels", [&] { m_pDev->SetTexture(0, m_pTwin); }, 1},
        {"other texture", [&] { m_pDev->SetTexture(0, m_pOther); }, 2},
        {"blend factor", [&] { m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE); }, 2},
        {"stage operation", [&] { m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD); }, 2},
        {"sampler", [&] { m_pDev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT); }, 2},
        {"view matrix", [&] { m_pDev->SetTransform(D3DTS_VIEW, &moved); }, 2},
        {"texture matrix", [&] { m_pDev->SetTransform(D3DTS_TEXTURE0, &scaled); }, 2},
        {"fog end", [&] { m_pDev->SetRenderState(D3DRS_FOGEND, BitsOf(0.5f)); }, 2},
        // With an opaque factor (and texture) alpha is 1 and the blend is dropped: another program state.
        {"factor alpha that drops blending", [&] { m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF); }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        D3DMATRIX view = Identity();
        view._43 = 0.1f;
        D3DMATRIX tex = Identity();
        tex._11 = 1.5f;
        tex._31 = 0.25f;
        ExpectSamePicture(
            [&] {
                // The states of the fixture again, as the change of the case before left them.
                m_pDev->SetTexture(0, m_pTex);
                m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
                m_pDev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                m_pDev->SetTransform(D3DTS_VIEW, &view);
                m_pDev->SetTransform(D3DTS_TEXTURE0, &tex);
                m_pDev->SetRenderState(D3DRS_FOGEND, BitsOf(0.9f));
                Square(Place(-0.3f, -0.2f, 1.0f, 0.4f), 0xC0FFFFFF);
                k.change();
                const D3DMATRIX second = Place(0.2f, 0.1f, 1.0f, -0.5f);
                m_pDev->SetTransform(D3DTS_WORLD, &second);
                ASSERT_EQ(m_pDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
            },
            k.nDraws, 2);
    }
}

// A buffer or texture rewritten between two draws: the first draw still shows the old contents, as
// it would had it reached OpenGL at once.
TEST_F(D3D9BatchTest, LockBetweenDrawsLeavesTheFirstDrawWithTheOldContents) {
    const Vtx blue[4] = {{-0.5f, -0.5f, 0.0f, 0xFF0000FF, 0.0f, 0.0f},
                         {0.5f, -0.5f, 0.0f, 0xFF0000FF, 1.0f, 0.0f},
                         {-0.5f, 0.5f, 0.0f, 0xFF0000FF, 0.0f, 1.0f},
                         {0.5f, 0.5f, 0.0f, 0xFF0000FF, 1.0f, 1.0f}};
    const WORD firstHalf[6] = {0, 1, 2, 0, 1, 2};
    struct Case {
        const char* szName;
        std::function<void()> rewrite;
    } cases[] = {
        {"vertex buffer", [&] { Fill(m_pQuad, blue, sizeof(blue)); }},
        {"index buffer", [&] { Fill(m_pIndices, firstHalf, sizeof(firstHalf)); }},
        {"texture",
         [&] {
             D3DLOCKED_RECT lr{};
             ASSERT_EQ(m_pTex->LockRect(0, &lr, nullptr, 0), D3D_OK);
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 2; ++x)
                     reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF00FF00;
             ASSERT_EQ(m_pTex->UnlockRect(0), D3D_OK);
         }},
    };
    m_pDev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    m_pDev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        Vtx quad[4];
        WORD indices[6];
        {
            void* p = nullptr;
            ASSERT_EQ(m_pQuad->Lock(0, 0, &p, 0), D3D_OK);
            memcpy(quad, p, sizeof(quad));
            ASSERT_EQ(m_pQuad->Unlock(), D3D_OK);
            ASSERT_EQ(m_pIndices->Lock(0, 0, &p, 0), D3D_OK);
            memcpy(indices, p, sizeof(indices));
            ASSERT_EQ(m_pIndices->Unlock(), D3D_OK);
        }
        const std::vector<DWORD> texels = {0xFFFFFFFF, 0xFF80FF80, 0xFF8080FF, 0xFFFF8080};
        auto restore = [&] {
            Fill(m_pQuad, quad, sizeof(quad));
            Fill(m_pIndices, indices, sizeof(indices));
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(m_pTex->LockRect(0, &lr, nullptr, 0), D3D_OK);
            for (int y = 0; y < 2; ++y) memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &texels[2 * y], 8);
            ASSERT_EQ(m_pTex->UnlockRect(0), D3D_OK);
        };
        std::vector<DWORD> pictures[2];
        for (int bJoin = 0; bJoin < 2; ++bJoin) {
            restore();
            unsigned long long nDraws = 0;
            pictures[bJoin] = Picture(
                bJoin != 0,
                [&] {
                    Square(Place(-0.5f, 0.0f, 0.8f, 0.0f), 0xFFFFFFFF);
                    k.rewrite();
                    Square(Place(0.5f, 0.0f, 0.8f, 0.0f), 0xFFFFFFFF);
                },
                &nDraws);
            EXPECT_EQ(nDraws, 2u);
        }
        restore();
        EXPECT_EQ(pictures[0], pictures[1]);
        // The rewrite shows: the second square (right half) is not the first one moved over.
        bool bDiffer = false;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth / 2; ++x)
                bDiffer = bDiffer || Pixel(pictures[1], x, y) != Pixel(pictures[1], x + kWidth / 2, y);
        EXPECT_TRUE(bDiffer);
    }
}
