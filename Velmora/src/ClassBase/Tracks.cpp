/*
 * Reads placement lists, camera samples and trajectory matrices from packed entries and turns a
 * clock time into an index into them. For a camera the order is Load, Start, then an Update per
 * frame, which samples the clock, builds the main, mirrored and sky views and publishes the eye in
 * g_vCameraEye. The trajectory needs no start, because its key follows from the clock alone.
 */
#include "Tracks.h"

#include "platform/d3dx9/d3dx9.h"
#include "AssetFile.h"

#include <initializer_list>

#include "platform/win32/win32.h"
#include "SceneGlobals.h"

int TransformList::Load(const char* szName) {
    Release();
    AssetFile file(szName);
    uint32_t nCount = 0;
    if (!file.ReadValue(0, &nCount) || nCount == 0 || !file.Has(4, 64ull * nCount)) return 1;
    m_pMatrices = new D3DMATRIX[nCount];
    file.Read(4, m_pMatrices, 64ull * nCount);
    m_nCount = nCount;
    return 0;
}

void TransformList::Release() {
    delete[] m_pMatrices;
    m_pMatrices = nullptr;
    m_nCount = 0;
}

CameraTrack::CameraTrack()
    : m_nCount(0),
      m_pEyes(nullptr),
      m_pTargets(nullptr),
      m_bActive(true),
      m_nStartTime(0),
      m_nIndex(static_cast<int32_t>(timeGetTime() / 33)) {
    for (D3DMATRIX* p : {&m_Projection, &m_View, &m_SkyView, &m_InverseView, &m_PuddleView, &m_RiverView,
                         &m_PuddleSkyView, &m_RiverSkyView})
        D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(p));
}

int CameraTrack::Load(const char* szName) {
    // Loading keeps the track's running state: only the chosen first track is started.
    delete[] m_pEyes;
    delete[] m_pTargets;
    m_pEyes = nullptr;
    m_pTargets = nullptr;
    m_nCount = 0;
    // Set before the entry is opened, so the projection is valid even when loading fails. The
    // field of view is about 70 degrees.
    D3DXMatrixPerspectiveFovLH(reinterpret_cast<D3DXMATRIX*>(&m_Projection), 1.2216945f, 1.2635379f, 1.0f, 2000.0f);
    AssetFile file(szName);
    uint32_t nCount = 0;
    // A sample takes 24 bytes, but all eyes come before all targets: with 300 samples the targets
    // start at 3608. The count must also fit the signed m_nCount.
    if (!file.ReadValue(4, &nCount) || nCount == 0 || nCount > 0x7FFFFFFF || !file.Has(8, 24ull * nCount)) return 1;
    m_pEyes = new D3DVECTOR[nCount];
    m_pTargets = new D3DVECTOR[nCount];
    file.Read(8, m_pEyes, 12ull * nCount);
    file.Read(8 + 12ull * nCount, m_pTargets, 12ull * nCount);
    m_nCount = static_cast<int32_t>(nCount);
    return 0;
}

void CameraTrack::Release() {
    delete[] m_pEyes;
    delete[] m_pTargets;
    m_pEyes = nullptr;
    m_pTargets = nullptr;
    m_nCount = 0;
    m_bActive = false;
    m_nStartTime = 0;
    m_nIndex = 0;
}

void CameraTrack::Start(DWORD dwNow) {
    m_bActive = true;
    m_nStartTime = dwNow;
    m_nIndex = 0;
}

void CameraTrack::Sample(DWORD dwNow) {
    if (!m_bActive) return;
    if (m_nCount == 0) {
        m_bActive = false;
        return;
    }
    // With 300 samples, 1000 ms gives index 30; at 9900 ms the quotient is 300, so the index stays
    // at 299 and the track ends. The unsigned difference survives a wrap of the clock.
    uint32_t nIndex = (dwNow - m_nStartTime) / 33;
    if (nIndex >= static_cast<uint32_t>(m_nCount)) {
        nIndex = static_cast<uint32_t>(m_nCount - 1);
        m_bActive = false;
    }
    m_nIndex = static_cast<int32_t>(nIndex);
}

namespace {

// The view direction must not be parallel to the fixed up vector, which would leave the sideways
// axis undefined.
void LookAt(const D3DVECTOR& eye, const D3DVECTOR& target, D3DMATRIX* pView) {
    const D3DXVECTOR3 e(eye.x, eye.y, eye.z), t(target.x, target.y, target.z), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(reinterpret_cast<D3DXMATRIX*>(pView), &e, &t, &up);
}

// A height of 50 over the plane 37 becomes 37 - 13 = 24.
D3DVECTOR Mirrored(const D3DVECTOR& v, float fPlane) { return {v.x, fPlane - (v.y - fPlane), v.z}; }

void WithoutTranslation(const D3DMATRIX& view, D3DMATRIX* pSky) {
    *pSky = view;
    // Row-vector matrices keep the translation in the fourth row; without it the sky stays centred
    // on the eye.
    pSky->_41 = pSky->_42 = pSky->_43 = 0.0f;
}

}  // namespace

void CameraTrack::Update(DWORD dwNow) {
    if (!m_bActive) return;
    // Sample may end the track here, yet the views of the last sample are still built; later calls
    // return above and leave them standing.
    Sample(dwNow);
    if (m_nCount == 0) return;
    const D3DVECTOR& eye = m_pEyes[m_nIndex];
    const D3DVECTOR& target = m_pTargets[m_nIndex];
    LookAt(eye, target, &m_View);
    LookAt(Mirrored(eye, 37.0f), Mirrored(target, 37.0f), &m_PuddleView);
    LookAt(Mirrored(eye, 15.0f), Mirrored(target, 15.0f), &m_RiverView);
    WithoutTranslation(m_View, &m_SkyView);
    D3DXMatrixInverse(reinterpret_cast<D3DXMATRIX*>(&m_InverseView), nullptr,
                      reinterpret_cast<const D3DXMATRIX*>(&m_View));
    WithoutTranslation(m_PuddleView, &m_PuddleSkyView);
    WithoutTranslation(m_RiverView, &m_RiverSkyView);
    g_vCameraEye = eye;
}

D3DVECTOR ViewEye(const CameraTrack& camera) { return camera.m_nCount != 0 ? camera.Eye() : g_vCameraEye; }

int TrajectoryTrack::Load(const char* szName) {
    Release();
    AssetFile file(szName);
    uint32_t nCount = 0;
    if (!file.ReadValue(4, &nCount) || nCount == 0 || nCount > 0x7FFFFFFF || !file.Has(8, 192ull * nCount)) return 1;
    m_pMatrices = new D3DMATRIX[3ull * nCount];
    file.Read(8, m_pMatrices, 192ull * nCount);
    m_nCount = static_cast<int32_t>(nCount);
    return 0;
}

void TrajectoryTrack::Release() {
    delete[] m_pMatrices;
    m_pMatrices = nullptr;
    m_nCount = 0;
}

const D3DMATRIX* TrajectoryTrack::At(int nTrack, DWORD dwNow) const {
    if (m_pMatrices == nullptr || m_nCount == 0) return nullptr;
    // The tracks lie one after another. With 100 keys, 6000 ms gives 120 % 100 = key 20, so track
    // 2 reads matrix 220. The caller must pass a track from 0 to 2.
    return &m_pMatrices[static_cast<int64_t>(nTrack) * m_nCount + Key(dwNow, m_nCount)];
}
