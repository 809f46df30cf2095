// Render buffers, static meshes, tracks and clips.
#include <gtest/gtest.h>

#include <cstring>

#include "SceneSupport.h"
#include "Velmora/src/ClassBase/CModel.h"
#include "Velmora/src/ClassBase/SkinModel.h"
#include "Velmora/src/ClassBase/Tracks.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "platform/win32/win32_testhooks.h"

using namespace scene_test;

namespace {

// Compares render buffers, pack textures, static models, tracks and animation clips with exact
// expected numbers. Tests that create device objects point g_pd3dDevice at a recording device, run
// the code, then compare the recorded calls, draw states and log lines. Buffers and models live in
// an inner scope or the test body, so they are destroyed while that device still exists. Most
// model files are built in memory by SingleObject and packed with BuildPack; the delivered leaf,
// the tracks and the clip come from the program's own pack. The track and clip tests need no
// device and move a fake clock instead.
struct VertexSizeCase {
    uint32_t format, count, stride, size;
};

TEST(RenderBuffers, VertexAndFaceSizes) {
    // The stride follows from the vertex format bits: 0x42 is a position of 12 bytes plus a colour
    // of 4, so 16, and three vertices take 48. Each texture coordinate pair adds 8, which makes
    // 0x102 20 bytes and 0x202, with two pairs, 28.
    const VertexSizeCase vertexCases[] = {
        {0x42, 3, 16, 48}, {0x102, 8, 20, 160}, {0x142, 2, 24, 48}, {0x202, 4, 28, 112}};
    for (const VertexSizeCase& c : vertexCases) {
        uint32_t stride = 0, size = 0;
        EXPECT_EQ(RACalculateVertexSize(c.format, c.count, &stride, &size), 0) << c.format;
        EXPECT_EQ(stride, c.stride) << c.format;
        EXPECT_EQ(size, c.size) << c.format;
    }
    struct FaceCase {
        uint32_t format, count, type, size;
    };
    // The count is in triangles and the type is the Direct3D primitive type. Six triangles as a
    // list (4) need 18 indices, 36 bytes with 16-bit indices (101) and 72 with 32-bit ones (102).
    // A strip (5) or fan (6) needs only 6 + 2 = 8 indices, so 16 or 32 bytes.
    const FaceCase faceCases[] = {{101, 6, 4, 36}, {102, 6, 4, 72}, {101, 6, 5, 16}, {102, 6, 6, 32}};
    for (const FaceCase& c : faceCases) {
        uint32_t size = 0;
        EXPECT_EQ(RACalculateFaceSize(c.format, c.count, c.type, &size), 0) << c.format << " " << c.type;
        EXPECT_EQ(size, c.size) << c.format << " " << c.type;
    }
}

// Covers both size functions through one table; bVertex selects the function, and the type column
// matters to the face rows only. The row 101 with type 1 shows that a known index format is still
// refused when the primitive type is not supported.
TEST(RenderBuffers, SizeErrorsLogTheMessageAndThePlace) {
    struct ErrorCase {
        bool bVertex;
        uint32_t format, count, type;
        const char* szMessage;
    };
    // A count of 0 fails before the format is looked at.
    const ErrorCase cases[] = {
        {true, 0x12, 0, 0, "RACalculateVertexSize m_nCount==0"},
        {true, 0x12, 4, 0, "CALCULATE_VERTEX_SIZE unknow format vertex"},
        {false, 103, 0, 4, "RACalculateFaceSize m_nCount==0"},
        {false, 103, 2, 4, "CALCULATE_FACE_SIZE unknow format face"},
        {false, 101, 2, 1, "CALCULATE_FACE_SIZE unknow format face"},
    };
    for (const ErrorCase& c : cases) {
        // A new log for each case keeps the count of two lines exact: the message first, then the
        // place.
        CapturedLog log;
        uint32_t stride = 7, size = 7;
        const int r = c.bVertex ? RACalculateVertexSize(c.format, c.count, &stride, &size)
                                : RACalculateFaceSize(c.format, c.count, c.type, &size);
        EXPECT_EQ(r, 1) << c.szMessage;
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u) << c.szMessage;
        EXPECT_EQ(lines[0], std::string("***ERROR!!! ") + c.szMessage);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The rest of the line is left open.
        EXPECT_EQ(lines[1].rfind("[ Velmora/src/ClassRender/RenderTypes ", 0), 0u) << lines[1];
    }
}

