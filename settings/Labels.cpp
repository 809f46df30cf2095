// The label table: the embedded label text kept line by line, and the lookup of a value by its key line.
#include "Labels.h"

#include "platform/win32/win32.h"

#include <cstring>

LabelTable g_LabelTable;
char g_AboutLines[ABOUT_LINE_COUNT][512];

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits the about text at each '%' into the about lines; a text with more breaks than lines
// keeps the first lines and drops the rest.
void BuildAboutLines() {
    std::memset(g_AboutLines, 0, sizeof(g_AboutLines));
    const char* szText = FindLabel("about_window_text");
    int nLine = 0;
    size_t nLen = 0;
    for (const char* p = szText; *p; ++p) {
        if (*p == '%') {
            if (++nLine >= ABOUT_LINE_COUNT) break;
            nLen = 0;
            continue;
        }
        if (nLen + 1 < sizeof(g_AboutLines[0])) g_AboutLines[nLine][nLen++] = *p;
    }
}

}  // namespace

void ParseLabelText(const char* pText, uint32_t nSize) {
    std::memset(&g_LabelTable, 0, sizeof(g_LabelTable));
    const char* p = pText;
    const char* pEnd = pText ? pText + nSize : pText;
    while (p < pEnd && g_LabelTable.m_nCount < LabelTable::kCapacity) {
        char* szLine = g_LabelTable.m_Lines[g_LabelTable.m_nCount];
        size_t nLen = 0;
        // CR and NUL bytes are dropped and LF ends the line, so CR LF and LF alone read alike.
        // A line longer than a table line keeps its beginning.
        while (p < pEnd) {
            char c = *p++;
            if (c == '\n') break;
            if (c == '\r' || c == '\0') continue;
            if (nLen + 1 < LabelTable::kLineSize) szLine[nLen++] = c;
        }
        szLine[nLen] = '\0';
        // Key lines are kept in lower case between their first and last byte.
        if (szLine[0] == '#')
            for (size_t i = 1; i + 1 < nLen; ++i) szLine[i] = LowerAscii(szLine[i]);
        ++g_LabelTable.m_nCount;
    }
    BuildAboutLines();
}

void LoadLabelText() {
    HMODULE hModule = GetModuleHandleA(nullptr);
    HRSRC hRes = FindResourceA(hModule, MAKEINTRESOURCEA(475), "CustomData");
    const char* pText = nullptr;
    DWORD nSize = 0;
    if (hRes) {
        pText = static_cast<const char*>(LockResource(LoadResource(hModule, hRes)));
        nSize = pText ? SizeofResource(hModule, hRes) : 0;
    }
    ParseLabelText(pText, nSize);
}

const char* FindLabel(const char* szKey) {
    char szLower[LabelTable::kLineSize];
    size_t nKey = 0;
    for (; szKey && szKey[nKey] && nKey + 1 < sizeof(szLower); ++nKey) szLower[nKey] = LowerAscii(szKey[nKey]);
    szLower[nKey] = '\0';
    // The last line has no value line after it and is never matched.
    for (int i = 0; i + 1 < g_LabelTable.m_nCount; ++i) {
        const char* szLine = g_LabelTable.m_Lines[i];
        if (szLine[0] != '#') continue;
        const size_t nLine = std::strlen(szLine);
        // One byte after the key (its closing '#') is allowed, not required.
        if (nLine <= nKey + 2 && nLine >= nKey + 1 && std::memcmp(szLine + 1, szLower, nKey) == 0)
            return g_LabelTable.m_Lines[i + 1];
    }
    return "";
}
