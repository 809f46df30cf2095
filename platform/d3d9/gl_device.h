// The Direct3D 9 device over OpenGL. Its layers, each in files of its own:
//   the interface methods and the state translation: gl_device.cpp and gl_state.{h,cpp} - they
//     record and validate states and map them to a pipeline key and OpenGL values, and make no
//     OpenGL call;
//   the one draw path (gl_draw.cpp), with each optimisation pass behind one call of it and on a
//     switch of its own (g_GLPasses): culling small draws (gl_cull.cpp), joining small draws
//     (gl_join.cpp), culling runs of large draws (gl_chunks.cpp), the scissor rectangle's edges as
//     culling planes (gl_scissor.cpp), scissoring draws that read a target to its written part
//     (gl_written.cpp);
//   the OpenGL calls: gl_backend.{h,cpp} and gl_backend_state.cpp (CGLBackend);
//   around them the device's context, window and Present (gl_context.cpp), the hosted back buffer
//   (gl_scale.cpp), its present through the X server (gl_present_x11.cpp) with the overlay layer
//   (gl_overlay.cpp), the resources (gl_resources.cpp) and the generated programs (gl_pipeline.cpp).
#pragma once

#include <unordered_map>

#include "gl_backend.h"
#include "gl_state.h"

struct SDL_Window;
typedef void* SDL_GLContext;

// Points a vertex-array object at a buffer with the attributes of a vertex format; a joined run
// adds its texture factor after the vertex's own bytes (attribute 10).
void PointVertexArray(GLuint vao, const FVFLayout& l, GLuint glVertices, UINT nOffset, GLsizei nStride,
                      GLuint glIndices, bool bFactor, GLuint* pBound);

class CGLDevice : public IDirect3DDevice9, private CD3DState {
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
    void ForgetTexture(CGLTexture* pTexture) { m_gl.ForgetTexture(pTexture->m_glName); }
    void ForgetVertexArrays(CGLVertexBuffer* pBuffer);
    // A texture's alpha changed: the program may need another key.
    void TextureAlphaChanged() { m_bKeyDirty = true; }
    void ForgetFramebuffer(GLuint glFramebuffer) { m_gl.ForgetFramebuffer(glFramebuffer); }
    // Sends the joined draws still held back; before anything that may change what they read.
    void FlushBatch() {
        if (m_Batch.nVertices) SendBatch();
    }
    // The content id of a texture just filled: that of an earlier texture of equal bits, or a new one.
    unsigned ContentIdOf(CGLTexture* pTexture);
    void ForgetContent(CGLTexture* pTexture);

  private:
    // ---- the device, its context and window (gl_context.cpp) ----
    ULONG m_nRef = 1;
    ULONG m_nResources = 0;
    bool m_bUnbinding = false;
    void UnbindAll();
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
    // A window larger than its back buffer gets its picture through the X server, which scales it
    // up (gl_present_x11.cpp): OpenGL then never draws into that window. For a window too large
    // for OpenGL's buffers of its size, the context lives on the spare window instead.
    struct ServerPresent;
    ServerPresent* m_pServerPresent = nullptr;
    SDL_Window* ContextDrawable(SDL_Window* pWindow, const D3DPRESENT_PARAMETERS& pp);
    // bSpare: the context moves to the spare window (a window too large for OpenGL's buffers);
    // else it stays on the window, into which OpenGL then no longer draws.
    bool StartServerPresent(bool bSpare);
    bool m_bContextOnSpare = false;
    // Whether this window's pictures go through the server now: windows larger than the bound, and
    // (where the server can) a back buffer drawn at a fraction of the window.
    bool ServerPresentFor(int w, int h);
    bool m_bServerFailed = false;  // the server cannot: not asked again for a scaled back buffer
    bool PresentThroughServer(int w, int h);
    void EndServerPresent();
    float m_fRenderScale = 1.0f;
    GLuint m_glFullFramebuffer = 0, m_glFullColor = 0, m_glSavedFramebuffer = 0;
    UINT m_nFullWidth = 0, m_nFullHeight = 0;
    // Where the server scales the picture, the last draws of a frame go into a layer of the window's
    // size instead, transparent but for the boxes they drew, which alone are read back and laid over
    // the scaled picture by the server (gl_overlay.cpp).
    bool m_bOverlayLayer = false;  // drawing into the layer now
    bool m_bLayerClear = false;    // the layer is transparent outside the boxes noted
    enum { kOverlayBoxes = 4 };
    RECT m_OverlayBoxes[kOverlayBoxes]{};
    int m_nOverlayBoxes = 0;
    bool ServerOverlays() const;  // the server can lay a layer with alpha over the window
    bool BeginOverlayLayer();
    void NoteOverlayDraw(const DrawCall& d);
    void AddOverlayBox(RECT r);
    void ClearOverlayBoxes();
    D3DDEVTYPE m_DevType = D3DDEVTYPE_HAL;
    D3DPRESENT_PARAMETERS m_pp{};
    CGLSurface* m_pBackBuffer = nullptr;
    void BindDrawFramebuffer(GLuint glFramebuffer) { m_gl.BindDrawFramebuffer(glFramebuffer); }

