// The OpenGL calls that differ between versions, behind one seam: OpenGL 3.3 core is the floor, and
// the 4.x features below are used where the context has them. The rest of the device calls these
// functions whatever the version. Only platform/d3d9 includes this.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>

// What the current context offers and the device uses.
struct GLCaps {
    int nVersion = 0;             // of the context, major * 10 + minor
    int nGLSL = 330;              // version the generated programs are written in
    bool bForced33 = false;       // FELLUMBRA_GL=3.3: nothing beyond 3.3 is used
    bool bDSA = false;            // direct state access
    bool bBufferStorage = false;  // a persistently mapped ring for uniforms and joined draws
    bool bTextureStorage = false;
    bool bMultiDrawBaseVertex = false;
    bool bMirrorClamp = false;
    bool bS3TC = false;  // offered by the context; the device decides whether to use it
    char szVersion[96] = {};
    char szRenderer[128] = {};
};
extern GLCaps g_GLCaps;

// Reads the current context into g_GLCaps (honouring FELLUMBRA_GL); false below OpenGL 3.3 core.
bool GLBackendInit();
// "OpenGL 4.5 path: direct state access, buffer storage, ...; GLSL 450; renderer NAME".
void GLBackendDescribe(char* pBuf, size_t nSize);
// The version and renderer of whatever context the display gives without asking for a version,
// for the message below the floor; empty strings when none can be made.
struct SDL_Window;
void GLBackendProbeLegacy(SDL_Window* pWindow, char* pVersion, size_t nVersion, char* pRenderer, size_t nRenderer);

// Buffers. Contents are written through GL_COPY_WRITE_BUFFER where there is no direct state access,
// which no draw state reads.
GLuint GLNewBuffer(GLsizeiptr nSize, GLenum usage);
void GLBufferData(GLuint buf, GLsizeiptr nSize, const void* pData, GLenum usage);
void GLBufferSubData(GLuint buf, GLintptr nOffset, GLsizeiptr nSize, const void* pData);
// A ring the device writes into while the renderer reads earlier parts (fences keep them apart):
// persistently mapped where buffer storage exists (the mapping is returned), else mapped per write.
GLuint GLNewRing(GLsizeiptr nSize, unsigned char** ppMapped);
void GLRingWrite(GLuint buf, unsigned char* pMapped, GLintptr nOffset, const void* pData, GLsizeiptr nSize);
void GLDeleteRing(GLuint buf, unsigned char* pMapped);

// Textures: all levels allocated at once; edits without direct state access go through a texture
// unit of their own (kEditUnit), so the units the device draws with keep their bindings.
enum { kEditUnit = 8 };
GLuint GLNewTexture(GLsizei nLevels, GLenum internalFormat, GLenum format, GLenum type, bool bCompressed, GLsizei w,
                    GLsizei h, bool bAlphaOne);
void GLTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p);
void GLCompressedTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum internalFormat, GLsizei nBytes,
                                 const void* p);
void GLBindTextureUnit(GLuint nUnit, GLuint tex);
void GLNewSamplers(GLsizei n, GLuint* pNames);
void GLNewQueries(GLenum target, GLsizei n, GLuint* pNames);

// Renderbuffers and framebuffers.
GLuint GLNewRenderbuffer(GLenum internalFormat, GLsizei w, GLsizei h);
void GLRenderbufferStorage(GLuint rb, GLenum internalFormat, GLsizei w, GLsizei h);
GLenum GLRenderbufferFormat(GLuint rb);
// A framebuffer drawing into a texture level (colorTex) or a renderbuffer (colorRb), with a
// depth-stencil renderbuffer (0: none); 0 when it is incomplete.
GLuint GLNewFramebuffer(GLuint colorTex, GLint nLevel, GLuint colorRb, GLuint depthRb);
// Copies [0, sw) x [0, sh) of src into dst's (dx0, dy0)-(dx1, dy1), flipping when dy0 > dy1; pRead and
// pDraw are the device's records of the bound framebuffers, kept true.
void GLBlit(GLuint src, GLint sw, GLint sh, GLuint dst, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLenum filter,
            GLuint* pRead, GLuint* pDraw);

