/*
 * Turns one pack entry into a vertex buffer, an index buffer and a table of material ranges, then
 * draws it with one indexed call per material. Load checks sizes, indices and ranges before it
 * creates a buffer, which is why its later reads ignore their results. The three public draws
 * share DrawWith and differ in blend factors, tint and logging.
 */
#include "CModel.h"

#include <cstring>

#include "core/LogCodes.h"
#include "core/SaverCore.h"
#include "AssetFile.h"

namespace {
const char* const kSource = LogSource::kModel;
}

// White at factor 0.5 gives 0x7FFFFFFF, since 127.5 is cut to 127; with bScaleAll it gives
// 0x7F7F7F7F. Keep fFactor within 0 to 1: a scaled channel is masked to eight bits, not clamped.
D3DCOLOR ModelTint(D3DCOLOR color, float fFactor, bool bScaleAll) {
    if (color == 0xFFFFFFFF && !bScaleAll) return 0x00FFFFFF | (static_cast<DWORD>(255.0f * fFactor) << 24);
    auto scale = [fFactor](DWORD channel) { return static_cast<DWORD>(static_cast<float>(channel) * fFactor) & 0xFF; };
    return (scale(color >> 24) << 24) | (scale((color >> 16) & 0xFF) << 16) | (scale((color >> 8) & 0xFF) << 8) |
           scale(color & 0xFF);
}

CModel::CModel() : m_Color(0xFFFFFFFF) {
    m_Mesh.SetStatic();
    // Position and one texture coordinate pair make 12 + 8 = 20 bytes, the vertex size that Load
    // and DrawWith count with.
    m_Mesh.m_VertexBuffer.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
}

CModel::~CModel() { Release(); }

void CModel::Release() { m_Mesh.Release(); }

int CModel::Load(const char* szName) {
    AssetFile file(szName);
    uint16_t nVertices = 0, nFaces = 0, nMaterials = 0;
    if (!file.ReadValue(4, &nVertices) || !file.ReadValue(6, &nFaces) || !file.ReadValue(8, &nMaterials)) return 1;
    // Vertices start at byte 10, followed by three 16-bit indices per face and 8 bytes per
    // material. With 4 vertices, 2 faces and 1 material, the ranges start at 10 + 80 + 12 = 102
    // and the names at 110.
    const uint64_t nVertexBytes = 20ull * nVertices;
    const uint64_t nFaceBytes = 6ull * nFaces;
    const uint64_t nRangesAt = 10 + nVertexBytes + nFaceBytes;
    // The ranges lie behind the vertices and faces, so this one check covers all three blocks.
    if (!file.Has(nRangesAt, 8ull * nMaterials)) return 1;
    // The names follow the ranges; walk them once to see that every one is complete.
    uint64_t nNameAt = nRangesAt + 8ull * nMaterials;
    for (uint16_t i = 0; i < nMaterials; ++i) {
        uint32_t nLength = 0;
        // Four more bytes follow each name, so a name of 12 characters takes 20 bytes with its
        // length. The cast keeps a huge length from wrapping.
        if (!file.ReadValue(nNameAt, &nLength) || !file.Has(nNameAt + 4, static_cast<uint64_t>(nLength) + 4)) return 1;
        nNameAt += 8ull + nLength;
    }
    if (nVertices == 0 || nFaces == 0) return 1;
    // Indices past the vertices or ranges past the faces would make the device read outside its buffers.
    for (uint64_t i = 0; i < 3ull * nFaces; ++i) {
        uint16_t nIndex = 0;
        file.ReadValue(10 + nVertexBytes + 2 * i, &nIndex);
        if (nIndex >= nVertices) return 1;
    }
    for (uint16_t i = 0; i < nMaterials; ++i) {
        uint16_t nStart = 0, nCount = 0;
        file.ReadValue(nRangesAt + 8ull * i + 4, &nStart);
        file.ReadValue(nRangesAt + 8ull * i + 6, &nCount);
        // The start counts indices and the count triangles: with 10 faces, start 24 and count 2
        // end exactly at 30 and pass.
        if (nStart + 3ull * nCount > 3ull * nFaces) return 1;
    }

    m_Mesh.m_VertexBuffer.m_nCount = nVertices;
    if (m_Mesh.m_VertexBuffer.CreateRenderBuffer() != 0) return 1;
    void* pData = m_Mesh.m_VertexBuffer.Lock(0);
    if (pData == nullptr) {
        Release();
        return 1;
    }
    file.Read(10, pData, nVertexBytes);
    m_Mesh.m_VertexBuffer.Unlock();

    m_Mesh.m_FaceBuffer.m_nCount = nFaces;
    pData = m_Mesh.m_FaceBuffer.CreateLocked();
    if (pData == nullptr) {
        Release();
        return 1;
    }
    file.Read(10 + nVertexBytes, pData, nFaceBytes);
    m_Mesh.m_FaceBuffer.Unlock();

    m_Mesh.m_nMaterialCount = nMaterials;
    // Without materials the table stays null and DrawWith's loop draws nothing.
    m_Mesh.m_pMaterials = nMaterials != 0 ? new MeshMaterial[nMaterials] : nullptr;
    for (uint16_t i = 0; i < nMaterials; ++i) {
        file.ReadValue(nRangesAt + 8ull * i + 4, &m_Mesh.m_pMaterials[i].m_nStart);
        file.ReadValue(nRangesAt + 8ull * i + 6, &m_Mesh.m_pMaterials[i].m_nCount);
    }
    nNameAt = nRangesAt + 8ull * nMaterials;
    for (uint16_t i = 0; i < nMaterials; ++i) {
        uint32_t nLength = 0;
        file.ReadValue(nNameAt, &nLength);
        char szName2[256];
        // A name of 300 characters is cut to 255 here, but the offset still advances by its full
        // 308 bytes, so the next name is found.
        uint32_t nCopy = nLength < sizeof(szName2) - 1 ? nLength : static_cast<uint32_t>(sizeof(szName2) - 1);
        file.Read(nNameAt + 4, szName2, nCopy);
        szName2[nCopy] = '\0';
        nNameAt += 8ull + nLength;
        PackLoadTexture(szName2, &m_Mesh.m_pMaterials[i]);
    }
    m_Color = 0xFFFFFFFF;
    return 0;
}

