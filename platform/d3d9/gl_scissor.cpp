// The scissor rectangle of Direct3D 9 (SetScissorRect, D3DRS_SCISSORTESTENABLE) in the draw path.
// It combines with the device's own scissoring of composites to the written part of a mask: a draw
// goes only where both let it. Pass: draws whose vertices all lie beyond one edge of the rectangle
// are culled like draws beyond the view.
#include <cmath>

#include "gl_device.h"

void CGLDevice::ApplyUserScissor() {
    LONG r[4];
    const bool bOn = UserScissor(r);
    m_gl.Enable(GL_SCISSOR_TEST, bOn);
    if (bOn) m_gl.Scissor(r[0], r[1], r[2] - r[0], r[3] - r[1]);
}

bool CGLDevice::ClipScissorBoxes() {
    LONG r[4];
    if (m_nScissorBoxes <= 0 || !UserScissor(r)) return m_nScissorBoxes != 0;
    int n = 0;
    for (int i = 0; i < m_nScissorBoxes; ++i) {
        const GLint* b = m_ScissorBoxes[i];
        const LONG x0 = std::max<LONG>(b[0], r[0]), y0 = std::max<LONG>(b[1], r[1]);
        const LONG x1 = std::min<LONG>(b[0] + b[2], r[2]), y1 = std::min<LONG>(b[1] + b[3], r[3]);
        if (x1 <= x0 || y1 <= y0) continue;
        GLint* o = m_ScissorBoxes[n++];
        o[0] = (GLint)x0, o[1] = (GLint)y0, o[2] = (GLint)(x1 - x0), o[3] = (GLint)(y1 - y0);
    }
    m_nScissorBoxes = n;
    return n != 0;
}

void CGLDevice::UpdateScissorPlanes() {
    LONG r[4];
    const D3DVIEWPORT9& vp = m_Viewport;
    m_bScissorPlanes = false;
    if (!g_GLPasses.bCullScissorRect || !UserScissor(r) || vp.Width == 0 || vp.Height == 0) return;
    const LONG vx0 = (LONG)vp.X, vy0 = (LONG)vp.Y, vx1 = vx0 + (LONG)vp.Width, vy1 = vy0 + (LONG)vp.Height;
    if (r[0] <= vx0 && r[1] <= vy0 && r[2] >= vx1 && r[3] >= vy1) return;
    // One pixel to spare on each side, against rounding in the rasteriser. In window coordinates
    // x = X + (x/w + 1) W/2 and y = Y + (1 - y/w) H/2 (rows from the top).
    const float fW = (float)vp.Width, fH = (float)vp.Height;
    m_ScissorPlane[0] = ((float)(r[0] - 1 - vx0)) * 2.0f / fW - 1.0f;
    m_ScissorPlane[1] = ((float)(r[2] + 1 - vx0)) * 2.0f / fW - 1.0f;
    m_ScissorPlane[2] = 1.0f - ((float)(r[1] - 1 - vy0)) * 2.0f / fH;
    m_ScissorPlane[3] = 1.0f - ((float)(r[3] + 1 - vy0)) * 2.0f / fH;
    m_bScissorPlanes = true;
}

unsigned CGLDevice::ScissorOutcode(const float* c) const {
    if (!m_bScissorPlanes) return 0;
    const float x = c[0], y = c[1], w = c[3], e = 1e-4f * std::fabs(w) + 1e-6f;
    const float* a = m_ScissorPlane;
    unsigned bits = 0;
    if (x < a[0] * w - e) bits |= 64;
    if (x > a[1] * w + e) bits |= 128;
    if (y > a[2] * w + e) bits |= 256;
    if (y < a[3] * w - e) bits |= 512;
    return bits;
}