// Vertex arrays.
struct GLAttrib {
    GLuint nIndex;
    GLint nSize;  // or GL_BGRA
    GLenum type;
    GLboolean bNormalized;
    GLuint nOffset;  // within a vertex
};
GLuint GLNewVertexArray();
// Points attributes [0, nMaxAttribs) of vao: those listed read buf from nOffset with nStride, the
// rest are off; indices come from ib. *pBound is the device's record of the bound array, kept true.
void GLPointVertexArray(GLuint vao, const GLAttrib* pAttribs, int nAttribs, GLuint nMaxAttribs, GLuint buf,
                        GLintptr nOffset, GLsizei nStride, GLuint ib, GLuint* pBound);

// Objects of every kind, and the rest of the one-off calls.
void GLDeleteBuffer(GLuint buf);
void GLDeleteTexture(GLuint tex);
void GLDeleteRenderbuffer(GLuint rb);
void GLDeleteFramebuffer(GLuint fb);
void GLDeleteVertexArray(GLuint vao);
void GLDeleteProgram(GLuint prog);
// Compiles and links a program from its two sources; its uniform blocks are bound to the slots of
// their index in pBlockNames and samplers uS0.. to units 0.. unless the sources bind them. 0 on
// failure (the reason goes to stderr).
GLuint GLBuildProgram(const char* szVertex, const char* szFragment, bool bBindingsInSource,
                      const char* const* pBlockNames, int nBlocks, int nSamplers);
// The smallest of the renderer's largest renderbuffer, texture and viewport, or nDefault.
GLint GLMaxTargetSize(GLint nDefault);
GLint GLMaxTextureSize(GLint nDefault);
// Drops the errors left by earlier calls; NoError says whether none came since the last look.
void GLDrainErrors();
bool GLNoError();
void GLUnpackAlignment(GLint n);
// Rows [0, h) of the read framebuffer as 32-bit BGRA or, b565, packed 5-6-5.
void GLReadPixels(GLsizei w, GLsizei h, bool b565, void* pOut);
// The box (x, y, w, h) of the read framebuffer as 32-bit BGRA, into rows nRowPixels apart.
void GLReadPixelsBox(GLint x, GLint y, GLsizei w, GLsizei h, GLint nRowPixels, void* pOut);

// The values the Direct3D states of a draw map to; the device's translation fills them in.
struct GLFixedValues {
    bool bDepthTest, bDepthWrite;
    GLenum depthFunc;
    bool bBlend;
    GLenum blendSrc, blendDst, blendEq;
    GLenum blendSrcAlpha, blendDstAlpha;  // the factors of the alpha channel
    bool bCull;
    GLenum cullFace;
};
struct GLSamplerValues {
    GLint wrapS, wrapT, magFilter, minFilter;
    unsigned borderColor;  // ARGB
    float border[4];       // the same as RGBA floats
    float maxAniso;
};

// The OpenGL side of one device: what it last set of the context's state, so that a call reaches
// OpenGL only when it changes something (each one counted in nStateChanges), the objects it draws
// with (samplers, a white texture for stages without one, occlusion queries), the ring that carries
// uniforms and joined vertices, and the draw calls (counted in nDrawCalls).
class CGLBackend {
  public:
    enum { kUnits = 8, kQuerySlots = 256, kRingQuarters = 4 };
    // False when the context cannot give what the device needs.
    bool Init(GLsizeiptr nRingSize);
    void Destroy();

