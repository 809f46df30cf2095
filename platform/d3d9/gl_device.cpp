// The Direct3D 9 device over an OpenGL 3.3 core context or later: states, targets and draws.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "platform/win32/win32_internal.h"
#include "gl_backend.h"
#include "gl_internal.h"

namespace {

void Identity(D3DMATRIX* m) {
    memset(m, 0, sizeof(*m));
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
}

float AsFloat(DWORD dw) {
    float f;
    memcpy(&f, &dw, sizeof(f));
    return f;
}

void ColorToFloats(D3DCOLOR c, float* out) {
    out[0] = (float)((c >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((c >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(c & 0xFF) / 255.0f;
    out[3] = (float)((c >> 24) & 0xFF) / 255.0f;
}

GLenum BlendFactor(DWORD d3d) {
    switch (d3d) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

GLenum BlendEquation(DWORD op) {
    // Blend operations: 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max.
    switch (op) {
        case 2: return GL_FUNC_SUBTRACT;
        case 3: return GL_FUNC_REVERSE_SUBTRACT;
        case 4: return GL_MIN;
        case 5: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

GLint AddressMode(DWORD a) {
    switch (a) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        // Mirrored once needs OpenGL 4.4; before it, mirroring throughout is the nearest.
        case D3DTADDRESS_MIRRORONCE: return g_GLCaps.bMirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE t, UINT nPrims, GLsizei* pCount) {
    switch (t) {
        case D3DPT_POINTLIST: *pCount = (GLsizei)nPrims; return GL_POINTS;
        case D3DPT_LINELIST: *pCount = (GLsizei)(nPrims * 2); return GL_LINES;
        case D3DPT_LINESTRIP: *pCount = (GLsizei)(nPrims + 1); return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: *pCount = (GLsizei)(nPrims * 3); return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: *pCount = (GLsizei)(nPrims + 2); return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: *pCount = (GLsizei)(nPrims + 2); return GL_TRIANGLE_FAN;
        default: *pCount = 0; return GL_NONE;
    }
}

// Draws of at most this many vertices are tested on the CPU before they go to OpenGL.
const GLsizei kCullMaxVertices = 64;
// Draws of at most this many vertices may be joined; a run holds at most this many bytes (well
// inside a quarter of the ring it is sent through).
const GLsizei kBatchMaxVertices = 64;
const UINT kBatchMaxBytes = 256u << 10;

}  // namespace

D3D9Counters g_GLCounters{};
bool g_bGLCulling = true;

CGLDevice::CGLDevice() = default;

ULONG CGLDevice::Release() {
    ULONG n = --m_nRef;
    if (n == 0) {
        m_bUnbinding = true;
        UnbindAll();
        m_bUnbinding = false;
        if (m_nRef == 0 && m_nResources == 0) delete this;
    }
    return n;
}

void CGLDevice::ReleaseResource() {
    --m_nResources;
    if (m_nResources == 0 && m_nRef == 0 && !m_bUnbinding) delete this;
}

bool CGLDevice::WindowAlive() { return m_pWindow && SDL_GetWindowFromID(m_nWindowID) == m_pWindow; }

void CGLDevice::MakeCurrent() {
    if (!m_Context || SDL_GL_GetCurrentContext() == m_Context) return;
    if (WindowAlive() && !m_pServerPresent) {
        SDL_GL_MakeCurrent(m_pWindow, m_Context);
        return;
    }
    if (!m_pSpareWindow) m_pSpareWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_pSpareWindow) SDL_GL_MakeCurrent(m_pSpareWindow, m_Context);
}

void CGLDevice::UnbindAll() {
    MakeCurrent();
    FlushBatch();
    for (int i = 0; i < kSamplers; ++i) SetTexture((DWORD)i, nullptr);
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    if (m_pRenderTarget && m_pRenderTarget != m_pBackBuffer) {
        CGLSurface* p = m_pRenderTarget;
        m_pRenderTarget = m_pBackBuffer;
        p->Release();
    }
}

CGLDevice::~CGLDevice() {
    if (m_Context) {
        MakeCurrent();
        for (auto& it : m_Programs) glDeleteProgram(it.second);
        for (const BatchArray& a : m_BatchArrays) glDeleteVertexArrays(1, &a.vao);
        if (m_glQueries[0]) glDeleteQueries(kQuerySlots, m_glQueries);
        for (GLsync f : m_RingFences)
            if (f) glDeleteSync(f);
        GLDeleteRing(m_glUniformBuffer, m_pUniformRing);
        glDeleteSamplers(kSamplers, m_glSamplers);
        if (m_glWhite) glDeleteTextures(1, &m_glWhite);
        EndFullResolution();
        if (m_glFullFramebuffer) glDeleteFramebuffers(1, &m_glFullFramebuffer);
        if (m_glFullColor) glDeleteRenderbuffers(1, &m_glFullColor);
        delete m_pBackBuffer;
        if (m_glDepth) glDeleteRenderbuffers(1, &m_glDepth);
        SDL_GL_MakeCurrent(WindowAlive() ? m_pWindow : m_pSpareWindow, nullptr);
        SDL_GL_DeleteContext(m_Context);
    }
    EndServerPresent();
    if (m_pSpareWindow) SDL_DestroyWindow(m_pSpareWindow);
    if (m_bFullscreen && WindowAlive()) SDL_SetWindowFullscreen(m_pWindow, 0);
}

HRESULT CGLDevice::Init(SDL_Window* pWindow, D3DDEVTYPE devType, const D3DPRESENT_PARAMETERS& pp) {
    m_pWindow = pWindow;
    m_nWindowID = SDL_GetWindowID(pWindow);
    m_DevType = devType;
    m_pp = pp;
    if (!(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_OPENGL)) return D3DERR_NOTAVAILABLE;

    // A host may destroy its window while the scene loads: then there is nothing to draw into,
    // and the run ends as the window layer notices.
    if (Win32Internal_HostWindowGone(pWindow)) return D3DERR_NOTAVAILABLE;
    // The context first: a display without OpenGL 3.3 core fails before the window is touched. The
    // driver gives its highest core version for the request; the features beyond 3.3 are used where
    // they are there.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* pDrawable = ContextDrawable(pWindow, pp);
    m_Context = SDL_GL_CreateContext(pDrawable);
    if (!m_Context || SDL_GL_MakeCurrent(pDrawable, m_Context) != 0 || !GLBackendInit()) {
        // Said once: the saver tries three device types in a row. A host window that went away
        // meanwhile is no fault of the display.
        static bool s_bReported = false;
        if (!s_bReported && !Win32Internal_HostWindowGone(pWindow)) {
            char szVersion[96], szRenderer[128];
            if (m_Context) {
                snprintf(szVersion, sizeof(szVersion), "%s", g_GLCaps.szVersion);
                snprintf(szRenderer, sizeof(szRenderer), "%s", g_GLCaps.szRenderer);
            } else {
                GLBackendProbeLegacy(pWindow, szVersion, sizeof(szVersion), szRenderer, sizeof(szRenderer));
            }
            std::fprintf(stderr,
                         "fellumbra: the Direct3D device needs OpenGL 3.3 core; the display offers OpenGL %s "
                         "(renderer %s)\n",
                         szVersion, szRenderer);
            s_bReported = true;
        }
        if (m_Context) {
            SDL_GL_MakeCurrent(pWindow, nullptr);
            SDL_GL_DeleteContext(m_Context);
            m_Context = nullptr;
        }
        return D3DERR_NOTAVAILABLE;
    }
    SDL_GL_SetSwapInterval(0);  // presenting never waits for the retrace
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }

    if (!pp.Windowed) {
        // Full screen: the desktop's own mode when the back buffer has its size, else the nearest mode.
        int nDisplay = SDL_GetWindowDisplayIndex(pWindow);
        SDL_DisplayMode desktop{};
        if (nDisplay < 0 || SDL_GetDesktopDisplayMode(nDisplay, &desktop) != 0) nDisplay = -1;
        bool bDesktop = nDisplay < 0 || pp.BackBufferWidth == 0 ||
                        ((int)pp.BackBufferWidth == desktop.w && (int)pp.BackBufferHeight == desktop.h);
        // The window is first placed over the whole display itself: without a window manager the
        // full-screen request alone leaves it where it was.
        SDL_Rect bounds{};
        if (nDisplay >= 0 && SDL_GetDisplayBounds(nDisplay, &bounds) == 0) {
            SDL_SetWindowBordered(pWindow, SDL_FALSE);
            SDL_SetWindowPosition(pWindow, bounds.x, bounds.y);
            SDL_SetWindowSize(pWindow, bounds.w, bounds.h);
        }
        bool bDone = false;
        if (!bDesktop) {
            SDL_DisplayMode want{}, closest{};
            want.w = (int)pp.BackBufferWidth;
            want.h = (int)pp.BackBufferHeight;
            want.refresh_rate = (int)pp.FullScreen_RefreshRateInHz;
            if (SDL_GetClosestDisplayMode(nDisplay, &want, &closest) && SDL_SetWindowDisplayMode(pWindow, &closest) == 0)
                bDone = SDL_SetWindowFullscreen(pWindow, SDL_WINDOW_FULLSCREEN) == 0;
        }
        if (!bDone) SDL_SetWindowFullscreen(pWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_RaiseWindow(pWindow);
        m_bFullscreen = true;
    }
    m_bFollowWindow = pp.Windowed && pp.BackBufferWidth == 0 && pp.BackBufferHeight == 0;
    if (m_pp.BackBufferWidth == 0 || m_pp.BackBufferHeight == 0) {
        int w = 0, h = 0;
        Win32Internal_GetDrawableSize(pWindow, &w, &h);
        if (m_pp.BackBufferWidth == 0) m_pp.BackBufferWidth = (UINT)(w > 0 ? w : 1);
        if (m_pp.BackBufferHeight == 0) m_pp.BackBufferHeight = (UINT)(h > 0 ? h : 1);
    }
    if (m_bFollowWindow) BoundedSize((int)m_pp.BackBufferWidth, (int)m_pp.BackBufferHeight, 1.0f, &m_pp.BackBufferWidth,
                                     &m_pp.BackBufferHeight);
    if (m_pp.BackBufferFormat == D3DFMT_UNKNOWN) m_pp.BackBufferFormat = D3DFMT_X8R8G8B8;


    // A renderer that samples in software decodes a compressed block on every texel fetch: there a
    // DXT3 texture is stored decoded (RGBA8), which costs four times the memory and reads faster.
    const char* szRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool bSoftware = szRenderer && (strstr(szRenderer, "llvmpipe") || strstr(szRenderer, "softpipe") ||
                                          strstr(szRenderer, "swrast"));
    m_bS3TC = g_GLCaps.bS3TC && !bSoftware;
    // Targets hold their top row first, as in Direct3D: the generated vertex shaders flip y, which
    // turns the winding, and map Direct3D's depth (see gl_pipeline.cpp). Clip control would do the
    // same where the context has it, but the renderer then rounds triangle edges differently from
    // the flip in the shader, and every path must draw the same pictures.
    glFrontFace(GL_CW);

    if (m_pp.EnableAutoDepthStencil) {
        m_glDepth = GLNewRenderbuffer(GL_DEPTH24_STENCIL8, (GLsizei)m_pp.BackBufferWidth,
                                      (GLsizei)m_pp.BackBufferHeight);
        m_nDepthWidth = m_pp.BackBufferWidth;
        m_nDepthHeight = m_pp.BackBufferHeight;
    }
    m_pBackBuffer = new CGLSurface(CGLSurface::KIND_BACKBUFFER, this, nullptr, 0, m_pp.BackBufferWidth,
                                   m_pp.BackBufferHeight, m_pp.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                   D3DPOOL_DEFAULT);
    if (!m_pBackBuffer->GetFramebuffer()) return D3DERR_NOTAVAILABLE;
    m_pRenderTarget = m_pBackBuffer;
    BindDrawFramebuffer(m_pBackBuffer->m_glFramebuffer);

    GLint nAlign = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &nAlign);
    if (nAlign < 16) nAlign = 16;
    m_nRingAlign = nAlign;
    m_nRingSize = (GLsizeiptr)4 << 20;
    m_glUniformBuffer = GLNewRing(m_nRingSize, &m_pUniformRing);
    if (!m_glUniformBuffer || (g_GLCaps.bBufferStorage && !m_pUniformRing)) return D3DERR_NOTAVAILABLE;
    GLNewSamplers(kSamplers, m_glSamplers);
    for (int i = 0; i < kSamplers; ++i) glBindSampler((GLuint)i, m_glSamplers[i]);
    m_glWhite = GLNewTexture(1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, 1, 1, false);
    const DWORD dwWhite = 0xFFFFFFFFu;
    GLTextureSubImage(m_glWhite, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &dwWhite);
    for (int i = 0; i < kSamplers; ++i) {
        GLBindTextureUnit((GLuint)i, m_glWhite);
        m_gl.texture[i] = m_glWhite;
    }
    m_Programs.reserve(64);
    m_Batch.vertices.resize(kBatchMaxBytes);
    m_BatchArrays.reserve(8);
    SetDefaultStates();
    // A context that cannot run the pipeline is no device.
    PipelineKey key{};
    GLuint prog = BuildPipelineProgram(key);
    if (!prog) return D3DERR_NOTAVAILABLE;
    m_Programs.emplace(key, prog);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_NOTAVAILABLE;
}

void CGLDevice::SetDefaultStates() {
    DWORD* rs = m_RenderState;
    rs[D3DRS_ZENABLE] = m_pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = 3;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    float fEnd = 1.0f, fDensity = 1.0f;
    memcpy(&rs[D3DRS_FOGEND], &fEnd, 4);
    memcpy(&rs[D3DRS_FOGDENSITY], &fDensity, 4);
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_BLENDOP] = 1;
    for (int s = 0; s < kStages; ++s) {
        DWORD* ts = m_StageState[s];
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = (DWORD)s;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        Identity(&m_TexMatrix[s]);
    }
    for (int s = 0; s < kSamplers; ++s) {
        DWORD* ss = m_SamplerState[s];
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    Identity(&m_World);
    Identity(&m_View);
    Identity(&m_Projection);
    m_Viewport = {0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
    m_ScissorRect = {0, 0, (LONG)m_pp.BackBufferWidth, (LONG)m_pp.BackBufferHeight};
    ColorToFloats(0xFFFFFFFFu, m_Uniforms.f.tfactor);
    m_Uniforms.f.fog[1] = 1.0f;
    m_Uniforms.f.fog[2] = 1.0f;
    for (int s = 0; s < kStages; ++s) memcpy(m_Uniforms.t.tex[s], &m_TexMatrix[s], 64);
    m_bMatricesDirty = true;
    m_bBatchMatricesBound = false;
    m_bSamplersDirty = true;
    m_bKeyDirty = true;
    m_nUniformsDirty = (1u << UNIFORM_PARTS) - 1;
}

HRESULT CGLDevice::TestCooperativeLevel() {
    SDL_PumpEvents();
    if (!WindowAlive()) return D3DERR_DEVICELOST;
    Uint32 flags = SDL_GetWindowFlags(m_pWindow);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return D3DERR_DEVICELOST;
    FollowWindowSize();
    return D3D_OK;
}

void CGLDevice::FollowWindowSize() {
    if (!m_bFollowWindow || !m_pBackBuffer) return;
    int w = 0, h = 0;
    Win32Internal_GetDrawableSize(m_pWindow, &w, &h);
    if (w <= 0 || h <= 0) return;
    MakeCurrent();
    EndFullResolution();
    UINT bw = 0, bh = 0;
    BoundedSize(w, h, m_fRenderScale, &bw, &bh);
    if (bw == m_pp.BackBufferWidth && bh == m_pp.BackBufferHeight) return;
    w = (int)bw, h = (int)bh;
    FlushBatch();
    // New storage for the same renderbuffers: the back-buffer surface and every framebuffer that
    // uses them stay valid. The depth buffer only grows, so targets that share it keep their size.
    const GLenum nFormat = m_pBackBuffer->m_glColor ? GLRenderbufferFormat(m_pBackBuffer->m_glColor) : GL_RGBA8;
    m_pp.BackBufferWidth = (UINT)w;
    m_pp.BackBufferHeight = (UINT)h;
    m_pBackBuffer->m_nWidth = (UINT)w;
    m_pBackBuffer->m_nHeight = (UINT)h;
    if (m_pBackBuffer->m_glColor) GLRenderbufferStorage(m_pBackBuffer->m_glColor, nFormat, w, h);
    if (m_glDepth && ((UINT)w > m_nDepthWidth || (UINT)h > m_nDepthHeight)) {
        m_nDepthWidth = std::max(m_nDepthWidth, (UINT)w);
        m_nDepthHeight = std::max(m_nDepthHeight, (UINT)h);
        GLRenderbufferStorage(m_glDepth, GL_DEPTH24_STENCIL8, (GLsizei)m_nDepthWidth, (GLsizei)m_nDepthHeight);
    }
    if (m_pRenderTarget == m_pBackBuffer) {
        m_Viewport = {0, 0, (DWORD)w, (DWORD)h, 0.0f, 1.0f};
        m_ScissorRect = {0, 0, (LONG)w, (LONG)h};
    }
}

HRESULT CGLDevice::GetDeviceCaps(D3DCAPS9* pCaps) {
    MakeCurrent();
    if (!pCaps) return D3DERR_INVALIDCALL;
    memset(pCaps, 0, sizeof(*pCaps));
    pCaps->DeviceType = m_DevType;
    pCaps->AdapterOrdinal = 0;
    pCaps->TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    pCaps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                           D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BUMPENVMAP;
    pCaps->MaxTextureBlendStages = 8;
    pCaps->MaxSimultaneousTextures = 8;
    GLint nMax = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &nMax);
    pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = (DWORD)nMax;
    pCaps->FVFCaps = 8;
    pCaps->MaxPrimitiveCount = 0xFFFFF;
    pCaps->MaxVertexIndex = 0xFFFFFF;
    pCaps->MaxStreams = 1;
    return D3D_OK;
}

HRESULT CGLDevice::BeginScene() { return D3D_OK; }
HRESULT CGLDevice::EndScene() {
    MakeCurrent();
    FlushBatch();
    return D3D_OK;
}

HRESULT CGLDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    MakeCurrent();
    FlushBatch();
    // The back buffer holds its top row first; the window's first row is its bottom one.
    int w = 0, h = 0;
    if (!WindowAlive()) return D3DERR_DEVICELOST;
    Win32Internal_GetDrawableSize(m_pWindow, &w, &h);
    if (PresentThroughServer(w, h)) {
        EndFullResolution();
        return D3D_OK;
    }
    GLuint src = m_pBackBuffer->m_glFramebuffer;
    GLint bw = (GLint)m_pBackBuffer->m_nWidth, bh = (GLint)m_pBackBuffer->m_nHeight;
    SetEnable(GL_SCISSOR_TEST, &m_gl.scissor, false);
    GLBlit(src, bw, bh, 0, 0, h, w, 0, (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR, &m_gl.readFramebuffer,
           &m_gl.drawFramebuffer);
    SDL_GL_SwapWindow(m_pWindow);
    EndFullResolution();
    return D3D_OK;
}

void CGLDevice::SetEnable(GLenum cap, int* pCache, bool b) {
    if (*pCache == (int)b) return;
    *pCache = b;
    ++g_GLCounters.nStateChanges;
    if (b)
        glEnable(cap);
    else
        glDisable(cap);
}

void CGLDevice::SetDepthMask(bool b) {
    if (m_gl.depthMask == (int)b) return;
    m_gl.depthMask = b;
    ++g_GLCounters.nStateChanges;
    glDepthMask(b ? GL_TRUE : GL_FALSE);
}

void CGLDevice::SetScissor(GLint x, GLint y, GLint w, GLint h) {
    if (m_gl.scissorBox[0] == x && m_gl.scissorBox[1] == y && m_gl.scissorBox[2] == w && m_gl.scissorBox[3] == h)
        return;
    m_gl.scissorBox[0] = x;
    m_gl.scissorBox[1] = y;
    m_gl.scissorBox[2] = w;
    m_gl.scissorBox[3] = h;
    ++g_GLCounters.nStateChanges;
    glScissor(x, y, w, h);
}

void CGLDevice::BindDrawFramebuffer(GLuint glFramebuffer) {
    if (m_gl.drawFramebuffer == glFramebuffer) return;
    m_gl.drawFramebuffer = glFramebuffer;
    ++g_GLCounters.nStateChanges;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glFramebuffer);
}

void CGLDevice::BindReadFramebuffer(GLuint glFramebuffer) {
    if (m_gl.readFramebuffer == glFramebuffer) return;
    m_gl.readFramebuffer = glFramebuffer;
    ++g_GLCounters.nStateChanges;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, glFramebuffer);
}

void CGLDevice::ForgetFramebuffer(GLuint glFramebuffer) {
    if (m_gl.drawFramebuffer == glFramebuffer) m_gl.drawFramebuffer = (GLuint)-1;
    if (m_gl.readFramebuffer == glFramebuffer) m_gl.readFramebuffer = (GLuint)-1;
}

void CGLDevice::ForgetVertexArrays(CGLVertexBuffer* pBuffer) {
    for (const CGLVertexBuffer::VertexArray& va : pBuffer->m_VertexArrays) {
        if (m_gl.vao == va.vao) m_gl.vao = 0;
        glDeleteVertexArrays(1, &va.vao);
    }
    pBuffer->m_VertexArrays.clear();
}

void CGLDevice::ForgetTexture(CGLTexture* pTexture) {
    for (int i = 0; i < kSamplers; ++i) {
        if (m_gl.texture[i] == pTexture->m_glName) {
            GLBindTextureUnit((GLuint)i, m_glWhite);
            m_gl.texture[i] = m_glWhite;
        }
    }
}

void CGLDevice::ApplyViewport() {
    const D3DVIEWPORT9& v = m_Viewport;
    GLint vp[4] = {(GLint)v.X, (GLint)v.Y, (GLint)v.Width, (GLint)v.Height};
    if (memcmp(vp, m_gl.viewport, sizeof(vp)) != 0) {
        memcpy(m_gl.viewport, vp, sizeof(vp));
        ++g_GLCounters.nStateChanges;
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    }
    if (m_gl.depthRange[0] != v.MinZ || m_gl.depthRange[1] != v.MaxZ) {
        m_gl.depthRange[0] = v.MinZ;
        m_gl.depthRange[1] = v.MaxZ;
        ++g_GLCounters.nStateChanges;
        glDepthRange(v.MinZ, v.MaxZ);
    }
}

HRESULT CGLDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    MakeCurrent();
    FlushBatch();
    GLbitfield mask = 0;
    if (Flags & D3DCLEAR_TARGET) {
        float c[4];
        ColorToFloats(Color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    bool bDepth = m_glDepth != 0;
    if ((Flags & D3DCLEAR_ZBUFFER) && bDepth) {
        glClearDepth(Z < 0.0f ? 0.0f : (Z > 1.0f ? 1.0f : Z));
        SetDepthMask(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((Flags & D3DCLEAR_STENCIL) && bDepth) {
        glClearStencil((GLint)Stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (!mask) return D3D_OK;
    // Clearing stays inside the viewport and the scissor rectangle, and inside each rectangle when
    // some are given.
    const D3DVIEWPORT9& v = m_Viewport;
    LONG vx1 = (LONG)v.X, vy1 = (LONG)v.Y, vx2 = (LONG)(v.X + v.Width), vy2 = (LONG)(v.Y + v.Height);
    LONG sr[4];
    if (UserScissor(sr)) {
        vx1 = std::max(vx1, sr[0]), vy1 = std::max(vy1, sr[1]), vx2 = std::min(vx2, sr[2]), vy2 = std::min(vy2, sr[3]);
        if (vx2 <= vx1 || vy2 <= vy1) return D3D_OK;
    }
    DWORD n = (pRects && Count) ? Count : 1;
    for (DWORD i = 0; i < n; ++i) {
        LONG x1 = vx1, y1 = vy1, x2 = vx2, y2 = vy2;
        if (pRects && Count) {
            x1 = std::max(x1, pRects[i].x1);
            y1 = std::max(y1, pRects[i].y1);
            x2 = std::min(x2, pRects[i].x2);
            y2 = std::min(y2, pRects[i].y2);
            if (x2 <= x1 || y2 <= y1) continue;
        }
        // A clear of the whole target needs no scissor, which lets the renderer clear it at once.
        const bool bWhole = x1 == 0 && y1 == 0 && x2 == (LONG)m_pRenderTarget->m_nWidth &&
                            y2 == (LONG)m_pRenderTarget->m_nHeight;
        SetEnable(GL_SCISSOR_TEST, &m_gl.scissor, !bWhole);
        if (!bWhole) SetScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
        if ((Flags & D3DCLEAR_TARGET) && m_pRenderTarget->AlphaFollowed()) {
            // Alpha 0 over the whole target empties it; elsewhere alpha 0 keeps what is known.
            const bool bZeroAlpha = (Color >> 24) == 0;
            const LONG r[4] = {x1, y1, x2, y2};
            if (bWhole)
                m_pRenderTarget->SetWrittenWhole(bZeroAlpha);
            else if (!bZeroAlpha)
                m_pRenderTarget->AddWritten(r);
        }
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = m_Viewport;
    return D3D_OK;
}

HRESULT CGLDevice::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport || pViewport->Width == 0 || pViewport->Height == 0) return D3DERR_INVALIDCALL;
    if (pViewport->X + pViewport->Width > m_pRenderTarget->m_nWidth ||
        pViewport->Y + pViewport->Height > m_pRenderTarget->m_nHeight)
        return D3DERR_INVALIDCALL;
    if (memcmp(&m_Viewport, pViewport, sizeof(m_Viewport)) != 0) FlushBatch();
    m_Viewport = *pViewport;
    return D3D_OK;
}

HRESULT CGLDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                      IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE*) {
    MakeCurrent();
    if (!ppVertexBuffer || Length == 0) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = new CGLVertexBuffer(this, Length, Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    MakeCurrent();
    if (!ppIndexBuffer || Length == 0 || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = new CGLIndexBuffer(this, Length, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                 IDirect3DTexture9** ppTexture, HANDLE*) {
    MakeCurrent();
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    if ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    CGLTexture* p = new CGLTexture(this, Width, Height, Levels, Usage, Format, Pool);
    if (!p->Init()) {
        p->Release();
        return D3DERR_INVALIDCALL;
    }
    *ppTexture = p;
    return D3D_OK;
}

HRESULT CGLDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                               IDirect3DSurface9** ppSurface, HANDLE*) {
    if (!ppSurface || Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    if (Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8 && Format != D3DFMT_R5G6B5) return D3DERR_INVALIDCALL;
    *ppSurface = new CGLSurface(CGLSurface::KIND_OFFSCREEN, this, nullptr, 0, Width, Height, Format, 0, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget || RenderTargetIndex != 0) return D3DERR_INVALIDCALL;
    m_pRenderTarget->AddRef();
    *ppRenderTarget = m_pRenderTarget;
    return D3D_OK;
}

HRESULT CGLDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    MakeCurrent();
    if (RenderTargetIndex != 0 || !pRenderTarget) return D3DERR_INVALIDCALL;
    CGLSurface* p = static_cast<CGLSurface*>(pRenderTarget);
    GLuint fb = p->GetFramebuffer();
    if (!fb) return D3DERR_INVALIDCALL;
    FlushBatch();
    if (p != m_pRenderTarget) {
        if (p != m_pBackBuffer) p->AddRef();
        if (m_pRenderTarget != m_pBackBuffer) m_pRenderTarget->Release();
        m_pRenderTarget = p;
    }
    BindDrawFramebuffer(fb);
    // As in Direct3D, a new target resets the viewport and the scissor rectangle to the whole of it.
    m_Viewport = {0, 0, p->m_nWidth, p->m_nHeight, 0.0f, 1.0f};
    m_ScissorRect = {0, 0, (LONG)p->m_nWidth, (LONG)p->m_nHeight};
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    MakeCurrent();
    if (!pRenderTarget || !pDestSurface) return D3DERR_INVALIDCALL;
    CGLSurface* src = static_cast<CGLSurface*>(pRenderTarget);
    CGLSurface* dst = static_cast<CGLSurface*>(pDestSurface);
    if (dst->m_Kind != CGLSurface::KIND_OFFSCREEN || dst->m_nWidth != src->m_nWidth ||
        dst->m_nHeight != src->m_nHeight)
        return D3DERR_INVALIDCALL;
    GLuint fb = src->GetFramebuffer();
    if (!fb) return D3DERR_INVALIDCALL;
    FlushBatch();
    BindReadFramebuffer(fb);
    // Rows come top first, as the targets hold them; a 16-bit surface is packed by the driver.
    bool b565 = dst->m_Format == D3DFMT_R5G6B5;
    glPixelStorei(GL_PACK_ALIGNMENT, b565 ? 2 : 4);
    glReadPixels(0, 0, (GLsizei)src->m_nWidth, (GLsizei)src->m_nHeight, b565 ? GL_RGB : GL_BGRA,
                 b565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_INT_8_8_8_8_REV, dst->m_Memory.data());
    if (!b565 && src->m_Format != D3DFMT_A8R8G8B8) {
        // A buffer without alpha reads back alpha 255, whatever its unused alpha holds.
        for (size_t k = 3; k < dst->m_Memory.size(); k += 4) dst->m_Memory[k] = 0xFF;
    }
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGLDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* pSlot = nullptr;
    if (State == D3DTS_WORLD)
        pSlot = &m_World;
    else if (State == D3DTS_VIEW)
        pSlot = &m_View;
    else if (State == D3DTS_PROJECTION)
        pSlot = &m_Projection;
    else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7)
        pSlot = &m_TexMatrix[State - D3DTS_TEXTURE0];
    else
        return D3D_OK;  // further world matrices are not used without vertex blending
    // The same matrix again changes nothing that a draw reads.
    if (memcmp(pSlot, pMatrix, sizeof(D3DMATRIX)) == 0) return D3D_OK;
    // Joined draws are already in world space: only the other matrices end a run.
    if (State != D3DTS_WORLD) {
        MakeCurrent();
        FlushBatch();
        if (State == D3DTS_VIEW || State == D3DTS_PROJECTION) m_bBatchMatricesBound = false;
    }
    *pSlot = *pMatrix;
    if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7) {
        memcpy(m_Uniforms.t.tex[State - D3DTS_TEXTURE0], pMatrix, 64);
        MarkUniforms(UNIFORM_TEXTURE);
    } else {
        m_bMatricesDirty = true;
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    if (State == D3DTS_WORLD)
        *pMatrix = m_World;
    else if (State == D3DTS_VIEW)
        *pMatrix = m_View;
    else if (State == D3DTS_PROJECTION)
        *pMatrix = m_Projection;
    else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7)
        *pMatrix = m_TexMatrix[State - D3DTS_TEXTURE0];
    else
        Identity(pMatrix);
    return D3D_OK;
}

HRESULT CGLDevice::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial) return D3DERR_INVALIDCALL;
    m_Material = *pMaterial;  // kept; the scene draws with lighting off
    return D3D_OK;
}

HRESULT CGLDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    if ((DWORD)State >= 256) return D3DERR_INVALIDCALL;
    if (m_RenderState[State] == Value) return D3D_OK;
    // The factor travels with each joined vertex; whether it changes the program is seen at the next draw.
    if (State != D3DRS_TEXTUREFACTOR) {
        MakeCurrent();
        FlushBatch();
    }
    const DWORD dwOld = m_RenderState[State];
    m_RenderState[State] = Value;
    switch (State) {
        case D3DRS_TEXTUREFACTOR:
            if ((dwOld ^ Value) >> 24) m_bKeyDirty = true;  // its alpha may decide the alpha test
            ColorToFloats(Value, m_Uniforms.f.tfactor);
            MarkUniforms(UNIFORM_FIXED);
            break;
        case D3DRS_FOGCOLOR:
            ColorToFloats(Value, m_Uniforms.f.fogColor);
            MarkUniforms(UNIFORM_FIXED);
            break;
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND: {
            float fStart = AsFloat(m_RenderState[D3DRS_FOGSTART]), fEnd = AsFloat(m_RenderState[D3DRS_FOGEND]);
            m_Uniforms.f.fog[0] = fStart;
            m_Uniforms.f.fog[1] = fEnd;
            m_Uniforms.f.fog[2] = fEnd != fStart ? 1.0f / (fEnd - fStart) : 0.0f;
            MarkUniforms(UNIFORM_FIXED);
            break;
        }
        case D3DRS_ALPHAREF:
            m_Uniforms.f.fog[3] = (float)(Value & 0xFF);
            MarkUniforms(UNIFORM_FIXED);
            m_bKeyDirty = true;
            break;
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC:
        case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE:
            m_bKeyDirty = true;
            break;
        default: break;
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || (DWORD)State >= 256) return D3DERR_INVALIDCALL;
    *pValue = m_RenderState[State];
    return D3D_OK;
}

HRESULT CGLDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    if (Sampler >= kSamplers || (DWORD)Type >= 14) return D3DERR_INVALIDCALL;
    if (m_SamplerState[Sampler][Type] != Value) {
        MakeCurrent();
        FlushBatch();
        m_SamplerState[Sampler][Type] = Value;
        m_bSamplersDirty = true;
        // Border addressing can bring in the border colour's alpha.
        if (Type == D3DSAMP_ADDRESSU || Type == D3DSAMP_ADDRESSV || Type == D3DSAMP_BORDERCOLOR) m_bKeyDirty = true;
    }
    return D3D_OK;
}

HRESULT CGLDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    if (Stage >= kStages || (DWORD)Type > 32) return D3DERR_INVALIDCALL;
    if (m_StageState[Stage][Type] == Value) return D3D_OK;
    MakeCurrent();
    FlushBatch();
    m_StageState[Stage][Type] = Value;
    if (Type >= D3DTSS_BUMPENVMAT00 && Type <= D3DTSS_BUMPENVMAT11) {
        m_Uniforms.b.bump[Stage][Type - D3DTSS_BUMPENVMAT00] = AsFloat(Value);
        MarkUniforms(UNIFORM_BUMP);
    } else if (Type != D3DTSS_BUMPENVLSCALE && Type != D3DTSS_BUMPENVLOFFSET && Type != D3DTSS_CONSTANT) {
        m_bKeyDirty = true;
    }
    return D3D_OK;
}

HRESULT CGLDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    if (Stage >= kSamplers) return D3DERR_INVALIDCALL;
    if (m_pTexture[Stage] == pTexture) return D3D_OK;
    // Another texture of the same bits draws the same: a run goes on across it.
    const CGLTexture* pOld = static_cast<const CGLTexture*>(static_cast<const IDirect3DTexture9*>(m_pTexture[Stage]));
    const CGLTexture* pNew = static_cast<const CGLTexture*>(static_cast<const IDirect3DTexture9*>(pTexture));
    if (!pOld || !pNew || !pOld->m_nContentId || pOld->m_nContentId != pNew->m_nContentId) {
        MakeCurrent();
        FlushBatch();
    }
    const bool bWasOpaque = StageTextureOpaque((int)Stage);
    if (pTexture) pTexture->AddRef();
    if (m_pTexture[Stage]) m_pTexture[Stage]->Release();
    m_pTexture[Stage] = pTexture;
    if (StageTextureOpaque((int)Stage) != bWasOpaque) m_bKeyDirty = true;
    return D3D_OK;
}

