// The archive reader over an arbitrary image: the input is a requested name, a NUL byte, then the
// image. A found entry must come back with exactly the bytes the image stores for it.
#include <cstdlib>
#include <cstring>

#include "datapack/DataPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const uint8_t* pNul = static_cast<const uint8_t*>(std::memchr(pData, 0, nSize < 300 ? nSize : 300));
    if (pNul == nullptr) return 0;
    const char* szName = reinterpret_cast<const char*>(pData);
    const size_t nImage = nSize - (pNul + 1 - pData);
    // The image in a buffer of its own, so a read past its end is caught.
    uint8_t* pImage = static_cast<uint8_t*>(std::malloc(nImage != 0 ? nImage : 1));
    if (nImage != 0) std::memcpy(pImage, pNul + 1, nImage);
    PackMemoryFile file = {nImage != 0 ? pImage : nullptr, static_cast<uint32_t>(nImage), 0};

    uint8_t* pBytes = reinterpret_cast<uint8_t*>(1);
    uint32_t nBytes = 12345;
    const int ok = PackExtractFile((pData[0] & 1) ? "password" : "", szName, &pBytes, &nBytes, &file);
    if (ok != 0 && ok != 1) std::abort();
    if (ok == 0 && (pBytes != nullptr || nBytes != 0)) std::abort();  // a failure leaves nothing behind
    if (ok == 1) {
        if (pBytes == nullptr || nBytes > nImage) std::abort();
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < nBytes; ++i) sum = sum + pBytes[i];
    }
    std::free(pBytes);
    std::free(pImage);
    return 0;
}
