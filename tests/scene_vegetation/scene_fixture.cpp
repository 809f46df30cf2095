/*
 * Sets up the shared scene state for the vegetation and spray tests, reads back what the code
 * under test wrote, and builds small packs. SetUp and TearDown install and clear the device, clock
 * and loop counters around each test. The readers copy a fake buffer's bytes into typed vectors.
 * Bytes builds file contents that ScopedPack packs and installs as the resource table.
 */
#include "support/TestPack.h"
#include "scene_fixture.h"

#include <cstring>

#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/SaverCore.h"
#include "platform/win32/win32_testhooks.h"

void SceneTest::SetUp() {
    g_pd3dDevice = &m_Device;
    memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
    Win32Test::SetFakeClock(true, 1000);
    // The middle counter starts odd, the parity on which trees are posed.
    LoopTick = {0, 1, 0};
}

void SceneTest::TearDown() {
    g_pd3dDevice = nullptr;
    Win32Test::SetFakeClock(false);
    LoopTick = {0, 0, 0};
}

std::vector<Vertex5> ReadVertices(IDirect3DVertexBuffer9* pBuffer) {
    std::vector<uint8_t>& bytes = static_cast<fake::FakeVertexBuffer*>(pBuffer)->Bytes();
    std::vector<Vertex5> out(bytes.size() / sizeof(Vertex5));
    memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex5));
    return out;
}

std::vector<uint16_t> ReadIndices(IDirect3DIndexBuffer9* pBuffer) {
    std::vector<uint8_t>& bytes = static_cast<fake::FakeIndexBuffer*>(pBuffer)->Bytes();
    std::vector<uint16_t> out(bytes.size() / 2);
    memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

int DiscardCount(IDirect3DVertexBuffer9* pBuffer) {
    return static_cast<fake::FakeVertexBuffer*>(pBuffer)->DiscardCount();
}

Bytes& Bytes::U8(uint32_t x) {
    v.push_back(uint8_t(x));
    return *this;
}
// The low byte goes first: 0x0102 is written as 02 01.
Bytes& Bytes::U16(uint32_t x) { return U8(x).U8(x >> 8); }
Bytes& Bytes::U32(uint32_t x) { return U16(x & 0xFFFF).U16(x >> 16); }
Bytes& Bytes::F32(float f) {
    uint32_t x;
    memcpy(&x, &f, 4);
    return U32(x);
}
Bytes& Bytes::Matrix(const D3DMATRIX& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) F32(m.m[r][c]);
    return *this;
}

ScopedPack::ScopedPack(const std::vector<Entry>& entries) {
    std::vector<TestPackEntry> packed;
    for (const Entry& e : entries) packed.push_back({e.name, e.data});
    m_Image = BuildTestPack(packed);
    // Static because the table is passed by address and used after the constructor returns. It
    // points into m_Image and is shared, so only one pack can be installed at a time.
    static Win32ResourceEntry entry;
    entry = {0, "CustomData", 454, m_Image.data(), m_Image.data() + m_Image.size()};
    Win32Test::SetResourceTable(&entry, 1);
}

ScopedPack::~ScopedPack() { Win32Test::SetResourceTable(nullptr, 0); }
