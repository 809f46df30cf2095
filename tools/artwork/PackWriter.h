// Writes the data pack: an archive in the RAR 1.5..2.x block layout with stored entries only.
// The builder is header-only so that tests build their packs with it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "art_entry.h"

// Marker and main header (size 13, flags 0) at construction, then one stored file block per
// Add, no end block; every header and file CRC correct, one fixed time stamp.
class PackBuilder {
  public:
    PackBuilder() : m_Out{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00} {
        const size_t start = m_Out.size();
        Put16(m_Out, 0);
        m_Out.push_back(0x73);
        Put16(m_Out, 0);
        Put16(m_Out, 13);
        Put16(m_Out, 0);
        Put32(m_Out, 0);
        StoreHeadCrc(start);
    }

    // A folder entry has no data.
    void Add(const std::string& name, const std::vector<uint8_t>& data, bool bFolder) {
        const size_t start = m_Out.size();
        Put16(m_Out, 0);
        m_Out.push_back(0x74);
        Put16(m_Out, bFolder ? 0x80E0 : 0x8040);
        Put16(m_Out, static_cast<uint32_t>(32 + name.size()));
        Put32(m_Out, static_cast<uint32_t>(data.size()));
        Put32(m_Out, static_cast<uint32_t>(data.size()));
        m_Out.push_back(2);  // host OS
        Put32(m_Out, Crc32(data.data(), data.size()));
        Put32(m_Out, kFixedTime);
        m_Out.push_back(20);    // unpack version
        m_Out.push_back(0x30);  // stored
        Put16(m_Out, static_cast<uint32_t>(name.size()));
        Put32(m_Out, bFolder ? 0x10 : 0x20);
        m_Out.insert(m_Out.end(), name.begin(), name.end());
        StoreHeadCrc(start);
        m_Out.insert(m_Out.end(), data.begin(), data.end());
    }

    const std::vector<uint8_t>& Bytes() const { return m_Out; }

  private:
    // 2026-10-17 12:00:00 as a DOS date and time; fixed so every build writes the same bytes.
    static constexpr uint32_t kFixedTime = ((2026 - 1980) << 25) | (10 << 21) | (17 << 16) | (12 << 11);

    // HEAD_CRC: low 16 bits of the CRC-32 from HEAD_TYPE to the end of the header.
    void StoreHeadCrc(size_t start) {
        const uint32_t crc = Crc32(m_Out.data() + start + 2, m_Out.size() - start - 2);
        m_Out[start] = static_cast<uint8_t>(crc);
        m_Out[start + 1] = static_cast<uint8_t>(crc >> 8);
    }

    std::vector<uint8_t> m_Out;
};

// Folder entries are those with `folder` set; their data is empty.
struct PackItem {
    ArtEntry entry;
    bool folder = false;
};

// The generator's pack of all its items, in order.
std::vector<uint8_t> WritePack(const std::vector<PackItem>& items);
