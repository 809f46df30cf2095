#include "SaverCore.h"

#include <cstring>

#include "settings/Labels.h"
#include "platform/d3d9/d3d9_host.h"
#include "DebugLog.h"

IDirect3DDevice9* g_pd3dDevice = nullptr;
CSaverCore* g_pSaverCore = nullptr;
LoopTickCounters LoopTick = {0, 0, 0};

namespace {
const UINT_PTR kFrameRateTimer = 7;
// The share of one processor that a hosted run may use on average, in percent: a software
// renderer spends more than the delay on a frame, and a screensaver must leave the machine usable.
const int64_t kHostCoreBudgetPercent = 90;
// The software renderer's threads in a hosted run, unless the user set LP_NUM_THREADS.
const int kHostRendererThreads = 2;

uint64_t ProcessCpuUs() {
    FILETIME ftCreation, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser)) return 0;
    auto us = [](const FILETIME& ft) { return ((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime) / 10u; };
    return us(ftKernel) + us(ftUser);
}
}  // namespace

bool AdvanceLoopTick() {
    ++LoopTick.n1;
    if (LoopTick.n1 & 1) {
        ++LoopTick.n2;
        if (LoopTick.n2 & 1) ++LoopTick.n3;
    }
    return (LoopTick.n3 & 1) != 0;
}

CSaverCore::CSaverCore()
    : m_hArgWnd(nullptr),
      m_Mode(MODE_CONFIG),
      m_hInstance(nullptr),
      m_hWnd(nullptr),
      m_Monitors(),
      m_nMonitorCount(0),
      m_hPasswordLib(nullptr),
      m_bPreviewWait(0),
      m_bOldWindows(0),
      m_szWindowTitle(),
      m_szClassName(),
      m_pfnVerifyPassword(nullptr),
      m_Settings(),
      m_hDeviceWnd(nullptr),
      m_pD3D(nullptr),
      m_pd3dDevice(nullptr),
      m_OverlayColor(),
      m_pDigitTextures(),
      m_pAMTexture(nullptr),
      m_pPMTexture(nullptr),
      m_pQuadBuffer(nullptr),
      m_nFrameParity(0),
      m_nFramesShown(0),
      m_nFrameCounter(0),
      m_fLastFrameTime(0.0f),
      m_hPreviewBitmap(nullptr),
      m_nMouseSkip(10),
      m_Host(),
      m_nFrameDelayUs(0),
      m_dwNextFrame(0),
      m_nPacingRemainderUs(0),
      m_nCycleCpuUs(0),
      m_nSettingsSaveError(ERROR_SUCCESS),
      m_Quality(),
      m_nBackBufferWidth(0),
      m_nBackBufferHeight(0) {
    m_DisplayModes.m_nSelectedMode = -1;
    // Until a mode is chosen the device would use the defaults' 800 x 600.
    m_DisplayModes.m_Chosen = {800, 600, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0};
    g_pSaverCore = this;
    LoadLabelText();
    LoadDefaultsText();
    ApplyDefaults(&m_Settings);
}

CSaverCore::~CSaverCore() {
    if (g_pSaverCore == this) g_pSaverCore = nullptr;
}

void CSaverCore::Init() { strcpy(m_szClassName, "Screensaver"); }

LRESULT CSaverCore::DefaultWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

HRESULT CSaverCore::UpdateFrame(IDirect3DDevice9* pDevice, float /*fElapsedMs*/) {
    // A left-handed look-at from (0, 0, -1) to the origin: the identity with _43 = 1.
    D3DMATRIX view = {};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._43 = 1.0f;
    pDevice->SetTransform(D3DTS_VIEW, &view);
    return 0;
}

HRESULT CSaverCore::RenderFrame(IDirect3DDevice9* pDevice) {
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    pDevice->BeginScene();
    DrawOverlay(pDevice);
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    return 0;
}

void CSaverCore::ResetCore() {
    OnSettingsReset();
    m_nMouseSkip = 10;
    m_hPreviewBitmap = nullptr;
    m_pd3dDevice = nullptr;
    m_Settings = g_DefaultSettings;
    m_OverlayColor[0] = m_OverlayColor[1] = m_OverlayColor[2] = 255;
    for (IDirect3DTexture9*& pTexture : m_pDigitTextures) pTexture = nullptr;
    m_pAMTexture = nullptr;
    m_pPMTexture = nullptr;
    m_pQuadBuffer = nullptr;
    g_pSaverCore = this;
    m_nFrameParity = 1;
}

int CSaverCore::SaverMain() {
    if (m_Mode != MODE_PREVIEW) {
        // Mesa's software renderer spends the same processor time on a frame with one, two or more
        // threads (the extra ones only wait on each other); two finish a frame in half the time.
        if (m_Mode == MODE_HOSTED) D3D9Host::PreferRendererThreads(kHostRendererThreads);
        EE_Core_CreateD3Device();
        OnDeviceCreated();
        LoadOverlayTextures(m_pd3dDevice);
        InitScene(m_pd3dDevice);
        PostInitScene(m_pd3dDevice);
        m_fLastFrameTime = static_cast<float>(timeGetTime());
    }
    if (m_Mode == MODE_HOSTED) StartHostPacing();
    SetTimer(m_hWnd, kFrameRateTimer, 1000, nullptr);
    MSG msg = {};
    for (;;) {
        bool bGotMessage = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
        if (bGotMessage) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (m_Mode == MODE_HOSTED && !HostFrameDue()) {
            continue;
        } else if (m_Mode != MODE_PREVIEW) {
            FrameStep();
        }
        if (AdvanceLoopTick()) Sleep(1);
        if (bGotMessage && msg.message == WM_QUIT) break;
    }
    return 0;
}

