// Writes the data pack: an archive in the RAR 1.5..2.x block layout with stored entries only.
#pragma once

#include <cstdint>
#include <vector>

#include "art_entry.h"

// Folder entries are those with `folder` set; their data is empty.
struct PackItem {
    ArtEntry entry;
    bool folder = false;
};

// Marker, main header (size 13, flags 0), one stored file block per item, no end block.
std::vector<uint8_t> WritePack(const std::vector<PackItem>& items);
