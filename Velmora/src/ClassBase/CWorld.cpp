/*
 * Loads the scene, steers its cameras and draws each frame to the back buffer. RenderInit comes
 * first: it makes the render targets, loads models and tracks, picks a camera and starts the
 * sounds. UpdateAndRender then lets DirectorStep choose the camera, updates the moving objects and
 * calls RenderView, which draws the mirrors before the main scene and the water after it. During a
 * cross-fade two views go to separate targets and DrawCameraBlend mixes them. Two flags,
 * m_bCameraBlend and m_bReflection, record whether the targets for each effect exist; without them
 * the frame is drawn more simply.
 */
#include "CWorld.h"

#include <cstdio>
#include <cstring>

#include "core/LogCodes.h"
#include "core/SaverCore.h"
#include "datapack/DataPack.h"
#include "platform/d3dx9/d3dx9.h"
#include "settings/Settings.h"
#include "sound/SceneSounds.h"
#include "sound/Sound.h"
#include "SceneGlobals.h"

namespace {

const char* const kSource = LogSource::kWorld;

// As a world matrix this leaves a model where its vertices place it; set for all three transforms
// it lets the screen quad be given directly in clip space.
const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// One vertex of the screen quad: position and two texture-coordinate sets.
struct ScreenQuadVertex {
    float x, y, z;
    // The second set is the first with v running the other way; WriteScreenQuad fills both.
    float u0, v0, u1, v1;
};
static_assert(sizeof(ScreenQuadVertex) == 28, "FVF 0x202 is 28 bytes");

// Computed once per process from the back buffer of the first target creation.
bool g_bScreenQuadComputed = false;
ScreenQuadVertex g_ScreenQuad[4];

// Render states take a DWORD, so a float has to be handed over as its bit pattern: 100.0f becomes
// 0x42C80000. A plain cast would pass the integer 100 instead.
DWORD FloatBits(float f) {
    DWORD d;
    memcpy(&d, &f, sizeof(d));
    return d;
}

// Accepts null and leaves null behind, so releasing the same pointer twice does nothing the second
// time.
template <typename T>
void SafeRelease(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// A render target: its level-0 surface first, then the texture.
void ReleaseTarget(IDirect3DTexture9*& pTexture, IDirect3DSurface9*& pSurface) {
    // These targets live in the default pool, and the device cannot be reset while either
    // reference is still held.
    SafeRelease(pSurface);
    SafeRelease(pTexture);
}

// The caller passes its own line, because __LINE__ in here would be the same for every failure.
void LogFailure(int nCode, int nLine) { LOG(LOG_FMT_FAILED_CALL, nCode, kSource, nLine); }

// Creates one screen-sized or 512-square render target with its level-0 surface.
bool CreateTarget(UINT nWidth, UINT nHeight, IDirect3DTexture9** ppTexture, IDirect3DSurface9** ppSurface,
                  const char* szFailure) {
    HRESULT hr = g_pd3dDevice->CreateTexture(nWidth, nHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                             D3DPOOL_DEFAULT, ppTexture, nullptr);
    if (FAILED(hr)) {
        *ppTexture = nullptr;
        LOG(LOG_FMT_TEXT, szFailure);
        LOG(LOG_FMT_TARGET_RESULT, static_cast<unsigned>(hr));
        return false;
    }
    // A null ppSurface means the caller fetches the surface itself, as CreateRenderTargets does
    // for the blend targets. A surface that cannot be had becomes null, while the result stays
    // true.
    if (ppSurface != nullptr && FAILED((*ppTexture)->GetSurfaceLevel(0, ppSurface))) *ppSurface = nullptr;
    return true;
}

// Direct3D also sets the viewport to the whole of the new target, so callers set a smaller
// viewport or a scissor rectangle after this call.
void SetTarget(IDirect3DSurface9* pSurface, int nLine) {
    HRESULT hr = g_pd3dDevice->SetRenderTarget(0, pSurface);
    if (FAILED(hr)) LogFailure(static_cast<int>(hr), nLine);
}

// Depth 1.0 is the farthest value, so with the less-or-equal depth test the first thing drawn at a
// pixel passes.
void ClearTarget() { g_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0); }

void SetBlend(BOOL bAlphaTest) { RASetBlend(bAlphaTest, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); }

// Stage 0 passes the texture's colour and alpha through; stage 1 off (colour first, then alpha).
void SelectTextureStages() {
    const RAStageState states[] = {
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    RASetTextureStageStates(states);
}

// Picks a camera other than nCurrent from a draw; an empty track is passed over.
int32_t PickCamera(int r, int32_t nCurrent, const CameraTrack* pCameras) {
    // Maps a draw of 0 to 32767 onto 0 to 1000 and takes the remainder by CAMERA_COUNT: a draw of
    // 16384 gives 500 before the remainder.
    int32_t nPick = static_cast<int32_t>(static_cast<float>(r * 1000) * (1.0f / 32767.0f)) % CAMERA_COUNT;
    // Moving to the neighbour avoids a second draw. RenderInit passes -1, which equals no camera,
    // so its first pick is unrestricted.
    if (nPick == nCurrent) nPick = (nCurrent + 1) % CAMERA_COUNT;
    // The counter ends the search after CAMERA_COUNT steps, so it terminates even if every track
    // is empty.
    for (int i = 0; i < CAMERA_COUNT && pCameras[nPick].m_nCount == 0; ++i) {
        nPick = (nPick + 1) % CAMERA_COUNT;
        if (nPick == nCurrent) nPick = (nPick + 1) % CAMERA_COUNT;
    }
    return nPick;
}

}  // namespace

// World positions at which RenderScene draws the two sprays.
const D3DVECTOR kWaterfallTopA = {320.5f, 92.6f, 620.2f};
const D3DVECTOR kWaterfallTopB = {314.3f, 112.0f, -588.8f};

// Needs no device. The pointers start null so that Release can run even if RenderInit never did,
// and the clock is read here so that the first frame time is not measured from zero.
CWorld::CWorld()
    : m_bCameraBlend(false),
      m_bReflection(false),
      m_bMirrorReach(true),
      m_pApp(nullptr),
      m_nMaskWidth(0),
      m_nMaskHeight(0),
      m_nMirrorSize(512),
      m_bQualityReflections(true),
      m_SplashSlots(),
      m_pCausticFrames(),
      m_nCurrentCamera(0),
      m_bBlending(false),
      m_nNextCamera(0),
      m_fBlendFactor(0.0f),
      m_pWaterMask(nullptr),
      m_pWaterMaskSurface(nullptr),
      m_pReflectionL(nullptr),
      m_pReflectionLSurface(nullptr),
      m_pReflectionR(nullptr),
      m_pReflectionRSurface(nullptr),
      m_pBlendTargets(),
      m_pBackBuffer(nullptr),
      m_pBlendSurfaces(),
      m_nRainCount(0),
      m_nLeafCount(0),
      m_nMusicSound(-1),
      m_nRainSound(-1),
      m_nWaterfallSoundA(-1),
      m_nWaterfallSoundB(-1),
      m_nPreviousFrameTime(timeGetTime()),
      m_vListener() {
    for (CameraTrack& camera : m_Cameras) camera.m_nStartTime = 0;
}

CWorld::~CWorld() { Release(); }

// Sets the render states that the frames rely on and creates the targets. Each effect is all or
// nothing: if one of its targets fails, its others are released and its flag is cleared, and
// drawing goes on without it.
void CWorld::CreateRenderTargets() {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    const UINT nWidth = m_pApp != nullptr ? static_cast<UINT>(m_pApp->m_DisplayModes.m_Chosen.Width) : 800;
    const UINT nHeight = m_pApp != nullptr ? static_cast<UINT>(m_pApp->m_DisplayModes.m_Chosen.Height) : 600;
    // The back buffer's real size is the viewport the device starts with.
    D3DVIEWPORT9 vp = {};
    pDevice->GetViewport(&vp);
    // The chosen display mode, or 800 by 600 without an application, serves only if the viewport
    // reports zero.
    const UINT w = vp.Width != 0 ? vp.Width : nWidth;
    const UINT h = vp.Height != 0 ? vp.Height : nHeight;
    LOG(LOG_FMT_SIZE, static_cast<int>(w), static_cast<int>(h));
    m_nMaskWidth = w;
    m_nMaskHeight = h;

    // Linear fog starts at distance 100 and is complete at 3200, so a point at 1650 is half
    // fogged. RenderScene switches it off for the shadows and back on.
    pDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_FOGCOLOR, 0x888F8F);
    pDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    pDevice->SetRenderState(D3DRS_FOGSTART, FloatBits(100.0f));
    pDevice->SetRenderState(D3DRS_FOGEND, FloatBits(3200.0f));
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // This is the culling that RenderScene expects on entry and returns to after its two-sided
    // draws.
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    for (DWORD s = 0; s < 4; ++s) {
        pDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, 1);
    }
    // Where a draw enables the alpha test, alpha 128 and above passes and anything lower is
    // discarded.
    pDevice->SetRenderState(D3DRS_ALPHAREF, 0x80);

    m_bCameraBlend = true;
    // The second target is tried even if the first failed, so both failures reach the log.
    if (!CreateTarget(w, h, &m_pBlendTargets[0], nullptr, LogText::kErrorBlendTarget0)) m_bCameraBlend = false;
    if (!CreateTarget(w, h, &m_pBlendTargets[1], nullptr, LogText::kErrorBlendTarget1)) m_bCameraBlend = false;
    if (m_bCameraBlend) {
        for (int i = 0; i < 2; ++i)
            if (FAILED(m_pBlendTargets[i]->GetSurfaceLevel(0, &m_pBlendSurfaces[i]))) m_pBlendSurfaces[i] = nullptr;
    } else {
        LOG(LOG_FMT_TEXT, LogText::kCameraBlendDisable);
        for (int i = 0; i < 2; ++i) ReleaseTarget(m_pBlendTargets[i], m_pBlendSurfaces[i]);
    }

    // This has to happen before a frame selects another target, while the device still has the
    // back buffer set. The call adds a reference, which Release gives back.
    if (FAILED(pDevice->GetRenderTarget(0, &m_pBackBuffer))) m_pBackBuffer = nullptr;

    m_bReflection = true;
    if (!CreateTarget(w, h, &m_pWaterMask, &m_pWaterMaskSurface, LogText::kErrorWaterMask)) m_bReflection = false;
    // The mirrors are square and independent of the screen, so SetQuality can resize them alone;
    // the mask above follows the screen size.
    if (!CreateTarget(m_nMirrorSize, m_nMirrorSize, &m_pReflectionL, &m_pReflectionLSurface,
                      LogText::kErrorReflectionL))
        m_bReflection = false;
    if (!CreateTarget(m_nMirrorSize, m_nMirrorSize, &m_pReflectionR, &m_pReflectionRSurface,
                      LogText::kErrorReflectionR))
        m_bReflection = false;
    if (!m_bReflection) {
        LOG(LOG_FMT_TEXT, LogText::kReflectionDisable);
        ReleaseTarget(m_pWaterMask, m_pWaterMaskSurface);
        ReleaseTarget(m_pReflectionL, m_pReflectionLSurface);
        ReleaseTarget(m_pReflectionR, m_pReflectionRSurface);
    }

    if (!g_bScreenQuadComputed) {
        WriteScreenQuad(w, h);  // the buffer is made below: this fills the copy in memory
        g_bScreenQuadComputed = true;
    }
    m_ScreenQuadFaces.m_nCount = 2;
    m_ScreenQuadFaces.m_nFormat = D3DFMT_INDEX16;
    m_ScreenQuadFaces.m_nPrimitiveType = D3DPT_TRIANGLELIST;
    m_ScreenQuadVertices.m_nCount = 4;
    m_ScreenQuadVertices.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX2;
    // Both triangles run clockwise over the corners in WriteScreenQuad's order, so they survive
    // the counter-clockwise culling set above.
    const uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
    m_ScreenQuadFaces.CreateFilled(indices, sizeof(indices));
    m_ScreenQuadVertices.CreateFilled(g_ScreenQuad, sizeof(g_ScreenQuad));

    for (RainSplashSlot& slot : m_SplashSlots) {
        slot.x = slot.y = slot.z = 0.0f;
        // Spreads the slots' start values over 0.2 to 0.4, so that they do not all run in step: a
        // draw of 16384 gives about 0.3.
        slot.t = 0.2f + static_cast<float>(RandomDraw()) * 6.103702e-06f;
    }
}

