// The camera director on the fake clock, the first camera, and the counts the settings give.
#include <gtest/gtest.h>

#include "SceneSupport.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "platform/win32/win32_testhooks.h"

using namespace scene_test;

namespace {

// The fourteen delivered paths, loaded into a bare world on the fake clock.
class Director : public ::testing::Test {
  protected:
    void SetUp() override {
        Win32Test::SetFakeClock(true, 0);
        for (int i = 0; i < CAMERA_COUNT; ++i) {
            char szName[64];
            snprintf(szName, sizeof(szName), "camera/camera%02d.transobj", i + 1);
            ASSERT_EQ(world.m_Cameras[i].Load(szName), 0) << szName;
        }
    }
    void TearDown() override { Win32Test::SetFakeClock(false); }

    // Starts path nCurrent at dwStart and runs the director once per camera key up to key nUntil.
    void RunTo(int nCurrent, DWORD dwStart, int nUntil) {
        world.m_nCurrentCamera = nCurrent;
        world.m_bBlending = false;
        world.m_nNextCamera = 0;
        world.m_Cameras[nCurrent].Start(dwStart);
        for (int k = 0; k <= nUntil; ++k) world.DirectorStep(dwStart + 33u * k);
    }
    CWorld world;
};

TEST_F(Director, BlendsFromKey440AndHandsOverAt500) {
    const DWORD dwStart = 1000;
    RunTo(3, dwStart, 439);
    EXPECT_FALSE(world.m_bBlending);
    EXPECT_EQ(world.m_Cameras[3].m_nIndex, 439);

    world.DirectorStep(dwStart + 33 * 440);  // the previous key is 439 still
    EXPECT_FALSE(world.m_bBlending);
    world.DirectorStep(dwStart + 33 * 440 + 1);  // previous key 440: the next path starts
    ASSERT_TRUE(world.m_bBlending);
    EXPECT_FLOAT_EQ(world.m_fBlendFactor, 0.0f);
    const int nNext = world.m_nNextCamera;
    EXPECT_NE(nNext, 3);
    EXPECT_EQ(world.m_Cameras[nNext].m_nStartTime, dwStart + 33 * 440 + 1);
    EXPECT_EQ(world.m_Cameras[nNext].m_nIndex, 0);

    world.DirectorStep(dwStart + 33 * 470);
    world.DirectorStep(dwStart + 33 * 470 + 1);  // previous key 470
    EXPECT_TRUE(world.m_bBlending);
    EXPECT_NEAR(world.m_fBlendFactor, 0.5f, 1e-5f);
    EXPECT_EQ(world.m_nCurrentCamera, 3);

    world.DirectorStep(dwStart + 33 * 499);
    world.DirectorStep(dwStart + 33 * 500);  // previous key 499: still blending
    EXPECT_TRUE(world.m_bBlending);
    EXPECT_EQ(world.m_nCurrentCamera, 3);
    world.DirectorStep(dwStart + 33 * 500 + 1);  // previous key 500: hand-over
    EXPECT_FALSE(world.m_bBlending);
    EXPECT_EQ(world.m_nCurrentCamera, nNext);
    // The new path carries on from its own key, 60 keys in.
    EXPECT_EQ(world.m_Cameras[nNext].m_nIndex, (33 * 60) / 33);
    const D3DVECTOR& eye = world.m_Cameras[nNext].Eye();
    EXPECT_FLOAT_EQ(g_vCameraEye.x, eye.x);
    EXPECT_FLOAT_EQ(g_vCameraEye.z, eye.z);
}

TEST_F(Director, ListeningPositionMovesWithTheBlend) {
    RunTo(2, 0, 470);
    // p is the current path's eye at its previous key, mixed with the next path's new eye.
    const D3DVECTOR p = world.m_Cameras[2].m_pEyes[470];
    const D3DVECTOR listener = world.DirectorStep(33 * 470 + 1);
    ASSERT_NEAR(world.m_fBlendFactor, 0.5f, 1e-5f);
    const CameraTrack& next = world.m_Cameras[world.m_nNextCamera];
    const D3DVECTOR e = next.Eye();
    EXPECT_EQ(next.m_nIndex, 29);
    EXPECT_NEAR(listener.x, 0.5f * p.x + 0.5f * e.x, 1e-3f);
    EXPECT_NEAR(listener.y, 0.5f * p.y + 0.5f * e.y, 1e-3f);
    EXPECT_NEAR(listener.z, 0.5f * p.z + 0.5f * e.z, 1e-3f);
}

TEST_F(Director, NextPathIsNeverTheCurrentOne) {
    // A draw that lands on the current index takes the following one, wrapping 13 to 0.
    for (int nCurrent : {5, 13}) {
        uint32_t seed = 0;
        while ((static_cast<int>(static_cast<float>(DrawOf(NextState(seed)) * 1000) * (1.0f / 32767.0f)) % 14) !=
               nCurrent)
            ++seed;
        RunTo(nCurrent, 0, 439);
        RandomSeed(seed);
        world.DirectorStep(33 * 440);
        world.DirectorStep(33 * 440 + 1);
        ASSERT_TRUE(world.m_bBlending);
        EXPECT_EQ(world.m_nNextCamera, (nCurrent + 1) % 14) << nCurrent;
    }
    // Any draw: never the current one.
    RandomSeed(12345);
    for (int round = 0; round < 50; ++round) {
        const int nCurrent = round % 14;
        RunTo(nCurrent, 0, 441);
        EXPECT_NE(world.m_nNextCamera, nCurrent);
        EXPECT_GE(world.m_nNextCamera, 0);
        EXPECT_LT(world.m_nNextCamera, 14);
    }
}

// The pick of the first camera and of the next one share the formula: r = 0 gives path 0 and
// r = 32767 gives 1000 mod 14 = 6.
TEST_F(Director, PickAtTheEndsOfTheDrawRange) {
    uint32_t inv = 214013u;
    for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
    for (const auto& [r, nExpected] : {std::pair<int, int>{0, 0}, {32767, 6}}) {
        RunTo(3, 0, 439);
        RandomSeed(((static_cast<uint32_t>(r) << 16) - 2531011u) * inv);  // the next draw is r
        world.DirectorStep(33 * 440);
        world.DirectorStep(33 * 440 + 1);
        ASSERT_TRUE(world.m_bBlending);
        EXPECT_EQ(world.m_nNextCamera, nExpected) << "r = " << r;
    }
}

TEST_F(Director, StallAcrossTheWholeFadeStartsAndHandsOverInOneFrame) {
    RunTo(4, 0, 100);
    world.DirectorStep(33 * 520);      // previous key 100
    world.DirectorStep(33 * 520 + 5);  // previous key 520: start and hand over at once
    EXPECT_FALSE(world.m_bBlending);
    EXPECT_NE(world.m_nCurrentCamera, 4);
}

// ---- Assembly with a pack of nothing but the camera paths ----

class Assembly : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<PackEntry> cameras;
        for (const PackEntry& e : EmbeddedPackEntries())
            if (e.name.rfind("camera", 0) == 0) cameras.push_back(e);
        ASSERT_GE(cameras.size(), 14u);
        pack = std::make_unique<InstalledPack>(BuildPack(cameras));
    }
    void TearDown() override { pack.reset(); }
    std::unique_ptr<InstalledPack> pack;
};

