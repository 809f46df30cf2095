// Trees, reeds and grass from the real pack on a recording device: grass cards at their
// placements facing the camera, leaf cards turned and sized by their index on their bone,
// posing paced by the loop counter and the clip clock, one pose per template, and models left
// empty by missing or inconsistent files.
#include <gtest/gtest.h>

#include <cmath>

#include "Velmora/src/ClassBase/Vegetation.h"
#include "core/SaverCore.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32_testhooks.h"
#include "scene_fixture.h"

namespace {

struct Vec {
    float x, y, z;
};
// The result points from b to a.
Vec Sub(const Vertex5& a, const Vertex5& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void ExpectNearVec(const Vec& got, float x, float y, float z, float tol, const std::string& what) {
    EXPECT_NEAR(got.x, x, tol) << what;
    EXPECT_NEAR(got.y, y, tol) << what;
    EXPECT_NEAR(got.z, z, tol) << what;
}

// Vectors are rows here, so the product applies a first and b second. The copies are needed
// because D3DXMatrixMultiply takes D3DXMATRIX pointers.
D3DXMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DXMATRIX out, ma(a), mb(b);
    D3DXMatrixMultiply(&out, &ma, &mb);
    return out;
}

// Multiplies the row vector (x, y, z, 1) by m, so the translation comes from the fourth row. There
// is no division by w, which is enough for the affine matrices used here.
Vec Apply(const D3DMATRIX& m, float x, float y, float z) {
    return {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
            x * m._13 + y * m._23 + z * m._33 + m._43};
}

// Skin vertex 0 as the pose of a clip frame puts it.
Vec PosedVertex0(const CTreeModel& model, uint32_t nFrame) {
    // The clip stores its matrices frame after frame, m_nBones to a frame: with 20 bones, bone 3
    // of frame 2 is at 20 * 2 + 3 = 43. Only the first bone index is used, at full weight, so this
    // expects vertex 0 to hang on a single bone.
    const D3DMATRIX& bone = model.m_ClipA.m_pMatrices[model.m_ClipA.m_nBones * nFrame + model.m_Skin.m_pBoneIndices[0]];
    const float* p = model.m_Skin.m_pPositions;
    return Apply(bone, p[0], p[1], p[2]);
}

int LoadTree02(CTreeModel& model) {
    return model.Load("tree02.linkanim", "tree02.skin", "bark02.tga", "Leaves02.tga", "tree02_stay.anim",
                      "tree02_wind.anim");
}

using GrassTest = SceneTest;
using TreeTest = SceneTest;

TEST_F(GrassTest, CardsStandOnTheirPlacementsAndFaceTheCamera) {
    CGrassField grass;
    ASSERT_EQ(grass.Load("grass_up.transobj"), 0);
    ASSERT_EQ(grass.m_Placements.m_nCount, 196u);
    const std::vector<uint16_t> indices = ReadIndices(grass.m_Mesh.m_FaceBuffer.m_pRenderBuffer);
    // Each card has four corners and two triangles, hence six indices. The second card repeats the
    // first one's pattern with 4 added to each index.
    ASSERT_EQ(indices.size(), 6u * 196);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    // The last index of the last card: card 195 starts at vertex 780 and its pattern ends on
    // corner 2, which gives 782.
    EXPECT_EQ(indices[6 * 195 + 5], 4 * 195 + 2);

    // A level camera and one turned and looking down; the camera's own position never moves a card.
    const struct {
        float yaw, pitch;
        Vec eye;
    } kCameras[] = {{0.0f, 0.0f, {100, 50, -30}}, {0.7f, 0.45f, {-250, 180, 400}}};
    for (const auto& c : kCameras) {
        D3DXMATRIX inverseView;
        // This call writes the whole matrix and leaves the translation at zero, so the eye
        // position has to be filled in afterwards.
        D3DXMatrixRotationYawPitchRoll(&inverseView, c.yaw, c.pitch, 0.0f);
        inverseView._41 = c.eye.x;
        inverseView._42 = c.eye.y;
        inverseView._43 = c.eye.z;
        grass.Update(inverseView);
        const std::vector<Vertex5> v = ReadVertices(grass.m_Mesh.m_VertexBuffer.m_pRenderBuffer);
        ASSERT_EQ(v.size(), 4u * 196);
        // Card 0: s = 1.6, 19.2 wide and 24 high; card 1: s = 1.6 + 0.5 sin 1.
        for (int i : {0, 1, 150}) {
            // The size is 1.6 + 0.5 sin i. Cards 0 and 1 use worked-out constants; for card 150
            // the sine is about -0.715, so s is about 1.243 and the card is 14.9 wide and 18.6
            // high.
            const float s = i == 0 ? 1.6f : (i == 1 ? 2.0207355f : 1.6f + 0.5f * std::sin(150.0f));
            const std::string what = "card " + std::to_string(i) + " yaw " + std::to_string(c.yaw);
            const D3DMATRIX& p = grass.m_Placements.m_pMatrices[i];
            // Corners 0 and 1 are the upper edge and corners 2 and 3 the lower one, left before
            // right. Card 150 starts at vertex 600.
            const Vertex5* q = &v[4 * i];
            // Lower edge centred on the placement.
            ExpectNearVec({(q[2].x + q[3].x) / 2, (q[2].y + q[3].y) / 2, (q[2].z + q[3].z) / 2}, p._41, p._42, p._43,
                          1e-3f, what);
            // Width along the camera's right, height along its up.
            ExpectNearVec(Sub(q[1], q[0]), 12 * s * inverseView._11, 12 * s * inverseView._12, 12 * s * inverseView._13,
                          1e-3f, what);
            ExpectNearVec(Sub(q[0], q[2]), 15 * s * inverseView._21, 15 * s * inverseView._22, 15 * s * inverseView._23,
                          1e-3f, what);
            // The rows of a rotation have length 1, so the card measures 12 * 1.6 by 15 * 1.6
            // under both cameras.
            if (i == 0) {
                EXPECT_NEAR(Length(Sub(q[1], q[0])), 19.2f, 1e-3f);
                EXPECT_NEAR(Length(Sub(q[0], q[2])), 24.0f, 1e-3f);
            }
            const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(q[k].u, uv[k][0]) << what;
                EXPECT_EQ(q[k].v, uv[k][1]) << what;
            }
        }
    }
    // One discarding lock for each of the two updates: loading adds none, and an update writes the
    // whole field in one go.
    EXPECT_EQ(DiscardCount(grass.m_Mesh.m_VertexBuffer.m_pRenderBuffer), 2);
}

