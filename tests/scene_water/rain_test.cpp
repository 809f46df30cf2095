// Rain streaks, their drops and the splash slots.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Velmora/src/ClassBase/CWorld.h"
#include "Velmora/src/ClassBase/Rain.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "water_fixture.h"

namespace {

// An eye far above the rain box, which fades no streak.
const D3DVECTOR kFarEye = {0.0f, 5000.0f, 0.0f};

// Copies the recorded bytes of the chosen vertex buffer into typed vertices, so streak i can be
// read as elements 3i (tip), 3i + 1 and 3i + 2 (base). The result is a snapshot: call it again
// after another Update to see the new positions. The buffer must exist, because its pointer is
// used without a check.
std::vector<RainVertex> Streaks(const CRainSystem& rain, bool bSecondView = false) {
    auto* pBuffer = static_cast<fake::FakeVertexBuffer*>(
        (bSecondView ? rain.m_SecondViewVertices : rain.m_Vertices).m_pRenderBuffer);
    std::vector<RainVertex> out(pBuffer->Bytes().size() / sizeof(RainVertex));
    memcpy(out.data(), pBuffer->Bytes().data(), out.size() * sizeof(RainVertex));
    return out;
}

TEST_F(WaterTest, RainLoadPlacesTheDropsInTheBoxAndWritesOneTriangleEach) {
    RandomSeed(4321);
    // Starts from the same seed as the scene's generator, so the p.Next() calls below must follow
    // the order in which Load draws: y, x, then z, drop after drop. One draw more or less in Load
    // would shift all the later expectations.
    DrawPredictor p{4321};
    CRainSystem rain;
    ASSERT_EQ(rain.Load(3), 0);
    EXPECT_TRUE(rain.Active());

    auto* pVertices = static_cast<fake::FakeVertexBuffer*>(rain.m_Vertices.m_pRenderBuffer);
    auto* pFaces = static_cast<fake::FakeIndexBuffer*>(rain.m_Faces.m_pRenderBuffer);
    EXPECT_EQ(pVertices->Usage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(pVertices->Pool(), D3DPOOL_DEFAULT);
    EXPECT_EQ(pVertices->FVFOrFormat(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    // Three drops of three vertices, each 12 bytes of position and 4 of colour, make 144 bytes.
    EXPECT_EQ(pVertices->Bytes().size(), 9u * 16u);
    EXPECT_EQ(pFaces->Pool(), D3DPOOL_MANAGED);
    std::vector<uint16_t> indices(pFaces->Bytes().size() / 2);
    memcpy(indices.data(), pFaces->Bytes().data(), pFaces->Bytes().size());
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 2, 1, 3, 5, 4, 6, 8, 7}));

    for (int i = 0; i < 3; ++i) {
        const int r1 = p.Next(), r2 = p.Next(), r3 = p.Next();
        const RainDrop& d = rain.m_Drops[i];
        EXPECT_FLOAT_EQ(d.y, Unit(r1) * 500.0f) << i;
        EXPECT_FLOAT_EQ(d.x, Unit(r2) * 800.0f - 400.0f) << i;
        // The product is formed in int, at most 32767 * 2000 = 65534000, and divided as a float,
        // giving -1000 to 1000. The expectation keeps the same order of operations so that the
        // rounding agrees too.
        EXPECT_FLOAT_EQ(d.z, static_cast<float>(r3 * 2000) / 32767.0f - 1000.0f) << i;
        EXPECT_EQ(d.ground, WaterHeightAt(d.x)) << i;
    }
    EXPECT_EQ(rain.m_Drops[3].x, 0.0f) << "drops past the count are never touched";
    // The tenth draw agrees on both sides only if Load took exactly three draws per drop.
    EXPECT_EQ(RandomDraw(), p.Next());
}

TEST_F(WaterTest, RainWithoutDropsOrBuffersDoesNothing) {
    struct Case {
        const char* szName;
        int nCount;
        int nFailures;  // CreateVertexBuffer refusals (the managed retry included)
        int nResult;
    };
    for (const Case& c : {Case{"no drops", 0, 0, 0}, Case{"no vertex buffer", 500, 2, 1}}) {
        SCOPED_TRACE(c.szName);
        m_Device.ClearScript();
        // Two refusals use up both the first attempt and its managed retry, so Load has to give up
        // and return 1.
        if (c.nFailures) m_Device.ScriptFailure("CreateVertexBuffer", E_FAIL, c.nFailures);
        CRainSystem rain;
        EXPECT_EQ(rain.Load(c.nCount), c.nResult);
        EXPECT_FALSE(rain.Active());
        EXPECT_EQ(rain.m_nCount, 0);
        EXPECT_EQ(rain.m_Vertices.m_pRenderBuffer, nullptr);
        EXPECT_EQ(rain.m_Faces.m_pRenderBuffer, nullptr);
        m_Device.ClearRecord();
        g_fFrameTime = 0.05f;
        rain.Update(kFarEye, &kFarEye);
        rain.Draw();
        rain.Draw(true);
        // Update has to return before it locks a buffer and Draw before it sets a state, for
        // either view; one stray state call would already show up in this record.
        EXPECT_TRUE(m_Device.Calls().empty());
    }
    EXPECT_EQ(m_Device.LiveObjects(), 0) << "a half-made rain keeps nothing";
}

// A drop as placed and the streak expected from it. nAlpha belongs to the two base vertices. It is
// 119 up to height 300 and reaches 0 at 500: at 400, 119 * (500 - 400) / 200 = 59.5, cut to 59.
// Near the eye it rises from 0 at distance 0 to 119 at distance 20, so a distance of 10 gives 59
// as well.
struct StreakCase {
    const char* szName;
    float x, y, z;
    bool bSunk;  // base on the surface, widened by the depth
    bool bFlat;  // sunk 30 or more: no width
    DWORD nAlpha;
};

// Update writes the vertices from the height a drop has on entry and moves it as well, so the
// expected heights below use c.y and not the height after the fall of 500 * 0.02 = 10.
TEST_F(WaterTest, StreakVerticesShowTheDropBeforeItsMove) {
    const StreakCase cases[] = {
        {"over the river", -46.0f, 100.0f, 5.0f, false, false, 119},
        {"over the puddle level", 177.0f, 120.0f, -8.0f, false, false, 119},
        {"base 300", 10.0f, 300.0f, 0.0f, false, false, 119},
        {"base 400", 10.0f, 400.0f, 0.0f, false, false, 59},
        {"base 500", 10.0f, 500.0f, 0.0f, false, false, 0},
        // A drop placed again can start a little above the top of the box: transparent, not opaque.
        {"base 505", 10.0f, 505.0f, 0.0f, false, false, 0},
        {"sunk 10 into the river", -46.0f, 15.2f - 10.0f, 3.0f, true, false, 119},
        {"sunk 29 into the puddle", 177.0f, 37.4f - 29.0f, 3.0f, true, false, 119},
        {"sunk 30", 177.0f, 37.4f - 30.0f, 3.0f, false, true, 119},
        // Near the eye (300, 200, 300) a streak fades out instead of crossing the picture.
        {"through the eye", 300.0f, 150.0f, 300.0f, false, false, 0},
        {"10 beside the eye", 310.0f, 150.0f, 300.0f, false, false, 59},
        {"20 beside the eye", 300.0f, 150.0f, 320.0f, false, false, 119},
        {"tip 10 below the eye", 300.0f, 130.0f, 300.0f, false, false, 59},
    };
    const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    CRainSystem rain;
    ASSERT_EQ(rain.Load(n), 0);
    // Load serves here for the buffers and the count; its random drops are overwritten. The ground
    // value is filled in to match x, just as Load leaves it.
    for (int i = 0; i < n; ++i) rain.m_Drops[i] = {cases[i].x, cases[i].y, cases[i].z, WaterHeightAt(cases[i].x)};
    // These two drops sit on the ends of the river's range: x = -46 already counts as river, x =
    // 177 no longer does.
    EXPECT_EQ(rain.m_Drops[0].ground, 15.2f);
    EXPECT_EQ(rain.m_Drops[1].ground, 37.4f);
    g_fFrameTime = 0.02f;
    rain.Update({300.0f, 200.0f, 300.0f});
    // The whole buffer is refilled under a single discarding lock, however many drops there are.
    EXPECT_EQ(static_cast<fake::FakeVertexBuffer*>(rain.m_Vertices.m_pRenderBuffer)->DiscardCount(), 1);

    const std::vector<RainVertex> v = Streaks(rain);
    ASSERT_EQ(v.size(), 3u * n);
    for (int i = 0; i < n; ++i) {
        const StreakCase& c = cases[i];
        SCOPED_TRACE(c.szName);
        const float g = WaterHeightAt(c.x);
        const float base = c.bSunk ? g : c.y;
        // Half the width of the base. For the drop sunk 10 at x = -46, z = 3 it is 0.3 * sin(-43)
        // + 10 * 0.02, about 0.25 + 0.2 = 0.45. The sine can be negative, which swaps the sides of
        // the two base vertices and so turns the triangle round; Draw therefore needs culling off.
        const float w = c.bFlat ? 0.0f : 0.3f * std::sin(c.x + c.z) + (c.bSunk ? (g - c.y) * 0.02f : 0.0f);
        const RainVertex& tip = v[3 * i];
        EXPECT_FLOAT_EQ(tip.x, c.x);
        EXPECT_FLOAT_EQ(tip.y, c.y + 60.0f);
        EXPECT_FLOAT_EQ(tip.z, c.z);
        // The tip is white with alpha 0, so a streak fades out upwards whatever alpha its base
        // has.
        EXPECT_EQ(tip.color, 0x00FFFFFFu);
        for (int k = 1; k <= 2; ++k) {
            const RainVertex& b = v[3 * i + k];
            EXPECT_NEAR(b.x, c.x + (k == 1 ? w : -w), 1e-4f);
            // A drop sunk less than 30 has its base held at the surface while its tip keeps
            // sinking, so the streak shortens. At 30 the base is back at the drop's own height and
            // the width is zero, which leaves nothing to see.
            EXPECT_FLOAT_EQ(b.y, base);
            EXPECT_FLOAT_EQ(b.z, c.z);
            EXPECT_EQ(b.color, (c.nAlpha << 24) | 0xAAAABBu);
        }
    }
}

// The two views of a cross-fade each fade the streaks near their own eye, from one update that
// moves each drop once; a frame with one view leaves the second view drawing the main view's.
TEST_F(WaterTest, EachViewFadesTheStreaksNearItsOwnEye) {
    const D3DVECTOR eyes[2] = {{100.0f, 80.0f, 100.0f}, {-200.0f, 90.0f, 400.0f}};
    CRainSystem rain;
    ASSERT_EQ(rain.Load(3), 0);
    // With the base 30 below the eye and the tip 60 above the base, each of the first two streaks
    // passes straight through one eye. The eyes are far more than 20 apart, so neither streak
    // fades in the other view.
    for (int i = 0; i < 2; ++i) rain.m_Drops[i] = {eyes[i].x, eyes[i].y - 30.0f, eyes[i].z, WaterHeightAt(eyes[i].x)};
    rain.m_Drops[2] = {0.0f, 100.0f, 0.0f, WaterHeightAt(0.0f)};
    g_fFrameTime = 0.02f;
    rain.Update(eyes[0], &eyes[1]);
    // From eye height - 30 the drop falls 10 in this frame. A second move for the second view
    // would leave it at -50.
    EXPECT_FLOAT_EQ(rain.m_Drops[0].y, eyes[0].y - 40.0f) << "moved once";
    for (int nView = 0; nView < 2; ++nView) {
        SCOPED_TRACE(nView);
        const std::vector<RainVertex> v = Streaks(rain, nView == 1);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[1].color >> 24, nView == 0 ? 0u : 119u) << "the streak through the current eye";
        EXPECT_EQ(v[4].color >> 24, nView == 1 ? 0u : 119u) << "the streak through the next eye";
        EXPECT_EQ(v[7].color >> 24, 119u);
        // The heights match exactly because both buffers are written from the same drop positions;
        // the views differ in alpha.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(v[k].y, Streaks(rain)[k].y) << "the same streaks";
        m_Device.ClearRecord();
        rain.Draw(nView == 1);
        ASSERT_EQ(m_Device.Draws().size(), 1u);
        EXPECT_EQ(m_Device.Draws()[0].stream0,
                  (nView == 1 ? rain.m_SecondViewVertices : rain.m_Vertices).m_pRenderBuffer);
    }
    // Without a second eye the second buffer still holds the streaks of the earlier update, so
    // drawing the second view must fall back to the main buffer.
    rain.Update(eyes[1]);
    m_Device.ClearRecord();
    rain.Draw(true);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].stream0, rain.m_Vertices.m_pRenderBuffer);
}

