// The water composites: each reflection laid over the screen through the mask of its surface,
// and the rain splashes with the streaks.
#include <cstring>

#include "core/LogCodes.h"
#include "core/SaverCore.h"
#include "CWorld.h"
#include "SceneGlobals.h"

namespace {

const char* const kSource = LogSource::kWorld;

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The screen quad's vertex: position and two texture-coordinate sets.
const UINT kScreenQuadStride = 28;

DWORD FloatBits(float f) {
    DWORD d;
    memcpy(&d, &f, sizeof(d));
    return d;
}

void Check(HRESULT hr, int nLine) {
    if (FAILED(hr)) LOG(LOG_FMT_FAILED_CALL, static_cast<int>(hr), kSource, nLine);
}

// How strongly the caustic displaces a reflection and how often it tiles over the screen.
struct Caustic {
    float fScale;
    float fTiles;
};
const Caustic kPuddleCaustic = {0.004f, 8.0f};
const Caustic kRiverCaustic = {0.005f, 5.0f};

// The caustic frame of a moment: ten a second, looping every 32.
int CausticFrameAt(DWORD dwNow) { return static_cast<int>((dwNow / 100) & 31); }

// A stage of the composite that passes one texture-coordinate set's lookup on: nColorArg in
// colour, the stage's texture in alpha.
void SelectStage(DWORD nStage, DWORD nTexCoord, DWORD nColorArg) {
    const RAStageState states[] = {
        {nStage, D3DTSS_RESULTARG, D3DTA_CURRENT},   {nStage, D3DTSS_TEXCOORDINDEX, nTexCoord},
        {nStage, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {nStage, D3DTSS_COLORARG1, nColorArg},
        {nStage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {nStage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    };
    RASetTextureStageStates(states);
}

// Stage 0 of the bump path: the caustic's (du, dv), scaled, offsets stage 1's lookup; the caustic
// itself is tiled by the texture matrix.
void BumpStage(const Caustic& caustic) {
    const RAStageState states[] = {
        {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
        {0, D3DTSS_TEXCOORDINDEX, 1},
        {0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP},
        {0, D3DTSS_COLORARG2, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG1, D3DTA_CURRENT},
        {0, D3DTSS_BUMPENVMAT00, FloatBits(caustic.fScale)},
        {0, D3DTSS_BUMPENVMAT01, FloatBits(0.0f)},
        {0, D3DTSS_BUMPENVMAT10, FloatBits(0.0f)},
        {0, D3DTSS_BUMPENVMAT11, FloatBits(caustic.fScale)},
        {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    };
    RASetTextureStageStates(states);
}

}  // namespace

float CausticScale(bool bPuddle) { return (bPuddle ? kPuddleCaustic : kRiverCaustic).fScale; }

// Lays the reflection over the target through the water mask: the reflection is read through the
// flipped coordinates of the screen quad (displaced by the caustic where the device can bump-map),
// the mask's alpha straight; where the mask is empty the picture stays as it is.
static void ComposeReflection(CWorld& world, IDirect3DTexture9* pReflection, IDirect3DSurface9* pTarget,
                              const Caustic& caustic) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    Check(pDevice->SetRenderTarget(0, pTarget), __LINE__);
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    RASetBlend(FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    pDevice->SetTransform(D3DTS_PROJECTION, &kIdentity);
    pDevice->SetTransform(D3DTS_VIEW, &kIdentity);
    pDevice->SetTransform(D3DTS_WORLD, &kIdentity);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    pDevice->SetStreamSource(0, world.m_ScreenQuadVertices.m_pRenderBuffer, 0, kScreenQuadStride);
    pDevice->SetIndices(world.m_ScreenQuadFaces.m_pRenderBuffer);

    if (g_bBump) {
        pDevice->SetTexture(0, world.m_pCausticFrames[CausticFrameAt(timeGetTime())]);
        pDevice->SetTexture(1, pReflection);
        pDevice->SetTexture(2, world.m_pWaterMask);

        BumpStage(caustic);
        D3DMATRIX tiles = kIdentity;
        tiles._11 = caustic.fTiles;
        tiles._22 = caustic.fTiles;
        pDevice->SetTransform(D3DTS_TEXTURE0, &tiles);

        RASetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        RASetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        // Stage 1 reads the reflection at the displaced coordinates, stage 2 takes the mask's alpha.
        SelectStage(1, 1, D3DTA_TEXTURE);
        SelectStage(2, 0, D3DTA_CURRENT);
        RASetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
    } else {
        pDevice->SetTexture(0, pReflection);
        pDevice->SetTexture(1, world.m_pWaterMask);
        // Stage 0 reads the reflection, stage 1 takes the mask's alpha.
        SelectStage(0, 1, D3DTA_TEXTURE);
        SelectStage(1, 0, D3DTA_CURRENT);
        RASetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        RASetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);

    RASetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    RASetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    RASetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);
}

void CWorld::RenderPuddleWater(CameraTrack& camera, IDirect3DSurface9* pTarget) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr) return;
    // The mask: the visible puddle surface, its alpha from the puddle texture, thinned by the
    // ripples. The depth buffer still holds the main view's depth.
    Check(pDevice->SetRenderTarget(0, m_pWaterMaskSurface), __LINE__);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    pDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pDevice->SetTransform(D3DTS_VIEW, &camera.m_View);
    m_Lusha.Draw(kIdentity, 1.0f, false);
    if (m_nRainCount != 0) m_Ripples.Draw(RIPPLE_SET_PUDDLE, 1.0f, m_nRainCount / 3);

    ComposeReflection(*this, m_pReflectionL, pTarget, kPuddleCaustic);
}

void CWorld::RenderRiverWater(CameraTrack& camera, IDirect3DSurface9* pTarget) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr) return;
    pDevice->SetTransform(D3DTS_PROJECTION, &camera.m_Projection);
    RASetBlend(FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    RASetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    RASetSelectStages(D3DTA_TEXTURE);

    Check(pDevice->SetRenderTarget(0, m_pWaterMaskSurface), __LINE__);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    pDevice->SetTransform(D3DTS_VIEW, &camera.m_View);

    // The river at half strength, its texture unscrolled and cut off past its sides.
    pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    pDevice->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0);
    m_Reka.Draw(kIdentity, 0.5f, false);
    pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    if (m_nRainCount != 0) m_Ripples.Draw(RIPPLE_SET_RIVER, 1.0f, m_nRainCount / 3);

