// The Direct3D state translation: default states, the pipeline key and what the stage cascade
// gives for certain, matrices and uniform values, and the OpenGL values the states map to.
#include "gl_state.h"

#include <cmath>

#include "gl_device.h"

// Turns the Direct3D states held in CD3DState into what the OpenGL side draws with. The dirty
// flags steer the work: SetDefaultStates raises them, and UpdateKey and UpdateMatrices return at
// once while theirs is down. The key describes the shader variant, and building it also settles
// the stage count and whether the final alpha is certainly 1, a result FixedValues can use to drop
// blending. A second path serves code that looks at vertices on the CPU: ReadVertices describes a
// draw's data, VertexSource::At finds one vertex, and ShiftedClip places it using the matrix
// UpdateMatrices stored, so the matrices must be brought up to date first.
void IdentityMatrix(D3DMATRIX* m) {
    memset(m, 0, sizeof(*m));
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

namespace {

// Factors without a case of their own, a zeroed state included, become GL_ONE.
GLenum BlendFactor(DWORD d3d) {
    switch (d3d) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Both 1 and 0 end up as add through the default; FixedValues relies on this when it accepts
// either value as plain adding.
GLenum BlendEquation(DWORD op) {
    // Blend operations: 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max.
    switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// D3DCMP_ALWAYS has no case of its own: it shares the default with values out of range, so an
// unset function lets everything pass.
GLenum CompareFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLint AddressMode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Mirrored once needs OpenGL 4.4; before it, mirroring throughout is the nearest.
    case D3DTADDRESS_MIRRORONCE: return g_GLCaps.bMirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

}  // namespace

// D3DCOLOR holds alpha in the top byte, then red, green and blue, while the output order is red,
// green, blue, alpha. For example 0x80FF0000 gives 1, 0, 0 and about 0.502.
void ColorToFloats(D3DCOLOR c, float* out) {
    out[0] = (float)((c >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((c >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(c & 0xFF) / 255.0f;
    out[3] = (float)((c >> 24) & 0xFF) / 255.0f;
}

// Gives a times b for row vectors, so a is the transform applied first. The output is written
// while both inputs are still being read, so it must not overlap either of them; it needs room for
// 16 floats.
void MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
}

// Converts a primitive count into a vertex or index count: 10 triangles take 30 as a list but 12
// as a strip or fan, where each triangle after the first adds one vertex. An unknown type keeps
// mode GL_NONE and count 0, which ReadVertices turns down. For indexed draws nFirst counts
// indices, otherwise vertices.
DrawCall MakeDrawCall(D3DPRIMITIVETYPE type, UINT nPrims, INT nBaseVertex, UINT nFirst, bool bIndexed) {
    DrawCall d{type, GL_NONE, 0, nBaseVertex, nFirst, bIndexed};
    switch (type) {
    case D3DPT_POINTLIST:
        d.nCount = (GLsizei)nPrims;
        d.mode = GL_POINTS;
        break;
    case D3DPT_LINELIST:
        d.nCount = (GLsizei)(nPrims * 2);
        d.mode = GL_LINES;
        break;
    case D3DPT_LINESTRIP:
        d.nCount = (GLsizei)(nPrims + 1);
        d.mode = GL_LINE_STRIP;
        break;
    case D3DPT_TRIANGLELIST:
        d.nCount = (GLsizei)(nPrims * 3);
        d.mode = GL_TRIANGLES;
        break;
    case D3DPT_TRIANGLESTRIP:
        d.nCount = (GLsizei)(nPrims + 2);
        d.mode = GL_TRIANGLE_STRIP;
        break;
    case D3DPT_TRIANGLEFAN:
        d.nCount = (GLsizei)(nPrims + 2);
        d.mode = GL_TRIANGLE_FAN;
        break;
    default: break;
    }
    return d;
}

// Writes only the states named here. Entries of the arrays that are not listed keep what they
// held, so full defaults depend on the arrays being zero beforehand.
void CD3DState::SetDefaultStates(UINT nWidth, UINT nHeight, bool bDepth) {
    DWORD* rs = m_RenderState;
    rs[D3DRS_ZENABLE] = bDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = 3;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    float fEnd = 1.0f, fDensity = 1.0f;
    // Render states are DWORDs, and the float ones carry the bits of the float: 1.0f is stored as
    // 0x3F800000. A plain assignment would convert the number and store 1 instead.
    memcpy(&rs[D3DRS_FOGEND], &fEnd, 4);
    memcpy(&rs[D3DRS_FOGDENSITY], &fDensity, 4);
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_BLENDOP] = 1;
    for (int s = 0; s < kStages; ++s) {
        DWORD* ts = m_StageState[s];
        // Only stage 0 is active by default. UpdateKey stops at the first disabled colour
        // operation, so the default cascade has one stage.
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = (DWORD)s;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        IdentityMatrix(&m_TexMatrix[s]);
    }
    for (int s = 0; s < kSamplers; ++s) {
        DWORD* ss = m_SamplerState[s];
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    IdentityMatrix(&m_World);
    IdentityMatrix(&m_View);
    IdentityMatrix(&m_Projection);
    m_Viewport = {0, 0, nWidth, nHeight, 0.0f, 1.0f};
    m_ScissorRect = {0, 0, (LONG)nWidth, (LONG)nHeight};
    // The uniform copies are filled in directly, so that they agree with the texture factor and
    // texture matrices set above before any setter has run.
    ColorToFloats(0xFFFFFFFFu, m_Uniforms.f.tfactor);
    m_Uniforms.f.fog[1] = 1.0f;
    m_Uniforms.f.fog[2] = 1.0f;
    for (int s = 0; s < kStages; ++s) memcpy(m_Uniforms.t.tex[s], &m_TexMatrix[s], 64);
    m_bMatricesDirty = true;
    m_bSamplersDirty = true;
    m_bKeyDirty = true;
    // Sets one bit for each uniform part, so that all parts count as changed; with three parts the
    // mask would be 7.
    m_nUniformsDirty = (1u << UNIFORM_PARTS) - 1;
}

// Tells whether each alpha sampled at this stage is certainly 1. A missing texture counts as
// opaque. Border addressing on U or V can bring in the border colour, so an opaque texture with
// border colour 0x00000000 still gives false.
bool CD3DState::StageTextureOpaque(int nStage) const {
    const CGLTexture* t = StageTexture(nStage);
    if (t && !t->m_bOpaque) return false;
    const DWORD* ss = m_SamplerState[nStage];
    const bool bBorder = ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER || ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER;
    return !bBorder || (ss[D3DSAMP_BORDERCOLOR] >> 24) == 0xFF;
}

// Follows the alpha of the stage cascade as the generated fragment program computes it. Unknown
// values (vertex alpha, texels) are NaN; all of them lie in [0, 1].
float CD3DState::CascadeAlpha(int nZeroStage) const {
    // NaN spreads through the arithmetic and compares unequal to everything, so an unknown alpha
    // can never pass for exactly 0 or 1 in the tests made on it.
    const float kUnknown = std::nanf("");
    const float fDiffuse = m_Layout.nDiffuse >= 0 ? kUnknown : 1.0f;
    const float fFactor = (float)((m_RenderState[D3DRS_TEXTUREFACTOR] >> 24) & 0xFF) / 255.0f;
    float cur = fDiffuse, temp = 0.0f;
    for (int i = 0; i < m_nStageCount; ++i) {
        const DWORD* ts = m_StageState[i];
        const DWORD op = ts[D3DTSS_ALPHAOP];
        if (op == D3DTOP_DISABLE) {
            // A disabled alpha operation leaves current alpha as it was, but what the temporary
            // register then holds is not followed, so it becomes unknown.
            if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP) temp = kUnknown;
            continue;
        }
        auto arg = [&](DWORD a) {
            float v;
            switch (a & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE: v = fDiffuse; break;
            case D3DTA_CURRENT: v = cur; break;
            // The caller can ask what the cascade gives where the texture of stage nZeroStage has
            // alpha 0; with -1 no stage matches and the real textures count.
            case D3DTA_TEXTURE: v = i == nZeroStage ? 0.0f : StageTextureOpaque(i) ? 1.0f : kUnknown; break;
            case D3DTA_TFACTOR: v = fFactor; break;
            case D3DTA_TEMP: v = temp; break;
            default: v = 1.0f; break;
            }
            return (a & D3DTA_COMPLEMENT) ? 1.0f - v : v;
        };
        const float a1 = arg(ts[D3DTSS_ALPHAARG1]), a2 = arg(ts[D3DTSS_ALPHAARG2]);
        float r;
        switch (op) {
        case D3DTOP_SELECTARG1: r = a1; break;
        case D3DTOP_SELECTARG2: r = a2; break;
        case D3DTOP_MODULATE: r = a1 * a2; break;
        case D3DTOP_ADD: r = a1 + a2; break;
        // The operations the program writes but this does not follow; others pass alpha through.
        case D3DTOP_MODULATE2X:
        case D3DTOP_MODULATE4X:
        case D3DTOP_ADDSIGNED:
        case D3DTOP_ADDSIGNED2X:
        case D3DTOP_SUBTRACT:
        case D3DTOP_ADDSMOOTH:
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA: r = kUnknown; break;
        default:
            if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP) temp = kUnknown;
            continue;
        }
        r = std::min(std::max(r, 0.0f), 1.0f);
        // The order of these corrections matters. First, one unknown argument makes the result
        // unknown. Then the cases that are certain anyway are restored: 0 times an unknown is 0,
        // and a selected argument does not depend on the other one. With a1 = 1 and a2 unknown,
        // SELECTARG1 still gives 1 while MODULATE stays unknown.
        if (std::isnan(a1) || std::isnan(a2)) r = kUnknown;
        if (op == D3DTOP_MODULATE && (a1 == 0.0f || a2 == 0.0f)) r = 0.0f;  // the unknown one is in [0, 1]
        if (op == D3DTOP_SELECTARG1) r = a1;
        if (op == D3DTOP_SELECTARG2) r = a2;
        (ts[D3DTSS_RESULTARG] == D3DTA_TEMP ? temp : cur) = r;
    }
    return cur;
}

// Rebuilds the key if it is marked dirty and returns true whenever it did, even if the new key
// equals the old. The result also depends on the alpha reference, the texture factor, the vertex
// layout, texture opacity and border addressing through CascadeAlpha, so a change to any of these
// has to raise m_bKeyDirty too.
bool CD3DState::UpdateKey() {
    if (!m_bKeyDirty) return false;
    m_bKeyDirty = false;
    PipelineKey key;
    // Clears padding and unused stages as well, so that equal states give equal bytes.
    memset(&key, 0, sizeof(key));
    key.rhw = m_Layout.bRHW;
    key.diffuse = m_Layout.nDiffuse >= 0;
    key.texCount = (BYTE)m_Layout.nTexCount;
    int n = 0;
    for (; n < kStages; ++n) {
        const DWORD* ts = m_StageState[n];
        // The first disabled colour operation ends the cascade; later stages stay zero in the key
        // whatever their states say.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        PipelineKey::Stage& st = key.stage[n];
        st.colorOp = (BYTE)ts[D3DTSS_COLOROP];
        st.colorArg1 = (BYTE)ts[D3DTSS_COLORARG1];
        st.colorArg2 = (BYTE)ts[D3DTSS_COLORARG2];
        st.alphaOp = (BYTE)ts[D3DTSS_ALPHAOP];
        st.alphaArg1 = (BYTE)ts[D3DTSS_ALPHAARG1];
        st.alphaArg2 = (BYTE)ts[D3DTSS_ALPHAARG2];
        st.resultArg = (BYTE)ts[D3DTSS_RESULTARG];
        st.texCoordIndex = (BYTE)(ts[D3DTSS_TEXCOORDINDEX] & 7);
        DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The count sits in the low byte; the projected flag is 256, which a BYTE would lose, so
        // it gets its own field.
        st.transformCount = (BYTE)(ttff & 0xFF);
        st.projected = (ttff & D3DTTFF_PROJECTED) ? 1 : 0;
    }
    key.stageCount = (BYTE)n;
    NormalizePipelineKey(&key);
    if (m_RenderState[D3DRS_ALPHATESTENABLE]) key.alphaFunc = (BYTE)m_RenderState[D3DRS_ALPHAFUNC];
    key.fog = m_RenderState[D3DRS_FOGENABLE] && (m_RenderState[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR ||
                                                 m_RenderState[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR);
    // Must be set before CascadeAlpha, which loops over m_nStageCount; otherwise it would follow
    // the previous cascade.
    m_nStageCount = n;
    m_bAlphaOne = CascadeAlpha(-1) == 1.0f;
    if (m_bAlphaOne && key.alphaFunc) {
        // An alpha test that alpha 255 passes can reject nothing here.
        const DWORD ref = m_RenderState[D3DRS_ALPHAREF] & 0xFF;
        // The fragment alpha is 255 here, so each case asks whether 255 passes against ref.
        // LESSEQUAL passes only for ref 255, GREATER for 254 and below, LESS for none. If it
        // passes, alphaFunc becomes 0, the same key as with the test switched off, and both states
        // share one program.
        bool bPasses = true;
        switch (key.alphaFunc) {
        case D3DCMP_NEVER: bPasses = false; break;
        case D3DCMP_LESS: bPasses = false; break;
        case D3DCMP_EQUAL: bPasses = ref == 255; break;
        case D3DCMP_LESSEQUAL: bPasses = ref == 255; break;
        case D3DCMP_NOTEQUAL: bPasses = ref != 255; break;
        case D3DCMP_GREATER: bPasses = ref < 255; break;
        default: break;  // GREATEREQUAL, ALWAYS
        }
        if (bPasses) key.alphaFunc = 0;
    }
    m_Key = key;
    return true;
}

// World is applied first, then view, then projection. The world-view product is stored too, and
// both come out in the row-vector layout that ShiftedClipOf reads, with the translation in
// elements 12 to 15.
void CD3DState::UpdateMatrices() {
    if (!m_bMatricesDirty) return;
    D3DMATRIX wv;
    MultiplyMatrices(m_World, m_View, wv.m[0]);
    MultiplyMatrices(wv, m_Projection, m_Uniforms.m.wvp);
    memcpy(m_Uniforms.m.wv, wv.m, 64);
    MarkUniforms(UNIFORM_MATRICES);
    m_bMatricesDirty = false;
}

void CD3DState::UpdateViewportUniforms() {
    const D3DVIEWPORT9& v = m_Viewport;
    float vp[4] = {(float)v.X, (float)v.Y, 2.0f / (float)v.Width, 2.0f / (float)v.Height};
    // The pixel shift values depend only on the viewport size, so an unchanged viewport means they
    // are still right and the upload can be skipped.
    if (memcmp(vp, m_Uniforms.f.viewport, sizeof(vp)) != 0) {
        memcpy(m_Uniforms.f.viewport, vp, sizeof(vp));
        // Clip space spans 2 units over the viewport, so a shift of one pixel in a width of 640 is
        // 2/640 = 0.003125. ShiftedClipOf uses the same terms and has to stay in step with this.
        m_Uniforms.f.pixel[0] = 2.0f * kPixelShift / (float)v.Width;
        m_Uniforms.f.pixel[1] = 2.0f * kPixelShift / (float)v.Height;
        m_Uniforms.f.pixel[2] = kPixelShift;
        MarkUniforms(UNIFORM_FIXED);
    }
}

GLSamplerValues CD3DState::SamplerValues(int nSampler) const {
    const DWORD* ss = m_SamplerState[nSampler];
    GLSamplerValues v;
    v.wrapS = AddressMode(ss[D3DSAMP_ADDRESSU]);
    v.wrapT = AddressMode(ss[D3DSAMP_ADDRESSV]);
    // Anything but point counts as linear, anisotropic included; the anisotropy itself is passed
    // on in maxAniso, taken from the minification filter alone and kept at 1 or more.
    v.magFilter = ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
    const bool bLinear = ss[D3DSAMP_MINFILTER] != D3DTEXF_POINT;
    switch (ss[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_POINT: v.minFilter = bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    case D3DTEXF_LINEAR: v.minFilter = bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    default: v.minFilter = bLinear ? GL_LINEAR : GL_NEAREST; break;
    }
    v.borderColor = ss[D3DSAMP_BORDERCOLOR];
    ColorToFloats(ss[D3DSAMP_BORDERCOLOR], v.border);
    v.maxAniso =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ? (float)std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY]) : 1.0f;
    return v;
}

// Needs a render target to be set, since its format decides the blend factors. bAlphaOne must hold
// for the coming draw: wrongly true, it would switch off blending that shows.
GLFixedValues CD3DState::FixedValues(bool bAlphaOne, bool bHasDepth) const {
    const DWORD* rs = m_RenderState;
    GLFixedValues v{};
    v.bDepthTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE && bHasDepth;
    v.bDepthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
    v.depthFunc = CompareFunc(rs[D3DRS_ZFUNC]);
    // Source-alpha blending of alpha 1 gives the source itself.
    v.bBlend = rs[D3DRS_ALPHABLENDENABLE] != FALSE &&
               !(bAlphaOne && rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA &&
                 (rs[D3DRS_BLENDOP] == 1 || rs[D3DRS_BLENDOP] == 0));
    GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
    if (m_pRenderTarget->m_Format != D3DFMT_A8R8G8B8) {
        // A target without alpha reads alpha 1 where it is stored in RGBA8 with alpha unused.
        auto opaque = [](GLenum f) {
            // With destination alpha fixed at 1, its inverse is 0, and so is the saturate factor
            // min(As, 1 - Ad).
            return f == GL_DST_ALPHA                                             ? GL_ONE
                   : (f == GL_ONE_MINUS_DST_ALPHA || f == GL_SRC_ALPHA_SATURATE) ? GL_ZERO
                                                                                 : f;
        };
        src = opaque(src);
        dst = opaque(dst);
    }
    v.blendSrc = src;
    v.blendDst = dst;
    // Drawn into a transparent layer that is laid over the picture later, the alpha channel keeps
    // the coverage (premultiplied), so that laying it over gives what blending onto the picture would.
    v.blendSrcAlpha = m_bCoverageAlpha ? GL_ONE : src;
    // Coverage adds up as a + d(1 - a): half coverage drawn over half coverage gives 0.5 + 0.5 *
    // 0.5 = 0.75.
    v.blendDstAlpha = m_bCoverageAlpha ? GL_ONE_MINUS_SRC_ALPHA : dst;
    v.blendEq = BlendEquation(rs[D3DRS_BLENDOP]);
    // Window coordinates run top-down here, so a triangle clockwise on screen is counter-clockwise to GL.
    const DWORD cull = rs[D3DRS_CULLMODE];
    v.bCull = cull == D3DCULL_CW || cull == D3DCULL_CCW;
    v.cullFace = cull == D3DCULL_CCW ? GL_FRONT : GL_BACK;
    return v;
}

// Fills pSource with pointers into the buffers' shadow copies, so it is valid only until those
// buffers are resized or released. An indexed draw needs an index buffer to be set. The index
// range is checked here, the vertices one by one in At. On false, pSource may be partly filled and
// must not be used.
bool CD3DState::ReadVertices(const DrawCall& d, VertexSource* pSource) const {
    if (!m_pStream || !m_dwFVF || d.nCount <= 0) return false;
    VertexSource& src = *pSource;
    src.pIndices = nullptr;
    src.b32 = false;
    if (d.bIndexed) {
        const std::vector<BYTE>& ib = m_pIndices->m_Buffer.m_Shadow;
        src.b32 = m_pIndices->m_Format == D3DFMT_INDEX32;
        const size_t nBytes = src.b32 ? 4 : 2;
        // Starting at index 6 with 3 indices of 16 bits takes (6 + 3) * 2 = 18 bytes, and reading
        // begins at byte 12.
        if (((size_t)d.nFirst + (size_t)d.nCount) * nBytes > ib.size()) return false;
        src.pIndices = ib.data() + (size_t)d.nFirst * nBytes;
    }
    src.nBase = d.bIndexed ? (long long)d.nBaseVertex : (long long)d.nFirst;
    src.pVertices = m_pStream->m_Buffer.m_Shadow.data();
    src.nSize = m_pStream->m_Buffer.m_Shadow.size();
    src.nOffset = m_nStreamOffset;
    src.nStride = StreamStride();
    // The stride steps from vertex to vertex, while nBytes is how much of one the vertex format
    // reads. At checks with nBytes, so the last vertex need not be followed by padding.
    src.nBytes = m_Layout.nStride;
    return true;
}

// Gives the address of the i-th vertex of the draw, or null if it lies outside the buffer, which
// callers have to check. The index i itself is not checked and must stay below the draw's count.
const BYTE* CD3DState::VertexSource::At(GLsizei i) const {
    // Signed and 64 bits wide, because the base may be negative: base -4 with index 6 is vertex 2,
    // while index 2 gives -2 and is refused below.
    long long nVertex = nBase;
    if (pIndices) {
        if (b32) {
            DWORD idx;
            memcpy(&idx, pIndices + 4 * (size_t)i, 4);
            nVertex += idx;
        } else {
            WORD w;
            memcpy(&w, pIndices + 2 * (size_t)i, 2);
            nVertex += w;
        }
    } else {
        nVertex += i;
    }
    if (nVertex < 0) return nullptr;
    const size_t nAt = nOffset + (size_t)nVertex * nStride;
    return nAt + nBytes <= nSize ? pVertices + nAt : nullptr;
}

// Clip coordinates as the vertex program makes them, the half-pixel shift included.
void CD3DState::ShiftedClip(const BYTE* pVertex, float* c) const {
    const D3DVIEWPORT9& vp = m_Viewport;
    if (m_Layout.bRHW) {
        float p[4];
        memcpy(p, pVertex + m_Layout.nPosition, 16);
        // Pretransformed vertices carry 1/w. Clip x, y and z are multiplied by w again, so that
        // the division gives back the window position; a stored 0 is taken as w = 1 to avoid
        // dividing by zero.
        const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
        c[0] = ((p[0] + kPixelShift - (float)vp.X) * 2.0f / (float)vp.Width - 1.0f) * w;
        c[1] = (1.0f - (p[1] + kPixelShift - (float)vp.Y) * 2.0f / (float)vp.Height) * w;
        c[2] = p[2] * w;
        c[3] = w;
        return;
    }
    float p[3];
    memcpy(p, pVertex + m_Layout.nPosition, 12);
    ShiftedClipOf(p, c);
}

// Reads the product left by UpdateMatrices, so a pending matrix change must be worked in first.
// The shift is multiplied by w because it has to survive the division by w, and it is subtracted
// in y since clip y points up while rows count down.
void CD3DState::ShiftedClipOf(const float* p, float* c) const {
    const D3DVIEWPORT9& vp = m_Viewport;
    const float* m = m_Uniforms.m.wvp;
    for (int k = 0; k < 4; ++k) c[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    c[0] += c[3] * (2.0f * kPixelShift / (float)vp.Width);
    c[1] -= c[3] * (2.0f * kPixelShift / (float)vp.Height);
}

// Gives the scissor rectangle cut to the render target as left, top, right, bottom. False means no
// scissoring and leaves r unset; an empty rectangle still returns true, because then nothing may
// be drawn.
bool CD3DState::UserScissor(LONG* r) const {
    if (!m_RenderState[D3DRS_SCISSORTESTENABLE] || !m_pRenderTarget) return false;
    r[0] = std::max<LONG>(m_ScissorRect.left, 0);
    r[1] = std::max<LONG>(m_ScissorRect.top, 0);
    r[2] = std::min<LONG>(m_ScissorRect.right, (LONG)m_pRenderTarget->m_nWidth);
    r[3] = std::min<LONG>(m_ScissorRect.bottom, (LONG)m_pRenderTarget->m_nHeight);
    // Keeps the size from going negative, which glScissor refuses: left 700 and right 800 on a
    // target 640 wide become 700 and 640, then 700 and 700, a width of 0.
    if (r[2] < r[0]) r[2] = r[0];
    if (r[3] < r[1]) r[3] = r[1];
    return true;
}