// Follows one vertex buffer through a refused creation, the retry, a second create call and a
// release, and an index buffer through a creation that fails for good.
TEST(RenderBuffers, CreateTwiceKeepsTheFirstAndFallsBackToTheManagedPool) {
    fake::RecordingDevice device;
    g_pd3dDevice = &device;
    {
        CapturedLog log;
        CVertexRenderBuffer vb;
        vb.m_nFormat = 0x102;
        vb.m_nCount = 8;
        vb.m_nUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        vb.m_nPool = D3DPOOL_DEFAULT;
        // One scripted failure refuses only the first attempt, so the retry in the other pool
        // succeeds.
        device.ScriptFailure("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
        ASSERT_EQ(vb.CreateRenderBuffer(), 0);
        std::vector<std::string> creates = device.Texts("CreateVertexBuffer");
        ASSERT_EQ(creates.size(), 2u);
        // The arguments are size, usage, format and pool: 8 vertices of 20 bytes are 160, dynamic
        // plus write-only is 512 + 8 = 520, and 0x102 is 258. The two calls differ only in the
        // pool, 0 for default and then 1 for managed.
        EXPECT_EQ(creates[0], "CreateVertexBuffer(160, 520, 258, 0)");
        EXPECT_EQ(creates[1], "CreateVertexBuffer(160, 520, 258, 1)");
        IDirect3DVertexBuffer9* pFirst = vb.m_pRenderBuffer;
        // A second create is an error that leaves the existing buffer in place. Replacing the
        // pointer would leak the first buffer.
        EXPECT_EQ(vb.CreateRenderBuffer(), 1);
        EXPECT_EQ(vb.m_pRenderBuffer, pFirst);
        EXPECT_EQ(log.CountContaining("***ERROR!!! CVertexBuffer::CreateRenderBuffer m_pRenderBuffer"), 1);

        CFaceRenderBuffer ib;
        ib.m_nCount = 2;
        // Two failures in a row leave no attempt that could succeed, so the pointer must stay
        // null.
        device.ScriptFailure("CreateIndexBuffer", E_FAIL, 2);
        EXPECT_EQ(ib.CreateRenderBuffer(), 1);
        EXPECT_EQ(ib.m_pRenderBuffer, nullptr);
        EXPECT_EQ(log.CountContaining("CFaceRenderBuffer::CreateRenderBuffer CreateFaceBuffer()"), 1);
        // Released, a wrapper can be created again.
        vb.ReleaseRenderBuffer();
        EXPECT_EQ(vb.m_pRenderBuffer, nullptr);
        EXPECT_EQ(vb.CreateRenderBuffer(), 0);
    }
    // Counted after the inner scope has closed, so it also proves that the wrappers' destructors
    // release what they hold.
    EXPECT_EQ(device.LiveObjects(), 0);
    g_pd3dDevice = nullptr;
}

// Checks that locking and filling tolerate a missing buffer, a source larger than the buffer and a
// refused lock, and that an unlock is recorded only after a lock that succeeded.
TEST(RenderBuffers, LockAndFillTheWholeBufferOrReportFailure) {
    fake::RecordingDevice device;
    g_pd3dDevice = &device;
    {
        CFaceRenderBuffer ib;
        ib.m_nCount = 2;  // 12 bytes
        const uint16_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // No buffer yet: nothing to lock.
        EXPECT_EQ(ib.Lock(0), nullptr);
        EXPECT_EQ(ib.Fill(source, sizeof(source)), 1);
        // The missing buffer is noticed before the device is asked, so no lock call is recorded at
        // all.
        EXPECT_EQ(device.Count("IndexBuffer::Lock"), 0);
        // The copy stops at the buffer's size.
        ASSERT_EQ(ib.CreateFilled(source, sizeof(source)), 0);
        // Offset 0 and size 0 mean the whole buffer to Direct3D. The source holds 16 bytes and the
        // buffer 12, so only the first six indices may be copied.
        EXPECT_EQ(device.Texts("IndexBuffer::Lock"), (std::vector<std::string>{"IndexBuffer::Lock(0, 0, 0)"}));
        EXPECT_EQ(device.Count("IndexBuffer::Unlock"), 1);
        const uint16_t* pIndices = static_cast<const uint16_t*>(ib.Lock(D3DLOCK_READONLY));
        ASSERT_NE(pIndices, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(pIndices, pIndices + 6), std::vector<uint16_t>(source, source + 6));
        ib.Unlock();

        // A refused lock: the buffer is made, the fill reports the failure and nothing is unlocked.
        CVertexRenderBuffer vb;
        vb.m_nFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        vb.m_nCount = 1;
        // Clearing the record here lets the lock and unlock counts below start from zero.
        device.ClearRecord();
        device.ScriptFailure("VertexBuffer::Lock", D3DERR_INVALIDCALL);
        EXPECT_EQ(vb.CreateFilled(source, sizeof(source)), 1);
        EXPECT_NE(vb.m_pRenderBuffer, nullptr);
        EXPECT_EQ(device.Count("VertexBuffer::Unlock"), 0);
        // A buffer that cannot be made is not locked either.
        CVertexRenderBuffer none;
        none.m_nFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        none.m_nCount = 1;
        // Both failures are needed, because a single one would be absorbed by the retry in the
        // managed pool.
        device.ScriptFailure("CreateVertexBuffer", E_FAIL, 2);
        EXPECT_EQ(none.CreateLocked(), nullptr);
        // The one lock recorded is the refused one of the buffer before; the buffer that could not
        // be made added none.
        EXPECT_EQ(device.Count("VertexBuffer::Lock"), 1);
    }
    g_pd3dDevice = nullptr;
}

// Quad q uses the six corner numbers with 4 * q added to each. With the pattern 0, 1, 2, 0, 2, 3
// the third quad becomes 8, 9, 10, 8, 10, 11.
TEST(RenderBuffers, QuadFacesRepeatTheCornerPatternEveryFourVertices) {
    struct QuadCase {
        uint16_t corners[6];
        std::vector<uint16_t> expected;  // three quads
    };
    const QuadCase cases[] = {
        {{0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}},
        {{0, 1, 2, 1, 3, 2}, {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}},
        {{0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}},
    };
    for (const QuadCase& c : cases) {
        // Three quads take 18 indices. The nineteenth is a sentinel that reveals a write past the
        // end.
        std::vector<uint16_t> indices(19, 0xFFFF);
        RAWriteQuadFaces(indices.data(), 3, c.corners);
        EXPECT_EQ(indices.back(), 0xFFFF) << "writes six indices a quad and no more";
        indices.pop_back();
        EXPECT_EQ(indices, c.expected);
    }
    // The last quad 16-bit indices can address.
    std::vector<uint16_t> big(6 * 16384);
    RAWriteQuadFaces(big.data(), 16384, {0, 1, 2, 0, 2, 3});
    // Quad 16383 starts at vertex 4 * 16383 = 65532, and its corner 3 is 65535, the largest 16-bit
    // value. One more quad would wrap round to vertex 0.
    EXPECT_EQ(big[6 * 16383 + 5], 65535);
}

// Runs each name through the loader and compares the whole list of texture creations, so an extra
// attempt fails the test as well as a missing one. The log line appears for names that the pack
// cannot supply; a texture the device refuses gives null without a line.
TEST(TextureLoading, DdsFirstThenTgaInTheAskedPoolsWithOneLineOnFailure) {
    InstalledPack pack(BuildPack({{"b.tga", TinyTga()}}));
    fake::RecordingDevice device;
    g_pd3dDevice = &device;
    struct TextureCase {
        const char* szName;
        RATextureFormats formats;
        int nCreateFailures;
        bool bLoaded;
        std::vector<std::pair<uint64_t, uint64_t>> creates;  // format, pool of each CreateTexture
        const char* szLogged;                                // "" when nothing is logged
    };
    const TextureCase cases[] = {
        // A scene texture: the ".tga" entry of any extension, as DXT3 in video memory.
        {"b.psd", {D3DFMT_UNKNOWN, D3DFMT_DXT3, D3DPOOL_DEFAULT}, 0, true, {{D3DFMT_DXT3, D3DPOOL_DEFAULT}}, ""},
        // Refused there, it goes to the managed pool.
        {"b.dds",
         {D3DFMT_UNKNOWN, D3DFMT_DXT3, D3DPOOL_DEFAULT},
         1,
         true,
         {{D3DFMT_DXT3, D3DPOOL_DEFAULT}, {D3DFMT_DXT3, D3DPOOL_MANAGED}},
         ""},
        // Asked for in the managed pool, it is tried there once.
        {"b.dds", {D3DFMT_V8U8, D3DFMT_V8U8, D3DPOOL_MANAGED}, 1, false, {{D3DFMT_V8U8, D3DPOOL_MANAGED}}, ""},
        {"gone.tga", {D3DFMT_UNKNOWN, D3DFMT_DXT3, D3DPOOL_DEFAULT}, 0, false, {}, "error load texture\tgone.tga"},
        {"ab", {D3DFMT_UNKNOWN, D3DFMT_DXT3, D3DPOOL_DEFAULT}, 0, false, {}, "error load texture\tab"},
    };
    for (const TextureCase& c : cases) {
        CapturedLog log;
        device.ClearRecord();
        // Failures scripted for one case but not used up would otherwise hit the next one.
        device.ClearScript();
        if (c.nCreateFailures != 0) device.ScriptFailure("CreateTexture", E_FAIL, c.nCreateFailures);
        // The DXT3 rows go through PackLoadTexture, which takes no formats, so for them the
        // table's formats only select the loader. The recorded creations show what it really asked
        // for.
        const bool bScene = c.formats.m_TgaFormat == D3DFMT_DXT3;
        IDirect3DTexture9* pTexture = bScene ? PackLoadTexture(c.szName) : RALoadPackTexture(c.szName, c.formats);
        EXPECT_EQ(pTexture != nullptr, c.bLoaded) << c.szName;
        std::vector<std::pair<uint64_t, uint64_t>> creates;
        // Arguments 4 and 5 of CreateTexture are the format and the pool, after width, height,
        // levels and usage.
        for (const fake::RecordedCall& call : device.CallsNamed("CreateTexture"))
            creates.push_back({call.args[4], call.args[5]});
        EXPECT_EQ(creates, c.creates) << c.szName;
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(lines, *c.szLogged ? std::vector<std::string>{c.szLogged} : std::vector<std::string>{}) << c.szName;
        if (pTexture != nullptr) pTexture->Release();
    }
    g_pd3dDevice = nullptr;
}

// A ".singleobject": V vertices, F faces (all 0, 1, 2), the given ranges and texture names.
std::vector<uint8_t> SingleObject(uint16_t v, uint16_t f, const std::vector<std::pair<uint16_t, uint16_t>>& ranges,
                                  const std::vector<std::string>& names) {
    // The header is 10 bytes: the vertex, face and range counts are 16-bit values at offsets 4, 6
    // and 8. The vertices, faces, ranges and names follow without padding, so tests can compute
    // offsets into the file. Every face names vertices 0, 1 and 2, so v must be at least 3 for a
    // valid model.
    std::vector<uint8_t> b(10, 0);
    b[0] = 10;
    b[2] = 1;
    memcpy(&b[4], &v, 2);
    memcpy(&b[6], &f, 2);
    const uint16_t m = static_cast<uint16_t>(ranges.size());
    memcpy(&b[8], &m, 2);
    for (uint16_t i = 0; i < v; ++i) {
        // Three floats of position and two of texture coordinates, 20 bytes, which matches the
        // vertex format 0x102 seen in the draws.
        const float vertex[5] = {float(i), 1.0f, 2.0f, 0.5f, 0.25f};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(vertex);
        b.insert(b.end(), p, p + 20);
    }
    for (uint16_t i = 0; i < f; ++i) {
        const uint16_t face[3] = {0, 1, 2};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(face);
        b.insert(b.end(), p, p + 6);
    }
    for (auto [start, count] : ranges) {
        // The start is an index number but the count is in triangles. A range {438, 326} therefore
        // covers indices 438 to 438 + 3 * 326 - 1 = 1415.
        const uint16_t r[4] = {0, 0, start, count};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
        b.insert(b.end(), p, p + 8);
    }
    for (const std::string& name : names) {
        // Each name is stored as a 32-bit length, its characters without a terminator, and four
        // zero bytes.
        const uint32_t l = static_cast<uint32_t>(name.size()), zero = 0;
        b.insert(b.end(), reinterpret_cast<const uint8_t*>(&l), reinterpret_cast<const uint8_t*>(&l) + 4);
        b.insert(b.end(), name.begin(), name.end());
        b.insert(b.end(), reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero) + 4);
    }
    return b;
}

