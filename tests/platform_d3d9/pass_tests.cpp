// Each optimisation pass of the device, turned off alone, leaves the picture exactly as it is with
// every pass on; on, it does its work in the same scene (its counter shows it), so that the
// comparison is not an empty one. The one exception is decoding DXT3 ourselves: the renderer's own
// S3TC rounds the blended palette colours its own way, so there the pictures agree within 1 of 255.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "counter_hooks.h"
#include "d3d9_fixture.h"

namespace {

struct VtxXYZ {
    float x, y, z;
    DWORD color;
};
constexpr DWORD kFVF_XYZ = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct VtxTex {
    float x, y, z, u, v;
};
constexpr DWORD kFVF_Tex = D3DFVF_XYZ | D3DFVF_TEX1;

D3DMATRIX Moved(float x, float y) {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    return m;
}

// The largest difference of any channel of any pixel.
int MaxDifference(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    if (a.size() != b.size()) return 256;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int nShift : {0, 8, 16, 24}) n = std::max(n, std::abs(Channel(a[i], nShift) - Channel(b[i], nShift)));
    return n;
}

// The mesh: an 8 x 8 grid of quads over the view, each of its own colour, then as many far right of it.
constexpr int kGridQuads = 64, kMeshQuads = 2 * kGridQuads;

}  // namespace

class D3D9PassTest : public D3D9Test {
  protected:
    void SetUp() override {
        D3D9Test::SetUp();
        // A small triangle about the origin, which the draws below move with their world matrix.
        const VtxXYZ tri[3] = {
            {-0.1f, -0.1f, 0.5f, 0xFFFFFFFF}, {0.1f, -0.1f, 0.5f, 0xFF80FF80}, {0.0f, 0.1f, 0.5f, 0xFF8080FF}};
        ASSERT_EQ(
            m_pDev->CreateVertexBuffer(sizeof(tri), D3DUSAGE_WRITEONLY, kFVF_XYZ, D3DPOOL_MANAGED, &m_pSmall, nullptr),
            D3D_OK);
        Fill(m_pSmall, tri, sizeof(tri));
        std::vector<VtxXYZ> mesh;
        std::vector<WORD> indices;
        for (int q = 0; q < kMeshQuads; ++q) {
            const float x0 = q < kGridQuads ? -1.0f + 0.25f * (float)(q % 8) + 0.02f : 6.0f + 0.01f * (float)q;
            const float y0 = -1.0f + 0.25f * (float)((q % kGridQuads) / 8) + 0.02f;
            const DWORD c = 0xFF000000u | (DWORD)(q * 0x020305);
            for (int k = 0; k < 4; ++k)
                mesh.push_back({x0 + ((k & 1) ? 0.2f : 0.0f), y0 + ((k & 2) ? 0.2f : 0.0f), 0.5f, c});
            for (int k : {0, 1, 2, 2, 1, 3}) indices.push_back((WORD)(4 * q + k));
        }
        ASSERT_EQ(m_pDev->CreateVertexBuffer((UINT)(mesh.size() * sizeof(VtxXYZ)), D3DUSAGE_WRITEONLY, kFVF_XYZ,
                                             D3DPOOL_MANAGED, &m_pMesh, nullptr),
                  D3D_OK);
        Fill(m_pMesh, mesh.data(), (UINT)(mesh.size() * sizeof(VtxXYZ)));
        ASSERT_EQ(m_pDev->CreateIndexBuffer((UINT)(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &m_pIndices, nullptr),
                  D3D_OK);
        Fill(m_pIndices, indices.data(), (UINT)(indices.size() * 2));
        ASSERT_EQ(m_pDev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &m_pMask, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_pMask->GetSurfaceLevel(0, &m_pMaskSurface), D3D_OK);
        ASSERT_EQ(m_pDev->GetRenderTarget(0, &m_pBack), D3D_OK);
    }
    void TearDown() override {
        for (DWORD i = 0; i < 2; ++i) m_pDev->SetTexture(i, nullptr);
        m_pDev->SetRenderTarget(0, m_pBack);
        m_pDev->SetStreamSource(0, nullptr, 0, 0);
        m_pDev->SetIndices(nullptr);
        for (IUnknown* p :
             std::initializer_list<IUnknown*>{m_pBack, m_pMaskSurface, m_pMask, m_pIndices, m_pMesh, m_pSmall})
            if (p) p->Release();
        D3D9Test::TearDown();
    }

    void DrawSmall(float x, float y, DWORD dwFactor) {
        const D3DMATRIX world = Moved(x, y);
        m_pDev->SetTransform(D3DTS_WORLD, &world);
        m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, dwFactor);
        m_pDev->SetFVF(kFVF_XYZ);
        m_pDev->SetStreamSource(0, m_pSmall, 0, sizeof(VtxXYZ));
        ASSERT_EQ(m_pDev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    }

    // A scene that gives every pass some work; the DXT3 texture is made anew, so that it follows
    // the switch of its pass.
    std::vector<DWORD> Scene() {
        const D3DMATRIX id = Moved(0.0f, 0.0f);
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) m_pDev->SetTransform(t, &id);
        // The mask: alpha 0 but for a rectangle.
        EXPECT_EQ(m_pDev->SetRenderTarget(0, m_pMaskSurface), D3D_OK);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        PlainStates();
        m_pDev->SetTexture(0, nullptr);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        DrawRect(10.5f, 20.5f, 30.5f, 40.5f, 0xC0FFFFFF);
        EXPECT_EQ(m_pDev->SetRenderTarget(0, m_pBack), D3D_OK);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        // The large mesh, three times: the device learns its boxes once it has seen it unchanged.
        m_pDev->SetFVF(kFVF_XYZ);
        m_pDev->SetStreamSource(0, m_pMesh, 0, sizeof(VtxXYZ));
        m_pDev->SetIndices(m_pIndices);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(m_pDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * kMeshQuads, 0, 2 * kMeshQuads),
                      D3D_OK);
        // Small draws of their own factor and place, which join; one right of the view.
        m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        for (int i = 0; i < 6; ++i)
            DrawSmall(-0.75f + 0.3f * (float)i, 0.6f, 0xFF000000u | (DWORD)(0x2A1408 * (i + 1)));
        DrawSmall(1.5f, 0.0f, 0xFFFFFFFF);
        // The scissor rectangle: the left half; a small draw wholly right of it.
        const RECT left = {0, 0, 32, 64};
        m_pDev->SetScissorRect(&left);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        DrawSmall(0.5f, -0.6f, 0xFFFF8000);
        DrawSmall(-0.05f, -0.6f, 0xFF00FF80);
        m_pDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        m_pDev->SetTransform(D3DTS_WORLD, &id);
        // A DXT3 texture in the top right corner: alpha nibbles and palette indices of every value.
        BYTE blocks[4][16];
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < 8; ++i) blocks[b][i] = (BYTE)(0x10 * ((i + b) & 15) + (15 - i));
            const WORD c0 = (WORD)(0xF800 - 0x0841 * b), c1 = (WORD)(0x07E0 + 0x1003 * b);
            blocks[b][8] = (BYTE)c0, blocks[b][9] = (BYTE)(c0 >> 8), blocks[b][10] = (BYTE)c1,
            blocks[b][11] = (BYTE)(c1 >> 8);
            for (int i = 12; i < 16; ++i) blocks[b][i] = (BYTE)(0xE4 ^ (0x39 * (i + b)));
        }
        IDirect3DTexture9* pDXT3 = MakeRawTexture(8, 8, D3DFMT_DXT3, blocks, 32);
        PlainStates();
        m_pDev->SetTexture(0, pDXT3);
        DrawRect(31.5f, -0.5f, 63.5f, 31.5f, 0xFFFFFFFF);
        // The mask laid over the picture through its alpha.
        m_pDev->SetTexture(0, m_pMask);
        m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF2040);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        const VtxTex screen[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        Draw(kFVF_Tex, D3DPT_TRIANGLESTRIP, 2, screen, sizeof(VtxTex), 4);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_pDev->SetTexture(0, nullptr);
        std::vector<DWORD> picture = ReadBack();
        pDXT3->Release();
        return picture;
    }

    IDirect3DVertexBuffer9* m_pSmall = nullptr;
    IDirect3DVertexBuffer9* m_pMesh = nullptr;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
    IDirect3DTexture9* m_pMask = nullptr;
    IDirect3DSurface9* m_pMaskSurface = nullptr;
    IDirect3DSurface9* m_pBack = nullptr;
};

