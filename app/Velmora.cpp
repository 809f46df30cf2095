// The application object's slots: its own start values and device states, and the scene built,
// run and released inside the core's frame cycle.
#include "Velmora.h"

#include <cstdio>
#include <cstring>

#include "datapack/DataPack.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/LogCodes.h"

CVelmora::CVelmora() = default;

CVelmora::~CVelmora() = default;

void CVelmora::Init() {
    LOG(LOG_FMT_TEXT, LogText::kVelmoraInit);
    strcpy(m_szClassName, "Screensaver");
    m_OverlayColor[0] = 0;
    m_OverlayColor[1] = 255;
    m_OverlayColor[2] = 0;
    // 0xABABABAB in every cell: no real stage state equals it, so every first set reaches the device.
    memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
}

HRESULT CVelmora::InitScene(IDirect3DDevice9* /*pDevice*/) {
    // Vary the scene's random sequence from run to run before the world loads.
    DWORD nDiscard = timeGetTime() % 100;
    for (DWORD i = 0; i < nDiscard; ++i) RandomDraw();
    HRESULT hr = m_World.RenderInit(this);
    ReportPackFailures();
    return hr;
}

void CVelmora::ReportPackFailures() {
    // A damaged or empty pack leaves the scene partial or black: one line says why, beside the
    // loaders' own lines in the log.
    const PackFailures failures = PackTakeFailures();
    if (failures.m_nCount == 0) return;
    char szLine[400];
    snprintf(szLine, sizeof szLine, "fellumbra: data pack entries that could not be read: %u, the first \"%s\"\n",
             failures.m_nCount, failures.m_szFirst);
    fputs(szLine, stderr);
    LOG("%s", szLine);
}

HRESULT CVelmora::PostInitScene(IDirect3DDevice9* /*pDevice*/) {
    // A step of its own after assembly: the frame's first cross-fade then finds its programs ready.
    m_World.PrepareCameraBlend();
    return 0;
}

HRESULT CVelmora::RenderFrame(IDirect3DDevice9* /*pDevice*/) {
    m_World.UpdateAndRender();
    return 0;
}

void CVelmora::OnQualityStep(const QualityStep& step) { m_World.SetQuality(step.nMirrorSize, step.bReflections); }

void CVelmora::OnBackBufferSize(UINT nWidth, UINT nHeight) { m_World.SetScreenSize(nWidth, nHeight); }

HRESULT CVelmora::ReleaseScene() {
    m_World.Release();
    return 0;
}

HRESULT CVelmora::UpdateFrame(IDirect3DDevice9* /*pDevice*/, float /*fElapsedMs*/) {
    // The scene measures its own frame time.
    return 0;
}

HRESULT CVelmora::EE_Core_InitD3Device(IDirect3DDevice9* pDevice) {
    LOG(LOG_FMT_TEXT, LogText::kVelmoraInitDevice);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    pDevice->SetRenderState(D3DRS_ALPHAREF, 2);
    pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    pDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);

    RASetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    RASetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    RASetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    RASetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RASetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    RASetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    RASetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    RASetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    SetCommonDeviceStates(pDevice);
    return 0;
}
