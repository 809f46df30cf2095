// Reader of the embedded data pack: an archive in the RAR 1.5..2.x block layout whose entries
// are stored uncompressed. Every request walks the block headers from the first byte.
#include "datapack/DataPack.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"

namespace {

constexpr uint32_t kPackResourceId = 454;
constexpr uint32_t kMaxName = 259;
constexpr uint32_t kWindowSize = 0x100000;

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kTypeFile = 0x74;
constexpr uint8_t kTypeEnd = 0x77;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kFlagEncrypted = 0x0004;
constexpr uint16_t kFlagLongBlock = 0x8000;
constexpr uint8_t kMethodStored = 0x30;

// The 32 fixed bytes of a file block.
struct FileHeader {
    uint16_t headCrc;
    uint8_t headType;
    uint16_t headFlags;
    uint16_t headSize;
    uint32_t packSize;
    uint32_t unpSize;
    uint8_t hostOs;
    uint32_t fileCrc;
    uint32_t ftime;
    uint8_t unpVer;
    uint8_t method;
    uint16_t nameSize;
    uint32_t attr;
};

// The reader's one module-level state; requests must not overlap.
struct ReaderState {
    char szName[kMaxName + 1];
    char szPassword[kMaxName + 1];
    uint32_t crcTable[256];
    FileHeader header;
    char szEntryName[kMaxName + 1];
    uint8_t* pOut;
    uint8_t* pWindow;
};
ReaderState g_Reader;
PackFailures g_Failures;
bool g_bTrying = false;  // a miss of PackTryLoadFile is no failure

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Copies n bytes at the cursor and advances it; fails (0, cursor unchanged) when n is 0 or the
// read would pass the end of the image.
uint32_t ReadBytes(PackMemoryFile* pFile, void* pDst, uint32_t n) {
    if (n == 0 || pFile->m_pData == nullptr) return 0;
    if (static_cast<uint64_t>(pFile->m_nOffset) + n > pFile->m_nSize) return 0;
    std::memcpy(pDst, pFile->m_pData + pFile->m_nOffset, n);
    pFile->m_nOffset += n;
    return n;
}

void BuildCrcTable(uint32_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
}

// CRC-32 eight bytes at a time ("slicing by eight"): the same value as the byte-wise table loop,
// at a fraction of its cost on the large entries. The eight tables follow from the first.
uint32_t Crc32(const uint32_t* table, const uint8_t* p, uint32_t n) {
    static uint32_t s_Slices[8][256];
    static bool s_bSlices = false;
    if (!s_bSlices) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = table[i];
            for (int k = 0; k < 8; ++k) {
                s_Slices[k][i] = c;
                c = table[c & 0xFF] ^ (c >> 8);
            }
        }
        s_bSlices = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = crc ^ Get32(p), hi = Get32(p + 4);
        crc = s_Slices[7][lo & 0xFF] ^ s_Slices[6][(lo >> 8) & 0xFF] ^ s_Slices[5][(lo >> 16) & 0xFF] ^
              s_Slices[4][lo >> 24] ^ s_Slices[3][hi & 0xFF] ^ s_Slices[2][(hi >> 8) & 0xFF] ^
              s_Slices[1][(hi >> 16) & 0xFF] ^ s_Slices[0][hi >> 24];
    }
    for (; n != 0; --n, ++p) crc = table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void CopyName(char* dst, const char* src) {
    size_t n = 0;
    if (src != nullptr)
        while (n < kMaxName && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = '\0';
}

void RecordFailure(const char* szName) {
    if (g_Failures.m_nCount++ == 0) CopyName(g_Failures.m_szFirst, szName);
}

// Separators become '_' and ASCII letters upper case, so "camera/x" matches "CAMERA\X".
void FoldName(char* dst, const char* src) {
    size_t i = 0;
    for (; src[i] != '\0' && i < 511; ++i) {
        char c = src[i];
        if (c == '\\' || c == '/') c = '_';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        dst[i] = c;
    }
    dst[i] = '\0';
}

bool NamesMatch(const char* a, const char* b) {
    char fa[512];
    char fb[512];
    FoldName(fa, a);
    FoldName(fb, b);
    return std::strcmp(fa, fb) == 0;
}

void DecodeHeader(const uint8_t* p, FileHeader* h) {
    h->headCrc = Get16(p + 0);
    h->headType = p[2];
    h->headFlags = Get16(p + 3);
    h->headSize = Get16(p + 5);
    h->packSize = Get32(p + 7);
    h->unpSize = Get32(p + 11);
    h->hostOs = p[15];
    h->fileCrc = Get32(p + 16);
    h->ftime = Get32(p + 20);
    h->unpVer = p[24];
    h->method = p[25];
    h->nameSize = Get16(p + 26);
    h->attr = Get32(p + 28);
}

// Walks the blocks after the main header; true when the requested entry was extracted into
// g_Reader.pOut with *pnSize bytes.
bool WalkBlocks(PackMemoryFile* pFile, bool bSolid, uint32_t* pnSize) {
    for (;;) {
        const uint32_t blockStart = pFile->m_nOffset;
        uint8_t raw[32];
        if (ReadBytes(pFile, raw, 32) != 32) return false;
        FileHeader& h = g_Reader.header;
        DecodeHeader(raw, &h);
        if (h.headSize < 7) return false;
        uint64_t next = static_cast<uint64_t>(blockStart) + h.headSize;
        if (h.headFlags & kFlagLongBlock) next += h.packSize;
        if (next <= blockStart) return false;
        // A block that ends past the image leaves the cursor at the end, so the next read fails.
        const uint32_t nextStart = next > pFile->m_nSize ? pFile->m_nSize : static_cast<uint32_t>(next);

        if (h.headType == kTypeEnd) return false;
        if (h.headType != kTypeFile) {
            pFile->m_nOffset = nextStart;
            continue;
        }

        const uint32_t nameLen = h.nameSize < kMaxName ? h.nameSize : kMaxName;
        std::memset(g_Reader.szEntryName, 0, sizeof(g_Reader.szEntryName));
        if (nameLen != 0 && ReadBytes(pFile, g_Reader.szEntryName, nameLen) != nameLen) return false;
        const bool bMatch = NamesMatch(g_Reader.szEntryName, g_Reader.szName);

        if (bMatch || bSolid) {
            // Solid archives and anything but a plain stored entry are not supported: such a
            // request fails as if the name were not there.
            if (bSolid || !bMatch) return false;
            if (h.unpVer < 13 || h.unpVer > 20) return false;
            if (h.headFlags & kFlagEncrypted) return false;
            if (h.method != kMethodStored) return false;
            // Data that runs past the end of the image, or a stored entry said to unpack to more
            // bytes than it stores, could never pass the CRC check; refusing them here also
            // avoids allocating whatever size a damaged header claims.
            const uint64_t dataStart = static_cast<uint64_t>(blockStart) + h.headSize;
            if (dataStart + h.packSize > pFile->m_nSize) return false;
            if (h.unpSize > h.packSize) return false;

            // At least one byte, so a folder entry still hands back a buffer the caller frees. The
            // copy below fills all of it (UNP_SIZE is at most PACK_SIZE here).
            g_Reader.pOut = static_cast<uint8_t*>(std::malloc(h.unpSize != 0 ? h.unpSize : 1));
            if (g_Reader.pOut == nullptr) return false;
            g_Reader.pOut[0] = 0;
            *pnSize = 0;

            // The entry's data starts where its header ends.
            const uint32_t copy = h.packSize < h.unpSize ? h.packSize : h.unpSize;
            if (copy != 0) {
                std::memcpy(g_Reader.pOut, pFile->m_pData + dataStart, copy);
                *pnSize = copy;
            }
            if (Crc32(g_Reader.crcTable, g_Reader.pOut, h.unpSize) != h.fileCrc) return false;
            pFile->m_nOffset = nextStart;
            return true;
        }
        pFile->m_nOffset = nextStart;
    }
}

}  // namespace