TEST_F(GrassTest, FieldIsOneBlendedDrawOnceFilled) {
    CGrassField grass;
    ASSERT_EQ(grass.Load("grass_down.transobj"), 0);
    ASSERT_EQ(grass.m_Placements.m_nCount, 89u);
    grass.Draw();
    // A loaded field has a vertex buffer but no card positions yet, so drawing has to wait for the
    // first Update.
    EXPECT_EQ(m_Device.Count("DrawIndexedPrimitive"), 0) << "drawn before the cards were written";

    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    grass.Update(view);
    m_Device.ClearRecord();
    grass.Draw();
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const fake::DrawSnapshot& d = m_Device.Draws()[0];
    // The 4 is the triangle list type. The 89 cards give 89 * 4 = 356 vertices and 89 * 2 = 178
    // triangles.
    EXPECT_EQ(d.call, "DrawIndexedPrimitive(4, 0, 0, 356, 0, 178)");
    EXPECT_EQ(d.fvf, 0x102u);
    EXPECT_EQ(d.stream0Stride, 20u);
    EXPECT_EQ(d.stream0, grass.m_Mesh.m_VertexBuffer.m_pRenderBuffer);
    EXPECT_EQ(d.textures[0], grass.m_Mesh.m_pMaterials[0].m_pTexture);
    EXPECT_NE(d.textures[0], nullptr) << "grass.tga";
    const std::pair<D3DRENDERSTATETYPE, DWORD> kStates[] = {
        {D3DRS_ZENABLE, TRUE},          {D3DRS_ZWRITEENABLE, TRUE},          {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
    for (const auto& [state, value] : kStates) EXPECT_EQ(d.renderStates.at(state), value) << state;
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(d.stageStates.at({1, D3DTSS_COLOROP}), DWORD(D3DTOP_DISABLE));
    // Update writes the corners in world space already, so the draw must use an identity world
    // matrix; any other would move the cards twice.
    EXPECT_EQ(d.transforms.at(D3DTS_WORLD)._41, 0.0f);
    EXPECT_EQ(d.transforms.at(D3DTS_WORLD)._11, 1.0f);
}

TEST_F(TreeTest, LeafCardsTurnAndScaleByTheirIndexOnTheirBone) {
    CTreeModel tree;
    ASSERT_EQ(LoadTree02(tree), 0);
    ASSERT_EQ(tree.m_LeafCards.m_nCount, 106u);
    // The first update steps the clip at once (its last step was at 0) to frame 1.
    tree.Update();
    ASSERT_EQ(tree.m_ClipA.m_nFrame, 1u);
    // Points at the matrices of the clip's current frame. It has to be taken after Update, because
    // that is the frame the cards were posed with.
    const D3DMATRIX* pBones = tree.m_ClipA.Frame();
    const std::vector<Vertex5> v = ReadVertices(tree.m_LeafCards.m_Mesh.m_VertexBuffer.m_pRenderBuffer);
    ASSERT_EQ(v.size(), 424u);

    // Each row is x, y, u, v of one corner. The texture coordinates run to 2, so they span the
    // texture twice in each direction.
    const float kCorners[4][4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 2, 0}, {-0.5f, -0.5f, 0, 2}, {0.5f, -0.5f, 2, 2}};
    // Card 0: no turn, half size. Card 1: turned 1 radian about all three axes, sin 0.737 + 0.5.
    // Card 5: sin(3.685) + 0.5 < 0, a mirrored card.
    for (uint32_t k : {0u, 1u, 5u}) {
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, float(k), float(k), float(k));
        // The size is sin(0.737 k) + 0.5. For k = 5 that is about -0.517 + 0.5 = -0.017, so both
        // axes of the card change sign.
        const float s = k == 0 ? 0.5f : (k == 1 ? 1.17236f : std::sin(3.685f) + 0.5f);
        // The order matters: the card first turns about its own centre, then goes to its place
        // relative to the bone, and then follows the bone's pose.
        const D3DXMATRIX m = Mul(Mul(turn, tree.m_LeafCards.m_pMatrices[k]), pBones[tree.m_LeafCards.m_pBones[k]]);
        for (int c = 0; c < 4; ++c) {
            const Vec want = Apply(m, kCorners[c][0] * s, kCorners[c][1] * s, 0.0f);
            const Vertex5& got = v[4 * k + c];
            ExpectNearVec({got.x, got.y, got.z}, want.x, want.y, want.z, 0.02f,
                          "card " + std::to_string(k) + " corner " + std::to_string(c));
            EXPECT_EQ(got.u, kCorners[c][2]);
            EXPECT_EQ(got.v, kCorners[c][3]);
        }
    }
    // Guards the choice of card 5: it stands for a mirrored card only while this value is below
    // zero.
    EXPECT_LT(std::sin(3.685f) + 0.5f, 0.0f);
}

