// The interface methods of the Direct3D device: each validates its arguments and records what it
// is given. A state that changes sends the joined draws held back first (they were made with the
// old one), and marks what the next draw must bring to OpenGL; a state set again to its value
// changes nothing.
#include <algorithm>

#include "gl_device.h"

namespace {

// Takes the DWORD's bits as they are instead of converting its number, because Direct3D passes
// float states that way: 0x3F800000 gives 1.0. The memcpy avoids reading the DWORD through a float
// pointer, which the language leaves undefined.
float AsFloat(DWORD dw) {
    float f;
    memcpy(&f, &dw, sizeof(f));
    return f;
}

}  // namespace

HRESULT CGLDevice::GetDeviceCaps(D3DCAPS9* pCaps) {
    MakeCurrent();
    if (!pCaps) return D3DERR_INVALIDCALL;
    // Zeroed first, so a capability not filled in below reads as absent.
    memset(pCaps, 0, sizeof(*pCaps));
    pCaps->DeviceType = m_DevType;
    pCaps->AdapterOrdinal = 0;
    pCaps->TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    pCaps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                           D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BUMPENVMAP;
    pCaps->MaxTextureBlendStages = 8;
    pCaps->MaxSimultaneousTextures = 8;
    pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = (DWORD)GLMaxTextureSize(4096);
    // The low 16 bits of FVFCaps hold the number of texture coordinate sets a vertex may carry.
    pCaps->FVFCaps = 8;
    pCaps->MaxPrimitiveCount = 0xFFFFF;
    pCaps->MaxVertexIndex = 0xFFFFFF;
    pCaps->MaxStreams = 1;
    return D3D_OK;
}

HRESULT CGLDevice::BeginScene() { return D3D_OK; }
// Sends the joined draws still held back, so none of this scene's draws waits in a run after the
// scene has ended.
HRESULT CGLDevice::EndScene() {
    MakeCurrent();
    FlushBatch();
    return D3D_OK;
}

HRESULT CGLDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    MakeCurrent();
    FlushBatch();
    GLbitfield mask = 0;
    // Without the automatic depth-stencil buffer the depth and stencil flags are dropped rather
    // than refused: a clear asking for these two alone leaves the mask at 0 and returns D3D_OK.
    const bool bDepth = m_glDepth != 0;
    if (Flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if ((Flags & D3DCLEAR_ZBUFFER) && bDepth) mask |= GL_DEPTH_BUFFER_BIT;
    if ((Flags & D3DCLEAR_STENCIL) && bDepth) mask |= GL_STENCIL_BUFFER_BIT;
    float color[4];
    ColorToFloats(Color, color);
    m_gl.SetClearValues(mask, color, Z < 0.0f ? 0.0f : (Z > 1.0f ? 1.0f : Z), (GLint)Stencil);
    if (!mask) return D3D_OK;
    // Clearing stays inside the viewport and the scissor rectangle, and inside each rectangle when
    // some are given.
    const D3DVIEWPORT9& v = m_Viewport;
    // Left, top, right and bottom, the last two exclusive: X = 10 with Width = 100 gives 10 and
    // 110.
    LONG vx1 = (LONG)v.X, vy1 = (LONG)v.Y, vx2 = (LONG)(v.X + v.Width), vy2 = (LONG)(v.Y + v.Height);
    LONG sr[4];
    if (UserScissor(sr)) {
        // Keeps the overlap of viewport and scissor rectangle: a viewport from 0 to 640 with a
        // scissor from 600 to 700 leaves 600 to 640. An empty overlap ends the call, since no
        // rectangle could bring anything back.
        vx1 = std::max(vx1, sr[0]), vy1 = std::max(vy1, sr[1]), vx2 = std::min(vx2, sr[2]), vy2 = std::min(vy2, sr[3]);
        if (vx2 <= vx1 || vy2 <= vy1) return D3D_OK;
    }
    // Without rectangles, or with a Count of 0, the loop runs once and clears the whole area found
    // above.
    DWORD n = (pRects && Count) ? Count : 1;
    for (DWORD i = 0; i < n; ++i) {
        LONG x1 = vx1, y1 = vy1, x2 = vx2, y2 = vy2;
        if (pRects && Count) {
            x1 = std::max(x1, pRects[i].x1);
            y1 = std::max(y1, pRects[i].y1);
            x2 = std::min(x2, pRects[i].x2);
            y2 = std::min(y2, pRects[i].y2);
            // A rectangle outside the area is skipped alone; those after it are still cleared.
            if (x2 <= x1 || y2 <= y1) continue;
        }
        // A clear of the whole target needs no scissor, which lets the renderer clear it at once.
        const bool bWhole =
            x1 == 0 && y1 == 0 && x2 == (LONG)m_pRenderTarget->m_nWidth && y2 == (LONG)m_pRenderTarget->m_nHeight;
        m_gl.Enable(GL_SCISSOR_TEST, !bWhole);
        // The y needs no flip: the targets hold their rows top first, so Direct3D's top edge is
        // the low edge of OpenGL's scissor box.
        if (!bWhole) m_gl.Scissor(x1, y1, x2 - x1, y2 - y1);
        m_gl.ClearBuffers(mask);
        if ((Flags & D3DCLEAR_TARGET) && m_pRenderTarget->AlphaFollowed()) {
            // Alpha 0 over the whole target empties it; elsewhere alpha 0 keeps what is known.
            const bool bZeroAlpha = (Color >> 24) == 0;
            // Written as left, top, right, bottom. Clearing part of the target with 0x80000000
            // adds this box to the written area; clearing it with 0x00FFFFFF leaves that area as
            // it was.
            const LONG r[4] = {x1, y1, x2, y2};
            if (bWhole)
                m_pRenderTarget->SetWrittenWhole(bZeroAlpha);
            else if (!bZeroAlpha)
                m_pRenderTarget->AddWritten(r);
        }
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = m_Viewport;
    return D3D_OK;
}

HRESULT CGLDevice::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport || pViewport->Width == 0 || pViewport->Height == 0) return D3DERR_INVALIDCALL;
    // The viewport must fit the current target, so the target has to be set first: on one 640
    // wide, X = 600 allows a Width of 40 but not 41.
    if (pViewport->X + pViewport->Width > m_pRenderTarget->m_nWidth ||
        pViewport->Y + pViewport->Height > m_pRenderTarget->m_nHeight)
        return D3DERR_INVALIDCALL;
    // Compared and flushed before the new value is stored, because the joined draws held back
    // belong to the old viewport.
    if (memcmp(&m_Viewport, pViewport, sizeof(m_Viewport)) != 0) FlushBatch();
    m_Viewport = *pViewport;
    return D3D_OK;
}

