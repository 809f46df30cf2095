/*
 * Loads rigid-skinned meshes, bone clips and leaf cards from packed entries, checking the length
 * of each entry before its arrays are allocated. A model keeps its rest positions in memory; Pose
 * moves them by the matrices of one clip frame into a dynamic vertex buffer, which Draw then
 * submits. Pose has to run before the first Draw, because Load leaves that buffer unwritten. Leaf
 * cards get only their indices here; CTreeModel writes their vertices.
 */
#include "SkinModel.h"

#include "core/SaverCore.h"
#include "AssetFile.h"
#include "CModel.h"

CSkinModel::CSkinModel()
    : m_Color(0xFFFFFFFF),
      m_nVertexCount(0),
      m_nBoneCount(0),
      m_pBoneIndices(nullptr),
      m_pPositions(nullptr),
      m_pTexCoords(nullptr) {
    m_Mesh.SetDynamic();
    m_Mesh.m_VertexBuffer.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
}

int CSkinModel::Load(const char* szName, const char* szTexture) {
    Release();
    AssetFile file(szName);
    uint16_t nVertices = 0, nFaces = 0;
    uint8_t nBones = 0;
    if (!file.ReadValue(4, &nVertices) || !file.ReadValue(6, &nFaces) || !file.ReadValue(9, &nBones)) return 1;
    const uint64_t v = nVertices;
    // A vertex takes 25 bytes, stored as separate blocks: 1 for the bone, 12 of position, 4 that
    // are skipped and 8 of texture coordinates; a face takes 6. With 100 vertices the positions
    // start at 110, the coordinates at 1710 and the indices at 2510.
    if (nVertices == 0 || nFaces == 0 || !file.Has(10, 25 * v + 6ull * nFaces)) return 1;
    // Pose uses these bytes as array indices without a test, so a bad one is refused here. A bone
    // count of 0 fails on the first vertex.
    for (uint64_t i = 0; i < v; ++i)
        if (file.Bytes()[10 + i] >= nBones) return 1;
    for (uint64_t i = 0; i < 3ull * nFaces; ++i) {
        uint16_t nIndex = 0;
        file.ReadValue(10 + 25 * v + 2 * i, &nIndex);
        if (nIndex >= nVertices) return 1;
    }

    m_Mesh.m_VertexBuffer.m_nCount = nVertices;
    m_Mesh.m_FaceBuffer.m_nCount = nFaces;
    void* pData = nullptr;
    if (m_Mesh.m_VertexBuffer.CreateRenderBuffer() != 0 || (pData = m_Mesh.m_FaceBuffer.CreateLocked()) == nullptr) {
        Release();
        return 1;
    }
    file.Read(10 + 25 * v, pData, 6ull * nFaces);
    m_Mesh.m_FaceBuffer.Unlock();

    m_nVertexCount = nVertices;
    m_nBoneCount = nBones;
    m_pBoneIndices = new uint8_t[v];
    m_pPositions = new float[3 * v];
    m_pTexCoords = new float[2 * v];
    file.Read(10, m_pBoneIndices, v);
    file.Read(10 + v, m_pPositions, 12 * v);
    file.Read(10 + 17 * v, m_pTexCoords, 8 * v);

    m_Mesh.m_nMaterialCount = 1;
    m_Mesh.m_pMaterials = new MeshMaterial[1];
    m_Mesh.m_pMaterials[0].m_nStart = 0;
    m_Mesh.m_pMaterials[0].m_nCount = nFaces;
    PackLoadTexture(szTexture, &m_Mesh.m_pMaterials[0]);
    return 0;
}

void CSkinModel::Pose(const D3DMATRIX* pBones, uint16_t nBoneCount) {
    // Load proved each index below m_nBoneCount, so a bone array at least that long cannot be
    // overrun.
    if (!Loaded() || pBones == nullptr || nBoneCount < m_nBoneCount) return;
    float* pOut = static_cast<float*>(m_Mesh.m_VertexBuffer.Lock(D3DLOCK_DISCARD));
    if (pOut == nullptr) return;
    for (uint32_t i = 0; i < m_nVertexCount; ++i, pOut += 5) {
        // Every pose starts from the stored rest positions, so rounding errors do not add up from
        // frame to frame.
        const float* p = m_pPositions + 3 * i;
        TransformPoint(pBones[m_pBoneIndices[i]], p[0], p[1], p[2], pOut);
        pOut[3] = m_pTexCoords[2 * i];
        pOut[4] = m_pTexCoords[2 * i + 1];
    }
    m_Mesh.m_VertexBuffer.Unlock();
}