// Gives each test its own recording device. Models are locals of the test body, so they are gone
// before TearDown clears the global pointer and before the device member is destroyed.
class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pd3dDevice = &device;
        // The cache is global and outlives a test's device. Filling it with a value none of the
        // expected states has keeps an entry from an earlier test from passing for a state already
        // set on the new device.
        memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
    }
    void TearDown() override { g_pd3dDevice = nullptr; }
    // The caller must keep the returned pointer in a variable: the pack is installed only while
    // that object lives, and a discarded result would uninstall it at once.
    std::unique_ptr<InstalledPack> Install(const std::vector<PackEntry>& entries) {
        return std::make_unique<InstalledPack>(BuildPack(entries));
    }
    const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    fake::RecordingDevice device;
};

TEST_F(ModelTest, BlendModesAndTintAtHalfFactor) {
    auto pack = Install({{"tri.singleobject", SingleObject(3, 1, {{0, 1}}, {"leaf.tga"})}, {"leaf.tga", TinyTga()}});
    CModel model;
    ASSERT_EQ(model.Load("tri.singleobject"), 0);
    ASSERT_NE(model.m_Mesh.m_pMaterials[0].m_pTexture, nullptr);
    struct Case {
        void (CModel::*draw)(const D3DMATRIX&, float, bool);
        DWORD factor, src, dest;
    };
    // Half of 255 is 127.5, cut to 127 or 0x7F. The plain and multiplied draws carry the factor in
    // alpha alone. The added draw blends ONE with ONE, where alpha has no part in the sum, so the
    // fade has to scale the colour channels as well.
    const Case cases[] = {
        {&CModel::Draw, 0x7FFFFFFF, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {&CModel::DrawMultiplied, 0x7FFFFFFF, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
        {&CModel::DrawAdded, 0x7F7F7F7F, D3DBLEND_ONE, D3DBLEND_ONE},
    };
    for (const Case& c : cases) {
        device.ClearRecord();
        (model.*c.draw)(kIdentity, 0.5f, true);
        ASSERT_EQ(device.Draws().size(), 1u);
        const fake::DrawSnapshot& d = device.Draws()[0];
        EXPECT_EQ(d.renderStates.at(D3DRS_TEXTUREFACTOR), c.factor);
        EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), c.dest);
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 1u);
        EXPECT_EQ(d.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(d.fvf, 0x102u);
        EXPECT_EQ(d.stream0Stride, 20u);
        EXPECT_EQ(d.textures[0], model.m_Mesh.m_pMaterials[0].m_pTexture);
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_MODULATE));
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_COLORARG2}), static_cast<DWORD>(D3DTA_TFACTOR));
        EXPECT_EQ(d.stageStates.at({0, D3DTSS_ALPHAOP}), static_cast<DWORD>(D3DTOP_MODULATE));
        // Disabling stage 1 ends the texture stages there, so nothing left on later stages can
        // affect the picture.
        EXPECT_EQ(d.stageStates.at({1, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_DISABLE));
    }
    // A tinted model scales every channel in the plain draw too.
    model.m_Color = 0xFF804020;
    device.ClearRecord();
    model.Draw(kIdentity, 0.5f, false);
    // Each channel is halved: FF to 7F, 80 to 40, 40 to 20 and 20 to 10. The last argument, now
    // false, turns the alpha test off.
    EXPECT_EQ(device.Draws().at(0).renderStates.at(D3DRS_TEXTUREFACTOR), 0x7F402010u);
    EXPECT_EQ(device.Draws().at(0).renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
}