HRESULT CGLDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                      IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE*) {
    MakeCurrent();
    if (!ppVertexBuffer || Length == 0) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = new CGLVertexBuffer(this, Length, Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    MakeCurrent();
    if (!ppIndexBuffer || Length == 0 || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = new CGLIndexBuffer(this, Length, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                 IDirect3DTexture9** ppTexture, HANDLE*) {
    MakeCurrent();
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    if ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    CGLTexture* p = new CGLTexture(this, Width, Height, Levels, Usage, Format, Pool);
    // When Init fails the object is given up through Release, and the caller's pointer keeps the
    // null stored above.
    if (!p->Init()) {
        p->Release();
        return D3DERR_INVALIDCALL;
    }
    *ppTexture = p;
    return D3D_OK;
}

HRESULT CGLDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                               IDirect3DSurface9** ppSurface, HANDLE*) {
    if (!ppSurface || Width == 0 || Height == 0) return D3DERR_INVALIDCALL;
    // GetRenderTargetData relies on this list: it reads into R5G6B5 as 16-bit pixels and treats
    // the other formats as four bytes a pixel. A format added here needs a case there too.
    if (Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8 && Format != D3DFMT_R5G6B5) return D3DERR_INVALIDCALL;
    *ppSurface = new CGLSurface(CGLSurface::KIND_OFFSCREEN, this, nullptr, 0, Width, Height, Format, 0, Pool);
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget || RenderTargetIndex != 0) return D3DERR_INVALIDCALL;
    // The reference is taken for the caller, who must release it.
    m_pRenderTarget->AddRef();
    *ppRenderTarget = m_pRenderTarget;
    return D3D_OK;
}

HRESULT CGLDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    MakeCurrent();
    if (RenderTargetIndex != 0 || !pRenderTarget) return D3DERR_INVALIDCALL;
    CGLSurface* p = static_cast<CGLSurface*>(pRenderTarget);
    // Asked for before anything changes, so a surface that yields no framebuffer is refused with
    // the old target still in place.
    GLuint fb = p->GetFramebuffer();
    if (!fb) return D3DERR_INVALIDCALL;
    // The joined draws were made for the old target, so they must go out before another
    // framebuffer is bound.
    FlushBatch();
    if (p != m_pRenderTarget) {
        // The back buffer is not counted when it becomes the target, so it is not released when it
        // stops being one; the two tests must stay a pair. Setting the current target again skips
        // the counting but still resets the viewport and scissor rectangle below.
        if (p != m_pBackBuffer) p->AddRef();
        if (m_pRenderTarget != m_pBackBuffer) m_pRenderTarget->Release();
        m_pRenderTarget = p;
    }
    BindDrawFramebuffer(fb);
    // As in Direct3D, a new target resets the viewport and the scissor rectangle to the whole of it.
    m_Viewport = {0, 0, p->m_nWidth, p->m_nHeight, 0.0f, 1.0f};
    m_ScissorRect = {0, 0, (LONG)p->m_nWidth, (LONG)p->m_nHeight};
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    MakeCurrent();
    if (!pRenderTarget || !pDestSurface) return D3DERR_INVALIDCALL;
    CGLSurface* src = static_cast<CGLSurface*>(pRenderTarget);
    CGLSurface* dst = static_cast<CGLSurface*>(pDestSurface);
    // The copy is pixel for pixel, with no scaling, and needs an off-screen destination because
    // the pixels land in its memory block.
    if (dst->m_Kind != CGLSurface::KIND_OFFSCREEN || dst->m_nWidth != src->m_nWidth || dst->m_nHeight != src->m_nHeight)
        return D3DERR_INVALIDCALL;
    GLuint fb = src->GetFramebuffer();
    if (!fb) return D3DERR_INVALIDCALL;
    // Held draws may be aimed at the surface about to be read; unsent, they would be lacking from
    // the copy.
    FlushBatch();
    m_gl.BindReadFramebuffer(fb);
    // Rows come top first, as the targets hold them; a 16-bit surface is packed by the driver.
    bool b565 = dst->m_Format == D3DFMT_R5G6B5;
    GLReadPixels((GLsizei)src->m_nWidth, (GLsizei)src->m_nHeight, b565, dst->m_Memory.data());
    // The source's format decides, not the destination's. Alpha is the fourth byte of each pixel,
    // so a 2 x 1 surface of 8 bytes has bytes 3 and 7 set.
    if (!b565 && src->m_Format != D3DFMT_A8R8G8B8) {
        // A buffer without alpha reads back alpha 255, whatever its unused alpha holds.
        for (size_t k = 3; k < dst->m_Memory.size(); k += 4) dst->m_Memory[k] = 0xFF;
    }
    return GLNoError() ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGLDevice::SetScissorRect(const RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    // Leaves before the flush, so setting the same rectangle again does not break up a run of
    // joined draws.
    if (memcmp(&m_ScissorRect, pRect, sizeof(RECT)) == 0) return D3D_OK;
    MakeCurrent();
    FlushBatch();
    m_ScissorRect = *pRect;
    return D3D_OK;
}

HRESULT CGLDevice::GetScissorRect(RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    *pRect = m_ScissorRect;
    return D3D_OK;
}

HRESULT CGLDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    // Picks the stored matrix first, so the comparison, the flush and the copy below are written
    // once for all kinds.
    D3DMATRIX* pSlot = nullptr;
    if (State == D3DTS_WORLD)
        pSlot = &m_World;
    else if (State == D3DTS_VIEW)
        pSlot = &m_View;
    else if (State == D3DTS_PROJECTION)
        pSlot = &m_Projection;
    else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7)
        pSlot = &m_TexMatrix[State - D3DTS_TEXTURE0];
    else
        return D3D_OK;  // further world matrices are not used without vertex blending
    // The same matrix again changes nothing that a draw reads.
    if (memcmp(pSlot, pMatrix, sizeof(D3DMATRIX)) == 0) return D3D_OK;
    // Joined draws are already in world space: only the other matrices end a run.
    if (State != D3DTS_WORLD) {
        MakeCurrent();
        FlushBatch();
        // The matrices bound for a run have the identity as world but contain the view and
        // projection, so a change of either means the next run must bind them anew. A world matrix
        // leaves them valid.
        if (State == D3DTS_VIEW || State == D3DTS_PROJECTION) m_bBatchMatricesBound = false;
    }
    *pSlot = *pMatrix;
    if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7) {
        // A texture matrix goes to the uniforms as it is, 16 floats or 64 bytes. World, view and
        // projection are only marked here and worked out when a draw needs them.
        memcpy(m_Uniforms.t.tex[State - D3DTS_TEXTURE0], pMatrix, 64);
        MarkUniforms(UNIFORM_TEXTURE);
    } else {
        m_bMatricesDirty = true;
    }
    return D3D_OK;
}