// The depth is tested before the move. A drop 29 below its surface falls once more, to 39 below,
// and restarts in a later update, while one at exactly 30 restarts now.
TEST_F(WaterTest, DropFallsUntil30BelowItsSurfaceThenStartsAgainHigher) {
    CRainSystem rain;
    ASSERT_EQ(rain.Load(4), 0);
    const float fRiver = 15.2f, fPuddle = 37.4f;
    rain.m_Drops[0] = {0.0f, fRiver - 29.0f, 1.0f, fRiver};
    rain.m_Drops[1] = {0.0f, fRiver - 30.0f, 2.0f, fRiver};
    rain.m_Drops[2] = {300.0f, fPuddle - 29.0f, 3.0f, fPuddle};
    rain.m_Drops[3] = {300.0f, fPuddle - 30.0f, 4.0f, fPuddle};
    g_fFrameTime = 0.02f;
    // Seeded after Load, which has already taken draws of its own for the four drops.
    RandomSeed(99);
    DrawPredictor p{99};
    rain.Update(kFarEye);

    EXPECT_FLOAT_EQ(rain.m_Drops[0].y, fRiver - 29.0f - 10.0f);
    EXPECT_FLOAT_EQ(rain.m_Drops[2].y, fPuddle - 29.0f - 10.0f);
    EXPECT_EQ(rain.m_Drops[0].x, 0.0f);
    // Drops restart in index order with three draws each, and those that merely fall take none, so
    // the predictor stays in step by visiting 1 and then 3.
    for (int i : {1, 3}) {
        const float fOld = rain.m_Drops[i].ground - 30.0f;
        const int r1 = p.Next(), r2 = p.Next(), r3 = p.Next();
        const RainDrop& d = rain.m_Drops[i];
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d.y, fOld + Unit(r1) * 100.0f + 400.0f);
        EXPECT_GE(d.y, fOld + 400.0f);
        // Over the puddle level, with ground 37.4, this allows up to 7.4 + 500 = 507.4. That is
        // above the height of 500 where the fade reaches 0, so the alpha has to be clamped there.
        EXPECT_LE(d.y, fOld + 500.0f);
        EXPECT_FLOAT_EQ(d.x, Unit(r2) * 800.0f - 400.0f);
        EXPECT_FLOAT_EQ(d.z, static_cast<float>(r3 * 2000) / 32767.0f - 1000.0f);
        EXPECT_EQ(d.ground, WaterHeightAt(d.x));
    }
}