// Posing follows the second loop counter's parity; the clip steps on its own 32 ms clock.
TEST_F(TreeTest, PosesOnlyOnOddPassesOfTheSecondLoopCounter) {
    CTreeModel tree;
    ASSERT_EQ(LoadTree02(tree), 0);
    IDirect3DVertexBuffer9* pSkin = tree.m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer;
    IDirect3DVertexBuffer9* pLeaves = tree.m_LeafCards.m_Mesh.m_VertexBuffer.m_pRenderBuffer;
    // The clock starts at 1000, so the rows run at 1000, 1032, 1037, 1077, 1087, 1119 and 1151. At
    // 1077 the last step is 45 ms old, yet the clip moves by one frame only. In the last two rows
    // frame 4 falls on an even pass and is skipped, so the buffers go from frame 3 straight to
    // frame 5.
    const struct {
        DWORD dwAdvance;
        int32_t n2;
        uint32_t nFrame;       // clip A's frame after the update
        int nPoses;            // skin and leaf rebuilds so far
        uint32_t nShownFrame;  // the frame the buffers hold
    } kSteps[] = {
        {0, 2, 1, 1, 1},    // the clip steps at once; the first pose is taken even on an even pass
        {32, 4, 2, 1, 1},   // clip steps, even pass: the last pose stays
        {5, 3, 2, 2, 2},    // odd pass, clip not due: its current frame is posed
        {40, -3, 3, 3, 3},  // odd (negative) counter
        {10, 5, 3, 3, 3},   // odd but the same frame: nothing to rewrite
        {32, 6, 4, 3, 3},  {32, 7, 5, 4, 5},
    };
    m_Device.ClearRecord();
    tree.Draw(D3DMATRIX{});
    EXPECT_TRUE(m_Device.Calls().empty()) << "a model is drawn before its first update";
    {
        // In the clock's first 32 ms the clip has not started; the model still shows its frame 0.
        Win32Test::SetFakeClock(true, 10);
        // A second model is needed because the clock has to read less than 32 ms at its first
        // update.
        CTreeModel early;
        ASSERT_EQ(LoadTree02(early), 0);
        // An even pass, which shows that the first pose is taken whatever the parity.
        LoopTick.n2 = 0;
        early.Update();
        EXPECT_FALSE(early.m_ClipA.m_bStarted);
        IDirect3DVertexBuffer9* pEarly = early.m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer;
        EXPECT_EQ(DiscardCount(pEarly), 1);
        const Vertex5 got = ReadVertices(pEarly)[0];
        const Vec want = PosedVertex0(early, 0);
        ExpectNearVec({got.x, got.y, got.z}, want.x, want.y, want.z, 1e-3f, "frame 0 before the clip starts");
        // An odd pass would allow a pose, but the clip is still at frame 0, which the buffers
        // already hold.
        LoopTick.n2 = 1;
        early.Update();
        EXPECT_EQ(DiscardCount(pEarly), 1) << "posed again before the clip started";
        // Puts the clock back to 1000, the time from which the rows of kSteps advance.
        Win32Test::SetFakeClock(true, 1000);
    }
    for (const auto& s : kSteps) {
        Win32Test::AdvanceFakeClock(s.dwAdvance);
        // The clock and the counter must both be set before Update, which decides from them
        // whether to step and whether to pose.
        LoopTick.n2 = s.n2;
        tree.Update();
        const std::string what = "n2 " + std::to_string(s.n2) + " frame " + std::to_string(s.nFrame);
        EXPECT_EQ(tree.m_ClipA.m_nFrame, s.nFrame) << what;
        EXPECT_EQ(tree.m_ClipB.m_nFrame, s.nFrame) << what << " (clip B steps with A)";
        // A rebuild locks each buffer once with discard, so the discard count is the number of
        // poses so far. Skin and leaves must agree, or the leaves would hang on a pose other than
        // the branches'.
        EXPECT_EQ(DiscardCount(pSkin), s.nPoses) << what;
        EXPECT_EQ(DiscardCount(pLeaves), s.nPoses) << what;
        const Vertex5 got = ReadVertices(pSkin)[0];
        // Compared with the frame the buffers hold, which lags behind the clip's current frame
        // after an even pass.
        const Vec want = PosedVertex0(tree, s.nShownFrame);
        ExpectNearVec({got.x, got.y, got.z}, want.x, want.y, want.z, 1e-3f, what);
    }
}