// States that SetTransform accepts but does not store read back as the identity.
HRESULT CGLDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    if (State == D3DTS_WORLD)
        *pMatrix = m_World;
    else if (State == D3DTS_VIEW)
        *pMatrix = m_View;
    else if (State == D3DTS_PROJECTION)
        *pMatrix = m_Projection;
    else if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7)
        *pMatrix = m_TexMatrix[State - D3DTS_TEXTURE0];
    else
        IdentityMatrix(pMatrix);
    return D3D_OK;
}

HRESULT CGLDevice::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial) return D3DERR_INVALIDCALL;
    m_Material = *pMaterial;  // kept; the scene draws with lighting off
    return D3D_OK;
}

HRESULT CGLDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // The state is an index into an array, so it is checked before any use.
    if ((DWORD)State >= 256) return D3DERR_INVALIDCALL;
    if (m_RenderState[State] == Value) return D3D_OK;
    // The factor travels with each joined vertex; whether it changes the program is seen at the next draw.
    if (State != D3DRS_TEXTUREFACTOR) {
        MakeCurrent();
        FlushBatch();
    }
    const DWORD dwOld = m_RenderState[State];
    // Stored before the switch, because the fog case reads both of its values back from the array.
    m_RenderState[State] = Value;
    switch (State) {
    case D3DRS_TEXTUREFACTOR:
        // The XOR leaves a bit wherever old and new differ, and the shift keeps the alpha byte:
        // 0xFF112233 to 0xFF445566 gives 0 and the key stands, while 0xFF112233 to 0x80112233
        // marks it.
        if ((dwOld ^ Value) >> 24) m_bKeyDirty = true;  // its alpha may decide the alpha test
        ColorToFloats(Value, m_Uniforms.f.tfactor);
        MarkUniforms(UNIFORM_FIXED);
        break;
    case D3DRS_FOGCOLOR:
        ColorToFloats(Value, m_Uniforms.f.fogColor);
        MarkUniforms(UNIFORM_FIXED);
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND: {
        // Either state recomputes all three values from the pair. A start of 10 and an end of 60
        // store 1 / 50 = 0.02 as the factor; an equal start and end store 0 instead of dividing by
        // zero.
        float fStart = AsFloat(m_RenderState[D3DRS_FOGSTART]), fEnd = AsFloat(m_RenderState[D3DRS_FOGEND]);
        m_Uniforms.f.fog[0] = fStart;
        m_Uniforms.f.fog[1] = fEnd;
        m_Uniforms.f.fog[2] = fEnd != fStart ? 1.0f / (fEnd - fStart) : 0.0f;
        MarkUniforms(UNIFORM_FIXED);
        break;
    }
    case D3DRS_ALPHAREF:
        // Only the low 8 bits count and they stay on the 0 to 255 scale: 0x180 gives 128. The key
        // is marked as well, as the reference can affect the choice of program.
        m_Uniforms.f.fog[3] = (float)(Value & 0xFF);
        MarkUniforms(UNIFORM_FIXED);
        m_bKeyDirty = true;
        break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    // These states bear on the program itself, not on a uniform; marking the key defers the
    // lookup, so several changes before a draw cost one.
    case D3DRS_FOGVERTEXMODE: m_bKeyDirty = true; break;
    // Other states are just recorded in the array.
    default: break;
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || (DWORD)State >= 256) return D3DERR_INVALIDCALL;
    *pValue = m_RenderState[State];
    return D3D_OK;
}

