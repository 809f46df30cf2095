// The whole scene: every model, track, behaviour, texture, buffer and render target of the park,
// its assembly from the data pack, the frame with its passes, and the camera director.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "CModel.h"
#include "CollisionFaceSet.h"
#include "Duck.h"
#include "Leaves.h"
#include "Rain.h"
#include "Spray.h"
#include "Tracks.h"
#include "Vegetation.h"
#include "Water.h"
#include "WaterReach.h"

class CSaverCore;

// How far the caustic moves the lookups of the puddle's or the river's reflection, per unit of
// its displacement texture.
float CausticScale(bool bPuddle);

enum ViewMode { VIEW_MAIN = 0, VIEW_PUDDLE_MIRROR = 1, VIEW_RIVER_MIRROR = 2 };

enum { CAMERA_COUNT = 14, SPLASH_SLOT_COUNT = 135, WATER_LEAF_COUNT = 7, CAUSTIC_FRAME_COUNT = 32 };

class CWorld {
  public:
    CWorld();
    ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // pApp: the application object, seen as the core whose settings and overlay the scene uses.
    int RenderInit(CSaverCore* pApp);
    void CreateRenderTargets();
    void UpdateAndRender();
    void RenderView(CameraTrack& camera, IDirect3DSurface9* pTarget);
    // The cross-fade's composite: blend target 0, then blend target 1 over it at the blend factor,
    // onto the current render target.
    void DrawCameraBlend();
    // After assembly: the composite once into a corner of the back buffer, so that the renderer
    // prepares what it needs now and not in the middle of the first cross-fade.
    void PrepareCameraBlend();
    void RenderScene(ViewMode mode, CameraTrack& camera);
    // One mirror view into its target, kept to the part the composite will read; not drawn at all
    // when its water cannot reach the screen.
    void RenderMirror(ViewMode mode, CameraTrack& camera);
    // A hosted run's quality: the mirror targets' size (remade when it changes) and whether the
    // views have reflections at all.
    void SetQuality(UINT nMirrorSize, bool bReflections);
    // A hosted run's back buffer took another size: the mask and the blend targets, and the screen
    // quad's half-texel offsets, follow it.
    void SetScreenSize(UINT nWidth, UINT nHeight);
    // The screen quad's vertices for a w x h target, in memory and in its buffer when there is one.
    void WriteScreenQuad(UINT w, UINT h);
    void RenderPuddleWater(CameraTrack& camera, IDirect3DSurface9* pTarget);
    void RenderRiverWater(CameraTrack& camera, IDirect3DSurface9* pTarget);
    void RenderRainSplashes(CameraTrack& camera);
    void Release();

    // The camera director's step: switching and blending, then the track updates; returns the
    // listening position.
    D3DVECTOR DirectorStep(DWORD dwNow);
    // The sounds' part of assembly: music, rain and the two waterfalls.
    void LoadSounds();

    bool m_bCameraBlend;
    bool m_bReflection;
    // Mirror views only where their water shows (on by default); off, both are drawn whole.
    bool m_bMirrorReach;
    CSaverCore* m_pApp;
    CameraTrack m_Cameras[CAMERA_COUNT];
    CollisionFaceSet m_CollisionFaces;
    CModel m_Sky, m_Scene, m_SceneReflLusa, m_RusloDn, m_RusloUp, m_Lusha, m_Reka, m_Shadow, m_TreeShadow;
    CModel m_SplashShape;
    // The two water surfaces' triangles, for where they reach the screen; the size of the mask.
    CWaterReach m_LushaReach, m_RekaReach;
    UINT m_nMaskWidth, m_nMaskHeight;
    UINT m_nMirrorSize;          // width and height of the two mirror targets
    bool m_bQualityReflections;  // off at the lowest quality steps of a hosted run
    RainSplashSlot m_SplashSlots[SPLASH_SLOT_COUNT];
    CModel m_WaterLeaves[WATER_LEAF_COUNT];
    CGrassField m_GrassUp, m_GrassDown;
    CRippleField m_Ripples;
    CRainSystem m_Rain;
    CTreeGroup m_Trees;
    CLeafFall m_Leaves;
    CSprayEmitter m_SprayA, m_SprayB;
    CReeds m_Reeds;
    CDuck m_Ducks[3];
    TrajectoryTrack m_DuckPath;
    IDirect3DTexture9* m_pCausticFrames[CAUSTIC_FRAME_COUNT];
    int32_t m_nCurrentCamera;
    bool m_bBlending;
    int32_t m_nNextCamera;
    float m_fBlendFactor;
    IDirect3DTexture9* m_pWaterMask;
    IDirect3DSurface9* m_pWaterMaskSurface;
    IDirect3DTexture9* m_pReflectionL;
    IDirect3DSurface9* m_pReflectionLSurface;
    IDirect3DTexture9* m_pReflectionR;
    IDirect3DSurface9* m_pReflectionRSurface;
    IDirect3DTexture9* m_pBlendTargets[2];
    IDirect3DSurface9* m_pBackBuffer;
    IDirect3DSurface9* m_pBlendSurfaces[2];
    CVertexRenderBuffer m_ScreenQuadVertices;
    CFaceRenderBuffer m_ScreenQuadFaces;

    // Counts fixed for the run by the settings.
    int32_t m_nRainCount;
    int32_t m_nLeafCount;
    // Sound numbers, -1 when not loaded.
    int32_t m_nMusicSound, m_nRainSound, m_nWaterfallSoundA, m_nWaterfallSoundB;
    // Millisecond time of the previous frame.
    uint32_t m_nPreviousFrameTime;
    // The listening position of the last frame.
    D3DVECTOR m_vListener;
};

// Where the two waterfalls pour from.
extern const D3DVECTOR kWaterfallTopA;
extern const D3DVECTOR kWaterfallTopB;
