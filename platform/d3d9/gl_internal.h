// Resources of the Direct3D 9 device over OpenGL (3.3 core or later) and what every layer of the
// device shares: gl_state.h records and translates the Direct3D states, gl_device.h is the device
// with its one draw path and optimisation passes, gl_backend.h holds every OpenGL call. Only
// platform/d3d9 includes this.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "d3d9.h"
#include "d3d9_counters.h"

// What the devices handed to OpenGL (read through the test hooks).
extern D3D9Counters g_GLCounters;
// The optimisation passes of the device, each on its own switch (all on by default; the test hooks
// turn them off to compare pictures). None changes a picture, but for the rounding of our own DXT3
// decoding, within 1 of 255 of the renderer's.
struct GLPassSwitches {
    bool bCullSmall = true;         // small draws none of whose vertices can reach the target
    bool bJoin = true;              // consecutive small draws joined into one
    bool bCullChunks = true;        // runs of large indexed draws that lie beyond a clip plane
    bool bCullScissorRect = true;   // the scissor rectangle's edges culling like clip planes
    bool bScissorToWritten = true;  // draws reading a target's alpha kept to its written part
    bool bDecodeDXT3 = true;        // DXT3 stored decoded on software renderers (textures made later)
};
extern GLPassSwitches g_GLPasses;
// Bits of the clip planes that clip coordinates lie beyond, with a margin for rounding.
unsigned ClipOutcode(const float* c);
// Direct3D's pixel centres lie on integer coordinates, OpenGL's half a pixel further: positions move
// by this many pixels right and down. A 256th less than half puts an edge through Direct3D pixel
// centres just before OpenGL's, so such a pixel is drawn by Direct3D's top-left rule whatever rule
// the renderer breaks ties with (one step of the usual 8 bits of sub-pixel precision).
constexpr float kPixelShift = 0.5f - 1.0f / 256.0f;

class CGLDevice;

// COM-style reference count shared by every object of the device.
template <class Base>
class CRefCounted : public Base {
  public:
    ULONG AddRef() override { return ++m_nRef; }
    ULONG Release() override {
        ULONG n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }

  protected:
    ULONG m_nRef = 1;
};

// Vertex layout of a flexible vertex format: byte offsets, -1 when absent.
struct FVFLayout {
    bool bRHW = false;
    int nPosition = 0;
    int nDiffuse = -1;
    int nTexCount = 0;
    int nTex[8] = {};
    UINT nStride = 0;
};
bool DecodeFVF(DWORD dwFVF, FVFLayout* pLayout);

struct GLFormatInfo {
    GLenum internalFormat;
    GLenum format;  // 0 for compressed storage
    GLenum type;
    UINT nBytesPerPixel;  // 0 for block-compressed formats
    bool bCompressed;
    bool bDecodeDXT3;  // stored as RGBA8, blocks decoded on upload
};
bool GetGLFormat(D3DFORMAT fmt, bool bS3TC, GLFormatInfo* pInfo);
// Bytes per row and total bytes of one level of a texture or surface in Direct3D's layout.
UINT FormatPitch(D3DFORMAT fmt, UINT nWidth);
UINT FormatRows(D3DFORMAT fmt, UINT nHeight);
// Whether DXT3 textures are best stored decoded on the current renderer (a pass of its own).
bool DecodeDXT3Here();
// Decodes DXT3 blocks into rows of R, G, B, A bytes.
void DecodeDXT3(const BYTE* pBlocks, UINT nWidth, UINT nHeight, BYTE* pRGBA);

class CGLBuffer {
  public:
    GLuint m_glName = 0;
    unsigned m_nSerial = 0;  // unique for the process's life, unlike OpenGL names, which are reused
    UINT m_nSize = 0;
    std::vector<BYTE> m_Shadow;
    bool m_bLocked = false;
    UINT m_nLockOffset = 0;
    UINT m_nLockSize = 0;
    bool m_bDiscard = false;
    unsigned m_nWrites = 0;  // unlocks so far: what was learnt of the contents holds while it stays

    void Create(UINT nSize, DWORD dwUsage);
    void Destroy();
    HRESULT Lock(UINT nOffset, UINT nSize, void** ppData, DWORD dwFlags);
    HRESULT Unlock();
};

// A vertex or index buffer: its store, with the usage and pool it was made with.
template <class Base>
class CGLBufferResource : public CRefCounted<Base> {
  public:
    CGLBufferResource(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, D3DPOOL pool);
    ~CGLBufferResource() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;

    CGLDevice* m_pDevice;
    CGLBuffer m_Buffer;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
};

class CGLVertexBuffer : public CGLBufferResource<IDirect3DVertexBuffer9> {
  public:
    CGLVertexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, DWORD dwFVF, D3DPOOL pool);
    ~CGLVertexBuffer() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    DWORD m_dwFVF;
    // Vertex-array objects that read this buffer, one per vertex format, offset, stride and index
    // buffer it is drawn with, so that drawing another mesh binds one object instead of re-pointing one.
    struct VertexArray {
        DWORD fvf;
        UINT nOffset;
        GLsizei nStride;
        unsigned nIndexSerial;  // 0: no index buffer
        GLuint vao;
    };
    enum { kMaxVertexArrays = 8 };
    std::vector<VertexArray> m_VertexArrays;
};

