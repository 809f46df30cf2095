// The version-dependent OpenGL calls of the device: direct state access, buffer and texture storage
// where the context has them, bind-to-edit otherwise.
#include "gl_backend.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Carries out the device's OpenGL work in whichever way the context allows. GLBackendInit reads
// the context once into g_GLCaps, and the functions that make, fill, bind and delete objects
// branch on those flags. It has to run before them, with the context current, and the flags must
// stay the same while objects live: names made one way are later edited on the assumption that
// they were made that way. Without direct state access, edits go through bindings that drawing
// does not use, or the binding is put back or noted in the caller's record.
GLCaps g_GLCaps;

namespace {

// True when the current context lists the extension, so a context has to be current.
bool Has(const char* szExtension) { return epoxy_has_gl_extension(szExtension); }

// One new name of an object kind: made with its state where there is direct state access.
GLuint NewName(PFNGLCREATEBUFFERSPROC pfnCreate, PFNGLGENBUFFERSPROC pfnGen) {
    // Buffers, renderbuffers and vertex arrays share this signature, a count and a pointer to
    // names, so one pair of pointer types serves all three. A name from the Gen call becomes an
    // object only when first bound, which the bind-to-edit branches do.
    GLuint name = 0;
    if (g_GLCaps.bDSA)
        pfnCreate(1, &name);
    else
        pfnGen(1, &name);
    return name;
}

// Always terminates and cuts what does not fit; a null string, as glGetString gives on an error,
// becomes "unknown".
void CopyString(char* pDst, size_t nSize, const GLubyte* pSrc) {
    snprintf(pDst, nSize, "%s", pSrc ? reinterpret_cast<const char*>(pSrc) : "unknown");
}

}  // namespace

bool GLBackendInit() {
    // Filled in a local copy, so g_GLCaps changes in one step, at either return.
    GLCaps c;
    CopyString(c.szVersion, sizeof(c.szVersion), glGetString(GL_VERSION));
    CopyString(c.szRenderer, sizeof(c.szRenderer), glGetString(GL_RENDERER));
    // Major times ten plus minor: OpenGL 4.5 gives 45.
    c.nVersion = epoxy_gl_version();
    // A compatibility context of 3.3 or later would serve as well as a core one.
    if (c.nVersion < 33 || epoxy_is_desktop_gl() == 0) {
        // Stored on failure too: the version and renderer names stay available, while every
        // feature flag is still false.
        g_GLCaps = c;
        return false;
    }
    const char* szForce = std::getenv("FELLUMBRA_GL");
    // Only the exact text 3.3 counts; another non-empty value is reported once per process and
    // otherwise ignored.
    c.bForced33 = szForce && std::strcmp(szForce, "3.3") == 0;
    static bool s_bSaidForce = false;
    if (szForce && szForce[0] && !c.bForced33 && !s_bSaidForce) {
        std::fprintf(stderr,
                     "fellumbra: FELLUMBRA_GL=%s is not understood (3.3 is); the device uses what the context has\n",
                     szForce);
        s_bSaidForce = true;
    }
    const bool bAll = !c.bForced33;
    const int v = c.nVersion;
    // An older context may offer the extension: 4.3 with GL_ARB_direct_state_access takes this
    // path, though its shaders are still written in GLSL 330, which depends on the version alone.
    c.bDSA = bAll && (v >= 45 || Has("GL_ARB_direct_state_access"));
    c.bBufferStorage = bAll && (v >= 44 || Has("GL_ARB_buffer_storage"));
    c.bTextureStorage = bAll && (v >= 42 || Has("GL_ARB_texture_storage"));
    // Core since 3.2: every context of the floor has it.
    c.bMultiDrawBaseVertex = true;
    c.bMirrorClamp = bAll && (v >= 44 || Has("GL_ARB_texture_mirror_clamp_to_edge"));
    // An extension and never part of core, so neither the version nor the forced 3.3 path decides
    // it.
    c.bS3TC = Has("GL_EXT_texture_compression_s3tc");
    // Direct state access creates textures with their storage.
    if (!c.bTextureStorage) c.bDSA = false;
    // GLSL 450 lets sources state their own block and sampler bindings; for 330 GLBuildProgram can
    // set them after linking.
    c.nGLSL = (bAll && v >= 45) ? 450 : 330;
    g_GLCaps = c;
    return true;
}

