#include "Rain.h"

#include <cmath>
#include <initializer_list>

#include "core/SaverCore.h"
#include "SceneGlobals.h"

namespace {

const float kInv32767 = 1.0f / 32767.0f;

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Streaks are 60 units long and fall at 500 units a second.
const float kStreakLength = 60.0f;
const float kFallSpeed = 500.0f;
// A drop runs on this far below the water before it is placed again.
const float kSinkDepth = 30.0f;

// A streak this close to the eye would cross the whole picture as a pale pole: it fades out
// towards the eye instead.
const float kNearFade = 20.0f;

const D3DCOLOR kTipColor = 0x00FFFFFF;
const D3DCOLOR kBaseColor = 0xAAAABB;

}  // namespace

void StepSplashSlot(RainSplashSlot* pSlot, const D3DVECTOR& eye) {
    pSlot->t -= g_fFrameTime;
    if (pSlot->t < 0.0f) {
        pSlot->t = 0.1f + static_cast<float>(RandomDraw()) * 0.15f * kInv32767;
        pSlot->x = static_cast<float>(RandomDraw() * 400) * kInv32767 - 200.0f + eye.x;
        pSlot->z = static_cast<float>(RandomDraw() * 400) * kInv32767 - 200.0f + eye.z;
        pSlot->y = WaterHeightAt(pSlot->x);
    }
}

CRainSystem::CRainSystem() : m_Drops(), m_nCount(1), m_bSecondViewWritten(false) {
    m_Faces.m_nUsage = D3DUSAGE_WRITEONLY;
    m_Faces.m_nFormat = D3DFMT_INDEX16;
    m_Faces.m_nPrimitiveType = D3DPT_TRIANGLELIST;
    m_Faces.m_nPool = D3DPOOL_MANAGED;
    for (CVertexRenderBuffer* pVertices : {&m_Vertices, &m_SecondViewVertices}) {
        pVertices->m_nUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        pVertices->m_nFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        pVertices->m_nPool = D3DPOOL_DEFAULT;
    }
}

CRainSystem::~CRainSystem() { Release(); }

void CRainSystem::Release() {
    m_SecondViewVertices.ReleaseRenderBuffer();
    m_bSecondViewWritten = false;
    m_Vertices.ReleaseRenderBuffer();
    m_Faces.ReleaseRenderBuffer();
}

void CRainSystem::Place(RainDrop* pDrop, bool bAgain) {
    const float u = RandomUnit(RandomDraw());
    pDrop->y = bAgain ? pDrop->y + u * 100.0f + 400.0f : u * 500.0f;
    pDrop->x = RandomUnit(RandomDraw()) * 800.0f - 400.0f;
    pDrop->z = static_cast<float>(RandomDraw() * 2000) * kInv32767 - 1000.0f;
    pDrop->ground = WaterHeightAt(pDrop->x);
}

int CRainSystem::Load(int nCount) {
    Release();
    if (nCount < 0) nCount = 0;
    if (nCount > RAIN_DROP_COUNT) nCount = RAIN_DROP_COUNT;
    m_nCount = nCount;
    // No rain: nothing to make (an empty buffer is an error of its own).
    if (nCount == 0) return 0;

    m_Faces.m_nCount = static_cast<uint32_t>(nCount);
    m_Vertices.m_nCount = 3u * static_cast<uint32_t>(nCount);
    uint16_t* pIndices = nullptr;
    if (m_Faces.CreateRenderBuffer() != 0 || m_Vertices.CreateRenderBuffer() != 0 ||
        (pIndices = static_cast<uint16_t*>(m_Faces.Lock(0))) == nullptr) {
        Release();
        m_nCount = 0;
        return 1;
    }
    // Not needed for the rain to show: without it the second view draws the main view's streaks.
    m_SecondViewVertices.m_nCount = m_Vertices.m_nCount;
    if (m_SecondViewVertices.CreateRenderBuffer() != 0) m_SecondViewVertices.ReleaseRenderBuffer();
    for (int i = 0; i < nCount; ++i) {
        const uint16_t n = static_cast<uint16_t>(3 * i);
        pIndices[3 * i] = n;
        pIndices[3 * i + 1] = static_cast<uint16_t>(n + 2);
        pIndices[3 * i + 2] = static_cast<uint16_t>(n + 1);
        Place(&m_Drops[i], false);
    }
    m_Faces.Unlock();
    return 0;
}

