/*
 * Animates a duck with a small state machine and places it on its path. Update steps the clip of
 * the current state, poses the skin and draws a new state only when that clip has wrapped. Draw
 * takes the position from the clock alone, so state and place never affect each other.
 */
#include "Duck.h"

#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32.h"
#include "SceneGlobals.h"

namespace {
// A splash follows a swim loop, and a dive a splash, for draws below this (about one in four).
const int kChangeBelow = 8000;
}  // namespace

// The results are or-ed together, so every asset is tried even after one has failed.
int CDuck::Load() {
    int nResult = m_Model.Load("duck.skin", "duck.tga");
    nResult |= m_Swim.Load("duck_plavat.anim");
    nResult |= m_Dive.Load("duck_nirok.anim");
    nResult |= m_Splash.Load("duck_pleskanie.anim");
    return nResult != 0 ? 1 : 0;
}

CAnimClip* CDuck::Clip() {
    switch (m_nState) {
    case DUCK_SWIM: return &m_Swim;
    case DUCK_DIVE: return &m_Dive;
    case DUCK_SPLASH: return &m_Splash;
    default: return nullptr;
    }
}

void CDuck::Update() {
    CAnimClip* pClip = Clip();
    if (pClip == nullptr) return;
    pClip->Step();
    if (pClip->m_bStarted) m_Model.Pose(pClip->Frame(), pClip->m_nBones);
    if (!pClip->m_bWrapped) return;
    // Cleared here so that one finished loop leads to one choice of state.
    pClip->m_bWrapped = false;
    switch (m_nState) {
    case DUCK_SWIM: {
        const int r = RandomDraw();
        if (r < kChangeBelow) m_nState = DUCK_SPLASH;
        break;
    }
    case DUCK_SPLASH: {
        const int r = RandomDraw();
        m_nState = r < kChangeBelow ? DUCK_DIVE : DUCK_SWIM;
        break;
    }
    default:  // a dive always returns to swimming
        m_nState = DUCK_SWIM;
        break;
    }
}

bool CDuck::WorldMatrix(const TrajectoryTrack& path, int k, DWORD dwNow, D3DMATRIX* pWorld) {
    const D3DMATRIX* pKey = path.At(k, dwNow);
    if (pKey == nullptr) return false;
    D3DXMATRIX scale, world;
    D3DXMatrixScaling(&scale, 30.0f, 30.0f, 30.0f);
    const D3DXMATRIX key(*pKey);
    // Scale comes first: in the other order the key's translation would grow 30 times as well.
    D3DXMatrixMultiply(&world, &scale, &key);
    *pWorld = world;
    return true;
}

void CDuck::Draw(const TrajectoryTrack& path, int k, float fFactor) {
    D3DMATRIX world;
    if (!WorldMatrix(path, k, timeGetTime(), &world)) return;
    m_Model.Draw(world, fFactor);
}

void CDuck::Release() {
    m_Model.Release();
    m_Swim.Release();
    m_Dive.Release();
    m_Splash.Release();
}