void GLBackendDescribe(char* pBuf, size_t nSize) {
    const GLCaps& c = g_GLCaps;
    if (nSize == 0) return;
    // The renderer name is empty until GLBackendInit has run, which marks that there is nothing to
    // describe.
    if (c.szRenderer[0] == '\0') {
        pBuf[0] = '\0';
        return;
    }
    // Features are joined with commas; each strncat is given the room left less one byte for the
    // terminator, so a long list is cut and not overrun.
    char features[256] = {};
    auto add = [&](bool b, const char* s) {
        if (!b) return;
        if (features[0]) strncat(features, ", ", sizeof(features) - strlen(features) - 1);
        strncat(features, s, sizeof(features) - strlen(features) - 1);
    };
    add(c.bDSA, "direct state access");
    add(c.bBufferStorage, "buffer storage");
    add(c.bTextureStorage, "texture storage");
    add(c.bMultiDrawBaseVertex, "multi-draw with base vertex");
    // The label says 4.5 only with GLSL 450, direct state access and buffer storage together. A
    // 4.4 context therefore reads as the 3.3 path, with its extra features listed after it.
    snprintf(pBuf, nSize, "OpenGL %s path%s: %s; GLSL %d; renderer %s (OpenGL %s)",
             (c.nGLSL >= 450 && c.bDSA && c.bBufferStorage) ? "4.5" : "3.3", c.bForced33 ? " (FELLUMBRA_GL=3.3)" : "",
             features[0] ? features : "none beyond 3.3", c.nGLSL, c.szRenderer, c.szVersion);
}

void D3D9_DescribeRenderer(char* pBuf, size_t nSize) { GLBackendDescribe(pBuf, nSize); }

// Makes a throwaway context to learn what the display can give. Both strings start as "none" and
// keep it when no context can be made or made current. Afterwards no context is current and SDL's
// attributes still ask for 2.1, so a caller that wants another context must set them again.
void GLBackendProbeLegacy(SDL_Window* pWindow, char* pVersion, size_t nVersion, char* pRenderer, size_t nRenderer) {
    snprintf(pVersion, nVersion, "none");
    snprintf(pRenderer, nRenderer, "none");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // No profile is asked for, which leaves the choice to the driver.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GLContext ctx = SDL_GL_CreateContext(pWindow);
    if (!ctx) return;
    if (SDL_GL_MakeCurrent(pWindow, ctx) == 0) {
        CopyString(pVersion, nVersion, glGetString(GL_VERSION));
        CopyString(pRenderer, nRenderer, glGetString(GL_RENDERER));
    }
    // Detached before it is deleted, so the thread is not left with a dying context.
    SDL_GL_MakeCurrent(pWindow, nullptr);
    SDL_GL_DeleteContext(ctx);
}

// ---- buffers ----

GLuint GLNewBuffer(GLsizeiptr nSize, GLenum usage) {
    const GLuint buf = NewName(glCreateBuffers, glGenBuffers);
    // A null pointer reserves the bytes and leaves their contents undefined.
    GLBufferData(buf, nSize, nullptr, usage);
    return buf;
}

// Replaces the whole store, size included. Queued draws keep reading the old contents, since
// OpenGL holds the old store until they are done.
void GLBufferData(GLuint buf, GLsizeiptr nSize, const void* pData, GLenum usage) {
    if (g_GLCaps.bDSA) {
        glNamedBufferData(buf, nSize, pData, usage);
    } else {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buf);
        glBufferData(GL_COPY_WRITE_BUFFER, nSize, pData, usage);
    }
}

// Overwrites part of an existing store; offset plus size must lie within it, or OpenGL reports an
// error and writes nothing.
void GLBufferSubData(GLuint buf, GLintptr nOffset, GLsizeiptr nSize, const void* pData) {
    if (g_GLCaps.bDSA) {
        glNamedBufferSubData(buf, nOffset, nSize, pData);
    } else {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buf);
        glBufferSubData(GL_COPY_WRITE_BUFFER, nOffset, nSize, pData);
    }
}