void CRainSystem::Streak(const RainDrop& drop, float* pfWidth, float* pfBase, float* pfAlpha) {
    const float g = drop.ground;
    float w = 0.0f, base = drop.y;
    if (drop.y > g) {
        w = 0.3f * std::sin(drop.x + drop.z);
    } else if (g - drop.y < kSinkDepth) {
        // The streak ends on the surface and its base spreads as the drop sinks below it.
        w = 0.3f * std::sin(drop.x + drop.z) + (g - drop.y) * 0.02f;
        base = g;
    }
    *pfWidth = w;
    *pfBase = base;
    // Fades out above 300, fully transparent at 500.
    *pfAlpha = 119.0f * (base > 300.0f ? (500.0f - base) * 0.005f : 1.0f);
}

DWORD CRainSystem::AlphaSeenFrom(const RainDrop& drop, float fBase, float fAlpha, const D3DVECTOR& eye) {
    // The streak runs from its base up 60 units; its nearest point to the eye decides the fade.
    const float dx = drop.x - eye.x, dz = drop.z - eye.z;
    const float dy = std::fmin(std::fmax(eye.y, fBase), drop.y + kStreakLength) - eye.y;
    const float fNear = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (fNear < kNearFade) fAlpha *= fNear / kNearFade;
    // A drop placed again may start a little above 500: its alpha stays 0 there instead of
    // wrapping round to opaque.
    const int a = static_cast<int>(fAlpha);
    return a < 0 ? 0u : (a > 255 ? 255u : static_cast<DWORD>(a));
}

namespace {

void WriteStreak(RainVertex* pVertex, const RainDrop& drop, float w, float base, DWORD a) {
    const D3DCOLOR baseColor = (a << 24) | kBaseColor;
    pVertex[0] = {drop.x, drop.y + kStreakLength, drop.z, kTipColor};
    pVertex[1] = {drop.x + w, base, drop.z, baseColor};
    pVertex[2] = {drop.x - w, base, drop.z, baseColor};
}

}  // namespace

void CRainSystem::Update(const D3DVECTOR& eye, const D3DVECTOR* pSecondEye) {
    m_bSecondViewWritten = false;
    if (!Active()) return;
    RainVertex* pVertex = static_cast<RainVertex*>(m_Vertices.Lock(D3DLOCK_DISCARD));
    if (pVertex == nullptr) return;
    // The streaks are worked out once; only their fade differs between the two views.
    RainVertex* pSecond =
        pSecondEye != nullptr ? static_cast<RainVertex*>(m_SecondViewVertices.Lock(D3DLOCK_DISCARD)) : nullptr;
    for (int i = 0; i < m_nCount; ++i) {
        RainDrop& drop = m_Drops[i];
        float w, base, fAlpha;
        Streak(drop, &w, &base, &fAlpha);
        WriteStreak(pVertex + 3 * i, drop, w, base, AlphaSeenFrom(drop, base, fAlpha, eye));
        if (pSecond != nullptr)
            WriteStreak(pSecond + 3 * i, drop, w, base, AlphaSeenFrom(drop, base, fAlpha, *pSecondEye));

        if (drop.y > drop.ground - kSinkDepth)
            drop.y -= g_fFrameTime * kFallSpeed;
        else
            Place(&drop, true);
    }
    m_Vertices.Unlock();
    if (pSecond != nullptr) {
        m_SecondViewVertices.Unlock();
        m_bSecondViewWritten = true;
    }
}

void CRainSystem::Draw(bool bSecondView) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr || !Active()) return;
    RASetSelectStages(D3DTA_DIFFUSE);

    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RASetBlend(FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);

    pDevice->SetTransform(D3DTS_WORLD, &kIdentity);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const CVertexRenderBuffer& vertices = bSecondView && m_bSecondViewWritten ? m_SecondViewVertices : m_Vertices;
    pDevice->SetStreamSource(0, vertices.m_pRenderBuffer, 0, sizeof(RainVertex));
    pDevice->SetIndices(m_Faces.m_pRenderBuffer);
    const UINT nCount = static_cast<UINT>(m_nCount);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3 * nCount, 0, nCount);

    RASetSelectStages(D3DTA_TEXTURE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
