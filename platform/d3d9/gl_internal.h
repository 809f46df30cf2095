// Internal classes of the Direct3D 9 device over OpenGL (3.3 core or later; gl_backend.h holds the
// calls that differ between versions). Only platform/d3d9 includes this.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "d3d9.h"
#include "d3d9_counters.h"

// What the devices handed to OpenGL (read through the test hooks), the switch of culling and
// joining small draws, and the switch for scissoring draws to the written part of a target they read.
extern D3D9Counters g_GLCounters;
extern bool g_bGLCulling;
extern bool g_bGLScissorToWritten;
// Bits of the clip planes that clip coordinates lie beyond, with a margin for rounding.
unsigned ClipOutcode(const float* c);
// Direct3D's pixel centres lie on integer coordinates, OpenGL's half a pixel further: positions move
// by this many pixels right and down. A 256th less than half puts an edge through Direct3D pixel
// centres just before OpenGL's, so such a pixel is drawn by Direct3D's top-left rule whatever rule
// the renderer breaks ties with (one step of the usual 8 bits of sub-pixel precision).
constexpr float kPixelShift = 0.5f - 1.0f / 256.0f;

struct SDL_Window;
typedef void* SDL_GLContext;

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

class CGLVertexBuffer : public CRefCounted<IDirect3DVertexBuffer9> {
public:
    CGLVertexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, DWORD dwFVF, D3DPOOL pool);
    ~CGLVertexBuffer() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    CGLDevice* m_pDevice;
    CGLBuffer m_Buffer;
    DWORD m_dwUsage;
    DWORD m_dwFVF;
    D3DPOOL m_Pool;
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

class CGLIndexBuffer : public CRefCounted<IDirect3DIndexBuffer9> {
public:
    CGLIndexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, D3DFORMAT fmt, D3DPOOL pool);
    ~CGLIndexBuffer() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

    CGLDevice* m_pDevice;
    CGLBuffer m_Buffer;
    DWORD m_dwUsage;
    D3DFORMAT m_Format;
    D3DPOOL m_Pool;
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
    ULONG m_nRef = 1;  // own count of an offscreen surface only
    std::vector<BYTE> m_Memory;  // offscreen surface bits
    GLuint m_glFramebuffer = 0;
    GLuint m_glColor = 0;  // back buffer's colour renderbuffer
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
        return m_Written[0] <= 0 && m_Written[1] <= 0 && m_Written[2] >= (LONG)m_nWidth && m_Written[3] >= (LONG)m_nHeight;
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
    CGLTexture(CGLDevice* pDevice, UINT nWidth, UINT nHeight, UINT nLevels, DWORD dwUsage, D3DFORMAT fmt,
               D3DPOOL pool);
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

// Everything the generated shaders depend on; equal keys share one program.
struct PipelineKey {
    struct Stage {
        BYTE colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, resultArg, texCoordIndex;
        BYTE transformCount, projected, pad[2];
    };
    BYTE rhw, diffuse, texCount, stageCount;
    BYTE alphaFunc;  // 0: alpha test off
    BYTE fog;
    BYTE batched;  // the texture factor comes with each vertex (draws joined into one)
    BYTE pad[1];
    Stage stage[8];

    bool operator==(const PipelineKey& o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
};
struct PipelineKeyHash {
    size_t operator()(const PipelineKey& k) const;
};
// Clears what the generated program does not read (an argument its operation ignores), so that
// states that draw alike share one key and one program.
void NormalizePipelineKey(PipelineKey* pKey);
// Builds and links the program of a key; 0 on failure (the reason goes to stderr once).
GLuint BuildPipelineProgram(const PipelineKey& key);

// Uniforms of the generated programs, in four blocks (std140) that change at different rates:
// the matrices of every draw, the texture matrices, the bump matrices, and the rest.
enum UniformPart { UNIFORM_MATRICES, UNIFORM_TEXTURE, UNIFORM_BUMP, UNIFORM_FIXED, UNIFORM_PARTS };
struct UniformMatrices {
    float wvp[16];
    float wv[16];
};
struct UniformTexture {
    float tex[8][16];
};
struct UniformBump {
    float bump[8][4];  // 00, 01, 10, 11
};
struct UniformFixed {
    float tfactor[4];
    float fogColor[4];
    float fog[4];  // start, end, 1 / (end - start), alpha reference / 255
    float viewport[4];  // x, y, 2 / width, 2 / height
    float pixel[4];  // the pixel shift as 2 * shift / width and height of the viewport, and in pixels
};
struct UniformBlock {
    UniformMatrices m;
    UniformTexture t;
    UniformBump b;
    UniformFixed f;
};

class CGLDevice : public IDirect3DDevice9 {
public:
    CGLDevice();
    ~CGLDevice() override;
    ULONG AddRef() override { return ++m_nRef; }
    // At the last reference the device lets go of what it has bound; it is destroyed once the
    // resources made from it are gone too, so a resource released late never finds it deleted.
    ULONG Release() override;
    void AddResource() { ++m_nResources; }
    void ReleaseResource();
    HRESULT Init(SDL_Window* pWindow, D3DDEVTYPE devType, const D3DPRESENT_PARAMETERS& pp);

