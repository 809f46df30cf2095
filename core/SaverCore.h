// The screensaver core: mode, windows, Direct3D object and device, settings, overlay resources,
// frame counters, the main message loop and the frame cycle. The application class plugs its
// scene in through the virtual slots.
#pragma once

#include "platform/win32/win32.h"
#include "platform/d3d9/d3d9.h"
#include "settings/Settings.h"
#include "DisplayModes.h"
#include "HostRun.h"
#include "QualityControl.h"

enum SaverMode : int32_t {
    MODE_CONFIG = 0,
    MODE_PREVIEW = 1,
    MODE_SAVER = 2,
    MODE_WINDOWED = 3,
    MODE_PASSWORD = 4,
    // Hosted by a Linux screensaver program: drawn into the host's window, ended by a signal.
    MODE_HOSTED = 5,
};

struct MonitorInfo {
    HMONITOR hMonitor;
    RECT rcMonitor;
    HWND hWnd;
};

enum { MAX_MONITORS = 9 };

// VerifyScreenSavePwd of the password library.
typedef BOOL(WINAPI* VERIFYPWDPROC)(HWND);

class CSaverCore {
  public:
    CSaverCore();
    virtual ~CSaverCore();
    CSaverCore(const CSaverCore&) = delete;
    CSaverCore& operator=(const CSaverCore&) = delete;

    // Virtual slots, in slot order.
    virtual void Init();
    virtual void OnSettingsLoaded() {}
    virtual void OnSettingsSaved() {}
    virtual void OnSettingsReset() {}
    virtual void OnConfigDialogUpdate(HWND /*hDlg*/) {}
    virtual int ConfigDialogHook(HWND /*hDlg*/, UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }
    virtual LRESULT DefaultWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnDeviceCreated() {}
    virtual void OnExit() {}
    virtual HRESULT EE_Core_InitD3Device(IDirect3DDevice9* pDevice);
    virtual HRESULT EE_Core_DrawLoading(IDirect3DDevice9* pDevice);
    virtual HRESULT InitScene(IDirect3DDevice9* /*pDevice*/) { return 0; }
    virtual HRESULT PostInitScene(IDirect3DDevice9* /*pDevice*/) { return 0; }
    virtual HRESULT UpdateFrame(IDirect3DDevice9* pDevice, float fElapsedMs);
    virtual HRESULT RenderFrame(IDirect3DDevice9* pDevice);
    virtual HRESULT ReleaseScene() { return 0; }
    // A hosted run's quality controller chose a step: the scene's part of it (mirror size, reflections).
    virtual void OnQualityStep(const QualityStep& /*step*/) {}
    // A hosted run's back buffer took another size (the host resized its window, or a quality step
    // changed the scale): the scene's screen-sized targets follow it.
    virtual void OnBackBufferSize(UINT /*nWidth*/, UINT /*nHeight*/) {}

    // Start-up and run (shell).
    SaverMode ParseCommandLine(const char* szCommandLine);
    void Run(HINSTANCE hInstance);
    int RunMode();

    // Core operations.
    void ResetCore();
    int SaverMain();
    HRESULT EE_Core_CreateD3Device();
    int FrameStep();
    void Exit();
    // Hosted runs: the frame delay from --delay and the display's refresh; true when a frame is
    // due, else it waits a little. A frame that costs more processor time than the delay leaves
    // room for it: a hosted run uses at most kHostCoreBudgetPercent of one processor on average.
    void StartHostPacing();
    bool HostFrameDue();
    // Hands the quality controller's step to the device (render scale) and the scene.
    void ApplyQualityStep();
    void FollowBackBufferSize();

    // Windows and exit rules.
    HRESULT CreateSaverWindows();
    LRESULT SaverWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void TryExit();
    void PaintPreview(HWND hWnd);
    void OnMouseMove(LPARAM lParam);

    // Password of the old Windows family.
    void SetupPassword();
    void ChangePassword();

    // Display modes and monitors.
    void EnumMonitors();

    // Overlay and loading picture.
    HRESULT LoadOverlayTextures(IDirect3DDevice9* pDevice);
    void DrawOverlay(IDirect3DDevice9* pDevice);
    void ReleaseOverlayTextures();

