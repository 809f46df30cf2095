// The collision faces of the scene: each a face plane and three inward edge planes.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct CollisionFace {
    D3DVECTOR m_P0;
    D3DVECTOR m_Normal;
    D3DVECTOR m_Edge0Point;
    D3DVECTOR m_Edge0Normal;
    D3DVECTOR m_P1;
    D3DVECTOR m_Edge1Normal;
    D3DVECTOR m_P2;
    D3DVECTOR m_Edge2Normal;
};
static_assert(sizeof(CollisionFace) == 96, "a face is eight float triples");

class CollisionFaceSet {
  public:
    CollisionFaceSet() = default;
    ~CollisionFaceSet() { Release(); }
    CollisionFaceSet(const CollisionFaceSet&) = delete;
    CollisionFaceSet& operator=(const CollisionFaceSet&) = delete;

    // Loads "coll.collface"; 0, or 1 (empty) when it is missing or shorter than its count promises.
    int Load();
    void Release();

    int32_t m_nCount = 0;
    CollisionFace* m_pFaces = nullptr;
};