// Returns 0 on every path: a missing model, track or texture is logged and the scene runs without
// it. Without a device only m_pApp is stored. The targets come first, and the cameras must be
// loaded before one can be picked.
int CWorld::RenderInit(CSaverCore* pApp) {
    m_pApp = pApp;
    if (g_pd3dDevice == nullptr) return 0;
    CreateRenderTargets();
    LOG("%s", LogText::kRenderInitOk);

    // Vary the random sequence by the clock, reading it again before every comparison.
    for (DWORD i = 0; i < timeGetTime() % 100; ++i) RandomDraw();

    // Turns a percentage into a count out of 1000, so a strength of 45 gives 450; multiplying
    // first keeps the integer division from losing it. A disabled effect gives 0.
    const int32_t nLeaf = (g_SceneSettings.LeafeEnable ? g_SceneSettings.LeafeStrenght : 0) * 1000 / 100;
    const int32_t nRain = (g_SceneSettings.RainEnable ? g_SceneSettings.RainStrenght : 0) * 1000 / 100;
    // The unsigned comparison limits the count to 1000 and also turns a negative value into 1000.
    m_nLeafCount = static_cast<uint32_t>(nLeaf) > 1000u ? 1000 : nLeaf;
    m_nRainCount = static_cast<uint32_t>(nRain) > 1000u ? 1000 : nRain;

    struct StaticMesh {
        CModel* pModel;
        const char* szName;
        int nCode;
    };
    // Every failure in here logs the same line number, so nCode is what tells the models apart.
    auto loadModels = [](std::initializer_list<StaticMesh> meshes) {
        for (const StaticMesh& m : meshes)
            if (m.pModel->Load(m.szName) != 0) LogFailure(m.nCode, __LINE__);
    };
    loadModels({{&m_Sky, "sky.singleobject", LogCode::kSky},
                {&m_Scene, "scene.singleobject", LogCode::kScene},
                {&m_SceneReflLusa, "scene_refl_lusa.singleobject", LogCode::kSceneReflLusa},
                {&m_RusloDn, "ruslo_dn.singleobject", LogCode::kRusloDn},
                {&m_RusloUp, "ruslo_up.singleobject", LogCode::kRusloUp},
                {&m_Lusha, "lusha.singleobject", LogCode::kLusha}});
    if (m_Ripples.Load() != 0) LogFailure(LogCode::kRipples, __LINE__);
    loadModels({{&m_Shadow, "shadow.singleobject", LogCode::kShadow},
                {&m_TreeShadow, "tree_shadow.singleobject", LogCode::kTreeShadow},
                {&m_Reka, "reka.singleobject", LogCode::kReka}});
    // The same two entries are read a second time, as water areas for RenderMirror. A failure is
    // not logged here; RenderMirror then draws that mirror whole.
    m_LushaReach.Load("lusha.singleobject");
    m_RekaReach.Load("reka.singleobject");
    if (m_Trees.Load() != 0) LogFailure(LogCode::kTrees, __LINE__);
    if (m_Reeds.Load() != 0) LogFailure(LogCode::kReeds, __LINE__);
    for (CDuck& duck : m_Ducks) duck.Load();
    if (m_CollisionFaces.Load() != 0) LogFailure(LogCode::kCollisionFaces, __LINE__);
    if (m_Rain.Load(m_nRainCount) != 0) {
        LogFailure(LogCode::kRain, __LINE__);
        m_nRainCount = 0;  // without rain buffers there are no splashes or ripples either
    }
    if (m_Leaves.Load(m_nLeafCount) != 0) LogFailure(LogCode::kLeaves, __LINE__);
    if (m_GrassUp.Load("grass_up.transobj") != 0) LogFailure(LogCode::kGrassUp, __LINE__);
    if (m_GrassDown.Load("grass_down.transobj") != 0) LogFailure(LogCode::kGrassDown, __LINE__);
    if (m_SplashShape.Load("brizg.singleobject") != 0) LogFailure(LogCode::kSplashShape, __LINE__);
    if (m_SprayA.Load() != 0) LogFailure(LogCode::kSprayA, __LINE__);
    if (m_SprayB.Load() != 0) LogFailure(LogCode::kSprayB, __LINE__);
    for (int i = 0; i < WATER_LEAF_COUNT; ++i) {
        char szName[64];
        snprintf(szName, sizeof(szName), "water_list_%d.singleobject", i);
        // The codes of the leaves must stay consecutive, because the index is added to the first
        // one.
        if (m_WaterLeaves[i].Load(szName) != 0) LogFailure(LogCode::kWaterLeaf0 + i, __LINE__);
    }
    LOG("%s", LogText::kObjectsLoadOk);

    if (m_DuckPath.Load("duck_traectory.transobj") == 0)
        LOG("%s", LogText::kDuckPathLoadOk);
    else
        LogFailure(LogCode::kAnyCamera, __LINE__);

    for (int i = 0; i < CAMERA_COUNT; ++i) {
        char szName[64];
        // File numbers start at 01 and the array at 0, so m_Cameras[0] comes from camera01.
        // PickCamera passes over a track without entries.
        snprintf(szName, sizeof(szName), "camera/camera%02d.transobj", i + 1);
        if (m_Cameras[i].Load(szName) != 0) LogFailure(LogCode::kAnyCamera, __LINE__);
    }
    LOG("%s", LogText::kCameraLoadOk);

    D3DCAPS9 caps = {};
    g_pd3dDevice->GetDeviceCaps(&caps);
    // Both conditions are needed, the bump operation and three texture stages. RenderMirror reads
    // the flag too, to allow for the caustic's displacement.
    g_bBump = (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) != 0 && caps.MaxTextureBlendStages >= 3;
    if (g_bBump) {
        LOG("%s", LogText::kBumpEnable);
        // Signed (du, dv) maps, kept in the managed pool; a frame that does not load stays null.
        const RATextureFormats formats = {D3DFMT_V8U8, D3DFMT_V8U8, D3DPOOL_MANAGED};
        for (int i = 0; i < CAUSTIC_FRAME_COUNT; ++i) {
            char szName[32];
            snprintf(szName, sizeof(szName), "water/CAUST%02d_ddn.dds", i);
            m_pCausticFrames[i] = RALoadPackTexture(szName, formats);
        }
    } else {
        LOG("%s", LogText::kBumpDisable);
    }

    // From here on the current camera is set and no fade is running. DirectorStep may still mix in
    // camera 0 as the next one, but the blend factor of 0 gives it no weight.
    m_nCurrentCamera = PickCamera(RandomDraw(), -1, m_Cameras);
    m_bBlending = false;
    m_nNextCamera = 0;
    m_Cameras[m_nCurrentCamera].Start(timeGetTime());

    LoadSounds();
    LOG("%s", LogText::kSoundLoadOk);
    return 0;
}

