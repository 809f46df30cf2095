/*
 * Wraps the Direct3D 9 device for the scene: texture stage states, blending, vertex and index
 * buffers, and textures from the data pack. Stage states pass through one shared cache, so code
 * that sets them on the device directly would leave the cache out of date. A buffer is described
 * first through its public fields, then created, which works out its size from that description.
 * Failures are logged and come back as 1 or a null pointer, and the caller has to check for them.
 */
#include "RenderTypes.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/LogCodes.h"
#include "core/SaverCore.h"
#include "datapack/DataPack.h"
#include "platform/d3dx9/d3dx9.h"

namespace {
const char* const kSource = LogSource::kRenderTypes;

// Returns 1 so that a caller can log and fail in a single return statement.
int Fail(const char* szMessage, int nLine) {
    LOG(LOG_FMT_ERROR, szMessage);
    LOG(LOG_FMT_ERROR_PLACE, kSource, nLine);
    return 1;
}
}  // namespace

int32_t g_TextureStageStateCache[16][256];

// Skips the device call when the cell already holds the value. The masks keep the indices inside
// the 16 x 256 table. Without a device the cell stays as it was, so the same request is sent once
// a device exists.
void RASetTextureStageState(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue) {
    int32_t& nCell = g_TextureStageStateCache[nStage & 15][nType & 255];
    if (nCell == static_cast<int32_t>(nValue)) return;
    if (g_pd3dDevice == nullptr) return;
    HRESULT hr = g_pd3dDevice->SetTextureStageState(nStage, nType, nValue);
    if (FAILED(hr)) {
        LOG(LOG_FMT_FAILED_CALL, static_cast<int>(hr), kSource, __LINE__);
        LOG(LOG_FMT_REJECTED_STAGE, static_cast<int>(nStage), static_cast<int>(nType), static_cast<int>(nValue));
    }
    // Remembered also after a failure, so a rejected value is not tried again.
    nCell = static_cast<int32_t>(nValue);
}

namespace {
// The core's initial device states go through the same cache.
const bool g_bStageSetterInstalled = (g_pfnSetTextureStageState = &RASetTextureStageState, true);
}  // namespace

void RASetTextureStageStates(const RAStageState* pStates, size_t nCount) {
    for (size_t i = 0; i < nCount; ++i)
        RASetTextureStageState(pStates[i].m_nStage, pStates[i].m_nType, pStates[i].m_nValue);
}

// Stage 0 combines texture and texture factor with nOp, in colour and alpha alike; disabling stage
// 1 ends the chain there. The factor itself is a render state that the caller sets, as
// CRippleField::Draw does.
void RASetFactorStages(DWORD nOp) {
    const RAStageState states[] = {
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_TFACTOR}, {0, D3DTSS_COLOROP, nOp},
        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR}, {0, D3DTSS_ALPHAOP, nOp},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    RASetTextureStageStates(states);
}