HRESULT CGLDevice::SetFVF(DWORD FVF) {
    FVFLayout layout;
    if (!DecodeFVF(FVF, &layout)) return D3DERR_INVALIDCALL;
    if (FVF != m_dwFVF) {
        MakeCurrent();
        FlushBatch();
        m_bKeyDirty = true;
    }
    m_dwFVF = FVF;
    m_Layout = layout;
    return D3D_OK;
}

HRESULT CGLDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                   UINT Stride) {
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    CGLVertexBuffer* p = static_cast<CGLVertexBuffer*>(pStreamData);
    if (p != m_pStream) {
        if (p) p->AddRef();
        if (m_pStream) m_pStream->Release();
        m_pStream = p;
    }
    m_nStreamOffset = OffsetInBytes;
    m_nStreamStride = Stride;
    return D3D_OK;
}

HRESULT CGLDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    CGLIndexBuffer* p = static_cast<CGLIndexBuffer*>(pIndexData);
    if (p != m_pIndices) {
        if (p) p->AddRef();
        if (m_pIndices) m_pIndices->Release();
        m_pIndices = p;
    }
    return D3D_OK;
}

namespace {

// Points a vertex-array object at a buffer with the attributes of a vertex format; a joined run
// adds its texture factor after the vertex's own bytes (attribute 10).
void PointVertexArray(GLuint vao, const FVFLayout& l, GLuint glVertices, UINT nOffset, GLsizei nStride,
                      GLuint glIndices, bool bFactor, GLuint* pBound) {
    GLAttrib attribs[11];
    int n = 0;
    attribs[n++] = {0, l.bRHW ? 4 : 3, GL_FLOAT, GL_FALSE, (GLuint)l.nPosition};
    // ARGB bytes in memory are B, G, R, A: GL_BGRA reads them as a colour.
    if (l.nDiffuse >= 0) attribs[n++] = {1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (GLuint)l.nDiffuse};
    for (int i = 0; i < l.nTexCount && i < 8; ++i) attribs[n++] = {(GLuint)(2 + i), 2, GL_FLOAT, GL_FALSE, (GLuint)l.nTex[i]};
    if (bFactor) attribs[n++] = {10, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.nStride};
    GLPointVertexArray(vao, attribs, n, bFactor ? 11 : 10, glVertices, (GLintptr)nOffset, nStride, glIndices, pBound);
}

}  // namespace