TEST_F(Assembly, RainAndLeafCountsFollowTheSettings) {
    struct Case {
        bool bEnable;
        int32_t nStrength;
        int32_t nCount;
    };
    const Case cases[] = {{true, 50, 500}, {true, 100, 1000}, {true, 250, 1000}, {true, -1, 1000},
                          {true, 0, 0},    {false, 50, 0},    {true, 1, 10},     {true, 99, 990}};
    for (const Case& c : cases) {
        SceneApp scene;
        g_SceneSettings.RainEnable = c.bEnable;
        g_SceneSettings.RainStrenght = c.nStrength;
        g_SceneSettings.LeafeEnable = c.bEnable;
        g_SceneSettings.LeafeStrenght = c.nStrength;
        scene.world().RenderInit(scene.app.get());
        EXPECT_EQ(scene.world().m_nRainCount, c.nCount) << c.bEnable << " " << c.nStrength;
        EXPECT_EQ(scene.world().m_nLeafCount, c.nCount) << c.bEnable << " " << c.nStrength;
        EXPECT_EQ(scene.world().m_Leaves.m_nCount, c.nCount);
    }
}

// Draws the assembly made before its first-camera pick, from the seed: found by matching the two
// draws that follow assembly against the generator's sequence (nothing after the pick draws).
int DrawsBeforePick(uint32_t seed, int* pnCamera) {
    SceneApp scene;
    RandomSeed(seed);
    scene.world().RenderInit(scene.app.get());
    *pnCamera = scene.world().m_nCurrentCamera;
    const int a = RandomDraw(), b = RandomDraw();
    uint32_t s = seed;
    for (int k = 0; k < 200000; ++k) {
        s = NextState(s);
        if (DrawOf(NextState(s)) == a && DrawOf(NextState(NextState(s))) == b) return k;
    }
    return -1;
}

// The first path is trunc(r * 1000 / 32767) mod 14 of the pick's draw, whatever the seed. (How many
// draws come before the pick depends on the seed, so r itself is read back, not chosen.)
TEST_F(Assembly, FirstCameraFromThePicksDraw) {
    for (uint32_t seed : {1u, 777u, 0xDEADBEEFu, 4242u}) {
        int nCamera = -1;
        const int nBefore = DrawsBeforePick(seed, &nCamera);
        ASSERT_GE(nBefore, 0);
        uint32_t s = seed;
        for (int k = 0; k <= nBefore; ++k) s = NextState(s);
        const int r = DrawOf(s);
        EXPECT_EQ(nCamera, static_cast<int>(static_cast<float>(r * 1000) * (1.0f / 32767.0f)) % 14) << seed;
    }
}

}  // namespace
