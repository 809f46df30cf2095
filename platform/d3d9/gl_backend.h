// The OpenGL calls that differ between versions, behind one seam: OpenGL 3.3 core is the floor, and
// the 4.x features below are used where the context has them. The rest of the device calls these
// functions whatever the version. Only platform/d3d9 includes this.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>

// What the current context offers and the device uses.
struct GLCaps {
    int nVersion = 0;  // of the context, major * 10 + minor
    int nGLSL = 330;  // version the generated programs are written in
    bool bForced33 = false;  // FELLUMBRA_GL=3.3: nothing beyond 3.3 is used
    bool bDSA = false;  // direct state access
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
GLuint GLNewTexture(GLsizei nLevels, GLenum internalFormat, GLenum format, GLenum type, bool bCompressed,
                    GLsizei w, GLsizei h, bool bAlphaOne);
void GLTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p);
void GLCompressedTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum internalFormat,
                                 GLsizei nBytes, const void* p);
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