void CSaverCore::StartHostPacing() {
    // The frame rate is capped by the delay or by the display's refresh, whichever is lower.
    int32_t nDelayUs = m_Host.nDelayUs;
    D3DDISPLAYMODE mode = {};
    if (m_pD3D != nullptr && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)) &&
        mode.RefreshRate > 0 && static_cast<int32_t>(1000000 / mode.RefreshRate) > nDelayUs)
        nDelayUs = static_cast<int32_t>(1000000 / mode.RefreshRate);
    m_nFrameDelayUs = nDelayUs;
    m_dwNextFrame = timeGetTime();
    m_nPacingRemainderUs = 0;
    m_nCycleCpuUs = ProcessCpuUs();
    // Frames at the delay within the budget: each may take this much processor time.
    m_Quality.Start(m_Host.nQuality, static_cast<int64_t>(m_nFrameDelayUs) * kHostCoreBudgetPercent / 100);
    if (m_Quality.Step() != 0) ApplyQualityStep();
}

void CSaverCore::ApplyQualityStep() {
    const QualityStep& step = QualityStepAt(m_Quality.Step());
    LOG("quality step %d: scale %.2f, mirrors %u, reflections %s\n", m_Quality.Step(), step.fScale,
        static_cast<unsigned>(step.nMirrorSize), step.bReflections ? "on" : "off");
    if (m_pd3dDevice != nullptr) D3D9Host::SetRenderScale(m_pd3dDevice, step.fScale);
    OnQualityStep(step);
}

void CSaverCore::FollowBackBufferSize() {
    UINT w = 0, h = 0;
    if (FAILED(D3D9Host::GetBackBufferSize(m_pd3dDevice, &w, &h)) ||
        (w == m_nBackBufferWidth && h == m_nBackBufferHeight))
        return;
    m_nBackBufferWidth = w;
    m_nBackBufferHeight = h;
    OnBackBufferSize(w, h);
}

bool CSaverCore::HostFrameDue() {
    const DWORD dwNow = timeGetTime();
    const int32_t nWaitMs = static_cast<int32_t>(m_dwNextFrame - dwNow);
    if (nWaitMs > 0) {
        // Short sleeps, so that messages (a signal's close request) are still handled promptly.
        Sleep(static_cast<DWORD>(nWaitMs < 10 ? nWaitMs : 10));
        return false;
    }
    // The time to the next frame: the delay, or longer when the last frame's processor time
    // (every thread of the process, from its start to this one's) would exceed the budget.
    const uint64_t nCpuUs = ProcessCpuUs();
    const int64_t nCycleCpuUs = static_cast<int64_t>(nCpuUs - m_nCycleCpuUs);
    m_nCycleCpuUs = nCpuUs;
    if (m_Quality.AddFrame(nCycleCpuUs)) ApplyQualityStep();
    int64_t nPeriodUs = nCycleCpuUs * 100 / kHostCoreBudgetPercent;
    if (nPeriodUs < m_nFrameDelayUs) nPeriodUs = m_nFrameDelayUs;
    // At least a frame a second: one slow frame (the first, which builds its shaders) is no reason
    // for a long still picture.
    if (nPeriodUs > 1000000) nPeriodUs = m_nFrameDelayUs > 1000000 ? m_nFrameDelayUs : 1000000;
    // A frame that starts a period or more late counts from now: frames that fell behind make up
    // for it with no burst. Less late (a sleep's rounding) keeps the schedule, so that frames come
    // at the delay on average, not at the delay plus the rounding.
    if (nWaitMs < 0 && -static_cast<int64_t>(nWaitMs) * 1000 >= nPeriodUs) m_dwNextFrame = dwNow;
    m_nPacingRemainderUs += static_cast<int32_t>(nPeriodUs);
    m_dwNextFrame += static_cast<DWORD>(m_nPacingRemainderUs / 1000);
    m_nPacingRemainderUs %= 1000;
    return true;
}

int CSaverCore::FrameStep() {
    float fNow = static_cast<float>(timeGetTime());
    float fElapsed = fNow - m_fLastFrameTime;
    m_fLastFrameTime = static_cast<float>(timeGetTime());
    if (m_pd3dDevice != nullptr && m_pd3dDevice->TestCooperativeLevel() == D3D_OK) {
        if (m_Mode == MODE_HOSTED) FollowBackBufferSize();
        UpdateFrame(m_pd3dDevice, fElapsed);
        RenderFrame(m_pd3dDevice);
        m_nFrameParity = 1 - m_nFrameParity;
    }
    ++m_nFrameCounter;
    return 0;
}

void CSaverCore::Exit() {
    OnExit();
    ReleaseOverlayTextures();
    ReleaseScene();
    if (m_pd3dDevice != nullptr) {
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        g_pd3dDevice = nullptr;
    }
    if (m_pD3D != nullptr) {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    KillTimer(m_hWnd, kFrameRateTimer);
    if (m_hPasswordLib != nullptr) {
        FreeLibrary(m_hPasswordLib);
        m_hPasswordLib = nullptr;
    }
    // The check lived in the unloaded library; a later exit event must not call it.
    m_pfnVerifyPassword = nullptr;
    PostQuitMessage(0);
}
