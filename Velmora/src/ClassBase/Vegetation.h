// Trees, reeds and grass: skinned templates posed by their clips, placed by placement lists.
// One pose of a template serves every placement of it, so all its instances sway in step.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "SkinModel.h"
#include "Tracks.h"

// A swaying model: the skin posed from clip A, and for trees the leaf cards riding on its bones.
class CTreeModel {
  public:
    CTreeModel() = default;
    ~CTreeModel() { Release(); }
    CTreeModel(const CTreeModel&) = delete;
    CTreeModel& operator=(const CTreeModel&) = delete;

    // szLinkAnim may be null (no leaf cards). 0, or 1 with the model left empty when a file is
    // missing or short, or a clip or a card names a bone the skin lacks.
    int Load(const char* szLinkAnim, const char* szSkin, const char* szBark, const char* szLeaves, const char* szClipA,
             const char* szClipB);
    // Steps both clips; on odd passes of the second loop counter re-poses the skin and the cards
    // (the first pose on any pass).
    void Update();
    // The skin and the leaf cards at a world matrix; nothing before the first update.
    void Draw(const D3DMATRIX& world);
    void Release();
    bool Loaded() const { return m_Skin.Loaded(); }

    CSkinModel m_Skin;
    CAnimClip m_ClipA;
    CAnimClip m_ClipB;
    LeafCards m_LeafCards;
    // The clip A frame the buffers hold, -1 before the first pose.
    int32_t m_nPosedFrame = -1;

  private:
    void BuildLeafCards(const D3DMATRIX* pBones);
};

// The park's trees: three templates, each drawn at every matrix of its placement list.
class CTreeGroup {
  public:
    enum { TEMPLATE_COUNT = 3 };

    // 0, or 1 when any template or placement list failed (the others still load).
    int Load();
    // Updates template k (0, 1, 2).
    void UpdateTemplate(int k);
    // Every placement of every template; the pass does not change what is drawn.
    void Draw(int nPass);
    void Release();

    TransformList m_Placements[TEMPLATE_COUNT];
    CTreeModel m_Templates[TEMPLATE_COUNT];
};

// The reeds: one leafless model at every placement.
class CReeds {
  public:
    int Load();
    void Update() { m_Model.Update(); }
    void Draw();
    void Release();

    TransformList m_Placements;
    CTreeModel m_Model;
};

// Grass: one card per placement, turned to face the camera and rebuilt every update.
class CGrassField {
  public:
    CGrassField();
    ~CGrassField() { Release(); }
    CGrassField(const CGrassField&) = delete;
    CGrassField& operator=(const CGrassField&) = delete;

    // 0, or 1 with the field left empty when the placement list is missing, short or too long.
    int Load(const char* szName);
    // Rebuilds the cards for a camera, given its inverse view (its orientation and position).
    void Update(const D3DMATRIX& inverseView);
    void Draw();
    void Release();
    bool Loaded() const { return m_Mesh.m_VertexBuffer.m_pRenderBuffer != nullptr; }

    TransformList m_Placements;
    RenderMesh m_Mesh;
    // The cards were written at least once.
    bool m_bFilled = false;
};