TEST_F(TreeTest, EveryPlacementOfATemplateShowsItsOnePose) {
    CTreeGroup trees;
    ASSERT_EQ(trees.Load(), 0);
    const uint32_t kCounts[3] = {13, 9, 9};
    for (int k = 0; k < 3; ++k) ASSERT_EQ(trees.m_Placements[k].m_nCount, kCounts[k]);
    // The templates are posed here, once each, and not inside Draw; the check for vertex buffer
    // locks below relies on that.
    for (int k = 0; k < 3; ++k) trees.UpdateTemplate(k);
    // Templates 0 and 1 load the same files and step together, so they hold the same pose.
    EXPECT_EQ(ReadVertices(trees.m_Templates[0].m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer)[7].y,
              ReadVertices(trees.m_Templates[1].m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer)[7].y);

    m_Device.ClearRecord();
    trees.Draw(0);
    const std::vector<fake::DrawSnapshot>& draws = m_Device.Draws();
    // There are 13 + 9 + 9 = 31 trees with two draws each, the skin and then its leaves.
    ASSERT_EQ(draws.size(), 2u * 31);
    EXPECT_EQ(m_Device.Count("VertexBuffer::Lock"), 0) << "posed while drawing";
    size_t n = 0;
    for (int k = 0; k < 3; ++k) {
        const CTreeModel& t = trees.m_Templates[k];
        // n moves on by two for each tree and carries over between templates, so the first tree of
        // template 1 is at draw 26 and that of template 2 at draw 44.
        for (uint32_t i = 0; i < kCounts[k]; ++i, n += 2) {
            const fake::DrawSnapshot& skin = draws[n];
            const fake::DrawSnapshot& leaves = draws[n + 1];
            const std::string what = "template " + std::to_string(k) + " tree " + std::to_string(i);
            EXPECT_EQ(skin.stream0, t.m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer) << what;
            EXPECT_EQ(skin.transforms.at(D3DTS_WORLD)._41, trees.m_Placements[k].m_pMatrices[i]._41) << what;
            EXPECT_EQ(skin.transforms.at(D3DTS_WORLD)._43, trees.m_Placements[k].m_pMatrices[i]._43) << what;
            EXPECT_EQ(skin.renderStates.at(D3DRS_ALPHATESTENABLE), DWORD(FALSE)) << what;
            EXPECT_EQ(leaves.stream0, t.m_LeafCards.m_Mesh.m_VertexBuffer.m_pRenderBuffer) << what;
            // Four vertices and two triangles a card: template 2 has 70 cards, which makes 280 and
            // 140, and the others have 106, which makes 424 and 212.
            EXPECT_EQ(leaves.call, k == 2 ? "DrawIndexedPrimitive(4, 0, 0, 280, 0, 140)"
                                          : "DrawIndexedPrimitive(4, 0, 0, 424, 0, 212)")
                << what;
            EXPECT_EQ(leaves.transforms.at(D3DTS_WORLD)._41, trees.m_Placements[k].m_pMatrices[i]._41) << what;
            EXPECT_EQ(leaves.renderStates.at(D3DRS_ALPHATESTENABLE), DWORD(TRUE)) << what;
            EXPECT_EQ(leaves.renderStates.at(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << what;
            EXPECT_EQ(leaves.stageStates.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_SELECTARG1)) << what;
            EXPECT_EQ(leaves.stageStates.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_SELECTARG1)) << what;
            EXPECT_EQ(leaves.textures[0], t.m_LeafCards.m_Mesh.m_pMaterials[0].m_pTexture) << what;
        }
    }
}