TEST_F(D3D9PassTest, EachPassOffLeavesThePictureAsItIs) {
    using device_hooks::Pass;
    using Counter = unsigned long long D3D9Counters::*;
    struct Row {
        const char* szName;
        Pass pass;
        Counter counter;
        bool bMoreWhenOn;  // else fewer
        int nTolerance;
    } rows[] = {
        {"culling small draws", Pass::CullSmall, &D3D9Counters::nCulledDraws, true, 0},
        {"joining small draws", Pass::Join, &D3D9Counters::nDrawCalls, false, 0},
        {"culling runs of large draws", Pass::CullChunks, &D3D9Counters::nCulledTriangles, true, 0},
        {"culling by the scissor rectangle", Pass::CullScissorRect, &D3D9Counters::nCulledDraws, true, 0},
        {"scissoring to the written part", Pass::ScissorToWritten, &D3D9Counters::nScissoredDraws, true, 0},
        {"decoding DXT3", Pass::DecodeDXT3, &D3D9Counters::nDXT3Decoded, true, 1},
    };
    auto scene = [&](D3D9Counters* pWork) {
        const D3D9Counters before = device_hooks::Counters();
        std::vector<DWORD> picture = Scene();
        const D3D9Counters after = device_hooks::Counters();
        for (const Row& r : rows) (*pWork).*r.counter = after.*r.counter - before.*r.counter;
        return picture;
    };
    D3D9Counters on{};
    const std::vector<DWORD> allOn = scene(&on);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.szName);
        device_hooks::SetPass(r.pass, false);
        D3D9Counters off{};
        const std::vector<DWORD> picture = scene(&off);
        device_hooks::SetPass(r.pass, true);
        if (r.nTolerance == 0)
            EXPECT_EQ(picture, allOn);
        else
            EXPECT_LE(MaxDifference(picture, allOn), r.nTolerance);
        if (r.pass == Pass::DecodeDXT3 && off.nDXT3Decoded) {
            // A renderer without S3TC decodes DXT3 whatever the switch says: nothing to compare.
            std::printf("note: the renderer offers no S3TC; DXT3 is decoded with the pass off too\n");
            continue;
        }
        if (r.bMoreWhenOn)
            EXPECT_GT(on.*r.counter, off.*r.counter);
        else
            EXPECT_LT(on.*r.counter, off.*r.counter);
    }
    // Every pass but the decoding off at once, as the capture tool's --no-cull --no-scissor has it.
    device_hooks::SetCulling(false);
    device_hooks::SetScissorToWritten(false);
    D3D9Counters none{};
    const std::vector<DWORD> picture = scene(&none);
    device_hooks::SetCulling(true);
    device_hooks::SetScissorToWritten(true);
    EXPECT_EQ(picture, allOn);
}
