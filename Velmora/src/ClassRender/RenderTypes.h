// Render types of the scene: vertex and face buffer wrappers, their size helpers, the mesh record
// every drawable is built from, texture loading, and the cached texture-stage-state setter.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

// The last value sent for each [stage][state type]; filled with 0xAB bytes by the application's Init.
extern int32_t g_TextureStageStateCache[16][256];

// Sets a texture-stage state on g_pd3dDevice unless the cache already holds the value.
void RASetTextureStageState(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue);

// Stride and size of nCount vertices of an FVF code; 0, or 1 with two log lines on an error.
int RACalculateVertexSize(uint32_t nFormat, uint32_t nCount, uint32_t* pnStride, uint32_t* pnSize);
// Size of the indices of nCount primitives; 0, or 1 with two log lines on an error.
int RACalculateFaceSize(uint32_t nFormat, uint32_t nCount, uint32_t nPrimitiveType, uint32_t* pnSize);

class CVertexRenderBuffer {
public:
    CVertexRenderBuffer();
    ~CVertexRenderBuffer();
    CVertexRenderBuffer(const CVertexRenderBuffer&) = delete;
    CVertexRenderBuffer& operator=(const CVertexRenderBuffer&) = delete;

    // Creates the Direct3D buffer from the fields (retrying in the managed pool); 0 or 1.
    int CreateRenderBuffer();
    void ReleaseRenderBuffer();

    uint32_t m_nUsage;
    uint32_t m_nFormat;
    uint32_t m_nPool;
    uint32_t m_nCount;
    uint32_t m_nSize;
    uint32_t m_nStride;
    IDirect3DVertexBuffer9* m_pRenderBuffer;
};

class CFaceRenderBuffer {
public:
    CFaceRenderBuffer();
    ~CFaceRenderBuffer();
    CFaceRenderBuffer(const CFaceRenderBuffer&) = delete;
    CFaceRenderBuffer& operator=(const CFaceRenderBuffer&) = delete;

    int CreateRenderBuffer();
    void ReleaseRenderBuffer();

    uint32_t m_nUsage;
    uint32_t m_nFormat;
    uint32_t m_nPrimitiveType;
    uint32_t m_nPool;
    uint32_t m_nCount;
    uint32_t m_nSize;
    IDirect3DIndexBuffer9* m_pRenderBuffer;
};

struct MeshMaterial {
    MeshMaterial() : m_pTexture(nullptr), m_nStart(0), m_nCount(0) {}
    ~MeshMaterial() { Release(); }
    MeshMaterial(const MeshMaterial&) = delete;
    MeshMaterial& operator=(const MeshMaterial&) = delete;
    void Release();

    IDirect3DTexture9* m_pTexture;
    uint16_t m_nStart;  // first index in the face buffer
    uint16_t m_nCount;  // primitives
};

class RenderMesh {
public:
    RenderMesh();
    ~RenderMesh();
    RenderMesh(const RenderMesh&) = delete;
    RenderMesh& operator=(const RenderMesh&) = delete;

    // The two recurring set-ups: written once after loading, or rewritten with D3DLOCK_DISCARD.
    void SetStatic();
    void SetDynamic();
    // Releases both buffers, every material's texture and the material array.
    void Release();

    CVertexRenderBuffer m_VertexBuffer;
    CFaceRenderBuffer m_FaceBuffer;
    uint32_t m_nMaterialCount;
    MeshMaterial* m_pMaterials;
};

// The fixed stage pattern of textured geometry tinted by the texture factor.
void RASetTexturedFactorStages();

// Loads a named texture from the data pack into a material: the ".dds" entry of the same base
// name first, else the ".tga" entry as DXT3; null and a log line when neither loads.
void PackLoadTexture(const char* szName, MeshMaterial* pMaterial);
