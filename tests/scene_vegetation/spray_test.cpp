// The waterfall spray on a recording device: the draws of a new particle, the fall, the one
// bounce into foam and the return to the top only when a life runs out, the quads written from
// the state before each step, and the additive draw at the waterfall top.
#include <gtest/gtest.h>

#include <cmath>

#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "Velmora/src/ClassBase/Spray.h"
#include "scene_fixture.h"

namespace {

using SprayTest = SceneTest;

TEST_F(SprayTest, NewParticleDrawsSizeThenDriftThenLife) {
    RandomSeed(4321);
    int r[4];
    for (int& x : r) x = RandomDraw();
    RandomSeed(4321);
    SprayParticle p{};
    p.x = p.y = p.vy = p.fAngle = 7.0f;
    p.bFalling = false;
    p.Renew();
    EXPECT_FLOAT_EQ(p.fSize, 0.6f + r[0] * 0.5f / 32767.0f);
    EXPECT_FLOAT_EQ(p.vz, r[1] * 1.6f / 32767.0f - 0.8f);
    EXPECT_FLOAT_EQ(p.vx, r[2] * 1.6f / 32767.0f - 0.8f);
    EXPECT_FLOAT_EQ(p.fLife, 1.0f + r[3] / 32767.0f);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.vy, 0.0f);
    EXPECT_EQ(p.fAngle, 0.0f);
    EXPECT_TRUE(p.bFalling);
}

// Every particle for 8 s at 50 frames a second over a 70-unit fall, step by step.
TEST_F(SprayTest, ParticlesFallBounceOnceAndFoamUntilTheirLifeEnds) {
    RandomSeed(99);
    CSprayEmitter spray;
    ASSERT_EQ(spray.Load(), 0);
    EXPECT_EQ(g_fFrameTime, 0.1f) << "pre-run frame time";
    IDirect3DVertexBuffer9* pBuffer = spray.m_Vertices.m_pRenderBuffer;
    EXPECT_EQ(DiscardCount(pBuffer), 50) << "pre-run";

    const float dt = 0.02f, kFall = 70.0f;
    g_fFrameTime = dt;
    int nBounces = 0, nFoamRenewed = 0, nAirRenewed = 0, nFoamSteps = 0;
    for (int step = 0; step < 400; ++step) {
        SprayParticle before[CSprayEmitter::PARTICLE_COUNT];
        std::copy(std::begin(spray.m_Particles), std::end(spray.m_Particles), before);
        spray.Update(kFall);
        const std::vector<Vertex5> v = ReadVertices(pBuffer);
        for (int i = 0; i < CSprayEmitter::PARTICLE_COUNT; ++i) {
            const SprayParticle& a = before[i];
            const SprayParticle& b = spray.m_Particles[i];
            const std::string what = "step " + std::to_string(step) + " particle " + std::to_string(i);

            // The quad: a diamond in the plane x = X, 2d wide along z, 2kd tall, from the old state.
            const float d = (std::sin(2 * a.fLife) * 0.8f + 0.5f) * a.fSize;
            const float k = a.bFalling ? 5.0f : 2.0f, fX = a.x + std::sin(a.fLife);
            const float want[4][5] = {{fX, a.y - k * d, a.z, 0, 0},
                                      {fX, a.y, a.z + d, 1, 0},
                                      {fX, a.y + k * d, a.z, 1, 1},
                                      {fX, a.y, a.z - d, 0, 1}};
            for (int c = 0; c < 4; ++c) {
                const Vertex5& g = v[4 * i + c];
                ASSERT_NEAR(g.x, want[c][0], 1e-3f) << what;
                ASSERT_NEAR(g.y, want[c][1], 1e-3f) << what;
                ASSERT_NEAR(g.z, want[c][2], 1e-3f) << what;
                ASSERT_EQ(g.u, want[c][3]) << what;
                ASSERT_EQ(g.v, want[c][4]) << what;
            }

            if (a.fLife - dt < 0.0f) {
                // Only a life running out brings a particle back to the top.
                ASSERT_TRUE(b.bFalling && b.x == 0 && b.y == 0 && b.z == 0 && b.vy == 0) << what;
                ASSERT_TRUE(b.fLife >= 1.0f && b.fLife <= 2.0f) << what;
                (a.bFalling ? nAirRenewed : nFoamRenewed)++;
                continue;
            }
            ASSERT_NEAR(b.fLife, a.fLife - dt, 1e-6f) << what;
            ASSERT_EQ(b.fAngle, 0.0f) << what;
            if (!a.bFalling) {
                // Foam never falls again; it rises, slows and flickers.
                ASSERT_FALSE(b.bFalling) << what;
                ASSERT_NEAR(b.y, a.y + a.vy * dt, 1e-4f) << what;
                ASSERT_NEAR(b.x, a.x + a.vx * dt, 1e-4f) << what;
                ASSERT_NEAR(b.vy, a.vy - 100.0f * dt, 1e-4f) << what;
                ASSERT_TRUE(b.fSize >= 1.3f && b.fSize <= 2.0f) << what;
                ++nFoamSteps;
                continue;
            }
            ASSERT_NEAR(b.y, a.y - a.vy * dt, 1e-4f) << what;
            ASSERT_NEAR(b.z, a.z - a.vz * dt, 1e-4f) << what;
            const float vyAtPool = a.vy + 100.2f * dt;
            if (b.y < -kFall) {
                // The bounce: up at 30 % of the impact speed with a fresh sideways scatter.
                ASSERT_FALSE(b.bFalling) << what;
                ASSERT_NEAR(b.vy, vyAtPool * 0.3f, 1e-4f) << what;
                ASSERT_TRUE(std::fabs(b.vx) <= 12.0f && std::fabs(b.vz) <= 12.0f) << what;
                ASSERT_EQ(b.fSize, a.fSize) << what;
                ++nBounces;
            } else {
                ASSERT_TRUE(b.bFalling) << what;
                ASSERT_NEAR(b.vy, vyAtPool, 1e-4f) << what;
                ASSERT_EQ(b.vx, a.vx) << what;
            }
        }
    }
    EXPECT_EQ(DiscardCount(pBuffer), 450);
    // Every path was taken: a fall of 70 takes about 1.2 s, so some lives end in the air.
    EXPECT_GT(nBounces, 50);
    EXPECT_GT(nFoamRenewed, 20);
    EXPECT_GT(nAirRenewed, 20);
    EXPECT_GT(nFoamSteps, 500);
}

