// The label text: parsed, the dialogs' keys looked up, the about lines built.
#include <cstring>

#include "FuzzSupport.h"
#include "settings/Labels.h"

// Parses the input into the global label table, then requires each lookup to give a terminated
// string shorter than kLineSize.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    ParseLabelText(reinterpret_cast<const char*>(pData), static_cast<uint32_t>(nSize));
    if (g_LabelTable.m_nCount < 0 || g_LabelTable.m_nCount > LabelTable::kCapacity) __builtin_trap();
    // Whatever the text defines, even the empty key and "#" must yield a string, never null.
    for (const char* szKey : {"screensaver_configuration", "ok", "show_fps", "about", "about_window_text", "", "#"}) {
        const char* szValue = FindLabel(szKey);
        if (szValue == nullptr || std::strlen(szValue) >= LabelTable::kLineSize) __builtin_trap();
    }
    for (const char* szLine : g_AboutLines)
        if (std::strlen(szLine) >= sizeof(g_AboutLines[0])) __builtin_trap();
    return 0;
}