class CGLIndexBuffer : public CGLBufferResource<IDirect3DIndexBuffer9> {
  public:
    CGLIndexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, D3DFORMAT fmt, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
    UINT IndexBytes() const { return m_Format == D3DFMT_INDEX32 ? 4 : 2; }

    D3DFORMAT m_Format;
};

class CGLTexture;

// A surface: a level of a texture, the back buffer, or plain memory for reading frames back.
class CGLSurface : public IDirect3DSurface9 {
  public:
    enum Kind { KIND_TEXTURE_LEVEL, KIND_BACKBUFFER, KIND_OFFSCREEN };
    CGLSurface(Kind kind, CGLDevice* pDevice, CGLTexture* pTexture, UINT nLevel, UINT nWidth, UINT nHeight,
               D3DFORMAT fmt, DWORD dwUsage, D3DPOOL pool);
    ~CGLSurface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    // The framebuffer that draws into this surface (made on first use), 0 when it cannot be one.
    GLuint GetFramebuffer();

    Kind m_Kind;
    CGLDevice* m_pDevice;
    CGLTexture* m_pTexture;  // container of a texture level
    UINT m_nLevel;
    UINT m_nWidth, m_nHeight;
    D3DFORMAT m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    ULONG m_nRef = 1;            // own count of an offscreen surface only
    std::vector<BYTE> m_Memory;  // offscreen surface bits
    GLuint m_glFramebuffer = 0;
    GLuint m_glColor = 0;     // back buffer's colour renderbuffer
    GLuint m_glOwnDepth = 0;  // depth for a target larger than the device's depth buffer

    // Outside the pixels [x0, x1) x [y0, y1) this target's alpha is 0: the part written since its last
    // clear of the whole target to alpha 0. Unknown (the whole target) until such a clear. The written
    // part lies in the union of m_Rects, of which m_Written is the bounding box.
    enum { kMaxRects = 8 };
    LONG m_Written[4] = {0, 0, INT_MAX, INT_MAX};
    LONG m_Rects[kMaxRects][4] = {{0, 0, INT_MAX, INT_MAX}};
    int m_nRects = 1;
    // Only a texture target with alpha is followed: no other surface is read as a texture.
    bool AlphaFollowed() const { return m_Kind == KIND_TEXTURE_LEVEL && m_Format == D3DFMT_A8R8G8B8; }
    bool WrittenWhole() const {
        return m_Written[0] <= 0 && m_Written[1] <= 0 && m_Written[2] >= (LONG)m_nWidth &&
               m_Written[3] >= (LONG)m_nHeight;
    }
    bool WrittenEmpty() const { return m_nRects == 0; }
    // A clear of the whole target: alpha 0 everywhere (bEmpty) or unknown.
    void SetWrittenWhole(bool bEmpty) {
        m_Written[0] = m_Written[1] = 0;
        m_Written[2] = m_Written[3] = bEmpty ? 0 : INT_MAX;
        memcpy(m_Rects[0], m_Written, sizeof(m_Written));
        m_nRects = bEmpty ? 0 : 1;
        m_nPending = 0;
    }
    void AddWritten(const LONG* r);  // gl_written.cpp
    // Parts of draws into this target that grow the written rectangle only if the renderer found a
    // sample of them to pass the depth test (an occlusion query of the device, read when needed).
    struct PendingWrite {
        LONG rect[4];
        int nSlot;
        unsigned nSerial;
    };
    enum { kMaxPending = 32 };
    PendingWrite m_Pending[kMaxPending];
    int m_nPending = 0;
    // A draw has been scissored to what it reads of this target: its writes are worth counting.
    bool m_bReadByAlpha = false;
};

class CGLTexture : public CRefCounted<IDirect3DTexture9> {
  public:
    CGLTexture(CGLDevice* pDevice, UINT nWidth, UINT nHeight, UINT nLevels, DWORD dwUsage, D3DFORMAT fmt, D3DPOOL pool);
    ~CGLTexture() override;
    bool Init();

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_nLevels; }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    UINT LevelWidth(UINT nLevel) const { return (m_nWidth >> nLevel) ? (m_nWidth >> nLevel) : 1; }
    UINT LevelHeight(UINT nLevel) const { return (m_nHeight >> nLevel) ? (m_nHeight >> nLevel) : 1; }

    CGLDevice* m_pDevice;
    UINT m_nWidth, m_nHeight, m_nLevels;
    DWORD m_dwUsage;
    D3DFORMAT m_Format;
    D3DPOOL m_Pool;
    GLFormatInfo m_GL{};
    GLuint m_glName = 0;
    std::vector<CGLSurface*> m_Surfaces;
    std::vector<std::vector<BYTE>> m_Shadow;  // Direct3D-layout bits of each level, made on first lock
    std::vector<BYTE> m_Decoded;
    int m_nLockedLevel = -1;
    // Every texel of every level has alpha 255 (a format without alpha always has): a stage reading
    // it then yields alpha 1 exactly, which lets the device drop an alpha test that cannot fail.
    bool m_bOpaque = false;
    std::vector<bool> m_LevelOpaque;
    void NoteLevelAlpha(UINT nLevel);
    // Textures of equal content share a non-zero id, so that drawing with one or the other is the
    // same; 0 while some level has never been filled, and for render targets.
    unsigned m_nContentId = 0;
    unsigned long long m_nContentHash = 0;
    void NoteContent();
};
