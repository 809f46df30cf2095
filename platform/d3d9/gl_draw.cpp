// The one draw path of the device. Each optimisation pass sits behind one call here and has a
// switch of its own (g_GLPasses); with every switch off each draw goes to OpenGL by itself and whole.
#include "gl_device.h"

GLPassSwitches g_GLPasses;

void PointVertexArray(GLuint vao, const FVFLayout& l, GLuint glVertices, UINT nOffset, GLsizei nStride,
                      GLuint glIndices, bool bFactor, GLuint* pBound) {
    GLAttrib attribs[11];
    int n = 0;
    attribs[n++] = {0, l.bRHW ? 4 : 3, GL_FLOAT, GL_FALSE, (GLuint)l.nPosition};
    // ARGB bytes in memory are B, G, R, A: GL_BGRA reads them as a colour.
    if (l.nDiffuse >= 0) attribs[n++] = {1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (GLuint)l.nDiffuse};
    for (int i = 0; i < l.nTexCount && i < 8; ++i)
        attribs[n++] = {(GLuint)(2 + i), 2, GL_FLOAT, GL_FALSE, (GLuint)l.nTex[i]};
    if (bFactor) attribs[n++] = {10, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.nStride};
    GLPointVertexArray(vao, attribs, n, bFactor ? 11 : 10, glVertices, (GLintptr)nOffset, nStride, glIndices, pBound);
}

GLuint CGLDevice::GetVertexArray(bool bIndexed) {
    std::vector<CGLVertexBuffer::VertexArray>& list = m_pStream->m_VertexArrays;
    const GLsizei stride = (GLsizei)StreamStride();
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
        m_gl.ForgetVertexArray(pArray->vao);
    } else {
        list.push_back({});
        pArray = &list.back();
        pArray->vao = GLNewVertexArray();
    }
    *pArray = {m_dwFVF, m_nStreamOffset, stride, nIndexSerial, pArray->vao};
    PointVertexArray(pArray->vao, m_Layout, m_pStream->m_Buffer.m_glName, m_nStreamOffset, stride,
                     bIndexed ? m_pIndices->m_Buffer.m_glName : 0, false, m_gl.BoundVertexArray());
    return pArray->vao;
}

void CGLDevice::ForgetVertexArrays(CGLVertexBuffer* pBuffer) {
    for (const CGLVertexBuffer::VertexArray& va : pBuffer->m_VertexArrays) {
        m_gl.ForgetVertexArray(va.vao);
        GLDeleteVertexArray(va.vao);
    }
    pBuffer->m_VertexArrays.clear();
}

void CGLDevice::ApplyViewport() {
    const D3DVIEWPORT9& v = m_Viewport;
    const GLint box[4] = {(GLint)v.X, (GLint)v.Y, (GLint)v.Width, (GLint)v.Height};
    m_gl.Viewport(box, v.MinZ, v.MaxZ);
}

void CGLDevice::ApplySamplers() {
    if (!m_bSamplersDirty) return;
    m_bSamplersDirty = false;
    for (int i = 0; i < kSamplers; ++i) m_gl.ApplySampler(i, SamplerValues(i));
}

void CGLDevice::UpdateUniforms() {
    UpdateMatrices();
    UpdateViewportUniforms();
    if (!m_nUniformsDirty) return;
    if (m_nUniformsDirty & (1u << UNIFORM_MATRICES)) {
        m_gl.UploadUniforms(UNIFORM_MATRICES, &m_Uniforms.m, sizeof(m_Uniforms.m));
        m_bBatchMatricesBound = false;
    }
    if (m_nUniformsDirty & (1u << UNIFORM_TEXTURE))
        m_gl.UploadUniforms(UNIFORM_TEXTURE, &m_Uniforms.t, sizeof(m_Uniforms.t));
    if (m_nUniformsDirty & (1u << UNIFORM_BUMP)) m_gl.UploadUniforms(UNIFORM_BUMP, &m_Uniforms.b, sizeof(m_Uniforms.b));
    if (m_nUniformsDirty & (1u << UNIFORM_FIXED))
        m_gl.UploadUniforms(UNIFORM_FIXED, &m_Uniforms.f, sizeof(m_Uniforms.f));
    m_nUniformsDirty = 0;
}

// The program of the current states; the key is built and looked up only after a state it
// depends on has changed.
GLuint CGLDevice::CurrentProgram() {
    UpdateProgramKey();
    if (!m_bProgramFound) {
        m_glCurrentProgram = ProgramFor(m_Key);
        m_bProgramFound = true;
    }
    return m_glCurrentProgram;
}

