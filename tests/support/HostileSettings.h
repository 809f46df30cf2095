// Settings files that once hung the reader or made it hold (and later write) far more than the
// file: a key nested 40,000 levels deep (80 KB) and a million distinct values (about 11 MB).
#pragma once

#include <string>

namespace hostile_settings {

inline std::string DeeplyNestedKey(const char* szEol) {
    const std::string eol = szEol;
    std::string text = "REGEDIT4" + eol + eol + "[HKEY_CURRENT_USER";
    for (int i = 0; i < 40000; ++i) text += "\\k";
    return text + "]" + eol;
}

inline std::string MillionValues(const char* szEol) {
    const std::string eol = szEol;
    std::string text =
        "REGEDIT4" + eol + eol + "[HKEY_CURRENT_USER\\Software\\KAVELON Studio\\Fellumbra 3D Screensaver]" + eol;
    for (int i = 0; i < 1000000; ++i) text += "\"v" + std::to_string(i) + "\"=hex:" + eol;
    return text;
}

}  // namespace hostile_settings
