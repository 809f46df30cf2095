// The REGEDIT4 text form of the HKEY_CURRENT_USER hive: a lenient reader that never trusts its
// input, and a writer whose output the reader takes back byte for byte.
#include <cstdio>
#include <cstring>

#include "registry_store.h"

namespace RegistryStore {

namespace {

const char kRootName[] = "HKEY_CURRENT_USER";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A cursor over one logical line.
struct Cursor {
    const std::string& s;
    size_t i;
    bool AtEnd() const { return i >= s.size(); }
    char Peek() const { return AtEnd() ? '\0' : s[i]; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(s[i])) ++i;
    }
    bool Take(const char* szWord) {
        size_t n = std::strlen(szWord);
        if (s.size() - i < n) return false;
        for (size_t k = 0; k < n; ++k)
            if (LowerAscii(s[i + k]) != LowerAscii(szWord[k])) return false;
        i += n;
        return true;
    }
    // Only blanks may follow.
    bool RestIsBlank() {
        SkipBlanks();
        return AtEnd();
    }
};

// A quoted string with the \\ and \" escapes; the cursor stands on the opening quote.
bool ReadQuoted(Cursor& c, std::string* pOut) {
    if (c.Peek() != '"') return false;
    ++c.i;
    pOut->clear();
    while (!c.AtEnd()) {
        char ch = c.s[c.i++];
        if (ch == '"') return true;
        if (ch == '\\') {
            if (c.AtEnd()) return false;
            char esc = c.s[c.i++];
            if (esc != '\\' && esc != '"') return false;
            ch = esc;
        }
        pOut->push_back(ch);
    }
    return false;
}

// Comma-separated bytes of one or two hex digits; an empty list is allowed, as is a trailing comma.
bool ReadHexList(Cursor& c, std::vector<BYTE>* pOut) {
    pOut->clear();
    for (;;) {
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        int hi = HexDigit(c.Peek());
        if (hi < 0) return false;
        ++c.i;
        int value = hi;
        int lo = HexDigit(c.Peek());
        if (lo >= 0) {
            ++c.i;
            value = hi * 16 + lo;
        }
        pOut->push_back(BYTE(value));
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        if (c.Peek() != ',') return false;
        ++c.i;
    }
}

// One to eight hex digits as a 32-bit number (exactly eight when bExact: a dword cut short is
// not a smaller number).
bool ReadHex32(Cursor& c, DWORD* pOut, bool bExact) {
    DWORD value = 0;
    int n = 0;
    while (!c.AtEnd() && HexDigit(c.Peek()) >= 0) {
        if (++n > 8) return false;
        value = value * 16 + DWORD(HexDigit(c.Peek()));
        ++c.i;
    }
    *pOut = value;
    return bExact ? n == 8 : n > 0;
}

void SetValue(Key& key, const std::string& strName, DWORD dwType, std::vector<BYTE>&& data) {
    if (Value* pValue = Hive::FindValue(key, strName.c_str())) {
        pValue->dwType = dwType;
        pValue->data = std::move(data);
        return;
    }
    key.values.push_back(Value{strName, dwType, std::move(data)});
}

void DeleteValue(Key& key, const std::string& strName) {
    for (size_t i = 0; i < key.values.size(); ++i) {
        if (EqualNoCase(key.values[i].strName, strName.c_str())) {
            key.values.erase(key.values.begin() + long(i));
            return;
        }
    }
}

// A value line inside a key section; malformed lines change nothing.
void ParseValueLine(const std::string& line, Key& key) {
    Cursor c{line, 0};
    std::string strName;
    if (c.Peek() == '@') {
        ++c.i;
    } else if (!ReadQuoted(c, &strName)) {
        return;
    }
    for (char ch : strName)
        if ((unsigned char)ch < 0x20) return;
    c.SkipBlanks();
    if (c.Peek() != '=') return;
    ++c.i;
    c.SkipBlanks();

    std::vector<BYTE> data;
    if (c.Peek() == '"') {
        std::string strText;
        if (!ReadQuoted(c, &strText) || !c.RestIsBlank()) return;
        data.assign(strText.begin(), strText.end());
        data.push_back(0);
        SetValue(key, strName, REG_SZ, std::move(data));
    } else if (c.Peek() == '-') {
        ++c.i;
        if (c.RestIsBlank()) DeleteValue(key, strName);
    } else if (c.Take("dword:")) {
        DWORD dw = 0;
        if (!ReadHex32(c, &dw, true) || !c.RestIsBlank()) return;
        data = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
        SetValue(key, strName, REG_DWORD, std::move(data));
    } else if (c.Take("hex:")) {
        if (!ReadHexList(c, &data)) return;
        SetValue(key, strName, REG_BINARY, std::move(data));
    } else if (c.Take("hex(")) {
        DWORD dwType = 0;
        if (!ReadHex32(c, &dwType, false) || !c.Take("):") || !ReadHexList(c, &data)) return;
        SetValue(key, strName, dwType, std::move(data));
    }
}

void AppendQuoted(std::string& out, const char* p, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\\' || p[i] == '"') out.push_back('\\');
        out.push_back(p[i]);
    }
    out.push_back('"');
}

void AppendHexList(std::string& out, const std::vector<BYTE>& data) {
    char sz[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(sz, sizeof(sz), i ? ",%02x" : "%02x", data[i]);
        out += sz;
    }
}

// A string value reads back unchanged when it ends with its one NUL and holds no control bytes.
bool IsPlainString(const Value& v) {
    if (v.dwType != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i)
        if (v.data[i] < 0x20) return false;
    return true;
}

}  // namespace

