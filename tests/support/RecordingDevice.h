// A Direct3D 9 device for tests that keeps every call it receives, in order, with its arguments,
// so that call order and state values can be checked without drawing a pixel. Buffers, textures
// and surfaces it creates are real objects with memory behind Lock/LockRect.
//
// Also a scriptable Direct3D object (adapters, modes, display mode, device creation results)
// that Direct3DCreate9 returns while it is installed.
//
// Lifetime: the device and the Direct3D object belong to the test (create them on the stack or
// with new); their Release never deletes them, so a test can still inspect them after the code
// under test released its reference. Buffers, textures and surfaces are deleted when their last
// reference goes, as in COM; the device holds a reference to whatever is bound to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace fake {

class RecordingDevice;

// What the objects of a device know of it; the device pointer is cleared when the device goes.
struct DeviceLink {
    RecordingDevice* pDevice = nullptr;
    int nLive = 0;
};
using DeviceLinkPtr = std::shared_ptr<DeviceLink>;

// Bytes of one row of a level (block rows for the compressed formats) and the number of rows.
UINT FormatPitch(D3DFORMAT format, UINT nWidth);
UINT FormatRows(D3DFORMAT format, UINT nHeight);
// Bytes per pixel of an uncompressed format; 0 for the block-compressed ones.
UINT FormatBytesPerPixel(D3DFORMAT format);

// One call the device received.
struct RecordedCall {
    std::string name;            // method name, e.g. "SetRenderState"
    std::vector<uint64_t> args;  // integer, enum and pointer arguments in order
    std::vector<float> floats;   // float arguments: Clear's Z, the 16 matrix values, the 17 material values
    std::string text;            // name and integer arguments in decimal, e.g. "SetRenderState(27, 1)";
                                 // pointers read "null" or "ptr"

    D3DMATRIX Matrix() const;  // the floats as a matrix (SetTransform)
};

// The device state at the moment of a draw call.
struct DrawSnapshot {
    std::string call;  // text of the draw call
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;    // (stage, type)
    std::map<std::pair<DWORD, DWORD>, DWORD> samplerStates;  // (sampler, type)
    IDirect3DBaseTexture9* textures[8];
    std::map<DWORD, D3DMATRIX> transforms;
    DWORD fvf;
    IDirect3DVertexBuffer9* stream0;
    UINT stream0Offset;
    UINT stream0Stride;
    IDirect3DIndexBuffer9* indices;
    IDirect3DSurface9* renderTarget;
    bool inScene;
};

// Surfaces: levels of textures, the back buffer, the depth buffer and off-screen plain surfaces.
class FakeSurface : public IDirect3DSurface9 {
  public:
    FakeSurface(DeviceLinkPtr link, IUnknown* pOwner, UINT nWidth, UINT nHeight, D3DFORMAT format, DWORD usage,
                D3DPOOL pool);
    ~FakeSurface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    std::vector<uint8_t>& Bytes() { return m_Bytes; }
    UINT Pitch() const { return m_nPitch; }
    UINT Width() const { return m_nWidth; }
    UINT Height() const { return m_nHeight; }
    D3DFORMAT Format() const { return m_Format; }
    bool IsLocked() const { return m_bLocked; }
    ULONG RefCount() const { return m_nRef; }

  private:
    DeviceLinkPtr m_Link;
    IUnknown* m_pOwner;  // the texture this surface is a level of, or null
    UINT m_nWidth, m_nHeight;
    D3DFORMAT m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    UINT m_nPitch;
    std::vector<uint8_t> m_Bytes;
    bool m_bLocked = false;
    ULONG m_nRef = 1;
};

class FakeTexture : public IDirect3DTexture9 {
  public:
    FakeTexture(DeviceLinkPtr link, UINT nWidth, UINT nHeight, UINT nLevels, DWORD usage, D3DFORMAT format,
                D3DPOOL pool);
    ~FakeTexture() override;

    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return (DWORD)m_Levels.size(); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    FakeSurface* Level(UINT n) { return n < m_Levels.size() ? m_Levels[n].get() : nullptr; }
    DWORD Usage() const { return m_Usage; }
    D3DPOOL Pool() const { return m_Pool; }
    D3DFORMAT Format() const { return m_Format; }
    ULONG RefCount() const { return m_nRef; }

