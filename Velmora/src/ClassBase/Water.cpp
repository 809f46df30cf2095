/*
 * Keeps two sets of rain ripples going and multiplies them into the current target. Load makes the
 * wave textures and one shared quad and places every record. Update ages the records and sends the
 * expired ones back through Place, and Draw turns each age into a wave frame and stamps the quad
 * there. Records past the count given to Update stand still, so Draw should not be given a larger
 * one.
 */
#include "Water.h"

#include <cstdio>
#include <cstring>

#include "core/SaverCore.h"
#include "SceneGlobals.h"

namespace {

const float kInv32767 = 1.0f / 32767.0f;

// r * k / 32767 as the scene computes it: the product first, then the scale.
float Scaled(int r, int k) { return static_cast<float>(r * k) * kInv32767; }
float Scaled(int r, float k) { return static_cast<float>(r) * k * kInv32767; }

// A square of the puddle level that a share of the region draws falls into.
struct RippleRegion {
    // Every range but the last holds nSide / 2 draws, as 40..117 holds 78 for a side of 156.
    // Ripples are thus shared out by side and not by area, which makes the small squares denser.
    int nFirst, nLast;  // draws d = r mod 890 that pick this region
    float x, z;         // centre of the square
    int nSide;
    float y;
};

// Draws 10..19 and 30..39 fall into no region: such a ripple keeps its previous centre.
const RippleRegion kRegions[] = {
    {0, 9, 315.5f, -589.5f, 20, 41.0f},       {20, 29, 315.5f, 618.7f, 20, 41.0f},
    {40, 117, 118.0f, -1044.0f, 156, 39.0f},  {118, 159, 153.0f, -781.0f, 84, 39.0f},
    {160, 275, -254.0f, -624.0f, 232, 39.0f}, {276, 369, 249.0f, -527.0f, 188, 39.0f},
    {370, 442, -111.0f, -344.0f, 146, 39.0f}, {443, 510, 274.0f, -163.0f, 136, 39.0f},
    {511, 600, 225.0f, 6.0f, 180, 39.0f},     {601, 695, -87.0f, 0.0f, 190, 39.0f},
    {696, 723, 215.0f, 152.0f, 56, 39.0f},    {724, 761, -118.0f, 199.0f, 76, 39.0f},
    {762, 817, -160.0f, 552.0f, 112, 39.0f},  {818, 889, 155.0f, 735.0f, 148, 39.0f},
};

// The quad: a flat 2 x 2 square in the xz plane.
struct QuadVertex {
    float x, y, z, u, v;
};
const QuadVertex kQuad[4] = {{-1, 0, -1, 0, 1}, {-1, 0, 1, 0, 0}, {1, 0, 1, 1, 0}, {1, 0, -1, 1, 1}};
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

int ClampCount(int nCount) {
    if (nCount < 0) return 0;
    return nCount > RIPPLE_RECORD_COUNT ? RIPPLE_RECORD_COUNT : nCount;
}

}  // namespace

// The buffers are described here, before Load fills them: 4 vertices of 20 bytes match the 80
// bytes of kQuad, and 2 triangles of 16-bit indices the 12 bytes of kQuadIndices.
CRippleField::CRippleField() : m_Color(0), m_Records(), m_pWaveFrames() {
    m_QuadVertices.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
    m_QuadVertices.m_nCount = 4;
    m_QuadFaces.m_nCount = 2;
}

CRippleField::~CRippleField() { Release(); }

void CRippleField::Place(RippleRecord* pRecord, int nSet) {
    if (nSet == RIPPLE_SET_RIVER) {
        pRecord->z = Scaled(RandomDraw(), 600) - 300.0f + g_vCameraEye.z;
        pRecord->x = Scaled(RandomDraw(), 600) - 300.0f + g_vCameraEye.x;
        pRecord->y = 15.5f;
    } else {
        // For example d = 45 picks the range 40..117, so z lands within 78 of -1044 and x within
        // 78 of 118.
        const int d = RandomDraw() % 890;
        for (const RippleRegion& region : kRegions) {
            if (d < region.nFirst || d > region.nLast) continue;
            const float fHalf = static_cast<float>(region.nSide) * 0.5f;
            pRecord->z = Scaled(RandomDraw(), region.nSide) - fHalf + region.z;
            pRecord->x = Scaled(RandomDraw(), region.nSide) - fHalf + region.x;
            pRecord->y = region.y;
            break;
        }
    }
    // With draws of 0..32767 the size is 3..6, the rate 1.6..2.0 and the age 0..0.9. The spread of
    // starting ages keeps ripples placed together from growing in step, and staying below 1 leaves
    // each some life.
    pRecord->size = 3.0f + Scaled(RandomDraw(), 3);
    pRecord->rate = (0.4f + Scaled(RandomDraw(), 0.1f)) * 4.0f;
    pRecord->age = Scaled(RandomDraw(), 0.9f);
}

