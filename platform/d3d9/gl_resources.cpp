// Buffers, textures and surfaces of the OpenGL device, and the format tables behind them.
#include <algorithm>

#include "gl_backend.h"
#include "gl_device.h"
#include "parallel.h"

// Attributes are walked in the fixed order Direct3D lays them out in a vertex, with nOffset as the
// running byte position. Normal, point size and specular only take up room; the offsets of diffuse
// and the coordinate sets are kept. XYZRHW with diffuse and one texture set gives diffuse at 16,
// coordinates at 20 and a stride of 28. The result is built in a local and copied out at the end,
// so *pLayout is untouched when false is returned.
bool DecodeFVF(DWORD dwFVF, FVFLayout* pLayout) {
    FVFLayout l;
    UINT nOffset = 0;
    switch (dwFVF & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: nOffset = 12; break;
    case D3DFVF_XYZRHW:
        l.bRHW = true;
        nOffset = 16;
        break;
    default: return false;
    }
    if (dwFVF & D3DFVF_NORMAL) nOffset += 12;
    if (dwFVF & D3DFVF_PSIZE) nOffset += 4;
    if (dwFVF & D3DFVF_DIFFUSE) {
        l.nDiffuse = (int)nOffset;
        nOffset += 4;
    }
    if (dwFVF & D3DFVF_SPECULAR) nOffset += 4;
    l.nTexCount = (int)((dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field can encode up to 15 sets; more than eight are refused before the loop writes
    // their offsets.
    if (l.nTexCount > 8) return false;
    for (int i = 0; i < l.nTexCount; ++i) {
        // Coordinate sets are two floats each: the scene uses no other size.
        l.nTex[i] = (int)nOffset;
        nOffset += 8;
    }
    l.nStride = nOffset;
    *pLayout = l;
    return true;
}

// The packed _REV types read each pixel as one machine word, so Direct3D's layout uploads without
// swizzling. V8U8 keeps its signed bytes as red and green, which is where the bump stage of the
// fragment shader reads du and dv. An unknown format returns false and leaves *p alone.
bool GetGLFormat(D3DFORMAT fmt, bool bS3TC, GLFormatInfo* p) {
    switch (fmt) {
    case D3DFMT_A8R8G8B8: *p = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false}; return true;
    case D3DFMT_X8R8G8B8: *p = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false}; return true;
    case D3DFMT_R5G6B5: *p = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false}; return true;
    case D3DFMT_A1R5G5B5: *p = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false}; return true;
    case D3DFMT_V8U8: *p = {GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, false}; return true;
    // With S3TC the blocks go to OpenGL as they are, and the client format and type stay 0, for
    // which CGLTexture::Init substitutes values. Without it the texture is plain RGBA8 and the
    // last flag makes UnlockRect decode the blocks first.
    case D3DFMT_DXT3:
        if (bS3TC)
            *p = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, true, false};
        else
            *p = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, false, true};
        return true;
    default: return false;
    }
}

// Bytes per row of the system-memory copy, with no padding; for DXT3 a row is a row of 4x4 blocks
// of 16 bytes. A DXT3 width of 10 gives (10 + 3) / 4 = 3 blocks, or 48 bytes. FormatRows counts in
// the same unit, so pitch times rows is the size of a level.
UINT FormatPitch(D3DFORMAT fmt, UINT nWidth) {
    switch (fmt) {
    case D3DFMT_DXT3: return std::max(1u, (nWidth + 3) / 4) * 16;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_V8U8: return nWidth * 2;
    default: return nWidth * 4;
    }
}

UINT FormatRows(D3DFORMAT fmt, UINT nHeight) { return fmt == D3DFMT_DXT3 ? std::max(1u, (nHeight + 3) / 4) : nHeight; }