  private:
    DeviceLinkPtr m_Link;
    std::vector<std::unique_ptr<FakeSurface>> m_Levels;
    DWORD m_Usage;
    D3DFORMAT m_Format;
    D3DPOOL m_Pool;
    ULONG m_nRef = 1;
};

// Vertex and index buffers share their behaviour.
template <class Interface, class Desc>
class FakeBuffer : public Interface {
  public:
    FakeBuffer(DeviceLinkPtr link, UINT nLength, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool);
    ~FakeBuffer() override;

    ULONG AddRef() override { return ++m_nRef; }
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    std::vector<uint8_t>& Bytes() { return m_Bytes; }
    bool IsLocked() const { return m_bLocked; }
    int DiscardCount() const { return m_nDiscards; }
    DWORD Usage() const { return m_Usage; }
    D3DPOOL Pool() const { return m_Pool; }
    DWORD FVFOrFormat() const { return m_FvfOrFormat; }
    ULONG RefCount() const { return m_nRef; }

  private:
    DeviceLinkPtr m_Link;
    std::vector<uint8_t> m_Bytes;
    DWORD m_Usage;
    DWORD m_FvfOrFormat;
    D3DPOOL m_Pool;
    bool m_bLocked = false;
    int m_nDiscards = 0;
    ULONG m_nRef = 1;
};
using FakeVertexBuffer = FakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using FakeIndexBuffer = FakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class RecordingDevice : public IDirect3DDevice9 {
  public:
    // The back buffer's size gives the default viewport.
    explicit RecordingDevice(UINT nBackBufferWidth = 800, UINT nBackBufferHeight = 600);
    ~RecordingDevice() override;
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // ---- What was recorded ----
    const std::vector<RecordedCall>& Calls() const { return m_Calls; }
    // Texts of the calls, optionally only those of one method.
    std::vector<std::string> Texts(const std::string& name = "") const;
    // Calls of one method.
    std::vector<RecordedCall> CallsNamed(const std::string& name) const;
    int Count(const std::string& name) const;
    const std::vector<DrawSnapshot>& Draws() const { return m_Draws; }
    // Forgets the calls and draws recorded so far (the state stays).
    void ClearRecord();

    // ---- Current state ----
    bool HasRenderState(DWORD state) const { return m_RenderStates.count(state) != 0; }
    DWORD RenderState(DWORD state) const;  // 0 when never set
    DWORD StageState(DWORD stage, DWORD type) const;
    DWORD SamplerState(DWORD sampler, DWORD type) const;
    D3DMATRIX Transform(DWORD type) const;  // identity when never set
    const D3DMATERIAL9& Material() const { return m_Material; }
    IDirect3DBaseTexture9* Texture(DWORD stage) const { return stage < 8 ? m_pTextures[stage] : nullptr; }
    DWORD FVF() const { return m_FVF; }
    IDirect3DVertexBuffer9* Stream0() const { return m_pStream0; }
    IDirect3DIndexBuffer9* Indices() const { return m_pIndices; }
    IDirect3DSurface9* RenderTarget() const { return m_pRenderTarget; }
    FakeSurface* BackBuffer() const { return m_pBackBuffer; }
    bool InScene() const { return m_bInScene; }

    // ---- Scripting ----
    // The next nTimes calls of the method (after skipping nSkip of them) return hr; nTimes -1: all of them.
    // For the Create* methods and Lock/LockRect of the objects this device made, nothing is created
    // or locked when the call fails.
    void ScriptFailure(const std::string& method, HRESULT hr, int nTimes = 1, int nSkip = 0);
    void ClearScript() { m_Script.clear(); }
    // What TestCooperativeLevel returns.
    void SetCooperativeLevel(HRESULT hr) { m_hrCooperative = hr; }
    D3DCAPS9& Caps() { return m_Caps; }
    // Sets the viewport without recording a call (the state a real device starts with).
    void SetInitialViewport(const D3DVIEWPORT9& vp) { m_Viewport = vp; }
    const D3DVIEWPORT9& Viewport() const { return m_Viewport; }
    ULONG RefCount() const { return m_nRef; }
    // Objects made by this device that are not yet deleted (the back and depth buffer excluded).
    int LiveObjects() const { return m_Link->nLive; }

    // ---- IDirect3DDevice9 ----
    ULONG AddRef() override;
    ULONG Release() override;
    D3D9_DEVICE_METHODS(D3D9_DECLARE_OVERRIDE)

    // Used by the objects of this device: records one of their calls.
    void RecordObjectCall(const char* name, std::initializer_list<uint64_t> args, unsigned ptrMask = 0);
    // The scripted result of one call of a method (D3D_OK when nothing is scripted).
    HRESULT Scripted(const std::string& method);

  private:
    struct ScriptEntry {
        HRESULT hr;
        int nTimes;
        int nSkip;
    };
    // Arguments whose bit is set in ptrMask are pointers: their text is "null" or "ptr".
    RecordedCall& Record(const char* name, std::initializer_list<uint64_t> args, std::vector<float> floats = {},
                         unsigned ptrMask = 0);
    void Snapshot(const RecordedCall& call);
    template <class T>
    static void Rebind(T*& slot, T* p);

    std::vector<RecordedCall> m_Calls;
    std::vector<DrawSnapshot> m_Draws;
    std::map<std::string, std::vector<ScriptEntry>> m_Script;

    std::map<DWORD, DWORD> m_RenderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> m_StageStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> m_SamplerStates;
    std::map<DWORD, D3DMATRIX> m_Transforms;
    D3DMATERIAL9 m_Material{};
    IDirect3DBaseTexture9* m_pTextures[8] = {};
    DWORD m_FVF = 0;
    IDirect3DVertexBuffer9* m_pStream0 = nullptr;
    UINT m_nStream0Offset = 0;
    UINT m_nStream0Stride = 0;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
    IDirect3DSurface9* m_pRenderTarget = nullptr;
    FakeSurface* m_pBackBuffer = nullptr;
    FakeSurface* m_pDepthBuffer = nullptr;
    D3DVIEWPORT9 m_Viewport{};
    RECT m_ScissorRect{};
    D3DCAPS9 m_Caps{};
    HRESULT m_hrCooperative = D3D_OK;
    bool m_bInScene = false;
    ULONG m_nRef = 1;
    DeviceLinkPtr m_Link;
};