// Makes the ring in one of three ways and returns its address only when it is persistently mapped.
// A null address is what sends GLRingWrite down its map-per-write path.
GLuint GLNewRing(GLsizeiptr nSize, unsigned char** ppMapped) {
    GLuint buf = 0;
    *ppMapped = nullptr;
    // The same flags make the store and map it: a persistent, coherent mapping is allowed only on
    // a store created for it. Coherent means that writes reach later draws without a flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    if (g_GLCaps.bBufferStorage && g_GLCaps.bDSA) {
        glCreateBuffers(1, &buf);
        glNamedBufferStorage(buf, nSize, nullptr, flags);
        *ppMapped = static_cast<unsigned char*>(glMapNamedBufferRange(buf, 0, nSize, flags));
    } else if (g_GLCaps.bBufferStorage) {
        glGenBuffers(1, &buf);
        glBindBuffer(GL_COPY_WRITE_BUFFER, buf);
        glBufferStorage(GL_COPY_WRITE_BUFFER, nSize, nullptr, flags);
        *ppMapped = static_cast<unsigned char*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, nSize, flags));
    } else {
        // An ordinary store: GLRingWrite maps it for each write, which an immutable store without
        // these flags would not allow.
        buf = GLNewBuffer(nSize, GL_STREAM_DRAW);
    }
    return buf;
}