// Rows of blocks are independent: a large level is decoded on all usable cores.
void DecodeDXT3(const BYTE* pBlocks, UINT nWidth, UINT nHeight, BYTE* pRGBA) {
    UINT nBlocksX = std::max(1u, (nWidth + 3) / 4), nBlocksY = std::max(1u, (nHeight + 3) / 4);
    // The second argument is the number of block rows that hold about 16384 blocks: a level 1024
    // wide has 256 blocks a row, so 64 rows. No two block rows write the same output texel, so the
    // loop body needs no locking.
    Parallel::ParallelFor(nBlocksY, std::max(1u, 16384u / nBlocksX), [&](size_t nFirst, size_t nEnd) {
        for (UINT by = (UINT)nFirst; by < nEnd; ++by) {
            for (UINT bx = 0; bx < nBlocksX; ++bx) {
                const BYTE* b = pBlocks + (by * nBlocksX + bx) * 16;
                BYTE colours[4][3];
                // Bytes 0 to 7 of a block are alpha, 8 to 11 the two RGB565 end colours, 12 to 15
                // the indices.
                WORD c[2] = {(WORD)(b[8] | (b[9] << 8)), (WORD)(b[10] | (b[11] << 8))};
                for (int i = 0; i < 2; ++i) {
                    // Five and six bits are stretched to the full byte range: 31 becomes 255, and
                    // 16 becomes 16 * 255 / 31 = 131.
                    colours[i][0] = (BYTE)(((c[i] >> 11) & 31) * 255 / 31);
                    colours[i][1] = (BYTE)(((c[i] >> 5) & 63) * 255 / 63);
                    colours[i][2] = (BYTE)((c[i] & 31) * 255 / 31);
                }
                // DXT3 blocks use four colours whatever the order of the end colours; there is no
                // three-colour case as in DXT1. End values of 255 and 0 give 170 and 85 between
                // them.
                for (int k = 0; k < 3; ++k) {
                    colours[2][k] = (BYTE)((2 * colours[0][k] + colours[1][k]) / 3);
                    colours[3][k] = (BYTE)((colours[0][k] + 2 * colours[1][k]) / 3);
                }
                // The top byte is widened before the shift because a value of 128 or more shifted
                // by 24 would not fit a signed int.
                DWORD dwIndices = b[12] | (b[13] << 8) | (b[14] << 16) | ((DWORD)b[15] << 24);
                for (UINT py = 0; py < 4; ++py) {
                    for (UINT px = 0; px < 4; ++px) {
                        UINT x = bx * 4 + px, y = by * 4 + py;
                        // Blocks at the right and bottom may reach past the level: a width of 10
                        // is covered by 12 columns, and the last two are dropped. Writing them
                        // would spill into the next row or past the end of pRGBA.
                        if (x >= nWidth || y >= nHeight) continue;
                        UINT n = py * 4 + px;
                        BYTE* out = pRGBA + (y * nWidth + x) * 4;
                        const BYTE* col = colours[(dwIndices >> (2 * n)) & 3];
                        out[0] = col[0];
                        out[1] = col[1];
                        out[2] = col[2];
                        // Two alphas share a byte, the even texel in the low half: texel 5 is the
                        // high half of byte 2. Multiplying by 17 maps 0 to 0 and 15 to 255
                        // exactly.
                        BYTE a = (BYTE)((b[n / 2] >> ((n & 1) * 4)) & 15);
                        out[3] = (BYTE)(a * 17);
                    }
                }
            }
        }
    });
}

// Pass: a renderer that samples in software decodes a compressed block on every texel fetch, so
// there a DXT3 texture is stored decoded (RGBA8), which costs four times the memory and reads faster.
bool DecodeDXT3Here() {
    if (!g_GLPasses.bDecodeDXT3) return false;
    const char* r = g_GLCaps.szRenderer;
    return strstr(r, "llvmpipe") || strstr(r, "softpipe") || strstr(r, "swrast");
}

// ---- buffers ----