TEST_F(WaterTest, RainDrawsEveryStreakUntexturedAndRestoresTheStages) {
    CRainSystem rain;
    ASSERT_EQ(rain.Load(500), 0);
    g_fFrameTime = 0.02f;
    rain.Update(kFarEye);
    m_Device.ClearRecord();
    rain.Draw();
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const fake::DrawSnapshot& d = m_Device.Draws()[0];
    // Primitive type 4 is a triangle list: 500 drops make 1500 vertices and 500 triangles in one
    // call.
    EXPECT_EQ(d.call, "DrawIndexedPrimitive(4, 0, 0, 1500, 0, 500)");
    EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(d.stream0Stride, 16u);
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLORARG1}), static_cast<DWORD>(D3DTA_DIFFUSE));
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAARG1}), static_cast<DWORD>(D3DTA_DIFFUSE));
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(d.stageStates.at({1, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(d.renderStates.at(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    // An alpha test could reject the faint pixels towards the tip and in the faded streaks, so it
    // is off for this draw.
    EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    // The snapshot above holds the states at the moment of the draw; these calls read what the
    // device is left with. Textured draws that follow would show plain vertex colour if the
    // arguments stayed on diffuse.
    EXPECT_EQ(m_Device.StageState(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(m_Device.StageState(0, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(m_Device.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
}

// ---- Splashes ----

TEST_F(WaterTest, SplashLivesItsTimeThenJumpsNearTheEyeOntoTheWaterBelow) {
    // The time left is reduced first and tested afterwards: 0.05 - 0.04 = 0.01 keeps the slot
    // where it is, and a further 0.02 takes it below zero and makes it jump. A jump draws the
    // time, then x, then z; the height follows from the new x without a draw.
    const D3DVECTOR eye = {20.0f, 55.0f, -300.0f};
    RainSplashSlot slot = {1.0f, 2.0f, 3.0f, 0.05f};
    g_fFrameTime = 0.04f;
    StepSplashSlot(&slot, eye);
    EXPECT_FLOAT_EQ(slot.t, 0.01f);
    EXPECT_EQ(slot.x, 1.0f);

    RandomSeed(555);
    DrawPredictor p{555};
    g_fFrameTime = 0.02f;
    StepSplashSlot(&slot, eye);
    const int rt = p.Next(), rx = p.Next(), rz = p.Next();
    EXPECT_FLOAT_EQ(slot.t, 0.1f + Unit(rt) * 0.15f);
    EXPECT_FLOAT_EQ(slot.x, static_cast<float>(rx * 400) / 32767.0f - 200.0f + eye.x);
    EXPECT_FLOAT_EQ(slot.z, static_cast<float>(rz * 400) / 32767.0f - 200.0f + eye.z);
    EXPECT_EQ(slot.y, WaterHeightAt(slot.x));

    // Over many jumps the splash lives 0.1 to 0.25 s and lands on both levels by its x.
    bool bRiver = false, bPuddle = false;
    // With the eye at x = 20 the jumps cover -180 to 220, which includes both ends of the river's
    // range, so 500 of them reach both levels.
    for (int i = 0; i < 500; ++i) {
        slot.t = -1.0f;
        StepSplashSlot(&slot, eye);
        EXPECT_GE(slot.t, 0.1f);
        // The small allowance covers the rounding of 0.1 + 0.15 in float.
        EXPECT_LE(slot.t, 0.25f + 1e-6f);
        EXPECT_LE(std::abs(slot.x - eye.x), 200.0f);
        EXPECT_LE(std::abs(slot.z - eye.z), 200.0f);
        const bool bOverRiver = slot.x >= -46.0f && slot.x < 177.0f;
        EXPECT_EQ(slot.y, bOverRiver ? 15.2f : 37.4f);
        (bOverRiver ? bRiver : bPuddle) = true;
    }
    EXPECT_TRUE(bRiver && bPuddle);
}

class SplashWorldTest : public WaterTest {
  protected:
    void SetUp() override {
        // The base set-up installs the recording device, which must be in place before the world
        // loads its splash shape.
        WaterTest::SetUp();
        m_pWorld = std::make_unique<CWorld>();
        ASSERT_EQ(m_pWorld->m_SplashShape.Load("brizg.singleobject"), 0);
        // A camera at one key whose eye differs from the scene's last eye.
        m_Camera.m_nCount = 1;
        m_Camera.m_nIndex = 0;
        m_Camera.m_pEyes = new D3DVECTOR[1]{{900.0f, 60.0f, 400.0f}};
        m_Camera.m_pTargets = new D3DVECTOR[1]{{0.0f, 0.0f, 0.0f}};
        // An odd translation that serves as a mark: a draw whose view matrix carries it used this
        // camera's view.
        m_Camera.m_View._41 = 3.0f;
        // Far from the camera's eye, so a splash placed around this global instead of the camera
        // would miss the expected area by thousands of units.
        g_vCameraEye = {-5000.0f, 0.0f, -5000.0f};
    }
    void TearDown() override {
        // The world goes first, while the global device pointer is still set; the base tear-down
        // clears it.
        m_pWorld.reset();
        WaterTest::TearDown();
    }
    std::unique_ptr<CWorld> m_pWorld;
    CameraTrack m_Camera;
};

// One slot is in use per 16 drops, rounded down: 500 gives 31, 1000 gives 62, 15 gives none and 16
// gives the first.
TEST_F(SplashWorldTest, SplashSlotsInUseFollowTheRainCount) {
    struct Case {
        int nRain;
        int nSlots;
    };
    const UINT nMaterials = m_pWorld->m_SplashShape.m_Mesh.m_nMaterialCount;
    ASSERT_GT(nMaterials, 0u);
    for (const Case& c : {Case{500, 31}, Case{1000, 62}, Case{15, 0}, Case{16, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.nRain);
        m_pWorld->m_nRainCount = c.nRain;
        // A negative time makes a slot in use jump in this frame. The x of 9999 lies outside the
        // reach of a jump, so a slot that still has it was not stepped.
        for (RainSplashSlot& slot : m_pWorld->m_SplashSlots) slot = {9999.0f, 0.0f, 0.0f, -1.0f};
        g_fFrameTime = 0.01f;
        m_Device.ClearRecord();
        m_pWorld->RenderRainSplashes(m_Camera);

        for (int i = 0; i < SPLASH_SLOT_COUNT; ++i) {
            const RainSplashSlot& slot = m_pWorld->m_SplashSlots[i];
            if (i < c.nSlots) {
                EXPECT_LE(std::abs(slot.x - 900.0f), 200.0f) << i;
                EXPECT_LE(std::abs(slot.z - 400.0f), 200.0f) << i;
                // Jumps around x = 900 land between 700 and 1100, beyond the river's end at 177,
                // so the height is the puddle level for each slot in use.
                EXPECT_EQ(slot.y, 37.4f) << i;
            } else {
                EXPECT_EQ(slot.x, 9999.0f) << i;
            }
        }
        const std::vector<fake::DrawSnapshot>& draws = m_Device.Draws();
        // The shape is drawn once per material for each slot, slot after slot, which is why k /
        // nMaterials below finds the slot. The world's rain is not loaded in this test and adds no
        // draw.
        ASSERT_EQ(draws.size(), c.nSlots * nMaterials);
        for (size_t k = 0; k < draws.size(); ++k) {
            const fake::DrawSnapshot& d = draws[k];
            const RainSplashSlot& slot = m_pWorld->m_SplashSlots[k / nMaterials];
            const D3DMATRIX& m = d.transforms.at(D3DTS_WORLD);
            EXPECT_EQ(m._11, 10.0f);
            EXPECT_EQ(m._33, 10.0f);
            // The height follows the time left, so a splash starts 1.8 to 4.5 high, for 0.1 to
            // 0.25 s, and shrinks to nothing before it jumps. Its width stays at 10.
            EXPECT_FLOAT_EQ(m._22, slot.t * 18.0f);
            EXPECT_EQ(m._41, slot.x);
            EXPECT_EQ(m._42, slot.y);
            EXPECT_EQ(m._43, slot.z);
            // Both factors are one, so a splash adds its light to the picture and can never darken
            // it.
            EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
            EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
            EXPECT_EQ(d.renderStates.at(D3DRS_TEXTUREFACTOR), 0x33333333u);
            EXPECT_NE(d.textures[0], nullptr);
            EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_MODULATE));
            EXPECT_EQ(d.renderStates.at(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
            EXPECT_EQ(d.transforms.at(D3DTS_VIEW)._41, 3.0f);
        }
        EXPECT_EQ(m_Device.RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
        EXPECT_EQ(m_Device.RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(m_Device.RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    }
}

TEST_F(SplashWorldTest, StreaksFollowTheSplashes) {
    m_pWorld->m_nRainCount = 500;
    // The number of streaks comes from this Load, the number of splash slots from m_nRainCount;
    // they are set separately and have to be given the same count here.
    ASSERT_EQ(m_pWorld->m_Rain.Load(500), 0);
    g_fFrameTime = 0.01f;
    m_pWorld->m_Rain.Update(kFarEye);
    m_Device.ClearRecord();
    m_pWorld->RenderRainSplashes(m_Camera);
    ASSERT_FALSE(m_Device.Draws().empty());
    // The last draw of the call is the one for the streaks, after those of the splashes.
    EXPECT_EQ(m_Device.Draws().back().call, "DrawIndexedPrimitive(4, 0, 0, 1500, 0, 500)");
    EXPECT_EQ(m_Device.Draws().back().stream0, m_pWorld->m_Rain.m_Vertices.m_pRenderBuffer);
}

}  // namespace
