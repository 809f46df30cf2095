/*
 * Feeds items in order to PackBuilder and returns its finished bytes.
 */
#include "PackWriter.h"

std::vector<uint8_t> WritePack(const std::vector<PackItem>& items) {
    PackBuilder pack;
    for (const PackItem& item : items) pack.Add(item.entry.name, item.entry.bytes, item.folder);
    return pack.Bytes();
}
