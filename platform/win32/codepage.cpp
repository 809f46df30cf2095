// Single-byte Windows texts to UTF-8, for everything the platform shows.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "win32_internal.h"

void Win32Internal_ToUtf8(const char* szText, Win32CodePage codePage, char* szOut, size_t nOutSize) {
    if (!szOut || nOutSize == 0) return;
    szOut[0] = '\0';
    if (!szText) return;
    iconv_t cd = iconv_open("UTF-8", codePage == CP_WINDOWS_1252 ? "CP1252" : "CP1251");
    size_t nIn = std::strlen(szText);
    char* pOut = szOut;
    size_t nLeft = nOutSize - 1;  // room for the terminator
    if (cd == (iconv_t)-1) {
        // No converter: keep plain ASCII, replace the rest.
        for (size_t i = 0; i < nIn && nLeft > 0; ++i, --nLeft)
            *pOut++ = (static_cast<unsigned char>(szText[i]) < 0x80) ? szText[i] : '?';
        *pOut = '\0';
        return;
    }
    char* pIn = const_cast<char*>(szText);
    while (nIn > 0) {
        if (iconv(cd, &pIn, &nIn, &pOut, &nLeft) != (size_t)-1) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte the code page leaves undefined (e.g. 0x98 in Windows-1251) shows as '?'.
            if (nLeft == 0) break;
            *pOut++ = '?';
            --nLeft;
            ++pIn;
            --nIn;
            continue;
        }
        break;  // E2BIG: output full, truncated at a character boundary
    }
    *pOut = '\0';
    iconv_close(cd);
}