// Reads the settings through m_pApp, which must not be null here. The numbers are kept because
// UpdateAndRender adjusts the waterfall volumes through them.
void CWorld::LoadSounds() {
    SceneSoundNumbers numbers;
    StartSceneSounds(m_pApp->m_Settings, g_SceneSettings, &numbers);
    m_nMusicSound = numbers.m_nMusic;
    m_nRainSound = numbers.m_nRain;
    m_nWaterfallSoundA = numbers.m_nWaterA;
    m_nWaterfallSoundB = numbers.m_nWaterB;
}

// Advances the tracks and returns the listener's position. Index 440 of the current track starts a
// fade to another camera and index 500 hands over to it; between them both tracks move and the
// position glides from one eye to the other.
D3DVECTOR CWorld::DirectorStep(DWORD dwNow) {
    CameraTrack* pCurrent = &m_Cameras[m_nCurrentCamera];
    const int32_t f = pCurrent->m_nIndex;
    if (f >= 440) {
        if (m_bBlending) {
            // The factor 0.016666668 is 1/60, one over the length of the fade: index 470 gives 1 -
            // 30/60 = 0.5.
            m_fBlendFactor = 1.0f - static_cast<float>(500 - f) * 0.016666668f;
        } else {
            // The first step at or past 440 only opens the fade, at factor 0. The next track
            // starts now, so it is already moving while it fades in.
            m_bBlending = true;
            m_nNextCamera = PickCamera(RandomDraw(), m_nCurrentCamera, m_Cameras);
            m_fBlendFactor = 0.0f;
            m_Cameras[m_nNextCamera].Start(dwNow);
        }
        // If the index jumps from below 440 to 500 or more in one step, the block above has just
        // picked the camera, so the handover still has a valid target.
        if (f >= 500) {
            m_nCurrentCamera = m_nNextCamera;
            m_bBlending = false;
            // Without this the lines below would go on reading and advancing the old track.
            pCurrent = &m_Cameras[m_nCurrentCamera];
        }
    }
    D3DVECTOR p = ViewEye(*pCurrent);
    pCurrent->Update(dwNow);
    // After a handover both numbers are equal, which skips the mix and keeps the same track from
    // being updated twice.
    if (m_nNextCamera != m_nCurrentCamera) {
        CameraTrack& next = m_Cameras[m_nNextCamera];
        next.Update(dwNow);
        // An empty track has no eye to mix in, so the position stays with the current camera.
        if (next.m_nCount != 0) {
            const D3DVECTOR& e = next.Eye();
            const float b = m_fBlendFactor;
            p = {p.x * (1.0f - b) + e.x * b, p.y * (1.0f - b) + e.y * b, p.z * (1.0f - b) + e.z * b};
        }
    }
    return p;
}