GLuint CGLDevice::GetVertexArray(bool bIndexed) {
    std::vector<CGLVertexBuffer::VertexArray>& list = m_pStream->m_VertexArrays;
    const GLsizei stride = (GLsizei)(m_nStreamStride ? m_nStreamStride : m_Layout.nStride);
    const unsigned nIndexSerial = bIndexed ? m_pIndices->m_Buffer.m_nSerial : 0;
    for (const CGLVertexBuffer::VertexArray& va : list) {
        // A draw without indices reads none, so any index buffer will do.
        if (va.fvf == m_dwFVF && va.nOffset == m_nStreamOffset && va.nStride == stride &&
            (!bIndexed || va.nIndexSerial == nIndexSerial))
            return va.vao;
    }
    CGLVertexBuffer::VertexArray* pArray;
    if (list.size() >= CGLVertexBuffer::kMaxVertexArrays) {
        // A buffer drawn in more ways than that re-points its last array.
        pArray = &list.back();
        if (m_gl.vao == pArray->vao) m_gl.vao = 0;
    } else {
        list.push_back({});
        pArray = &list.back();
        pArray->vao = GLNewVertexArray();
    }
    *pArray = {m_dwFVF, m_nStreamOffset, stride, nIndexSerial, pArray->vao};
    PointVertexArray(pArray->vao, m_Layout, m_pStream->m_Buffer.m_glName, m_nStreamOffset, stride,
                     bIndexed ? m_pIndices->m_Buffer.m_glName : 0, false, &m_gl.vao);
    return pArray->vao;
}