TEST_F(ModelTest, EachMaterialRangeDrawsExactlyItsIndices) {
    // 472 faces: the first range 0..145, the second starts at index 438 with 326 triangles.
    auto pack = Install({{"two.singleobject", SingleObject(3, 472, {{0, 146}, {438, 326}}, {"a.tga", "b.tga"})},
                         {"a.tga", TinyTga()},
                         {"b.tga", TinyTga()}});
    CModel model;
    ASSERT_EQ(model.Load("two.singleobject"), 0);
    model.Draw(kIdentity, 1.0f, true);
    const std::vector<std::string> draws = device.Texts("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    // The arguments are triangle list, base vertex, lowest vertex, vertex count, start index and
    // triangle count. The first range uses 146 * 3 = 438 indices, just where the second begins,
    // and 438 + 326 * 3 = 1416 is the whole buffer of 472 faces.
    EXPECT_EQ(draws[0], "DrawIndexedPrimitive(4, 0, 0, 3, 0, 146)");
    EXPECT_EQ(draws[1], "DrawIndexedPrimitive(4, 0, 0, 3, 438, 326)");  // indices 438 to 1415
    EXPECT_EQ(device.Draws()[1].textures[0], model.m_Mesh.m_pMaterials[1].m_pTexture);
    EXPECT_NE(device.Draws()[0].textures[0], device.Draws()[1].textures[0]);
}

TEST_F(ModelTest, BadFilesLeaveTheModelEmptyAndDrawingNothing) {
    const std::vector<uint8_t> good = SingleObject(3, 2, {{0, 2}}, {"a.tga"});
    std::vector<uint8_t> badIndex = good;
    // The 10-byte header and three vertices of 20 bytes put the first face at offset 70. This
    // changes the low byte of its first index.
    badIndex[10 + 60] = 7;  // a face names vertex 7 of 3
    // The good file has 10 + 60 + 12 + 8 + 13 = 103 bytes. Half of that is 51, which breaks off
    // inside the vertices.
    const std::vector<uint8_t> shortFile(good.begin(), good.begin() + good.size() / 2);
    const std::vector<uint8_t> pastFaces = SingleObject(3, 2, {{3, 2}}, {"a.tga"});  // range ends at index 9 of 6
    auto pack = Install({{"half.singleobject", shortFile},
                         {"index.singleobject", badIndex},
                         {"range.singleobject", pastFaces},
                         {"none.singleobject", SingleObject(3, 2, {}, {})},
                         {"a.tga", TinyTga()}});
    for (const char* szName :
         {"missing.singleobject", "half.singleobject", "index.singleobject", "range.singleobject"}) {
        CModel model;
        EXPECT_EQ(model.Load(szName), 1) << szName;
        EXPECT_FALSE(model.Loaded()) << szName;
        // Drawing after a failed load must do nothing, so callers need not test the result of Load
        // first.
        model.Draw(kIdentity, 1.0f, true);
        model.DrawAdded(kIdentity, 1.0f, true);
    }
    EXPECT_EQ(device.Count("DrawIndexedPrimitive"), 0);
    // No buffer or texture may survive a failed load, including those made before the fault in the
    // file was found.
    EXPECT_EQ(device.LiveObjects(), 0);
    // No materials: the geometry loads and nothing is drawn.
    CModel none;
    EXPECT_EQ(none.Load("none.singleobject"), 0);
    EXPECT_TRUE(none.Loaded());
    none.Draw(kIdentity, 1.0f, true);
    EXPECT_EQ(device.Count("DrawIndexedPrimitive"), 0);
}

// Installs no pack, so the leaf and its picture come from the program's embedded one. The face
// count is in triangles, and the single material covers all six.
TEST_F(ModelTest, DeliveredLeafShapeLoadsWholly) {
    CModel leaf;
    ASSERT_EQ(leaf.Load("leaf01.singleobject"), 0);
    EXPECT_EQ(leaf.m_Mesh.m_VertexBuffer.m_nCount, 8u);
    EXPECT_EQ(leaf.m_Mesh.m_FaceBuffer.m_nCount, 6u);
    ASSERT_EQ(leaf.m_Mesh.m_nMaterialCount, 1u);
    EXPECT_EQ(leaf.m_Mesh.m_pMaterials[0].m_nStart, 0u);
    EXPECT_EQ(leaf.m_Mesh.m_pMaterials[0].m_nCount, 6u);
    EXPECT_NE(leaf.m_Mesh.m_pMaterials[0].m_pTexture, nullptr);
}

// ---- Tracks and clips on the fake clock ----

class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override { Win32Test::SetFakeClock(true, 0); }
    void TearDown() override { Win32Test::SetFakeClock(false); }
};

