// The spray of a waterfall: particles thrown from its top that fall, bounce once and foam.
// (The waterfall sounds' distance volumes are sound/SceneSounds.h's SetWaterfallVolumes.)
#pragma once

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"

// One spray particle; its position is relative to the waterfall top.
struct SprayParticle {
    float x, y, z;
    float vx, vy, vz;
    float fAngle;
    float fAngleRate;
    float fSize;
    float fLife;  // seconds left
    bool bFalling;

    // Back at the top, falling, with a fresh size, drift and life (four draws of the scene's
    // generator: size, vz, vx, life).
    void Renew();
};

class CSprayEmitter {
  public:
    enum { PARTICLE_COUNT = 128 };

    CSprayEmitter();
    ~CSprayEmitter() { Release(); }
    CSprayEmitter(const CSprayEmitter&) = delete;
    CSprayEmitter& operator=(const CSprayEmitter&) = delete;

    // Buffers, fresh particles, the texture, and a pre-run of 5 s (50 steps of 0.1 s over a
    // 50-unit fall). 0, or 1 with the emitter left empty when a buffer cannot be made.
    int Load();
    // Writes the particles' quads, then advances them by g_fFrameTime over a fall of fFallHeight.
    void Update(float fFallHeight);
    // Adds the spray to the picture at the waterfall top.
    void Draw(const D3DVECTOR& top);
    void Release();
    bool Loaded() const { return m_Vertices.m_pRenderBuffer != nullptr; }

    SprayParticle m_Particles[PARTICLE_COUNT];
    IDirect3DTexture9* m_pTexture;
    CFaceRenderBuffer m_Faces;
    CVertexRenderBuffer m_Vertices;
};
