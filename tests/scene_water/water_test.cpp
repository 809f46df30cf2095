// Ripples and the two water composites.
#include <cstring>
#include <memory>
#include <set>

#include "Velmora/src/ClassBase/CWorld.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "Velmora/src/ClassBase/Water.h"
#include "platform/win32/win32_testhooks.h"
#include "water_fixture.h"

namespace {

// Direct3D takes float stage states, such as the bump matrix, as the raw bits in a DWORD. Copying
// the bytes gets the float back; a cast would convert the number instead.
float AsFloat(DWORD d) {
    float f;
    memcpy(&f, &d, sizeof(f));
    return f;
}

// Compares bits, so there is no tolerance and 0.0 differs from -0.0. That suits matrices which are
// copied or filled with exact values.
bool MatrixEq(const D3DMATRIX& a, const D3DMATRIX& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// ---- Placement ----

struct RegionCase {
    int r;  // the region draw
    float x, z, side, y;
};

// The region draw is taken modulo 890, and the cases sit on the edges of the ranges: 117 and 118,
// 275 and 276, 600 and 601. The last two show the wrap: 890 + 723 acts as 723, and 890 * 35 + 762
// = 31912, still within the largest draw of 32767, acts as 762.
TEST_F(WaterTest, PuddleRippleFallsIntoTheSquareItsDrawPicks) {
    const RegionCase cases[] = {
        {0, 315.5f, -589.5f, 20, 41},  {9, 315.5f, -589.5f, 20, 41},
        {20, 315.5f, 618.7f, 20, 41},  {29, 315.5f, 618.7f, 20, 41},
        {40, 118, -1044, 156, 39},     {117, 118, -1044, 156, 39},
        {118, 153, -781, 84, 39},      {275, -254, -624, 232, 39},
        {276, 249, -527, 188, 39},     {600, 225, 6, 180, 39},
        {601, -87, 0, 190, 39},        {889, 155, 735, 148, 39},
        {890 + 723, 215, 152, 56, 39}, {890 * 35 + 762, -160, 552, 112, 39},
    };
    for (const RegionCase& c : cases) {
        // SeedNextDraw returns the state it set, so the predictor starts level with the scene's
        // generator. Its first Next() is the region draw itself, which is already known and is
        // skipped.
        DrawPredictor p{SeedNextDraw(c.r)};
        p.Next();
        // The order matters: z is drawn before x, then size, rate and age.
        const int rz = p.Next(), rx = p.Next(), rSize = p.Next(), rRate = p.Next(), rAge = p.Next();
        // The fields are x, y, z, age, rate and size. The starting values lie away from the
        // expected ones, so a field that Place left alone would be noticed.
        RippleRecord record = {1, 2, 3, 0.5f, 1.0f, 4.0f};
        CRippleField::Place(&record, RIPPLE_SET_PUDDLE);
        SCOPED_TRACE(c.r);
        const int side = static_cast<int>(c.side);
        // A draw of 0 gives one edge of the square and 32767 the other: for side 20 around z =
        // -589.5 that is -599.5 to -579.5.
        EXPECT_FLOAT_EQ(record.z, static_cast<float>(rz * side) / 32767.0f - c.side / 2 + c.z);
        EXPECT_FLOAT_EQ(record.x, static_cast<float>(rx * side) / 32767.0f - c.side / 2 + c.x);
        EXPECT_LE(std::abs(record.x - c.x), c.side / 2);
        EXPECT_LE(std::abs(record.z - c.z), c.side / 2);
        EXPECT_EQ(record.y, c.y);
        EXPECT_FLOAT_EQ(record.size, 3.0f + Unit(rSize) * 3.0f);
        // The rate runs from 1.6 to 2.0 per second. Ripples end when their age passes 1, so one
        // born at age 0 lasts 0.5 to 0.625 s.
        EXPECT_FLOAT_EQ(record.rate, (0.4f + Unit(rRate) * 0.1f) * 4.0f);
        EXPECT_FLOAT_EQ(record.age, Unit(rAge) * 0.9f);
        EXPECT_EQ(RandomDraw(), p.Next()) << "six draws per placement in a region";
    }
}

// The remainders 10 to 19 and 30 to 39 belong to no region; 890 + 15 shows that this holds after
// the wrap too. Such a ripple gets a new size, rate and age but stays where it was, and uses four
// draws instead of six. Adding centre draws for it would shift the placements that follow.
TEST_F(WaterTest, PuddleRippleWhoseDrawFallsBetweenRegionsKeepsItsCentre) {
    for (int r : {10, 19, 30, 39, 890 + 15}) {
        DrawPredictor p{SeedNextDraw(r)};
        p.Next();
        const int rSize = p.Next(), rRate = p.Next(), rAge = p.Next();
        RippleRecord record = {1, 2, 3, 0.5f, 1.0f, 4.0f};
        CRippleField::Place(&record, RIPPLE_SET_PUDDLE);
        SCOPED_TRACE(r);
        EXPECT_EQ(record.x, 1.0f);
        EXPECT_EQ(record.y, 2.0f);
        EXPECT_EQ(record.z, 3.0f);
        EXPECT_FLOAT_EQ(record.size, 3.0f + Unit(rSize) * 3.0f);
        EXPECT_FLOAT_EQ(record.rate, (0.4f + Unit(rRate) * 0.1f) * 4.0f);
        EXPECT_FLOAT_EQ(record.age, Unit(rAge) * 0.9f);
        EXPECT_EQ(RandomDraw(), p.Next()) << "no centre draws";
    }
}

// The river needs no region draw: the ripple falls in a square of side 600 around the scene's eye
// in x and z. Its height is the constant 15.5, so the eye's own height of 77 must not matter.
TEST_F(WaterTest, RiverRippleFallsAroundTheEyeZFirst) {
    g_vCameraEye = {1000.0f, 77.0f, -2000.0f};
    DrawPredictor p{1234};
    RandomSeed(1234);
    const int rz = p.Next(), rx = p.Next();
    RippleRecord record = {};
    CRippleField::Place(&record, RIPPLE_SET_RIVER);
    EXPECT_FLOAT_EQ(record.z, static_cast<float>(rz * 600) / 32767.0f - 300.0f - 2000.0f);
    EXPECT_FLOAT_EQ(record.x, static_cast<float>(rx * 600) / 32767.0f - 300.0f + 1000.0f);
    EXPECT_EQ(record.y, 15.5f);
    // Steps over the size, rate and age draws, which the river shares with the puddle.
    p.Next(), p.Next(), p.Next();
    EXPECT_EQ(RandomDraw(), p.Next()) << "five draws per river placement";
}

TEST_F(WaterTest, SizeRateAndAgeSpanTheirRanges) {
    // Seeds whose size, rate and age draws are all 0, or all 32767, are found by placing from
    // many seeds and keeping the extremes.
    float fMin[3] = {1e9f, 1e9f, 1e9f}, fMax[3] = {-1e9f, -1e9f, -1e9f};
    for (uint32_t seed = 1; seed < 20000; ++seed) {
        // The product wraps at 32 bits, and because the multiplier is odd the seeds remain
        // distinct while being spread over the whole range.
        RandomSeed(seed * 2654435761u);
        RippleRecord r = {};
        CRippleField::Place(&r, RIPPLE_SET_RIVER);
        const float v[3] = {r.size, r.rate, r.age};
        for (int k = 0; k < 3; ++k) fMin[k] = std::min(fMin[k], v[k]), fMax[k] = std::max(fMax[k], v[k]);
    }
    EXPECT_GE(fMin[0], 3.0f);
    EXPECT_LE(fMax[0], 6.0f);
    EXPECT_GE(fMin[1], 1.6f);
    EXPECT_LE(fMax[1], 2.0f + 1e-6f);
    EXPECT_GE(fMin[2], 0.0f);
    EXPECT_LE(fMax[2], 0.9f);
    // The earlier checks bound the values from outside. These two make sure the ranges are nearly
    // filled, 2.9 of 3 for the size and 0.85 of 0.9 for the age, so a constant result would not
    // pass.
    EXPECT_GT(fMax[0] - fMin[0], 2.9f);
    EXPECT_GT(fMax[2] - fMin[2], 0.85f);
}

// ---- Load, update, draw ----

TEST_F(WaterTest, LoadMakesTheQuadTheWaveFramesAndPlacesEveryRecord) {
    CRippleField field;
    ASSERT_EQ(field.Load(), 0);
    for (int i = 0; i < WAVE_FRAME_COUNT; ++i) EXPECT_NE(field.m_pWaveFrames[i], nullptr) << i;

    auto* pVertices = static_cast<fake::FakeVertexBuffer*>(field.m_QuadVertices.m_pRenderBuffer);
    auto* pFaces = static_cast<fake::FakeIndexBuffer*>(field.m_QuadFaces.m_pRenderBuffer);
    ASSERT_NE(pVertices, nullptr);
    ASSERT_NE(pFaces, nullptr);
    EXPECT_EQ(pVertices->FVFOrFormat(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_TEX1));
    // Four vertices of position and texture coordinates, flat at y = 0 and reaching from -1 to 1
    // in x and z. A ripple's size is therefore half the side of its drawn square, as the world
    // matrix scales this quad by it.
    const float kQuad[20] = {-1, 0, -1, 0, 1, -1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, -1, 1, 1};
    ASSERT_EQ(pVertices->Bytes().size(), sizeof(kQuad));
    EXPECT_EQ(memcmp(pVertices->Bytes().data(), kQuad, sizeof(kQuad)), 0);
    // Two triangles that share the diagonal from vertex 0 to vertex 2.
    const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(pFaces->Bytes().size(), sizeof(kIndices));
    EXPECT_EQ(memcmp(pFaces->Bytes().data(), kIndices, sizeof(kIndices)), 0);

    // The eye is still at the origin while the scene loads.
    std::set<float> puddleHeights;
    for (int n = 0; n < RIPPLE_RECORD_COUNT; ++n) {
        const RippleRecord& puddle = field.m_Records[RIPPLE_SET_PUDDLE][n];
        const RippleRecord& river = field.m_Records[RIPPLE_SET_RIVER][n];
        // Collects the heights to show which kinds of placement occurred. A record whose draw fell
        // between regions keeps the y of 0 it had before Load, with about 20 chances in 890 for
        // each record; the seed set by the fixture makes the outcome repeatable.
        puddleHeights.insert(puddle.y);
        EXPECT_EQ(river.y, 15.5f);
        EXPECT_LE(std::abs(river.x), 300.0f);
        EXPECT_LE(std::abs(river.z), 300.0f);
        for (const RippleRecord* r : {&puddle, &river}) {
            EXPECT_GE(r->size, 3.0f);
            EXPECT_GE(r->rate, 1.6f);
            EXPECT_LE(r->age, 0.9f);
        }
    }
    // Both kinds of puddle region and, for draws between regions, the untouched centre.
    EXPECT_EQ(puddleHeights, (std::set<float>{0.0f, 39.0f, 41.0f}));
}

// Age grows by frame time * rate, and a record is placed anew once the age exceeds 1. From 0.9 at
// rate 2.0, a step of 0.05 s just reaches 1.0 and keeps the record, while 0.06 s gives 1.02 and
// replaces it. Load is not called, as ageing and placing need no buffers.
TEST_F(WaterTest, UpdateAgesTheActiveRecordsAndReplacesThoseThatRanOut) {
    CRippleField field;
    struct Case {
        float fFrameTime;
        bool bReplaced;
    };
    // Born at 0.9 with rate 2.0, a ripple lives 0.05 s.
    for (const Case& c : {Case{0.04f, false}, Case{0.05f, false}, Case{0.06f, true}}) {
        for (int s = 0; s < 2; ++s)
            for (int n = 0; n < RIPPLE_RECORD_COUNT; ++n) field.m_Records[s][n] = {500, 600, 700, 0.9f, 2.0f, 5.0f};
        g_fFrameTime = c.fFrameTime;
        // The count applies to both sets alike, so 332 is the last record to age in each and 333
        // the first left alone.
        field.Update(333);
        SCOPED_TRACE(c.fFrameTime);
        for (int s = 0; s < 2; ++s) {
            const RippleRecord& last = field.m_Records[s][332];
            const RippleRecord& idle = field.m_Records[s][333];
            if (c.bReplaced) {
                // River ripples land within 300 of the eye at the origin, and no puddle region
                // reaches x = 500. A puddle draw between regions would keep 500, so this check
                // also relies on the fixture's fixed seed.
                EXPECT_NE(last.x, 500.0f);
                EXPECT_LE(last.age, 0.9f);
            } else {
                EXPECT_EQ(last.x, 500.0f);
                EXPECT_FLOAT_EQ(last.age, 0.9f + c.fFrameTime * 2.0f);
            }
            EXPECT_EQ(idle.age, 0.9f) << "records past the count stand still";
            EXPECT_EQ(idle.x, 500.0f);
        }
    }
}

TEST_F(WaterTest, RipplesAreDrawnGroupedByFrameAndMultiplyWhatLiesUnder) {
    CRippleField field;
    ASSERT_EQ(field.Load(), 0);
    for (int n = 0; n < 3; ++n) {
        field.m_Records[RIPPLE_SET_RIVER][n] = {10.0f * n, 15.5f, -4.0f * n, 0.0f, 2.0f, 3.5f + n};
    }
    // The frame is age * 15, cut to a whole number: 1.0 gives 15, 0.07 gives 1 (1.05) and 0.066
    // gives 0 (0.99). Scaling by 15 rather than 16 keeps an age of exactly 1 within the 16 frames.
    field.m_Records[RIPPLE_SET_RIVER][0].age = 1.0f;    // last frame
    field.m_Records[RIPPLE_SET_RIVER][1].age = 0.07f;   // frame 1
    field.m_Records[RIPPLE_SET_RIVER][2].age = 0.066f;  // frame 0
    m_Device.ClearRecord();
    field.Draw(RIPPLE_SET_RIVER, 1.0f, 3);

    const std::vector<fake::DrawSnapshot>& draws = m_Device.Draws();
    ASSERT_EQ(draws.size(), 3u);
    // The draws follow the frame and not the record index, so the record with the youngest age, 2,
    // comes first.
    const int order[3] = {2, 1, 0};
    const int frames[3] = {0, 1, 15};
    for (int k = 0; k < 3; ++k) {
        const fake::DrawSnapshot& d = draws[k];
        const RippleRecord& r = field.m_Records[RIPPLE_SET_RIVER][order[k]];
        SCOPED_TRACE(k);
        EXPECT_EQ(d.call, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)");
        EXPECT_EQ(d.textures[0], field.m_pWaveFrames[frames[k]]);
        D3DMATRIX world = Identity();
        // Size stretches x and z alone; the quad is flat, so y keeps a scale of 1.
        world._11 = world._33 = r.size;
        world._41 = r.x, world._42 = r.y, world._43 = r.z;
        EXPECT_TRUE(MatrixEq(d.transforms.at(D3DTS_WORLD), world));
        // With a second argument of 1.0 the factor is zero, and adding it leaves the wave texture
        // as it is. The blend of DESTCOLOR and ZERO then multiplies the target by that texture, so
        // white parts change nothing and darker ones dim it.
        EXPECT_EQ(d.renderStates.at(D3DRS_TEXTUREFACTOR), 0u);
        EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
        EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_ADD));
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLORARG2}), static_cast<DWORD>(D3DTA_TFACTOR));
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAOP}), static_cast<DWORD>(D3DTOP_ADD));
        EXPECT_EQ(d.stageStates.at({1, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_DISABLE));
        EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_TEX1));
        EXPECT_EQ(d.stream0Stride, 20u);
    }
    // Every wave frame is bound once, in order.
    std::vector<std::string> textures = m_Device.Texts("SetTexture");
    // Sixteen binds for three ripples: frames without a ripple are bound too, so the number of
    // texture changes does not depend on how many ripples there are.
    EXPECT_EQ(textures.size(), 16u);
}

