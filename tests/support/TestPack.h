// Packs for tests that install one of their own, written by the artwork generator's pack builder:
// stored entries in the archive layout the pack reader expects, every header and file checksum correct.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestPackEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool folder = false;
};

// Marker, main header, one stored file block per entry, no end block.
std::vector<uint8_t> BuildTestPack(const std::vector<TestPackEntry>& entries);