// The key is the elapsed time divided by 33, rounded down: 32 ms gives 0, 33 gives 1 and 32999
// gives 999. The start lies 256 ms before the 32-bit clock wraps, so the elapsed time comes out
// right only as an unsigned difference.
TEST_F(ClockTest, CameraKeyEvery33MsAndRestOnTheLast) {
    CameraTrack camera;
    ASSERT_EQ(camera.Load("camera/camera01.transobj"), 0);
    ASSERT_EQ(camera.m_nCount, 1001);
    const DWORD dwStart = 0xFFFFFF00u;  // the clock wraps during the track
    camera.Start(dwStart);
    camera.Update(dwStart + 32);
    EXPECT_EQ(camera.m_nIndex, 0);
    camera.Update(dwStart + 33);
    EXPECT_EQ(camera.m_nIndex, 1);
    camera.Update(dwStart + 32999);
    EXPECT_EQ(camera.m_nIndex, 999);
    EXPECT_TRUE(camera.m_bActive);
    // The last sample is reached at 33,000 ms; the next key past the end stops the track there.
    camera.Update(dwStart + 33000);
    EXPECT_EQ(camera.m_nIndex, 1000);
    // 33033 / 33 is 1001, one past the last of the 1001 samples. The track goes inactive and keeps
    // index 1000 instead of reading beyond its data.
    camera.Update(dwStart + 33033);
    EXPECT_EQ(camera.m_nIndex, 1000);
    EXPECT_FALSE(camera.m_bActive);
    // Kept to show that an update long after the end leaves the resting view unchanged, byte for
    // byte.
    const D3DMATRIX view = camera.m_View;
    camera.Update(dwStart + 40000);
    EXPECT_EQ(camera.m_nIndex, 1000);
    EXPECT_EQ(memcmp(&view, &camera.m_View, sizeof(view)), 0);
}