HRESULT CGLDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    if (Sampler >= kSamplers || (DWORD)Type >= 14) return D3DERR_INVALIDCALL;
    if (m_SamplerState[Sampler][Type] != Value) {
        MakeCurrent();
        FlushBatch();
        m_SamplerState[Sampler][Type] = Value;
        // The samplers are brought to OpenGL at a later draw, so a series of changes is applied
        // together.
        m_bSamplersDirty = true;
        // Border addressing can bring in the border colour's alpha.
        if (Type == D3DSAMP_ADDRESSU || Type == D3DSAMP_ADDRESSV || Type == D3DSAMP_BORDERCOLOR) m_bKeyDirty = true;
    }
    return D3D_OK;
}

HRESULT CGLDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    if (Stage >= kStages || (DWORD)Type > 32) return D3DERR_INVALIDCALL;
    if (m_StageState[Stage][Type] == Value) return D3D_OK;
    MakeCurrent();
    FlushBatch();
    m_StageState[Stage][Type] = Value;
    if (Type >= D3DTSS_BUMPENVMAT00 && Type <= D3DTSS_BUMPENVMAT11) {
        // The four matrix states are consecutive, so the difference is an index from 0 to 3:
        // D3DTSS_BUMPENVMAT10 lands in entry 2. The value is a float carried in the DWORD.
        m_Uniforms.b.bump[Stage][Type - D3DTSS_BUMPENVMAT00] = AsFloat(Value);
        MarkUniforms(UNIFORM_BUMP);
    } else if (Type != D3DTSS_BUMPENVLSCALE && Type != D3DTSS_BUMPENVLOFFSET && Type != D3DTSS_CONSTANT) {
        m_bKeyDirty = true;
    }
    return D3D_OK;
}

