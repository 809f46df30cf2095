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

std::string Lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Values deleted while reading ("name"=-): marked here and removed in one pass at the end, so a
// file of many deletions reads in linear time.
struct Deletions {
    std::vector<std::pair<size_t, size_t>> at;  // key, value positions
};

void DeleteValue(Hive& hive, size_t nKey, const std::string& strName, Deletions& dead) {
    Key& key = hive.keys[nKey];
    auto it = key.valueIndex.find(Lower(strName));
    if (it == key.valueIndex.end()) return;
    dead.at.emplace_back(nKey, it->second);
    key.valueIndex.erase(it);
}

void RemoveDeleted(Hive& hive, Deletions& dead) {
    if (dead.at.empty()) return;
    std::vector<std::vector<bool>> gone(hive.keys.size());
    for (auto [nKey, nValue] : dead.at) {
        if (gone[nKey].empty()) gone[nKey].resize(hive.keys[nKey].values.size());
        gone[nKey][nValue] = true;
    }
    for (size_t k = 0; k < hive.keys.size(); ++k) {
        if (gone[k].empty()) continue;
        Key& key = hive.keys[k];
        std::vector<Value> kept;
        for (size_t v = 0; v < key.values.size(); ++v)
            if (!gone[k][v]) kept.push_back(std::move(key.values[v]));
        key.values = std::move(kept);
        key.valueIndex.clear();
        for (size_t v = 0; v < key.values.size(); ++v) key.valueIndex[Lower(key.values[v].strName)] = v;
    }
}

// A value line inside a key section; malformed lines change nothing.
void ParseValueLine(const std::string& line, Hive& hive, size_t nKey, Deletions& dead) {
    Key& key = hive.keys[nKey];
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
        Hive::SetValue(key, strName, REG_SZ, std::move(data));
    } else if (c.Peek() == '-') {
        ++c.i;
        if (c.RestIsBlank()) DeleteValue(hive, nKey, strName, dead);
    } else if (c.Take("dword:")) {
        DWORD dw = 0;
        if (!ReadHex32(c, &dw, true) || !c.RestIsBlank()) return;
        data = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
        Hive::SetValue(key, strName, REG_DWORD, std::move(data));
    } else if (c.Take("hex:")) {
        if (!ReadHexList(c, &data)) return;
        Hive::SetValue(key, strName, REG_BINARY, std::move(data));
    } else if (c.Take("hex(")) {
        DWORD dwType = 0;
        if (!ReadHex32(c, &dwType, false) || !c.Take("):") || !ReadHexList(c, &data)) return;
        Hive::SetValue(key, strName, dwType, std::move(data));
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
    auto it = keyIndex.find(Lower(strPath));
    return it == keyIndex.end() ? nullptr : &keys[it->second];
}

Key* Hive::FindOrAddKey(const std::string& strPath, bool* pbCreated) {
    auto [it, bNew] = keyIndex.emplace(Lower(strPath), keys.size());
    if (pbCreated) *pbCreated = bNew;
    if (bNew) {
        keys.emplace_back();
        keys.back().strPath = strPath;
    }
    return &keys[it->second];
}

Value* Hive::FindValue(Key& key, const char* szName) {
    auto it = key.valueIndex.find(Lower(szName));
    return it == key.valueIndex.end() ? nullptr : &key.values[it->second];
}

void Hive::SetValue(Key& key, const std::string& strName, DWORD dwType, std::vector<BYTE>&& data) {
    auto [it, bNew] = key.valueIndex.emplace(Lower(strName), key.values.size());
    if (bNew) {
        key.values.push_back(Value{strName, dwType, std::move(data)});
        return;
    }
    Value& v = key.values[it->second];
    v.dwType = dwType;
    v.data = std::move(data);
}

