#include "TestPack.h"

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// The low 16 bits of the CRC of a block's header from its type byte on.
void StoreHeadCrc(std::vector<uint8_t>& v, size_t start) {
    const uint32_t crc = TestPackCrc32(v.data() + start + 2, v.size() - start - 2);
    v[start] = static_cast<uint8_t>(crc);
    v[start + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

uint32_t TestPackCrc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> BuildTestPack(const std::vector<TestPackEntry>& entries) {
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    size_t start = out.size();
    Put16(out, 0);
    out.push_back(0x73);
    Put16(out, 0);
    Put16(out, 13);
    Put16(out, 0);
    Put32(out, 0);
    StoreHeadCrc(out, start);
    for (const TestPackEntry& e : entries) {
        start = out.size();
        Put16(out, 0);
        out.push_back(0x74);
        Put16(out, e.folder ? 0x80E0 : 0x8040);
        Put16(out, static_cast<uint32_t>(32 + e.name.size()));
        Put32(out, static_cast<uint32_t>(e.bytes.size()));
        Put32(out, static_cast<uint32_t>(e.bytes.size()));
        out.push_back(2);
        Put32(out, TestPackCrc32(e.bytes.data(), e.bytes.size()));
        Put32(out, 0x5A510000u);
        out.push_back(20);
        out.push_back(0x30);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put32(out, e.folder ? 0x10 : 0x20);
        out.insert(out.end(), e.name.begin(), e.name.end());
        StoreHeadCrc(out, start);
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}
