// Creation of the one Direct3D device of a run and its initial states.
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_renderer.h"
#include "LogCodes.h"
#include "SaverCore.h"

namespace {

// Fills the present parameters from the desktop, the chosen display mode or a host's window, then
// tries the device choices in order and keeps the first that yields a device. That device is
// stored in both m_pd3dDevice and g_pd3dDevice before the virtual EE_Core_InitD3Device sets its
// states, and EE_Core_DrawLoading runs last. An override of that set-up can share
// SetCommonDeviceStates for samplers, material and transforms. A display mode has to be chosen
// before creation, since its depth format is used in every case.
struct DeviceChoice {
    D3DDEVTYPE type;
    DWORD flags;
    const char* szLog;
};

// Hardware vertex processing first, then software, then the reference device.
const DeviceChoice kDeviceChoices[] = {
    {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, LogText::kHalHardware},
    {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, LogText::kHalSoftware},
    {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, LogText::kRefSoftware},
};

}  // namespace

// While this is null, SetStageState below writes to the device itself. An installed function is
// given no device, so it has to know the device by other means.
TextureStageStateSetter g_pfnSetTextureStageState = nullptr;

void SetCommonDeviceStates(IDirect3DDevice9* pDevice) {
    for (DWORD i = 0; i < 4; ++i) {
        pDevice->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        pDevice->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, 1);
    }

    // The material only matters while D3DRS_LIGHTING is on, and EE_Core_InitD3Device turns that
    // off.
    D3DMATERIAL9 mtrl;
    std::memset(&mtrl, 0, sizeof mtrl);
    mtrl.Diffuse = mtrl.Ambient = mtrl.Specular = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    mtrl.Emissive = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f};
    mtrl.Power = 50.0f;
    pDevice->SetMaterial(&mtrl);

    D3DMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    pDevice->SetTransform(D3DTS_WORLD, &m);

    // 1 / tan(13.5), the angle in radians, on the first two diagonal places; w takes z.
    m._11 = m._22 = 1.0f / std::tan(13.5f);
    // tan(13.5) is about 1.351, so x and y are both scaled by about 0.740. The rest of m is still
    // the identity, so _44 stays 1 and w comes out as z + 1: a point at z = 1 is divided by 2.
    m._34 = 1.0f;
    pDevice->SetTransform(D3DTS_PROJECTION, &m);
}

namespace {

// A stage state through the installed setter, or straight to the device when there is none.
void SetStageState(IDirect3DDevice9* pDevice, DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue) {
    if (g_pfnSetTextureStageState != nullptr)
        g_pfnSetTextureStageState(nStage, nType, nValue);
    else
        pDevice->SetTextureStageState(nStage, nType, nValue);
}

}  // namespace

HRESULT CSaverCore::EE_Core_CreateD3Device() {
    LOG(LOG_FMT_TEXT, LogText::kCreateDevice);

    D3DDISPLAYMODE d3ddm;
    if (!m_pD3D || FAILED(m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &d3ddm))) {
        LOG(LOG_FMT_TEXT, LogText::kDisplayModeFailed);
        return E_FAIL;
    }

    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    if (m_Settings.UseDktpSet) {
        RECT rc = {0, 0, 0, 0};
        GetWindowRect(GetDesktopWindow(), &rc);
        pp.BackBufferWidth = (UINT)rc.right;
        pp.BackBufferHeight = (UINT)rc.bottom;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    } else {
        pp.BackBufferWidth = m_DisplayModes.m_Chosen.Width;
        pp.BackBufferHeight = m_DisplayModes.m_Chosen.Height;
        pp.BackBufferFormat = m_DisplayModes.m_Chosen.BackBufferFormat;
    }
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hDeviceWnd;
    // Full screen in every mode, the windowed test mode included.
    pp.Windowed = FALSE;
    // Has to follow the choice above, because it replaces the size and format whichever branch
    // stored them. For a windowed device, a zero width and height make Direct3D take the client
    // area of hDeviceWindow.
    if (m_Mode == MODE_HOSTED) {
        // A host's window keeps the display's mode: a windowed device at the window's size, which
        // follows the window when the host resizes it.
        pp.BackBufferWidth = 0;
        pp.BackBufferHeight = 0;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
    }
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = m_DisplayModes.m_Chosen.DepthStencilFormat;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical blank, so the device itself does not limit the frame
    // rate.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    IDirect3DDevice9* pDevice = nullptr;
    HRESULT hr = E_FAIL;
    for (const DeviceChoice& c : kDeviceChoices) {
        hr = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, c.type, m_hWnd, c.flags, &pp, &pDevice);
        if (SUCCEEDED(hr) && pDevice) {
            LOG(LOG_FMT_TEXT, c.szLog);
            break;
        }
        // Cleared after a failed try, so the test below the loop finds null only when no choice
        // gave a device.
        pDevice = nullptr;
    }
    if (!pDevice) {
        LOG(LOG_FMT_TEXT, LogText::kErrorCreateDevice);
        // hr comes from the last try, the reference device; the caller gets plain E_FAIL.
        LOG(LOG_FMT_DEVICE_RESULT, (unsigned)hr);
        return E_FAIL;
    }

    char szRenderer[512];
    D3D9_DescribeRenderer(szRenderer, sizeof(szRenderer));
    if (szRenderer[0]) LOG("Direct3D device on the %s\n", szRenderer);

    m_pd3dDevice = pDevice;
    g_pd3dDevice = pDevice;
    // Both pointers must be stored first: CVelmora's override sends its stage states through
    // RASetTextureStageState, which works on g_pd3dDevice.
    EE_Core_InitD3Device(pDevice);
    EE_Core_DrawLoading(pDevice);
    return 0;
}

HRESULT CSaverCore::EE_Core_InitD3Device(IDirect3DDevice9* pDevice) {
    LOG(LOG_FMT_TEXT, LogText::kInitDevice);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // With GREATEREQUAL, alpha 0 and 1 out of 255 fail and 2 passes, once the alpha test is
    // enabled; this set-up does not enable it.
    pDevice->SetRenderState(D3DRS_ALPHAREF, 2);
    pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

    SetStageState(pDevice, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetStageState(pDevice, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    SetStageState(pDevice, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);

    pDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);

    SetCommonDeviceStates(pDevice);
    LOG(LOG_FMT_TEXT, LogText::kInitDeviceOk);
    return 0;
}
