#include "WaterReach.h"

#include <algorithm>
#include <cmath>

#include "AssetFile.h"

namespace {

// Vertices nearer the eye plane than this (clip w) are cut off before they are projected.
const float kNearW = 1e-4f;

}  // namespace

int CWaterReach::Load(const char* szName) {
    Release();
    AssetFile file(szName, false);  // the water model's own load reports a missing entry
    uint16_t nVertices = 0, nFaces = 0;
    if (!file.ReadValue(4, &nVertices) || !file.ReadValue(6, &nFaces) || nVertices == 0 || nFaces == 0) return 1;
    const uint64_t nVertexBytes = 20ull * nVertices;
    if (!file.Has(10, nVertexBytes + 6ull * nFaces)) return 1;
    m_Positions.resize(3u * nVertices);
    for (uint32_t i = 0; i < nVertices; ++i) file.Read(10 + 20ull * i, &m_Positions[3u * i], 12);
    m_Indices.resize(3u * nFaces);
    file.Read(10 + nVertexBytes, m_Indices.data(), 6ull * nFaces);
    for (uint16_t n : m_Indices)
        if (n >= nVertices) {
            Release();
            return 1;
        }
    m_Clip.resize(4u * nVertices);
    return 0;
}

void CWaterReach::Release() {
    m_Positions = {};
    m_Indices = {};
    m_Clip = {};
}

bool CWaterReach::ScreenBox(const D3DMATRIX& view, const D3DMATRIX& projection, float* pBox) const {
    float m[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float f = 0.0f;
            for (int k = 0; k < 4; ++k) f += view.m[r][k] * projection.m[k][c];
            m[4 * r + c] = f;
        }
    const size_t nVertices = m_Positions.size() / 3;
    for (size_t i = 0; i < nVertices; ++i) {
        const float* p = &m_Positions[3 * i];
        float* c = &m_Clip[4 * i];
        for (int k = 0; k < 4; ++k) c[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    }
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto project = [&](const float* c) {
        const float x = (c[0] / c[3] + 1.0f) * 0.5f, y = (1.0f - c[1] / c[3]) * 0.5f;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    auto outcode = [](const float* c) {
        const float w = c[3];
        return (c[0] < -w ? 1u : 0u) | (c[0] > w ? 2u : 0u) | (c[1] < -w ? 4u : 0u) | (c[1] > w ? 8u : 0u) |
               (w < kNearW ? 16u : 0u);
    };
    for (size_t t = 0; t + 2 < m_Indices.size(); t += 3) {
        const float* c[3] = {&m_Clip[4u * m_Indices[t]], &m_Clip[4u * m_Indices[t + 1]],
                             &m_Clip[4u * m_Indices[t + 2]]};
        if (outcode(c[0]) & outcode(c[1]) & outcode(c[2])) continue;
        // The part in front of the eye plane: its corners there and where its edges cross it.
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
    x0 = std::max(x0, 0.0f), y0 = std::max(y0, 0.0f), x1 = std::min(x1, 1.0f), y1 = std::min(y1, 1.0f);
    if (!(x1 >= x0 && y1 >= y0)) return false;
    pBox[0] = x0, pBox[1] = y0, pBox[2] = x1, pBox[3] = y1;
    return true;
}

bool MirrorReadRect(const float* pBox, UINT nScreenWidth, UINT nScreenHeight, UINT nTargetWidth, UINT nTargetHeight,
                    float fDisplace, RECT* pRect) {
    if (nScreenWidth == 0 || nScreenHeight == 0 || nTargetWidth == 0 || nTargetHeight == 0) return false;
    // Along one axis: the lookups [t0, t1] (fractions of the target) read the texels around t - 1/2,
    // with one to spare on each side for rounding.
    auto texels = [](float t0, float t1, UINT n, LONG* pLo, LONG* pHi) {
        const float f = (float)n;
        const LONG lo = (LONG)std::floor(t0 * f - 0.5f) - 1, hi = (LONG)std::floor(t1 * f - 0.5f) + 2;
        if (lo < 0 || hi >= (LONG)n) {
            *pLo = 0, *pHi = (LONG)n;
        } else {
            *pLo = lo, *pHi = hi + 1;
        }
    };
    // The mask's alpha reaches two of its texels past the water's box; its lookups, and those of
    // the reflection, add half a texel.
    const float fMaskX = 2.0f / (float)nScreenWidth, fMaskY = 2.0f / (float)nScreenHeight;
    const float u0 = pBox[0] - fMaskX - fDisplace, u1 = pBox[2] + 1.5f * fMaskX + fDisplace;
    const float v0 = 1.0f - pBox[3] - fMaskY - fDisplace, v1 = 1.0f - pBox[1] + 1.5f * fMaskY + fDisplace;
    LONG r[4];
    texels(u0, u1, nTargetWidth, &r[0], &r[2]);
    texels(v0, v1, nTargetHeight, &r[1], &r[3]);
    *pRect = {r[0], r[1], r[2], r[3]};
    return r[2] > r[0] && r[3] > r[1];
}