HRESULT CGLDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    if (Stage >= kSamplers) return D3DERR_INVALIDCALL;
    if (m_pTexture[Stage] == pTexture) return D3D_OK;
    // Another texture of the same bits draws the same: a run goes on across it.
    const CGLTexture* pOld = StageTexture((int)Stage);
    // The cast goes down through IDirect3DTexture9 and relies on the texture being one of this
    // device's own class; a null stays null.
    const CGLTexture* pNew = static_cast<const CGLTexture*>(static_cast<const IDirect3DTexture9*>(pTexture));
    // A content id of 0 matches nothing, not even another 0, so such a texture ends the run, as
    // does going to or from no texture.
    if (!pOld || !pNew || !pOld->m_nContentId || pOld->m_nContentId != pNew->m_nContentId) {
        MakeCurrent();
        FlushBatch();
    }
    // Must be read before the swap, since it looks at the texture bound now. The key is marked
    // only if the answer differs afterwards.
    const bool bWasOpaque = StageTextureOpaque((int)Stage);
    // The new texture is referenced before the old one is let go, and the stage holds its
    // reference until it is replaced.
    if (pTexture) pTexture->AddRef();
    if (m_pTexture[Stage]) m_pTexture[Stage]->Release();
    m_pTexture[Stage] = pTexture;
    if (StageTextureOpaque((int)Stage) != bWasOpaque) m_bKeyDirty = true;
    return D3D_OK;
}

HRESULT CGLDevice::SetFVF(DWORD FVF) {
    FVFLayout layout;
    // Decoded into a local, so a format that is refused leaves the current format and layout
    // untouched.
    if (!DecodeFVF(FVF, &layout)) return D3DERR_INVALIDCALL;
    if (FVF != m_dwFVF) {
        MakeCurrent();
        FlushBatch();
        m_bKeyDirty = true;
    }
    m_dwFVF = FVF;
    m_Layout = layout;
    return D3D_OK;
}

HRESULT CGLDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                   UINT Stride) {
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    CGLVertexBuffer* p = static_cast<CGLVertexBuffer*>(pStreamData);
    // Nothing is flushed here: the vertices of joined draws were already copied into the run, so
    // another buffer, offset or stride cannot affect them. A null buffer unbinds the stream.
    if (p != m_pStream) {
        if (p) p->AddRef();
        if (m_pStream) m_pStream->Release();
        m_pStream = p;
    }
    // Stored even when the buffer stays the same, as a caller may move only the offset within it.
    m_nStreamOffset = OffsetInBytes;
    m_nStreamStride = Stride;
    return D3D_OK;
}

HRESULT CGLDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    CGLIndexBuffer* p = static_cast<CGLIndexBuffer*>(pIndexData);
    // The device holds one reference to the bound index buffer and swaps it only on a real change;
    // null unbinds.
    if (p != m_pIndices) {
        if (p) p->AddRef();
        if (m_pIndices) m_pIndices->Release();
        m_pIndices = p;
    }
    return D3D_OK;
}

HRESULT CGLDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    // The base vertex is 0 and the start counts vertices; in the indexed call below it counts
    // indices.
    return Draw(MakeDrawCall(PrimitiveType, PrimitiveCount, 0, StartVertex, false));
}

// The two unnamed arguments, the lowest vertex index and the number of vertices used, are ignored.
// BaseVertexIndex is signed, so it may be negative.
HRESULT CGLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT,
                                        UINT startIndex, UINT primCount) {
    return Draw(MakeDrawCall(PrimitiveType, primCount, BaseVertexIndex, startIndex, true));
}
