/*
 * Runs the falling and the floating leaves. A falling leaf is a plain record: Place fills it from
 * random draws, Update lowers and ages it and places it again when its life ends, and Draw builds
 * its matrix and fade from the record. Update reads the shared frame time, which must be set
 * beforehand. Floating leaves keep no state, as their matrices come from the clock.
 */
#include "Leaves.h"

#include <cmath>
#include <initializer_list>

#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32.h"
#include "SceneGlobals.h"

namespace {

const float kInv32767 = 1.0f / 32767.0f;

// r x k / 32767 as the scene computes it: the product first, in single precision.
float Scaled(int r, int k) { return static_cast<float>(r * k) * kInv32767; }

const char* const kShapeNames[CLeafFall::SHAPE_COUNT] = {"leaf01.singleobject", "leaf02.singleobject",
                                                         "leaf03.singleobject", "leaf04.singleobject"};

// Where each floating leaf rocks: phase and amplitude along x, then along z.
struct FloatingRock {
    float a, A, b, B;
};
const FloatingRock kFloatingRocks[FLOATING_LEAF_COUNT] = {
    {41, 1.3f, 35, 1.3f}, {11, 1.2f, 61, 0.8f}, {17, 1.1f, 73, 1.0f}, {23, 1.0f, 95, 1.1f},
    {79, 1.1f, 57, 1.0f}, {92, 1.4f, 53, 1.1f}, {47, 1.5f, 72, 1.2f},
};

}  // namespace

CLeafFall::CLeafFall() : m_nCount(0), m_Leaves() {}

int32_t CLeafFall::ShapeOf(int r) { return static_cast<int32_t>(Scaled(r, 3)); }

float CLeafFall::ClearOfWaterfalls(float z) {
    // The gaps are 70 units either side of the two pools; a leaf inside one moves out of it by
    // 70 to 100 units, on its own side of the pool.
    for (float fPool : {-588.0f, 620.0f}) {
        // For example, z = -560 gives b = 28 at the first pool, so the leaf moves to between -490
        // and -460. The pools are 1208 units apart, so a moved leaf cannot land in the other gap.
        const float b = z - fPool;
        if (b >= 0.0f && b < 70.0f) {
            const int r = RandomDraw();
            return z + 70.0f + Scaled(r, 30);
        }
        if (b > -70.0f && b < 0.0f) {
            const int r = RandomDraw();
            return z - (70.0f + Scaled(r, 30));
        }
    }
    return z;
}

void CLeafFall::Place(LeafRecord* pLeaf, bool bAgain) {
    pLeaf->nShape = ShapeOf(RandomDraw());
    const bool bEast = RandomUnit(RandomDraw()) > 0.5f;
    if (!bAgain) pLeaf->y = RandomUnit(RandomDraw()) * 300.0f;
    const float u = RandomUnit(RandomDraw());
    // East axes lie at x 418 to 558, west axes at -420 to -280.
    pLeaf->x = bEast ? u * 140.0f + 418.0f : u * 140.0f - 420.0f;
    const int rz = RandomDraw();
    pLeaf->z = bAgain ? Scaled(rz, 1400) - 710.0f : Scaled(rz, 1000) - 510.0f;
    if (bEast) pLeaf->z = ClearOfWaterfalls(pLeaf->z);
    if (bAgain) pLeaf->y = 300.0f;
    pLeaf->fGround = 40.0f;
    const int rLife = RandomDraw();
    // From 8 to 40 seconds, counted in the air and on the ground alike.
    pLeaf->fLife = 8.0f + Scaled(rLife, 32);
    const int rSpin = RandomDraw();
    pLeaf->fSpin = Scaled(rSpin, 100);
}

int CLeafFall::Load(int nCount) {
    m_nCount = nCount;
    int nResult = 0;
    for (int i = 0; i < SHAPE_COUNT; ++i)
        if (m_Shapes[i].Load(kShapeNames[i]) != 0) nResult = 1;
    for (LeafRecord& leaf : m_Leaves) Place(&leaf, false);
    // 300 steps of 0.1 s make the 30 s. Update takes its step from this global, which still holds
    // 0.1 when Load returns.
    g_fFrameTime = 0.1f;
    for (int i = 0; i < 300; ++i) Update();
    return nResult;
}

void CLeafFall::Update() {
    const float dt = g_fFrameTime;
    const int32_t nCount = m_nCount < LEAF_COUNT ? m_nCount : LEAF_COUNT;
    for (int32_t i = 0; i < nCount; ++i) {
        LeafRecord& leaf = m_Leaves[i];
        if (leaf.y > leaf.fGround) {
            // Between 24 and 26 units a second for a fresh spin of 0 to 100, so the drop from 300
            // to 40 takes over ten seconds and a short-lived leaf can vanish in the air.
            leaf.y -= (leaf.fSpin * 0.02f + 24.0f) * dt;
            leaf.fSpin += dt * 0.3f;
            // Drifting towards the river.
            if (leaf.x > 0.0f)
                leaf.x -= 16.0f * dt;
            else
                leaf.x += 16.0f * dt;
        }
        leaf.fLife -= dt;
        if (leaf.fLife < 0.0f) Place(&leaf, true);
    }
}

void CLeafFall::WorldMatrix(const LeafRecord& leaf, D3DMATRIX* pWorld) {
    D3DXMATRIX m;
    // The tilt shrinks to zero as the leaf nears its ground height, so it lands flat without a
    // jump.
    if (leaf.y > leaf.fGround)
        D3DXMatrixRotationYawPitchRoll(&m, leaf.fSpin, (leaf.fGround - leaf.y) * leaf.fSpin * 0.001f, 0.0f);
    else
        D3DXMatrixRotationY(&m, leaf.fSpin);
    // The angle that turns the leaf also moves it round its circle; on the ground the spin stands
    // still, and so does the leaf.
    m._41 = leaf.x + std::sin(leaf.fSpin) * 50.0f;
    m._42 = leaf.y;
    m._43 = leaf.z + std::cos(leaf.fSpin) * 50.0f;
    *pWorld = m;
}

void CLeafFall::Draw() {
    const int32_t nCount = m_nCount < LEAF_COUNT ? m_nCount : LEAF_COUNT;
    for (int32_t i = 0; i < nCount; ++i) {
        const LeafRecord& leaf = m_Leaves[i];
        // Shapes come only from ShapeOf, but a record is plain data: never index outside.
        if (leaf.nShape < 0 || leaf.nShape >= SHAPE_COUNT) continue;
        D3DMATRIX world;
        WorldMatrix(leaf, &world);
        m_Shapes[leaf.nShape].Draw(world, Factor(leaf), true);
    }
}

// k must be 0 to 6, as it is not checked here.
void FloatingLeafMatrix(int k, float t1, float t2, D3DMATRIX* pWorld) {
    const FloatingRock& rock = kFloatingRocks[k];
    *pWorld = D3DMATRIX{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    pWorld->_41 = std::sin(t1 + rock.a) * rock.A;
    pWorld->_43 = std::cos(t2 + rock.b) * rock.B;
}

void DrawFloatingLeaves(CModel* pLeaves) {
    const float t1 = static_cast<float>(timeGetTime()) * 0.001f;
    // A faster clock for z than for x, so the leaf does not retrace one simple ellipse.
    const float t2 = static_cast<float>(timeGetTime()) * 0.0013f;
    for (int k = 0; k < FLOATING_LEAF_COUNT; ++k) {
        D3DMATRIX world;
        FloatingLeafMatrix(k, t1, t2, &world);
        pLeaves[k].Draw(world, 1.0f, true);
    }
}
