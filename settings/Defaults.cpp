// The settings defaults: the built-in record, the embedded defaults text (resource CustomData 470)
// parsed into a key/value table, and the lookups that fill the record from it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"
#include "Settings.h"
#include "SettingsTable.h"

// Built-in defaults, set before any constructor runs; a key missing from the defaults text keeps
// its value from here.
constinit SaverSettings g_DefaultSettings = BuiltInCoreDefaults();

constinit SaverSceneSettings g_SceneSettings = BuiltInSceneDefaults();

char g_szWebSiteUrl[512] = "https://www.example.com/fellumbra/";

DefaultsTable g_DefaultsTable;

namespace {

const int kDefaultsResourceId = 470;

// "неправильный формат файла def_settings.txt" and "Не найден параметр в файле def_settings.txt"
// in Windows-1251.
const char kWrongFormatText[] =
    "\xED\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0 "
    "def_settings.txt";
const char kMissingKeyText[] =
    "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xE2 \xF4\xE0\xE9\xEB\xE5 "
    "def_settings.txt";

// False while no defaults text could be found at all: lookups then fall back quietly instead of
// reporting every key as missing.
bool s_bHaveText = true;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualLowered(const char* a, const char* b) {
    size_t n = std::strlen(a);
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Copies at most nSize - 1 bytes and terminates.
void CopyCut(char* szDst, size_t nSize, const char* pSrc, size_t nLength) {
    if (nLength >= nSize) nLength = nSize - 1;
    std::memcpy(szDst, pSrc, nLength);
    szDst[nLength] = '\0';
}

void AppendEntry(const char* pKey, size_t nKey, const char* pValue, size_t nValue) {
    DefaultsTable::Entry& e = g_DefaultsTable.m_Entries[g_DefaultsTable.m_nCount];
    CopyCut(e.szKey, sizeof(e.szKey), pKey, nKey);
    CopyCut(e.szValue, sizeof(e.szValue), pValue, nValue);
    ++g_DefaultsTable.m_nCount;
}

// The value a key has when the defaults text lacks it: its row's built-in default, as the text
// would state it.
int32_t BuiltInDefault(const char* szKey) {
    for (const SettingRow& row : kSettingRows) {
        if (row.szDefaultsKey == nullptr || !EqualLowered(row.szDefaultsKey, szKey)) continue;
        return row.defaultRule == DEFAULT_INVERTED ? (row.nDefault == 0 ? 1 : 0) : row.nDefault;
    }
    return 0;
}

// Sets the fields of the rows in the order of the defaults, each from its key of the text (or
// its built-in default when it has no key); with bSceneOnly only the scene group.
void ApplyDefaultRows(bool bSceneOnly) {
    for (size_t i = 0; i < kDefaultsOrder.nCount; ++i) {
        const SettingRow& row = *kDefaultsOrder.pRows[i];
        if (bSceneOnly && !row.field.InScene()) continue;
        int32_t n = row.szDefaultsKey != nullptr ? DefaultInt(row.szDefaultsKey) : row.nDefault;
        if (row.defaultRule == DEFAULT_NOT_ZERO) n = n != 0 ? 1 : 0;
        if (row.defaultRule == DEFAULT_INVERTED) n = n == 0 ? 1 : 0;
        row.field.Set(g_DefaultSettings, g_SceneSettings, n);
    }
}

int32_t ConvertValue(const char* szValue) {
    if (std::strcmp(szValue, "true") == 0) return 1;
    if (std::strcmp(szValue, "false") == 0) return 0;
    return int32_t(std::atoi(szValue));
}

}  // namespace

void ParseDefaultsText(const char* pText, uint32_t nSize) {
    g_DefaultsTable.m_nCount = 0;
    s_bHaveText = true;
    if (!pText) return;
    const char* p = pText;
    const char* pEnd = pText + nSize;
    std::string strLine;
    while (p < pEnd && g_DefaultsTable.m_nCount < DefaultsTable::kCapacity) {
        // A line ends at CR (with an LF after it) or at the end; a lone LF does not end a line.
        const char* pLineEnd = p;
        while (pLineEnd < pEnd && *pLineEnd != '\r') ++pLineEnd;
        const char* pLine = p;
        p = pLineEnd;
        if (p < pEnd && *p == '\r') ++p;
        if (p < pEnd && *p == '\n') ++p;

        // Drop every byte that is 32 or less as a signed byte: controls, blanks and all of 0x80..0xFF.
        strLine.clear();
        for (const char* q = pLine; q < pLineEnd; ++q)
            if (static_cast<signed char>(*q) > 32) strLine.push_back(*q);

        size_t nSemicolon = strLine.find(';');
        if (nSemicolon != std::string::npos) strLine.resize(nSemicolon);
        if (strLine.empty()) continue;

        size_t nEquals = strLine.find('=');
        if (nEquals == std::string::npos) {
            MessageBoxA(nullptr, kWrongFormatText, "", MB_OK);
            AppendEntry(strLine.data(), strLine.size(), strLine.data(), strLine.size());
            continue;
        }
        AppendEntry(strLine.data(), nEquals, strLine.data() + nEquals + 1, strLine.size() - nEquals - 1);
    }
}

void LoadDefaultsText() {
    HMODULE hModule = GetModuleHandleA(nullptr);
    HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(kDefaultsResourceId), "CustomData");
    HGLOBAL hData = hInfo ? LoadResource(hModule, hInfo) : nullptr;
    const char* pText = hData ? static_cast<const char*>(LockResource(hData)) : nullptr;
    DWORD nSize = hInfo ? SizeofResource(hModule, hInfo) : 0;
    if (!pText || nSize == 0) {
        // No text to read: the built-in defaults stand, without a message for every key.
        g_DefaultsTable.m_nCount = 0;
        s_bHaveText = false;
        return;
    }
    ParseDefaultsText(pText, nSize);
    if (const char* szUrl = FindDefault("main_web_site_url"))
        CopyCut(g_szWebSiteUrl, sizeof(g_szWebSiteUrl), szUrl, std::strlen(szUrl));
}

const char* FindDefault(const char* szKey) {
    if (!szKey) return nullptr;
    for (int32_t i = 0; i < g_DefaultsTable.m_nCount; ++i)
        if (EqualLowered(g_DefaultsTable.m_Entries[i].szKey, szKey)) return g_DefaultsTable.m_Entries[i].szValue;
    if (s_bHaveText) {
        char szLowered[256];
        size_t n = 0;
        for (; szKey[n] && n < sizeof(szLowered) - 1; ++n) szLowered[n] = LowerAscii(szKey[n]);
        szLowered[n] = '\0';
        MessageBoxA(nullptr, kMissingKeyText, szLowered, MB_OK);
    }
    return nullptr;
}

int32_t DefaultInt(const char* szKey) {
    const char* szValue = FindDefault(szKey);
    return szValue ? ConvertValue(szValue) : BuiltInDefault(szKey);
}

void ApplyDefaults(SaverSettings* pLive) {
    ApplyDefaultRows(false);
    if (pLive) *pLive = g_DefaultSettings;
}

void ApplySceneDefaults() { ApplyDefaultRows(true); }