void CGLDevice::UpdateMatrices() {
    if (!m_bMatricesDirty) return;
    D3DMATRIX wv;
    Multiply(m_World, m_View, wv.m[0]);
    Multiply(wv, m_Projection, m_Uniforms.m.wvp);
    memcpy(m_Uniforms.m.wv, wv.m, 64);
    MarkUniforms(UNIFORM_MATRICES);
    m_bMatricesDirty = false;
}

void CGLDevice::UploadUniformPart(int nPart, const void* pData, GLsizeiptr nSize) {
    const GLsizeiptr next = RingAllocate(nSize);
    GLRingWrite(m_glUniformBuffer, m_pUniformRing, next, pData, nSize);
    glBindBufferRange(GL_UNIFORM_BUFFER, (GLuint)nPart, m_glUniformBuffer, next, nSize);
    ++g_GLCounters.nUniformUploads;
}

// A fresh slot of the ring, aligned for uniform blocks, that no queued draw still reads.
GLsizeiptr CGLDevice::RingAllocate(GLsizeiptr nSize) {
    const GLsizeiptr nSlot = (nSize + m_nRingAlign - 1) / m_nRingAlign * m_nRingAlign;
    const GLsizeiptr quarter = m_nRingSize / kRingQuarters;
    GLsizeiptr next = m_nRingOffset < 0 ? 0 : m_nRingEnd;
    // A slot never straddles two quarters, so that each quarter's fence covers all of its slots.
    if (next / quarter != (next + nSlot - 1) / quarter) next = (next / quarter + 1) * quarter;
    if (next + nSlot > m_nRingSize) next = 0;
    int qOld = m_nRingOffset < 0 ? -1 : (int)(m_nRingOffset / quarter), qNew = (int)(next / quarter);
    if (qOld != qNew) {
        if (qOld >= 0) {
            if (m_RingFences[qOld]) glDeleteSync(m_RingFences[qOld]);
            m_RingFences[qOld] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        if (m_RingFences[qNew]) {
            glClientWaitSync(m_RingFences[qNew], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
            glDeleteSync(m_RingFences[qNew]);
            m_RingFences[qNew] = nullptr;
        }
    }
    m_nRingOffset = next;
    m_nRingEnd = next + nSlot;
    return next;
}

void CGLDevice::UpdateUniforms() {
    UpdateMatrices();
    const D3DVIEWPORT9& v = m_Viewport;
    float vp[4] = {(float)v.X, (float)v.Y, 2.0f / (float)v.Width, 2.0f / (float)v.Height};
    if (memcmp(vp, m_Uniforms.f.viewport, sizeof(vp)) != 0) {
        memcpy(m_Uniforms.f.viewport, vp, sizeof(vp));
        m_Uniforms.f.pixel[0] = 2.0f * kPixelShift / (float)v.Width;
        m_Uniforms.f.pixel[1] = 2.0f * kPixelShift / (float)v.Height;
        m_Uniforms.f.pixel[2] = kPixelShift;
        MarkUniforms(UNIFORM_FIXED);
    }
    if (!m_nUniformsDirty) return;
    if (m_nUniformsDirty & (1u << UNIFORM_MATRICES)) {
        UploadUniformPart(UNIFORM_MATRICES, &m_Uniforms.m, sizeof(m_Uniforms.m));
        m_bBatchMatricesBound = false;
    }
    if (m_nUniformsDirty & (1u << UNIFORM_TEXTURE)) UploadUniformPart(UNIFORM_TEXTURE, &m_Uniforms.t, sizeof(m_Uniforms.t));
    if (m_nUniformsDirty & (1u << UNIFORM_BUMP)) UploadUniformPart(UNIFORM_BUMP, &m_Uniforms.b, sizeof(m_Uniforms.b));
    if (m_nUniformsDirty & (1u << UNIFORM_FIXED)) UploadUniformPart(UNIFORM_FIXED, &m_Uniforms.f, sizeof(m_Uniforms.f));
    m_nUniformsDirty = 0;
}

void CGLDevice::ApplySamplers() {
    if (!m_bSamplersDirty) return;
    m_bSamplersDirty = false;
    for (int i = 0; i < kSamplers; ++i) {
        const DWORD* ss = m_SamplerState[i];
        SamplerGL& c = m_SamplerGL[i];
        GLuint s = m_glSamplers[i];
        auto SetParameter = [s](GLint* pCache, GLenum name, GLint value) {
            if (*pCache == value) return;
            *pCache = value;
            ++g_GLCounters.nStateChanges;
            glSamplerParameteri(s, name, value);
        };
        GLint u = AddressMode(ss[D3DSAMP_ADDRESSU]), v = AddressMode(ss[D3DSAMP_ADDRESSV]);
        SetParameter(&c.addressU, GL_TEXTURE_WRAP_S, u);
        SetParameter(&c.addressV, GL_TEXTURE_WRAP_T, v);
        GLint mag = ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
        bool bLinear = ss[D3DSAMP_MINFILTER] != D3DTEXF_POINT;
        GLint min;
        switch (ss[D3DSAMP_MIPFILTER]) {
            case D3DTEXF_POINT: min = bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
            case D3DTEXF_LINEAR: min = bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
            default: min = bLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        SetParameter(&c.magFilter, GL_TEXTURE_MAG_FILTER, mag);
        SetParameter(&c.minFilter, GL_TEXTURE_MIN_FILTER, min);
        if (!c.bBorderSet || c.borderColor != ss[D3DSAMP_BORDERCOLOR]) {
            float col[4];
            ColorToFloats(ss[D3DSAMP_BORDERCOLOR], col);
            ++g_GLCounters.nStateChanges;
            glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, col);
            c.borderColor = ss[D3DSAMP_BORDERCOLOR];
            c.bBorderSet = true;
        }
        float aniso = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ? (float)std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY]) : 1.0f;
        if (c.maxAniso != aniso) {
            ++g_GLCounters.nStateChanges;
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, c.maxAniso = aniso);
        }
    }
}

