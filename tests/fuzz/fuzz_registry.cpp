// The settings file of the registry store: whatever a file holds is read leniently, and what the
// writer makes of the result reads back to the same text.
#include <string>

#include "platform/win32/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    RegistryStore::Hive hive;
    if (!RegistryStore::ParseText(reinterpret_cast<const char*>(pData), nSize, &hive)) {
        if (!hive.keys.empty()) __builtin_trap();
        return 0;
    }
    const std::string strText = RegistryStore::FormatText(hive);
    RegistryStore::Hive again;
    if (!RegistryStore::ParseText(strText.data(), strText.size(), &again)) __builtin_trap();
    if (RegistryStore::FormatText(again) != strText) __builtin_trap();
    return 0;
}
