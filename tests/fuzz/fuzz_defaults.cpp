// The defaults text: parsed, every key of the record looked up and applied.
#include <cstring>

#include "FuzzSupport.h"
#include "settings/Settings.h"

// Parses the raw bytes into the global table, checks its bounds, then applies it to a zeroed
// settings record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    ParseDefaultsText(reinterpret_cast<const char*>(pData), static_cast<uint32_t>(nSize));
    // Checked first, because the loop below indexes the entries by this count.
    if (g_DefaultsTable.m_nCount < 0 || g_DefaultsTable.m_nCount > DefaultsTable::kCapacity) __builtin_trap();
    // A length equal to the array size already means the terminator is missing.
    for (int32_t i = 0; i < g_DefaultsTable.m_nCount; ++i)
        if (std::strlen(g_DefaultsTable.m_Entries[i].szKey) >= sizeof(g_DefaultsTable.m_Entries[i].szKey) ||
            std::strlen(g_DefaultsTable.m_Entries[i].szValue) >= sizeof(g_DefaultsTable.m_Entries[i].szValue))
            __builtin_trap();
    SaverSettings live = {};
    ApplyDefaults(&live);
    FindDefault("main_web_site_url");
    return 0;
}
