// The device's context and window: creation, release, the lost-device test, the size of a back
// buffer that follows its window, and Present.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/win32_internal.h"
#include "gl_backend.h"
#include "gl_device.h"

D3D9Counters g_GLCounters{};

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
    if (WindowAlive() && !m_bContextOnSpare) {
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
        for (auto& it : m_Programs) GLDeleteProgram(it.second);
        for (const BatchArray& a : m_BatchArrays) GLDeleteVertexArray(a.vao);
        m_gl.Destroy();
        EndFullResolution();
        GLDeleteFramebuffer(m_glFullFramebuffer);
        GLDeleteRenderbuffer(m_glFullColor);
        delete m_pBackBuffer;
        GLDeleteRenderbuffer(m_glDepth);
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
    GLDrainErrors();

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
            if (SDL_GetClosestDisplayMode(nDisplay, &want, &closest) &&
                SDL_SetWindowDisplayMode(pWindow, &closest) == 0)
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
    if (m_bFollowWindow)
        BoundedSize((int)m_pp.BackBufferWidth, (int)m_pp.BackBufferHeight, 1.0f, &m_pp.BackBufferWidth,
                    &m_pp.BackBufferHeight);
    if (m_pp.BackBufferFormat == D3DFMT_UNKNOWN) m_pp.BackBufferFormat = D3DFMT_X8R8G8B8;

    // Targets hold their top row first, as in Direct3D: the generated vertex shaders flip y and map
    // Direct3D's depth (see gl_pipeline.cpp). Clip control would do the same where the context has
    // it, but the renderer then rounds triangle edges differently from the flip in the shader, and
    // every path must draw the same pictures.
    if (!m_gl.Init((GLsizeiptr)4 << 20)) return D3DERR_NOTAVAILABLE;

    if (m_pp.EnableAutoDepthStencil) {
        m_glDepth =
            GLNewRenderbuffer(GL_DEPTH24_STENCIL8, (GLsizei)m_pp.BackBufferWidth, (GLsizei)m_pp.BackBufferHeight);
        m_nDepthWidth = m_pp.BackBufferWidth;
        m_nDepthHeight = m_pp.BackBufferHeight;
    }
    m_pBackBuffer =
        new CGLSurface(CGLSurface::KIND_BACKBUFFER, this, nullptr, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight,
                       m_pp.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    if (!m_pBackBuffer->GetFramebuffer()) return D3DERR_NOTAVAILABLE;
    m_pRenderTarget = m_pBackBuffer;
    BindDrawFramebuffer(m_pBackBuffer->m_glFramebuffer);

    m_Programs.reserve(64);
    InitBatch();
    SetDefaultStates(m_pp.BackBufferWidth, m_pp.BackBufferHeight, m_pp.EnableAutoDepthStencil != FALSE);
    m_bBatchMatricesBound = false;
    // A context that cannot run the pipeline is no device.
    PipelineKey key{};
    GLuint prog = BuildPipelineProgram(key);
    if (!prog) return D3DERR_NOTAVAILABLE;
    m_Programs.emplace(key, prog);
    return GLNoError() ? D3D_OK : D3DERR_NOTAVAILABLE;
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
    m_gl.Blit(src, bw, bh, 0, 0, h, w, 0, (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(m_pWindow);
    EndFullResolution();
    return D3D_OK;
}
