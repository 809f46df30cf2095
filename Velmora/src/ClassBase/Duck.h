// A duck swimming, splashing and diving along its recorded loop. Where it is comes from the clock
// and the path; what it does changes only when its current clip completes a loop, so every clip
// plays whole from its first frame.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "SkinModel.h"
#include "Tracks.h"

enum DuckState { DUCK_SWIM = 0, DUCK_DIVE = 1, DUCK_SPLASH = 2 };

class CDuck {
  public:
    CDuck() = default;
    CDuck(const CDuck&) = delete;
    CDuck& operator=(const CDuck&) = delete;

    // The skin "duck.skin" with "duck.tga" and its three clips; 1 when any of them is missing.
    int Load();
    // Steps the clip of the current state, poses the model from it and, when the clip has just
    // looped, chooses the next state.
    void Update();
    // Duck k of the path at the clock's key, with the factor of the view (1.0, or 0.4 in the
    // river reflection). Nothing is drawn without a path.
    void Draw(const TrajectoryTrack& path, int k, float fFactor);
    void Release();

    // The clip the state plays; null for a state that is none of the three.
    CAnimClip* Clip();
    // The model scaled by 30, then placed by duck k's key matrix at the clock's key; false
    // without a path.
    static bool WorldMatrix(const TrajectoryTrack& path, int k, DWORD dwNow, D3DMATRIX* pWorld);

    CSkinModel m_Model;
    CAnimClip m_Swim;
    CAnimClip m_Dive;
    CAnimClip m_Splash;
    int32_t m_nState = DUCK_SWIM;
};
