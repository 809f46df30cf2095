#include <cctype>
#include <cstdlib>

#include "core/SaverCore.h"

namespace {

// The number after a switch letter: skip everything that is not a digit; C atol from the first digit.
bool FindHandle(const char* p, HWND* phWnd) {
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    if (*p == '\0') return false;
    *phWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(p, nullptr, 10)));
    return true;
}

// The preview's window: as above, and also an X window id written in hexadecimal with 0x.
bool FindPreviewHandle(const char* p, HWND* phWnd) {
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]))) {
        *phWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(p + 2, nullptr, 16)));
        return true;
    }
    return FindHandle(p, phWnd);
}

}  // namespace

SaverMode CSaverCore::ParseCommandLine(const char* szCommandLine) {
    m_hArgWnd = nullptr;
    const char* p = szCommandLine != nullptr ? szCommandLine : "";
    // Skip the program name, quoted or up to the first blank.
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ') ++p;
        if (*p == ' ') ++p;
    }
    while (*p != '\0' && *p != '/' && *p != '-') ++p;
    if (*p == '\0') return MODE_CONFIG;
    const char cLetter = p[1];
    const char* pAfter = cLetter != '\0' ? p + 2 : p + 1;
    switch (cLetter) {
    case 'A':
    case 'a': FindHandle(pAfter, &m_hArgWnd); return MODE_PASSWORD;
    case 'C':
    case 'c': FindHandle(pAfter, &m_hArgWnd); return MODE_CONFIG;
    case 'P':
    case 'p': FindPreviewHandle(pAfter, &m_hArgWnd); return MODE_PREVIEW;
    case 'T':
    case 't': return MODE_WINDOWED;
    default: return MODE_SAVER;
    }
}
