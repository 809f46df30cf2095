// The overlay layer of a picture the X server scales: the last draws of a frame (the clock and the
// frame counter) go into a transparent layer of the window's size, with their coverage in its alpha,
// and the boxes they drew are noted. Only those boxes are read back at Present and laid over the
// scaled picture, so the window's own resolution costs a few small boxes, not a picture of its size.
#include <cmath>
#include <cstring>

#include "gl_device.h"

namespace {

// Boxes this close are joined: the glyphs of one line of text make one box.
const LONG kJoinGap = 2;

bool Near(const RECT& a, const RECT& b) {
    return a.left <= b.right + kJoinGap && b.left <= a.right + kJoinGap && a.top <= b.bottom + kJoinGap &&
           b.top <= a.bottom + kJoinGap;
}

RECT Union(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

bool CGLDevice::BeginOverlayLayer() {
    if (!ServerOverlays()) return false;
    const RECT whole = {0, 0, (LONG)m_nFullWidth, (LONG)m_nFullHeight};
    if (!m_bLayerClear) {
        // New storage, or the layer held a whole picture: cleared once, then box by box.
        m_OverlayBoxes[0] = whole;
        m_nOverlayBoxes = 1;
        ClearOverlayBoxes();
        m_bLayerClear = true;
    }
    m_nOverlayBoxes = 0;
    m_bOverlayLayer = m_bCoverageAlpha = true;
    return true;
}

void CGLDevice::NoteOverlayDraw(const DrawCall& d) {
    RECT r = {0, 0, (LONG)m_nFullWidth, (LONG)m_nFullHeight};
    VertexSource src;
    // Screen-space vertices give their box; any other draw may cover the whole layer.
    if (m_Layout.bRHW && ReadVertices(d, &src)) {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        bool bAll = true;
        for (GLsizei i = 0; i < d.nCount && bAll; ++i) {
            const BYTE* p = src.At(i);
            float xy[2];
            if (!p) {
                bAll = false;
                break;
            }
            memcpy(xy, p + m_Layout.nPosition, sizeof(xy));
            if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) bAll = false;
            x0 = std::min(x0, xy[0]), x1 = std::max(x1, xy[0]);
            y0 = std::min(y0, xy[1]), y1 = std::max(y1, xy[1]);
        }
        // A pixel of margin for the half-pixel shift and the rasteriser's rounding.
        if (bAll && d.nCount > 0) {
            r.left = std::max(r.left, (LONG)std::floor(std::max(x0, -1e6f)) - 1);
            r.top = std::max(r.top, (LONG)std::floor(std::max(y0, -1e6f)) - 1);
            r.right = std::min(r.right, (LONG)std::ceil(std::min(x1, 1e6f)) + 1);
            r.bottom = std::min(r.bottom, (LONG)std::ceil(std::min(y1, 1e6f)) + 1);
        }
    }
    if (r.right > r.left && r.bottom > r.top) AddOverlayBox(r);
}

void CGLDevice::AddOverlayBox(RECT r) {
    for (int i = 0; i < m_nOverlayBoxes;) {
        if (Near(r, m_OverlayBoxes[i])) {
            // Joined, and looked at again against every box left.
            r = Union(r, m_OverlayBoxes[i]);
            m_OverlayBoxes[i] = m_OverlayBoxes[--m_nOverlayBoxes];
            i = 0;
        } else {
            ++i;
        }
    }
    if (m_nOverlayBoxes == kOverlayBoxes) {
        for (int i = 0; i < m_nOverlayBoxes; ++i) r = Union(r, m_OverlayBoxes[i]);
        m_nOverlayBoxes = 0;
    }
    m_OverlayBoxes[m_nOverlayBoxes++] = r;
}

void CGLDevice::ClearOverlayBoxes() {
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    BindDrawFramebuffer(m_glFullFramebuffer);
    m_gl.SetClearValues(GL_COLOR_BUFFER_BIT, kClear, 0.0f, 0);
    m_gl.Enable(GL_SCISSOR_TEST, true);
    for (int i = 0; i < m_nOverlayBoxes; ++i) {
        const RECT& r = m_OverlayBoxes[i];
        m_gl.Scissor((GLint)r.left, (GLint)r.top, (GLint)(r.right - r.left), (GLint)(r.bottom - r.top));
        m_gl.ClearBuffers(GL_COLOR_BUFFER_BIT);
    }
    m_nOverlayBoxes = 0;
}
