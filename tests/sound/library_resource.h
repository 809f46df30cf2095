// Test fixture: a resource table whose CustomData 458 is a library file read from disk, and a
// private temporary folder for the library's copy.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/win32_testhooks.h"
#include "sound/BassBinding.h"
#include "sound/Sound.h"

namespace SoundTestSupport {

// Serves szPath's bytes (or the given bytes) as resource CustomData 458.
class LibraryResource {
  public:
    void UseFile(const char* szPath) {
        std::ifstream in(szPath, std::ios::binary);
        m_Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        Install();
    }
    void UseBytes(const std::string& bytes) {
        m_Bytes.assign(bytes.begin(), bytes.end());
        Install();
    }
    void UseNone() { Win32Test::SetResourceTable(m_Entry, 0); }
    ~LibraryResource() { Win32Test::SetResourceTable(nullptr, 0); }

  private:
    void Install() {
        const auto* p = reinterpret_cast<const unsigned char*>(m_Bytes.data());
        m_Entry[0] = Win32ResourceEntry{0, "CustomData", 458, p, p + m_Bytes.size()};
        Win32Test::SetResourceTable(m_Entry, 1);
    }
    std::vector<char> m_Bytes;
    Win32ResourceEntry m_Entry[1] = {};
};

inline std::string MakeDir(const char* szTag) {
    std::string templ = std::string("/tmp/fellumbra-") + szTag + "-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* pDir = opendir(dir.c_str())) {
        while (dirent* pEntry = readdir(pDir))
            if (strcmp(pEntry->d_name, ".") != 0 && strcmp(pEntry->d_name, "..") != 0)
                names.emplace_back(pEntry->d_name);
        closedir(pDir);
    }
    return names;
}

inline void RemoveDir(const std::string& dir) {
    for (const std::string& name : ListDir(dir)) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// Back to the start values of a process that has not used sound yet.
inline void ResetSoundSystem() {
    if (g_hBassLibrary != nullptr) UnloadBass();
    g_SoundState = SoundState{};
    g_SampleRecords.clear();
}

}  // namespace SoundTestSupport
