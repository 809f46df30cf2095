// A static, textured triangle mesh loaded from a ".singleobject" entry and drawn whole with one
// of three blend modes.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"

class CModel {
  public:
    CModel();
    ~CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Loads the named file; 0, or 1 (the model stays empty) when the entry is missing or shorter
    // than its counts promise.
    int Load(const char* szName);
    // Source alpha over inverse source alpha.
    void Draw(const D3DMATRIX& world, float fFactor, bool bAlphaTest);
    // Destination colour times the model: darkens what lies under it.
    void DrawMultiplied(const D3DMATRIX& world, float fFactor, bool bAlphaTest);
    // One plus one: brightens.
    void DrawAdded(const D3DMATRIX& world, float fFactor, bool bAlphaTest);
    void Release();

    bool Loaded() const { return m_Mesh.m_VertexBuffer.m_pRenderBuffer != nullptr; }

    D3DCOLOR m_Color;
    RenderMesh m_Mesh;

  private:
    void DrawWith(const D3DMATRIX& world, D3DCOLOR tint, bool bAlphaTest, D3DBLEND src, D3DBLEND dest,
                  bool bLogTexture);
};

// The texture factor of a draw: an untinted model fades by alpha alone, a tinted one (and every
// added draw) scales all four channels.
D3DCOLOR ModelTint(D3DCOLOR color, float fFactor, bool bScaleAll);
