// The label table: every text of the configuration dialog and the about box, by key.
#pragma once

#include <cstdint>

struct LabelTable {
    enum { kCapacity = 200, kLineSize = 512 };
    char m_Lines[kCapacity][kLineSize];
    int32_t m_nCount;
};
extern LabelTable g_LabelTable;

enum { ABOUT_LINE_COUNT = 7 };
extern char g_AboutLines[ABOUT_LINE_COUNT][512];

// Reads resource CustomData 475 into the table and builds the about lines.
void LoadLabelText();
// Parses the given bytes into the table (emptied first) and builds the about lines.
void ParseLabelText(const char* pText, uint32_t nSize);
// The value line of a key (ASCII case ignored); an empty text when the key is missing.
const char* FindLabel(const char* szKey);