void CGLDevice::ApplyFixedState() {
    const DWORD* rs = m_RenderState;
    bool bDepth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_glDepth;
    SetEnable(GL_DEPTH_TEST, &m_gl.depthTest, bDepth);
    if (bDepth) {
        SetDepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
        GLenum f = CompareFunc(rs[D3DRS_ZFUNC]);
        if (m_gl.depthFunc != f) {
            ++g_GLCounters.nStateChanges;
            glDepthFunc(m_gl.depthFunc = f);
        }
    }
    // Source-alpha blending of alpha 1 gives the source itself.
    bool bBlend = rs[D3DRS_ALPHABLENDENABLE] != FALSE &&
                  !(m_bAlphaOne && rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA &&
                    (rs[D3DRS_BLENDOP] == 1 || rs[D3DRS_BLENDOP] == 0));
    SetEnable(GL_BLEND, &m_gl.blend, bBlend);
    if (bBlend) {
        GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
        if (m_pRenderTarget->m_Format != D3DFMT_A8R8G8B8) {
            // A target without alpha reads alpha 1 where it is stored in RGBA8 with alpha unused.
            auto opaque = [](GLenum f) {
                return f == GL_DST_ALPHA ? GL_ONE : (f == GL_ONE_MINUS_DST_ALPHA || f == GL_SRC_ALPHA_SATURATE) ? GL_ZERO : f;
            };
            src = opaque(src);
            dst = opaque(dst);
        }
        if (m_gl.blendSrc != src || m_gl.blendDst != dst) {
            m_gl.blendSrc = src;
            m_gl.blendDst = dst;
            ++g_GLCounters.nStateChanges;
            glBlendFunc(src, dst);
        }
        GLenum eq = BlendEquation(rs[D3DRS_BLENDOP]);
        if (m_gl.blendEq != eq) {
            ++g_GLCounters.nStateChanges;
            glBlendEquation(m_gl.blendEq = eq);
        }
    }
    // Window coordinates run top-down here, so a triangle clockwise on screen is counter-clockwise to GL.
    DWORD cull = rs[D3DRS_CULLMODE];
    SetEnable(GL_CULL_FACE, &m_gl.cull, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
        GLenum face = cull == D3DCULL_CCW ? GL_FRONT : GL_BACK;
        if (m_gl.cullFace != face) {
            ++g_GLCounters.nStateChanges;
            glCullFace(m_gl.cullFace = face);
        }
    }
}