void CGLBuffer::Create(UINT nSize, DWORD dwUsage) {
    // The serial comes from a counter shared by all buffers and starts at 1. OpenGL may hand out a
    // deleted buffer's name again, so the name alone cannot tell two buffers apart over time.
    static unsigned s_nSerial = 0;
    m_nSerial = ++s_nSerial;
    m_nSize = nSize;
    m_Shadow.assign(nSize, 0);
    m_glName = GLNewBuffer(nSize, (dwUsage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

void CGLBuffer::Destroy() {
    GLDeleteBuffer(m_glName);
    m_glName = 0;
}

// The caller gets a pointer into the shadow copy, not into OpenGL's memory; nothing reaches the
// buffer object until Unlock. One lock at a time is allowed, since offset, size and the discard
// flag are kept in single members for Unlock.
HRESULT CGLBuffer::Lock(UINT nOffset, UINT nSize, void** ppData, DWORD dwFlags) {
    if (!ppData || m_bLocked) return D3DERR_INVALIDCALL;
    if (nOffset == 0 && nSize == 0) nSize = m_nSize;
    // Written as a subtraction so that offset plus size cannot wrap. With a buffer of 100 bytes,
    // offset 90 and size 20, 20 > 10 is refused; the first test keeps the subtraction from going
    // below zero.
    if (nOffset > m_nSize || nSize > m_nSize - nOffset) return D3DERR_INVALIDCALL;
    m_bLocked = true;
    m_nLockOffset = nOffset;
    m_nLockSize = nSize;
    m_bDiscard = (dwFlags & D3DLOCK_DISCARD) != 0;
    *ppData = m_Shadow.data() + nOffset;
    return D3D_OK;
}

HRESULT CGLBuffer::Unlock() {
    if (!m_bLocked) return D3DERR_INVALIDCALL;
    m_bLocked = false;
    // Counts every unlock, also one that uploads nothing.
    ++m_nWrites;
    if (m_bDiscard) {
        // Orphan the store: draws still queued keep the old one, so nothing waits.
        GLBufferData(m_glName, m_nSize, nullptr, GL_STREAM_DRAW);
        // The new store has undefined contents, so the whole shadow is uploaded even when only a
        // part was locked.
        GLBufferSubData(m_glName, 0, m_nSize, m_Shadow.data());
    } else if (m_nLockSize) {
        // Only the locked range is sent. Its size is 0 when a lock named a non-zero offset and no
        // size.
        GLBufferSubData(m_glName, m_nLockOffset, m_nLockSize, m_Shadow.data() + m_nLockOffset);
    }
    return D3D_OK;
}

template <class Base>
CGLBufferResource<Base>::CGLBufferResource(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, D3DPOOL pool)
    : m_pDevice(pDevice), m_dwUsage(dwUsage), m_Pool(pool) {
    m_pDevice->AddResource();
    m_pDevice->MakeCurrent();
    m_Buffer.Create(nLength, dwUsage);
}

template <class Base>
CGLBufferResource<Base>::~CGLBufferResource() {
    // The buffer is deleted with the device's context current, and the device pointer is not used
    // after ReleaseResource.
    m_pDevice->MakeCurrent();
    m_Buffer.Destroy();
    m_pDevice->ReleaseResource();
}

// Draws held back for joining are sent before a buffer they read may change.
template <class Base>
HRESULT CGLBufferResource<Base>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    m_pDevice->MakeCurrent();
    m_pDevice->FlushBatch();
    return m_Buffer.Lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

template <class Base>
HRESULT CGLBufferResource<Base>::Unlock() {
    m_pDevice->MakeCurrent();
    return m_Buffer.Unlock();
}

// The template's members are defined in this source file, so the two kinds in use are instantiated
// here, after the definitions, for other sources to link against.
template class CGLBufferResource<IDirect3DVertexBuffer9>;
template class CGLBufferResource<IDirect3DIndexBuffer9>;

CGLVertexBuffer::CGLVertexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, DWORD dwFVF, D3DPOOL pool)
    : CGLBufferResource(pDevice, nLength, dwUsage, pool), m_dwFVF(dwFVF) {
    m_VertexArrays.reserve(4);
}

CGLVertexBuffer::~CGLVertexBuffer() {
    m_pDevice->MakeCurrent();
    // This body runs before the base destructor deletes the buffer, so the device drops the vertex
    // arrays while the buffer name they refer to still exists.
    m_pDevice->ForgetVertexArrays(this);
}

HRESULT CGLVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_dwUsage, m_Pool, m_Buffer.m_nSize, m_dwFVF};
    return D3D_OK;
}