// The key is the clock divided by 50, modulo the number of keys, with no start time involved:
// 1000050 / 50 = 20001 gives key 1, and 49999 / 50 = 999 is the last key before the path repeats.
TEST_F(ClockTest, TrajectoryKeyFollowsTheClockItself) {
    TrajectoryTrack path;
    ASSERT_EQ(path.Load("duck_traectory.transobj"), 0);
    ASSERT_EQ(path.m_nCount, 1000);
    const struct {
        DWORD now;
        int32_t key;
    } cases[] = {{1000000, 0}, {1000049, 0}, {1000050, 1}, {49999, 999}, {350, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(TrajectoryTrack::Key(c.now, path.m_nCount), c.key) << c.now;
        // The paths lie one after another in a single array, so path 1 begins 1000 matrices in.
        EXPECT_EQ(path.At(1, c.now), path.m_pMatrices + 1000 + c.key) << c.now;
    }
}

// The order of the clock values matters, because each Step is measured against the one that last
// advanced the clip. At 1031 only 31 ms have passed and the frame stays; at 1032 it moves on.
TEST_F(ClockTest, ClipStepsOneFrameEvery32MsAndWraps) {
    CAnimClip clip;
    ASSERT_EQ(clip.Load("duck_plavat.anim"), 0);
    ASSERT_EQ(clip.m_nFrames, 10);
    ASSERT_EQ(clip.m_nBones, 13);
    Win32Test::SetFakeClock(true, 1000);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 1u);
    EXPECT_TRUE(clip.m_bStarted);
    Win32Test::SetFakeClock(true, 1031);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 1u);
    EXPECT_FALSE(clip.m_bWrapped);
    Win32Test::SetFakeClock(true, 1032);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 2u);
    // A long gap still advances one frame only.
    Win32Test::SetFakeClock(true, 9000);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 3u);
    // A frame is a run of 13 matrices, one for each bone, so frame 3 starts at matrix 39.
    EXPECT_EQ(clip.Frame(), clip.m_pMatrices + 3 * 13);

    // Jumps to the last of the ten frames, so the next step has to wrap to 0.
    clip.m_nFrame = 9;
    Win32Test::SetFakeClock(true, 9032);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 0u);
    EXPECT_TRUE(clip.m_bWrapped);
    Win32Test::SetFakeClock(true, 9064);
    clip.Step();
    EXPECT_EQ(clip.m_nFrame, 1u);
    // The wrap flag lasts only until the next step that advances the clip, so code that reacts to
    // a finished cycle must read it before then.
    EXPECT_FALSE(clip.m_bWrapped);
}

}  // namespace
