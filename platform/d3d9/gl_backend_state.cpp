// The device's OpenGL state record and its draw-time calls: each state call goes to OpenGL only
// when it changes what the context holds.
#include <cstring>

#include "d3d9_counters.h"
#include "gl_backend.h"

// Members such as m_blend and m_texture mirror the context: a request is compared with its member,
// and a difference updates the member, the counter and OpenGL together. Init must run first with
// the context current, since it makes the ring, samplers and white texture that later calls use.
// Uniform data passes through the ring: UploadUniforms takes a slot from RingAllocate, writes it
// and binds that range for the next draws. State changed behind these methods leaves the mirror
// stale, so that a needed call is skipped; the Forget methods keep it right when objects are
// deleted.
extern D3D9Counters g_GLCounters;

bool CGLBackend::Init(GLsizeiptr nRingSize) {
    // Targets hold their top row first, as in Direct3D: the generated vertex shaders flip y, which
    // turns the winding.
    glFrontFace(GL_CW);
    GLint nAlign = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &nAlign);
    // Slot offsets must be multiples of the driver's alignment, or glBindBufferRange refuses them;
    // a smaller answer is raised to 16, which also keeps the divisor in RingAllocate above zero.
    m_nRingAlign = nAlign < 16 ? 16 : nAlign;
    m_nRingSize = nRingSize;
    m_glRing = GLNewRing(m_nRingSize, &m_pRing);
    // With buffer storage the ring must also come back mapped; without it a null m_pRing is
    // accepted.
    if (!m_glRing || (g_GLCaps.bBufferStorage && !m_pRing)) return false;
    GLNewSamplers(kUnits, m_glSamplers);
    for (int i = 0; i < kUnits; ++i) glBindSampler((GLuint)i, m_glSamplers[i]);
    m_glWhite = GLNewTexture(1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, 1, 1, false);
    const unsigned nWhite = 0xFFFFFFFFu;
    GLTextureSubImage(m_glWhite, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &nWhite);
    // Each unit starts with the white texture both bound and recorded, so the first BindTexture
    // compares against what the context really has.
    for (int i = 0; i < kUnits; ++i) {
        GLBindTextureUnit((GLuint)i, m_glWhite);
        m_texture[i] = m_glWhite;
    }
    return true;
}

void CGLBackend::Destroy() {
    // The queries are made by the first BeginQuery, so a zero first name means there are none to
    // delete.
    if (m_glQueries[0]) glDeleteQueries(kQuerySlots, m_glQueries);
    for (GLsync& f : m_RingFences) {
        if (f) glDeleteSync(f);
        f = nullptr;
    }
    GLDeleteRing(m_glRing, m_pRing);
    m_glRing = 0;
    m_pRing = nullptr;
    if (m_glSamplers[0]) glDeleteSamplers(kUnits, m_glSamplers);
    if (m_glWhite) glDeleteTextures(1, &m_glWhite);
    m_glWhite = 0;
}

void CGLBackend::Enable(GLenum cap, bool b) {
    // Any capability other than the three named here shares the scissor's record, so
    // GL_SCISSOR_TEST is the only other one that may be passed.
    int* pCache = cap == GL_DEPTH_TEST  ? &m_depthTest
                  : cap == GL_BLEND     ? &m_blend
                  : cap == GL_CULL_FACE ? &m_cull
                                        : &m_scissor;
    if (*pCache == (int)b) return;
    *pCache = b;
    ++g_GLCounters.nStateChanges;
    if (b)
        glEnable(cap);
    else
        glDisable(cap);
}

void CGLBackend::DepthMask(bool b) {
    if (m_depthMask == (int)b) return;
    m_depthMask = b;
    ++g_GLCounters.nStateChanges;
    glDepthMask(b ? GL_TRUE : GL_FALSE);
}

