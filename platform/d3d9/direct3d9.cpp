// Direct3DCreate9 and the Direct3D object: adapters and display modes over SDL's displays.
#include <SDL2/SDL.h>

#include <vector>

#include "platform/win32/win32_internal.h"
#include "d3d9_testhooks.h"
#include "gl_device.h"

namespace {

// Answers Direct3D's questions about displays and makes the OpenGL device. The constructor takes
// one snapshot of SDL's display modes, and the mode count and enumeration answer from it, so both
// agree on indices for the object's life. The desktop mode is asked of SDL at each call.
// CreateDevice checks its arguments, finds the SDL window behind the HWND and hands over a
// CGLDevice only once its Init succeeded. Direct3DCreate9 starts video before it makes the object,
// as the constructor already needs the displays.
class CDirect3D9 : public CRefCounted<IDirect3D9> {
  public:
    CDirect3D9() {
        // A negative count (an SDL error) runs no loop: there are then no adapters, and the
        // methods that take one refuse every number.
        int nDisplays = SDL_GetNumVideoDisplays();
        for (int d = 0; d < nDisplays; ++d) {
            std::vector<D3DDISPLAYMODE> modes;
            int nModes = SDL_GetNumDisplayModes(d);
            for (int i = 0; i < nModes; ++i) {
                SDL_DisplayMode m{};
                if (SDL_GetDisplayMode(d, i, &m) != 0) continue;
                D3DDISPLAYMODE dm{(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, D3DFMT_UNKNOWN};
                bool bSeen = false;
                // SDL can list one size and rate in several pixel formats. The format is dropped
                // here, so 1920 x 1080 at 60 Hz in two formats becomes one entry.
                for (const auto& x : modes)
                    bSeen |= x.Width == dm.Width && x.Height == dm.Height && x.RefreshRate == dm.RefreshRate;
                if (!bSeen) modes.push_back(dm);
            }
            // A display without modes still gets its empty list, which keeps adapter numbers equal
            // to SDL's display numbers.
            m_Modes.push_back(modes);
        }
    }

    UINT GetAdapterCount() override { return (UINT)m_Modes.size(); }

    // The device always draws into 32-bit targets, so every mode is offered in both display formats.
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override {
        if (Adapter >= m_Modes.size() || (Format != D3DFMT_X8R8G8B8 && Format != D3DFMT_R5G6B5)) return 0;
        return (UINT)m_Modes[Adapter].size();
    }

    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override {
        // The count is 0 for an unknown adapter or format, so this one comparison also guards the
        // indexing below.
        if (!pMode || Mode >= GetAdapterModeCount(Adapter, Format)) return D3DERR_INVALIDCALL;
        *pMode = m_Modes[Adapter][Mode];
        pMode->Format = Format;
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
        if (!pMode || Adapter >= m_Modes.size()) return D3DERR_INVALIDCALL;
        SDL_DisplayMode m{};
        if (SDL_GetDesktopDisplayMode((int)Adapter, &m) != 0) return D3DERR_NOTAVAILABLE;
        *pMode = {(UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate,
                  SDL_BITSPERPIXEL(m.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override {
        if (!pCaps || Adapter >= m_Modes.size()) return D3DERR_INVALIDCALL;
        // Whatever is not set below reads as 0, that is, not offered.
        memset(pCaps, 0, sizeof(*pCaps));
        pCaps->DeviceType = DeviceType;
        pCaps->AdapterOrdinal = Adapter;
        pCaps->TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
        pCaps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                               D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BUMPENVMAP;
        pCaps->MaxTextureBlendStages = 8;
        pCaps->MaxSimultaneousTextures = 8;
        pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = 4096;
        pCaps->FVFCaps = 8;
        pCaps->MaxPrimitiveCount = 0xFFFFF;
        pCaps->MaxVertexIndex = 0xFFFFFF;
        pCaps->MaxStreams = 1;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override {
        if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
        *ppReturnedDeviceInterface = nullptr;
        if (!pPresentationParameters || Adapter >= m_Modes.size()) return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF) return D3DERR_NOTAVAILABLE;
        DWORD dwVP = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
        // Exactly one of the three flags must be set: none, or software and hardware together,
        // equals none of these values and is refused.
        if (dwVP != D3DCREATE_SOFTWARE_VERTEXPROCESSING && dwVP != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            dwVP != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        // The device window takes precedence; the focus window serves only when none is named.
        HWND hWnd = pPresentationParameters->hDeviceWindow ? pPresentationParameters->hDeviceWindow : hFocusWindow;
        SDL_Window* pWindow = hWnd ? Win32Internal_GetSDLWindow(hWnd) : nullptr;
        if (!pWindow) return D3DERR_INVALIDCALL;
        CGLDevice* pDevice = new CGLDevice();
        HRESULT hr = pDevice->Init(pWindow, DeviceType, *pPresentationParameters);
        if (FAILED(hr)) {
            // The caller's pointer is still null here, and Init's own error is what it gets.
            pDevice->Release();
            return hr;
        }
        *ppReturnedDeviceInterface = pDevice;
        return D3D_OK;
    }

  private:
    // Indexed by adapter, then mode. Entries carry D3DFMT_UNKNOWN; EnumAdapterModes fills in the
    // format asked for.
    std::vector<std::vector<D3DDISPLAYMODE>> m_Modes;
};

}  // namespace

IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    // The override comes before the version check and the start of video, so it sees every SDK
    // version and needs no display.
    if (auto pfn = D3D9Test::GetCreateOverride()) return pfn(SDKVersion);
    if (SDKVersion != D3D_SDK_VERSION) return nullptr;
    // Without a display there is no Direct3D object; the caller tells the user. Video starts
    // through the windows' own start-up, which chooses the X11 driver.
    if (!Win32Internal_InitVideo()) return nullptr;
    return new CDirect3D9();
}