// ---------------------------------------------------------------------------------------------
// A scriptable Direct3D object.
class FakeD3D : public IDirect3D9 {
  public:
    struct Adapter {
        std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes;  // by format, in enumeration order
        D3DDISPLAYMODE current{1024, 768, 60, D3DFMT_X8R8G8B8};
    };
    // One CreateDevice call as received.
    struct CreateAttempt {
        UINT adapter;
        D3DDEVTYPE type;
        HWND hFocus;
        DWORD flags;
        D3DPRESENT_PARAMETERS params;
    };

    FakeD3D();
    ~FakeD3D() override;

    // Direct3DCreate9 returns this object (with a new reference) while installed; Install(nullptr)
    // makes Direct3DCreate9 fail; Uninstall gives back the real one.
    static void Install(FakeD3D* pFake);
    static void Uninstall();
    static int CreateCalls();  // Direct3DCreate9 calls seen while installed
    static UINT LastSDKVersion();

    std::vector<Adapter> adapters;
    HRESULT hrDisplayMode = D3D_OK;  // result of GetAdapterDisplayMode
    // Result of CreateDevice for a device type and behaviour flags (D3D_OK when absent).
    std::map<std::pair<D3DDEVTYPE, DWORD>, HRESULT> createResults;
    std::vector<CreateAttempt> attempts;
    std::vector<UINT> adapterCountQueries;  // how often GetAdapterCount was asked (its answers)

    // Adds a mode to an adapter (made on demand).
    void AddMode(UINT nAdapter, D3DFORMAT format, UINT w, UINT h, UINT rate);
    // Devices made by successful CreateDevice calls, in order; owned by this object.
    RecordingDevice* LastDevice() const { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }
    ULONG RefCount() const { return m_nRef; }

    ULONG AddRef() override { return ++m_nRef; }
    ULONG Release() override { return m_nRef ? --m_nRef : 0; }
    UINT GetAdapterCount() override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

  private:
    std::vector<std::unique_ptr<RecordingDevice>> m_Devices;
    ULONG m_nRef = 1;
};

// Installs a fake Direct3D object for the lifetime of the guard.
struct ScopedFakeD3D {
    explicit ScopedFakeD3D(FakeD3D* p) { FakeD3D::Install(p); }
    ~ScopedFakeD3D() { FakeD3D::Uninstall(); }
};

}  // namespace fake
