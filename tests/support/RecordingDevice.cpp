/*
 * Stands in for Direct3D 9 in tests: it hands out a device, textures, surfaces and buffers that
 * live in plain memory and keep a list of the calls made on them. A device call typically records
 * itself first, then asks Scripted for a planned failure, then checks its arguments, and only then
 * changes the tracked state. Objects reach their device through a shared link, which also counts
 * the live ones so that leaks show. Draws copy the current state into m_Draws. FakeD3D must be
 * installed before the code under test creates its Direct3D object, and it owns the devices it
 * creates.
 */
#include "RecordingDevice.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/d3d9/d3d9_testhooks.h"

namespace fake {

namespace {

// Widens a pointer so that it fits in the same argument list as the numbers. Record needs the
// matching ptrMask bit to print it as a pointer.
uint64_t P(const void* p) { return (uint64_t)(uintptr_t)p; }

// Formats stored as 4x4 pixel blocks. DXT2 and DXT4 are not in the list and have no bytes per
// pixel below, so CreateTexture refuses them.
bool IsBlockFormat(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Sixteen floats in memory order, _11 to _44 row by row. RecordedCall::Matrix copies them back in
// the same order, so the two must change together.
std::vector<float> MatrixFloats(const D3DMATRIX& m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }

}  // namespace

// Returns 0 for block formats and for formats not listed. CreateTexture relies on that 0 to refuse
// what it cannot lay out, so a new format must be added here before textures can use it.
UINT FormatBytesPerPixel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D32: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_V8U8:
    case D3DFMT_D16: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    default: return 0;
    }
}

// Bytes from one row to the next, or from one row of blocks to the next, with no padding. Width 10
// gives 40 for a 4-byte format; in DXT1 it rounds up to 3 blocks of 8 bytes, so 24, and in DXT5 it
// is 48. Unlisted formats count as 4 bytes per pixel.
UINT FormatPitch(D3DFORMAT format, UINT nWidth) {
    if (IsBlockFormat(format)) return ((nWidth + 3) / 4) * (format == D3DFMT_DXT1 ? 8u : 16u);
    UINT bpp = FormatBytesPerPixel(format);
    return nWidth * (bpp ? bpp : 4);
}

// Rows in units of the pitch. A block format of height 10 has 3 rows of blocks, and one of height
// 1 still has 1, so small mip levels keep some storage.
UINT FormatRows(D3DFORMAT format, UINT nHeight) { return IsBlockFormat(format) ? (nHeight + 3) / 4 : nHeight; }

// Rebuilds the matrix that SetTransform recorded. A call with fewer than 16 floats gives a matrix
// of zeros, not the identity.
D3DMATRIX RecordedCall::Matrix() const {
    D3DMATRIX m{};
    if (floats.size() >= 16) std::memcpy(&m.m[0][0], floats.data(), sizeof m);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Surfaces

FakeSurface::FakeSurface(DeviceLinkPtr link, IUnknown* pOwner, UINT nWidth, UINT nHeight, D3DFORMAT format, DWORD usage,
                         D3DPOOL pool)
    : m_Link(std::move(link)),
      m_pOwner(pOwner),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_Format(format),
      m_Usage(usage),
      m_Pool(pool),
      m_nPitch(FormatPitch(format, nWidth)),
      m_Bytes((size_t)m_nPitch * FormatRows(format, nHeight), 0) {
    // Only a surface without an owner counts as live; a texture's levels are covered by the
    // texture's own count. The byte store above is sized from m_nPitch, so the class must declare
    // m_nPitch before m_Bytes.
    if (!m_pOwner) ++m_Link->nLive;
}

FakeSurface::~FakeSurface() {
    if (!m_pOwner) --m_Link->nLive;
}

// A level of a texture shares the texture's reference count, as in Direct3D.
ULONG FakeSurface::AddRef() { return m_pOwner ? m_pOwner->AddRef() : ++m_nRef; }

// A texture level passes the release on to its texture and never deletes itself, because the
// texture holds it in a unique_ptr. A standalone surface deletes itself at zero, and a count that
// is already zero stays there instead of wrapping.
ULONG FakeSurface::Release() {
    if (m_pOwner) return m_pOwner->Release();
    if (m_nRef == 0) return 0;
    ULONG n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

HRESULT FakeSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = D3DSURFACE_DESC{m_Format, D3DRTYPE_SURFACE, m_Usage, m_Pool, D3DMULTISAMPLE_NONE, 0, m_nWidth, m_nHeight};
    return D3D_OK;
}

// The call is recorded and the script consulted before the arguments are checked, so refused locks
// also appear in the record. A second lock without an unlock is refused. Flags are recorded but
// change nothing here.
HRESULT FakeSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (m_Link->pDevice) {
        m_Link->pDevice->RecordObjectCall("Surface::LockRect", {P(pRect), Flags}, 1);
        HRESULT hr = m_Link->pDevice->Scripted("Surface::LockRect");
        if (FAILED(hr)) return hr;
    }
    if (!pLockedRect || m_bLocked) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (pRect) {
        // The rectangle must lie inside the surface and must not be empty or inverted.
        if (pRect->left < 0 || pRect->top < 0 || pRect->right > (LONG)m_nWidth || pRect->bottom > (LONG)m_nHeight ||
            pRect->left >= pRect->right || pRect->top >= pRect->bottom)
            return D3DERR_INVALIDCALL;
        // Block formats are addressed by whole blocks, with left and top rounded down to a
        // multiple of 4. In a DXT1 surface 64 wide the pitch is 16 * 8 = 128, so left 8, top 4 is
        // block (2, 1), at 1 * 128 + 2 * 8 = 144.
        bool bBlocks = IsBlockFormat(m_Format);
        UINT x = bBlocks ? (UINT)pRect->left / 4 : (UINT)pRect->left;
        UINT y = bBlocks ? (UINT)pRect->top / 4 : (UINT)pRect->top;
        UINT unit = bBlocks ? (m_Format == D3DFMT_DXT1 ? 8u : 16u) : FormatBytesPerPixel(m_Format);
        offset = (size_t)y * m_nPitch + (size_t)x * unit;
    }
    pLockedRect->Pitch = (INT)m_nPitch;
    pLockedRect->pBits = m_Bytes.data() + offset;
    m_bLocked = true;
    return D3D_OK;
}