TEST_F(WaterTest, RipplesWithoutAQuadDrawNothing) {
    m_Device.ScriptFailure("CreateVertexBuffer", E_FAIL, -1);
    CRippleField field;
    // Load reports the missing quad by returning 1, yet Draw may still be called afterwards and
    // has to check for itself, even with 333 records asked for.
    EXPECT_EQ(field.Load(), 1);
    m_Device.ClearRecord();
    field.Draw(RIPPLE_SET_PUDDLE, 1.0f, 333);
    EXPECT_TRUE(m_Device.Draws().empty());
}

// ---- The composites on a world ----

class WaterWorldTest : public WaterTest {
  protected:
    void SetUp() override {
        WaterTest::SetUp();
        m_pWorld = std::make_unique<CWorld>();
        // Creates the reflection targets and the water mask that both composites use, so it has to
        // come before any Render call.
        m_pWorld->CreateRenderTargets();
        ASSERT_TRUE(m_pWorld->m_bReflection);
        ASSERT_EQ(m_pWorld->m_Lusha.Load("lusha.singleobject"), 0);
        ASSERT_EQ(m_pWorld->m_Reka.Load("reka.singleobject"), 0);
        ASSERT_EQ(m_pWorld->m_Ripples.Load(), 0);
        // The frames need no content, because the tests compare just which texture is bound. V8U8
        // holds a signed pair of offsets per texel, the kind of data a bump stage reads.
        for (IDirect3DTexture9*& pFrame : m_pWorld->m_pCausticFrames)
            ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &pFrame, nullptr), D3D_OK);
        m_Camera.m_View = Identity();
        // These matrices differ from the identity on purpose: the mask has to be drawn with the
        // camera's view, the final quad with identity matrices, and the two must be told apart.
        m_Camera.m_View._41 = 7.0f;
        m_Camera.m_View._43 = -3.0f;
        m_Camera.m_Projection = Identity();
        m_Camera.m_Projection._11 = 1.5f;
        m_pTarget = m_Device.BackBuffer();
    }
    void TearDown() override {
        m_pWorld.reset();
        WaterTest::TearDown();
    }

    void Render(bool bRiver) {
        if (bRiver)
            m_pWorld->RenderRiverWater(m_Camera, m_pTarget);
        else
            m_pWorld->RenderPuddleWater(m_Camera, m_pTarget);
    }
    // Returns copies in draw order, so the result remains usable after the device's record is
    // cleared.
    std::vector<fake::DrawSnapshot> DrawsInto(IDirect3DSurface9* pTarget) const {
        std::vector<fake::DrawSnapshot> out;
        for (const fake::DrawSnapshot& d : m_Device.Draws())
            if (d.renderTarget == pTarget) out.push_back(d);
        return out;
    }
    int RippleDraws() const {
        int n = 0;
        // In the mask, ripples are recognised by their multiplying blend; the water surface itself
        // is drawn with SRCALPHA and is not counted.
        for (const fake::DrawSnapshot& d : DrawsInto(m_pWorld->m_pWaterMaskSurface))
            if (d.renderStates.at(D3DRS_SRCBLEND) == D3DBLEND_DESTCOLOR) ++n;
        return n;
    }

    std::unique_ptr<CWorld> m_pWorld;
    CameraTrack m_Camera;
    IDirect3DSurface9* m_pTarget = nullptr;
};

