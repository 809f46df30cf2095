// Rain streaks falling through a fixed box over the park, and the splashes where drops hit water.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"

struct RainSplashSlot {
    float x, y, z;
    float t;  // remaining time, seconds
};

// Ages one splash slot by the frame time; one that ran out jumps to a new point within 200 units
// of the eye, on the river or the puddle level by its x.
void StepSplashSlot(RainSplashSlot* pSlot, const D3DVECTOR& eye);

// The lower end of a drop's streak and the height of the water below it.
struct RainDrop {
    float x, y, z;
    float ground;
};

// One streak vertex: position and colour (FVF 0x42).
struct RainVertex {
    float x, y, z;
    D3DCOLOR color;
};
static_assert(sizeof(RainVertex) == 16, "FVF 0x42 is 16 bytes");

enum { RAIN_DROP_COUNT = 1000 };

class CRainSystem {
  public:
    CRainSystem();
    ~CRainSystem();
    CRainSystem(const CRainSystem&) = delete;
    CRainSystem& operator=(const CRainSystem&) = delete;

    // Makes the buffers for nCount drops and places them. A count of 0 makes nothing; when a
    // buffer cannot be made the count drops to 0, nothing is kept and the result is 1.
    int Load(int nCount);
    // Writes this frame's streaks, faded near the eye of the view they are drawn in, then moves
    // the drops. A cross-fade draws a second view from another eye: its streaks go to a buffer of
    // their own.
    void Update(const D3DVECTOR& eye, const D3DVECTOR* pSecondEye = nullptr);
    // Draws the streaks of the main view, or of the second view of a cross-fade.
    void Draw(bool bSecondView = false);
    void Release();

    bool Active() const {
        return m_nCount > 0 && m_Vertices.m_pRenderBuffer != nullptr && m_Faces.m_pRenderBuffer != nullptr;
    }

    // Width and base of a drop's streak and the alpha of its base before the fade near an eye,
    // from where the drop is now.
    static void Streak(const RainDrop& drop, float* pfWidth, float* pfBase, float* pfAlpha);
    // The base alpha of a streak seen from the eye: faded out towards it, 0..255.
    static DWORD AlphaSeenFrom(const RainDrop& drop, float fBase, float fAlpha, const D3DVECTOR& eye);
    // Three draws: the height (0..500 at load, 400..500 above where the drop ended when it is
    // placed again), x and z in the box; the ground from x.
    static void Place(RainDrop* pDrop, bool bAgain);

    RainDrop m_Drops[RAIN_DROP_COUNT];
    int32_t m_nCount;
    CFaceRenderBuffer m_Faces;
    CVertexRenderBuffer m_Vertices;
    // The streaks of a cross-fade's second view; without it that view draws the main view's.
    CVertexRenderBuffer m_SecondViewVertices;
    bool m_bSecondViewWritten;
};
