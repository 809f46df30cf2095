#include "Vegetation.h"

#include <cmath>
#include <cstdio>

#include "core/SaverCore.h"
#include "platform/d3dx9/d3dx9.h"

namespace {

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// A vertex of FVF 0x102: position and one texture coordinate.
struct CardVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(CardVertex) == 20, "FVF 0x102 is 20 bytes");

// Corners of a card in its own plane with their texture coordinates.
struct CardCorner {
    float x, y, u, v;
};
// Leaf cards: a unit square centred on the bone point; the leaves texture repeats twice across it.
const CardCorner kLeafCorners[4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 2, 0}, {-0.5f, -0.5f, 0, 2}, {0.5f, -0.5f, 2, 2}};
// Grass cards: 12 wide and 15 high with the lower edge centred on the placement.
const CardCorner kGrassCorners[4] = {{-6, 15, 0, 0}, {6, 15, 1, 0}, {-6, 0, 0, 1}, {6, 0, 1, 1}};

// 4 vertices a card must stay addressable by 16-bit indices.
const uint32_t kMaxCards = 16383;

}  // namespace

// ---------------------------------------------------------------------------------------------

int CTreeModel::Load(const char* szLinkAnim, const char* szSkin, const char* szBark, const char* szLeaves,
                     const char* szClipA, const char* szClipB) {
    Release();
    bool bOk = m_Skin.Load(szSkin, szBark) == 0 && m_ClipA.Load(szClipA) == 0 && m_ClipB.Load(szClipB) == 0 &&
               m_ClipA.m_nBones >= m_Skin.m_nBoneCount;
    if (bOk && szLinkAnim != nullptr) {
        bOk = m_LeafCards.Load(szLinkAnim, szLeaves) == 0;
        // Every card rides on a bone of the posing clip.
        for (uint32_t k = 0; bOk && k < m_LeafCards.m_nCount; ++k) bOk = m_LeafCards.m_pBones[k] < m_ClipA.m_nBones;
    }
    if (!bOk) {
        Release();
        return 1;
    }
    return 0;
}

void CTreeModel::Update() {
    if (!Loaded()) return;
    m_ClipA.Step();
    m_ClipB.Step();
    // The first pose is taken at once, on any pass and even in the clock's first 32 ms before the
    // clip has started (from its frame 0), so the model is never drawn from unwritten buffers.
    const bool bFirstPose = m_nPosedFrame < 0;
    if (!m_ClipA.m_bStarted && !bFirstPose) return;
    // Posing runs on half of the loop passes only; the model keeps its last pose on the others.
    if ((LoopTick.n2 & 1) == 0 && !bFirstPose) return;
    const int32_t nFrame = static_cast<int32_t>(m_ClipA.m_nFrame);
    // The buffers already hold this frame: posing it again would write the same vertices.
    if (nFrame == m_nPosedFrame) return;
    const D3DMATRIX* pBones = m_ClipA.Frame();
    m_Skin.Pose(pBones, m_ClipA.m_nBones);
    if (m_LeafCards.m_nCount != 0) BuildLeafCards(pBones);
    m_nPosedFrame = nFrame;
}

// Each card turns by its own index and is sized by it, so only its bone moves it between poses.
void CTreeModel::BuildLeafCards(const D3DMATRIX* pBones) {
    CVertexRenderBuffer& vertices = m_LeafCards.m_Mesh.m_VertexBuffer;
    CardVertex* pOut = static_cast<CardVertex*>(vertices.Lock(D3DLOCK_DISCARD));
    if (pOut == nullptr) return;
    for (uint32_t k = 0; k < m_LeafCards.m_nCount; ++k) {
        const float fk = static_cast<float>(k);
        D3DXMATRIX rotation, cardOnBone, m;
        D3DXMatrixRotationYawPitchRoll(&rotation, fk, fk, fk);
        // Between -0.5 and 1.5: some cards are mirrored.
        const float s = std::sin(0.737f * fk) + 0.5f;
        const D3DXMATRIX card(m_LeafCards.m_pMatrices[k]);
        const D3DXMATRIX bone(pBones[m_LeafCards.m_pBones[k]]);
        D3DXMatrixMultiply(&cardOnBone, &rotation, &card);
        D3DXMatrixMultiply(&m, &cardOnBone, &bone);
        for (const CardCorner& c : kLeafCorners) {
            TransformPoint(m, c.x * s, c.y * s, 0.0f, &pOut->x);
            pOut->u = c.u;
            pOut->v = c.v;
            ++pOut;
        }
    }
    vertices.Unlock();
}