void CGLBackend::ApplyFixed(const GLFixedValues& v) {
    Enable(GL_DEPTH_TEST, v.bDepthTest);
    // With the depth test off OpenGL neither compares nor writes depth, so mask and function are
    // left as they are. Their records still hold the context's values, and the comparison is made
    // again when the test comes back on. Blending and culling below work the same way.
    if (v.bDepthTest) {
        DepthMask(v.bDepthWrite);
        if (m_depthFunc != v.depthFunc) {
            ++g_GLCounters.nStateChanges;
            glDepthFunc(m_depthFunc = v.depthFunc);
        }
    }
    Enable(GL_BLEND, v.bBlend);
    if (v.bBlend) {
        if (m_blendSrc != v.blendSrc || m_blendDst != v.blendDst || m_blendSrcAlpha != v.blendSrcAlpha ||
            m_blendDstAlpha != v.blendDstAlpha) {
            m_blendSrc = v.blendSrc;
            m_blendDst = v.blendDst;
            m_blendSrcAlpha = v.blendSrcAlpha;
            m_blendDstAlpha = v.blendDstAlpha;
            ++g_GLCounters.nStateChanges;
            glBlendFuncSeparate(v.blendSrc, v.blendDst, v.blendSrcAlpha, v.blendDstAlpha);
        }
        if (m_blendEq != v.blendEq) {
            ++g_GLCounters.nStateChanges;
            glBlendEquation(m_blendEq = v.blendEq);
        }
    }
    Enable(GL_CULL_FACE, v.bCull);
    if (v.bCull && m_cullFace != v.cullFace) {
        ++g_GLCounters.nStateChanges;
        glCullFace(m_cullFace = v.cullFace);
    }
}

// pCache must be the field that belongs to this very sampler and parameter name, as it decides
// alone whether the call is made.
void CGLBackend::SetSamplerParameter(GLuint s, GLint* pCache, GLenum name, GLint value) {
    if (*pCache == value) return;
    *pCache = value;
    ++g_GLCounters.nStateChanges;
    glSamplerParameteri(s, name, value);
}

void CGLBackend::ApplySampler(int nUnit, const GLSamplerValues& v) {
    Sampler& c = m_Samplers[nUnit];
    const GLuint s = m_glSamplers[nUnit];
    SetSamplerParameter(s, &c.wrapS, GL_TEXTURE_WRAP_S, v.wrapS);
    SetSamplerParameter(s, &c.wrapT, GL_TEXTURE_WRAP_T, v.wrapT);
    SetSamplerParameter(s, &c.magFilter, GL_TEXTURE_MAG_FILTER, v.magFilter);
    SetSamplerParameter(s, &c.minFilter, GL_TEXTURE_MIN_FILTER, v.minFilter);
    // Any colour value may be a real border, so a separate flag marks the first use. The packed
    // borderColor is what is compared while the floats in border are what is sent: the two must
    // describe the same colour.
    if (!c.bBorderSet || c.borderColor != v.borderColor) {
        ++g_GLCounters.nStateChanges;
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, v.border);
        c.borderColor = v.borderColor;
        c.bBorderSet = true;
    }
    if (c.maxAniso != v.maxAniso) {
        ++g_GLCounters.nStateChanges;
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, c.maxAniso = v.maxAniso);
    }
}

void CGLBackend::Viewport(const GLint* pBox, float fMinZ, float fMaxZ) {
    if (memcmp(pBox, m_viewport, sizeof(m_viewport)) != 0) {
        memcpy(m_viewport, pBox, sizeof(m_viewport));
        ++g_GLCounters.nStateChanges;
        glViewport(pBox[0], pBox[1], pBox[2], pBox[3]);
    }
    if (m_depthRange[0] != fMinZ || m_depthRange[1] != fMaxZ) {
        m_depthRange[0] = fMinZ;
        m_depthRange[1] = fMaxZ;
        ++g_GLCounters.nStateChanges;
        glDepthRange(fMinZ, fMaxZ);
    }
}

void CGLBackend::Scissor(GLint x, GLint y, GLint w, GLint h) {
    if (m_scissorBox[0] == x && m_scissorBox[1] == y && m_scissorBox[2] == w && m_scissorBox[3] == h) return;
    m_scissorBox[0] = x;
    m_scissorBox[1] = y;
    m_scissorBox[2] = w;
    m_scissorBox[3] = h;
    ++g_GLCounters.nStateChanges;
    glScissor(x, y, w, h);
}