void CSkinModel::Draw(const D3DMATRIX& world, float fFactor) {
    if (!Loaded() || g_pd3dDevice == nullptr) return;
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    RASetTexturedFactorStages();
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, ModelTint(m_Color, fFactor, true));
    pDevice->SetTransform(D3DTS_WORLD, &world);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->SetStreamSource(0, m_Mesh.m_VertexBuffer.m_pRenderBuffer, 0, 20);
    pDevice->SetIndices(m_Mesh.m_FaceBuffer.m_pRenderBuffer);
    const MeshMaterial& material = m_Mesh.m_pMaterials[0];
    pDevice->SetTexture(0, material.m_pTexture);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount, material.m_nStart, material.m_nCount);
}

void CSkinModel::Release() {
    m_Mesh.Release();
    delete[] m_pBoneIndices;
    delete[] m_pPositions;
    delete[] m_pTexCoords;
    m_pBoneIndices = nullptr;
    m_pPositions = nullptr;
    m_pTexCoords = nullptr;
    m_nVertexCount = 0;
    m_nBoneCount = 0;
}

int CAnimClip::Load(const char* szName) {
    Release();
    AssetFile file(szName);
    uint16_t nBones = 0, nFrames = 0;
    if (!file.ReadValue(4, &nBones) || !file.ReadValue(6, &nFrames) || nBones == 0 || nFrames == 0) return 1;
    // Widened first: 65535 bones times 65535 frames would overflow the int that two 16-bit values
    // promote to.
    const uint64_t nMatrices = static_cast<uint64_t>(nBones) * nFrames;
    if (!file.Has(8, 64 * nMatrices)) return 1;
    m_pMatrices = new D3DMATRIX[nMatrices];
    file.Read(8, m_pMatrices, 64 * nMatrices);
    m_nBones = nBones;
    m_nFrames = nFrames;
    return 0;
}

void CAnimClip::Step() {
    const DWORD dwNow = timeGetTime();
    // The unsigned difference stays right when the millisecond clock wraps to 0.
    if (dwNow - m_nLastStep < 32) {
        m_bWrapped = false;
        return;
    }
    // The next step is timed from now, so late time is dropped: calls 20 ms apart step every 40
    // ms, and a long pause still advances a single frame.
    m_nLastStep = dwNow;
    ++m_nFrame;
    if (m_nFrame < m_nFrames) {
        m_bWrapped = false;
    } else {
        m_nFrame = 0;
        // Holds until the next call, which clears it unless the clip wraps again.
        m_bWrapped = true;
    }
    m_bStarted = true;
}

void CAnimClip::Release() {
    delete[] m_pMatrices;
    m_pMatrices = nullptr;
    m_nFrames = 0;
    m_nBones = 0;
    m_nFrame = 0;
}

LeafCards::LeafCards() : m_nCount(0), m_pMatrices(nullptr), m_pBones(nullptr) {
    m_Mesh.SetDynamic();
    m_Mesh.m_VertexBuffer.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
}

int LeafCards::Load(const char* szName, const char* szTexture) {
    Release();
    AssetFile file(szName);
    uint32_t nCount = 0;
    // 4 vertices a card must fit the 16-bit indices.
    if (!file.ReadValue(0, &nCount) || nCount == 0 || nCount > 16383 || !file.Has(4, 65ull * nCount)) return 1;
    m_Mesh.m_VertexBuffer.m_nCount = 4 * nCount;
    m_Mesh.m_FaceBuffer.m_nCount = 2 * nCount;
    uint16_t* pIndices = nullptr;
    if (m_Mesh.m_VertexBuffer.CreateRenderBuffer() != 0 ||
        (pIndices = static_cast<uint16_t*>(m_Mesh.m_FaceBuffer.CreateLocked())) == nullptr) {
        Release();
        return 1;
    }
    // The corners run top left, top right, bottom left, bottom right, so the two triangles share
    // the diagonal 1-2.
    RAWriteQuadFaces(pIndices, nCount, {0, 1, 2, 2, 1, 3});
    m_Mesh.m_FaceBuffer.Unlock();
    m_nCount = nCount;
    m_pMatrices = new D3DMATRIX[nCount];
    m_pBones = new uint8_t[nCount];
    file.Read(4, m_pMatrices, 64ull * nCount);
    // The bone numbers follow the matrices, one byte each. Their range depends on the clip, so
    // CTreeModel::Load checks them once both are loaded.
    file.Read(4 + 64ull * nCount, m_pBones, nCount);
    m_Mesh.m_nMaterialCount = 1;
    m_Mesh.m_pMaterials = new MeshMaterial[1];
    m_Mesh.m_pMaterials[0].m_nCount = static_cast<uint16_t>(2 * nCount);
    PackLoadTexture(szTexture, &m_Mesh.m_pMaterials[0]);
    return 0;
}

void LeafCards::Release() {
    m_Mesh.Release();
    delete[] m_pMatrices;
    delete[] m_pBones;
    m_pMatrices = nullptr;
    m_pBones = nullptr;
    m_nCount = 0;
}