void CTreeModel::Draw(const D3DMATRIX& world) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    // Before the first update the dynamic buffers hold nothing worth drawing.
    if (!Loaded() || m_nPosedFrame < 0 || pDevice == nullptr) return;
    m_Skin.Draw(world, 1.0f);

    // Leaf cards: the texture as it is, its alpha cutting the leaf shapes out.
    RASetFactorStages(D3DTOP_SELECTARG1);
    pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    if (m_LeafCards.m_nCount == 0) return;

    // The world matrix stays as the skin set it.
    const RenderMesh& mesh = m_LeafCards.m_Mesh;
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->SetStreamSource(0, mesh.m_VertexBuffer.m_pRenderBuffer, 0, sizeof(CardVertex));
    pDevice->SetIndices(mesh.m_FaceBuffer.m_pRenderBuffer);
    for (uint32_t i = 0; i < mesh.m_nMaterialCount; ++i) {
        const MeshMaterial& material = mesh.m_pMaterials[i];
        pDevice->SetTexture(0, material.m_pTexture);
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * m_LeafCards.m_nCount, material.m_nStart,
                                      material.m_nCount);
    }
}

void CTreeModel::Release() {
    m_Skin.Release();
    m_ClipA.Release();
    m_ClipB.Release();
    m_LeafCards.Release();
    m_nPosedFrame = -1;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TreeTemplateFiles {
    const char* szSkin;
    const char* szBark;
    const char* szLeaves;
    const char* szClipA;
    const char* szClipB;
    const char* szLinkAnim;
};

// Templates 0 and 1 share their files; each still poses its own buffers.
const TreeTemplateFiles kTreeTemplates[CTreeGroup::TEMPLATE_COUNT] = {
    {"tree02.skin", "bark02.tga", "Leaves02.tga", "tree02_stay.anim", "tree02_wind.anim", "tree02.linkanim"},
    {"tree02.skin", "bark02.tga", "Leaves02.tga", "tree02_stay.anim", "tree02_wind.anim", "tree02.linkanim"},
    {"tree03.skin", "bark03.tga", "Leaves03.tga", "tree03_stay.anim", "tree03_wind.anim", "tree03.linkanim"},
};

}  // namespace

int CTreeGroup::Load() {
    int nResult = 0;
    for (int k = 0; k < TEMPLATE_COUNT; ++k) {
        const TreeTemplateFiles& f = kTreeTemplates[k];
        if (m_Templates[k].Load(f.szLinkAnim, f.szSkin, f.szBark, f.szLeaves, f.szClipA, f.szClipB) != 0) nResult = 1;
    }
    for (int k = 0; k < TEMPLATE_COUNT; ++k) {
        char szName[32];
        snprintf(szName, sizeof(szName), "tree0%d.transobj", k + 1);
        if (m_Placements[k].Load(szName) != 0) nResult = 1;
    }
    return nResult;
}

void CTreeGroup::UpdateTemplate(int k) {
    if (k >= 0 && k < TEMPLATE_COUNT) m_Templates[k].Update();
}

void CTreeGroup::Draw(int /*nPass*/) {
    for (int k = 0; k < TEMPLATE_COUNT; ++k)
        for (uint32_t i = 0; i < m_Placements[k].m_nCount; ++i) m_Templates[k].Draw(m_Placements[k].m_pMatrices[i]);
}

void CTreeGroup::Release() {
    for (int k = 0; k < TEMPLATE_COUNT; ++k) {
        m_Templates[k].Release();
        m_Placements[k].Release();
    }
}

// ---------------------------------------------------------------------------------------------

