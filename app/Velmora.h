// The application class: the core with the park scene plugged into its slots. It sits above both
// the core and the scene, so neither of them depends on the other through it.
#pragma once

#include "core/SaverCore.h"
#include "Velmora/src/ClassBase/CWorld.h"

class CVelmora : public CSaverCore {
  public:
    CVelmora();
    ~CVelmora() override;

    void Init() override;
    HRESULT EE_Core_InitD3Device(IDirect3DDevice9* pDevice) override;
    HRESULT InitScene(IDirect3DDevice9* pDevice) override;
    HRESULT PostInitScene(IDirect3DDevice9* pDevice) override;
    HRESULT UpdateFrame(IDirect3DDevice9* pDevice, float fElapsedMs) override;
    HRESULT RenderFrame(IDirect3DDevice9* pDevice) override;
    HRESULT ReleaseScene() override;
    // One line on stderr and in the log when data pack entries could not be read since the last
    // report (the overlay's glyphs and the scene's assets).
    void ReportPackFailures();
    void OnQualityStep(const QualityStep& step) override;
    void OnBackBufferSize(UINT nWidth, UINT nHeight) override;

    CWorld m_World;
};

// The one application object of the process.
extern CVelmora g_Velmora;
