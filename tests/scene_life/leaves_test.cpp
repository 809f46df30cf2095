// The falling leaves: the draws of a placement and the gaps before the waterfalls, the pre-run,
// falling, lying and fading, the draws of the leaves and of the seven floating leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Velmora/src/ClassBase/Leaves.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "life_fixture.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32_testhooks.h"

namespace {

using LeavesTest = LifeTest;
// Draws run from 0 to 32767, so multiplying by this maps them to 0..1 with both ends included.
const float kInv = 1.0f / 32767.0f;

// The gaps are centred on z = -588 and z = 620 and reach 70 to each side, that is -658..-518 and
// 550..690. The edges themselves lie outside, so a leaf moved exactly onto one is clear.
bool InWaterfallGap(float z) {
    const float b = z + 588.0f, d = z - 620.0f;
    return (b > -70.0f && b < 70.0f) || (d > -70.0f && d < 70.0f);
}

// The shape is r * 3 / 32767 cut to a whole number. For r = 10922 that is 32766 / 32767, giving 0,
// and for 10923 it is 32769 / 32767, giving 1. Only 32767 reaches 3, so the shape array needs a
// fourth entry although it is rarely chosen.
TEST(LeafShape, ThreeOnlyForTheLastDraw) {
    const struct {
        int r;
        int32_t shape;
    } cases[] = {{0, 0}, {10922, 0}, {10923, 1}, {21844, 1}, {21845, 2}, {32766, 2}, {32767, 3}};
    for (const auto& c : cases) EXPECT_EQ(CLeafFall::ShapeOf(c.r), c.shape) << "r = " << c.r;
    for (int r = 0; r < 32767; ++r) ASSERT_LT(CLeafFall::ShapeOf(r), 3) << "r = " << r;
}

// z moves out of a gap by 70 plus a draw of 0..30, away from the pool; outside the gaps nothing
// is drawn.
TEST(LeafGaps, EastBankLeavesKeepClearOfBothWaterfalls) {
    // For z = -560 the distance b is 28, so the leaf moves up by 70 to -490, or by 100 to -460
    // with the largest draw. The 70 alone is enough to leave the gap, because even a leaf at the
    // centre then lands on its edge.
    const struct {
        float z;
        int r;
        float want;
    } cases[] = {
        {-560.0f, 0, -490.0f},   {-560.0f, 32767, -460.0f},  // b = 28
        {-600.0f, 0, -670.0f},   {-600.0f, 32767, -700.0f},  // b = -12
        {-588.0f, 0, -518.0f},                               // b = 0 counts as above the pool
        {650.0f, 32767, 750.0f}, {600.0f, 0, 530.0f},        // d = 30, d = -20
        {-518.0f, 5, -518.0f},   {-658.0f, 5, -658.0f},      // b = 70 and -70: outside
        {550.0f, 5, 550.0f},     {690.0f, 5, 690.0f},        // d = -70 and 70: outside
        {0.0f, 5, 0.0f},
    };
    for (const auto& c : cases) {
        // SeedForDraw makes r the next draw. After the call under test the next draw is still r if
        // none was used, or the second number of the same sequence if one was used.
        SeedForDraw(c.r);
        EXPECT_FLOAT_EQ(CLeafFall::ClearOfWaterfalls(c.z), c.want) << "z = " << c.z << ", r = " << c.r;
        const int nAfter = RandomDraw();
        SeedForDraw(c.r);
        RandomDraw();
        const int nSecond = RandomDraw();
        EXPECT_EQ(nAfter, c.want != c.z ? nSecond : c.r) << "z = " << c.z << ": one draw only when the leaf moves";
    }
}

// Placement from the draws it uses, in their order: shape, bank, (height on the first
// placement), x, z, a gap draw for an east-bank leaf that needs it, life, spin.
TEST(LeafPlace, DrawsInOrderAndOnlyEastBankLeavesMoveOutOfTheGaps) {
    for (bool bAgain : {false, true}) {
        int nWestInGap = 0, nEastMoved = 0;
        for (uint32_t seed = 1; seed < 4000; ++seed) {
            RandomSeed(seed * 7919u);
            // Nine numbers cover the longest possible placement, which uses eight, plus the one
            // after it that shows how many were used.
            int d[9];
            for (int& x : d) x = RandomDraw();
            // Seeding again replays the same sequence, so d[0], d[1] and so on are the draws Place
            // will see. The expected values below must take them in the same order.
            RandomSeed(seed * 7919u);
            LeafRecord leaf{};
            // A height that no placement gives, so the check on y fails if Place leaves it
            // unwritten.
            leaf.y = -1.0f;
            CLeafFall::Place(&leaf, bAgain);

            int n = 0;
            const int32_t nShape = static_cast<int32_t>(static_cast<float>(d[n++] * 3) * kInv);
            // The comparison is strict: 16383 gives just under a half and means west, 16384 gives
            // just over and means east.
            const bool bEast = d[n++] * kInv > 0.5f;
            // Only a first placement draws a height, from 0 to 300. A later one starts at 300
            // without a draw, which moves each following draw one place forward.
            const float y = bAgain ? 300.0f : d[n++] * kInv * 300.0f;
            const float u = d[n++] * kInv;
            // East-bank leaves get x from 418 to 558 and west-bank leaves from -420 to -280.
            const float x = bEast ? u * 140.0f + 418.0f : u * 140.0f - 420.0f;
            // A first placement spans z from -510 to 490, a later one from -710 to 690. Only the
            // later range reaches into the gaps.
            float z = bAgain ? static_cast<float>(d[n] * 1400) * kInv - 710.0f
                             : static_cast<float>(d[n] * 1000) * kInv - 510.0f;
            ++n;
            if (!bEast && InWaterfallGap(z)) ++nWestInGap;
            if (bEast && InWaterfallGap(z)) {
                ++nEastMoved;
                // The gap draw comes between z and life, so it shifts the life and spin draws by
                // one for a leaf that moves.
                const float b = z + 588.0f, e = z - 620.0f, step = 70.0f + static_cast<float>(d[n++] * 30) * kInv;
                if (b >= 0 && b < 70)
                    z = z + step;
                else if (b > -70 && b < 0)
                    z = z - step;
                else if (e >= 0 && e < 70)
                    z = z + step;
                else
                    z = z - step;
            }
            const float life = 8.0f + static_cast<float>(d[n++] * 32) * kInv;
            const float spin = static_cast<float>(d[n++] * 100) * kInv;

            const std::string what = (bAgain ? "again, seed " : "first, seed ") + std::to_string(seed);
            ASSERT_EQ(leaf.nShape, nShape) << what;
            ASSERT_FLOAT_EQ(leaf.x, x) << what;
            ASSERT_FLOAT_EQ(leaf.y, y) << what;
            ASSERT_NEAR(leaf.z, z, 1e-3f) << what;
            ASSERT_EQ(leaf.fGround, 40.0f) << what;
            ASSERT_FLOAT_EQ(leaf.fLife, life) << what;
            ASSERT_FLOAT_EQ(leaf.fSpin, spin) << what;
            // The next draw must be the first one not consumed above, which catches a draw too
            // many or too few even when the fields agree.
            ASSERT_EQ(RandomDraw(), d[n]) << what << ": draws used";
            if (bEast) {
                ASSERT_FALSE(InWaterfallGap(leaf.z)) << what;
            }
        }
        // These counts show that the seeds really reached both cases; without them the gap checks
        // could pass on no leaves at all.
        if (bAgain) {
            EXPECT_GT(nWestInGap, 0) << "the sample holds west-bank leaves at gap z";
            EXPECT_GT(nEastMoved, 0) << "the sample holds east-bank leaves that moved";
        } else {
            EXPECT_EQ(nWestInGap + nEastMoved, 0) << "z -510..490 lies between the gaps";
        }
    }
}

TEST_F(LeavesTest, FallingDriftsAndSpinsLyingOnlyAgesAndAnEndedLifeStartsAtTheTop) {
    auto leaves = std::make_unique<CLeafFall>();
    const LeafRecord start[] = {
        // x, y, z, ground, life, shape, spin
        {450.0f, 100.0f, 5.0f, 40.0f, 10.0f, 0, 1.0f},   // east bank, falling
        {-300.0f, 40.5f, 5.0f, 40.0f, 10.0f, 1, 50.0f},  // west bank, falling
        {450.0f, 40.0f, 5.0f, 40.0f, 10.0f, 2, 3.0f},    // exactly on the ground
        {450.0f, 12.0f, 5.0f, 40.0f, 0.05f, 3, 3.0f},    // its life ends this frame
        {450.0f, 100.0f, 5.0f, 40.0f, 10.0f, 0, 1.0f},   // beyond the count
    };
    // Four of the five records are active, so the last one must come out byte for byte unchanged.
    leaves->m_nCount = 4;
    memcpy(leaves->m_Leaves, start, sizeof(start));
    g_fFrameTime = 0.1f;
    leaves->Update();

    const LeafRecord* l = leaves->m_Leaves;
    // The fall speed is 24 plus 0.02 times the spin. With spin 1 and a frame of 0.1 s the leaf
    // drops 2.402, from 100 to 97.598.
    EXPECT_FLOAT_EQ(l[0].y, 100.0f - (0.02f + 24.0f) * 0.1f) << "the spin before this frame's change";
    EXPECT_FLOAT_EQ(l[0].fSpin, 1.03f);
    // Both banks drift towards x = 0: the east leaf loses 1.6 in this frame and the west leaf
    // gains 1.6.
    EXPECT_FLOAT_EQ(l[0].x, 448.4f);
    EXPECT_FLOAT_EQ(l[0].fLife, 9.9f);
    // The height is not clamped to the ground: 40.5 - 2.5 gives 38, two below it.
    EXPECT_FLOAT_EQ(l[1].y, 40.5f - (1.0f + 24.0f) * 0.1f) << "falls below the ground within a frame";
    EXPECT_FLOAT_EQ(l[1].x, -298.4f);
    // A height equal to the ground already counts as lying, so position and spin stay fixed and
    // only the life goes down.
    EXPECT_EQ(l[2].x, 450.0f);
    EXPECT_EQ(l[2].y, 40.0f);
    EXPECT_EQ(l[2].fSpin, 3.0f);
    EXPECT_FLOAT_EQ(l[2].fLife, 9.9f);
    // Its life of 0.05 runs out within the 0.1 s frame, so it is placed again in the same update,
    // at height 300 with a new life of 8 to 40 seconds.
    EXPECT_EQ(l[3].y, 300.0f);
    EXPECT_GE(l[3].fLife, 8.0f);
    EXPECT_LE(l[3].fLife, 40.0f);
    EXPECT_TRUE(l[3].z >= -710.0f && l[3].z <= 690.0f);
    EXPECT_EQ(memcmp(&l[4], &start[4], sizeof(LeafRecord)), 0);

    // The one that went below the ground lies there from now on.
    const LeafRecord lying = l[1];
    // At 38 the leaf is below the ground of 40, so a second update must leave its place and spin
    // alone.
    leaves->Update();
    EXPECT_EQ(l[1].y, lying.y);
    EXPECT_EQ(l[1].x, lying.x);
    EXPECT_EQ(l[1].fSpin, lying.fSpin);
}

// The factor is life / 4, held at 1 from four seconds upwards: 2 seconds give 0.5 and 0.4 seconds
// give 0.1. It meets 1 exactly at 4, so the fade begins without a jump.
TEST(LeafFactor, FadesOverTheLastFourSeconds) {
    const struct {
        float life, factor;
    } cases[] = {{40.0f, 1.0f}, {5.0f, 1.0f}, {4.0f, 1.0f}, {2.0f, 0.5f}, {0.4f, 0.1f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        LeafRecord leaf{};
        leaf.fLife = c.life;
        EXPECT_FLOAT_EQ(CLeafFall::Factor(leaf), c.factor) << "life " << c.life;
    }
}

// All 1000 leaves are placed; only the first count are pre-run (300 steps of 0.1 s).
TEST_F(LeavesTest, LoadPlacesEveryLeafAndPreRunsOnlyTheCount) {
    for (int nCount : {0, 7}) {
        // What load must give: 1000 placements, then 300 steps of 0.1 s of the first count.
        RandomSeed(777);
        auto want = std::make_unique<CLeafFall>();
        // The placements must come before the first step, since both take draws from one sequence.
        // Mixing them would give other leaves from the same seed.
        for (LeafRecord& leaf : want->m_Leaves) CLeafFall::Place(&leaf, false);
        auto placed = std::make_unique<CLeafFall>();
        // Keeps the leaves as they were before the pre-run, to tell later which ones the steps
        // touched.
        memcpy(placed->m_Leaves, want->m_Leaves, sizeof(want->m_Leaves));
        want->m_nCount = nCount;
        g_fFrameTime = 0.1f;
        // The 300 steps cover 30 seconds. Lives start at 8 to 40 seconds, so a leaf can end and be
        // placed again during the pre-run, using further draws.
        for (int i = 0; i < 300; ++i) want->Update();
        const int nNext = RandomDraw();

        RandomSeed(777);
        auto leaves = std::make_unique<CLeafFall>();
        // Differs from the pre-run's 0.1 so that the later check shows Load set the frame time
        // itself and left it there.
        g_fFrameTime = 0.02f;
        EXPECT_EQ(leaves->Load(nCount), 0);
        EXPECT_EQ(leaves->m_nCount, nCount);
        EXPECT_EQ(g_fFrameTime, 0.1f);
        EXPECT_EQ(RandomDraw(), nNext);
        for (int i = 0; i < CLeafFall::SHAPE_COUNT; ++i) EXPECT_TRUE(leaves->m_Shapes[i].Loaded()) << i;
        for (int i = 0; i < CLeafFall::LEAF_COUNT; ++i) {
            ASSERT_EQ(memcmp(&leaves->m_Leaves[i], &want->m_Leaves[i], sizeof(LeafRecord)), 0) << i;
            const bool bUntouched = memcmp(&leaves->m_Leaves[i], &placed->m_Leaves[i], sizeof(LeafRecord)) == 0;
            // Every step lowers a life or replaces the leaf, so an active leaf cannot keep its
            // placed bytes, while one at or past the count must.
            ASSERT_EQ(bUntouched, i >= nCount) << i;
        }
    }
}

TEST_F(LeavesTest, MissingShapesFailTheLoadButTheLeavesStillRun) {
    NoPack noPack;
    auto leaves = std::make_unique<CLeafFall>();
    EXPECT_EQ(leaves->Load(10), 1);
    // Place writes the ground height of 40, so finding it in each record shows that the leaves
    // were placed although the load returned 1.
    for (const LeafRecord& leaf : leaves->m_Leaves) ASSERT_EQ(leaf.fGround, 40.0f);
    leaves->Draw();
    EXPECT_EQ(m_Device.Draws().size(), 0u) << "shapes that did not load are not drawn";
}

TEST_F(LeavesTest, DrawsEachActiveLeafSpunOnItsCircleTiltedOnlyWhileFalling) {
    auto leaves = std::make_unique<CLeafFall>();
    ASSERT_EQ(leaves->Load(0), 0);
    leaves->Draw();
    EXPECT_EQ(m_Device.Draws().size(), 0u) << "count 0";

    const LeafRecord set[] = {
        {450.0f, 100.0f, 5.0f, 40.0f, 10.0f, 0, 1.0f},  // falling
        {-300.0f, 40.0f, -8.0f, 40.0f, 2.0f, 3, 2.5f},  // on the ground, fading
        {420.0f, 250.0f, 9.0f, 40.0f, 5.0f, 2, 0.0f},   // no spin yet: upright
    };
    // Overwrites the first three placed leaves with known ones; raising the count afterwards makes
    // exactly these active.
    memcpy(leaves->m_Leaves, set, sizeof(set));
    leaves->m_nCount = 3;
    leaves->Draw();
    const auto& draws = m_Device.Draws();
    ASSERT_EQ(draws.size(), 3u);

    D3DXMATRIX falling, flat;
    // The yaw is the spin and the pitch is (ground - height) * spin * 0.001, here -60 * 1 * 0.001
    // = -0.06 radians. The tilt shrinks to nothing as the leaf nears the ground.
    D3DXMatrixRotationYawPitchRoll(&falling, 1.0f, (40.0f - 100.0f) * 1.0f * 0.001f, 0.0f);
    // The leaf circles its stored position at a radius of 50, with the spin as the angle: x is 450
    // + 42.07 and z is 5 + 27.02.
    falling._41 = 450.0f + std::sin(1.0f) * 50.0f, falling._42 = 100.0f, falling._43 = 5.0f + std::cos(1.0f) * 50.0f;
    D3DXMatrixRotationY(&flat, 2.5f);
    flat._41 = -300.0f + std::sin(2.5f) * 50.0f, flat._42 = 40.0f, flat._43 = -8.0f + std::cos(2.5f) * 50.0f;
    D3DXMATRIX upright;
    D3DXMatrixIdentity(&upright);
    // With spin 0 the sine is 0 and the cosine 1, so the whole offset of 50 falls on z. The pitch
    // is also 0, because it is multiplied by the spin.
    upright._41 = 420.0f, upright._42 = 250.0f, upright._43 = 9.0f + 50.0f;
    const D3DMATRIX* want[] = {&falling, &flat, &upright};
    // The second leaf has 2 seconds left, so its factor is 0.5 and 127.5 is cut to 0x7F. The other
    // two have more than 4 seconds and stay opaque.
    const DWORD alpha[] = {0xFF, 0x7F, 0xFF};
    for (int i = 0; i < 3; ++i) {
        const fake::DrawSnapshot& d = draws[i];
        EXPECT_TRUE(MatrixNear(d.transforms.at(D3DTS_WORLD), *want[i])) << "leaf " << i;
        EXPECT_EQ(DrawState(d, D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE)) << "leaf " << i;
        EXPECT_EQ(DrawState(d, D3DRS_TEXTUREFACTOR) >> 24, alpha[i]) << "leaf " << i;
        // The bound vertex buffer shows which shape was drawn, including the rare shape 3.
        EXPECT_EQ(d.stream0, leaves->m_Shapes[set[i].nShape].m_Mesh.m_VertexBuffer.m_pRenderBuffer) << "leaf " << i;
    }
    // The tilt is the pitch: a lying leaf's matrix keeps y up.
    EXPECT_FLOAT_EQ(flat._22, 1.0f);
    // With no roll this element is the cosine of the pitch, about 0.998 for -0.06 radians.
    EXPECT_LT(falling._22, 1.0f);
}

TEST_F(LeavesTest, FloatingLeavesRockByTwoClockReadings) {
    CModel floating[FLOATING_LEAF_COUNT];
    for (int k = 0; k < FLOATING_LEAF_COUNT; ++k)
        ASSERT_EQ(floating[k].Load(("water_list_" + std::to_string(k) + ".singleobject").c_str()), 0) << k;
    // Per leaf, a and A are the phase and reach of the sway along x, b and B those along z.
    // Different phases keep the seven from moving in step.
    const struct {
        float a, A, b, B;
    } rock[FLOATING_LEAF_COUNT] = {{41, 1.3f, 35, 1.3f}, {11, 1.2f, 61, 0.8f}, {17, 1.1f, 73, 1.0f},
                                   {23, 1.0f, 95, 1.1f}, {79, 1.1f, 57, 1.0f}, {92, 1.4f, 53, 1.1f},
                                   {47, 1.5f, 72, 1.2f}};
    // The last reading does not fit a signed 32-bit number, so the clock has to be converted to
    // float as unsigned.
    for (DWORD dwNow : {0u, 123457u, 4000000000u}) {
        Win32Test::SetFakeClock(true, dwNow);
        m_Device.ClearRecord();
        DrawFloatingLeaves(floating);
        const auto& draws = m_Device.Draws();
        ASSERT_EQ(draws.size(), static_cast<size_t>(FLOATING_LEAF_COUNT));
        // The two rates differ, so x repeats after about 6.28 seconds and z after about 4.83. The
        // float conversion must match the drawing code: at 4000000000 the angle is near 4000000,
        // where neighbouring floats are 0.25 apart.
        const float t1 = static_cast<float>(dwNow) * 0.001f, t2 = static_cast<float>(dwNow) * 0.0013f;
        for (int k = 0; k < FLOATING_LEAF_COUNT; ++k) {
            D3DXMATRIX want;
            D3DXMatrixIdentity(&want);
            // At clock 0 leaf 0 is moved by sin(41) * 1.3, about -0.21, along x and by cos(35) *
            // 1.3, about -1.17, along z.
            want._41 = std::sin(t1 + rock[k].a) * rock[k].A;
            want._43 = std::cos(t2 + rock[k].b) * rock[k].B;
            const D3DMATRIX& world = draws[k].transforms.at(D3DTS_WORLD);
            EXPECT_TRUE(MatrixNear(world, want, 1e-5f)) << "leaf " << k << " at " << dwNow;
            // 1.5 is the largest reach in the table, so no leaf strays further than that along
            // either axis.
            EXPECT_LE(std::fabs(world._41), 1.5f);
            EXPECT_LE(std::fabs(world._43), 1.5f);
            EXPECT_EQ(draws[k].stream0, floating[k].m_Mesh.m_VertexBuffer.m_pRenderBuffer);
            EXPECT_EQ(DrawState(draws[k], D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
            EXPECT_EQ(DrawState(draws[k], D3DRS_TEXTUREFACTOR) >> 24, 0xFFu);
        }
    }
}

}  // namespace
