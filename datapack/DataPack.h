// Name-to-bytes access to the embedded data pack (resource CustomData 454).
#pragma once

#include <cstdint>

struct PackMemoryFile {
    const uint8_t* m_pData;  // first byte of the archive image; null when the resource is missing
    uint32_t m_nSize;        // length of the image
    uint32_t m_nOffset;      // read cursor; every request sets it to 0 first
};

// Builds the record of resource CustomData 454 ({null, 0, 0} when it is missing).
PackMemoryFile PackMemoryFileFromResource();

// Extracts a named entry into a new malloc buffer that the caller frees. Returns 1 on success;
// on failure *ppBytes is null and *pnSize 0.
int PackExtractFile(const char* szPassword, const char* szName, uint8_t** ppBytes, uint32_t* pnSize,
                    PackMemoryFile* pFile);

// PackExtractFile on the program's own pack with an empty password.
int PackLoadFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize);
// PackLoadFile for an entry the pack may lack, tried before another: a miss is no failure.
int PackTryLoadFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize);

// The entries that could not be read since the last call (PackTryLoadFile's misses aside), for one line about them: how
// many, and the name the first was asked for.
struct PackFailures {
    uint32_t m_nCount;
    char m_szFirst[260];
};
// Returns the failures recorded since the last call and starts a new record.
PackFailures PackTakeFailures();