void CGLBackend::UseProgram(GLuint prog) {
    if (m_program == prog) return;
    ++g_GLCounters.nStateChanges;
    glUseProgram(m_program = prog);
}

void CGLBackend::BindVertexArray(GLuint vao) {
    if (m_vao == vao) return;
    ++g_GLCounters.nStateChanges;
    glBindVertexArray(m_vao = vao);
}

void CGLBackend::BindTexture(int nUnit, GLuint tex) {
    // Zero stands for no texture and becomes the white one, so a shader that samples the unit
    // reads 1 in all channels.
    if (!tex) tex = m_glWhite;
    if (m_texture[nUnit] == tex) return;
    ++g_GLCounters.nStateChanges;
    GLBindTextureUnit((GLuint)nUnit, m_texture[nUnit] = tex);
}

void CGLBackend::BindDrawFramebuffer(GLuint fb) {
    if (m_drawFramebuffer == fb) return;
    m_drawFramebuffer = fb;
    ++g_GLCounters.nStateChanges;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
}

void CGLBackend::BindReadFramebuffer(GLuint fb) {
    if (m_readFramebuffer == fb) return;
    m_readFramebuffer = fb;
    ++g_GLCounters.nStateChanges;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
}

void CGLBackend::ForgetFramebuffer(GLuint fb) {
    // No framebuffer has the name -1, so the next bind always reaches OpenGL, even if a new
    // framebuffer is given the deleted one's name.
    if (m_drawFramebuffer == fb) m_drawFramebuffer = (GLuint)-1;
    if (m_readFramebuffer == fb) m_readFramebuffer = (GLuint)-1;
}

void CGLBackend::ForgetVertexArray(GLuint vao) {
    // Deleting the bound vertex array puts the binding back to zero, and the record follows.
    if (m_vao == vao) m_vao = 0;
}

void CGLBackend::ForgetTexture(GLuint tex) {
    for (int i = 0; i < kUnits; ++i) {
        if (m_texture[i] == tex) {
            // The unit goes back to white at once; a record left with the old name would skip the
            // bind when OpenGL hands that name out again.
            GLBindTextureUnit((GLuint)i, m_glWhite);
            m_texture[i] = m_glWhite;
        }
    }
}

void CGLBackend::Blit(GLuint src, GLint sw, GLint sh, GLuint dst, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                      GLenum filter) {
    // A framebuffer blit is cut by the scissor test. Turning it off through Enable keeps the
    // record true, so a later request to turn it on is not skipped.
    Enable(GL_SCISSOR_TEST, false);
    GLBlit(src, sw, sh, dst, dx0, dy0, dx1, dy1, filter, &m_readFramebuffer, &m_drawFramebuffer);
}

