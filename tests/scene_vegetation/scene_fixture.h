// What the vegetation and spray tests share: a recording device installed as the scene's device
// with a fresh stage cache and a fake clock, buffer readers, and small packs built in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "platform/d3d9/d3d9.h"

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fake::RecordingDevice m_Device;
};

// One vertex of FVF 0x102.
struct Vertex5 {
    float x, y, z, u, v;
};

std::vector<Vertex5> ReadVertices(IDirect3DVertexBuffer9* pBuffer);
std::vector<uint16_t> ReadIndices(IDirect3DIndexBuffer9* pBuffer);
int DiscardCount(IDirect3DVertexBuffer9* pBuffer);

// A pack of stored entries, installed as the program's pack while the object lives.
class ScopedPack {
  public:
    struct Entry {
        std::string name;
        std::vector<uint8_t> data;
    };
    explicit ScopedPack(const std::vector<Entry>& entries);
    ~ScopedPack();

  private:
    std::vector<uint8_t> m_Image;
};

// Little-endian writers for the asset files of the small packs.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& U8(uint32_t x);
    Bytes& U16(uint32_t x);
    Bytes& U32(uint32_t x);
    Bytes& F32(float f);
    Bytes& Matrix(const D3DMATRIX& m);
};
