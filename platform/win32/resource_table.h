// One embedded resource: its type (a number for the numbered types, else 0 and a name), its id and bytes.
#pragma once

#include <cstddef>

struct Win32ResourceEntry {
    int nTypeNumber;
    const char* szTypeName;
    int nId;
    const unsigned char* pBegin;
    const unsigned char* pEnd;
};

// Defined by the executable's generated resource table; a program without one has no resources.
extern "C" const Win32ResourceEntry* fellumbra_resource_table(size_t* pCount) __attribute__((weak));