// The program of the current states for joined draws; a key drawn only so is built only so.
GLuint CGLDevice::BatchProgram() {
    UpdateProgramKey();
    if (!m_bBatchProgramFound) {
        PipelineKey key = m_Key;
        key.batched = 1;
        m_glBatchProgram = ProgramFor(key);
        m_bBatchProgramFound = true;
    }
    return m_glBatchProgram;
}

GLuint CGLDevice::ProgramFor(const PipelineKey& key) {
    auto it = m_Programs.find(key);
    if (it != m_Programs.end()) return it->second;
    GLuint prog = BuildPipelineProgram(key);
    m_Programs.emplace(key, prog);
    return prog;
}

bool CGLDevice::PrepareDraw(const DrawCall& d) {
    if (!m_pStream || !m_dwFVF) return false;
    GLuint prog = CurrentProgram();
    if (!prog) return false;
    BindProgramAndTextures(prog, GetVertexArray(d.bIndexed), m_nStageCount);
    m_gl.ApplyFixed(FixedValues(m_bAlphaOne, m_glDepth != 0));
    ApplyViewport();
    UpdateUniforms();
    return true;
}

void CGLDevice::BindProgramAndTextures(GLuint prog, GLuint vao, int nStages) {
    m_gl.UseProgram(prog);
    m_gl.BindVertexArray(vao);
    for (int i = 0; i < nStages; ++i) {
        const CGLTexture* t = StageTexture(i);
        m_gl.BindTexture(i, t ? t->m_glName : 0);
    }
    ApplySamplers();
}

int CGLDevice::PrepareDrawAt(const DrawCall& d) {
    if (!CurrentProgram()) return -1;
    // Pass: a draw that reads a target's alpha kept to the target's written part.
    const bool bScissor = ScissorToWritten(d);
    if (!bScissor) m_nScissorBoxes = -1;
    if (bScissor) {
        ++g_GLCounters.nScissoredDraws;
        if (!ClipScissorBoxes()) return 0;
    }
    LONG user[4];
    const bool bUser = !bScissor && UserScissor(user);
    if (bUser && (user[2] <= user[0] || user[3] <= user[1])) return 0;
    if (!PrepareDraw(d)) return -1;
    if (bUser)
        ApplyUserScissor();
    else
        m_gl.Enable(GL_SCISSOR_TEST, bScissor);
    m_nParts = 1;
    m_Parts[0] = {0, d.nCount, -1};
    NoteWritten(d);
    return bScissor ? m_nScissorBoxes : m_nParts;
}

HRESULT CGLDevice::Draw(const DrawCall& d) {
    MakeCurrent();
    if (d.mode == GL_NONE || !m_pStream || !m_dwFVF || (d.bIndexed && !m_pIndices)) return D3DERR_INVALIDCALL;
    // Pass: the scissor rectangle's edges join the clip planes the culling passes test against.
    UpdateScissorPlanes();
    // Pass: a small draw that reaches no pixel of the target is dropped.
    if (CullSmallDraw(d)) return D3D_OK;
    if (m_bOverlayLayer) NoteOverlayDraw(d);
    // Pass: a small draw joins the run of draws held back.
    if (JoinDraw(d)) return D3D_OK;
    FlushBatch();
    const int nDraw = PrepareDrawAt(d);
    if (nDraw <= 0) return nDraw ? D3DERR_INVALIDCALL : D3D_OK;
    const UINT nIndexBytes = d.bIndexed ? m_pIndices->IndexBytes() : 0;
    const GLenum indexType = nIndexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    for (int i = 0; i < nDraw && d.nCount; ++i) {
        GLsizei nAt = 0, n = d.nCount;
        BeginPass(i, &nAt, &n);
        if (!d.bIndexed) {
            m_gl.DrawArrays(d.mode, (GLint)d.nFirst + nAt, n);
        } else {
            // Pass: the runs of a large triangle list that lie beyond a clip plane are left out.
            const int nRuns = VisibleRuns(d, nAt, n);
            if (nRuns < 0)
                m_gl.DrawElements(d.mode, n, indexType, ((size_t)d.nFirst + (size_t)nAt) * nIndexBytes, d.nBaseVertex);
            else if (nRuns > 0)
                m_gl.MultiDrawElements(d.mode, m_RunCounts, indexType, m_RunOffsets, nRuns, m_RunBases);
        }
        EndPass(i);
    }
    return D3D_OK;
}