void GLRingWrite(GLuint buf, unsigned char* pMapped, GLintptr nOffset, const void* pData, GLsizeiptr nSize) {
    // A plain copy with no OpenGL call. Nothing here checks that the renderer has finished with
    // the range; that is up to the caller's fences.
    if (pMapped) {
        memcpy(pMapped + nOffset, pData, (size_t)nSize);
        return;
    }
    // The fences of the ring keep queued draws off this range: the write need not wait for them.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buf);
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, nOffset, nSize,
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    // Mapping can fail; the slower call still delivers the data, at the cost of a possible wait.
    if (p) {
        memcpy(p, pData, (size_t)nSize);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else {
        glBufferSubData(GL_COPY_WRITE_BUFFER, nOffset, nSize, pData);
    }
}

// Takes the address GLNewRing gave: non-null means the buffer is still mapped and is unmapped
// first. A name of 0 does nothing, so a ring that was never made can be passed.
void GLDeleteRing(GLuint buf, unsigned char* pMapped) {
    if (!buf) return;
    if (pMapped) {
        if (g_GLCaps.bDSA) {
            glUnmapNamedBuffer(buf);
        } else {
            glBindBuffer(GL_COPY_WRITE_BUFFER, buf);
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        }
    }
    glDeleteBuffers(1, &buf);
}

// ---- textures ----

namespace {

// Leaves the edit unit active. Code that binds for drawing must choose its unit first, as
// GLBindTextureUnit does.
void BindForEdit(GLuint tex) {
    glActiveTexture(GL_TEXTURE0 + kEditUnit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

}  // namespace

GLuint GLNewTexture(GLsizei nLevels, GLenum internalFormat, GLenum format, GLenum type, bool bCompressed, GLsizei w,
                    GLsizei h, bool bAlphaOne) {
    GLuint tex = 0;
    if (g_GLCaps.bDSA) {
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        // Fixes size, format and level count for good; format and type matter only to the
        // glTexImage2D path below.
        glTextureStorage2D(tex, nLevels, internalFormat, w, h);
        glTextureParameteri(tex, GL_TEXTURE_MAX_LEVEL, nLevels - 1);
        if (bAlphaOne) glTextureParameteri(tex, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        return tex;
    }
    glGenTextures(1, &tex);
    BindForEdit(tex);
    if (g_GLCaps.bTextureStorage) {
        glTexStorage2D(GL_TEXTURE_2D, nLevels, internalFormat, w, h);
    } else {
        for (GLsizei i = 0; i < nLevels; ++i) {
            // Each level halves the one before, never below 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and
            // 1 x 1. Compressed levels take 16 bytes for each block of 4 x 4 texels, part blocks
            // counted whole: 10 x 4 is 3 x 1 blocks, 48 bytes.
            const GLsizei lw = (w >> i) ? (w >> i) : 1, lh = (h >> i) ? (h >> i) : 1;
            if (bCompressed)
                glCompressedTexImage2D(GL_TEXTURE_2D, i, internalFormat, lw, lh, 0,
                                       ((lw + 3) / 4) * ((lh + 3) / 4) * 16, nullptr);
            else
                glTexImage2D(GL_TEXTURE_2D, i, (GLint)internalFormat, lw, lh, 0, format, type, nullptr);
        }
    }
    // The default maximum level is 1000. With fewer levels than a full chain, a texture made level
    // by level would be incomplete under a mipmap filter and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, nLevels - 1);
    // Shaders then read alpha as 1 whatever the texels store.
    if (bAlphaOne) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    return tex;
}

// Replaces the level from its corner (0, 0); w and h are those of the level and not of the whole
// texture. The rows of p follow the unpack alignment set at the time (GLUnpackAlignment).
void GLTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p) {
    if (g_GLCaps.bDSA) {
        glTextureSubImage2D(tex, nLevel, 0, 0, w, h, format, type, p);
        return;
    }
    BindForEdit(tex);
    glTexSubImage2D(GL_TEXTURE_2D, nLevel, 0, 0, w, h, format, type, p);
}

// As GLTextureSubImage, for data already in blocks: nBytes must match what the format needs for w
// x h, or OpenGL refuses the upload.
void GLCompressedTextureSubImage(GLuint tex, GLint nLevel, GLsizei w, GLsizei h, GLenum internalFormat, GLsizei nBytes,
                                 const void* p) {
    if (g_GLCaps.bDSA) {
        glCompressedTextureSubImage2D(tex, nLevel, 0, 0, w, h, internalFormat, nBytes, p);
        return;
    }
    BindForEdit(tex);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, nLevel, 0, 0, w, h, internalFormat, nBytes, p);
}

void GLBindTextureUnit(GLuint nUnit, GLuint tex) {
    if (g_GLCaps.bDSA) {
        glBindTextureUnit(nUnit, tex);
        return;
    }
    // The active unit stays changed, which is harmless to edits because BindForEdit selects its
    // own.
    glActiveTexture(GL_TEXTURE0 + nUnit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

void GLNewSamplers(GLsizei n, GLuint* pNames) {
    if (g_GLCaps.bDSA)
        glCreateSamplers(n, pNames);
    else
        glGenSamplers(n, pNames);
}

// The target matters only with direct state access; otherwise a query takes its kind from the
// first glBeginQuery.
void GLNewQueries(GLenum target, GLsizei n, GLuint* pNames) {
    if (g_GLCaps.bDSA)
        glCreateQueries(target, n, pNames);
    else
        glGenQueries(n, pNames);
}

// ---- renderbuffers and framebuffers ----

GLuint GLNewRenderbuffer(GLenum internalFormat, GLsizei w, GLsizei h) {
    const GLuint rb = NewName(glCreateRenderbuffers, glGenRenderbuffers);
    GLRenderbufferStorage(rb, internalFormat, w, h);
    return rb;
}

// Also serves to give an existing renderbuffer a new size or format; its old contents are lost.
void GLRenderbufferStorage(GLuint rb, GLenum internalFormat, GLsizei w, GLsizei h) {
    if (g_GLCaps.bDSA) {
        glNamedRenderbufferStorage(rb, internalFormat, w, h);
        return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, w, h);
}

GLenum GLRenderbufferFormat(GLuint rb) {
    // The value returned if the query fails, since OpenGL then leaves the variable alone.
    GLint nFormat = GL_RGBA8;
    if (g_GLCaps.bDSA) {
        glGetNamedRenderbufferParameteriv(rb, GL_RENDERBUFFER_INTERNAL_FORMAT, &nFormat);
    } else {
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &nFormat);
    }
    return (GLenum)nFormat;
}

// A non-zero colorRb wins over colorTex, and nLevel counts only for a texture. The depth
// renderbuffer needs a combined depth-stencil format, as it is attached to both points at once.
GLuint GLNewFramebuffer(GLuint colorTex, GLint nLevel, GLuint colorRb, GLuint depthRb) {
    GLuint fb = 0;
    bool bComplete;
    if (g_GLCaps.bDSA) {
        glCreateFramebuffers(1, &fb);
        if (colorRb)
            glNamedFramebufferRenderbuffer(fb, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
        else
            glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, colorTex, nLevel);
        if (depthRb) glNamedFramebufferRenderbuffer(fb, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
        bComplete = glCheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    } else {
        // Made once per target: the binding it disturbs is put back.
        GLint nBound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nBound);
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
        if (colorRb)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex, nLevel);
        if (depthRb)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
        bComplete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)nBound);
    }
    // By now the earlier binding is back, so deleting the incomplete object cannot reset the draw
    // binding to 0.
    if (!bComplete) {
        glDeleteFramebuffers(1, &fb);
        fb = 0;
    }
    return fb;
}