CGLIndexBuffer::CGLIndexBuffer(CGLDevice* pDevice, UINT nLength, DWORD dwUsage, D3DFORMAT fmt, D3DPOOL pool)
    : CGLBufferResource(pDevice, nLength, dwUsage, pool), m_Format(fmt) {}

HRESULT CGLIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {m_Format, D3DRTYPE_INDEXBUFFER, m_dwUsage, m_Pool, m_Buffer.m_nSize};
    return D3D_OK;
}

// ---- textures ----

CGLTexture::CGLTexture(CGLDevice* pDevice, UINT nWidth, UINT nHeight, UINT nLevels, DWORD dwUsage, D3DFORMAT fmt,
                       D3DPOOL pool)
    : m_pDevice(pDevice),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_nLevels(nLevels),
      m_dwUsage(dwUsage),
      m_Format(fmt),
      m_Pool(pool) {
    // The resource is counted here and not in Init, so the destructor's ReleaseResource has its
    // counterpart even when Init returned false.
    m_pDevice->AddResource();
}

CGLTexture::~CGLTexture() {
    m_pDevice->MakeCurrent();
    // The level surfaces go first, because their framebuffers may have this texture attached. The
    // device's content table holds plain pointers to textures, so this one has to leave it before
    // its memory goes; ContentIdOf would otherwise read a dead object.
    for (CGLSurface* p : m_Surfaces) delete p;
    m_pDevice->ForgetContent(this);
    m_pDevice->ForgetTexture(this);
    GLDeleteTexture(m_glName);
    m_pDevice->ReleaseResource();
}

// Creates the OpenGL storage and one surface per level; no texels are uploaded except the zeros of
// a render target. It may correct m_nLevels, so everything sized by the level count comes after
// that.
bool CGLTexture::Init() {
    m_pDevice->MakeCurrent();
    // Pass: DXT3 stored decoded where the renderer samples in software.
    if (!GetGLFormat(m_Format, g_GLCaps.bS3TC && !DecodeDXT3Here(), &m_GL)) return false;
    if ((m_dwUsage & D3DUSAGE_RENDERTARGET) && m_Format != D3DFMT_A8R8G8B8 && m_Format != D3DFMT_X8R8G8B8 &&
        m_Format != D3DFMT_R5G6B5)
        return false;
    // Counts the levels down to 1x1 by the larger side: for 256 x 64, 256 >> 9 is the first shift
    // to give 0, so nFull is 9. A request for 0 levels means the full chain, and a larger one is
    // cut to it.
    UINT nFull = 1;
    while ((m_nWidth >> nFull) || (m_nHeight >> nFull)) ++nFull;
    if (m_nLevels == 0 || m_nLevels > nFull) m_nLevels = nFull;
    if (m_dwUsage & D3DUSAGE_RENDERTARGET) m_nLevels = 1;
    // Compressed formats carry 0 as client format and type, so RGBA bytes stand in for them. The
    // last argument is true for the three formats without alpha, the same list that makes
    // m_bOpaque true below.
    m_glName =
        GLNewTexture((GLsizei)m_nLevels, m_GL.internalFormat, m_GL.format ? m_GL.format : GL_RGBA,
                     m_GL.type ? m_GL.type : GL_UNSIGNED_BYTE, m_GL.bCompressed, (GLsizei)m_nWidth, (GLsizei)m_nHeight,
                     m_Format == D3DFMT_X8R8G8B8 || m_Format == D3DFMT_R5G6B5 || m_Format == D3DFMT_V8U8);
    if (m_dwUsage & D3DUSAGE_RENDERTARGET) {
        // A target starts black with alpha 0, not with whatever the memory held: a lookup that reaches
        // texels no draw has written yet then reads the same on every renderer.
        const std::vector<BYTE> zeros((size_t)m_nWidth * m_nHeight * 4, 0);
        GLTextureSubImage(m_glName, 0, (GLsizei)m_nWidth, (GLsizei)m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    }
    if (m_Format == D3DFMT_DXT3) {
        for (UINT i = 0; i < m_nLevels; ++i) {
            const unsigned long long n = (unsigned long long)LevelWidth(i) * LevelHeight(i);
            g_GLCounters.nDXT3Texels += n;
            if (m_GL.bDecodeDXT3) g_GLCounters.nDXT3Decoded += n;
        }
    }
    m_Surfaces.resize(m_nLevels);
    for (UINT i = 0; i < m_nLevels; ++i)
        m_Surfaces[i] = new CGLSurface(CGLSurface::KIND_TEXTURE_LEVEL, m_pDevice, this, i, LevelWidth(i),
                                       LevelHeight(i), m_Format, m_dwUsage, m_Pool);
    // The shadows stay empty until a level is first locked. NoteContent relies on this: an empty
    // shadow means that the level has not been written.
    m_Shadow.resize(m_nLevels);
    m_LevelOpaque.assign(m_nLevels, false);
    // Formats with alpha start as not opaque and can only become so through NoteLevelAlpha, once
    // the texels are known.
    m_bOpaque = !(m_dwUsage & D3DUSAGE_RENDERTARGET) &&
                (m_Format == D3DFMT_X8R8G8B8 || m_Format == D3DFMT_R5G6B5 || m_Format == D3DFMT_V8U8);
    return GLNoError();
}

HRESULT CGLTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= m_nLevels) return D3DERR_INVALIDCALL;
    return m_Surfaces[Level]->GetDesc(pDesc);
}