TEST_F(TreeTest, ReedsDrawTheirSkinAtEachPlacementWithTheLeafStatesButNoLeaves) {
    CReeds reeds;
    ASSERT_EQ(reeds.Load(), 0);
    ASSERT_EQ(reeds.m_Placements.m_nCount, 17u);
    EXPECT_EQ(reeds.m_Model.m_LeafCards.m_nCount, 0u);
    reeds.Update();
    m_Device.ClearRecord();
    reeds.Draw();
    ASSERT_EQ(m_Device.Draws().size(), 17u);
    // Built from the loaded model, so the check holds for whatever vertex and triangle counts the
    // reed file has.
    const std::string skinDraw = "DrawIndexedPrimitive(4, 0, 0, " +
                                 std::to_string(reeds.m_Model.m_Skin.m_nVertexCount) + ", 0, " +
                                 std::to_string(reeds.m_Model.m_Skin.m_Mesh.m_pMaterials[0].m_nCount) + ")";
    for (const fake::DrawSnapshot& d : m_Device.Draws()) {
        EXPECT_EQ(d.call, skinDraw);
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_MODULATE));
    }
    // These read the device after the last draw, not a draw's snapshot: the leaf states are what
    // Draw leaves behind, even though no leaf was drawn.
    EXPECT_EQ(m_Device.RenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(m_Device.RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(m_Device.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
}

// A tiny model: three vertices on bones 0 and 1, a clip of one frame, one leaf card.
std::vector<uint8_t> SkinFile(uint8_t nBones) {
    Bytes b;
    b.U16(6).U16(1).U16(3).U16(1).U8(1).U8(nBones).U8(0).U8(1).U8(1);
    for (int i = 0; i < 9; ++i) b.F32(float(i));
    for (int i = 0; i < 3; ++i) b.F32(1.0f);
    for (int i = 0; i < 6; ++i) b.F32(0.5f);
    b.U16(0).U16(1).U16(2);
    return b.v;
}
// Writes one identity matrix for each bone, enough for a single frame. With two bones the file is
// 8 + 2 * 64 = 136 bytes.
std::vector<uint8_t> AnimFile(uint16_t nBones) {
    Bytes b;
    b.U16(5).U16(1).U16(nBones).U16(1);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    for (int i = 0; i < nBones; ++i) b.Matrix(m);
    return b.v;
}
// A count of one, an identity matrix and the bone number: 4 + 64 + 1 = 69 bytes. The bone is not
// checked here, so a test can name one that the clip lacks.
std::vector<uint8_t> CardFile(uint8_t nBone) {
    Bytes b;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    b.U32(1).Matrix(m).U8(nBone);
    return b.v;
}

// Takes its argument by value and drops the last byte, so the header still promises a whole file.
// The input must not be empty.
std::vector<uint8_t> Shortened(std::vector<uint8_t> v) {
    v.pop_back();
    return v;
}

TEST_F(TreeTest, MissingOrInconsistentFilesLeaveTheModelEmpty) {
    // The pack must live as long as the test, since the grass, trees and reeds at the end are
    // looked up in it too. The placement file counts two matrices but holds one, 68 bytes where
    // 132 are needed.
    const ScopedPack pack({{"ok.skin", SkinFile(2)},
                           {"ok.anim", AnimFile(2)},
                           {"ok.linkanim", CardFile(1)},
                           {"one.anim", AnimFile(1)},
                           {"far.linkanim", CardFile(2)},
                           {"short.linkanim", Shortened(CardFile(1))},
                           {"place.transobj", Bytes().U32(2).Matrix(D3DMATRIX{}).v}});
    // A null card name asks for a model without leaves and succeeds, whereas a name that is not in
    // the pack fails the load. Most failing rows spoil a single file, so each one tests its own
    // check.
    const struct {
        const char *szLinkAnim, *szSkin, *szClipA, *szClipB;
        int nExpected;
    } kCases[] = {
        {"ok.linkanim", "ok.skin", "ok.anim", "ok.anim", 0},
        {nullptr, "ok.skin", "ok.anim", "ok.anim", 0},
        {"ok.linkanim", "none.skin", "ok.anim", "ok.anim", 1},
        {"ok.linkanim", "ok.skin", "none.anim", "ok.anim", 1},
        {"ok.linkanim", "ok.skin", "ok.anim", "none.anim", 1},
        {"none.linkanim", "ok.skin", "ok.anim", "ok.anim", 1},
        {"short.linkanim", "ok.skin", "ok.anim", "ok.anim", 1},
        {"far.linkanim", "ok.skin", "ok.anim", "ok.anim", 1},  // a card on bone 2 of a two-bone clip
        {nullptr, "ok.skin", "one.anim", "ok.anim", 1},        // the skin uses a bone the clip lacks
    };
    for (const auto& c : kCases) {
        const std::string what =
            std::string(c.szLinkAnim ? c.szLinkAnim : "-") + " " + c.szSkin + " " + c.szClipA + " " + c.szClipB;
        CTreeModel model;
        // The textures are missing in every case, even in those that expect 0: a missing texture
        // does not fail the load.
        EXPECT_EQ(model.Load(c.szLinkAnim, c.szSkin, "none.tga", "none.tga", c.szClipA, c.szClipB), c.nExpected)
            << what;
        // More than the clip's 32 ms step, so a loaded model has a frame due at its first update.
        Win32Test::AdvanceFakeClock(40);
        m_Device.ClearRecord();
        model.Update();
        model.Draw(D3DMATRIX{});
        if (c.nExpected == 0) {
            // One draw for the skin and a second one for the leaves if the model has cards.
            EXPECT_EQ(m_Device.Count("DrawIndexedPrimitive"), c.szLinkAnim ? 2 : 1) << what;
        } else {
            EXPECT_FALSE(model.Loaded()) << what;
            EXPECT_EQ(model.m_LeafCards.m_nCount, 0u) << what;
            // The record was cleared after Load, so this covers Update and Draw only: on an empty
            // model neither may touch the device.
            EXPECT_TRUE(m_Device.Calls().empty()) << what;
        }
    }

    // A placement list that promises more matrices than it holds.
    CGrassField grass;
    // The same field object takes both names, so a second failed load must leave it as empty as
    // the first.
    for (const char* szName : {"place.transobj", "none.transobj"}) {
        EXPECT_EQ(grass.Load(szName), 1) << szName;
        m_Device.ClearRecord();
        grass.Update(D3DMATRIX{});
        grass.Draw();
        EXPECT_TRUE(m_Device.Calls().empty()) << szName;
    }
    // Trees and reeds missing from the pack report it; their draws do nothing.
    CTreeGroup trees;
    CReeds reeds;
    // The small pack is still installed and has none of the files these two ask for.
    EXPECT_EQ(trees.Load(), 1);
    EXPECT_EQ(reeds.Load(), 1);
    m_Device.ClearRecord();
    for (int k = 0; k < 3; ++k) trees.UpdateTemplate(k);
    trees.Draw(0);
    reeds.Update();
    reeds.Draw();
    EXPECT_TRUE(m_Device.Calls().empty());
}

}  // namespace