    void Enable(GLenum cap, bool b);  // GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE or GL_SCISSOR_TEST
    void DepthMask(bool b);
    void ApplyFixed(const GLFixedValues& v);
    void ApplySampler(int nUnit, const GLSamplerValues& v);
    void Viewport(const GLint* pBox, float fMinZ, float fMaxZ);
    void Scissor(GLint x, GLint y, GLint w, GLint h);
    void UseProgram(GLuint prog);
    void BindVertexArray(GLuint vao);
    // tex 0: the white texture.
    void BindTexture(int nUnit, GLuint tex);
    void BindDrawFramebuffer(GLuint fb);
    void BindReadFramebuffer(GLuint fb);
    // An object about to be deleted: the record no longer names it.
    void ForgetFramebuffer(GLuint fb);
    void ForgetVertexArray(GLuint vao);
    void ForgetTexture(GLuint tex);
    GLuint* BoundVertexArray() { return &m_vao; }
    // GLBlit with this record of the bound framebuffers, the scissor test off.
    void Blit(GLuint src, GLint sw, GLint sh, GLuint dst, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLenum filter);

    // A fresh slot of the ring, aligned for uniform blocks, that no queued draw still reads.
    GLsizeiptr RingAllocate(GLsizeiptr nSize);
    void RingWrite(GLintptr nOffset, const void* pData, GLsizeiptr nSize) {
        GLRingWrite(m_glRing, m_pRing, nOffset, pData, nSize);
    }
    GLuint Ring() const { return m_glRing; }
    // Writes a uniform block into a fresh slot and binds it to its slot (counted in nUniformUploads).
    void UploadUniforms(GLuint nSlot, const void* pData, GLsizeiptr nSize);

    void DrawArrays(GLenum mode, GLint nFirst, GLsizei nCount);
    void DrawElements(GLenum mode, GLsizei nCount, GLenum indexType, size_t nOffset, GLint nBaseVertex);
    void MultiDrawElements(GLenum mode, const GLsizei* pCounts, GLenum indexType, const void* const* pOffsets,
                           GLsizei nRuns, const GLint* pBases);

    // Occlusion queries (any sample passed), one per slot, made on first use.
    void BeginQuery(int nSlot);
    void EndQuery();
    bool QueryPassed(int nSlot);

    // Clears the buffers of mask with these values inside the current scissor state.
    void SetClearValues(GLbitfield mask, const float* pColor, float fDepth, GLint nStencil);
    void ClearBuffers(GLbitfield mask);

  private:
    struct Sampler {
        GLint wrapS = -1, wrapT = -1, magFilter = -1, minFilter = -1;
        unsigned borderColor = 0xFFFFFFFFu;
        bool bBorderSet = false;
        float maxAniso = -1.0f;
    };
    void SetSamplerParameter(GLuint s, GLint* pCache, GLenum name, GLint value);
    int m_depthTest = -1, m_depthMask = -1, m_blend = -1, m_cull = -1, m_scissor = -1;
    GLenum m_depthFunc = 0, m_blendSrc = 0, m_blendDst = 0, m_blendSrcAlpha = 0, m_blendDstAlpha = 0, m_blendEq = 0;
    GLenum m_cullFace = 0;
    GLuint m_program = 0, m_drawFramebuffer = 0, m_readFramebuffer = 0, m_vao = 0;
    GLint m_viewport[4] = {-1, -1, -1, -1};
    float m_depthRange[2] = {-1.0f, -1.0f};
    GLint m_scissorBox[4] = {-1, -1, -1, -1};
    GLuint m_texture[kUnits] = {};
    GLuint m_glSamplers[kUnits] = {};
    Sampler m_Samplers[kUnits];
    GLuint m_glWhite = 0;
    GLuint m_glQueries[kQuerySlots] = {};
    // Uniforms go to a ring, persistently mapped where the context can, a fresh slot for each block
    // whenever it changes, so that no draw waits for the one before it; fences guard each quarter.
    GLuint m_glRing = 0;
    unsigned char* m_pRing = nullptr;
    GLsizeiptr m_nRingSize = 0, m_nRingAlign = 256, m_nRingOffset = -1, m_nRingEnd = 0;
    GLsync m_RingFences[kRingQuarters] = {};
};
