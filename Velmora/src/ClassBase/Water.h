// Rain ripples on the river and the puddles: two sets of ripple records drawn as wave frames
// multiplied into the water masks, so that the reflection thins out where a ring passes.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"

// One expanding ring: centre, age 0..1, age units per second, half-width of its square.
struct RippleRecord {
    float x, y, z;
    float age;
    float rate;
    float size;
};
static_assert(sizeof(RippleRecord) == 24, "a ripple record is six floats");

enum {
    RIPPLE_SET_PUDDLE = 0,  // spread over fixed regions of the puddle level
    RIPPLE_SET_RIVER = 1,   // spread around the camera at river level
    RIPPLE_RECORD_COUNT = 350,
    WAVE_FRAME_COUNT = 16
};

class CRippleField {
  public:
    CRippleField();
    ~CRippleField();
    CRippleField(const CRippleField&) = delete;
    CRippleField& operator=(const CRippleField&) = delete;

    // Wave frames, the quad and every record placed; 1 when the quad cannot be made (nothing is
    // drawn then; a missing wave frame only leaves its ripples untextured).
    int Load();
    // Ages the first nCount records of each set and re-places those that ran out.
    void Update(int nCount);
    // Multiplies the first nCount ripples of one set into the current target, grouped by frame.
    void Draw(int nSet, float fFactor, int nCount);
    void Release();

    // Gives a record a new centre (set 0 by region, set 1 around the camera's eye), size, rate and age.
    static void Place(RippleRecord* pRecord, int nSet);
    // The wave frame a ripple of this age shows.
    static int FrameOf(float fAge);

    D3DCOLOR m_Color;
    RippleRecord m_Records[2][RIPPLE_RECORD_COUNT];
    IDirect3DTexture9* m_pWaveFrames[WAVE_FRAME_COUNT];
    CVertexRenderBuffer m_QuadVertices;
    CFaceRenderBuffer m_QuadFaces;
};