// One ripple is active per three drops, rounded down, for each of the two waters: 1000 / 3 gives
// 333 and 500 / 3 gives 166.
TEST_F(WaterWorldTest, ActiveRipplesFollowTheRainCount) {
    struct Case {
        int nRain;
        int nRipples;
    };
    for (const Case& c : {Case{1000, 333}, Case{500, 166}, Case{0, 0}}) {
        m_pWorld->m_nRainCount = c.nRain;
        for (bool bRiver : {false, true}) {
            m_Device.ClearRecord();
            Render(bRiver);
            EXPECT_EQ(RippleDraws(), c.nRipples) << c.nRain << (bRiver ? " river" : " puddle");
        }
    }
}

TEST_F(WaterWorldTest, MasksHoldTheWaterSurfaceSeenFromTheCamera) {
    struct Case {
        bool bRiver;
        CModel* pModel;
        DWORD nFactor;
        DWORD nAddressU;
    };
    // The factor's top byte is its alpha: 0xFF for the puddle and 0x7F, about half, for the river.
    // The river also uses border addressing with a border colour of 0, so outside its texture the
    // mask reads as transparent instead of repeating.
    const Case cases[] = {{false, &m_pWorld->m_Lusha, 0xFFFFFFFF, D3DTADDRESS_WRAP},
                          {true, &m_pWorld->m_Reka, 0x7FFFFFFF, D3DTADDRESS_BORDER}};
    // Without rain there are no ripples, so the draws into the mask are exactly those of the water
    // model, one per material.
    m_pWorld->m_nRainCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bRiver ? "river" : "puddle");
        m_Device.ClearRecord();
        Render(c.bRiver);
        const std::vector<fake::DrawSnapshot> mask = DrawsInto(m_pWorld->m_pWaterMaskSurface);
        ASSERT_EQ(mask.size(), c.pModel->m_Mesh.m_nMaterialCount);
        for (const fake::DrawSnapshot& d : mask) {
            EXPECT_EQ(d.stream0, c.pModel->m_Mesh.m_VertexBuffer.m_pRenderBuffer);
            EXPECT_EQ(d.renderStates.at(D3DRS_TEXTUREFACTOR), c.nFactor);
            EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
            EXPECT_EQ(d.renderStates.at(D3DRS_ZWRITEENABLE), 0u);
            EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_TRUE(MatrixEq(d.transforms.at(D3DTS_VIEW), m_Camera.m_View));
            // A state that was never set is absent from the snapshot and counts as its Direct3D
            // default, disabled here and wrap for the addressing below.
            const auto flags = d.stageStates.find({0, D3DTSS_TEXTURETRANSFORMFLAGS});
            EXPECT_TRUE(flags == d.stageStates.end() || flags->second == D3DTTFF_DISABLE)
                << "the river is not scrolled in its mask";
            const auto address = d.samplerStates.find({0, D3DSAMP_ADDRESSU});
            EXPECT_EQ(address == d.samplerStates.end() ? D3DTADDRESS_WRAP : address->second, c.nAddressU);
            if (c.bRiver) {
                EXPECT_EQ(d.samplerStates.at({0, D3DSAMP_BORDERCOLOR}), 0u);
            }
        }
        // The mask is cleared to transparent black, the depth kept.
        bool bCleared = false;
        // The flag value 1 is D3DCLEAR_TARGET alone, so this call touches the colour and leaves
        // the depth buffer as the scene filled it.
        for (const std::string& t : m_Device.Texts("Clear")) bCleared |= t == "Clear(0, null, 1, 0, 0)";
        EXPECT_TRUE(bCleared);
        if (c.bRiver) {
            // Border addressing belongs to the river's mask draw; left on, it would cut off
            // textures that later draws repeat through sampler 0.
            EXPECT_EQ(m_Device.SamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
        }
    }
}

