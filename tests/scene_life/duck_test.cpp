// The ducks: the choices at a clip's wrap, whole clips from their first frame, a full swim after
// every dive, the pose from the current clip, and the world matrix from the clock's path key.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Velmora/src/ClassBase/Duck.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "life_fixture.h"
#include "platform/win32/win32_testhooks.h"

namespace {

using DuckTest = LifeTest;

struct Vertex5 {
    float x, y, z, u, v;
};

Vertex5 Vertex(const CSkinModel& model, uint32_t i) {
    auto* pBuffer = static_cast<fake::FakeVertexBuffer*>(model.m_Mesh.m_VertexBuffer.m_pRenderBuffer);
    Vertex5 v;
    memcpy(&v, pBuffer->Bytes().data() + 20 * i, sizeof(v));
    return v;
}

int Discards(const CSkinModel& model) {
    return static_cast<fake::FakeVertexBuffer*>(model.m_Mesh.m_VertexBuffer.m_pRenderBuffer)->DiscardCount();
}

std::unique_ptr<CDuck> LoadedDuck() {
    auto duck = std::make_unique<CDuck>();
    EXPECT_EQ(duck->Load(), 0);
    EXPECT_EQ(duck->m_Swim.m_nFrames, 10);
    EXPECT_EQ(duck->m_Dive.m_nFrames, 40);
    EXPECT_EQ(duck->m_Splash.m_nFrames, 21);
    return duck;
}

// Each case: the state, the draw at the wrap, the state after it, and whether it used the draw.
TEST_F(DuckTest, ChoosesTheNextStateOnlyWhenItsClipWraps) {
    const struct {
        DuckState from;
        int r;
        DuckState to;
        bool bDraws;
    } cases[] = {
        {DUCK_SWIM, 7999, DUCK_SPLASH, true}, {DUCK_SWIM, 8000, DUCK_SWIM, true},
        {DUCK_SWIM, 0, DUCK_SPLASH, true},    {DUCK_SWIM, 32767, DUCK_SWIM, true},
        {DUCK_SPLASH, 7999, DUCK_DIVE, true}, {DUCK_SPLASH, 8000, DUCK_SWIM, true},
        {DUCK_DIVE, 0, DUCK_SWIM, false},     {DUCK_DIVE, 32767, DUCK_SWIM, false},
    };
    auto duck = LoadedDuck();
    for (const auto& c : cases) {
        const std::string what = "from " + std::to_string(c.from) + " with r = " + std::to_string(c.r);
        Win32Test::AdvanceFakeClock(100);
        duck->m_nState = c.from;
        CAnimClip* pClip = duck->Clip();
        ASSERT_NE(pClip, nullptr);

        // Mid-loop nothing is chosen and nothing is drawn.
        pClip->m_nFrame = 3;
        SeedForDraw(c.r);
        duck->Update();
        EXPECT_EQ(pClip->m_nFrame, 4u) << what;
        EXPECT_EQ(duck->m_nState, c.from) << what;
        EXPECT_EQ(RandomDraw(), c.r) << what;

        // The step from the last frame wraps.
        Win32Test::AdvanceFakeClock(32);
        pClip->m_nFrame = pClip->m_nFrames - 1u;
        SeedForDraw(c.r);
        RandomDraw();
        const int nSecond = RandomDraw();
        SeedForDraw(c.r);
        duck->Update();
        EXPECT_EQ(pClip->m_nFrame, 0u) << what;
        EXPECT_FALSE(pClip->m_bWrapped) << what << ": the duck clears the flag";
        EXPECT_EQ(duck->m_nState, c.to) << what;
        EXPECT_EQ(RandomDraw(), c.bDraws ? nSecond : c.r) << what << ": draws used";
    }
}

// Three ducks for two minutes at 40 updates a second: every clip plays whole from frame 0, the
// state changes only at a wrap, a dive is always followed by a whole swim loop, the pose is the
// current frame of the current clip, and the three ducks do not choose alike.
TEST_F(DuckTest, ClipsPlayWholeAndADiveIsFollowedByAFullSwim) {
    std::unique_ptr<CDuck> ducks[3] = {LoadedDuck(), LoadedDuck(), LoadedDuck()};
    RandomSeed(2024);
    std::map<std::pair<int, int>, int> transitions;
    std::string sHistory[3];
    for (int step = 0; step < 4800; ++step) {
        Win32Test::AdvanceFakeClock(25);
        for (int k = 0; k < 3; ++k) {
            CDuck& duck = *ducks[k];
            const int32_t nBefore = duck.m_nState;
            const uint32_t nFrameBefore = duck.Clip()->m_nFrame;
            const uint32_t nLast = duck.Clip()->m_nLastStep;
            const int nDiscards = Discards(duck.m_Model);
            duck.Update();
            CAnimClip* pPlayed = nBefore == DUCK_SWIM   ? &duck.m_Swim
                                 : nBefore == DUCK_DIVE ? &duck.m_Dive
                                                        : &duck.m_Splash;
            const bool bStepped = pPlayed->m_nLastStep != nLast;
            const bool bWrapped = bStepped && nFrameBefore == pPlayed->m_nFrames - 1u;
            const std::string what = "duck " + std::to_string(k) + " step " + std::to_string(step);

            ASSERT_EQ(pPlayed->m_nFrame, bStepped ? (nFrameBefore + 1) % pPlayed->m_nFrames : nFrameBefore) << what;
            if (duck.m_nState != nBefore) {
                ASSERT_TRUE(bWrapped) << what << ": changed mid-clip";
                ASSERT_EQ(duck.Clip()->m_nFrame, 0u) << what << ": entered off its first frame";
                ++transitions[{nBefore, duck.m_nState}];
                sHistory[k] += static_cast<char>('0' + duck.m_nState);
            } else if (bWrapped && nBefore == DUCK_DIVE) {
                FAIL() << what << ": a dive must end in a swim";
            }
            // Posed once per update from the frame it now shows.
            ASSERT_EQ(Discards(duck.m_Model), nDiscards + 1) << what;
            const D3DMATRIX& bone = pPlayed->Frame()[duck.m_Model.m_pBoneIndices[0]];
            float p[3];
            TransformPoint(bone, duck.m_Model.m_pPositions[0], duck.m_Model.m_pPositions[1],
                           duck.m_Model.m_pPositions[2], p);
            const Vertex5 v = Vertex(duck.m_Model, 0);
            ASSERT_FLOAT_EQ(v.x, p[0]) << what;
            ASSERT_FLOAT_EQ(v.y, p[1]) << what;
            ASSERT_FLOAT_EQ(v.z, p[2]) << what;
        }
    }
    // Only the three transitions exist, and each happened.
    for (const auto& t : transitions) {
        const bool bAllowed = t.first == std::make_pair(int(DUCK_SWIM), int(DUCK_SPLASH)) ||
                              t.first == std::make_pair(int(DUCK_SPLASH), int(DUCK_DIVE)) ||
                              t.first == std::make_pair(int(DUCK_SPLASH), int(DUCK_SWIM)) ||
                              t.first == std::make_pair(int(DUCK_DIVE), int(DUCK_SWIM));
        EXPECT_TRUE(bAllowed) << t.first.first << " -> " << t.first.second;
    }
    EXPECT_GT(transitions[std::make_pair(int(DUCK_SPLASH), int(DUCK_DIVE))], 0);
    EXPECT_GT(transitions[std::make_pair(int(DUCK_DIVE), int(DUCK_SWIM))], 0);
    EXPECT_NE(sHistory[0], sHistory[1]);
    EXPECT_NE(sHistory[1], sHistory[2]);
}

TEST_F(DuckTest, AStateOutsideTheThreeDoesNothing) {
    auto duck = LoadedDuck();
    duck->m_nState = 7;
    EXPECT_EQ(duck->Clip(), nullptr);
    SeedForDraw(5);
    duck->Update();
    EXPECT_EQ(duck->m_nState, 7);
    EXPECT_EQ(Discards(duck->m_Model), 0);
    for (const CAnimClip* pClip : {&duck->m_Swim, &duck->m_Dive, &duck->m_Splash}) EXPECT_FALSE(pClip->m_bStarted);
    EXPECT_EQ(RandomDraw(), 5);
}

// Duck k at clock t uses key (t / 50) mod N of its own track, scaled by 30 first.
TEST_F(DuckTest, WorldMatrixIsTheScaledKeyOfItsTrackAtTheClock) {
    TrajectoryTrack path;
    ASSERT_EQ(path.Load("duck_traectory.transobj"), 0);
    const int32_t N = path.m_nCount;
    ASSERT_EQ(N, 1000);
    const struct {
        DWORD t;
        int32_t key;
    } cases[] = {{0, 0}, {49, 0}, {50, 1}, {49999, 999}, {50000, 0}, {50000 + 50 * 7 + 3, 7}, {0xFFFFFFFFu, 345}};
    for (const auto& c : cases)
        for (int k = 0; k < 3; ++k) {
            D3DMATRIX world;
            ASSERT_TRUE(CDuck::WorldMatrix(path, k, c.t, &world));
            const D3DMATRIX& key = path.m_pMatrices[k * N + c.key];
            D3DMATRIX want = key;
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 4; ++col) want.m[r][col] = 30.0f * key.m[r][col];
            EXPECT_TRUE(MatrixNear(world, want, 1e-3f)) << "duck " << k << " at " << c.t;
        }