// Passes one source through unchanged: D3DTA_TFACTOR, for instance, gives a flat colour whatever
// texture is bound.
void RASetSelectStages(DWORD nArg) {
    const RAStageState states[] = {
        {0, D3DTSS_COLORARG1, nArg},         {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_ALPHAARG1, nArg},         {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    RASetTextureStageStates(states);
}

// The result argument comes first because a pass that left it on the temporary register would keep
// this stage's output from reaching the screen.
void RASetTexturedFactorStages() {
    RASetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    RASetFactorStages(D3DTOP_MODULATE);
}

// Blending is always switched on, so an opaque pass has to ask for ONE and ZERO. These states
// bypass the stage cache, and the device must exist, since it is not checked here.
void RASetBlend(BOOL bAlphaTest, D3DBLEND nSource, D3DBLEND nDest) {
    g_pd3dDevice->SetRenderState(D3DRS_ALPHATESTENABLE, bAlphaTest);
    g_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g_pd3dDevice->SetRenderState(D3DRS_SRCBLEND, nSource);
    g_pd3dDevice->SetRenderState(D3DRS_DESTBLEND, nDest);
}

// A position takes 12 bytes, a diffuse colour 4 and each texture pair 8, so 4 vertices of XYZ |
// TEX1 give stride 20 and size 80. On failure neither output is written.
int RACalculateVertexSize(uint32_t nFormat, uint32_t nCount, uint32_t* pnStride, uint32_t* pnSize) {
    if (nCount == 0) return Fail("RACalculateVertexSize m_nCount==0", __LINE__);
    uint32_t nStride = 0;
    switch (nFormat) {
    case D3DFVF_XYZ | D3DFVF_DIFFUSE: nStride = 16; break;
    case D3DFVF_XYZ | D3DFVF_TEX1: nStride = 20; break;
    case D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1: nStride = 24; break;
    case D3DFVF_XYZ | D3DFVF_TEX2: nStride = 28; break;
    default: return Fail("CALCULATE_VERTEX_SIZE unknow format vertex", __LINE__);
    }
    *pnStride = nStride;
    *pnSize = nStride * nCount;
    return 0;
}

// nCount counts triangles, not indices: 2 triangles with 16-bit indices take 6 indices (12 bytes)
// as a list, but 4 (8 bytes) as a strip or fan.
int RACalculateFaceSize(uint32_t nFormat, uint32_t nCount, uint32_t nPrimitiveType, uint32_t* pnSize) {
    if (nCount == 0) return Fail("RACalculateFaceSize m_nCount==0", __LINE__);
    uint32_t nIndexSize = 0;
    if (nFormat == D3DFMT_INDEX16)
        nIndexSize = 2;
    else if (nFormat == D3DFMT_INDEX32)
        nIndexSize = 4;
    else
        return Fail("CALCULATE_FACE_SIZE unknow format face", __LINE__);
    uint32_t nIndices = 0;
    switch (nPrimitiveType) {
    case D3DPT_TRIANGLELIST: nIndices = 3 * nCount; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: nIndices = nCount + 2; break;
    default: return Fail("CALCULATE_FACE_SIZE unknow format face", __LINE__);
    }
    *pnSize = nIndexSize * nIndices;
    return 0;
}

CVertexRenderBuffer::CVertexRenderBuffer()
    : m_nUsage(D3DUSAGE_WRITEONLY),
      m_nFormat(0),
      m_nPool(D3DPOOL_MANAGED),
      m_nCount(0),
      m_nSize(0),
      m_nStride(0),
      m_pRenderBuffer(nullptr) {}

CVertexRenderBuffer::~CVertexRenderBuffer() { ReleaseRenderBuffer(); }

// Needs the format and count set, and no buffer held: a second create is refused, as it would lose
// the first buffer's reference. When the wanted pool fails, the managed pool is tried with the
// same usage. A missing device fails without a log entry.
int CVertexRenderBuffer::CreateRenderBuffer() {
    if (m_pRenderBuffer != nullptr) return Fail("CVertexBuffer::CreateRenderBuffer m_pRenderBuffer", __LINE__);
    if (RACalculateVertexSize(m_nFormat, m_nCount, &m_nStride, &m_nSize) != 0)
        return Fail("CVertexRenderBuffer::CreateRenderBuffer RACalculateVertexSize", __LINE__);
    if (g_pd3dDevice == nullptr) return 1;
    if (FAILED(g_pd3dDevice->CreateVertexBuffer(m_nSize, m_nUsage, m_nFormat, static_cast<D3DPOOL>(m_nPool),
                                                &m_pRenderBuffer, nullptr)) &&
        FAILED(g_pd3dDevice->CreateVertexBuffer(m_nSize, m_nUsage, m_nFormat, D3DPOOL_MANAGED, &m_pRenderBuffer,
                                                nullptr))) {
        m_pRenderBuffer = nullptr;
        return Fail("CVertexRenderBuffer::CreateRenderBuffer g_pd3dDevice->CreateVertexBuffer", __LINE__);
    }
    return 0;
}

// Only the buffer goes; format, count, usage and pool stay, so the same description can be created
// again.
void CVertexRenderBuffer::ReleaseRenderBuffer() {
    if (m_pRenderBuffer != nullptr) m_pRenderBuffer->Release();
    m_pRenderBuffer = nullptr;
}

CFaceRenderBuffer::CFaceRenderBuffer()
    : m_nUsage(D3DUSAGE_WRITEONLY),
      m_nFormat(D3DFMT_INDEX16),
      m_nPrimitiveType(D3DPT_TRIANGLELIST),
      m_nPool(D3DPOOL_MANAGED),
      m_nCount(0),
      m_nSize(0),
      m_pRenderBuffer(nullptr) {}

CFaceRenderBuffer::~CFaceRenderBuffer() { ReleaseRenderBuffer(); }

int CFaceRenderBuffer::CreateRenderBuffer() {
    if (m_pRenderBuffer != nullptr) return Fail("CFaceRenderBuffer::CreateRenderBuffer m_pRenderBuffer", __LINE__);
    if (RACalculateFaceSize(m_nFormat, m_nCount, m_nPrimitiveType, &m_nSize) != 0)
        return Fail("CFaceRenderBuffer::CreateRenderBuffer RACalculateFaceSize", __LINE__);
    if (g_pd3dDevice == nullptr) return 1;
    if (FAILED(g_pd3dDevice->CreateIndexBuffer(m_nSize, m_nUsage, static_cast<D3DFORMAT>(m_nFormat),
                                               static_cast<D3DPOOL>(m_nPool), &m_pRenderBuffer, nullptr)) &&
        FAILED(g_pd3dDevice->CreateIndexBuffer(m_nSize, m_nUsage, static_cast<D3DFORMAT>(m_nFormat), D3DPOOL_MANAGED,
                                               &m_pRenderBuffer, nullptr))) {
        m_pRenderBuffer = nullptr;
        return Fail("CFaceRenderBuffer::CreateRenderBuffer CreateFaceBuffer()", __LINE__);
    }
    return 0;
}

void CFaceRenderBuffer::ReleaseRenderBuffer() {
    if (m_pRenderBuffer != nullptr) m_pRenderBuffer->Release();
    m_pRenderBuffer = nullptr;
}

// Each quad owns 4 vertices in a row, and corners gives offsets into them: with {0, 1, 2, 0, 2, 3}
// quad 2 becomes 8, 9, 10, 8, 10, 11. pIndices needs room for 6 * nQuads values, and 16 bits reach
// no further than 16384 quads.
void RAWriteQuadFaces(uint16_t* pIndices, uint32_t nQuads, const uint16_t (&corners)[6]) {
    for (uint32_t i = 0; i < nQuads; ++i)
        for (int j = 0; j < 6; ++j) *pIndices++ = static_cast<uint16_t>(4 * i + corners[j]);
}

void MeshMaterial::Release() {
    if (m_pTexture != nullptr) m_pTexture->Release();
    m_pTexture = nullptr;
    m_nStart = 0;
    m_nCount = 0;
}

RenderMesh::RenderMesh() : m_nMaterialCount(0), m_pMaterials(nullptr) {}

RenderMesh::~RenderMesh() { Release(); }

// Changes the description only, so it has to come before the buffers are created; the counts and
// the vertex format are left to the caller.
void RenderMesh::SetStatic() {
    m_VertexBuffer.m_nUsage = D3DUSAGE_WRITEONLY;
    m_VertexBuffer.m_nPool = D3DPOOL_MANAGED;
    m_FaceBuffer.m_nUsage = D3DUSAGE_WRITEONLY;
    m_FaceBuffer.m_nFormat = D3DFMT_INDEX16;
    m_FaceBuffer.m_nPrimitiveType = D3DPT_TRIANGLELIST;
    m_FaceBuffer.m_nPool = D3DPOOL_MANAGED;
}

// Dynamic usage is not allowed in the managed pool, hence the default one for the vertices, which
// must be released before a device reset. The indices stay static.
void RenderMesh::SetDynamic() {
    SetStatic();
    m_VertexBuffer.m_nUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    m_VertexBuffer.m_nPool = D3DPOOL_DEFAULT;
}

void RenderMesh::Release() {
    m_VertexBuffer.ReleaseRenderBuffer();
    m_FaceBuffer.ReleaseRenderBuffer();
    delete[] m_pMaterials;
    m_pMaterials = nullptr;
    m_nMaterialCount = 0;
}

// Swaps the last three characters of the name for "dds", then for "tga" if that entry is missing
// or empty. szTried, when given, needs 256 bytes and ends up holding the last name tried. The
// caller owns the returned texture.
IDirect3DTexture9* RALoadPackTexture(const char* szName, const RATextureFormats& formats, char* szTried) {
    char szLocal[256];
    if (szTried == nullptr) szTried = szLocal;
    const size_t nLength = strnlen(szName, sizeof(szLocal) - 1);
    memcpy(szTried, szName, nLength);
    szTried[nLength] = '\0';
    if (nLength < 3) return nullptr;
    char* pExtension = szTried + nLength - 3;
    memcpy(pExtension, "dds", 3);
    uint8_t* pBytes = nullptr;
    uint32_t nSize = 0;
    D3DFORMAT format = formats.m_DdsFormat;
    PackTryLoadFile(szTried, &pBytes, &nSize);
    if (nSize == 0) {
        free(pBytes);
        pBytes = nullptr;
        memcpy(pExtension, "tga", 3);
        PackLoadFile(szTried, &pBytes, &nSize);
        format = formats.m_TgaFormat;
    }
    IDirect3DTexture9* pTexture = nullptr;
    if (pBytes != nullptr && nSize != 0) {
        for (D3DPOOL pool : {formats.m_Pool, D3DPOOL_MANAGED}) {
            if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(g_pd3dDevice, pBytes, nSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                                              D3DX_DEFAULT, 0, format, pool, D3DX_DEFAULT, D3DX_DEFAULT,
                                                              0, nullptr, nullptr, &pTexture)))
                break;
            pTexture = nullptr;
            // When the wanted pool was already the managed one, a second round would only repeat
            // the failed call.
            if (pool == D3DPOOL_MANAGED) break;
        }
    }
    // The texture has its own copy of the image by now, so the file bytes can go whether or not it
    // was made.
    free(pBytes);
    return pTexture;
}

IDirect3DTexture9* PackLoadTexture(const char* szName) {
    // Every scene texture: a ".dds" entry in its own format, a ".tga" one as DXT3, in video memory
    // where the device allows.
    const RATextureFormats formats = {D3DFMT_UNKNOWN, D3DFMT_DXT3, D3DPOOL_DEFAULT};
    char szTried[256];
    // If the ".dds" entry is missing, a failure is logged under the ".tga" name; if it is there
    // but cannot be decoded, under the ".dds" name.
    IDirect3DTexture9* pTexture = RALoadPackTexture(szName, formats, szTried);
    if (pTexture == nullptr) LOG(LOG_FMT_LABEL_TEXT, LogText::kErrorLoadTexture, szTried);
    return pTexture;
}

// The material takes over the reference, which MeshMaterial::Release gives back; its start and
// count are not touched.
void PackLoadTexture(const char* szName, MeshMaterial* pMaterial) { pMaterial->m_pTexture = PackLoadTexture(szName); }
