// What the device knows of the alpha of its texture targets: the rectangle written since the last
// clear of the whole target to alpha 0. A draw that blends by its source alpha, and whose alpha is 0
// wherever it reads alpha 0 from such a target, changes no pixel whose lookup stays outside that
// rectangle: it is scissored to the pixels that read into it (a screen-sized mask laid over the
// picture then shades only the part where its water is).
#include <cmath>

#include "gl_device.h"

namespace {

// Draws of at most this many vertices are looked at for scissoring.
const GLsizei kScissorMaxVertices = 64;
// Draws into a followed target of more triangles than this count as writing all of it.
const GLsizei kWrittenMaxTriangles = 65536;
// Vertices nearer the eye plane than this (clip w) are cut off before they are projected.
const float kNearW = 1e-5f;
const float kInf = INFINITY;

struct Box {
    float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    void Add(float x, float y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    void Add(const Box& b) {
        if (b.x1 < b.x0) return;
        Add(b.x0, b.y0), Add(b.x1, b.y1);
    }
    // The pixels it touches, one more on each side for rounding, inside the w x h pixels at (x, y).
    void Pixels(LONG x, LONG y, LONG w, LONG h, LONG* r) const {
        auto whole = [](float f) { return (LONG)std::min(std::max(f, -1.0f), 1e9f); };
        r[0] = std::max(x, whole(std::floor(x0) - 1.0f));
        r[1] = std::max(y, whole(std::floor(y0) - 1.0f));
        r[2] = std::min(x + w, whole(std::ceil(x1) + 1.0f));
        r[3] = std::min(y + h, whole(std::ceil(y1) + 1.0f));
        if (x1 < x0 || y1 < y0 || r[2] <= r[0] || r[3] <= r[1]) r[0] = r[1] = r[2] = r[3] = 0;
    }
};

// Of the texel coordinates [t0, t1] along one axis, the parts whose lookups may read a texel of
// [w0, w1) (of n texels) with the address mode: a linear lookup at t reads the texels around t - 1/2,
// so with one texel to spare that is [w0 - 1, w1 + 1], stretched to an edge by clamping, or repeated
// by wrapping. Part k (0 to 2) is the repetition k - 1 (a lookup past an edge reading the other edge
// of the target); without wrapping only part 1 is used, and so is it for repetitions further away.
// An empty part has lo > hi.
void ReadIntervals(DWORD dwAddress, bool bBorderClear, float t0, float t1, LONG w0, LONG w1, LONG n, float* pLo,
                   float* pHi) {
    const float lo = (float)w0 - 1.0f, hi = (float)w1 + 1.0f;
    for (int k = 0; k < 3; ++k) pLo[k] = kInf, pHi[k] = -kInf;
    auto take = [&](int k, float l, float h) {
        l = std::max(l, t0), h = std::min(h, t1);
        if (l <= h) pLo[k] = std::min(pLo[k], l), pHi[k] = std::max(pHi[k], h);
    };
    if (dwAddress == D3DTADDRESS_WRAP) {
        const float fn = (float)n;
        const float k0 = std::floor((t0 - hi) / fn), k1 = std::ceil((t1 - lo) / fn);
        if (!(k1 - k0 <= 8.0f)) {
            take(1, t0, t1);
        } else {
            for (float k = k0; k <= k1; k += 1.0f)
                take(std::fabs(k) <= 1.0f ? (int)k + 1 : 1, lo + k * fn, hi + k * fn);
        }
        if (pLo[1] <= pHi[1]) {
            // A far repetition merged into part 1 may now cover the near ones.
            for (int k : {0, 2})
                if (pLo[k] <= pHi[k] && pLo[k] <= pHi[1] && pLo[1] <= pHi[k])
                    take(1, pLo[k], pHi[k]), pLo[k] = kInf, pHi[k] = -kInf;
        }
    } else if (dwAddress == D3DTADDRESS_CLAMP) {
        take(1, w0 <= 0 ? -kInf : lo, w1 >= n ? kInf : hi);
    } else if (dwAddress == D3DTADDRESS_BORDER && bBorderClear) {
        take(1, lo, hi);
    } else {
        take(1, t0, t1);  // mirrored or a border with alpha: any lookup may read it
    }
}

// Merges overlapping pixel rectangles (x0, y0, x1, y1), or touching ones too, until none overlaps
// (touches) another; gives the count left.
int MergeOverlapping(LONG (*r)[4], int n, bool bTouching = false) {
    const long long d = bTouching ? 1 : 0;  // wide: an unknown extent reaches INT_MAX
    auto before = [d](LONG a, LONG b) { return (long long)a < (long long)b + d; };
    for (bool bMerged = true; bMerged;) {
        bMerged = false;
        for (int i = 0; i < n && !bMerged; ++i) {
            for (int j = i + 1; j < n && !bMerged; ++j) {
                if (before(r[i][0], r[j][2]) && before(r[j][0], r[i][2]) && before(r[i][1], r[j][3]) &&
                    before(r[j][1], r[i][3])) {
                    for (int c = 0; c < 2; ++c)
                        r[i][c] = std::min(r[i][c], r[j][c]), r[i][c + 2] = std::max(r[i][c + 2], r[j][c + 2]);
                    memcpy(r[j], r[n - 1], sizeof(r[j]));
                    --n;
                    bMerged = true;
                }
            }
        }
    }
    return n;
}

}  // namespace

void CGLSurface::AddWritten(const LONG* r) {
    if (r[2] <= r[0] || r[3] <= r[1]) return;
    const bool bEmpty = WrittenEmpty();
    for (int i = 0; i < 2; ++i) {
        m_Written[i] = bEmpty ? r[i] : std::min(m_Written[i], r[i]);
        m_Written[i + 2] = bEmpty ? r[i + 2] : std::max(m_Written[i + 2], r[i + 2]);
    }
    if (m_nRects == kMaxRects) {
        // Full: the two whose bounding box adds the least area become one.
        long long nBest = -1;
        int a = 0, b = 1;
        for (int i = 0; i < m_nRects; ++i) {
            for (int j = i + 1; j < m_nRects; ++j) {
                const LONG* p = m_Rects[i];
                const LONG* q = m_Rects[j];
                auto area = [](long long x0, long long y0, long long x1, long long y1) {
                    return (x1 - x0) * (y1 - y0);
                };
                const long long n =
                    area(std::min(p[0], q[0]), std::min(p[1], q[1]), std::max(p[2], q[2]), std::max(p[3], q[3])) -
                    area(p[0], p[1], p[2], p[3]) - area(q[0], q[1], q[2], q[3]);
                if (nBest < 0 || n < nBest) nBest = n, a = i, b = j;
            }
        }
        for (int c = 0; c < 2; ++c)
            m_Rects[a][c] = std::min(m_Rects[a][c], m_Rects[b][c]),
            m_Rects[a][c + 2] = std::max(m_Rects[a][c + 2], m_Rects[b][c + 2]);
        memcpy(m_Rects[b], m_Rects[--m_nRects], sizeof(m_Rects[b]));
    }
    memcpy(m_Rects[m_nRects++], r, sizeof(m_Rects[0]));
    m_nRects = MergeOverlapping(m_Rects, m_nRects, true);
}

void CGLDevice::BeginPass(int nPass, GLsizei* pAt, GLsizei* pCount) {
    if (m_nScissorBoxes >= 0) {
        const GLint* b = m_ScissorBoxes[nPass];
        m_gl.Scissor(b[0], b[1], b[2], b[3]);
        return;
    }
    const DrawPart& part = m_Parts[nPass];
    *pAt = part.nAt;
    *pCount = part.nCount;
    if (part.nSlot >= 0) m_gl.BeginQuery(part.nSlot);
}

void CGLDevice::EndPass(int nPass) {
    if (m_nScissorBoxes < 0 && m_Parts[nPass].nSlot >= 0) m_gl.EndQuery();
}

// The parts of draws still being counted: those of which a sample passed grow the rectangle. Reading
// a result waits for the renderer to finish them.
void CGLDevice::ResolveWritten(CGLSurface* pSurface) {
    for (int i = 0; i < pSurface->m_nPending; ++i) {
        const CGLSurface::PendingWrite& p = pSurface->m_Pending[i];
        if (m_QuerySerial[p.nSlot] != p.nSerial || m_gl.QueryPassed(p.nSlot)) pSurface->AddWritten(p.rect);
    }
    pSurface->m_nPending = 0;
}

// A draw into a followed target grows its written rectangle by the screen box of its triangles
// (cut at the eye plane), unless its blending keeps alpha 0 where the target holds alpha 0. Into a
// target that a scissored draw reads, the draw goes in parts, each with a box of its own that
// counts only if the renderer finds one of its samples to pass (a water surface mostly hidden by
// the ground then writes only the little that shows).
void CGLDevice::NoteWritten(const DrawCall& d, bool bMayCount) {
    CGLSurface* pTarget = m_pRenderTarget;
    if (!pTarget->AlphaFollowed() || pTarget->WrittenWhole()) return;
    const DWORD* rs = m_RenderState;
    if (rs[D3DRS_ALPHABLENDENABLE] && (rs[D3DRS_BLENDOP] == 0 || rs[D3DRS_BLENDOP] == 1)) {
        // The source term vanishes where the target's alpha is 0 (so does the target's own term), or
        // the source alpha is 0 and the blend leaves the target as it is.
        const DWORD src = rs[D3DRS_SRCBLEND];
        if (src == D3DBLEND_ZERO || src == D3DBLEND_DESTCOLOR || src == D3DBLEND_DESTALPHA) return;
        if (src == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA && CascadeAlpha(-1) == 0.0f) return;
    }
    const GLsizei nTriangles = d.TriangleCount();
    if (!d.Triangles() || nTriangles > kWrittenMaxTriangles) return pTarget->SetWrittenWhole(false);
    if (nTriangles == 0) return;
    // Parts of whole triangles, as many as the target can keep waiting.
    int nParts = 1;
    GLsizei nPerPart = nTriangles;
    const bool bCount = bMayCount && pTarget->m_bReadByAlpha && m_nScissorBoxes < 0;
    if (bCount && d.type == D3DPT_TRIANGLELIST) {
        nParts =
            std::min<int>({kMaxParts, (int)((nTriangles + 63) / 64), CGLSurface::kMaxPending - pTarget->m_nPending});
        nParts = std::max(nParts, 1);
        nPerPart = (nTriangles + nParts - 1) / nParts;
        nParts = (int)((nTriangles + nPerPart - 1) / nPerPart);
    }
    VertexSource src;
    if (!ReadVertices(d, &src)) return pTarget->SetWrittenWhole(false);
    UpdateMatrices();
    const D3DVIEWPORT9& vp = m_Viewport;
    const float fHalfW = 0.5f * (float)vp.Width, fHalfH = 0.5f * (float)vp.Height;
    Box boxes[kMaxParts];
    bool bFinite = true;
    for (GLsizei t = 0; t < nTriangles; ++t) {
        Box& box = boxes[t / nPerPart];
        auto project = [&](const float* c) {
            const float x = (float)vp.X + (c[0] / c[3] + 1.0f) * fHalfW,
                        y = (float)vp.Y + (1.0f - c[1] / c[3]) * fHalfH;
            bFinite = bFinite && std::isfinite(x) && std::isfinite(y);
            box.Add(x, y);
        };
        GLsizei k[3];
        d.TriangleCorners(t, k);
        float c[3][4];
        for (int i = 0; i < 3; ++i) {
            const BYTE* v = src.At(k[i]);
            if (!v) return pTarget->SetWrittenWhole(false);
            ShiftedClip(v, c[i]);
        }
        // The part of the triangle in front of the eye plane: its corners there and the points where
        // its edges cross the plane.
        for (int i = 0; i < 3; ++i) {
            const float* a = c[i];
            const float* b = c[(i + 1) % 3];
            if (a[3] >= kNearW) project(a);
            if ((a[3] >= kNearW) != (b[3] >= kNearW)) {
                const float s = (kNearW - a[3]) / (b[3] - a[3]);
                float p[4];
                for (int j = 0; j < 4; ++j) p[j] = a[j] + s * (b[j] - a[j]);
                p[3] = kNearW;
                project(p);
            }
        }
    }
    if (!bFinite) return pTarget->SetWrittenWhole(false);
    // Nothing outside the boxes or the rectangle the draw is scissored to.
    LONG s[4] = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    if (m_nScissorBoxes < 0) UserScissor(s);
    if (m_nScissorBoxes > 0) {
        s[0] = s[1] = INT_MAX, s[2] = s[3] = INT_MIN;
        for (int i = 0; i < m_nScissorBoxes; ++i) {
            const GLint* b = m_ScissorBoxes[i];
            s[0] = std::min(s[0], (LONG)b[0]), s[1] = std::min(s[1], (LONG)b[1]);
            s[2] = std::max(s[2], (LONG)(b[0] + b[2])), s[3] = std::max(s[3], (LONG)(b[1] + b[3]));
        }
    }
    m_nParts = nParts;
    for (int n = 0; n < nParts; ++n) {
        LONG r[4];
        boxes[n].Pixels((LONG)vp.X, (LONG)vp.Y, (LONG)vp.Width, (LONG)vp.Height, r);
        r[0] = std::max(r[0], s[0]), r[1] = std::max(r[1], s[1]), r[2] = std::min(r[2], s[2]),
        r[3] = std::min(r[3], s[3]);
        const GLsizei nFirstTriangle = n * nPerPart;
        const GLsizei nPartCount = (std::min(nTriangles, nFirstTriangle + nPerPart) - nFirstTriangle) * 3;
        m_Parts[n] = {nParts > 1 ? nFirstTriangle * 3 : 0, nParts > 1 ? nPartCount : d.nCount, -1};
        if (!bCount || pTarget->m_nPending >= CGLSurface::kMaxPending) {
            pTarget->AddWritten(r);
            continue;
        }
        if (r[2] <= r[0] || r[3] <= r[1]) continue;
        const int nSlot = m_nNextQuery;
        m_nNextQuery = (m_nNextQuery + 1) % kQuerySlots;
        m_QuerySerial[nSlot] = ++m_nQuerySerial;
        m_Parts[n].nSlot = nSlot;
        CGLSurface::PendingWrite& p = pTarget->m_Pending[pTarget->m_nPending++];
        memcpy(p.rect, r, sizeof(r));
        p.nSlot = nSlot;
        p.nSerial = m_nQuerySerial;
    }
}

// True when the draw changes no pixel outside the boxes it leaves in m_ScissorBoxes (x, y, width,
// height; none when it changes no pixel), which do not overlap: it blends by source alpha, writes no depth, and one of
// its stages reads a followed target, with coordinates that vary affinely over the screen, such that reading alpha 0
// there gives the fragment alpha 0. The box holds the pixels whose lookups may reach the written rectangle.
bool CGLDevice::ScissorToWritten(const DrawCall& d) {
    const GLsizei nCount = d.nCount;
    if (!g_GLPasses.bScissorToWritten || !d.Triangles() || nCount < 3 || nCount > kScissorMaxVertices) return false;
    const DWORD* rs = m_RenderState;
    if (!rs[D3DRS_ALPHABLENDENABLE] || rs[D3DRS_SRCBLEND] != D3DBLEND_SRCALPHA ||
        rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA || (rs[D3DRS_BLENDOP] != 0 && rs[D3DRS_BLENDOP] != 1))
        return false;
    if ((rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_glDepth && rs[D3DRS_ZWRITEENABLE]) || rs[D3DRS_STENCILENABLE])
        return false;
    int nStage = -1;
    CGLSurface* pRead = nullptr;
    for (int i = 0; i < m_nStageCount && nStage < 0; ++i) {
        const CGLTexture* t = StageTexture(i);
        if (!t || t->m_nLevels != 1 || t->m_Surfaces.empty()) continue;
        CGLSurface* s = t->m_Surfaces[0];
        if (!s->AlphaFollowed() || s == m_pRenderTarget || s->WrittenWhole()) continue;
        const DWORD prevOp = i > 0 ? m_StageState[i - 1][D3DTSS_COLOROP] : D3DTOP_DISABLE;
        if (prevOp == D3DTOP_BUMPENVMAP || prevOp == D3DTOP_BUMPENVMAPLUMINANCE) continue;  // displaced lookup
        if (m_StageState[i][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) continue;
        const DWORD* ss = m_SamplerState[i];
        auto filterOk = [](DWORD f) { return f == D3DTEXF_POINT || f == D3DTEXF_LINEAR; };
        if (!filterOk(ss[D3DSAMP_MINFILTER]) || !filterOk(ss[D3DSAMP_MAGFILTER])) continue;
        if (CascadeAlpha(i) != 0.0f) continue;
        s->m_bReadByAlpha = true;
        ResolveWritten(s);
        if (s->WrittenWhole()) continue;
        nStage = i;
        pRead = s;
    }
    if (nStage < 0) return false;
    const LONG nW = (LONG)pRead->m_nWidth, nH = (LONG)pRead->m_nHeight;
    if (pRead->WrittenEmpty()) {
        m_nScissorBoxes = 0;
        return true;
    }

    // Window position and texel coordinates of each vertex; one clip w for all keeps the mapping affine.
    VertexSource src;
    if (!ReadVertices(d, &src)) return false;
    UpdateMatrices();
    const DWORD* ts = m_StageState[nStage];
    const int nSet = (int)(ts[D3DTSS_TEXCOORDINDEX] & 7);
    const bool bTransform = (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) != 0;
    const D3DMATRIX& tm = m_TexMatrix[nStage];
    const D3DVIEWPORT9& vp = m_Viewport;
    float win[kScissorMaxVertices][2], tex[kScissorMaxVertices][2];
    float w = 0.0f;
    for (GLsizei i = 0; i < nCount; ++i) {
        const BYTE* v = src.At(i);
        if (!v) return false;
        float c[4];
        ShiftedClip(v, c);
        if (i == 0) w = c[3];
        if (!(c[3] >= kNearW) || std::fabs(c[3] - w) > 1e-6f * std::fabs(w)) return false;
        win[i][0] = (float)vp.X + (c[0] / c[3] + 1.0f) * 0.5f * (float)vp.Width;
        win[i][1] = (float)vp.Y + (1.0f - c[1] / c[3]) * 0.5f * (float)vp.Height;
        float uv[2] = {0.0f, 0.0f};
        if (nSet < m_Layout.nTexCount) memcpy(uv, v + m_Layout.nTex[nSet], 8);
        if (bTransform) {
            const float u = uv[0], t = uv[1];
            uv[0] = u * tm._11 + t * tm._21 + tm._31;
            uv[1] = u * tm._12 + t * tm._22 + tm._32;
        }
        tex[i][0] = uv[0] * (float)nW;
        tex[i][1] = uv[1] * (float)nH;
        if (!std::isfinite(win[i][0]) || !std::isfinite(win[i][1]) || !std::isfinite(tex[i][0]) ||
            !std::isfinite(tex[i][1]))
            return false;
    }
    const DWORD* ss = m_SamplerState[nStage];
    const bool bBorderClear = (ss[D3DSAMP_BORDERCOLOR] >> 24) == 0;

    // Per triangle the texel coordinates are an affine function of the window position: the pixels
    // whose lookups may reach the written texels lie in the preimage of the intervals read. Lookups
    // that wrap round to the written texels from the other edge give boxes of their own.
    LONG r[kMaxScissorBoxes][4];
    int nBoxes = 0;
    for (int q = 0; q < pRead->m_nRects; ++q) {
        const LONG w0 = std::max<LONG>(pRead->m_Rects[q][0], 0), w1 = std::min(pRead->m_Rects[q][2], nW);
        const LONG h0 = std::max<LONG>(pRead->m_Rects[q][1], 0), h1 = std::min(pRead->m_Rects[q][3], nH);
        if (w1 <= w0 || h1 <= h0) continue;
        Box boxes[3][3];
        const GLsizei nTriangles = d.TriangleCount();
        for (GLsizei n = 0; n < nTriangles; ++n) {
            GLsizei k[3];
            d.TriangleCorners(n, k);
            Box tri, texels;
            for (GLsizei i : k) tri.Add(win[i][0], win[i][1]), texels.Add(tex[i][0], tex[i][1]);
            float ulo[3], uhi[3], vlo[3], vhi[3];
            ReadIntervals(ss[D3DSAMP_ADDRESSU], bBorderClear, texels.x0, texels.x1, w0, w1, nW, ulo, uhi);
            ReadIntervals(ss[D3DSAMP_ADDRESSV], bBorderClear, texels.y0, texels.y1, h0, h1, nH, vlo, vhi);
            const float* p0 = win[k[0]];
            const float* t0 = tex[k[0]];
            const float px1 = win[k[1]][0] - p0[0], py1 = win[k[1]][1] - p0[1];
            const float px2 = win[k[2]][0] - p0[0], py2 = win[k[2]][1] - p0[1];
            const float tu1 = tex[k[1]][0] - t0[0], tv1 = tex[k[1]][1] - t0[1];
            const float tu2 = tex[k[2]][0] - t0[0], tv2 = tex[k[2]][1] - t0[1];
            const float detP = px1 * py2 - px2 * py1, detD = tu1 * tv2 - tu2 * tv1;
            const float fScale = (std::fabs(px1) + std::fabs(py1) + std::fabs(px2) + std::fabs(py2)) *
                                 (std::fabs(tu1) + std::fabs(tv1) + std::fabs(tu2) + std::fabs(tv2));
            // Nearly flat on screen or in the texture: the whole triangle wherever it reads.
            const bool bFlat = std::fabs(detP * detD) <= 1e-4f * fScale * fScale / 16.0f;
            // Window offsets from texel offsets: M = P * D^-1, with D = [[tu1, tu2], [tv1, tv2]].
            const float i11 = tv2 / detD, i12 = -tu2 / detD, i21 = -tv1 / detD, i22 = tu1 / detD;
            const float m11 = px1 * i11 + px2 * i21, m12 = px1 * i12 + px2 * i22;
            const float m21 = py1 * i11 + py2 * i21, m22 = py1 * i12 + py2 * i22;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (ulo[a] > uhi[a] || vlo[b] > vhi[b]) continue;
                    if (bFlat) {
                        boxes[a][b].Add(tri);
                        continue;
                    }
                    Box pre;
                    for (float u : {ulo[a], uhi[a]}) {
                        for (float v : {vlo[b], vhi[b]}) {
                            const float du = u - t0[0], dv = v - t0[1];
                            pre.Add(p0[0] + m11 * du + m12 * dv, p0[1] + m21 * du + m22 * dv);
                        }
                    }
                    pre.x0 = std::max(pre.x0, tri.x0), pre.y0 = std::max(pre.y0, tri.y0);
                    pre.x1 = std::min(pre.x1, tri.x1), pre.y1 = std::min(pre.y1, tri.y1);
                    boxes[a][b].Add(pre);
                }
            }
        }
        for (const auto& row : boxes) {
            for (const Box& b : row) {
                b.Pixels((LONG)vp.X, (LONG)vp.Y, (LONG)vp.Width, (LONG)vp.Height, r[nBoxes]);
                if (r[nBoxes][2] > r[nBoxes][0]) ++nBoxes;
            }
        }
    }
    nBoxes = MergeOverlapping(r, nBoxes);
    m_nScissorBoxes = nBoxes;
    for (int i = 0; i < nBoxes; ++i) {
        GLint* box = m_ScissorBoxes[i];
        box[0] = r[i][0], box[1] = r[i][1], box[2] = r[i][2] - r[i][0], box[3] = r[i][3] - r[i][1];
    }
    return true;
}
