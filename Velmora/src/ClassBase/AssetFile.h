// The bytes of one data-pack entry with bounded reads: every loader checks that the entry is as
// long as its own counts promise before it copies anything.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datapack/DataPack.h"

class AssetFile {
  public:
    // bCounted false: a second reader of an entry that another loader already reads, whose miss
    // that loader reports.
    explicit AssetFile(const char* szName, bool bCounted = true) {
        if (bCounted)
            PackLoadFile(szName, &m_pBytes, &m_nSize);
        else
            PackTryLoadFile(szName, &m_pBytes, &m_nSize);
    }
    ~AssetFile() { free(m_pBytes); }
    AssetFile(const AssetFile&) = delete;
    AssetFile& operator=(const AssetFile&) = delete;

    bool Loaded() const { return m_pBytes != nullptr && m_nSize != 0; }
    uint32_t Size() const { return m_nSize; }
    const uint8_t* Bytes() const { return m_pBytes; }

    // True when nBytes bytes exist from nOffset on (64-bit arithmetic, so counts cannot wrap).
    bool Has(uint64_t nOffset, uint64_t nBytes) const { return m_pBytes != nullptr && nOffset + nBytes <= m_nSize; }

    // Copies nBytes from nOffset; false (and nothing copied) when they are not all there.
    bool Read(uint64_t nOffset, void* pOut, uint64_t nBytes) const {
        if (!Has(nOffset, nBytes)) return false;
        if (nBytes != 0) memcpy(pOut, m_pBytes + nOffset, static_cast<size_t>(nBytes));
        return true;
    }
    template <typename T>
    bool ReadValue(uint64_t nOffset, T* pOut) const {
        return Read(nOffset, pOut, sizeof(T));
    }

  private:
    uint8_t* m_pBytes = nullptr;
    uint32_t m_nSize = 0;
};
