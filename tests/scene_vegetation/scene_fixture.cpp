#include "scene_fixture.h"

#include <cstring>

#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/SaverCore.h"
#include "platform/win32/win32_testhooks.h"

void SceneTest::SetUp() {
    g_pd3dDevice = &m_Device;
    memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
    Win32Test::SetFakeClock(true, 1000);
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

namespace {

uint32_t Crc32(const std::vector<uint8_t>& v, size_t from, size_t to) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < to; ++i) {
        crc ^= v[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void SetHeaderCrc(std::vector<uint8_t>& v, size_t start) {
    const uint32_t crc = Crc32(v, start + 2, v.size());
    v[start] = uint8_t(crc);
    v[start + 1] = uint8_t(crc >> 8);
}

}  // namespace

Bytes& Bytes::U8(uint32_t x) {
    v.push_back(uint8_t(x));
    return *this;
}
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

// The archive layout of the program's pack: marker, main header, stored file blocks.
ScopedPack::ScopedPack(const std::vector<Entry>& entries) {
    Bytes b;
    for (uint8_t x : {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}) b.U8(x);
    size_t start = b.v.size();
    b.U16(0).U8(0x73).U16(0).U16(13).U16(0).U32(0);
    SetHeaderCrc(b.v, start);
    for (const Entry& e : entries) {
        start = b.v.size();
        const uint32_t nSize = uint32_t(e.data.size());
        b.U16(0).U8(0x74).U16(0x8000).U16(uint32_t(32 + e.name.size())).U32(nSize).U32(nSize).U8(2);
        b.U32(Crc32(e.data, 0, e.data.size())).U32(0x5A8E6000).U8(20).U8(0x30).U16(uint32_t(e.name.size())).U32(0x20);
        b.v.insert(b.v.end(), e.name.begin(), e.name.end());
        SetHeaderCrc(b.v, start);
        b.v.insert(b.v.end(), e.data.begin(), e.data.end());
    }
    m_Image = std::move(b.v);
    static Win32ResourceEntry entry;
    entry = {0, "CustomData", 454, m_Image.data(), m_Image.data() + m_Image.size()};
    Win32Test::SetResourceTable(&entry, 1);
}

ScopedPack::~ScopedPack() { Win32Test::SetResourceTable(nullptr, 0); }