PackMemoryFile PackMemoryFileFromResource() {
    PackMemoryFile file = {nullptr, 0, 0};
    HMODULE hModule = GetModuleHandleA(NULL);
    HRSRC hRes = FindResourceA(hModule, MAKEINTRESOURCE(kPackResourceId), "CustomData");
    if (hRes == NULL) return file;
    HGLOBAL hData = LoadResource(hModule, hRes);
    if (hData == NULL) return file;
    const DWORD size = SizeofResource(hModule, hRes);
    const void* pData = LockResource(hData);
    if (pData == nullptr) return file;
    file.m_pData = static_cast<const uint8_t*>(pData);
    file.m_nSize = size;
    return file;
}

int PackExtractFile(const char* szPassword, const char* szName, uint8_t** ppBytes, uint32_t* pnSize,
                    PackMemoryFile* pFile) {
    BuildCrcTable(g_Reader.crcTable);
    CopyName(g_Reader.szName, szName);
    CopyName(g_Reader.szPassword, szPassword);
    g_Reader.pOut = nullptr;
    uint32_t nSize = 0;
    bool bOk = false;

    if (pFile != nullptr) {
        pFile->m_nOffset = 0;
        uint8_t marker[7];
        uint8_t mainHeader[13];
        if (ReadBytes(pFile, marker, 7) == 7 && std::memcmp(marker, kMarker, 7) == 0 &&
            ReadBytes(pFile, mainHeader, 13) == 13) {
            g_Reader.pWindow = static_cast<uint8_t*>(std::malloc(kWindowSize));
            if (g_Reader.pWindow != nullptr) {
                const uint16_t mainFlags = Get16(mainHeader + 3);
                const uint16_t mainSize = Get16(mainHeader + 5);
                if (mainSize > 13) {
                    const uint64_t after = static_cast<uint64_t>(pFile->m_nOffset) + (mainSize - 13u);
                    pFile->m_nOffset = after > pFile->m_nSize ? pFile->m_nSize : static_cast<uint32_t>(after);
                }
                bOk = WalkBlocks(pFile, (mainFlags & kMainSolid) != 0, &nSize);
                std::free(g_Reader.pWindow);
                g_Reader.pWindow = nullptr;
            }
        }
    }

    std::memset(g_Reader.szPassword, 0, sizeof(g_Reader.szPassword));
    if (!bOk) {
        std::free(g_Reader.pOut);
        g_Reader.pOut = nullptr;
        nSize = 0;
    }
    if (!bOk && !g_bTrying) RecordFailure(szName);
    if (ppBytes != nullptr)
        *ppBytes = g_Reader.pOut;
    else
        std::free(g_Reader.pOut);
    if (pnSize != nullptr) *pnSize = nSize;
    g_Reader.pOut = nullptr;
    return bOk ? 1 : 0;
}

PackFailures PackTakeFailures() {
    PackFailures failures = g_Failures;
    g_Failures = PackFailures{};
    return failures;
}

int PackLoadFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize) {
    PackMemoryFile file = PackMemoryFileFromResource();
    return PackExtractFile("", szName, ppBytes, pnSize, &file);
}

int PackTryLoadFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize) {
    g_bTrying = true;
    int nResult = PackLoadFile(szName, ppBytes, pnSize);
    g_bTrying = false;
    return nResult;
}