void CModel::DrawWith(const D3DMATRIX& world, D3DCOLOR tint, bool bAlphaTest, D3DBLEND src, D3DBLEND dest,
                      bool bLogTexture) {
    if (!Loaded() || g_pd3dDevice == nullptr) return;
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    RASetTexturedFactorStages();
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, tint);
    RASetBlend(bAlphaTest ? TRUE : FALSE, src, dest);
    pDevice->SetTransform(D3DTS_WORLD, &world);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // The stride has to match the vertex format set just above.
    pDevice->SetStreamSource(0, m_Mesh.m_VertexBuffer.m_pRenderBuffer, 0, 20);
    pDevice->SetIndices(m_Mesh.m_FaceBuffer.m_pRenderBuffer);
    for (uint32_t i = 0; i < m_Mesh.m_nMaterialCount; ++i) {
        const MeshMaterial& material = m_Mesh.m_pMaterials[i];
        HRESULT hr = pDevice->SetTexture(0, material.m_pTexture);
        if (bLogTexture && FAILED(hr)) LOG(LOG_FMT_FAILED_CALL, static_cast<int>(hr), kSource, __LINE__);
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_Mesh.m_VertexBuffer.m_nCount, material.m_nStart,
                                      material.m_nCount);
    }
}

void CModel::Draw(const D3DMATRIX& world, float fFactor, bool bAlphaTest) {
    DrawWith(world, ModelTint(m_Color, fFactor, false), bAlphaTest, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true);
}

void CModel::DrawMultiplied(const D3DMATRIX& world, float fFactor, bool bAlphaTest) {
    DrawWith(world, ModelTint(m_Color, fFactor, false), bAlphaTest, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false);
}

// One plus one ignores alpha, so a fade has to darken the colour channels themselves; hence
// bScaleAll.
void CModel::DrawAdded(const D3DMATRIX& world, float fFactor, bool bAlphaTest) {
    DrawWith(world, ModelTint(m_Color, fFactor, true), bAlphaTest, D3DBLEND_ONE, D3DBLEND_ONE, false);
}