HRESULT CGLTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel || Level >= m_nLevels) return D3DERR_INVALIDCALL;
    // The surface has no count of its own: its Release goes to the texture, so the reference is
    // taken there too.
    AddRef();
    *ppSurfaceLevel = m_Surfaces[Level];
    return D3D_OK;
}

// Hands out the system-memory copy of a level; UnlockRect uploads it. Only one level can be locked
// at a time, and render targets cannot be locked, as their texels live in OpenGL alone.
HRESULT CGLTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    (void)Flags;
    if (!pLockedRect || Level >= m_nLevels || m_nLockedLevel >= 0) return D3DERR_INVALIDCALL;
    if (m_dwUsage & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
    // Held-back draws read the old texels, and while locked the texture stands for no other.
    m_pDevice->MakeCurrent();
    m_pDevice->FlushBatch();
    // ForgetContent returns at once when the id is 0, so it has to run before the id is cleared,
    // or the stale entry would stay in the table.
    m_pDevice->ForgetContent(this);
    m_nContentId = 0;
    UINT nPitch = FormatPitch(m_Format, LevelWidth(Level));
    std::vector<BYTE>& shadow = m_Shadow[Level];
    // The shadow is allocated at the first lock and kept, so later locks see the texels written
    // before.
    if (shadow.empty()) shadow.assign((size_t)nPitch * FormatRows(m_Format, LevelHeight(Level)), 0);
    size_t nOffset = 0;
    if (pRect) {
        if (pRect->left < 0 || pRect->top < 0 || pRect->right > (LONG)LevelWidth(Level) ||
            pRect->bottom > (LONG)LevelHeight(Level) || pRect->left >= pRect->right || pRect->top >= pRect->bottom)
            return D3DERR_INVALIDCALL;
        // A DXT3 rectangle starts at the block that holds its corner. At a width of 64 the pitch
        // is 256, so left 8 and top 4 give 1 * 256 + 2 * 16 = 288.
        if (m_Format == D3DFMT_DXT3)
            nOffset = (size_t)(pRect->top / 4) * nPitch + (size_t)(pRect->left / 4) * 16;
        else
            nOffset = (size_t)pRect->top * nPitch + (size_t)pRect->left * (nPitch / LevelWidth(Level));
    }
    pLockedRect->Pitch = (INT)nPitch;
    pLockedRect->pBits = shadow.data() + nOffset;
    m_nLockedLevel = (int)Level;
    return D3D_OK;
}

