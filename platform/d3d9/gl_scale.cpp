// The back buffer of a device that follows its window: bounded by the renderer's limits and by
// 4096 x 4096, optionally drawn at a fraction of the window, and scaled up at Present. For the
// last draws of a frame (the clock and frame counter) it can go to the window's own resolution:
// the picture scaled up first, or, where the server scales it, a transparent layer over it.
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/win32/win32_internal.h"
#include "d3d9_host.h"
#include "gl_backend.h"
#include "gl_device.h"

namespace {

const UINT kMaxTarget = 4096;

CGLDevice* GLDeviceOf(IDirect3DDevice9* pDevice) { return dynamic_cast<CGLDevice*>(pDevice); }

}  // namespace

UINT CGLDevice::MaxTargetSize() {
    if (!m_nMaxTarget) {
        m_nMaxTarget = (UINT)GLMaxTargetSize((GLint)kMaxTarget);
    }
    return m_nMaxTarget;
}

void CGLDevice::BoundedSize(int w, int h, float fScale, UINT* pWidth, UINT* pHeight) {
    const double fMax = (double)MaxTargetSize();
    // Both sides shrink by the same factor, so the picture keeps its shape; the scale is a fraction
    // of that, so that it lowers the cost of a window larger than the bound too.
    const double f = std::min({1.0, fMax / std::max(w, 1), fMax / std::max(h, 1)});
    const double fw = std::max(1.0, std::floor(w * f)), fh = std::max(1.0, std::floor(h * f));
    *pWidth = (UINT)std::max(1.0, std::floor(fw * (double)fScale + 0.5));
    *pHeight = (UINT)std::max(1.0, std::floor(fh * (double)fScale + 0.5));
}

HRESULT CGLDevice::BeginFullResolution() {
    if (!m_bFollowWindow || !m_pBackBuffer || m_pRenderTarget != m_pBackBuffer || m_glSavedFramebuffer) return D3D_OK;
    int w = 0, h = 0;
    if (!WindowAlive()) return D3DERR_DEVICELOST;
    Win32Internal_GetDrawableSize(m_pWindow, &w, &h);
    UINT fw = 0, fh = 0;
    BoundedSize(w, h, 1.0f, &fw, &fh);
    if (fw == m_pBackBuffer->m_nWidth && fh == m_pBackBuffer->m_nHeight) return D3D_OK;
    MakeCurrent();
    FlushBatch();
    if (fw != m_nFullWidth || fh != m_nFullHeight) {
        // New storage for the same renderbuffer: the framebuffer that draws into it stays valid.
        if (m_glFullColor)
            GLRenderbufferStorage(m_glFullColor, GL_RGBA8, (GLsizei)fw, (GLsizei)fh);
        else
            m_glFullColor = GLNewRenderbuffer(GL_RGBA8, (GLsizei)fw, (GLsizei)fh);
        if (!m_glFullFramebuffer) m_glFullFramebuffer = GLNewFramebuffer(0, 0, m_glFullColor, 0);
        m_nFullWidth = fw, m_nFullHeight = fh;
        m_bLayerClear = false;
    }
    if (!m_glFullFramebuffer) return D3D_OK;
    // Where the server scales the picture into a window of this size, the draws go into the overlay
    // layer; elsewhere onto the picture scaled up here.
    if ((int)fw != w || (int)fh != h || !ServerPresentFor(w, h) || !BeginOverlayLayer()) {
        m_gl.Blit(m_pBackBuffer->m_glFramebuffer, (GLint)m_pBackBuffer->m_nWidth, (GLint)m_pBackBuffer->m_nHeight,
                  m_glFullFramebuffer, 0, 0, (GLint)fw, (GLint)fh, GL_LINEAR);
        m_bLayerClear = false;
    }
    // The back buffer stands for the full-size one until Present.
    m_glSavedFramebuffer = m_pBackBuffer->m_glFramebuffer;
    m_pBackBuffer->m_glFramebuffer = m_glFullFramebuffer;
    m_pBackBuffer->m_nWidth = fw, m_pBackBuffer->m_nHeight = fh;
    BindDrawFramebuffer(m_glFullFramebuffer);
    m_Viewport = {0, 0, fw, fh, 0.0f, 1.0f};
    m_ScissorRect = {0, 0, (LONG)fw, (LONG)fh};
    return D3D_OK;
}

void CGLDevice::EndFullResolution() {
    if (!m_glSavedFramebuffer) return;
    m_bOverlayLayer = m_bCoverageAlpha = false;
    m_pBackBuffer->m_glFramebuffer = m_glSavedFramebuffer;
    m_glSavedFramebuffer = 0;
    m_pBackBuffer->m_nWidth = m_pp.BackBufferWidth, m_pBackBuffer->m_nHeight = m_pp.BackBufferHeight;
    if (m_pRenderTarget == m_pBackBuffer) {
        BindDrawFramebuffer(m_pBackBuffer->m_glFramebuffer);
        m_Viewport = {0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
        m_ScissorRect = {0, 0, (LONG)m_pp.BackBufferWidth, (LONG)m_pp.BackBufferHeight};
    }
}

void CGLDevice::SetRenderScale(float fScale) {
    m_fRenderScale = std::min(1.0f, std::max(0.05f, fScale));
    FollowWindowSize();
}

namespace D3D9Host {

HRESULT SetRenderScale(IDirect3DDevice9* pDevice, float fScale) {
    CGLDevice* p = GLDeviceOf(pDevice);
    if (!p || !p->FollowsWindow() || !(fScale > 0.0f)) return D3DERR_INVALIDCALL;
    p->SetRenderScale(fScale);
    return D3D_OK;
}

HRESULT BeginFullResolution(IDirect3DDevice9* pDevice) {
    CGLDevice* p = GLDeviceOf(pDevice);
    return p ? p->BeginFullResolution() : D3DERR_INVALIDCALL;
}

HRESULT GetBackBufferSize(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight) {
    CGLDevice* p = GLDeviceOf(pDevice);
    if (!p || !pWidth || !pHeight) return D3DERR_INVALIDCALL;
    p->BackBufferSize(pWidth, pHeight);
    return D3D_OK;
}

void PreferRendererThreads(int nThreads) {
    const std::string s = std::to_string(nThreads);
    setenv("LP_NUM_THREADS", s.c_str(), 0);
}

UINT MaxTargetSize(IDirect3DDevice9* pDevice) {
    CGLDevice* p = GLDeviceOf(pDevice);
    return p ? p->MaxTargetSize() : kMaxTarget;
}

}  // namespace D3D9Host