// fBump is the strength of the bump offsets and fTiles the number of times the bump texture
// repeats; both are 0 and unused when bump is off.
struct CompositeCase {
    bool bRiver;
    bool bBump;
    float fBump;
    float fTiles;
};

TEST_F(WaterWorldTest, CompositeLaysTheReflectionOverTheTargetThroughTheMask) {
    const CompositeCase cases[] = {
        {false, true, 0.004f, 8.0f}, {false, false, 0, 0}, {true, true, 0.005f, 5.0f}, {true, false, 0, 0}};
    m_pWorld->m_nRainCount = 500;
    for (const CompositeCase& c : cases) {
        SCOPED_TRACE(std::string(c.bRiver ? "river" : "puddle") + (c.bBump ? " bump" : " plain"));
        g_bBump = c.bBump;
        m_Device.ClearRecord();
        Render(c.bRiver);
        const std::vector<fake::DrawSnapshot> out = DrawsInto(m_pTarget);
        // Surface and ripples go to the mask, so the target itself receives a single draw, the
        // screen quad.
        ASSERT_EQ(out.size(), 1u);
        const fake::DrawSnapshot& d = out[0];
        IDirect3DBaseTexture9* pReflection = c.bRiver ? m_pWorld->m_pReflectionR : m_pWorld->m_pReflectionL;

        EXPECT_EQ(d.call, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)");
        EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_TEX2));
        EXPECT_EQ(d.stream0, m_pWorld->m_ScreenQuadVertices.m_pRenderBuffer);
        EXPECT_EQ(d.indices, m_pWorld->m_ScreenQuadFaces.m_pRenderBuffer);
        EXPECT_EQ(d.renderStates.at(D3DRS_ZENABLE), 0u);
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        // With all three matrices at identity the quad's positions are already clip coordinates,
        // so the camera has no influence on where it lands.
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            EXPECT_TRUE(MatrixEq(d.transforms.at(t), Identity())) << t;

        auto stage = [&d](DWORD s, D3DTEXTURESTAGESTATETYPE t) { return d.stageStates.at({s, t}); };
        // The stage that reads the reflection (flipped coordinates) and the one that takes the mask's
        // alpha (straight coordinates).
        const DWORD nReflect = c.bBump ? 1 : 0, nMask = nReflect + 1;
        EXPECT_EQ(d.textures[nReflect], pReflection);
        EXPECT_EQ(d.textures[nMask], m_pWorld->m_pWaterMask);
        EXPECT_EQ(stage(nReflect, D3DTSS_TEXCOORDINDEX), 1u);
        EXPECT_EQ(stage(nReflect, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(stage(nReflect, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
        EXPECT_EQ(stage(nReflect, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(stage(nReflect, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TEXTURE));
        EXPECT_EQ(stage(nMask, D3DTSS_TEXCOORDINDEX), 0u);
        EXPECT_EQ(stage(nMask, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
        // The mask stage hands on the reflection's colour and replaces its alpha with the mask's.
        // The blend then gives reflection * mask + target * (1 - mask), so the picture stays
        // untouched where the mask is empty.
        EXPECT_EQ(stage(nMask, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_CURRENT));
        EXPECT_EQ(stage(nMask, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(stage(nMask, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TEXTURE));
        for (DWORD s : {nReflect, nMask}) EXPECT_EQ(stage(s, D3DTSS_RESULTARG), static_cast<DWORD>(D3DTA_CURRENT));
        EXPECT_EQ(stage(nMask + 1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
        if (c.bBump) {
            // The fixture's clock stands at 1000 ms, so this is frame 10.
            EXPECT_EQ(d.textures[0], m_pWorld->m_pCausticFrames[(1000 / 100) & 31]);
            EXPECT_EQ(stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_BUMPENVMAP));
            EXPECT_EQ(stage(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_CURRENT));
            EXPECT_EQ(stage(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TEXTURE));
            EXPECT_EQ(stage(0, D3DTSS_RESULTARG), static_cast<DWORD>(D3DTA_CURRENT));
            EXPECT_EQ(stage(0, D3DTSS_TEXCOORDINDEX), 1u);
            // Equal values on the diagonal and zeros elsewhere mean that the first offset moves u
            // alone and the second v alone, both by the same strength.
            EXPECT_EQ(AsFloat(stage(0, D3DTSS_BUMPENVMAT00)), c.fBump);
            EXPECT_EQ(AsFloat(stage(0, D3DTSS_BUMPENVMAT01)), 0.0f);
            EXPECT_EQ(AsFloat(stage(0, D3DTSS_BUMPENVMAT10)), 0.0f);
            EXPECT_EQ(AsFloat(stage(0, D3DTSS_BUMPENVMAT11)), c.fBump);
            EXPECT_EQ(stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT2));
            // The tiling must stay on stage 0; scaling the coordinates of the reflection or the
            // mask would repeat them across the screen.
            EXPECT_EQ(stage(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
            EXPECT_EQ(stage(2, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
            D3DMATRIX tiles = Identity();
            tiles._11 = tiles._22 = c.fTiles;
            EXPECT_TRUE(MatrixEq(d.transforms.at(D3DTS_TEXTURE0), tiles));
        } else {
            EXPECT_EQ(stage(2, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
        }

        // What the composite leaves behind.
        EXPECT_EQ(m_Device.StageState(0, D3DTSS_TEXCOORDINDEX), 0u);
        EXPECT_EQ(m_Device.StageState(1, D3DTSS_TEXCOORDINDEX), 0u);
        EXPECT_EQ(m_Device.StageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_DISABLE));
        // The mask and the reflections are render targets too, and a texture should not stay bound
        // for reading while something is drawn into it.
        EXPECT_EQ(m_Device.Texture(1), nullptr);
        EXPECT_EQ(m_Device.Texture(2), nullptr);
        EXPECT_EQ(m_Device.RenderTarget(), m_pTarget);
        EXPECT_EQ(m_Device.RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    }
}

// The frame is (time / 100) & 31, so 32 frames of 100 ms make the cycle of 3200 ms. The last case
// needs unsigned arithmetic: 4294967295 / 100 = 42949672, whose low five bits give frame 8,
// whereas a signed time would be -1 and give frame 0.
TEST_F(WaterWorldTest, CausticFrameAdvancesTenTimesASecondAndWrapsEvery3200Ms) {
    g_bBump = true;
    struct Case {
        DWORD dwNow;
        int nFrame;
    };
    for (const Case& c : {Case{0, 0}, Case{99, 0}, Case{100, 1}, Case{3199, 31}, Case{3200, 0}, Case{3300, 1},
                          Case{6399, 31}, Case{0xFFFFFFFFu, (0xFFFFFFFFu / 100) & 31}}) {
        Win32Test::SetFakeClock(true, c.dwNow);
        m_Device.ClearRecord();
        m_pWorld->RenderRiverWater(m_Camera, m_pTarget);
        const std::vector<fake::DrawSnapshot> out = DrawsInto(m_pTarget);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].textures[0], m_pWorld->m_pCausticFrames[c.nFrame]) << c.dwNow;
    }
}

}  // namespace