// The locked rectangle is not remembered, so the whole level is uploaded, by one of three ways
// that follow the choice GetGLFormat made. Alpha and content id are worked out from the shadow,
// which still holds the Direct3D bits whichever way is taken.
HRESULT CGLTexture::UnlockRect(UINT Level) {
    m_pDevice->MakeCurrent();
    if ((int)Level != m_nLockedLevel) return D3DERR_INVALIDCALL;
    m_pDevice->FlushBatch();
    m_nLockedLevel = -1;
    NoteLevelAlpha(Level);
    NoteContent();
    const std::vector<BYTE>& shadow = m_Shadow[Level];
    GLsizei w = (GLsizei)LevelWidth(Level), h = (GLsizei)LevelHeight(Level);
    // Shadow rows are packed without padding. A 16-bit level 3 texels wide has rows of 6 bytes,
    // where OpenGL's default alignment of 4 would step 8 and skew the picture.
    GLUnpackAlignment(1);
    if (m_GL.bCompressed) {
        GLCompressedTextureSubImage(m_glName, (GLint)Level, w, h, m_GL.internalFormat, (GLsizei)shadow.size(),
                                    shadow.data());
    } else if (m_GL.bDecodeDXT3) {
        // The decode buffer is a member so that its memory serves again at the next upload.
        m_Decoded.resize((size_t)w * h * 4);
        DecodeDXT3(shadow.data(), (UINT)w, (UINT)h, m_Decoded.data());
        GLTextureSubImage(m_glName, (GLint)Level, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_Decoded.data());
    } else {
        GLTextureSubImage(m_glName, (GLint)Level, w, h, m_GL.format, m_GL.type, shadow.data());
    }
    return D3D_OK;
}

// Rechecks whether one level's alpha is at its maximum throughout. Formats without alpha return
// early, which keeps the value Init gave m_bOpaque.
void CGLTexture::NoteLevelAlpha(UINT nLevel) {
    if (m_Format != D3DFMT_A8R8G8B8 && m_Format != D3DFMT_A1R5G5B5 && m_Format != D3DFMT_DXT3) return;
    const std::vector<BYTE>& bits = m_Shadow[nLevel];
    bool bOpaque = !bits.empty();
    if (m_Format == D3DFMT_DXT3) {
        // The first eight bytes of a block are its sixteen 4-bit alphas.
        for (size_t i = 0; i + 16 <= bits.size() && bOpaque; i += 16)
            for (size_t k = 0; k < 8; ++k) bOpaque = bOpaque && bits[i + k] == 0xFF;
    } else if (m_Format == D3DFMT_A8R8G8B8) {
        // Pixels are little-endian words, so alpha is the fourth byte here; in A1R5G5B5 below it
        // is the top bit of the second byte.
        for (size_t i = 3; i < bits.size() && bOpaque; i += 4) bOpaque = bits[i] == 0xFF;
    } else {
        for (size_t i = 1; i < bits.size() && bOpaque; i += 2) bOpaque = (bits[i] & 0x80) != 0;
    }
    m_LevelOpaque[nLevel] = bOpaque;
    const bool bWas = m_bOpaque;
    // The texture counts as opaque only when every level does, and levels not yet written count as
    // not opaque. With three opaque levels filled in turn, the flag turns true at the third, and
    // the device is told once, since it hears only of changes.
    m_bOpaque = std::all_of(m_LevelOpaque.begin(), m_LevelOpaque.end(), [](bool b) { return b; });
    if (m_bOpaque != bWas) m_pDevice->TextureAlphaChanged();
}

// Gives the texture an id that stands for its texels. The id remains 0, meaning unknown, until
// every level has been locked at least once; from then on each unlock hashes all levels again.
void CGLTexture::NoteContent() {
    m_pDevice->ForgetContent(this);
    m_nContentId = 0;
    for (const std::vector<BYTE>& level : m_Shadow)
        if (level.empty()) return;
    m_nContentId = m_pDevice->ContentIdOf(this);
}

