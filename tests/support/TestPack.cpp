/*
 * Adds the entries to a pack builder in order and returns its bytes.
 */
#include "TestPack.h"

#include "tools/artwork/PackWriter.h"

std::vector<uint8_t> BuildTestPack(const std::vector<TestPackEntry>& entries) {
    PackBuilder pack;
    for (const TestPackEntry& e : entries) pack.Add(e.name, e.bytes, e.folder);
    return pack.Bytes();
}
