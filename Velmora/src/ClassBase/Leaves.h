// Leaves spiralling down on both banks and lying on the ground, and the leaves that rock on the
// river's current.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "CModel.h"

// One falling leaf: the vertical axis it circles around, the height it lies at, the seconds it
// has left and its spin, which turns it around the axis and tilts it while it falls.
struct LeafRecord {
    float x, y, z;
    float fGround;
    float fLife;
    int32_t nShape;
    float fSpin;
};
static_assert(sizeof(LeafRecord) == 28, "a leaf record is 28 bytes");

class CLeafFall {
  public:
    enum { LEAF_COUNT = 1000, SHAPE_COUNT = 4 };

    CLeafFall();
    CLeafFall(const CLeafFall&) = delete;
    CLeafFall& operator=(const CLeafFall&) = delete;

    // Loads the four shapes, places all 1000 leaves and pre-runs the first nCount for 30 s so they
    // are spread over every height. 1 when a shape is missing (its leaves are then not drawn),
    // otherwise 0; the leaves are placed and pre-run either way.
    int Load(int nCount);
    // Moves the first m_nCount leaves by g_fFrameTime; a leaf whose life ran out starts again at
    // the top.
    void Update();
    // Draws the first m_nCount leaves with alpha testing, fading over their last 4 s.
    void Draw();

    // The world matrix of a leaf: spun about y (and tilted while it falls), on its circle of
    // radius 50 around its axis.
    static void WorldMatrix(const LeafRecord& leaf, D3DMATRIX* pWorld);
    // 1.0, or life / 4 over the last 4 s.
    static float Factor(const LeafRecord& leaf) { return leaf.fLife > 4.0f ? 1.0f : leaf.fLife * 0.25f; }
    // The shape of a draw: 0, 1 or 2, and 3 only when r is 32767.
    static int32_t ShapeOf(int r);
    // An east-bank z moved out of the gaps before the two waterfalls (one draw when it moves).
    static float ClearOfWaterfalls(float z);
    // Draws a leaf's shape, bank, position, life and spin. The first placement spreads the leaves
    // over heights 0..300 and z -510..490; a leaf placed again starts at 300 with z -710..690.
    static void Place(LeafRecord* pLeaf, bool bAgain);

    // Active leaves (set before the leaves are loaded).
    int32_t m_nCount;
    LeafRecord m_Leaves[LEAF_COUNT];
    // "leaf01" ... "leaf04"; released with the leaf system, not by the world's release.
    CModel m_Shapes[SHAPE_COUNT];
};

// The seven leaves floating on the river ("water_list_0" ... "water_list_6"), rocked by the clock
// by at most 1.5 units in x and z about where they were modelled.
enum { FLOATING_LEAF_COUNT = 7 };
void FloatingLeafMatrix(int k, float t1, float t2, D3DMATRIX* pWorld);
void DrawFloatingLeaves(CModel* pLeaves);