namespace {

// Format, size and level count seed the hash, then the bytes of each level are mixed in eight at a
// time.
unsigned long long HashTexture(const CGLTexture& t) {
    unsigned long long h = 0x9E3779B97F4A7C15ull ^ ((unsigned long long)t.m_Format << 40) ^
                           ((unsigned long long)t.m_nWidth << 20) ^ t.m_nHeight ^
                           ((unsigned long long)t.m_nLevels << 56);
    auto mix = [&h](unsigned long long w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    for (const std::vector<BYTE>& level : t.m_Shadow) {
        size_t i = 0;
        for (; i + 8 <= level.size(); i += 8) {
            unsigned long long w;
            // Copied rather than read through a cast pointer, which would break the aliasing
            // rules.
            memcpy(&w, level.data() + i, 8);
            mix(w);
        }
        // Up to seven left-over bytes are padded with zeros. The length is mixed in even when none
        // are left, so a 16-byte level adds two words and then 16.
        unsigned long long tail = 0;
        memcpy(&tail, level.data() + i, level.size() - i);
        mix(tail ^ level.size());
    }
    return h;
}

}  // namespace

// Bits are compared in full when the hashes agree, so equal ids always mean equal texels.
unsigned CGLDevice::ContentIdOf(CGLTexture* pTexture) {
    const unsigned long long h = HashTexture(*pTexture);
    // The hash is stored because ForgetContent needs the key the entry was made with, and by then
    // the shadow may have changed.
    pTexture->m_nContentHash = h;
    auto range = m_Contents.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
        const CGLTexture* c = it->second;
        // The hash only narrows the search; the shadows are compared byte for byte here.
        if (c->m_Format == pTexture->m_Format && c->m_nWidth == pTexture->m_nWidth &&
            c->m_nHeight == pTexture->m_nHeight && c->m_nLevels == pTexture->m_nLevels &&
            c->m_Shadow == pTexture->m_Shadow)
            return c->m_nContentId;
    }
    // Only the first texture with given texels enters the table; later equal ones take its id
    // without an entry. Once the first is forgotten, the others keep the id but a new equal
    // texture gets a fresh one, so different ids do not prove different texels. The caller must
    // store the returned id, as later matches read it from the registered texture.
    m_Contents.emplace(h, pTexture);
    return ++m_nLastContentId;
}

// Removes the table entry but leaves the texture's id for the caller to clear. A texture that took
// its id from another has no entry, and the loop then ends without finding it.
void CGLDevice::ForgetContent(CGLTexture* pTexture) {
    if (!pTexture->m_nContentId) return;
    auto range = m_Contents.equal_range(pTexture->m_nContentHash);
    for (auto it = range.first; it != range.second; ++it) {
        // Matched by pointer, since other textures can sit under the same hash.
        if (it->second == pTexture) {
            m_Contents.erase(it);
            return;
        }
    }
}

// ---- surfaces ----

CGLSurface::CGLSurface(Kind kind, CGLDevice* pDevice, CGLTexture* pTexture, UINT nLevel, UINT nWidth, UINT nHeight,
                       D3DFORMAT fmt, DWORD dwUsage, D3DPOOL pool)
    : m_Kind(kind),
      m_pDevice(pDevice),
      m_pTexture(pTexture),
      m_nLevel(nLevel),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_Format(fmt),
      m_dwUsage(dwUsage),
      m_Pool(pool) {
    // Only off-screen surfaces count as resources and own pixel memory. A texture level uses its
    // texture's shadow, and the back buffer has only its OpenGL storage.
    if (kind == KIND_OFFSCREEN) {
        m_pDevice->AddResource();
        m_Memory.assign((size_t)FormatPitch(fmt, nWidth) * FormatRows(fmt, nHeight), 0);
    }
}

CGLSurface::~CGLSurface() {
    m_pDevice->MakeCurrent();
    if (m_glFramebuffer) {
        // The device forgets the framebuffer before its name is deleted, because OpenGL may give
        // the same name to a new one.
        m_pDevice->ForgetFramebuffer(m_glFramebuffer);
        GLDeleteFramebuffer(m_glFramebuffer);
    }
    GLDeleteRenderbuffer(m_glColor);
    GLDeleteRenderbuffer(m_glOwnDepth);
    if (m_Kind == KIND_OFFSCREEN) m_pDevice->ReleaseResource();
}

// A texture level lives as long as its texture, the back buffer as long as the device.
ULONG CGLSurface::AddRef() {
    if (m_Kind == KIND_TEXTURE_LEVEL) return m_pTexture->AddRef();
    if (m_Kind == KIND_BACKBUFFER) return m_pDevice->AddRef();
    return ++m_nRef;
}