    D3D9_DEVICE_METHODS(D3D9_DECLARE_OVERRIDE)

    // Shared with the resources.
    bool m_bS3TC = false;
    GLuint m_glDepth = 0;  // the automatic depth-stencil buffer
    UINT m_nDepthWidth = 0, m_nDepthHeight = 0;
    // The hosted back buffer (gl_scale.cpp): bounded by the renderer's limits and 4096 x 4096, drawn
    // at a fraction of the window and, for the last draws of a frame, at its full size.
    UINT MaxTargetSize();
    bool FollowsWindow() const { return m_bFollowWindow; }
    void SetRenderScale(float fScale);
    HRESULT BeginFullResolution();
    void BackBufferSize(UINT* pWidth, UINT* pHeight) const {
        *pWidth = m_pp.BackBufferWidth, *pHeight = m_pp.BackBufferHeight;
    }
    // Makes this device's context current, so that devices on several windows can live side by side.
    void MakeCurrent();
    void ForgetTexture(CGLTexture* pTexture);
    void ForgetVertexArrays(CGLVertexBuffer* pBuffer);
    // A texture's alpha changed: the program may need another key.
    void TextureAlphaChanged() { m_bKeyDirty = true; }
    void ForgetFramebuffer(GLuint glFramebuffer);
    void BindReadFramebuffer(GLuint glFramebuffer);
    // Sends the joined draws still held back; before anything that may change what they read.
    void FlushBatch() {
        if (m_Batch.nVertices) SendBatch();
    }
    // The content id of a texture just filled: that of an earlier texture of equal bits, or a new one.
    unsigned ContentIdOf(CGLTexture* pTexture);
    void ForgetContent(CGLTexture* pTexture);

private:
    enum { kStages = 8, kSamplers = 8 };
    ULONG m_nRef = 1;
    ULONG m_nResources = 0;
    bool m_bUnbinding = false;
    void UnbindAll();
    struct SamplerGL {
        GLint addressU = -1, addressV = -1, magFilter = -1, minFilter = -1;
        DWORD borderColor = 0xFFFFFFFFu;
        bool bBorderSet = false;
        float maxAniso = -1.0f;
    };
    struct GLCache {
        int depthTest = -1, depthMask = -1, blend = -1, cull = -1, scissor = -1;
        GLenum depthFunc = 0, blendSrc = 0, blendDst = 0, blendEq = 0, cullFace = 0;
        GLuint program = 0, drawFramebuffer = 0, readFramebuffer = 0, vao = 0;
        GLint viewport[4] = {-1, -1, -1, -1};
        float depthRange[2] = {-1.0f, -1.0f};
        GLint scissorBox[4] = {-1, -1, -1, -1};
        GLuint texture[kSamplers] = {};
    };