Key* Hive::FindKey(const std::string& strPath) {
    for (Key& key : keys)
        if (EqualNoCase(key.strPath, strPath.c_str())) return &key;
    return nullptr;
}

Key* Hive::FindOrAddKey(const std::string& strPath, bool* pbCreated) {
    if (Key* pKey = FindKey(strPath)) {
        if (pbCreated) *pbCreated = false;
        return pKey;
    }
    keys.push_back(Key{strPath, {}});
    if (pbCreated) *pbCreated = true;
    return &keys.back();
}

Value* Hive::FindValue(Key& key, const char* szName) {
    for (Value& v : key.values)
        if (EqualNoCase(v.strName, szName)) return &v;
    return nullptr;
}

bool NormalisePath(const char* szSubKey, std::string* pOut) {
    pOut->clear();
    if (!szSubKey) return true;
    std::string strPart;
    for (const char* p = szSubKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!strPart.empty()) {
                if (!pOut->empty()) pOut->push_back('\\');
                *pOut += strPart;
                strPart.clear();
            }
            if (*p == '\0') return true;
        } else if ((unsigned char)*p < 0x20) {
            return false;
        } else {
            strPart.push_back(*p);
        }
    }
}

bool ParseText(const char* pText, size_t nSize, Hive* pHive) {
    pHive->keys.clear();
    if (!pText) return false;

    // Logical lines: LF ends a line (a CR before it is dropped); a line ending in a backslash
    // continues on the next, as long hex lists are written.
    std::vector<std::string> lines;
    std::string strLine;
    bool bContinued = false;
    size_t i = 0;
    if (nSize >= 3 && std::memcmp(pText, "\xEF\xBB\xBF", 3) == 0) i = 3;
    while (i < nSize) {
        size_t nEnd = i;
        while (nEnd < nSize && pText[nEnd] != '\n') ++nEnd;
        // Every line is written with its line end: a last line without one may have been cut short.
        if (nEnd == nSize) break;
        std::string strPart(pText + i, nEnd - i);
        i = nEnd + 1;
        if (!strPart.empty() && strPart.back() == '\r') strPart.pop_back();
        size_t nFirst = 0;
        while (nFirst < strPart.size() && IsBlank(strPart[nFirst])) ++nFirst;
        while (!strPart.empty() && IsBlank(strPart.back())) strPart.pop_back();
        if (bContinued) {
            strLine += strPart.substr(nFirst < strPart.size() ? nFirst : strPart.size());
        } else {
            strLine = strPart.substr(nFirst < strPart.size() ? nFirst : strPart.size());
        }
        bContinued = !strLine.empty() && strLine.back() == '\\' && strLine[0] != '[';
        if (bContinued) {
            strLine.pop_back();
            continue;
        }
        lines.push_back(std::move(strLine));
        strLine.clear();
    }

    size_t nLine = 0;
    while (nLine < lines.size() && lines[nLine].empty()) ++nLine;
    if (nLine == lines.size() || lines[nLine] != "REGEDIT4") return false;

    Key* pCurrent = nullptr;
    size_t nCurrent = 0;
    for (++nLine; nLine < lines.size(); ++nLine) {
        const std::string& line = lines[nLine];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            pCurrent = nullptr;
            if (line.back() != ']' || line.size() < 2) continue;
            std::string strInner = line.substr(1, line.size() - 2);
            size_t nSlash = strInner.find('\\');
            std::string strRoot = strInner.substr(0, nSlash);
            if (!EqualNoCase(strRoot, kRootName)) continue;  // another root, or a deletion "[-...]"
            std::string strPath;
            if (nSlash != std::string::npos && !NormalisePath(strInner.c_str() + nSlash + 1, &strPath)) continue;
            // A key implies its parents, as in the registry itself.
            for (size_t nAt = strPath.find('\\'); nAt != std::string::npos; nAt = strPath.find('\\', nAt + 1))
                pHive->FindOrAddKey(strPath.substr(0, nAt), nullptr);
            pCurrent = pHive->FindOrAddKey(strPath, nullptr);
            nCurrent = size_t(pCurrent - pHive->keys.data());
            continue;
        }
        if (pCurrent) {
            pCurrent = &pHive->keys[nCurrent];
            ParseValueLine(line, *pCurrent);
        }
    }
    return true;
}

std::string FormatText(const Hive& hive) {
    std::string out = "REGEDIT4\r\n";
    char sz[32];
    for (const Key& key : hive.keys) {
        out += "\r\n[";
        out += kRootName;
        if (!key.strPath.empty()) {
            out.push_back('\\');
            out += key.strPath;
        }
        out += "]\r\n";
        for (const Value& v : key.values) {
            if (v.strName.empty()) {
                out.push_back('@');
            } else {
                AppendQuoted(out, v.strName.data(), v.strName.size());
            }
            out.push_back('=');
            if (v.dwType == REG_DWORD && v.data.size() == 4) {
                DWORD dw = DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 | DWORD(v.data[3]) << 24;
                std::snprintf(sz, sizeof(sz), "dword:%08x", dw);
                out += sz;
            } else if (IsPlainString(v)) {
                AppendQuoted(out, reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
            } else if (v.dwType == REG_BINARY) {
                out += "hex:";
                AppendHexList(out, v.data);
            } else {
                std::snprintf(sz, sizeof(sz), "hex(%x):", unsigned(v.dwType));
                out += sz;
                AppendHexList(out, v.data);
            }
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace RegistryStore