// Draws one frame, or nothing without a device. The director runs first, because the volumes, the
// rain and the views all depend on the camera it chooses.
void CWorld::UpdateAndRender() {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr) return;
    const DWORD dwNow = timeGetTime();
    // The unsigned difference stays right when the millisecond clock wraps around.
    g_fFrameTime = static_cast<float>(dwNow - m_nPreviousFrameTime) * 0.001f;
    // After a stall of three seconds the scene moves on by a tenth of a second instead of leaping.
    if (g_fFrameTime > 0.1f) g_fFrameTime = 0.1f;
    m_nPreviousFrameTime = dwNow;

    m_vListener = DirectorStep(dwNow);
    if (m_pApp != nullptr) {
        const float vListener[3] = {m_vListener.x, m_vListener.y, m_vListener.z};
        SetWaterfallVolumes(vListener, m_nWaterfallSoundA, m_nWaterfallSoundB, m_pApp->m_Settings.MusicVolume);
    }

    // Each view fades the streaks near its own eye: the current camera's, and while a cross-fade
    // is drawn, the next camera's in the second view.
    CameraTrack& current = m_Cameras[m_nCurrentCamera];
    // Without blend targets a fade is not drawn: the current camera stays on screen until the
    // handover, which is then a plain cut.
    const bool bTwoViews = m_bCameraBlend && m_bBlending;
    const D3DVECTOR eyeNext = ViewEye(m_Cameras[m_nNextCamera]);
    m_Rain.Update(ViewEye(current), bTwoViews ? &eyeNext : nullptr);
    m_Leaves.Update();
    m_SprayA.Update(50.0f);
    m_SprayB.Update(70.0f);
    for (CDuck& duck : m_Ducks) duck.Update();
    m_Reeds.Update();

    // Must run right before the view it serves. The grass is fitted to one camera's inverse view,
    // so updating for both cameras first would draw the first view with the second's grass.
    auto updateViewDependent = [this](CameraTrack& camera) {
        // A third of the rain count goes to the ripples: 450 drops give 150.
        if (m_nRainCount != 0) m_Ripples.Update(m_nRainCount / 3);
        m_GrassUp.Update(camera.m_InverseView);
        m_GrassDown.Update(camera.m_InverseView);
        for (int k = 0; k < 3; ++k) m_Trees.UpdateTemplate(k);
    };
    if (bTwoViews) {
        CameraTrack& next = m_Cameras[m_nNextCamera];
        pDevice->BeginScene();
        updateViewDependent(current);
        RenderView(current, m_pBlendSurfaces[0]);
        updateViewDependent(next);
        RenderView(next, m_pBlendSurfaces[1]);

        // The second view left its blend target selected, and the mix belongs on the back buffer.
        SetTarget(m_pBackBuffer, __LINE__);
        DrawCameraBlend();
    } else {
        updateViewDependent(current);
        pDevice->BeginScene();
        RenderView(current, m_pBackBuffer);
    }

    // The overlay starts from plain texture stages and source-alpha blending, whichever branch ran
    // before. The scene is still open here in both cases.
    SelectTextureStages();
    SetBlend(FALSE);
    if (m_pApp != nullptr) m_pApp->DrawOverlay(pDevice);
    pDevice->EndScene();
    if (LoopTick.n3 & 1) Sleep(1);
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// Draws the first view opaque and the second over it with the blend factor as its alpha, so a
// pixel becomes first * (1 - b) + second * b. The caller must have selected the destination.
void CWorld::DrawCameraBlend() {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    // Both quads lie at the same depth and must cover whatever the depth buffer holds.
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    SelectTextureStages();
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pDevice->SetTexture(0, m_pBlendTargets[0]);
    // View and projection need no restoring, since RenderScene sets its own before it draws.
    pDevice->SetTransform(D3DTS_WORLD, &kIdentity);
    pDevice->SetTransform(D3DTS_VIEW, &kIdentity);
    pDevice->SetTransform(D3DTS_PROJECTION, &kIdentity);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    pDevice->SetStreamSource(0, m_ScreenQuadVertices.m_pRenderBuffer, 0, sizeof(ScreenQuadVertex));
    pDevice->SetIndices(m_ScreenQuadFaces.m_pRenderBuffer);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    // Alpha now comes from the texture factor instead of the texture, so the alpha left in the
    // second target has no say in the mix.
    RASetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    SetBlend(FALSE);
    // The factor goes into the top eight bits: 0.5 gives 127 and thus 0x7FFFFFFF.
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, (static_cast<DWORD>(m_fBlendFactor * 255.0f) << 24) | 0x00FFFFFF);
    pDevice->SetTexture(0, m_pBlendTargets[1]);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// Runs the cross-fade's draw once ahead of time. It does nothing when the fade is disabled or one
