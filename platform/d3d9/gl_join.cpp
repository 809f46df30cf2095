// Pass: joining small draws. Consecutive draws of at most 64 vertices that differ only in their
// world matrix and texture factor go to OpenGL as one: their vertices are moved to world space on
// the CPU and appended, with the factor, to a run drawn with the world matrix identity.
#include "gl_device.h"

namespace {

// Draws of at most this many vertices may be joined; a run holds at most this many bytes (well
// inside a quarter of the ring it is sent through).
const GLsizei kBatchMaxVertices = 64;
const UINT kBatchMaxBytes = 256u << 10;

}  // namespace

void CGLDevice::InitBatch() {
    m_Batch.vertices.resize(kBatchMaxBytes);
    m_BatchArrays.reserve(8);
}

bool CGLDevice::JoinDraw(const DrawCall& d) {
    if (!g_GLPasses.bJoin || d.nCount > kBatchMaxVertices || d.nCount < 3 || m_Layout.bRHW || !d.Triangles())
        return false;
    // A projective world matrix would leave a w other than 1, which the vertex program does not read.
    const D3DMATRIX& w = m_World;
    if (w._14 != 0.0f || w._24 != 0.0f || w._34 != 0.0f || w._44 != 1.0f) return false;
    VertexSource src;
    if (!ReadVertices(d, &src)) return false;
    const GLuint prog = BatchProgram();
    if (!prog) return false;
    // A draw that reads a texture target may be scissored to what that target holds: never joined.
    for (int i = 0; i < m_nStageCount; ++i) {
        const CGLTexture* t = StageTexture(i);
        if (t && (t->m_dwUsage & D3DUSAGE_RENDERTARGET)) return false;
    }
    const UINT nStride = m_Layout.nStride + 4;
    const GLsizei nTriangles = d.TriangleCount();
    const UINT nOut = (UINT)nTriangles * 3;
    if (m_Batch.nVertices && (m_Batch.fvf != m_dwFVF || m_Batch.program != prog || m_Batch.bAlphaOne != m_bAlphaOne ||
                              (m_Batch.nVertices + nOut) * nStride > kBatchMaxBytes))
        SendBatch();
    // Each triangle in list order; strips and fans keep the winding OpenGL gives their triangles.
    BYTE* pOut = m_Batch.vertices.data() + (size_t)m_Batch.nVertices * nStride;
    const DWORD dwFactor = m_RenderState[D3DRS_TEXTUREFACTOR];
    for (GLsizei t = 0; t < nTriangles; ++t) {
        GLsizei e[3];
        d.TriangleCorners(t, e, true);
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
    NoteWritten(d, false);
    return true;
}

void CGLDevice::SendBatch() {
    const UINT nStride = m_Batch.nStride, nBytes = m_Batch.nVertices * nStride;
    // The run goes through the ring, at a whole number of vertices from its start.
    const GLsizeiptr at = m_gl.RingAllocate((GLsizeiptr)(nBytes + nStride));
    const GLint nFirst = (GLint)((at + nStride - 1) / nStride);
    m_gl.RingWrite((GLintptr)nFirst * nStride, m_Batch.vertices.data(), nBytes);
    GLuint vao = 0;
    for (const BatchArray& a : m_BatchArrays)
        if (a.fvf == m_Batch.fvf) vao = a.vao;
    if (!vao) {
        vao = GLNewVertexArray();
        PointVertexArray(vao, m_Batch.layout, m_gl.Ring(), 0, (GLsizei)nStride, 0, true, m_gl.BoundVertexArray());
        m_BatchArrays.push_back({m_Batch.fvf, vao});
    }
    BindProgramAndTextures(m_Batch.program, vao, m_Batch.nStages);
    ApplyUserScissor();
    // The states are those of the run's draws; only the alpha-1 decision may have moved on with the factor.
    m_gl.ApplyFixed(FixedValues(m_Batch.bAlphaOne, m_glDepth != 0));
    ApplyViewport();
    // The vertices are in world space: the world matrix is identity for the run. Those matrices may
    // still be bound from the run before (what culling computed since was never uploaded).
    if (!m_bBatchMatricesBound) {
        MultiplyMatrices(m_View, m_Projection, m_Uniforms.m.wvp);
        memcpy(m_Uniforms.m.wv, &m_View, 64);
        MarkUniforms(UNIFORM_MATRICES);
    } else {
        m_nUniformsDirty &= ~(1u << UNIFORM_MATRICES);
    }
    m_bMatricesDirty = false;
    UpdateUniforms();
    m_bMatricesDirty = true;
    m_bBatchMatricesBound = true;
    m_gl.DrawArrays(GL_TRIANGLES, nFirst, (GLsizei)m_Batch.nVertices);
    m_Batch.nVertices = 0;
}
