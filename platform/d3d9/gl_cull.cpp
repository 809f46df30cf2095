// Pass: culling small draws. A draw of at most 64 vertices all of which lie beyond one clip plane
// or edge of the scissor rectangle, or whose triangles cover no pixel centre, changes no pixel: it
// never reaches OpenGL.
#include <cmath>

#include "gl_device.h"

namespace {

// Draws of at most this many vertices are tested on the CPU before they go to OpenGL.
const GLsizei kCullMaxVertices = 64;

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

bool CGLDevice::CullSmallDraw(const DrawCall& d) {
    const GLsizei nCount = d.nCount;
    if (!g_GLPasses.bCullSmall || nCount > kCullMaxVertices || nCount <= 0 || !m_pStream || !m_dwFVF || m_Layout.bRHW)
        return false;
    const bool bTriangles = d.Triangles();
    VertexSource src;
    if (!ReadVertices(d, &src)) return false;
    UpdateMatrices();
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
        const GLsizei nTriangles = d.TriangleCount();
        for (GLsizei t = 0; t < nTriangles && !bMayCover; ++t) {
            GLsizei k[3];
            d.TriangleCorners(t, k);
            bMayCover = MayCoverPixelCentre(win[k[0]], win[k[1]], win[k[2]]);
        }
        if (!bMayCover) nAll = 1;
    }
    if (!nAll) return false;
    ++g_GLCounters.nCulledDraws;
    return true;
}