    void SetDefaultStates();
    bool PrepareDraw(bool bIndexed);
    // Consecutive small draws that differ only in their world matrix and texture factor are joined:
    // their vertices, moved to world space on the CPU, are appended to one run drawn with the world
    // matrix identity and the factor carried by each vertex. False when the draw cannot join.
    bool JoinBatch(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed);
    void SendBatch();
    GLuint ProgramFor(const PipelineKey& key);
    GLuint BatchProgram();
    void UpdateKey();  // m_Key, m_nStageCount and m_bAlphaOne of the current states
    void BindProgramAndTextures(GLuint prog, GLuint vao, int nStages);
    // Where the vertices of a draw lie in the stream's copy in memory.
    struct VertexSource {
        const BYTE* pIndices;
        bool b32;
        long long nBase;
        const BYTE* pVertices;
        size_t nSize, nOffset, nStride, nBytes;
        // The i-th vertex the draw reads; null when it lies outside the buffer.
        const BYTE* At(GLsizei i) const;
    };
    bool ReadVertices(GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed, VertexSource* pSource);
    GLsizeiptr RingAllocate(GLsizeiptr nSize);
    void ApplyFixedState();
    void ApplyViewport();
    void ApplySamplers();
    void UpdateMatrices();
    void UpdateUniforms();
    void UploadUniformPart(int nPart, const void* pData, GLsizeiptr nSize);
    GLuint CurrentProgram();
    GLuint GetVertexArray(bool bIndexed);
    // Large indexed triangle lists (gl_chunks.cpp): the index runs of [nAt, nAt + nCount) of the draw
    // that may reach the target, in m_RunCounts and m_RunOffsets (byte offsets) with m_RunBases;
    // -1 when the whole range is to be drawn (nothing left out, or no boxes known).
    int VisibleRuns(GLsizei nAt, GLsizei nCount, INT nBaseVertex, UINT nFirst);
    struct ChunkKey {
        unsigned nIndexSerial, nVertexSerial;
        INT nBaseVertex;
        UINT nOffset, nStride, nPosition;
        bool operator==(const ChunkKey&) const = default;
    };
    struct ChunkKeyHash {
        size_t operator()(const ChunkKey& k) const;
    };
    struct ChunkBoxes {
        unsigned nIndexWrites = 0, nVertexWrites = 0;
        bool bBuilt = false;
        std::vector<float> box;  // min xyz, max xyz of each chunk; NaN first: never left out
    };
    const ChunkBoxes* BoxesFor(INT nBaseVertex);
    bool BoxBeyondPlane(const float* box) const;
    std::unordered_map<ChunkKey, ChunkBoxes, ChunkKeyHash> m_ChunkBoxes;
    enum { kMaxRuns = 256 };
    int m_nRuns = 0;
    GLsizei m_RunCounts[kMaxRuns] = {};
    const void* m_RunOffsets[kMaxRuns] = {};
    GLint m_RunBases[kMaxRuns] = {};
    // True when no vertex of a small draw can reach the target: all lie beyond one clip plane.
    bool CannotReachTarget(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed);
    // Where a draw writes and what it reads of a followed target (gl_written.cpp). The first gives
    // how many times to draw (once per scissor box, ScissorPass before each), 0 when the draw can
    // change no pixel (nothing to do), -1 when it cannot be drawn.
    int PrepareDrawAt(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed);
    // Pass n of the draw: its vertices [*pAt, *pAt + *pCount) of the draw's sequence, the scissor box or
    // query it needs set; EndPass closes the query.
    void BeginPass(int nPass, GLsizei* pAt, GLsizei* pCount);
    void EndPass(int nPass);
    bool ScissorToWritten(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed);
    // bMayCount: the draw may go in parts counted by occlusion queries (not for a joined draw).
    void NoteWritten(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed,
                     bool bMayCount = true);
    void ResolveWritten(CGLSurface* pSurface);
    int m_nScissorBoxes = -1;  // -1: the current draw is not scissored
    enum { kMaxScissorBoxes = 9 * CGLSurface::kMaxRects };
    GLint m_ScissorBoxes[kMaxScissorBoxes][4] = {};
    // Otherwise the draw goes in parts, each counted by its query slot (-1: none).
    struct DrawPart {
        GLsizei nAt, nCount;
        int nSlot;
    };
    enum { kMaxParts = 16, kQuerySlots = 256 };
    DrawPart m_Parts[kMaxParts] = {};
    int m_nParts = 1;
    GLuint m_glQueries[kQuerySlots] = {};
    unsigned m_QuerySerial[kQuerySlots] = {};  // the use a slot serves now, so a reused one is told apart
    unsigned m_nQuerySerial = 0;
    int m_nNextQuery = 0;
    void ShiftedClip(const BYTE* pVertex, float* c) const;
    void ShiftedClipOf(const float* pPosition, float* c) const;  // of a model-space position
    // Direct3D's scissor rectangle (gl_scissor.cpp). UserScissor gives it cut to the target, when the
    // test is on; ApplyUserScissor sets it for a draw the device does not scissor itself, and
    // ClipScissorBoxes cuts the device's own boxes to it (false when none is left).
    RECT m_ScissorRect{};
    bool UserScissor(LONG* r) const;
    void ApplyUserScissor();
    bool ClipScissorBoxes();
    // Its edges as clip-space planes of the current viewport, for culling: bits 64 to 512.
    float m_ScissorPlane[4] = {};
    bool m_bScissorPlanes = false;
    void UpdateScissorPlanes();
    unsigned ScissorOutcode(const float* c) const;
    void SetDepthMask(bool b);
    void SetEnable(GLenum cap, int* pCache, bool b);
    void SetScissor(GLint x, GLint y, GLint w, GLint h);
    void BindDrawFramebuffer(GLuint glFramebuffer);
    void MarkUniforms(int nPart) { m_nUniformsDirty |= 1u << nPart; }

