// Shared pieces of the fuzz targets: a pack image built around one fuzzed entry and installed as
// the program's resource 454, a recording device as the current device, and quiet message boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// An archive of stored entries in the block layout the reader expects, with correct checksums.
std::vector<uint8_t> BuildPack(const std::vector<Entry>& entries);

// Installs the pack as the only resource (CustomData 454); the image is kept until the next call.
void InstallPack(std::vector<uint8_t> image);

// Installs a pack that holds the bytes under the name, plus a tiny picture under "fuzz.tga" so
// texture loads on the way take their successful path too.
void InstallSingleEntry(const char* szName, const uint8_t* pData, size_t nSize);

// Sets up once per process: recording device as g_pd3dDevice, fake clock, message boxes counted
// instead of shown. Later calls forget what the device recorded so memory stays flat.
void Prepare();

// Message boxes seen since the process started.
int MessageBoxCount();

// A 2 x 2 uncompressed 32-bit TGA.
std::vector<uint8_t> TinyTga();

}  // namespace fuzz