bool CGLDevice::StageTextureOpaque(int nStage) const {
    const CGLTexture* t = static_cast<const CGLTexture*>(static_cast<const IDirect3DTexture9*>(m_pTexture[nStage]));
    if (t && !t->m_bOpaque) return false;
    const DWORD* ss = m_SamplerState[nStage];
    const bool bBorder = ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER || ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER;
    return !bBorder || (ss[D3DSAMP_BORDERCOLOR] >> 24) == 0xFF;
}

// Follows the alpha of the stage cascade as the generated fragment program computes it. Unknown
// values (vertex alpha, texels) are NaN; all of them lie in [0, 1].
float CGLDevice::CascadeAlpha(int nZeroStage) const {
    const float kUnknown = std::nanf("");
    const float fDiffuse = m_Layout.nDiffuse >= 0 ? kUnknown : 1.0f;
    const float fFactor = (float)((m_RenderState[D3DRS_TEXTUREFACTOR] >> 24) & 0xFF) / 255.0f;
    float cur = fDiffuse, temp = 0.0f;
    for (int i = 0; i < m_nStageCount; ++i) {
        const DWORD* ts = m_StageState[i];
        const DWORD op = ts[D3DTSS_ALPHAOP];
        if (op == D3DTOP_DISABLE) {
            if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP) temp = kUnknown;
            continue;
        }
        auto arg = [&](DWORD a) {
            float v;
            switch (a & D3DTA_SELECTMASK) {
                case D3DTA_DIFFUSE: v = fDiffuse; break;
                case D3DTA_CURRENT: v = cur; break;
                case D3DTA_TEXTURE: v = i == nZeroStage ? 0.0f : StageTextureOpaque(i) ? 1.0f : kUnknown; break;
                case D3DTA_TFACTOR: v = fFactor; break;
                case D3DTA_TEMP: v = temp; break;
                default: v = 1.0f; break;
            }
            return (a & D3DTA_COMPLEMENT) ? 1.0f - v : v;
        };
        const float a1 = arg(ts[D3DTSS_ALPHAARG1]), a2 = arg(ts[D3DTSS_ALPHAARG2]);
        float r;
        switch (op) {
            case D3DTOP_SELECTARG1: r = a1; break;
            case D3DTOP_SELECTARG2: r = a2; break;
            case D3DTOP_MODULATE: r = a1 * a2; break;
            case D3DTOP_ADD: r = a1 + a2; break;
            // The operations the program writes but this does not follow; others pass alpha through.
            case D3DTOP_MODULATE2X: case D3DTOP_MODULATE4X: case D3DTOP_ADDSIGNED: case D3DTOP_ADDSIGNED2X:
            case D3DTOP_SUBTRACT: case D3DTOP_ADDSMOOTH: case D3DTOP_BLENDDIFFUSEALPHA:
            case D3DTOP_BLENDTEXTUREALPHA: case D3DTOP_BLENDFACTORALPHA: case D3DTOP_BLENDCURRENTALPHA:
                r = kUnknown;
                break;
            default:
                if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP) temp = kUnknown;
                continue;
        }
        r = std::min(std::max(r, 0.0f), 1.0f);
        if (std::isnan(a1) || std::isnan(a2)) r = kUnknown;
        if (op == D3DTOP_MODULATE && (a1 == 0.0f || a2 == 0.0f)) r = 0.0f;  // the unknown one is in [0, 1]
        if (op == D3DTOP_SELECTARG1) r = a1;
        if (op == D3DTOP_SELECTARG2) r = a2;
        (ts[D3DTSS_RESULTARG] == D3DTA_TEMP ? temp : cur) = r;
    }
    return cur;
}

// The program of the current states; the key is built and looked up only after a state it
// depends on has changed.
GLuint CGLDevice::CurrentProgram() {
    UpdateKey();
    if (!m_bProgramFound) {
        m_glCurrentProgram = ProgramFor(m_Key);
        m_bProgramFound = true;
    }
    return m_glCurrentProgram;
}

// The program of the current states for joined draws; a key drawn only so is built only so.
GLuint CGLDevice::BatchProgram() {
    UpdateKey();
    if (!m_bBatchProgramFound) {
        PipelineKey key = m_Key;
        key.batched = 1;
        m_glBatchProgram = ProgramFor(key);
        m_bBatchProgramFound = true;
    }
    return m_glBatchProgram;
}