// of its buffers is absent, and it leaves the cameras and the fade state alone.
void CWorld::PrepareCameraBlend() {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr || !m_bCameraBlend || m_pBackBuffer == nullptr ||
        m_ScreenQuadVertices.m_pRenderBuffer == nullptr || m_ScreenQuadFaces.m_pRenderBuffer == nullptr)
        return;
    // Into a few pixels of the back buffer, which the first frame covers whole: the renderer's work
    // is then the programs and their states, not the pixels.
    SetTarget(m_pBackBuffer, __LINE__);
    D3DVIEWPORT9 whole{};
    if (FAILED(pDevice->GetViewport(&whole))) return;
    D3DVIEWPORT9 corner = whole;
    // The limit keeps the small viewport inside a target narrower or lower than four pixels.
    corner.Width = whole.Width < 4 ? whole.Width : 4;
    corner.Height = whole.Height < 4 ? whole.Height : 4;
    pDevice->SetViewport(&corner);
    DrawCameraBlend();
    // The states a cross-fade frame ends with, from which every later frame starts as well.
    SelectTextureStages();
    SetBlend(FALSE);
    // Otherwise later draws to this target would stay confined to the corner until a target is
    // selected again.
    pDevice->SetViewport(&whole);
}

// Draws one camera into pTarget. With reflections, which need the targets, the user's setting and
// the quality flag, both mirrors are rendered first, because the water drawn last reads them.
void CWorld::RenderView(CameraTrack& camera, IDirect3DSurface9* pTarget) {
    if (m_bReflection && g_SceneSettings.WaterReflection && m_bQualityReflections) {
        RenderMirror(VIEW_PUDDLE_MIRROR, camera);
        RenderMirror(VIEW_RIVER_MIRROR, camera);
        // A mirror pass leaves its own target selected, so the destination is set only after both.
        SetTarget(pTarget, __LINE__);
        ClearTarget();
        RenderScene(VIEW_MAIN, camera);
        RenderPuddleWater(camera, pTarget);
        RenderRiverWater(camera, pTarget);
    } else {
        SetTarget(pTarget, __LINE__);
        ClearTarget();
        RenderScene(VIEW_MAIN, camera);
    }
}