// Copies colour only. With direct state access no binding is touched; otherwise only bindings that
// differ are changed and then restored, so the records at pRead and pDraw hold without being
// written.
void GLBlit(GLuint src, GLint sw, GLint sh, GLuint dst, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLenum filter,
            GLuint* pRead, GLuint* pDraw) {
    if (g_GLCaps.bDSA) {
        glBlitNamedFramebuffer(src, dst, 0, 0, sw, sh, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, filter);
        return;
    }
    // The device's bindings are put back at once: a draw framebuffer left on the window until the
    // next draw made the renderer rebuild its programs for that draw.
    if (*pRead != src) glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    if (*pDraw != dst) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    glBlitFramebuffer(0, 0, sw, sh, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, filter);
    if (*pRead != src) glBindFramebuffer(GL_READ_FRAMEBUFFER, *pRead);
    if (*pDraw != dst) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, *pDraw);
}

// ---- vertex arrays and draws ----

GLuint GLNewVertexArray() { return NewName(glCreateVertexArrays, glGenVertexArrays); }

void GLPointVertexArray(GLuint vao, const GLAttrib* pAttribs, int nAttribs, GLuint nMaxAttribs, GLuint buf,
                        GLintptr nOffset, GLsizei nStride, GLuint ib, GLuint* pBound) {
    // One flag for each attribute index, so indices and nMaxAttribs must stay within 16.
    bool bOn[16] = {};
    for (int i = 0; i < nAttribs; ++i) bOn[pAttribs[i].nIndex] = true;
    if (g_GLCaps.bDSA) {
        for (GLuint a = 0; a < nMaxAttribs; ++a)
            if (!bOn[a]) glDisableVertexArrayAttrib(vao, a);
        for (int i = 0; i < nAttribs; ++i) {
            const GLAttrib& at = pAttribs[i];
            glEnableVertexArrayAttrib(vao, at.nIndex);
            glVertexArrayAttribFormat(vao, at.nIndex, at.nSize, at.type, at.bNormalized, at.nOffset);
            // All attributes share binding point 0. Buffer, start and stride are then set once for
            // the point, and each attribute keeps only its offset within the vertex.
            glVertexArrayAttribBinding(vao, at.nIndex, 0);
        }
        glVertexArrayVertexBuffer(vao, 0, buf, nOffset, nStride);
        glVertexArrayElementBuffer(vao, ib);
        return;
    }
    // The enables, pointers and index buffer below are stored in the bound array, so vao has to be
    // bound before any of them. It stays bound, and the record is updated in the same step.
    if (*pBound != vao) glBindVertexArray(*pBound = vao);
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    for (GLuint a = 0; a < nMaxAttribs; ++a)
        if (!bOn[a]) glDisableVertexAttribArray(a);
    for (int i = 0; i < nAttribs; ++i) {
        const GLAttrib& at = pAttribs[i];
        glEnableVertexAttribArray(at.nIndex);
        // The pointer takes hold of the buffer bound to GL_ARRAY_BUFFER at this moment. There is
        // no separate start here, so both offsets are added: vertices from byte 1024 with an
        // attribute at 12 give 1036.
        glVertexAttribPointer(at.nIndex, at.nSize, at.type, at.bNormalized, nStride,
                              reinterpret_cast<const void*>((size_t)nOffset + at.nOffset));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
}

// ---- deletion, programs, limits and read-back ----

void GLDeleteBuffer(GLuint buf) {
    if (buf) glDeleteBuffers(1, &buf);
}
void GLDeleteTexture(GLuint tex) {
    if (tex) glDeleteTextures(1, &tex);
}
void GLDeleteRenderbuffer(GLuint rb) {
    if (rb) glDeleteRenderbuffers(1, &rb);
}
void GLDeleteFramebuffer(GLuint fb) {
    if (fb) glDeleteFramebuffers(1, &fb);
}
void GLDeleteVertexArray(GLuint vao) {
    if (vao) glDeleteVertexArrays(1, &vao);
}
void GLDeleteProgram(GLuint prog) {
    if (prog) glDeleteProgram(prog);
}

namespace {

// Whether a shader compiled or a program linked; the log goes to stderr when not.
bool Succeeded(GLuint name, GLenum status, PFNGLGETSHADERIVPROC pfnGet, PFNGLGETSHADERINFOLOGPROC pfnLog,
               const char* szWhat) {
    // Stays 0, a failure, if the query itself writes nothing.
    GLint ok = 0;
    pfnGet(name, status, &ok);
    if (ok) return true;
    // A longer log is cut to this size, terminator included.
    char log[2048];
    pfnLog(name, sizeof(log), nullptr, log);
    fprintf(stderr, "d3d9: %s failed: %s\n", szWhat, log);
    return false;
}

// Returns a shader the caller must delete, or 0 with the failed one already deleted.
GLuint Compile(GLenum type, const char* szSource) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &szSource, nullptr);
    glCompileShader(sh);
    if (Succeeded(sh, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "shader compilation")) return sh;
    glDeleteShader(sh);
    return 0;
}

}  // namespace