void CGLDevice::UpdateKey() {
    if (!m_bKeyDirty) return;
    m_bKeyDirty = false;
    m_bProgramFound = m_bBatchProgramFound = false;
    PipelineKey key;
    memset(&key, 0, sizeof(key));
    key.rhw = m_Layout.bRHW;
    key.diffuse = m_Layout.nDiffuse >= 0;
    key.texCount = (BYTE)m_Layout.nTexCount;
    int n = 0;
    for (; n < kStages; ++n) {
        const DWORD* ts = m_StageState[n];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        PipelineKey::Stage& st = key.stage[n];
        st.colorOp = (BYTE)ts[D3DTSS_COLOROP];
        st.colorArg1 = (BYTE)ts[D3DTSS_COLORARG1];
        st.colorArg2 = (BYTE)ts[D3DTSS_COLORARG2];
        st.alphaOp = (BYTE)ts[D3DTSS_ALPHAOP];
        st.alphaArg1 = (BYTE)ts[D3DTSS_ALPHAARG1];
        st.alphaArg2 = (BYTE)ts[D3DTSS_ALPHAARG2];
        st.resultArg = (BYTE)ts[D3DTSS_RESULTARG];
        st.texCoordIndex = (BYTE)(ts[D3DTSS_TEXCOORDINDEX] & 7);
        DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        st.transformCount = (BYTE)(ttff & 0xFF);
        st.projected = (ttff & D3DTTFF_PROJECTED) ? 1 : 0;
    }
    key.stageCount = (BYTE)n;
    NormalizePipelineKey(&key);
    if (m_RenderState[D3DRS_ALPHATESTENABLE]) key.alphaFunc = (BYTE)m_RenderState[D3DRS_ALPHAFUNC];
    key.fog = m_RenderState[D3DRS_FOGENABLE] &&
              (m_RenderState[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR || m_RenderState[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR);
    m_nStageCount = n;
    m_bAlphaOne = EvaluateAlphaOne();
    if (m_bAlphaOne && key.alphaFunc) {
        // An alpha test that alpha 255 passes can reject nothing here.
        const DWORD ref = m_RenderState[D3DRS_ALPHAREF] & 0xFF;
        bool bPasses = true;
        switch (key.alphaFunc) {
            case D3DCMP_NEVER: bPasses = false; break;
            case D3DCMP_LESS: bPasses = false; break;
            case D3DCMP_EQUAL: bPasses = ref == 255; break;
            case D3DCMP_LESSEQUAL: bPasses = ref == 255; break;
            case D3DCMP_NOTEQUAL: bPasses = ref != 255; break;
            case D3DCMP_GREATER: bPasses = ref < 255; break;
            default: break;  // GREATEREQUAL, ALWAYS
        }
        if (bPasses) key.alphaFunc = 0;
    }
    m_Key = key;
}

GLuint CGLDevice::ProgramFor(const PipelineKey& key) {
    auto it = m_Programs.find(key);
    if (it != m_Programs.end()) return it->second;
    GLuint prog = BuildPipelineProgram(key);
    m_Programs.emplace(key, prog);
    return prog;
}

bool CGLDevice::PrepareDraw(bool bIndexed) {
    if (!m_pStream || !m_dwFVF) return false;
    GLuint prog = CurrentProgram();
    if (!prog) return false;
    BindProgramAndTextures(prog, GetVertexArray(bIndexed), m_nStageCount);
    ApplyFixedState();
    ApplyViewport();
    UpdateUniforms();
    return true;
}

void CGLDevice::BindProgramAndTextures(GLuint prog, GLuint vao, int nStages) {
    if (m_gl.program != prog) {
        ++g_GLCounters.nStateChanges;
        glUseProgram(m_gl.program = prog);
    }
    if (m_gl.vao != vao) {
        ++g_GLCounters.nStateChanges;
        glBindVertexArray(m_gl.vao = vao);
    }
    for (int i = 0; i < nStages; ++i) {
        CGLTexture* t = static_cast<CGLTexture*>(static_cast<IDirect3DTexture9*>(m_pTexture[i]));
        GLuint name = t ? t->m_glName : m_glWhite;
        if (m_gl.texture[i] != name) {
            ++g_GLCounters.nStateChanges;
            GLBindTextureUnit((GLuint)i, m_gl.texture[i] = name);
        }
    }
    ApplySamplers();
}

bool CGLDevice::ReadVertices(GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed, VertexSource* pSource) {
    if (!m_pStream || !m_dwFVF || nCount <= 0) return false;
    VertexSource& src = *pSource;
    src.pIndices = nullptr;
    src.b32 = false;
    if (bIndexed) {
        const std::vector<BYTE>& ib = m_pIndices->m_Buffer.m_Shadow;
        src.b32 = m_pIndices->m_Format == D3DFMT_INDEX32;
        const size_t nBytes = src.b32 ? 4 : 2;
        if (((size_t)nFirst + (size_t)nCount) * nBytes > ib.size()) return false;
        src.pIndices = ib.data() + (size_t)nFirst * nBytes;
    }
    src.nBase = bIndexed ? (long long)nBaseVertex : (long long)nFirst;
    src.pVertices = m_pStream->m_Buffer.m_Shadow.data();
    src.nSize = m_pStream->m_Buffer.m_Shadow.size();
    src.nOffset = m_nStreamOffset;
    src.nStride = m_nStreamStride ? m_nStreamStride : m_Layout.nStride;
    src.nBytes = m_Layout.nStride;
    return true;
}

const BYTE* CGLDevice::VertexSource::At(GLsizei i) const {
    long long nVertex = nBase;
    if (pIndices) {
        if (b32) {
            DWORD idx;
            memcpy(&idx, pIndices + 4 * (size_t)i, 4);
            nVertex += idx;
        } else {
            WORD w;
            memcpy(&w, pIndices + 2 * (size_t)i, 2);
            nVertex += w;
        }
    } else {
        nVertex += i;
    }
    if (nVertex < 0) return nullptr;
    const size_t nAt = nOffset + (size_t)nVertex * nStride;
    return nAt + nBytes <= nSize ? pVertices + nAt : nullptr;
}

bool CGLDevice::JoinBatch(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst, bool bIndexed) {
    if (!g_bGLCulling || nCount > kBatchMaxVertices || nCount < 3 || m_Layout.bRHW) return false;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
    // A projective world matrix would leave a w other than 1, which the vertex program does not read.
    const D3DMATRIX& w = m_World;
    if (w._14 != 0.0f || w._24 != 0.0f || w._34 != 0.0f || w._44 != 1.0f) return false;
    VertexSource src;
    if (!ReadVertices(nCount, nBaseVertex, nFirst, bIndexed, &src)) return false;
    const GLuint prog = BatchProgram();
    if (!prog) return false;
    // A draw that reads a texture target may be scissored to what that target holds: never joined.
    for (int i = 0; i < m_nStageCount; ++i) {
        const CGLTexture* t = static_cast<const CGLTexture*>(static_cast<const IDirect3DTexture9*>(m_pTexture[i]));
        if (t && (t->m_dwUsage & D3DUSAGE_RENDERTARGET)) return false;
    }
    const UINT nStride = m_Layout.nStride + 4;
    const GLsizei nTriangles = type == D3DPT_TRIANGLELIST ? nCount / 3 : nCount - 2;
    const UINT nOut = (UINT)nTriangles * 3;
    if (m_Batch.nVertices && (m_Batch.fvf != m_dwFVF || m_Batch.program != prog || m_Batch.bAlphaOne != m_bAlphaOne ||
                              (m_Batch.nVertices + nOut) * nStride > kBatchMaxBytes))
        SendBatch();
    // Each triangle in list order; strips and fans keep the winding OpenGL gives their triangles.
    BYTE* pOut = m_Batch.vertices.data() + (size_t)m_Batch.nVertices * nStride;
    const DWORD dwFactor = m_RenderState[D3DRS_TEXTUREFACTOR];
    for (GLsizei t = 0; t < nTriangles; ++t) {
        GLsizei e[3];
        if (type == D3DPT_TRIANGLELIST) {
            e[0] = 3 * t, e[1] = 3 * t + 1, e[2] = 3 * t + 2;
        } else if (type == D3DPT_TRIANGLESTRIP) {
            e[0] = (t & 1) ? t + 1 : t, e[1] = (t & 1) ? t : t + 1, e[2] = t + 2;
        } else {
            e[0] = 0, e[1] = t + 1, e[2] = t + 2;
        }
        for (GLsizei k : e) {
            const BYTE* pIn = src.At(k);
            if (!pIn) return false;  // nothing is kept of a draw that reads outside its buffer
            memcpy(pOut, pIn, m_Layout.nStride);
            float p[3], q[3];
            memcpy(p, pIn + m_Layout.nPosition, 12);
            for (int c = 0; c < 3; ++c) q[c] = p[0] * w.m[0][c] + p[1] * w.m[1][c] + p[2] * w.m[2][c] + w.m[3][c];
            memcpy(pOut + m_Layout.nPosition, q, 12);
            memcpy(pOut + m_Layout.nStride, &dwFactor, 4);
            pOut += nStride;
        }
    }
    if (!m_Batch.nVertices) {
        m_Batch.fvf = m_dwFVF;
        m_Batch.layout = m_Layout;
        m_Batch.nStride = nStride;
        m_Batch.program = prog;
        m_Batch.bAlphaOne = m_bAlphaOne;
        m_Batch.nStages = m_nStageCount;
    }
    m_Batch.nVertices += nOut;
    // What it writes counts at once, in whole: a joined draw is not split to be counted.
    m_nScissorBoxes = -1;
    NoteWritten(type, nCount, nBaseVertex, nFirst, bIndexed, false);
    return true;
}

void CGLDevice::SendBatch() {
    const UINT nStride = m_Batch.nStride, nBytes = m_Batch.nVertices * nStride;
    // The run goes through the ring, at a whole number of vertices from its start.
    const GLsizeiptr at = RingAllocate((GLsizeiptr)(nBytes + nStride));
    const GLint nFirst = (GLint)((at + nStride - 1) / nStride);
    GLRingWrite(m_glUniformBuffer, m_pUniformRing, (GLintptr)nFirst * nStride, m_Batch.vertices.data(), nBytes);
    GLuint vao = 0;
    for (const BatchArray& a : m_BatchArrays)
        if (a.fvf == m_Batch.fvf) vao = a.vao;
    if (!vao) {
        vao = GLNewVertexArray();
        PointVertexArray(vao, m_Batch.layout, m_glUniformBuffer, 0, (GLsizei)nStride, 0, true, &m_gl.vao);
        m_BatchArrays.push_back({m_Batch.fvf, vao});
    }
    BindProgramAndTextures(m_Batch.program, vao, m_Batch.nStages);
    ApplyUserScissor();
    // The states are those of the run's draws; only the alpha-1 decision may have moved on with the factor.
    const bool bAlphaOne = m_bAlphaOne;
    m_bAlphaOne = m_Batch.bAlphaOne;
    ApplyFixedState();
    m_bAlphaOne = bAlphaOne;
    ApplyViewport();
    // The vertices are in world space: the world matrix is identity for the run. Those matrices may
    // still be bound from the run before (what culling computed since was never uploaded).
    if (!m_bBatchMatricesBound) {
        Multiply(m_View, m_Projection, m_Uniforms.m.wvp);
        memcpy(m_Uniforms.m.wv, &m_View, 64);
        MarkUniforms(UNIFORM_MATRICES);
    } else {
        m_nUniformsDirty &= ~(1u << UNIFORM_MATRICES);
    }
    m_bMatricesDirty = false;
    UpdateUniforms();
    m_bMatricesDirty = true;
    m_bBatchMatricesBound = true;
    ++g_GLCounters.nDrawCalls;
    glDrawArrays(GL_TRIANGLES, nFirst, (GLsizei)m_Batch.nVertices);
    m_Batch.nVertices = 0;
}

namespace {

// True when the triangle (window coordinates) may cover a pixel centre; a centre counts when it
// lies within a small margin of the triangle, so rounding in the rasteriser cannot differ.
bool MayCoverPixelCentre(const float* a, const float* b, const float* c) {
    const float fMinX = std::min({a[0], b[0], c[0]}), fMaxX = std::max({a[0], b[0], c[0]});
    const float fMinY = std::min({a[1], b[1], c[1]}), fMaxY = std::max({a[1], b[1], c[1]});
    const float e = 1.0f / 64.0f;
    const float i0 = std::ceil(fMinX - 0.5f - e), i1 = std::floor(fMaxX - 0.5f + e);
    const float j0 = std::ceil(fMinY - 0.5f - e), j1 = std::floor(fMaxY - 0.5f + e);
    if (i1 < i0 || j1 < j0) return false;
    if (i1 - i0 > 3.0f || j1 - j0 > 3.0f) return true;  // large enough: not worth testing
    // Edge functions oriented by the triangle's winding; a centre is in when no edge puts it outside
    // by more than the margin times the edge's length.
    const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    const float sign = area < 0.0f ? -1.0f : 1.0f;
    const float* v[3] = {a, b, c};
    for (float j = j0; j <= j1; j += 1.0f) {
        for (float i = i0; i <= i1; i += 1.0f) {
            const float px = i + 0.5f, py = j + 0.5f;
            bool bIn = true;
            for (int k = 0; k < 3 && bIn; ++k) {
                const float* p0 = v[k];
                const float* p1 = v[(k + 1) % 3];
                const float ex = p1[0] - p0[0], ey = p1[1] - p0[1];
                const float f = sign * (ex * (py - p0[1]) - ey * (px - p0[0]));
                bIn = f >= -e * (std::fabs(ex) + std::fabs(ey)) - 1e-6f;
            }
            if (bIn) return true;
        }
    }
    return false;
}

}  // namespace

bool CGLDevice::CannotReachTarget(D3DPRIMITIVETYPE type, GLsizei nCount, INT nBaseVertex, UINT nFirst,
                                  bool bIndexed) {
    if (!g_bGLCulling || nCount > kCullMaxVertices || nCount <= 0 || !m_pStream || !m_dwFVF || m_Layout.bRHW)
        return false;
    const bool bTriangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
    VertexSource src;
    if (!ReadVertices(nCount, nBaseVertex, nFirst, bIndexed, &src)) return false;
    UpdateMatrices();
    UpdateScissorPlanes();
    const float fHalfW = 0.5f * (float)m_Viewport.Width, fHalfH = 0.5f * (float)m_Viewport.Height;
    // Bits of the clip planes (and scissor edges) a vertex lies beyond; a draw whose vertices share
    // one bit shows nothing, since each plane is linear in clip space and the primitives lie in the
    // vertices' hull.
    unsigned nAll = 0x3FF;
    // Triangles wholly in front of the eye can still miss every pixel centre: their window
    // coordinates (relative to the viewport; centres at n + 0.5 whichever way y runs) are kept.
    bool bInFront = bTriangles;
    float win[kCullMaxVertices][2];
    for (GLsizei i = 0; i < nCount && (nAll || bInFront); ++i) {
        const BYTE* pVertex = src.At(i);
        if (!pVertex) return false;
        // With the vertex shader's half-pixel shift, and a margin for rounding.
        float c[4];
        ShiftedClip(pVertex, c);
        const float x = c[0], y = c[1], w = c[3];
        const unsigned bits = ClipOutcode(c) | ScissorOutcode(c);
        nAll &= bits;
        if (bInFront) {
            // Beyond the near or far plane a triangle is clipped: left to OpenGL.
            if (w <= 1e-6f || bits & 48) {
                bInFront = false;
            } else {
                win[i][0] = (x / w + 1.0f) * fHalfW;
                win[i][1] = (y / w + 1.0f) * fHalfH;
            }
        }
    }
    if (!nAll && bInFront) {
        bool bMayCover = false;
        const GLsizei nTriangles = type == D3DPT_TRIANGLELIST ? nCount / 3 : nCount - 2;
        for (GLsizei t = 0; t < nTriangles && !bMayCover; ++t) {
            const float *a, *b, *c;
            if (type == D3DPT_TRIANGLELIST) {
                a = win[3 * t], b = win[3 * t + 1], c = win[3 * t + 2];
            } else if (type == D3DPT_TRIANGLESTRIP) {
                a = win[t], b = win[t + 1], c = win[t + 2];
            } else {
                a = win[0], b = win[t + 1], c = win[t + 2];
            }
            bMayCover = MayCoverPixelCentre(a, b, c);
        }
        if (!bMayCover) nAll = 1;
    }
    if (!nAll) return false;
    ++g_GLCounters.nCulledDraws;
    return true;
}

HRESULT CGLDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    MakeCurrent();
    GLsizei nCount;
    GLenum mode = PrimitiveMode(PrimitiveType, PrimitiveCount, &nCount);
    if (mode == GL_NONE || !m_pStream || !m_dwFVF) return D3DERR_INVALIDCALL;
    if (CannotReachTarget(PrimitiveType, nCount, 0, StartVertex, false)) return D3D_OK;
    if (JoinBatch(PrimitiveType, nCount, 0, StartVertex, false)) return D3D_OK;
    FlushBatch();
    const int nDraw = PrepareDrawAt(PrimitiveType, nCount, 0, StartVertex, false);
    if (nDraw <= 0) return nDraw ? D3DERR_INVALIDCALL : D3D_OK;
    for (int i = 0; i < nDraw && nCount; ++i) {
        GLsizei nAt = 0, n = nCount;
        BeginPass(i, &nAt, &n);
        ++g_GLCounters.nDrawCalls;
        glDrawArrays(mode, (GLint)StartVertex + nAt, n);
        EndPass(i);
    }
    return D3D_OK;
}

HRESULT CGLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT,
                                        UINT startIndex, UINT primCount) {
    MakeCurrent();
    GLsizei nCount;
    GLenum mode = PrimitiveMode(PrimitiveType, primCount, &nCount);
    if (mode == GL_NONE || !m_pIndices || !m_pStream || !m_dwFVF) return D3DERR_INVALIDCALL;
    if (CannotReachTarget(PrimitiveType, nCount, BaseVertexIndex, startIndex, true)) return D3D_OK;
    if (JoinBatch(PrimitiveType, nCount, BaseVertexIndex, startIndex, true)) return D3D_OK;
    FlushBatch();
    const int nDraw = PrepareDrawAt(PrimitiveType, nCount, BaseVertexIndex, startIndex, true);
    if (nDraw <= 0) return nDraw ? D3DERR_INVALIDCALL : D3D_OK;
    bool b32 = m_pIndices->m_Format == D3DFMT_INDEX32;
    const GLenum indexType = b32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    size_t nOffset = (size_t)startIndex * (b32 ? 4 : 2);
    for (int i = 0; i < nDraw && nCount; ++i) {
        GLsizei nAt = 0, n = nCount;
        BeginPass(i, &nAt, &n);
        const int nRuns = PrimitiveType == D3DPT_TRIANGLELIST ? VisibleRuns(nAt, n, BaseVertexIndex, startIndex) : -1;
        if (nRuns < 0) {
            ++g_GLCounters.nDrawCalls;
            glDrawElementsBaseVertex(mode, n, indexType, reinterpret_cast<const void*>(nOffset + (size_t)nAt * (b32 ? 4 : 2)),
                                     BaseVertexIndex);
        } else if (nRuns > 0) {
            ++g_GLCounters.nDrawCalls;
            glMultiDrawElementsBaseVertex(mode, m_RunCounts, indexType, m_RunOffsets, nRuns, m_RunBases);
        }
        EndPass(i);
    }
    return D3D_OK;
}
