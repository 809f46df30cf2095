// Render types of the scene: vertex and face buffer wrappers with their size and filling helpers,
// the mesh record every drawable is built from, texture loading, the cached texture-stage-state
// setter with the stage set-ups the draw routines share, and the blend set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3d9/d3d9.h"

// The last value sent for each [stage][state type]; filled with 0xAB bytes by the application's Init.
extern int32_t g_TextureStageStateCache[16][256];

// Sets a texture-stage state on g_pd3dDevice unless the cache already holds the value.
void RASetTextureStageState(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue);

// One row of a stage set-up: a set-up is a table of rows sent in order through the cache.
struct RAStageState {
    DWORD m_nStage;
    D3DTEXTURESTAGESTATETYPE m_nType;
    DWORD m_nValue;
};
void RASetTextureStageStates(const RAStageState* pStates, size_t nCount);
template <size_t N>
void RASetTextureStageStates(const RAStageState (&states)[N]) {
    RASetTextureStageStates(states, N);
}

// Stage 0 combines the texture with the texture factor by nOp, in colour and alpha; stage 1 off.
void RASetFactorStages(DWORD nOp);
// Stage 0 passes nArg through, in colour and alpha; stage 1 off.
void RASetSelectStages(DWORD nArg);

// Blending on (alpha test as given) with the two blend factors; render states go straight to the device.
void RASetBlend(BOOL bAlphaTest, D3DBLEND nSource, D3DBLEND nDest);

// Stride and size of nCount vertices of an FVF code; 0, or 1 with two log lines on an error.
int RACalculateVertexSize(uint32_t nFormat, uint32_t nCount, uint32_t* pnStride, uint32_t* pnSize);
// Size of the indices of nCount primitives; 0, or 1 with two log lines on an error.
int RACalculateFaceSize(uint32_t nFormat, uint32_t nCount, uint32_t nPrimitiveType, uint32_t* pnSize);

// How both buffer wrappers are locked and filled, over the wrapper's m_pRenderBuffer and m_nSize.
template <class Wrapper>
class CRenderBufferFilling {
  public:
    // The whole buffer locked with the flags; null when there is no buffer or the lock fails.
    void* Lock(DWORD nFlags) {
        void* pData = nullptr;
        auto* pBuffer = Self().m_pRenderBuffer;
        if (pBuffer == nullptr || FAILED(pBuffer->Lock(0, 0, &pData, nFlags))) return nullptr;
        return pData;
    }
    // CreateRenderBuffer, then the lock of the first filling (flags 0); null when either fails.
    void* CreateLocked() { return Self().CreateRenderBuffer() == 0 ? Lock(0) : nullptr; }
    // Copies nBytes (at most the buffer's size) in under a lock with flags 0; 0, or 1 when it cannot be locked.
    int Fill(const void* pBytes, size_t nBytes) {
        void* pData = Lock(0);
        if (pData == nullptr) return 1;
        memcpy(pData, pBytes, nBytes < Self().m_nSize ? nBytes : Self().m_nSize);
        Unlock();
        return 0;
    }
    // CreateRenderBuffer, then Fill; 0 or 1.
    int CreateFilled(const void* pBytes, size_t nBytes) {
        return Self().CreateRenderBuffer() == 0 ? Fill(pBytes, nBytes) : 1;
    }
    void Unlock() {
        if (Self().m_pRenderBuffer != nullptr) Self().m_pRenderBuffer->Unlock();
    }

  private:
    Wrapper& Self() { return static_cast<Wrapper&>(*this); }
};

class CVertexRenderBuffer : public CRenderBufferFilling<CVertexRenderBuffer> {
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

class CFaceRenderBuffer : public CRenderBufferFilling<CFaceRenderBuffer> {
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

// The two triangles of each of nQuads quads of four vertices: quad i takes 4i plus each corner
// of the pattern, six indices a quad.
void RAWriteQuadFaces(uint16_t* pIndices, uint32_t nQuads, const uint16_t (&corners)[6]);

// The fixed stage pattern of textured geometry tinted by the texture factor.
void RASetTexturedFactorStages();

// How a texture is made from its pack entry: the format asked for a ".dds" entry and for a ".tga"
// entry, and the pool tried first (then the managed pool, when that is another).
struct RATextureFormats {
    D3DFORMAT m_DdsFormat;
    D3DFORMAT m_TgaFormat;
    D3DPOOL m_Pool;
};

// Makes a texture of a pack entry: the ".dds" entry of the name's base first, else its ".tga"
// entry (the name's last three characters are replaced). Null when neither makes a texture;
// szTried (256 characters), when given, receives the name last asked for. Logs nothing.
IDirect3DTexture9* RALoadPackTexture(const char* szName, const RATextureFormats& formats, char* szTried = nullptr);

// Loads a named texture from the data pack into a material: the ".dds" entry of the same base
// name first, else the ".tga" entry as DXT3; null and a log line when neither loads.
void PackLoadTexture(const char* szName, MeshMaterial* pMaterial);
// The same for a texture its caller keeps by itself.
IDirect3DTexture9* PackLoadTexture(const char* szName);