GLsizeiptr CGLBackend::RingAllocate(GLsizeiptr nSize) {
    // Rounds up to whole alignment steps: with an alignment of 256, 300 bytes take (300 + 255) /
    // 256 * 256 = 512. A slot must fit within one quarter for the fences to guard it.
    const GLsizeiptr nSlot = (nSize + m_nRingAlign - 1) / m_nRingAlign * m_nRingAlign;
    const GLsizeiptr quarter = m_nRingSize / kRingQuarters;
    // A negative offset means that nothing has been allocated yet. With quarters of 1048576 bytes,
    // a 512-byte slot due at 1048320 would end in the next quarter, so it moves to 1048576.
    GLsizeiptr next = m_nRingOffset < 0 ? 0 : m_nRingEnd;
    // A slot never straddles two quarters, so that each quarter's fence covers all of its slots.
    if (next / quarter != (next + nSlot - 1) / quarter) next = (next / quarter + 1) * quarter;
    if (next + nSlot > m_nRingSize) next = 0;
    // The old quarter comes from the last slot's start, not its end: a slot that fills its quarter
    // exactly ends on the first byte of the next one, and the change would go unnoticed.
    int qOld = m_nRingOffset < 0 ? -1 : (int)(m_nRingOffset / quarter), qNew = (int)(next / quarter);
    if (qOld != qNew) {
        if (qOld >= 0) {
            if (m_RingFences[qOld]) glDeleteSync(m_RingFences[qOld]);
            // The fence follows the commands issued so far, among them the draws that read the
            // quarter being left.
            m_RingFences[qOld] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        if (m_RingFences[qNew]) {
            // The GPU may still be reading this quarter from the previous lap, so the wait comes
            // before new data is written there. It lasts at most one second, and the flush bit
            // sends the fence on its way, without which it might never signal.
            glClientWaitSync(m_RingFences[qNew], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
            glDeleteSync(m_RingFences[qNew]);
            m_RingFences[qNew] = nullptr;
        }
    }
    m_nRingOffset = next;
    m_nRingEnd = next + nSlot;
    return next;
}

void CGLBackend::UploadUniforms(GLuint nSlot, const void* pData, GLsizeiptr nSize) {
    const GLsizeiptr next = RingAllocate(nSize);
    RingWrite(next, pData, nSize);
    // Each upload has a new offset, so this binding is not compared with a record. The range
    // covers nSize, not the rounded slot.
    glBindBufferRange(GL_UNIFORM_BUFFER, nSlot, m_glRing, next, nSize);
    ++g_GLCounters.nUniformUploads;
}

void CGLBackend::DrawArrays(GLenum mode, GLint nFirst, GLsizei nCount) {
    ++g_GLCounters.nDrawCalls;
    glDrawArrays(mode, nFirst, nCount);
}

void CGLBackend::DrawElements(GLenum mode, GLsizei nCount, GLenum indexType, size_t nOffset, GLint nBaseVertex) {
    ++g_GLCounters.nDrawCalls;
    glDrawElementsBaseVertex(mode, nCount, indexType, reinterpret_cast<const void*>(nOffset), nBaseVertex);
}

void CGLBackend::MultiDrawElements(GLenum mode, const GLsizei* pCounts, GLenum indexType, const void* const* pOffsets,
                                   GLsizei nRuns, const GLint* pBases) {
    // Counts as one draw call however many runs it holds.
    ++g_GLCounters.nDrawCalls;
    glMultiDrawElementsBaseVertex(mode, pCounts, indexType, pOffsets, nRuns, pBases);
}

void CGLBackend::BeginQuery(int nSlot) {
    if (!m_glQueries[0]) GLNewQueries(GL_ANY_SAMPLES_PASSED, kQuerySlots, m_glQueries);
    glBeginQuery(GL_ANY_SAMPLES_PASSED, m_glQueries[nSlot]);
}

void CGLBackend::EndQuery() { glEndQuery(GL_ANY_SAMPLES_PASSED); }

bool CGLBackend::QueryPassed(int nSlot) {
    // Before any query was made the answer is that something passed, so nothing is taken for
    // hidden. Otherwise asking for GL_QUERY_RESULT waits until the GPU has the answer.
    if (!m_glQueries[0]) return true;
    GLuint nAny = 1;
    glGetQueryObjectuiv(m_glQueries[nSlot], GL_QUERY_RESULT, &nAny);
    return nAny != 0;
}

void CGLBackend::SetClearValues(GLbitfield mask, const float* pColor, float fDepth, GLint nStencil) {
    if (mask & GL_COLOR_BUFFER_BIT) glClearColor(pColor[0], pColor[1], pColor[2], pColor[3]);
    if (mask & GL_DEPTH_BUFFER_BIT) {
        glClearDepth(fDepth);
        // glClear obeys the depth mask, so writing must be on or the depth would stay. Going
        // through DepthMask lets the next ApplyFixed with the depth test on restore its own
        // setting.
        DepthMask(true);
    }
    if (mask & GL_STENCIL_BUFFER_BIT) glClearStencil(nStencil);
}

// The clear uses the values last given to SetClearValues, and acts on the bound draw framebuffer
// within the scissor box if that test is on.
void CGLBackend::ClearBuffers(GLbitfield mask) { glClear(mask); }