// Age 0.5 gives 7.5 and so frame 7; only an age of 1 or more reaches frame 15. The limits make
// each ripple match exactly one pass of the frame loop in Draw.
int CRippleField::FrameOf(float fAge) {
    const int nFrame = static_cast<int>(fAge * 15.0f);
    if (nFrame < 0) return 0;
    return nFrame > 15 ? 15 : nFrame;
}

int CRippleField::Load() {
    for (int i = 0; i < WAVE_FRAME_COUNT; ++i) {
        char szName[16];
        snprintf(szName, sizeof(szName), "wave%02d.dds", i);
        m_pWaveFrames[i] = PackLoadTexture(szName);
    }

    int nResult = 0;
    if (m_QuadVertices.CreateFilled(kQuad, sizeof(kQuad)) != 0) nResult = 1;
    if (m_QuadFaces.CreateFilled(kQuadIndices, sizeof(kQuadIndices)) != 0) nResult = 1;
    if (nResult != 0) {
        // A quad half made is not drawn.
        m_QuadVertices.ReleaseRenderBuffer();
        m_QuadFaces.ReleaseRenderBuffer();
    }

    for (int n = 0; n < RIPPLE_RECORD_COUNT; ++n) {
        Place(&m_Records[RIPPLE_SET_PUDDLE][n], RIPPLE_SET_PUDDLE);
        Place(&m_Records[RIPPLE_SET_RIVER][n], RIPPLE_SET_RIVER);
    }
    return nResult;
}

void CRippleField::Update(int nCount) {
    nCount = ClampCount(nCount);
    for (int n = 0; n < nCount; ++n) {
        for (int s = RIPPLE_SET_PUDDLE; s <= RIPPLE_SET_RIVER; ++s) {
            RippleRecord& r = m_Records[s][n];
            r.age += g_fFrameTime * r.rate;
            if (r.age > 1.0f) Place(&r, s);
        }
    }
}

void CRippleField::Draw(int nSet, float fFactor, int nCount) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    // RASetBlend uses the device without a check, so a missing one has to be caught here.
    if (pDevice == nullptr || nSet < 0 || nSet > 1) return;
    if (m_QuadVertices.m_pRenderBuffer == nullptr || m_QuadFaces.m_pRenderBuffer == nullptr) return;
    nCount = ClampCount(nCount);

    RASetFactorStages(D3DTOP_ADD);

    // Each ripple multiplies what lies under it.
    RASetBlend(FALSE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);

    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->SetStreamSource(0, m_QuadVertices.m_pRenderBuffer, 0, sizeof(QuadVertex));
    pDevice->SetIndices(m_QuadFaces.m_pRenderBuffer);

    // The colour added to the wave texture, faded out by the factor.
    const float fKeep = 1.0f - fFactor;
    // Each channel loses the same share: with fFactor 0.25 a byte of 200 becomes 150. The last
    // mask keeps a result from spilling into the next channel.
    auto scale = [fKeep](DWORD c) { return static_cast<DWORD>(static_cast<float>(c & 0xFF) * fKeep) & 0xFF; };
    const D3DCOLOR factor =
        (scale(m_Color >> 24) << 24) | (scale(m_Color >> 16) << 16) | (scale(m_Color >> 8) << 8) | scale(m_Color);

    // The quad spans -1..1, so a size of 3 covers 6 x 6 units; being flat, it needs no scale in y.
    D3DMATRIX world = {};
    world._22 = 1.0f;
    world._44 = 1.0f;
    const RippleRecord* pRecords = m_Records[nSet];
    // Going frame by frame sets each texture once for all its ripples. Apart from rounding,
    // multiplying gives the same picture in any order.
    for (int i = 0; i < WAVE_FRAME_COUNT; ++i) {
        pDevice->SetTexture(0, m_pWaveFrames[i]);
        for (int n = 0; n < nCount; ++n) {
            const RippleRecord& r = pRecords[n];
            if (FrameOf(r.age) != i) continue;
            pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
            world._11 = r.size;
            world._33 = r.size;
            world._41 = r.x;
            world._42 = r.y;
            world._43 = r.z;
            pDevice->SetTransform(D3DTS_WORLD, &world);
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
    }
}

void CRippleField::Release() {
    for (IDirect3DTexture9*& pFrame : m_pWaveFrames) {
        if (pFrame != nullptr) pFrame->Release();
        pFrame = nullptr;
    }
    m_QuadVertices.ReleaseRenderBuffer();
    m_QuadFaces.ReleaseRenderBuffer();
}
