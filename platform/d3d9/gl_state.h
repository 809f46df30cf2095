// The Direct3D state translation of the device: the states, transforms, textures and streams
// that the interface methods record, and what they map to: the pipeline key of the generated
// programs, the uniform values, and the OpenGL state values a draw needs (gl_backend.h sets them).
// No OpenGL call is made here.
#pragma once

#include "gl_backend.h"
#include "gl_internal.h"

// Everything the generated shaders depend on; equal keys share one program.
struct PipelineKey {
    struct Stage {
        BYTE colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, resultArg, texCoordIndex;
        BYTE transformCount, projected, pad[2];
    };
    BYTE rhw, diffuse, texCount, stageCount;
    BYTE alphaFunc;  // 0: alpha test off
    BYTE fog;
    BYTE batched;  // the texture factor comes with each vertex (draws joined into one)
    BYTE pad[1];
    Stage stage[8];

    bool operator==(const PipelineKey& o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
};
struct PipelineKeyHash {
    size_t operator()(const PipelineKey& k) const;
};
// Clears what the generated program does not read (an argument its operation ignores), so that
// states that draw alike share one key and one program.
void NormalizePipelineKey(PipelineKey* pKey);
// Builds and links the program of a key; 0 on failure (the reason goes to stderr once).
GLuint BuildPipelineProgram(const PipelineKey& key);

// Uniforms of the generated programs, in four blocks (std140) that change at different rates:
// the matrices of every draw, the texture matrices, the bump matrices, and the rest.
enum UniformPart { UNIFORM_MATRICES, UNIFORM_TEXTURE, UNIFORM_BUMP, UNIFORM_FIXED, UNIFORM_PARTS };
struct UniformMatrices {
    float wvp[16];
    float wv[16];
};
struct UniformTexture {
    float tex[8][16];
};
struct UniformBump {
    float bump[8][4];  // 00, 01, 10, 11
};
struct UniformFixed {
    float tfactor[4];
    float fogColor[4];
    float fog[4];       // start, end, 1 / (end - start), alpha reference / 255
    float viewport[4];  // x, y, 2 / width, 2 / height
    float pixel[4];     // the pixel shift as 2 * shift / width and height of the viewport, and in pixels
};
struct UniformBlock {
    UniformMatrices m;
    UniformTexture t;
    UniformBump b;
    UniformFixed f;
};

// One draw of the interface, indexed or not: vertices [nFirst, nFirst + nCount) of the stream, or
// the indices [nFirst, nFirst + nCount) of the index buffer added to nBaseVertex.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    GLenum mode;  // GL_NONE: not a primitive type
    GLsizei nCount;
    INT nBaseVertex;
    UINT nFirst;
    bool bIndexed;
    bool Triangles() const {
        return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
    }
    GLsizei TriangleCount() const { return type == D3DPT_TRIANGLELIST ? nCount / 3 : std::max(nCount - 2, 0); }
    // Positions in the draw's vertex sequence of the corners of triangle n; bWinding keeps the
    // winding OpenGL gives a strip's odd triangles.
    void TriangleCorners(GLsizei n, GLsizei* k, bool bWinding = false) const {
        if (type == D3DPT_TRIANGLELIST)
            k[0] = 3 * n, k[1] = 3 * n + 1, k[2] = 3 * n + 2;
        else if (type == D3DPT_TRIANGLESTRIP)
            k[0] = (bWinding && (n & 1)) ? n + 1 : n, k[1] = (bWinding && (n & 1)) ? n : n + 1, k[2] = n + 2;
        else
            k[0] = 0, k[1] = n + 1, k[2] = n + 2;
    }
};
// The draw of a primitive type and count; mode GL_NONE when the type is not one.
DrawCall MakeDrawCall(D3DPRIMITIVETYPE type, UINT nPrimitives, INT nBaseVertex, UINT nFirst, bool bIndexed);

