// One entry of the generated data pack: its name as stored (mixed case, '\' separators) and bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArtEntry {
    std::string name;
    std::vector<uint8_t> bytes;
};
