// Internal to the registry stand-in: the in-memory hive of HKEY_CURRENT_USER and its REGEDIT4
// text form. Only platform/ and tests include this header.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32_registry.h"

namespace RegistryStore {

struct Value {
    std::string strName;  // as written; "" is the key's default value
    DWORD dwType;
    std::vector<BYTE> data;
};

struct Key {
    std::string strPath;  // below HKEY_CURRENT_USER, components joined by single backslashes
    std::vector<Value> values;
    // Only implied by a deeper key of the file: kept for lookups, not written back.
    bool bImplied = false;
    std::unordered_map<std::string, size_t> valueIndex;  // lower-case name -> position in values
};

struct Hive {
    std::vector<Key> keys;                             // in the order they were created or read
    std::unordered_map<std::string, size_t> keyIndex;  // lower-case path -> position in keys
    // Sections of other roots, as read (each line with its CR LF): written back unchanged.
    std::string strForeign;

    // Names compare without regard to ASCII letter case, as the registry does.
    Key* FindKey(const std::string& strPath);
    Key* FindOrAddKey(const std::string& strPath, bool* pbCreated);
    static Value* FindValue(Key& key, const char* szName);
    // Sets the named value, adding it at the end of the key when it is new.
    static void SetValue(Key& key, const std::string& strName, DWORD dwType, std::vector<BYTE>&& data);
    void Clear();
};

// What the reader accepts: deeper keys, longer key names or more keys and values than these mean
// the file is not one of ours (the registry itself allows 512 levels and 255-byte names).
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxEntries = 100000;

// Reads REGEDIT4 text leniently: lines that do not parse are skipped, sections of other roots are
// kept as text. Returns false (and leaves the hive empty) when the text does not start with the
// REGEDIT4 header, i.e. when it is not a registry file at all, or when it exceeds the bounds above
// (then *pRefusal, when given, says which). Takes time and memory in proportion to the text.
bool ParseText(const char* pText, size_t nSize, Hive* pHive, std::string* pRefusal = nullptr);

// Writes the hive as REGEDIT4 text with CR LF line ends: DWORD values of 4 bytes as dword:,
// strings that read back unchanged as quoted text, everything else as hex(N): bytes.
std::string FormatText(const Hive& hive);

// Splits a subkey path on backslashes, dropping empty components; false when a component holds a
// byte the text form cannot carry (a control character).
bool NormalisePath(const char* szSubKey, std::string* pOut);

// The file HKEY_CURRENT_USER lives in (the test override, else the user's configuration folder);
// empty when no home folder is known.
std::string FilePath();

// Writes the text to a temporary file in the file's folder (created with mode 0700 when missing),
// flushes it and renames it over the file. Temporaries that an earlier save left behind (it was
// killed before its rename) are removed first. Returns ERROR_SUCCESS or a Win32 error code; the
// system's error number of a failure goes to *pnErrno when given (0 on success).
LONG SaveFileAtomically(const std::string& strPath, const std::string& strText, int* pnErrno = nullptr);

}  // namespace RegistryStore