void Hive::Clear() {
    keys.clear();
    keyIndex.clear();
    strForeign.clear();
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

namespace {

// Checks a key path against the depth and name bounds.
bool WithinBounds(const std::string& strPath) {
    size_t nDepth = 0, nName = 0;
    for (char ch : strPath) {
        if (ch == '\\') {
            ++nDepth;
            nName = 0;
        } else if (++nName > kMaxKeyNameLength) {
            return false;
        }
    }
    return strPath.empty() || nDepth + 1 <= kMaxKeyDepth;
}

// Reads the logical lines one by one, as they are split, so that a file that is refused is
// refused as soon as it crosses a bound.
class LineReader {
  public:
    enum Outcome { kGoOn, kNotRegistry, kRefused };

    LineReader(Hive* pHive, size_t nSize) : m_pHive(pHive), m_nImpliedBudget(8 * nSize + (size_t(1) << 20)) {}

    const char* Refusal() const { return m_szRefusal; }
    bool HeaderSeen() const { return m_bHeader; }
    void Finish() { RemoveDeleted(*m_pHive, m_Dead); }

    Outcome Line(const std::string& line) {
        if (line.empty()) return kGoOn;
        if (!m_bHeader) {
            m_bHeader = true;
            return line == "REGEDIT4" ? kGoOn : kNotRegistry;
        }
        if (line[0] == '[') return Section(line);
        if (m_bInForeign) {
            m_pHive->strForeign += line;
            m_pHive->strForeign += "\r\n";
        } else if (m_bInKey && line[0] != ';') {
            size_t nBefore = m_pHive->keys[m_nCurrent].values.size();
            ParseValueLine(line, *m_pHive, m_nCurrent, m_Dead);
            if (m_pHive->keys[m_nCurrent].values.size() != nBefore && ++m_nEntries > kMaxEntries)
                return Refuse("it holds too many keys and values");
        }
        return kGoOn;
    }

  private:
    Outcome Refuse(const char* szWhy) {
        m_szRefusal = szWhy;
        return kRefused;
    }

    Outcome Section(const std::string& line) {
        m_bInKey = m_bInForeign = false;
        if (line.back() != ']' || line.size() < 2) return kGoOn;
        std::string strInner = line.substr(1, line.size() - 2);
        size_t nSlash = strInner.find('\\');
        std::string strRoot = strInner.substr(0, nSlash);
        if (!EqualNoCase(strRoot, kRootName)) {
            // Another root, or a deletion "[-...]": not ours to read, but not ours to drop.
            m_bInForeign = true;
            m_pHive->strForeign += "\r\n" + line + "\r\n";
            return kGoOn;
        }
        std::string strPath;
        if (nSlash != std::string::npos && !NormalisePath(strInner.c_str() + nSlash + 1, &strPath)) return kGoOn;
        if (!WithinBounds(strPath)) return Refuse("a key is nested too deep or named too long");
        // A key implies its parents, as in the registry itself: those missing are added first,
        // found from the deepest up to the first that exists (its own parents exist already).
        // Implied keys hold path bytes the text does not: a few times its size at most (a key at
        // the deepest level with short names implies about a quarter of a megabyte).
        if (!m_pHive->FindKey(strPath)) {
            std::vector<size_t> missing;
            for (size_t nAt = strPath.rfind('\\'); nAt != std::string::npos && nAt > 0;
                 nAt = strPath.rfind('\\', nAt - 1)) {
                if (m_pHive->FindKey(strPath.substr(0, nAt))) break;
                missing.push_back(nAt);
                m_nImpliedBytes += nAt;
                if (m_nImpliedBytes > m_nImpliedBudget) return Refuse("a key is nested too deep or named too long");
            }
            m_nEntries += missing.size() + 1;
            if (m_nEntries > kMaxEntries) return Refuse("it holds too many keys and values");
            for (size_t k = missing.size(); k-- > 0;)
                m_pHive->FindOrAddKey(strPath.substr(0, missing[k]), nullptr)->bImplied = true;
        }
        Key* pKey = m_pHive->FindOrAddKey(strPath, nullptr);
        pKey->bImplied = false;
        m_nCurrent = size_t(pKey - m_pHive->keys.data());
        m_bInKey = true;
        return kGoOn;
    }

    Hive* m_pHive;
    const size_t m_nImpliedBudget;
    size_t m_nImpliedBytes = 0;
    size_t m_nEntries = 0;
    Deletions m_Dead;
    bool m_bHeader = false, m_bInKey = false, m_bInForeign = false;
    size_t m_nCurrent = 0;
    const char* m_szRefusal = nullptr;
};

}  // namespace

bool ParseText(const char* pText, size_t nSize, Hive* pHive, std::string* pRefusal) {
    pHive->Clear();
    if (pRefusal) pRefusal->clear();
    if (!pText) return false;

    // Logical lines: LF ends a line (a CR before it is dropped); a line ending in a backslash
    // continues on the next, as long hex lists are written.
    LineReader reader(pHive, nSize);
    std::string strLine;
    bool bContinued = false;
    size_t i = 0;
    if (nSize >= 3 && std::memcmp(pText, "\xEF\xBB\xBF", 3) == 0) i = 3;
    while (i < nSize) {
        const char* pEnd = static_cast<const char*>(std::memchr(pText + i, '\n', nSize - i));
        // Every line is written with its line end: a last line without one may have been cut short.
        if (!pEnd) break;
        size_t nEnd = size_t(pEnd - pText);
        size_t nFirst = i, nLast = nEnd;
        i = nEnd + 1;
        if (nLast > nFirst && pText[nLast - 1] == '\r') --nLast;
        while (nFirst < nLast && IsBlank(pText[nFirst])) ++nFirst;
        while (nLast > nFirst && IsBlank(pText[nLast - 1])) --nLast;
        if (!bContinued) strLine.clear();
        strLine.append(pText + nFirst, nLast - nFirst);
        bContinued = !strLine.empty() && strLine.back() == '\\' && strLine[0] != '[';
        if (bContinued) {
            strLine.pop_back();
            continue;
        }
        LineReader::Outcome outcome = reader.Line(strLine);
        if (outcome == LineReader::kRefused && pRefusal) *pRefusal = reader.Refusal();
        if (outcome != LineReader::kGoOn) {
            pHive->Clear();
            return false;
        }
    }
    // A text with no header line at all is no registry file either.
    if (!reader.HeaderSeen()) return false;
    reader.Finish();
    return true;
}

std::string FormatText(const Hive& hive) {
    std::string out = "REGEDIT4\r\n";
    char sz[32];
    for (const Key& key : hive.keys) {
        if (key.bImplied && key.values.empty()) continue;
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
    out += hive.strForeign;
    return out;
}

}  // namespace RegistryStore
