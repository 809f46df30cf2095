// Recorded transforms: placement lists, camera tracks and the duck trajectory, sampled by the
// millisecond clock without interpolation.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

// A list of placement matrices ("N, then N matrices").
class TransformList {
  public:
    TransformList() = default;
    ~TransformList() { Release(); }
    TransformList(const TransformList&) = delete;
    TransformList& operator=(const TransformList&) = delete;

    // 0, or 1 (empty) when the entry is missing or shorter than its count promises.
    int Load(const char* szName);
    void Release();

    uint32_t m_nCount = 0;
    D3DMATRIX* m_pMatrices = nullptr;
};

// Eye positions and look-at targets, one sample every 33 ms from the track's start.
class CameraTrack {
  public:
    CameraTrack();
    ~CameraTrack() { Release(); }
    CameraTrack(const CameraTrack&) = delete;
    CameraTrack& operator=(const CameraTrack&) = delete;

    // Sets the projection, then reads the samples; 0, or 1 (empty) when the entry is missing or short.
    int Load(const char* szName);
    void Release();
    // Active, started now, at sample 0.
    void Start(DWORD dwNow);
    // Advances the current index from the clock; the last sample ends the track.
    void Sample(DWORD dwNow);
    // Samples the track and derives its views: the main view, the views mirrored in the puddle
    // (y = 37) and river (y = 15) planes, their sky views without translation, the inverse view.
    void Update(DWORD dwNow);

    const D3DVECTOR& Eye() const { return m_pEyes[m_nIndex]; }
    const D3DVECTOR& Target() const { return m_pTargets[m_nIndex]; }

    int32_t m_nCount;
    D3DVECTOR* m_pEyes;
    D3DVECTOR* m_pTargets;
    D3DMATRIX m_Projection;
    D3DMATRIX m_View;
    D3DMATRIX m_SkyView;
    D3DMATRIX m_InverseView;
    D3DMATRIX m_PuddleView;
    D3DMATRIX m_RiverView;
    D3DMATRIX m_PuddleSkyView;
    D3DMATRIX m_RiverSkyView;
    bool m_bActive;
    uint32_t m_nStartTime;
    int32_t m_nIndex;
};

// The eye a camera's view is drawn from: its current key, or the scene's last eye while the
// camera has no keys.
D3DVECTOR ViewEye(const CameraTrack& camera);

// Three tracks of N keys, one key every 50 ms of the clock itself.
class TrajectoryTrack {
  public:
    TrajectoryTrack() = default;
    ~TrajectoryTrack() { Release(); }
    TrajectoryTrack(const TrajectoryTrack&) = delete;
    TrajectoryTrack& operator=(const TrajectoryTrack&) = delete;

    int Load(const char* szName);
    void Release();
    static int32_t Key(DWORD dwNow, int32_t nCount) {
        return static_cast<int32_t>((dwNow / 50) % static_cast<DWORD>(nCount));
    }
    // Track k at the clock's key; null when nothing is loaded.
    const D3DMATRIX* At(int nTrack, DWORD dwNow) const;

    int32_t m_nCount = 0;
    D3DMATRIX* m_pMatrices = nullptr;
};
