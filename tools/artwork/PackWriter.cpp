// The pack writer: stored file blocks with correct header and file CRCs and a fixed time stamp.
#include "PackWriter.h"

#include "ArtCommon.h"

namespace {

// 2026-10-17 12:00:00 as a DOS date and time; fixed so every build writes the same bytes.
constexpr uint32_t kFixedTime = ((2026 - 1980) << 25) | (10 << 21) | (17 << 16) | (12 << 11);

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// HEAD_CRC: low 16 bits of the CRC-32 from HEAD_TYPE to the end of the header.
void StoreHeadCrc(std::vector<uint8_t>& v, size_t start) {
    const uint32_t crc = Crc32(v.data() + start + 2, v.size() - start - 2);
    v[start] = static_cast<uint8_t>(crc);
    v[start + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

std::vector<uint8_t> WritePack(const std::vector<PackItem>& items) {
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    size_t start = out.size();
    Put16(out, 0);
    out.push_back(0x73);
    Put16(out, 0);
    Put16(out, 13);
    Put16(out, 0);
    Put32(out, 0);
    StoreHeadCrc(out, start);

    for (const PackItem& item : items) {
        const std::vector<uint8_t>& data = item.entry.bytes;
        const std::string& name = item.entry.name;
        start = out.size();
        Put16(out, 0);
        out.push_back(0x74);
        Put16(out, item.folder ? 0x80E0 : 0x8040);
        Put16(out, static_cast<uint32_t>(32 + name.size()));
        Put32(out, static_cast<uint32_t>(data.size()));
        Put32(out, static_cast<uint32_t>(data.size()));
        out.push_back(2);  // host OS
        Put32(out, Crc32(data.data(), data.size()));
        Put32(out, kFixedTime);
        out.push_back(20);    // unpack version
        out.push_back(0x30);  // stored
        Put16(out, static_cast<uint32_t>(name.size()));
        Put32(out, item.folder ? 0x10 : 0x20);
        out.insert(out.end(), name.begin(), name.end());
        StoreHeadCrc(out, start);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}