// The reflection switch takes effect with the next view, even if the size is unchanged or cannot
// be applied. The mirrors are rebuilt only when the size differs and reflections have working
// targets.
void CWorld::SetQuality(UINT nMirrorSize, bool bReflections) {
    m_bQualityReflections = bReflections;
    if (nMirrorSize == m_nMirrorSize || !m_bReflection || g_pd3dDevice == nullptr) return;
    m_nMirrorSize = nMirrorSize;
    // Releasing first means that the old and the new mirrors never have to fit in video memory
    // together.
    ReleaseTarget(m_pReflectionL, m_pReflectionLSurface);
    ReleaseTarget(m_pReflectionR, m_pReflectionRSurface);
    if (!CreateTarget(m_nMirrorSize, m_nMirrorSize, &m_pReflectionL, &m_pReflectionLSurface,
                      LogText::kErrorReflectionL) ||
        !CreateTarget(m_nMirrorSize, m_nMirrorSize, &m_pReflectionR, &m_pReflectionRSurface,
                      LogText::kErrorReflectionR)) {
        LOG(LOG_FMT_TEXT, LogText::kReflectionDisable);
        // RenderView tests this flag, so a mirror that was still created goes unused until Release
        // frees it.
        m_bReflection = false;
    }
}

// Rebuilds what depends on the screen size: the water mask, the blend targets and the quad. A zero
// or unchanged size is ignored, and the mirrors keep their own size.
void CWorld::SetScreenSize(UINT nWidth, UINT nHeight) {
    if (g_pd3dDevice == nullptr || nWidth == 0 || nHeight == 0 || (nWidth == m_nMaskWidth && nHeight == m_nMaskHeight))
        return;
    m_nMaskWidth = nWidth;
    m_nMaskHeight = nHeight;
    if (m_bReflection) {
        ReleaseTarget(m_pWaterMask, m_pWaterMaskSurface);
        if (!CreateTarget(nWidth, nHeight, &m_pWaterMask, &m_pWaterMaskSurface, LogText::kErrorWaterMask)) {
            LOG(LOG_FMT_TEXT, LogText::kReflectionDisable);
            m_bReflection = false;
        }
    }
    if (m_bCameraBlend) {
        for (int i = 0; i < 2; ++i) ReleaseTarget(m_pBlendTargets[i], m_pBlendSurfaces[i]);
        // Stops at the first failure. With the flag cleared, frames no longer draw two views, so a
        // target left from the first pass is not used.
        for (int i = 0; i < 2 && m_bCameraBlend; ++i) {
            if (!CreateTarget(nWidth, nHeight, &m_pBlendTargets[i], &m_pBlendSurfaces[i],
                              "error create render target")) {
                LOG(LOG_FMT_TEXT, LogText::kCameraBlendDisable);
                m_bCameraBlend = false;
            }
        }
    }
    // The quad's texture offsets are half a pixel of the new size.
    WriteScreenQuad(nWidth, nHeight);
}