    // ---- the OpenGL side ----
    CGLBackend m_gl;

    // ---- the one draw path (gl_draw.cpp) ----
    HRESULT Draw(const DrawCall& d);
    // The program, vertex array, textures, samplers, fixed states, viewport and uniforms of the
    // current states; false when the draw cannot be made.
    bool PrepareDraw(const DrawCall& d);
    GLuint ProgramFor(const PipelineKey& key);
    GLuint CurrentProgram();
    GLuint BatchProgram();
    // The key's programs are looked up again after the key changed.
    void UpdateProgramKey() {
        if (UpdateKey()) m_bProgramFound = m_bBatchProgramFound = false;
    }
    void BindProgramAndTextures(GLuint prog, GLuint vao, int nStages);
    void ApplySamplers();
    void ApplyViewport();
    void UpdateUniforms();
    GLuint GetVertexArray(bool bIndexed);
    std::unordered_map<PipelineKey, GLuint, PipelineKeyHash> m_Programs;
    GLuint m_glCurrentProgram = 0;
    bool m_bProgramFound = false, m_bBatchProgramFound = false;  // for m_Key
    GLuint m_glBatchProgram = 0;

    // ---- pass: small draws that cannot reach the target (gl_cull.cpp) ----
    // True when no vertex of a small draw can reach the target: all lie beyond one clip plane or
    // scissor edge, or its triangles cover no pixel centre.
    bool CullSmallDraw(const DrawCall& d);

    // ---- pass: joining small draws (gl_join.cpp) ----
    // Consecutive small draws that differ only in their world matrix and texture factor are joined:
    // their vertices, moved to world space on the CPU, are appended to one run drawn with the world
    // matrix identity and the factor carried by each vertex. False when the draw cannot join.
    bool JoinDraw(const DrawCall& d);
    void SendBatch();
    void InitBatch();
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
    bool m_bBatchMatricesBound = false;     // the bound matrices are those of a run (world identity)

    // ---- pass: runs of large indexed triangle lists beyond a clip plane (gl_chunks.cpp) ----
    // The index runs of [nAt, nAt + nCount) of the draw that may reach the target, in m_RunCounts and
    // m_RunOffsets (byte offsets) with m_RunBases; -1 when the whole range is to be drawn (nothing
    // left out, or no boxes known).
    int VisibleRuns(const DrawCall& d, GLsizei nAt, GLsizei nCount);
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

    // ---- pass: the scissor rectangle's edges as culling planes (gl_scissor.cpp) ----
    // Its edges as clip-space planes of the current viewport, for culling: bits 64 to 512.
    float m_ScissorPlane[4] = {};
    bool m_bScissorPlanes = false;
    void UpdateScissorPlanes();
    unsigned ScissorOutcode(const float* c) const;
    // The scissor rectangle for a draw the device does not scissor itself, and the device's own
    // boxes cut to it (false when none is left).
    void ApplyUserScissor();
    bool ClipScissorBoxes();

    // ---- pass: draws reading a target kept to its written part (gl_written.cpp) ----
    // Where a draw writes and what it reads of a followed target. The first gives how many times to
    // draw (once per scissor box, BeginPass before each), 0 when the draw can change no pixel, -1 when
    // it cannot be drawn.
    int PrepareDrawAt(const DrawCall& d);
    // Pass n of the draw: its vertices [*pAt, *pAt + *pCount) of the draw's sequence, the scissor box or
    // query it needs set; EndPass closes the query.
    void BeginPass(int nPass, GLsizei* pAt, GLsizei* pCount);
    void EndPass(int nPass);
    bool ScissorToWritten(const DrawCall& d);
    // bMayCount: the draw may go in parts counted by occlusion queries (not for a joined draw).
    void NoteWritten(const DrawCall& d, bool bMayCount = true);
    void ResolveWritten(CGLSurface* pSurface);
    int m_nScissorBoxes = -1;  // -1: the current draw is not scissored
    enum { kMaxScissorBoxes = 9 * CGLSurface::kMaxRects };
    GLint m_ScissorBoxes[kMaxScissorBoxes][4] = {};
    // Otherwise the draw goes in parts, each counted by its query slot (-1: none).
    struct DrawPart {
        GLsizei nAt, nCount;
        int nSlot;
    };
    enum { kMaxParts = 16, kQuerySlots = CGLBackend::kQuerySlots };
    DrawPart m_Parts[kMaxParts] = {};
    int m_nParts = 1;
    unsigned m_QuerySerial[kQuerySlots] = {};  // the use a slot serves now, so a reused one is told apart
    unsigned m_nQuerySerial = 0;
    int m_nNextQuery = 0;

    // Textures of equal content (gl_resources.cpp), by hash of the bits.
    std::unordered_multimap<unsigned long long, CGLTexture*> m_Contents;
    unsigned m_nLastContentId = 0;
};