TEST_F(SprayTest, SprayIsAddedAtTheWaterfallTop) {
    CSprayEmitter spray;
    ASSERT_EQ(spray.Load(), 0);
    const std::vector<uint16_t> indices = ReadIndices(spray.m_Faces.m_pRenderBuffer);
    ASSERT_EQ(indices.size(), 768u);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(indices[767], 511);

    m_Device.ClearRecord();
    spray.Draw(D3DVECTOR{314.3f, 112.0f, -588.8f});
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const fake::DrawSnapshot& d = m_Device.Draws()[0];
    EXPECT_EQ(d.call, "DrawIndexedPrimitive(4, 0, 0, 512, 0, 256)");
    EXPECT_EQ(d.fvf, 0x102u);
    EXPECT_EQ(d.stream0Stride, 20u);
    EXPECT_EQ(d.textures[0], spray.m_pTexture);
    EXPECT_NE(spray.m_pTexture, nullptr) << "brizg.tga";
    const std::pair<D3DRENDERSTATETYPE, DWORD> kStates[] = {{D3DRS_TEXTUREFACTOR, 0x600C1111},
                                                            {D3DRS_ALPHATESTENABLE, FALSE},
                                                            {D3DRS_ALPHABLENDENABLE, TRUE},
                                                            {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                                            {D3DRS_DESTBLEND, D3DBLEND_ONE}};
    for (const auto& [state, value] : kStates) EXPECT_EQ(d.renderStates.at(state), value) << state;
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLORARG2}), DWORD(D3DTA_TFACTOR));
    const D3DMATRIX& world = d.transforms.at(D3DTS_WORLD);
    EXPECT_EQ(world._41, 314.3f);
    EXPECT_EQ(world._42, 112.0f);
    EXPECT_EQ(world._43, -588.8f);
    EXPECT_EQ(world._11, 1.0f);
    // The stages go back to passing the texture through.
    EXPECT_EQ(m_Device.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(m_Device.StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
}

TEST_F(SprayTest, EmitterWithoutItsVertexBufferStaysEmpty) {
    // Both the default pool and the managed retry fail.
    m_Device.ScriptFailure("CreateVertexBuffer", E_OUTOFMEMORY, 2);
    CSprayEmitter spray;
    EXPECT_EQ(spray.Load(), 1);
    EXPECT_EQ(spray.m_Faces.m_pRenderBuffer, nullptr);
    m_Device.ClearRecord();
    spray.Update(50.0f);
    spray.Draw(D3DVECTOR{0, 0, 0});
    spray.Release();
    EXPECT_TRUE(m_Device.Calls().empty());
    EXPECT_EQ(m_Device.LiveObjects(), 0);
}

}  // namespace