    // The window may be destroyed before the device: it is looked up by id, and a hidden window of
    // the device's own then carries the context so that releasing resources still works.
    bool WindowAlive();
    SDL_Window* m_pWindow = nullptr;
    unsigned m_nWindowID = 0;
    SDL_Window* m_pSpareWindow = nullptr;
    SDL_GLContext m_Context = nullptr;
    bool m_bFullscreen = false;
    // A windowed device created without a back-buffer size follows its window's size: before a
    // frame, a window of another size gets a back buffer (and depth buffer) of that size.
    bool m_bFollowWindow = false;
    void FollowWindowSize();
    void BoundedSize(int w, int h, float fScale, UINT* pWidth, UINT* pHeight);
    void EndFullResolution();
    UINT m_nMaxTarget = 0;
    // A window larger than the bounded back buffer gets its picture through the X server, which
    // scales it up (gl_present_x11.cpp): OpenGL then never draws into that window, whose buffers
    // would be as large as the window. The context lives on the spare window instead.
    struct ServerPresent;
    ServerPresent* m_pServerPresent = nullptr;
    SDL_Window* ContextDrawable(SDL_Window* pWindow, const D3DPRESENT_PARAMETERS& pp);
    bool StartServerPresent();
    bool PresentThroughServer(int w, int h);
    void EndServerPresent();
    float m_fRenderScale = 1.0f;
    GLuint m_glFullFramebuffer = 0, m_glFullColor = 0, m_glSavedFramebuffer = 0;
    UINT m_nFullWidth = 0, m_nFullHeight = 0;
    D3DDEVTYPE m_DevType = D3DDEVTYPE_HAL;
    D3DPRESENT_PARAMETERS m_pp{};
    CGLSurface* m_pBackBuffer = nullptr;
    CGLSurface* m_pRenderTarget = nullptr;  // holds a reference unless it is the back buffer
    D3DVIEWPORT9 m_Viewport{};

    DWORD m_RenderState[256] = {};
    DWORD m_StageState[kStages][33] = {};
    DWORD m_SamplerState[kSamplers][14] = {};
    D3DMATRIX m_World{}, m_View{}, m_Projection{}, m_TexMatrix[kStages]{};
    D3DMATERIAL9 m_Material{};
    IDirect3DBaseTexture9* m_pTexture[kSamplers] = {};
    DWORD m_dwFVF = 0;
    FVFLayout m_Layout;
    CGLVertexBuffer* m_pStream = nullptr;
    UINT m_nStreamOffset = 0, m_nStreamStride = 0;
    CGLIndexBuffer* m_pIndices = nullptr;

    bool m_bMatricesDirty = true;
    bool m_bSamplersDirty = true;
    bool m_bKeyDirty = true;  // a state the pipeline key depends on changed since the last draw
    GLuint m_glCurrentProgram = 0;
    // The current states give every fragment alpha 1 exactly: alpha testing cannot reject and
    // source-alpha blending leaves the source as it is, so neither is done.
    bool m_bAlphaOne = false;
    bool StageTextureOpaque(int nStage) const;
    // The fragment alpha that the stage cascade gives for certain, NaN when it depends on the
    // fragment; nZeroStage (-1: none) is a stage whose texture is taken to read alpha 0.
    float CascadeAlpha(int nZeroStage) const;
    bool EvaluateAlphaOne() const { return CascadeAlpha(-1) == 1.0f; }
    int m_nStageCount = 0;  // stages the current program reads
    unsigned m_nUniformsDirty = 0;  // one bit per UniformPart
    UniformBlock m_Uniforms{};
    // Uniforms go to a persistently mapped ring, a fresh slot for each part whenever it changes, so
    // that no draw waits for the one before it to finish reading them; fences guard each quarter.
    enum { kRingQuarters = 4 };
    GLuint m_glUniformBuffer = 0;
    BYTE* m_pUniformRing = nullptr;
    GLsizeiptr m_nRingSize = 0, m_nRingAlign = 256, m_nRingOffset = -1, m_nRingEnd = 0;
    GLsync m_RingFences[kRingQuarters] = {};
    GLuint m_glSamplers[kSamplers] = {};
    SamplerGL m_SamplerGL[kSamplers];
    GLuint m_glWhite = 0;  // sampled by stages without a texture
    std::unordered_map<PipelineKey, GLuint, PipelineKeyHash> m_Programs;
    PipelineKey m_Key{};  // of m_glCurrentProgram
    bool m_bProgramFound = false, m_bBatchProgramFound = false;  // for m_Key
    GLuint m_glBatchProgram = 0;
    GLCache m_gl;
    struct Batch {
        DWORD fvf = 0;
        FVFLayout layout;
        UINT nStride = 0;  // the vertex's own bytes, then the factor (4 bytes)
        GLuint program = 0;
        bool bAlphaOne = false;
        int nStages = 0;
        UINT nVertices = 0;
        std::vector<BYTE> vertices;  // sized once; never grows
    } m_Batch;
    struct BatchArray {
        DWORD fvf;
        GLuint vao;
    };
    std::vector<BatchArray> m_BatchArrays;  // reading the ring, one per vertex format
    bool m_bBatchMatricesBound = false;  // the bound matrices are those of a run (world identity)
    std::unordered_multimap<unsigned long long, CGLTexture*> m_Contents;  // by hash of the bits
    unsigned m_nLastContentId = 0;
};