void ColorToFloats(D3DCOLOR c, float* out);
void IdentityMatrix(D3DMATRIX* m);
// out = a x b, row-major.
void MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b, float* out);

class CD3DState {
  protected:
    enum { kStages = 8, kSamplers = 8 };
    // The states a new device starts with, for a target of w x h.
    void SetDefaultStates(UINT nWidth, UINT nHeight, bool bDepth);

    DWORD m_RenderState[256] = {};
    DWORD m_StageState[kStages][33] = {};
    DWORD m_SamplerState[kSamplers][14] = {};
    D3DMATRIX m_World{}, m_View{}, m_Projection{}, m_TexMatrix[kStages]{};
    D3DMATERIAL9 m_Material{};
    IDirect3DBaseTexture9* m_pTexture[kSamplers] = {};
    DWORD m_dwFVF = 0;
    FVFLayout m_Layout;
    CGLVertexBuffer* m_pStream = nullptr;
    UINT m_nStreamOffset = 0, m_nStreamStride = 0;
    CGLIndexBuffer* m_pIndices = nullptr;
    CGLSurface* m_pRenderTarget = nullptr;  // holds a reference unless it is the back buffer
    D3DVIEWPORT9 m_Viewport{};
    RECT m_ScissorRect{};

    CGLTexture* StageTexture(int nStage) const {
        return static_cast<CGLTexture*>(static_cast<IDirect3DTexture9*>(m_pTexture[nStage]));
    }
    UINT StreamStride() const { return m_nStreamStride ? m_nStreamStride : m_Layout.nStride; }

    // The pipeline key of the current states, rebuilt only after a state it depends on changed.
    bool m_bKeyDirty = true;
    PipelineKey m_Key{};
    int m_nStageCount = 0;  // stages the current program reads
    // The current states give every fragment alpha 1 exactly: alpha testing cannot reject and
    // source-alpha blending leaves the source as it is, so neither is done.
    bool m_bAlphaOne = false;
    bool m_bCoverageAlpha = false;  // blending into a layer laid over the picture (FixedValues)
    // True when the key was rebuilt (programs found for the old key no longer hold).
    bool UpdateKey();
    bool StageTextureOpaque(int nStage) const;
    // The fragment alpha that the stage cascade gives for certain, NaN when it depends on the
    // fragment; nZeroStage (-1: none) is a stage whose texture is taken to read alpha 0.
    float CascadeAlpha(int nZeroStage) const;

    // Uniform values of the generated programs, each part marked when it changed.
    UniformBlock m_Uniforms{};
    unsigned m_nUniformsDirty = 0;  // one bit per UniformPart
    bool m_bMatricesDirty = true;
    void MarkUniforms(int nPart) { m_nUniformsDirty |= 1u << nPart; }
    void UpdateMatrices();  // world x view x projection, when a matrix changed
    void UpdateViewportUniforms();

    // The OpenGL values of the current states.
    bool m_bSamplersDirty = true;
    GLSamplerValues SamplerValues(int nSampler) const;
    GLFixedValues FixedValues(bool bAlphaOne, bool bHasDepth) const;

    // Where the vertices of a draw lie in the stream's copy in memory.
    struct VertexSource {
        const BYTE* pIndices;
        bool b32;
        long long nBase;
        const BYTE* pVertices;
        size_t nSize, nOffset, nStride, nBytes;
        // The i-th vertex the draw reads; null when it lies outside the buffer.
        const BYTE* At(GLsizei i) const;
    };
    bool ReadVertices(const DrawCall& d, VertexSource* pSource) const;
    // Clip coordinates as the vertex program makes them, the half-pixel shift included.
    void ShiftedClip(const BYTE* pVertex, float* c) const;
    void ShiftedClipOf(const float* pPosition, float* c) const;  // of a model-space position
    // Direct3D's scissor rectangle cut to the target, when the test is on.
    bool UserScissor(LONG* r) const;
};