ULONG CGLSurface::Release() {
    if (m_Kind == KIND_TEXTURE_LEVEL) return m_pTexture->Release();
    if (m_Kind == KIND_BACKBUFFER) return m_pDevice->Release();
    // The new count is held in a local, since the member is gone after the delete.
    ULONG n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

HRESULT CGLSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {m_Format, D3DRTYPE_SURFACE, m_dwUsage, m_Pool, D3DMULTISAMPLE_NONE, 0, m_nWidth, m_nHeight};
    return D3D_OK;
}

// Levels pass the call on to their texture. An off-screen surface hands out its memory directly
// and tracks no lock, so its UnlockRect has nothing to upload; the back buffer cannot be locked.
HRESULT CGLSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (m_Kind == KIND_TEXTURE_LEVEL) return m_pTexture->LockRect(m_nLevel, pLockedRect, pRect, Flags);
    if (m_Kind != KIND_OFFSCREEN || !pLockedRect) return D3DERR_INVALIDCALL;
    UINT nPitch = FormatPitch(m_Format, m_nWidth);
    size_t nOffset = 0;
    if (pRect) {
        if (pRect->left < 0 || pRect->top < 0 || pRect->right > (LONG)m_nWidth || pRect->bottom > (LONG)m_nHeight)
            return D3DERR_INVALIDCALL;
        nOffset = (size_t)pRect->top * nPitch + (size_t)pRect->left * (nPitch / m_nWidth);
    }
    pLockedRect->Pitch = (INT)nPitch;
    pLockedRect->pBits = m_Memory.data() + nOffset;
    return D3D_OK;
}

HRESULT CGLSurface::UnlockRect() {
    if (m_Kind == KIND_TEXTURE_LEVEL) return m_pTexture->UnlockRect(m_nLevel);
    return m_Kind == KIND_OFFSCREEN ? D3D_OK : D3DERR_INVALIDCALL;
}

// Made at the first request and kept for the surface's life, so the choice of depth buffer below
// is made once. Returns 0 for surfaces that cannot be drawn into: off-screen ones and levels of
// textures that are not render targets.
GLuint CGLSurface::GetFramebuffer() {
    m_pDevice->MakeCurrent();
    if (m_glFramebuffer) return m_glFramebuffer;
    if (m_Kind == KIND_OFFSCREEN) return 0;
    if (m_Kind == KIND_TEXTURE_LEVEL && !(m_dwUsage & D3DUSAGE_RENDERTARGET)) return 0;
    // RGBA8 whatever the format, as the texture targets are, so that the renderer's programs for a
    // set of states serve both; a buffer without alpha keeps its alpha unused (see the device's
    // blending and read-back).
    if (m_Kind == KIND_BACKBUFFER && !m_glColor)
        m_glColor = GLNewRenderbuffer(GL_RGBA8, (GLsizei)m_nWidth, (GLsizei)m_nHeight);
    // Every target shares the device's depth buffer, as Direct3D's one depth-stencil surface does;
    // a target larger than it gets a depth buffer of its own so that nothing of it is cut off.
    GLuint depth = m_pDevice->m_glDepth;
    // One side being larger is enough: a 2048 x 256 target with a 1024 x 768 device depth buffer
    // gets its own. When the device has no depth buffer, none is made here either.
    if (depth && (m_nWidth > m_pDevice->m_nDepthWidth || m_nHeight > m_pDevice->m_nDepthHeight)) {
        if (!m_glOwnDepth) m_glOwnDepth = GLNewRenderbuffer(GL_DEPTH24_STENCIL8, (GLsizei)m_nWidth, (GLsizei)m_nHeight);
        depth = m_glOwnDepth;
    }
    // Either the texture or the renderbuffer is passed as the colour attachment, with 0 for the
    // other.
    m_glFramebuffer = GLNewFramebuffer(m_Kind == KIND_BACKBUFFER ? 0 : m_pTexture->m_glName, (GLint)m_nLevel,
                                       m_Kind == KIND_BACKBUFFER ? m_glColor : 0, depth);
    return m_glFramebuffer;
}
