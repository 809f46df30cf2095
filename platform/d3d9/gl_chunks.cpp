// Large indexed triangle lists go to OpenGL without the runs of triangles that lie wholly beyond
// one clip plane. For each pair of index and vertex buffers that stays unchanged, the device keeps
// the box (in the model's own space) of every 64 triangles of the index buffer; a draw leaves out
// the runs whose boxes the current matrices put beyond a plane. Those triangles could make no
// fragment, so the picture stays the same, and the renderer neither transforms nor clips them.
#include <cmath>

#include "gl_device.h"

namespace {

constexpr UINT kChunkIndices = 3 * 64;
// A cache that grows past this (buffers made and released again and again) starts afresh.
constexpr size_t kMaxChunkEntries = 1024;

}  // namespace

unsigned ClipOutcode(const float* c) {
    const float x = c[0], y = c[1], w = c[3], e = 1e-4f * std::fabs(w) + 1e-6f;
    unsigned bits = 0;
    if (x < -w - e) bits |= 1;
    if (x > w + e) bits |= 2;
    if (y < -w - e) bits |= 4;
    if (y > w + e) bits |= 8;
    if (c[2] < -e) bits |= 16;
    if (c[2] > w + e) bits |= 32;
    return bits;
}

size_t CGLDevice::ChunkKeyHash::operator()(const ChunkKey& k) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : {(uint64_t)k.nIndexSerial << 32 | k.nVertexSerial,
                       (uint64_t)(uint32_t)k.nBaseVertex << 32 | k.nOffset, (uint64_t)k.nStride << 32 | k.nPosition}) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return (size_t)h;
}

// The boxes of the current buffers, made the second time a draw finds them unchanged, so that
// buffers rewritten between draws (dynamic ones mostly) never pay for them; null when there are none.
const CGLDevice::ChunkBoxes* CGLDevice::BoxesFor(INT nBaseVertex) {
    const UINT nStride = StreamStride();
    const ChunkKey key{
        m_pIndices->m_Buffer.m_nSerial, m_pStream->m_Buffer.m_nSerial, nBaseVertex, m_nStreamOffset, nStride,
        (UINT)m_Layout.nPosition};
    auto it = m_ChunkBoxes.find(key);
    const unsigned nIndexWrites = m_pIndices->m_Buffer.m_nWrites, nVertexWrites = m_pStream->m_Buffer.m_nWrites;
    const size_t nIndexBytes = m_pIndices->IndexBytes();
    const GLsizei nIndices = (GLsizei)(m_pIndices->m_Buffer.m_Shadow.size() / nIndexBytes);
    const size_t nChunks = ((size_t)nIndices + kChunkIndices - 1) / kChunkIndices;
    if (it == m_ChunkBoxes.end()) {
        if (m_ChunkBoxes.size() >= kMaxChunkEntries) m_ChunkBoxes.clear();
        ChunkBoxes& b = m_ChunkBoxes[key];
        b.nIndexWrites = nIndexWrites;
        b.nVertexWrites = nVertexWrites;
        // Sized now, so that learning the boxes later (each time the contents change) allocates nothing.
        b.box.assign(nChunks * 6, 0.0f);
        return nullptr;
    }
    ChunkBoxes& b = it->second;
    if (b.nIndexWrites != nIndexWrites || b.nVertexWrites != nVertexWrites) {
        b.nIndexWrites = nIndexWrites;
        b.nVertexWrites = nVertexWrites;
        b.bBuilt = false;
        return nullptr;
    }
    if (!b.bBuilt) {
        VertexSource src;
        const DrawCall whole{D3DPT_TRIANGLELIST, GL_TRIANGLES, nIndices, nBaseVertex, 0, true};
        if (b.box.size() != nChunks * 6 || !ReadVertices(whole, &src)) return nullptr;
        for (size_t k = 0; k < nChunks; ++k) {
            float* box = &b.box[6 * k];
            box[0] = box[1] = box[2] = INFINITY;
            box[3] = box[4] = box[5] = -INFINITY;
            const GLsizei i1 = (GLsizei)std::min<size_t>((size_t)nIndices, (k + 1) * kChunkIndices);
            for (GLsizei i = (GLsizei)(k * kChunkIndices); i < i1; ++i) {
                const BYTE* pVertex = src.At(i);
                float p[3];
                if (pVertex) memcpy(p, pVertex + m_Layout.nPosition, 12);
                if (!pVertex || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                    // An index past the vertices (unused parts of the buffer): never left out.
                    box[0] = NAN;
                    break;
                }
                for (int a = 0; a < 3; ++a) {
                    box[a] = std::min(box[a], p[a]);
                    box[3 + a] = std::max(box[3 + a], p[a]);
                }
            }
        }
        b.bBuilt = true;
    }
    return &b;
}

// Whether the box lies wholly beyond one clip plane or scissor edge: its eight corners share an
// outcode bit.
bool CGLDevice::BoxBeyondPlane(const float* box) const {
    if (std::isnan(box[0])) return false;
    unsigned nAll = 0x3FF;
    for (int n = 0; n < 8 && nAll; ++n) {
        const float p[3] = {box[n & 1 ? 3 : 0], box[n & 2 ? 4 : 1], box[n & 4 ? 5 : 2]};
        float c[4];
        ShiftedClipOf(p, c);
        nAll &= ClipOutcode(c) | ScissorOutcode(c);
    }
    return nAll != 0;
}

int CGLDevice::VisibleRuns(const DrawCall& d, GLsizei nAt, GLsizei nCount) {
    if (!g_GLPasses.bCullChunks || d.type != D3DPT_TRIANGLELIST || m_Layout.bRHW ||
        nCount < (GLsizei)(2 * kChunkIndices))
        return -1;
    const INT nBaseVertex = d.nBaseVertex;
    const UINT nFirst = d.nFirst;
    const ChunkBoxes* pBoxes = BoxesFor(nBaseVertex);
    if (!pBoxes) return -1;
    UpdateMatrices();
    const size_t nIndexBytes = m_pIndices->IndexBytes();
    const UINT a = nFirst + (UINT)nAt, e = a + (UINT)nCount;
    if ((size_t)e > pBoxes->box.size() / 6 * kChunkIndices) return -1;
    m_nRuns = 0;
    UINT nCursor = a;
    unsigned long long nLeftOut = 0;
    auto emit = [&](UINT nEnd) {
        if (nEnd <= nCursor) return;
        m_RunCounts[m_nRuns] = (GLsizei)(nEnd - nCursor);
        m_RunOffsets[m_nRuns] = reinterpret_cast<const void*>((size_t)nCursor * nIndexBytes);
        m_RunBases[m_nRuns++] = nBaseVertex;
    };
    // The last run takes the rest of the draw whole.
    for (UINT k = a / kChunkIndices; k * kChunkIndices < e && m_nRuns < kMaxRuns - 1; ++k) {
        if (!BoxBeyondPlane(&pBoxes->box[6 * (size_t)k])) continue;
        // The draw's whole triangles within the chunk: a draw need not start on a chunk's edge.
        const UINT c0 = std::max(a, k * kChunkIndices), c1 = std::min(e, (k + 1) * kChunkIndices);
        const UINT s = a + (c0 - a + 2) / 3 * 3, t = a + (c1 - a) / 3 * 3;
        if (t <= s) continue;
        emit(s);
        nCursor = std::max(nCursor, t);
        nLeftOut += (t - s) / 3;
    }
    if (!nLeftOut) return -1;
    emit(e);
    g_GLCounters.nCulledTriangles += nLeftOut;
    return m_nRuns;
}