void CWorld::WriteScreenQuad(UINT w, UINT h) {
    // Direct3D 9 puts pixel centres half a pixel away from texel centres. The shift, 0.000625 at a
    // width of 800, lines them up; without it linear filtering would mix neighbouring texels and
    // soften the picture.
    const float hu = 0.5f / static_cast<float>(w), hv = 0.5f / static_cast<float>(h);
    const ScreenQuadVertex quad[4] = {
        {-1.0f, -1.0f, 0.5f, hu, 1.0f + hv, hu, hv},
        {-1.0f, 1.0f, 0.5f, hu, hv, hu, 1.0f + hv},
        {1.0f, 1.0f, 0.5f, 1.0f + hu, hv, 1.0f + hu, 1.0f + hv},
        {1.0f, -1.0f, 0.5f, 1.0f + hu, 1.0f + hv, 1.0f + hu, hv},
    };
    memcpy(g_ScreenQuad, quad, sizeof(quad));
    m_ScreenQuadVertices.Fill(g_ScreenQuad, sizeof(g_ScreenQuad));
}

// Renders one mirror, limited to the part that the visible water can read. If the water is out of
// view it returns early and leaves the old picture, which no water pixel shows. Without a loaded
// water area the whole mirror is drawn.
void CWorld::RenderMirror(ViewMode mode, CameraTrack& camera) {
    const bool bPuddle = mode == VIEW_PUDDLE_MIRROR;
    IDirect3DSurface9* pSurface = bPuddle ? m_pReflectionLSurface : m_pReflectionRSurface;
    const CWaterReach& reach = bPuddle ? m_LushaReach : m_RekaReach;
    // The composite's mask holds the water as the camera itself sees it.
    float box[4];
    RECT rect = {0, 0, 0, 0};
    bool bScissor = false;
    if (m_bMirrorReach && reach.Loaded() && pSurface != nullptr) {
        // The box uses the camera's ordinary view, not the mirrored one, because the lookup
        // follows the water's place on the screen.
        if (!reach.ScreenBox(camera.m_View, camera.m_Projection, box)) return;
        // The caustic moves a lookup by at most its scale times a little over one.
        const float fDisplace = g_bBump ? CausticScale(bPuddle) * 1.01f : 0.0f;
        const UINT n = m_nMirrorSize;
        if (!MirrorReadRect(box, m_nMaskWidth, m_nMaskHeight, n, n, fDisplace, &rect)) return;
        // A rectangle covering the whole mirror, such as 0, 0, 512, 512 at size 512, needs no
        // scissor test.
        bScissor = rect.left > 0 || rect.top > 0 || rect.right < (LONG)n || rect.bottom < (LONG)n;
    }
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    SetTarget(pSurface, __LINE__);
    // Set after the target, whose change resets the rectangle, and before the clear, so that
    // clearing is limited to the same area.
    if (bScissor) {
        pDevice->SetScissorRect(&rect);
        pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    ClearTarget();
    RenderScene(mode, camera);
    // Left on, the test would cut the passes that follow.
    if (bScissor) pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

// Draws the sky and then the objects that the given mode shows: a short list for the puddle
// mirror, a longer one for the river mirror and everything for the main view. Each path has to
// leave culling at counter-clockwise and depth writes on for the next pass.
void CWorld::RenderScene(ViewMode mode, CameraTrack& camera) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    const D3DMATRIX& skyView = mode == VIEW_MAIN
                                   ? camera.m_SkyView
                                   : (mode == VIEW_PUDDLE_MIRROR ? camera.m_PuddleSkyView : camera.m_RiverSkyView);
    const D3DMATRIX& view =
        mode == VIEW_MAIN ? camera.m_View : (mode == VIEW_PUDDLE_MIRROR ? camera.m_PuddleView : camera.m_RiverView);

    pDevice->SetTransform(D3DTS_PROJECTION, &camera.m_Projection);
    pDevice->SetTransform(D3DTS_VIEW, &skyView);
    // With depth off the sky leaves no depth values, so everything drawn later covers it, however
    // near its own geometry is.
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    SetBlend(TRUE);
    m_Sky.Draw(kIdentity, 1.0f, true);

    pDevice->SetTransform(D3DTS_VIEW, &view);
    // In the main view the scene, trees and reeds are drawn from both sides; the mirrors keep
    // culling for them.
    if (mode == VIEW_MAIN) pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    SetBlend(TRUE);

    if (mode == VIEW_PUDDLE_MIRROR) {
        // A separate model stands in for the full scene here, and only falling leaves and the
        // upper grass join it.
        m_SceneReflLusa.Draw(kIdentity, 1.0f, true);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Leaves.Draw();
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        m_GrassUp.Draw();
        return;
    }

    m_Scene.Draw(kIdentity, 1.0f, true);
    m_Trees.Draw(mode);
    m_Reeds.Draw();
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    if (mode == VIEW_MAIN) {
        for (int k = 0; k < 3; ++k) m_Ducks[k].Draw(m_DuckPath, k, 1.0f);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        m_RusloUp.Draw(kIdentity, 1.0f, true);
        m_RusloDn.Draw(kIdentity, 1.0f, true);

        RASetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        D3DMATRIX scroll = kIdentity;
        // With two coordinates the third is taken as 1, so this element is added to v. At 0.00005
        // per millisecond the texture moves by one full repeat every 20 seconds.
        scroll._32 = static_cast<float>(timeGetTime()) * 0.00005f;
        pDevice->SetTransform(D3DTS_TEXTURE0, &scroll);
        SetBlend(TRUE);
        m_Reka.Draw(kIdentity, 1.0f, true);
        // Otherwise the scrolling would carry over to the textures drawn next.
        RASetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

        DrawFloatingLeaves(m_WaterLeaves);

        // The shadows multiply what is already there, and fog would mix its own colour into the
        // multiplier. They lie over drawn surfaces, so they test depth but do not write it.
        pDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        m_Shadow.DrawMultiplied(kIdentity, 1.0f, false);
        m_TreeShadow.DrawMultiplied(kIdentity, 1.0f, false);
        pDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);

        // Depth writes are still off, so the spray does not hide the leaves, splashes and grass
        // drawn after it.
        m_SprayA.Draw(kWaterfallTopA);
        m_SprayB.Draw(kWaterfallTopB);

        pDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Leaves.Draw();
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

        RenderRainSplashes(camera);
        m_GrassDown.Draw();
        m_GrassUp.Draw();
        return;
    }

    // The river mirror: the ducks faintly, the upper river bed and the lower grass.
    SetBlend(FALSE);
    // A strength of 0.4 is 102 of 255, below the alpha reference of 128, so a draw this faint
    // needs the alpha test off.
    for (int k = 0; k < 3; ++k) m_Ducks[k].Draw(m_DuckPath, k, 0.4f);
    SetBlend(TRUE);
    m_RusloUp.Draw(kIdentity, 1.0f, true);
    m_GrassDown.Draw();
}