    ComposeReflection(*this, m_pReflectionR, pTarget, kRiverCaustic);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

void CWorld::RenderRainSplashes(CameraTrack& camera) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (pDevice == nullptr) return;
    Check(pDevice->SetTransform(D3DTS_PROJECTION, &camera.m_Projection), __LINE__);
    Check(pDevice->SetTransform(D3DTS_VIEW, &camera.m_View), __LINE__);
    Check(pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), __LINE__);

    // Splashes stand ten units wide and shrink in height as their time runs out.
    D3DMATRIX m = kIdentity;
    m._11 = 10.0f;
    m._33 = 10.0f;
    const D3DVECTOR eye = ViewEye(camera);
    int nSlots = m_nRainCount / 16;
    if (nSlots > SPLASH_SLOT_COUNT) nSlots = SPLASH_SLOT_COUNT;
    for (int i = 0; i < nSlots; ++i) {
        RainSplashSlot& slot = m_SplashSlots[i];
        StepSplashSlot(&slot, eye);
        m._22 = slot.t * 18.0f;
        m._41 = slot.x;
        m._42 = slot.y;
        m._43 = slot.z;
        m_SplashShape.DrawAdded(m, 0.2f, false);
    }

    Check(pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), __LINE__);
    Check(pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), __LINE__);
    Check(pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), __LINE__);
    m_Rain.Draw(&camera != &m_Cameras[m_nCurrentCamera]);
}
