// Rigid-skinned meshes: every vertex follows one bone's matrix. Clips hold one matrix per bone
// per frame and step on a 32 ms clock; leaf cards are quads fixed to bones.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"

class CSkinModel {
  public:
    CSkinModel();
    ~CSkinModel() { Release(); }
    CSkinModel(const CSkinModel&) = delete;
    CSkinModel& operator=(const CSkinModel&) = delete;

    // 0, or 1 (empty) when the entry is missing, short, or names a bone or vertex it lacks.
    int Load(const char* szName, const char* szTexture);
    // Transforms every vertex by its bone's matrix and rewrites the vertex buffer.
    void Pose(const D3DMATRIX* pBones, uint16_t nBoneCount);
    void Draw(const D3DMATRIX& world, float fFactor);
    void Release();
    bool Loaded() const { return m_Mesh.m_VertexBuffer.m_pRenderBuffer != nullptr; }

    D3DCOLOR m_Color;
    uint16_t m_nVertexCount;
    uint8_t m_nBoneCount;
    uint8_t* m_pBoneIndices;
    float* m_pPositions;  // x, y, z per vertex
    float* m_pTexCoords;  // u, v per vertex
    RenderMesh m_Mesh;
};

class CAnimClip {
  public:
    CAnimClip() = default;
    ~CAnimClip() { Release(); }
    CAnimClip(const CAnimClip&) = delete;
    CAnimClip& operator=(const CAnimClip&) = delete;

    int Load(const char* szName);
    // At most one frame per call, and only when 32 ms have passed since the last step.
    void Step();
    void Release();
    const D3DMATRIX* Frame() const { return m_pMatrices != nullptr ? m_pMatrices + m_nBones * m_nFrame : nullptr; }

    uint16_t m_nFrames = 0;
    uint16_t m_nBones = 0;
    D3DMATRIX* m_pMatrices = nullptr;
    uint32_t m_nFrame = 0;
    bool m_bStarted = false;
    uint32_t m_nLastStep = 0;
    bool m_bWrapped = false;
};

class LeafCards {
  public:
    LeafCards();
    ~LeafCards() { Release(); }
    LeafCards(const LeafCards&) = delete;
    LeafCards& operator=(const LeafCards&) = delete;

    int Load(const char* szName, const char* szTexture);
    void Release();

    uint32_t m_nCount;
    D3DMATRIX* m_pMatrices;
    uint8_t* m_pBones;
    RenderMesh m_Mesh;
};

// A point transformed by a row-vector matrix, without the division by w.
inline void TransformPoint(const D3DMATRIX& m, float x, float y, float z, float* pOut) {
    pOut[0] = x * m._11 + y * m._21 + z * m._31 + m._41;
    pOut[1] = x * m._12 + y * m._22 + z * m._32 + m._42;
    pOut[2] = x * m._13 + y * m._23 + z * m._33 + m._43;
}