// Can run more than once, also from the destructor, because the pointers it releases become null.
// The surfaces go before their textures.
void CWorld::Release() {
    m_SprayA.Release();
    m_SprayB.Release();
    m_GrassUp.Release();
    m_GrassDown.Release();
    m_Ripples.Release();
    m_LushaReach.Release();
    m_RekaReach.Release();
    for (CModel* pModel :
         {&m_Sky, &m_Scene, &m_SceneReflLusa, &m_RusloDn, &m_RusloUp, &m_Lusha, &m_Reka, &m_Shadow, &m_TreeShadow})
        pModel->Release();
    m_Trees.Release();
    m_Reeds.Release();
    for (CDuck& duck : m_Ducks) duck.Release();
    m_CollisionFaces.Release();
    m_SplashShape.Release();
    for (CModel& leaf : m_WaterLeaves) leaf.Release();
    ReleaseTarget(m_pWaterMask, m_pWaterMaskSurface);
    ReleaseTarget(m_pReflectionL, m_pReflectionLSurface);
    ReleaseTarget(m_pReflectionR, m_pReflectionRSurface);
    m_DuckPath.Release();
    for (IDirect3DTexture9*& pFrame : m_pCausticFrames) SafeRelease(pFrame);
    for (CameraTrack& camera : m_Cameras) camera.Release();
    for (int i = 0; i < 2; ++i) SafeRelease(m_pBlendSurfaces[i]);
    // Gives back the reference that GetRenderTarget added in CreateRenderTargets.
    SafeRelease(m_pBackBuffer);
    for (int i = 0; i < 2; ++i) SafeRelease(m_pBlendTargets[i]);
    // Only the device buffers go; the quad's copy in memory stays and can fill a new buffer
    // without being computed again.
    m_ScreenQuadVertices.ReleaseRenderBuffer();
    m_ScreenQuadFaces.ReleaseRenderBuffer();
    ShutdownSound(&g_SoundState);
}