int CReeds::Load() {
    const int nModel =
        m_Model.Load(nullptr, "kamish.skin", "kamish.tga", nullptr, "kamish_stay.anim", "kamish_stay.anim");
    const int nPlacements = m_Placements.Load("kamish.transobj");
    return nModel != 0 || nPlacements != 0 ? 1 : 0;
}

void CReeds::Draw() {
    for (uint32_t i = 0; i < m_Placements.m_nCount; ++i) m_Model.Draw(m_Placements.m_pMatrices[i]);
}

void CReeds::Release() {
    m_Model.Release();
    m_Placements.Release();
}

// ---------------------------------------------------------------------------------------------

CGrassField::CGrassField() {
    m_Mesh.SetDynamic();
    m_Mesh.m_VertexBuffer.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
}

int CGrassField::Load(const char* szName) {
    Release();
    if (m_Placements.Load(szName) != 0) return 1;
    const uint32_t nCards = m_Placements.m_nCount;
    if (nCards > kMaxCards) {
        Release();
        return 1;
    }

    m_Mesh.m_nMaterialCount = 1;
    m_Mesh.m_pMaterials = new MeshMaterial[1];
    PackLoadTexture("grass.tga", &m_Mesh.m_pMaterials[0]);
    m_Mesh.m_pMaterials[0].m_nStart = 0;
    m_Mesh.m_pMaterials[0].m_nCount = static_cast<uint16_t>(2 * nCards);

    m_Mesh.m_FaceBuffer.m_nCount = 2 * nCards;
    m_Mesh.m_VertexBuffer.m_nCount = 4 * nCards;
    uint16_t* pIndices = static_cast<uint16_t*>(m_Mesh.m_FaceBuffer.CreateLocked());
    if (pIndices == nullptr) {
        Release();
        return 1;
    }
    RAWriteQuadFaces(pIndices, nCards, {0, 1, 2, 1, 3, 2});
    m_Mesh.m_FaceBuffer.Unlock();
    // Filled by the first update.
    if (m_Mesh.m_VertexBuffer.CreateRenderBuffer() != 0) {
        Release();
        return 1;
    }
    return 0;
}

void CGrassField::Update(const D3DMATRIX& inverseView) {
    if (!Loaded()) return;
    // The camera's orientation alone: every card turns with it, so it faces the camera even
    // when the camera looks up or down.
    D3DMATRIX r = inverseView;
    r._41 = r._42 = r._43 = 0.0f;
    CardVertex* pOut = static_cast<CardVertex*>(m_Mesh.m_VertexBuffer.Lock(D3DLOCK_DISCARD));
    if (pOut == nullptr) return;
    for (uint32_t i = 0; i < m_Placements.m_nCount; ++i) {
        const D3DMATRIX& placement = m_Placements.m_pMatrices[i];
        const float s = std::sin(static_cast<float>(i)) * 0.5f + 1.6f;
        for (const CardCorner& c : kGrassCorners) {
            TransformPoint(r, c.x * s, c.y * s, 0.0f, &pOut->x);
            pOut->x += placement._41;
            pOut->y += placement._42;
            pOut->z += placement._43;
            pOut->u = c.u;
            pOut->v = c.v;
            ++pOut;
        }
    }
    m_Mesh.m_VertexBuffer.Unlock();
    m_bFilled = true;
}

void CGrassField::Draw() {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (!Loaded() || !m_bFilled || pDevice == nullptr) return;
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    RASetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    RASetSelectStages(D3DTA_TEXTURE);
    RASetBlend(TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    pDevice->SetTransform(D3DTS_WORLD, &kIdentity);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->SetStreamSource(0, m_Mesh.m_VertexBuffer.m_pRenderBuffer, 0, sizeof(CardVertex));
    pDevice->SetIndices(m_Mesh.m_FaceBuffer.m_pRenderBuffer);
    pDevice->SetTexture(0, m_Mesh.m_pMaterials[0].m_pTexture);
    const uint32_t nCards = m_Placements.m_nCount;
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * nCards, 0, 2 * nCards);
}

void CGrassField::Release() {
    m_Mesh.Release();
    m_Placements.Release();
    m_bFilled = false;
}