    // Configuration dialog.
    INT_PTR ConfigDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void FillModeList(HWND hDlg);
    void SetDialogTexts(HWND hDlg);
    void InitDialogControls(HWND hDlg);
    void RestoreDefaults(HWND hDlg);
    // Copies the chosen display mode into MW, MH, MBitCount and FSAA.
    void ApplyChosenMode();

    // Fields, in order.
    HWND m_hArgWnd;
    SaverMode m_Mode;
    HINSTANCE m_hInstance;
    HWND m_hWnd;
    MonitorInfo m_Monitors[MAX_MONITORS];
    int32_t m_nMonitorCount;
    HMODULE m_hPasswordLib;
    int32_t m_bPreviewWait;
    int32_t m_bOldWindows;
    char m_szWindowTitle[30];
    char m_szClassName[30];
    VERIFYPWDPROC m_pfnVerifyPassword;
    SaverSettings m_Settings;
    DisplayModeSelection m_DisplayModes;
    HWND m_hDeviceWnd;
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pd3dDevice;
    BYTE m_OverlayColor[3];  // red, green, blue
    IDirect3DTexture9* m_pDigitTextures[12];
    IDirect3DTexture9* m_pAMTexture;
    IDirect3DTexture9* m_pPMTexture;
    IDirect3DVertexBuffer9* m_pQuadBuffer;
    int32_t m_nFrameParity;
    int32_t m_nFramesShown;
    int32_t m_nFrameCounter;
    float m_fLastFrameTime;
    HBITMAP m_hPreviewBitmap;
    int32_t m_nMouseSkip;
    // The Unix options of a hosted run, and its frame pacing (the time the next frame is due).
    HostOptions m_Host;
    int32_t m_nFrameDelayUs;       // 0: the Win32 pacing
    DWORD m_dwNextFrame;           // timeGetTime when the next frame is due
    int32_t m_nPacingRemainderUs;  // the part of a millisecond carried to the next frame
    uint64_t m_nCycleCpuUs;        // processor time of the process when the last frame began
    // The failure of the configuration dialog's last OK (ERROR_SUCCESS when it saved or none was
    // pressed): a run that ends with its settings unsaved ends with a failure code.
    LONG m_nSettingsSaveError;
    CQualityControl m_Quality;                     // the hosted run's quality step
    UINT m_nBackBufferWidth, m_nBackBufferHeight;  // as the scene last saw it, in a hosted run
};

// The current Direct3D device.
extern IDirect3DDevice9* g_pd3dDevice;

// The setter the core's initial device states set their texture-stage states through: the render
// types' cached setter, which installs itself here when the program has it (the core does not
// depend on the scene's libraries). While none is installed they go to the device directly.
typedef void (*TextureStageStateSetter)(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue);
extern TextureStageStateSetter g_pfnSetTextureStageState;

// Samplers 0 to 3, the material, the world and the starting projection: the initial states that
// both versions of EE_Core_InitD3Device end with.
void SetCommonDeviceStates(IDirect3DDevice9* pDevice);
// The core object, set at construction and by every reset.
extern CSaverCore* g_pSaverCore;

// The three counters of the main loop that pace sleeping and vegetation posing.
struct LoopTickCounters {
    int32_t n1;
    int32_t n2;
    int32_t n3;
};
extern LoopTickCounters LoopTick;
// Advances the counters as one pass of the main loop does; returns true when the pass sleeps.
bool AdvanceLoopTick();

// The window procedure of the saver class; forwards to the core through g_pSaverCore.
LRESULT CALLBACK SaverWindowProcThunk(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Screen-space quad of the overlay and the loading picture.
struct OverlayVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(OverlayVertex) == 28, "OverlayVertex is 28 bytes");
#define OVERLAY_FVF (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)
// Creates a quad buffer of four vertices at z 0.99 and rhw 0.5, white, with the quad's texture coordinates.
HRESULT CreateScreenQuad(IDirect3DDevice9* pDevice, IDirect3DVertexBuffer9** ppQuad);
// Writes one screen rectangle (fractions of the viewport) into the quad buffer.
HRESULT DrawScreenQuad(D3DCOLOR color, IDirect3DVertexBuffer9* pQuad, const D3DVIEWPORT9& vp, float x, float y, float w,
                       float h);