    // Drawn there with the view's factor, alpha testing off and blending as the caller left it.
    auto duck = LoadedDuck();
    duck->Update();
    for (DWORD dwBlend : {FALSE, TRUE}) {
        m_Device.SetRenderState(D3DRS_ALPHABLENDENABLE, dwBlend);
        m_Device.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        m_Device.ClearRecord();
        Win32Test::SetFakeClock(true, 50 * 1234);
        duck->Draw(path, 2, 0.4f);
        ASSERT_EQ(m_Device.Draws().size(), 1u);
        const fake::DrawSnapshot& d = m_Device.Draws()[0];
        D3DMATRIX want;
        CDuck::WorldMatrix(path, 2, 50 * 1234, &want);
        EXPECT_TRUE(MatrixNear(d.transforms.at(D3DTS_WORLD), want, 0.0f));
        EXPECT_EQ(DrawState(d, D3DRS_TEXTUREFACTOR), 0x66666666u) << "white times 0.4";
        EXPECT_EQ(DrawState(d, D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(DrawState(d, D3DRS_ALPHABLENDENABLE), dwBlend);
    }

    // Without a path there is nowhere to draw.
    TrajectoryTrack none;
    m_Device.ClearRecord();
    duck->Draw(none, 0, 1.0f);
    EXPECT_EQ(m_Device.Draws().size(), 0u);
}

}  // namespace