GLuint GLBuildProgram(const char* szVertex, const char* szFragment, bool bBindingsInSource,
                      const char* const* pBlockNames, int nBlocks, int nSamplers) {
    GLuint vs = Compile(GL_VERTEX_SHADER, szVertex);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, szFragment);
    // Both sources are compiled before this check, so the errors of both are logged in one go.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // Attached shaders are only marked for deletion and go with the program, so nothing is left to
    // free later.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!Succeeded(prog, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "program link")) {
        glDeleteProgram(prog);
        return 0;
    }
    if (!bBindingsInSource) {
        for (int i = 0; i < nBlocks; ++i) {
            const GLuint nBlock = glGetUniformBlockIndex(prog, pBlockNames[i]);
            // A block the linker dropped as unused has no index and is skipped; slot i stays
            // reserved for that name, so the numbering is the same for every program.
            if (nBlock != GL_INVALID_INDEX) glUniformBlockBinding(prog, nBlock, (GLuint)i);
        }
        // Samplers are set on the program in use; the one the device had bound is put back.
        GLint nCurrent = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &nCurrent);
        glUseProgram(prog);
        for (int i = 0; i < nSamplers; ++i) {
            char szName[16];
            snprintf(szName, sizeof(szName), "uS%d", i);
            const GLint nLocation = glGetUniformLocation(prog, szName);
            // An unused sampler has location -1 and is skipped in the same way.
            if (nLocation >= 0) glUniform1i(nLocation, i);
        }
        glUseProgram((GLuint)nCurrent);
    }
    return prog;
}

// Starts from nDefault and only ever lowers it. With 4096, limits of 16384 leave 4096, while a
// viewport limit of 2048 gives 2048. A limit that reads as 0, as after a failed query, is ignored.
GLint GLMaxTargetSize(GLint nDefault) {
    GLint nRenderbuffer = 0, nTexture = 0, viewport[2] = {};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &nRenderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &nTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint n = nDefault;
    for (GLint m : {nRenderbuffer, nTexture, viewport[0], viewport[1]})
        if (m > 0 && m < n) n = m;
    return n;
}

GLint GLMaxTextureSize(GLint nDefault) {
    // nDefault is only the answer when the query fails; a larger limit of the renderer is returned
    // as it is.
    GLint n = nDefault;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    return n;
}

void GLDrainErrors() {
    // Bounded, because a context that is lost or not current can report an error at every call and
    // would hold an open loop for ever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Takes one error off the queue as it looks. Calling GLDrainErrors first makes the answer speak
// only for the calls in between.
bool GLNoError() { return glGetError() == GL_NO_ERROR; }

void GLUnpackAlignment(GLint n) { glPixelStorei(GL_UNPACK_ALIGNMENT, n); }

void GLReadPixelsBox(GLint x, GLint y, GLsizei w, GLsizei h, GLint nRowPixels, void* pOut) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Row length counts pixels, not bytes, and lets a narrow box land inside a wider image. It
    // goes back to 0 afterwards, as GLReadPixels relies on rows of its own width.
    glPixelStorei(GL_PACK_ROW_LENGTH, nRowPixels);
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pOut);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void GLReadPixels(GLsizei w, GLsizei h, bool b565, void* pOut) {
    // Packed 5-6-5 rows need an alignment of 2: three pixels take 6 bytes, which an alignment of 4
    // would pad to 8.
    glPixelStorei(GL_PACK_ALIGNMENT, b565 ? 2 : 4);
    glReadPixels(0, 0, w, h, b565 ? GL_RGB : GL_BGRA, b565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_INT_8_8_8_8_REV,
                 pOut);
}