// Scripted failures are not consulted here; the unlock fails only when no lock is held.
HRESULT FakeSurface::UnlockRect() {
    if (m_Link->pDevice) m_Link->pDevice->RecordObjectCall("Surface::UnlockRect", {});
    if (!m_bLocked) return D3DERR_INVALIDCALL;
    m_bLocked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Textures

FakeTexture::FakeTexture(DeviceLinkPtr link, UINT nWidth, UINT nHeight, UINT nLevels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : m_Link(std::move(link)), m_Usage(usage), m_Format(format), m_Pool(pool) {
    // The texture counts as one live object however many levels it has.
    ++m_Link->nLive;
    // Length of the full mip chain, halving each side down to 1. A 64x16 texture goes 64x16, 32x8,
    // 16x4, 8x2, 4x1, 2x1, 1x1, so nFull ends at 7.
    UINT nFull = 1;
    for (UINT w = nWidth, h = nHeight; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++nFull;
    // As in Direct3D, 0 levels asks for the whole chain. A larger count than the chain holds is
    // cut to it.
    if (nLevels == 0 || nLevels > nFull) nLevels = nFull;
    UINT w = nWidth, h = nHeight;
    for (UINT i = 0; i < nLevels; ++i) {
        // Each level gets this texture as its owner, so its references count on the texture, and
        // it inherits the usage flags that SetRenderTarget checks later.
        m_Levels.push_back(std::make_unique<FakeSurface>(m_Link, this, w, h, format, usage, pool));
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

FakeTexture::~FakeTexture() { --m_Link->nLive; }

ULONG FakeTexture::AddRef() { return ++m_nRef; }

ULONG FakeTexture::Release() {
    if (m_nRef == 0) return 0;
    ULONG n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

// Not recorded, so reading a description leaves no trace in the call list.
HRESULT FakeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= m_Levels.size()) return D3DERR_INVALIDCALL;
    return m_Levels[Level]->GetDesc(pDesc);
}

HRESULT FakeTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (m_Link->pDevice) {
        m_Link->pDevice->RecordObjectCall("Texture::GetSurfaceLevel", {Level});
        HRESULT hr = m_Link->pDevice->Scripted("Texture::GetSurfaceLevel");
        if (FAILED(hr)) return hr;
    }
    if (!ppSurfaceLevel || Level >= m_Levels.size()) return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = m_Levels[Level].get();
    // The reference is taken on the texture, and releasing the returned surface gives it back
    // there. A level that is never released therefore keeps the whole texture alive and counted in
    // nLive.
    AddRef();
    return D3D_OK;
}

// Recorded once under the texture's name, with the level first. Each level keeps its own locked
// flag, so different levels can be locked at the same time.
HRESULT FakeTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (m_Link->pDevice) {
        m_Link->pDevice->RecordObjectCall("Texture::LockRect", {Level, P(pRect), Flags}, 2);
        HRESULT hr = m_Link->pDevice->Scripted("Texture::LockRect");
        if (FAILED(hr)) return hr;
    }
    if (Level >= m_Levels.size()) return D3DERR_INVALIDCALL;
    // The level's own LockRect would record a second call; lock it directly.
    FakeSurface* s = m_Levels[Level].get();
    RecordingDevice* pDev = m_Link->pDevice;
    // Clearing the link also keeps the inner call from using up a failure scripted for
    // Surface::LockRect. The link is shared by the device's other objects, so it must be put back
    // before returning.
    m_Link->pDevice = nullptr;
    HRESULT hr = s->LockRect(pLockedRect, pRect, Flags);
    m_Link->pDevice = pDev;
    return hr;
}

HRESULT FakeTexture::UnlockRect(UINT Level) {
    if (m_Link->pDevice) m_Link->pDevice->RecordObjectCall("Texture::UnlockRect", {Level});
    if (Level >= m_Levels.size()) return D3DERR_INVALIDCALL;
    // Hides the device as LockRect does, so that one unlock leaves one entry in the record.
    RecordingDevice* pDev = m_Link->pDevice;
    m_Link->pDevice = nullptr;
    HRESULT hr = m_Levels[Level]->UnlockRect();
    m_Link->pDevice = pDev;
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Buffers

template <class I, class D>
FakeBuffer<I, D>::FakeBuffer(DeviceLinkPtr link, UINT nLength, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool)
    : m_Link(std::move(link)), m_Bytes(nLength, 0), m_Usage(usage), m_FvfOrFormat(fvfOrFormat), m_Pool(pool) {
    ++m_Link->nLive;
}

template <class I, class D>
FakeBuffer<I, D>::~FakeBuffer() {
    --m_Link->nLive;
}

template <class I, class D>
ULONG FakeBuffer<I, D>::Release() {
    if (m_nRef == 0) return 0;
    ULONG n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

template <class I, class D>
D3DRESOURCETYPE FakeBuffer<I, D>::GetType() {
    // The interface type picks the answer at compile time; the class is instantiated below for
    // vertex and index buffers only.
    return std::is_same_v<I, IDirect3DVertexBuffer9> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

// Vertex and index buffers share this code but record and script under their own names, so a test
// can fail one kind alone.
template <class I, class D>
HRESULT FakeBuffer<I, D>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    const char* name = std::is_same_v<I, IDirect3DVertexBuffer9> ? "VertexBuffer::Lock" : "IndexBuffer::Lock";
    if (m_Link->pDevice) {
        m_Link->pDevice->RecordObjectCall(name, {OffsetToLock, SizeToLock, Flags});
        HRESULT hr = m_Link->pDevice->Scripted(name);
        if (FAILED(hr)) return hr;
    }
    if (!ppbData || m_bLocked) return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer. With 100 bytes, offset 40 locks 60. Offset 120 is
    // capped so that the subtraction cannot wrap; it gives size 0, and the next check refuses it
    // because 120 is past the end.
    size_t size = SizeToLock ? SizeToLock : m_Bytes.size() - std::min<size_t>(OffsetToLock, m_Bytes.size());
    if ((size_t)OffsetToLock + size > m_Bytes.size()) return D3DERR_INVALIDCALL;
    // The whole buffer is overwritten, even when the lock covers only part of it. This comes after
    // the checks, so a refused lock neither wipes data nor counts as a discard.
    if (Flags & D3DLOCK_DISCARD) {
        // A fresh store: its old contents are gone, so code that reads them back shows up.
        std::fill(m_Bytes.begin(), m_Bytes.end(), (uint8_t)0xCD);
        ++m_nDiscards;
    }
    *ppbData = m_Bytes.data() + OffsetToLock;
    m_bLocked = true;
    return D3D_OK;
}

template <class I, class D>
HRESULT FakeBuffer<I, D>::Unlock() {
    const char* name = std::is_same_v<I, IDirect3DVertexBuffer9> ? "VertexBuffer::Unlock" : "IndexBuffer::Unlock";
    if (m_Link->pDevice) m_Link->pDevice->RecordObjectCall(name, {});
    if (!m_bLocked) return D3DERR_INVALIDCALL;
    m_bLocked = false;
    return D3D_OK;
}

template <class I, class D>
HRESULT FakeBuffer<I, D>::GetDesc(D* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = D{};
    // One stored number serves both kinds: the FVF code for a vertex buffer, the index format for
    // an index buffer. The branch is resolved at compile time because the two description types
    // have different fields.
    if constexpr (std::is_same_v<I, IDirect3DVertexBuffer9>) {
        pDesc->Format = D3DFMT_VERTEXDATA;
        pDesc->Type = D3DRTYPE_VERTEXBUFFER;
        pDesc->FVF = m_FvfOrFormat;
    } else {
        pDesc->Format = (D3DFORMAT)m_FvfOrFormat;
        pDesc->Type = D3DRTYPE_INDEXBUFFER;
    }
    pDesc->Usage = m_Usage;
    pDesc->Pool = m_Pool;
    pDesc->Size = (UINT)m_Bytes.size();
    return D3D_OK;
}

// The member definitions live in this source file, so these instantiations provide them to the
// other files that use the buffers.
template class FakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class FakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// ---------------------------------------------------------------------------------------------
// The device

RecordingDevice::RecordingDevice(UINT nBackBufferWidth, UINT nBackBufferHeight)
    : m_Link(std::make_shared<DeviceLink>()) {
    m_Link->pDevice = this;
    m_pBackBuffer = new FakeSurface(m_Link, nullptr, nBackBufferWidth, nBackBufferHeight, D3DFMT_X8R8G8B8,
                                    D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pDepthBuffer = new FakeSurface(m_Link, nullptr, nBackBufferWidth, nBackBufferHeight, D3DFMT_D24S8,
                                     D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    // Leaves nLive at 0 for a new device, so a test can compare it with the objects its own code
    // created.
    m_Link->nLive -= 2;  // the device's own buffers do not count
    m_pRenderTarget = m_pBackBuffer;
    // The render target slot holds a reference of its own, as Rebind would give it. The destructor
    // drops that one and the creation reference separately.
    m_pBackBuffer->AddRef();
    m_Viewport = D3DVIEWPORT9{0, 0, nBackBufferWidth, nBackBufferHeight, 0.0f, 1.0f};

    // These capabilities are only reported. The create and draw methods here do not enforce the
    // size, count or power-of-two limits.
    m_Caps.DeviceType = D3DDEVTYPE_HAL;
    m_Caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    m_Caps.MaxTextureWidth = m_Caps.MaxTextureHeight = 4096;
    m_Caps.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                           D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BUMPENVMAP;
    m_Caps.MaxTextureBlendStages = 8;
    m_Caps.MaxSimultaneousTextures = 8;
    m_Caps.MaxPrimitiveCount = 0xFFFFF;
    m_Caps.MaxVertexIndex = 0xFFFFF;
    m_Caps.MaxStreams = 16;
}

RecordingDevice::~RecordingDevice() {
    // Bound objects are released first, since each slot holds a reference. The template argument
    // is spelled out because T cannot be deduced from nullptr.
    for (auto*& t : m_pTextures) Rebind<IDirect3DBaseTexture9>(t, nullptr);
    Rebind<IDirect3DVertexBuffer9>(m_pStream0, nullptr);
    Rebind<IDirect3DIndexBuffer9>(m_pIndices, nullptr);
    Rebind<IDirect3DSurface9>(m_pRenderTarget, nullptr);
    // Undoes the constructor's subtraction, because the two surfaces lower the count as they are
    // destroyed. With nothing leaked it goes 0, 2, 1, 0.
    m_Link->nLive += 2;
    m_pBackBuffer->Release();
    m_pDepthBuffer->Release();
    // Objects that outlive the device still share the link. With the pointer cleared they skip
    // recording instead of calling into a destroyed device.
    m_Link->pDevice = nullptr;
}

// Takes the new reference before dropping the old one, so binding the object that is already bound
// cannot destroy it in between. Either side may be null.
template <class T>
void RecordingDevice::Rebind(T*& slot, T* p) {
    if (p) p->AddRef();
    T* old = slot;
    slot = p;
    if (old) old->Release();
}

// Builds the readable text along with the raw values. Bit i of ptrMask prints argument i as "ptr"
// or "null", so the text does not depend on addresses: SetTexture on stage 0 with a texture, mask
// 2, reads "SetTexture(0, ptr)". Floats are kept apart and do not appear in the text. The returned
// reference points into m_Calls and should be used before anything else is recorded.
RecordedCall& RecordingDevice::Record(const char* name, std::initializer_list<uint64_t> args, std::vector<float> floats,
                                      unsigned ptrMask) {
    RecordedCall c;
    c.name = name;
    c.args = args;
    c.floats = std::move(floats);
    c.text = c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) c.text += ", ";
        if (ptrMask & (1u << i))
            c.text += c.args[i] ? "ptr" : "null";
        else
            c.text += std::to_string(c.args[i]);
    }
    c.text += ")";
    m_Calls.push_back(std::move(c));
    return m_Calls.back();
}

void RecordingDevice::RecordObjectCall(const char* name, std::initializer_list<uint64_t> args, unsigned ptrMask) {
    Record(name, args, {}, ptrMask);
}

// Texts in call order; an empty name selects every call. CallsNamed and Count have no such rule
// and compare the name exactly.
std::vector<std::string> RecordingDevice::Texts(const std::string& name) const {
    std::vector<std::string> v;
    for (const auto& c : m_Calls)
        if (name.empty() || c.name == name) v.push_back(c.text);
    return v;
}

std::vector<RecordedCall> RecordingDevice::CallsNamed(const std::string& name) const {
    std::vector<RecordedCall> v;
    for (const auto& c : m_Calls)
        if (c.name == name) v.push_back(c);
    return v;
}

int RecordingDevice::Count(const std::string& name) const {
    int n = 0;
    for (const auto& c : m_Calls) n += c.name == name;
    return n;
}

// Drops the history only. Bindings, states and scripted failures stay in force, so a test can
// clear after setup and look at what follows.
void RecordingDevice::ClearRecord() {
    m_Calls.clear();
    m_Draws.clear();
}

// A state with no stored value reads as 0, not as Direct3D's documented default.
DWORD RecordingDevice::RenderState(DWORD state) const {
    auto it = m_RenderStates.find(state);
    return it == m_RenderStates.end() ? 0 : it->second;
}

DWORD RecordingDevice::StageState(DWORD stage, DWORD type) const {
    auto it = m_StageStates.find({stage, type});
    return it == m_StageStates.end() ? 0 : it->second;
}

DWORD RecordingDevice::SamplerState(DWORD sampler, DWORD type) const {
    auto it = m_SamplerStates.find({sampler, type});
    return it == m_SamplerStates.end() ? 0 : it->second;
}

// A transform with no stored value reads as the identity, which GetTransform then reports too.
D3DMATRIX RecordingDevice::Transform(DWORD type) const {
    auto it = m_Transforms.find(type);
    return it == m_Transforms.end() ? Identity() : it->second;
}

// Entries for one method are used in the order they were added. nSkip is the number of calls to
// let through first, nTimes the number to fail after that; a negative nTimes never runs out.
void RecordingDevice::ScriptFailure(const std::string& method, HRESULT hr, int nTimes, int nSkip) {
    m_Script[method].push_back(ScriptEntry{hr, nTimes, nSkip});
}

// Finds the outcome planned for this call and uses up one step of the script. With nSkip 2 and
// nTimes 1, calls 1 and 2 succeed, call 3 fails and call 4 succeeds again.
HRESULT RecordingDevice::Scripted(const std::string& method) {
    auto it = m_Script.find(method);
    if (it == m_Script.end()) return D3D_OK;
    for (auto& e : it->second) {
        if (e.nSkip > 0) {
            --e.nSkip;
            return D3D_OK;
        }
        // A used-up entry gives way to the next one, whose own nSkip starts counting only now.
        if (e.nTimes == 0) continue;
        if (e.nTimes > 0) --e.nTimes;
        return e.hr;
    }
    return D3D_OK;
}

// Copies the state maps, so later state changes do not alter what a past draw saw.
void RecordingDevice::Snapshot(const RecordedCall& call) {
    DrawSnapshot s;
    s.call = call.text;
    s.renderStates = m_RenderStates;
    s.stageStates = m_StageStates;
    s.samplerStates = m_SamplerStates;
    std::copy(std::begin(m_pTextures), std::end(m_pTextures), s.textures);
    s.transforms = m_Transforms;
    s.fvf = m_FVF;
    s.stream0 = m_pStream0;
    s.stream0Offset = m_nStream0Offset;
    s.stream0Stride = m_nStream0Stride;
    s.indices = m_pIndices;
    s.renderTarget = m_pRenderTarget;
    s.inScene = m_bInScene;
    m_Draws.push_back(std::move(s));
}

ULONG RecordingDevice::AddRef() { return ++m_nRef; }

// Reaching zero does not delete the device, since FakeD3D owns the ones it creates. A test can
// still read the record after the code under test has released it.
ULONG RecordingDevice::Release() { return m_nRef ? --m_nRef : 0; }

// A scripted failure wins; otherwise the result is m_hrCooperative, which holds until it is
// changed.
HRESULT RecordingDevice::TestCooperativeLevel() {
    Record("TestCooperativeLevel", {});
    HRESULT hr = Scripted("TestCooperativeLevel");
    return FAILED(hr) ? hr : m_hrCooperative;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps) {
    Record("GetDeviceCaps", {P(pCaps)}, {}, 1);
    HRESULT hr = Scripted("GetDeviceCaps");
    if (FAILED(hr)) return hr;
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = m_Caps;
    return D3D_OK;
}

// A nested scene is refused. After a scripted failure m_bInScene is unchanged, so a following
// EndScene is refused unless a scene was already open.
HRESULT RecordingDevice::BeginScene() {
    Record("BeginScene", {});
    HRESULT hr = Scripted("BeginScene");
    if (FAILED(hr)) return hr;
    if (m_bInScene) return D3DERR_INVALIDCALL;
    m_bInScene = true;
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene() {
    Record("EndScene", {});
    HRESULT hr = Scripted("EndScene");
    if (FAILED(hr)) return hr;
    if (!m_bInScene) return D3DERR_INVALIDCALL;
    m_bInScene = false;
    return D3D_OK;
}

HRESULT RecordingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                 const RGNDATA* pDirtyRegion) {
    Record("Present", {P(pSourceRect), P(pDestRect), P(hDestWindowOverride), P(pDirtyRegion)}, {}, 0xF);
    return Scripted("Present");
}

HRESULT RecordingDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                               DWORD Stencil) {
    // Z goes into the floats and so is missing from the text. Only the call is kept: the render
    // target's bytes are not changed.
    Record("Clear", {Count, P(pRects), Flags, Color, Stencil}, {Z}, 2);
    return Scripted("Clear");
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    Record("GetViewport", {P(pViewport)}, {}, 1);
    HRESULT hr = Scripted("GetViewport");
    if (FAILED(hr)) return hr;
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = m_Viewport;
    return D3D_OK;
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport) {
    // A null argument is recorded as "SetViewport(null)" and refused without using up a scripted
    // failure.
    if (!pViewport) {
        Record("SetViewport", {0}, {}, 1);
        return D3DERR_INVALIDCALL;
    }
    Record("SetViewport", {pViewport->X, pViewport->Y, pViewport->Width, pViewport->Height},
           {pViewport->MinZ, pViewport->MaxZ});
    HRESULT hr = Scripted("SetViewport");
    if (FAILED(hr)) return hr;
    m_Viewport = *pViewport;
    return D3D_OK;
}

HRESULT RecordingDevice::SetScissorRect(const RECT* pRect) {
    if (!pRect) {
        Record("SetScissorRect", {0}, {}, 1);
        return D3DERR_INVALIDCALL;
    }
    // Negative edges are sign-extended to 64 bits, so -1 shows in the text as
    // 18446744073709551615.
    Record("SetScissorRect",
           {(uint64_t)pRect->left, (uint64_t)pRect->top, (uint64_t)pRect->right, (uint64_t)pRect->bottom}, {});
    HRESULT hr = Scripted("SetScissorRect");
    if (FAILED(hr)) return hr;
    m_ScissorRect = *pRect;
    return D3D_OK;
}

HRESULT RecordingDevice::GetScissorRect(RECT* pRect) {
    Record("GetScissorRect", {P(pRect)}, {}, 1);
    HRESULT hr = Scripted("GetScissorRect");
    if (FAILED(hr)) return hr;
    if (!pRect) return D3DERR_INVALIDCALL;
    *pRect = m_ScissorRect;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                            IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    Record("CreateVertexBuffer", {Length, Usage, FVF, Pool}, {});
    HRESULT hr = Scripted("CreateVertexBuffer");
    if (FAILED(hr)) return hr;
    // Checked after the script, so a planned failure is returned even for bad arguments. Shared
    // handles are not supported by any of the create methods.
    if (!ppVertexBuffer || Length == 0 || pSharedHandle) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = new FakeVertexBuffer(m_Link, Length, Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                           IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    Record("CreateIndexBuffer", {Length, Usage, (DWORD)Format, Pool}, {});
    HRESULT hr = Scripted("CreateIndexBuffer");
    if (FAILED(hr)) return hr;
    if (!ppIndexBuffer || Length == 0 || pSharedHandle) return D3DERR_INVALIDCALL;
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = new FakeIndexBuffer(m_Link, Length, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                       D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    Record("CreateTexture", {Width, Height, Levels, Usage, (DWORD)Format, Pool}, {});
    HRESULT hr = Scripted("CreateTexture");
    if (FAILED(hr)) return hr;
    if (!ppTexture || Width == 0 || Height == 0 || pSharedHandle) return D3DERR_INVALIDCALL;
    if (FormatBytesPerPixel(Format) == 0 && !IsBlockFormat(Format)) return D3DERR_INVALIDCALL;
    // Direct3D allows render targets only in the default pool.
    if ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    *ppTexture = new FakeTexture(m_Link, Width, Height, Levels, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                     IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    Record("CreateOffscreenPlainSurface", {Width, Height, (DWORD)Format, Pool}, {});
    HRESULT hr = Scripted("CreateOffscreenPlainSurface");
    if (FAILED(hr)) return hr;
    if (!ppSurface || Width == 0 || Height == 0 || pSharedHandle) return D3DERR_INVALIDCALL;
    *ppSurface = new FakeSurface(m_Link, nullptr, Width, Height, Format, 0, Pool);
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    Record("GetRenderTarget", {RenderTargetIndex, P(ppRenderTarget)}, {}, 2);
    HRESULT hr = Scripted("GetRenderTarget");
    if (FAILED(hr)) return hr;
    if (!ppRenderTarget || RenderTargetIndex != 0) return D3DERR_INVALIDCALL;
    *ppRenderTarget = m_pRenderTarget;
    // The caller gets a reference of its own and must release it, or the target stays alive after
    // it is unbound.
    if (m_pRenderTarget) m_pRenderTarget->AddRef();
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    Record("SetRenderTarget", {RenderTargetIndex, P(pRenderTarget)}, {}, 2);
    HRESULT hr = Scripted("SetRenderTarget");
    if (FAILED(hr)) return hr;
    if (RenderTargetIndex != 0 || !pRenderTarget) return D3DERR_INVALIDCALL;
    // The usage comes from the surface's own description, so a level of a render-target texture is
    // accepted as well as the back buffer.
    D3DSURFACE_DESC d{};
    pRenderTarget->GetDesc(&d);
    if (!(d.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    Rebind(m_pRenderTarget, pRenderTarget);
    // Setting a render target resets the viewport to the whole target.
    m_Viewport = D3DVIEWPORT9{0, 0, d.Width, d.Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    Record("GetRenderTargetData", {P(pRenderTarget), P(pDestSurface)}, {}, 3);
    HRESULT hr = Scripted("GetRenderTargetData");
    if (FAILED(hr)) return hr;
    // The cast gives null both for a null argument and for a surface of another class. Equal size
    // and format mean equal byte counts, so the whole store can be copied in one assignment.
    auto* src = dynamic_cast<FakeSurface*>(pRenderTarget);
    auto* dst = dynamic_cast<FakeSurface*>(pDestSurface);
    if (!src || !dst || src->Width() != dst->Width() || src->Height() != dst->Height() ||
        src->Format() != dst->Format())
        return D3DERR_INVALIDCALL;
    dst->Bytes() = src->Bytes();
    return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) {
        Record("SetTransform", {(DWORD)State}, {});
        return D3DERR_INVALIDCALL;
    }
    // The matrix is recorded as floats, so the text shows only which transform was set.
    Record("SetTransform", {(DWORD)State}, MatrixFloats(*pMatrix));
    HRESULT hr = Scripted("SetTransform");
    if (FAILED(hr)) return hr;
    m_Transforms[State] = *pMatrix;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    Record("GetTransform", {(DWORD)State}, {});
    if (!pMatrix) return D3DERR_INVALIDCALL;
    *pMatrix = Transform(State);
    return D3D_OK;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial) {
        Record("SetMaterial", {}, {});
        return D3DERR_INVALIDCALL;
    }
    // Reads the four colours (diffuse, ambient, specular, emissive) as 16 consecutive floats;
    // Power makes the 17th. The text is just "SetMaterial()", so tests must look at the floats.
    std::vector<float> f(&pMaterial->Diffuse.r, &pMaterial->Diffuse.r + 16);
    f.push_back(pMaterial->Power);
    Record("SetMaterial", {}, f);
    HRESULT hr = Scripted("SetMaterial");
    if (FAILED(hr)) return hr;
    m_Material = *pMaterial;
    return D3D_OK;
}

// Setting a value that is already set is recorded again, so redundant calls can be counted. The
// stored value changes only when the call succeeds.
HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    Record("SetRenderState", {(DWORD)State, Value});
    HRESULT hr = Scripted("SetRenderState");
    if (FAILED(hr)) return hr;
    m_RenderStates[State] = Value;
    return D3D_OK;
}

// Recorded but not scriptable; it reads back what SetRenderState stored.
HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    Record("GetRenderState", {(DWORD)State});
    if (!pValue) return D3DERR_INVALIDCALL;
    *pValue = RenderState(State);
    return D3D_OK;
}

HRESULT RecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    Record("SetSamplerState", {Sampler, (DWORD)Type, Value});
    HRESULT hr = Scripted("SetSamplerState");
    if (FAILED(hr)) return hr;
    m_SamplerStates[{Sampler, Type}] = Value;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    Record("SetTextureStageState", {Stage, (DWORD)Type, Value});
    HRESULT hr = Scripted("SetTextureStageState");
    if (FAILED(hr)) return hr;
    m_StageStates[{Stage, Type}] = Value;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    Record("SetTexture", {Stage, P(pTexture)}, {}, 2);
    HRESULT hr = Scripted("SetTexture");
    if (FAILED(hr)) return hr;
    if (Stage >= 8) return D3DERR_INVALIDCALL;
    // The slot holds a reference, so a texture released while bound stays alive, and counted,
    // until it is replaced or the device goes.
    Rebind(m_pTextures[Stage], pTexture);
    return D3D_OK;
}

HRESULT RecordingDevice::SetFVF(DWORD FVF) {
    Record("SetFVF", {FVF});
    HRESULT hr = Scripted("SetFVF");
    if (FAILED(hr)) return hr;
    m_FVF = FVF;
    return D3D_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                         UINT Stride) {
    Record("SetStreamSource", {StreamNumber, P(pStreamData), OffsetInBytes, Stride}, {}, 2);
    HRESULT hr = Scripted("SetStreamSource");
    if (FAILED(hr)) return hr;
    // Only stream 0 is tracked; other streams are recorded but refused.
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    Rebind(m_pStream0, pStreamData);
    m_nStream0Offset = OffsetInBytes;
    m_nStream0Stride = Stride;
    return D3D_OK;
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    Record("SetIndices", {P(pIndexData)}, {}, 1);
    HRESULT hr = Scripted("SetIndices");
    if (FAILED(hr)) return hr;
    Rebind(m_pIndices, pIndexData);
    return D3D_OK;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    const RecordedCall& c = Record("DrawPrimitive", {(DWORD)PrimitiveType, StartVertex, PrimitiveCount});
    // Taken before the outcome is known, so a draw that fails or is refused still has its entry in
    // m_Draws.
    Snapshot(c);
    HRESULT hr = Scripted("DrawPrimitive");
    if (FAILED(hr)) return hr;
    // Direct3D refuses draws outside a scene and without a vertex stream.
    if (!m_bInScene || !m_pStream0) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                              UINT NumVertices, UINT startIndex, UINT primCount) {
    // BaseVertexIndex is signed and is widened with its sign, so a negative base prints as a very
    // large number.
    const RecordedCall& c = Record("DrawIndexedPrimitive", {(DWORD)PrimitiveType, (uint64_t)(int64_t)BaseVertexIndex,
                                                            MinVertexIndex, NumVertices, startIndex, primCount});
    Snapshot(c);
    HRESULT hr = Scripted("DrawIndexedPrimitive");
    if (FAILED(hr)) return hr;
    if (!m_bInScene || !m_pStream0 || !m_pIndices) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// The Direct3D object

namespace {
// Shared by CreateFake and the static methods of FakeD3D, so only one fake can be installed at a
// time.
FakeD3D* g_pInstalled = nullptr;
int g_nCreateCalls = 0;
UINT g_nLastSDK = 0;

// Runs in place of the real creation function. The attempt is counted even with nothing installed,
// when it returns null as a failed creation would. Otherwise the caller receives a reference of
// its own.
IDirect3D9* CreateFake(UINT nSDKVersion) {
    ++g_nCreateCalls;
    g_nLastSDK = nSDKVersion;
    if (!g_pInstalled) return nullptr;
    g_pInstalled->AddRef();
    return g_pInstalled;
}
}  // namespace

FakeD3D::FakeD3D() = default;
FakeD3D::~FakeD3D() {
    // Keeps CreateFake from handing out a destroyed object if the test never calls Uninstall; the
    // override itself stays in place.
    if (g_pInstalled == this) g_pInstalled = nullptr;
}

// Starts the counters afresh. Passing null makes creation fail while still counting the attempts.
void FakeD3D::Install(FakeD3D* pFake) {
    g_pInstalled = pFake;
    g_nCreateCalls = 0;
    g_nLastSDK = 0;
    D3D9Test::SetCreateOverride(&CreateFake);
}

// Restores normal creation but leaves the counters, so they can still be read afterwards.
void FakeD3D::Uninstall() {
    g_pInstalled = nullptr;
    D3D9Test::SetCreateOverride(nullptr);
}

int FakeD3D::CreateCalls() { return g_nCreateCalls; }
UINT FakeD3D::LastSDKVersion() { return g_nLastSDK; }

void FakeD3D::AddMode(UINT nAdapter, D3DFORMAT format, UINT w, UINT h, UINT rate) {
    // Grows the list up to this index. Adding a mode to adapter 2 of an empty list makes three
    // adapters, the first two without modes.
    if (adapters.size() <= nAdapter) adapters.resize(nAdapter + 1);
    adapters[nAdapter].modes[format].push_back(D3DDISPLAYMODE{w, h, rate, format});
}

UINT FakeD3D::GetAdapterCount() {
    // Logs the answer given to each query, so a test can see how often the count was asked for and
    // what it was.
    adapterCountQueries.push_back((UINT)adapters.size());
    return (UINT)adapters.size();
}

UINT FakeD3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (Adapter >= adapters.size()) return 0;
    auto it = adapters[Adapter].modes.find(Format);
    return it == adapters[Adapter].modes.end() ? 0 : (UINT)it->second.size();
}

HRESULT FakeD3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    // The mode count is 0 for an unknown adapter or format, so this one test covers those too, and
    // the lookup below never adds an empty entry.
    if (!pMode || Mode >= GetAdapterModeCount(Adapter, Format)) return D3DERR_INVALIDCALL;
    *pMode = adapters[Adapter].modes[Format][Mode];
    return D3D_OK;
}

HRESULT FakeD3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (FAILED(hrDisplayMode)) return hrDisplayMode;
    if (!pMode || Adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    *pMode = adapters[Adapter].current;
    return D3D_OK;
}

HRESULT FakeD3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    if (!pCaps || Adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    // A temporary device supplies the default capabilities. It has its own link and record, so
    // other devices are untouched, and caps changed on them do not show here.
    RecordingDevice probe;
    probe.GetDeviceCaps(pCaps);
    pCaps->DeviceType = DeviceType;
    pCaps->AdapterOrdinal = Adapter;
    return D3D_OK;
}

HRESULT FakeD3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                              D3DPRESENT_PARAMETERS* pPresentationParameters,
                              IDirect3DDevice9** ppReturnedDeviceInterface) {
    // Logged before any check, so refused attempts are listed too, with empty parameters when none
    // were given.
    CreateAttempt a{Adapter, DeviceType, hFocusWindow, BehaviorFlags, {}};
    if (pPresentationParameters) a.params = *pPresentationParameters;
    attempts.push_back(a);
    if (!pPresentationParameters || !ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
    // Failures are planned per pair of device type and behaviour flags, so a test can refuse one
    // combination and let the fallback succeed. A pair without an entry succeeds.
    auto it = createResults.find({DeviceType, BehaviorFlags});
    if (it != createResults.end() && FAILED(it->second)) return it->second;
    // Each zero dimension is replaced separately: 0x768 gives 800x768. The caller's parameters are
    // not updated.
    UINT w = pPresentationParameters->BackBufferWidth ? pPresentationParameters->BackBufferWidth : 800;
    UINT h = pPresentationParameters->BackBufferHeight ? pPresentationParameters->BackBufferHeight : 600;
    // The list owns the device, and the caller's pointer stays valid when the list grows because
    // only the unique_ptr moves.
    m_Devices.push_back(std::make_unique<RecordingDevice>(w, h));
    *ppReturnedDeviceInterface = m_Devices.back().get();
    return D3D_OK;
}

}  // namespace fake
