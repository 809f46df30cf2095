// Temporary files: the folder, unique owner-only names, and the handles that write them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "library_resource.h"
#include "platform/win32/win32.h"

using namespace SoundTestSupport;

namespace {

TEST(TempPath, ComesFromTmpdirWithATrailingSlash) {
    struct Case {
        const char* szTmpdir;  // null: unset
        const char* szExpected;
    };
    const Case kCases[] = {{"/var/tmp/x", "/var/tmp/x/"}, {"/var/tmp/x/", "/var/tmp/x/"}, {nullptr, "/tmp/"},
                           {"", "/tmp/"}, {"relative/dir", "/tmp/"}};
    for (const Case& c : kCases) {
        if (c.szTmpdir != nullptr) setenv("TMPDIR", c.szTmpdir, 1); else unsetenv("TMPDIR");
        char szBuffer[MAX_PATH];
        DWORD n = GetTempPathA(MAX_PATH, szBuffer);
        EXPECT_STREQ(szBuffer, c.szExpected);
        EXPECT_EQ(n, strlen(c.szExpected));
        // Too small a buffer: the size needed, terminator included, and nothing written.
        char szSmall[4] = "abc";
        EXPECT_EQ(GetTempPathA(sizeof szSmall, szSmall), strlen(c.szExpected) + 1);
        EXPECT_STREQ(szSmall, "abc");
    }
    unsetenv("TMPDIR");
}

TEST(TempFileName, CreatesUniqueOwnerOnlyFilesWithThePrefix) {
    std::string dir = MakeDir("names");
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        char szName[MAX_PATH];
        ASSERT_NE(GetTempFileNameA((dir + "/").c_str(), "bassoon", 0, szName), 0u);
        std::string name = szName;
        EXPECT_EQ(name.rfind(dir + "/bas", 0), 0u) << name;
        EXPECT_NE(name.find("bassoon"), 0u);
        struct stat st;
        ASSERT_EQ(lstat(szName, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(ListDir(dir).size(), 50u);

    char szName[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA((dir + "/missing/").c_str(), "bas", 0, szName), 0u);
    std::string longDir = "/" + std::string(MAX_PATH, 'x') + "/";
    EXPECT_EQ(GetTempFileNameA(longDir.c_str(), "bas", 0, szName), 0u);
    RemoveDir(dir);
}

TEST(FileHandles, WriteReplacesTheFileAndRefuseWhatTheyDidNotOpen) {
    std::string dir = MakeDir("handles");
    std::string path = dir + "/file.bin";
    { std::ofstream(path) << "old content that is longer"; }

    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD nWritten = 0;
    EXPECT_TRUE(WriteFile(h, "new", 3, &nWritten, nullptr));
    EXPECT_EQ(nWritten, 3u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h)) << "closed twice";
    EXPECT_FALSE(WriteFile(h, "x", 1, &nWritten, nullptr));
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(), "new");

    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA((dir + "/none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A link planted in place of the file is not followed.
    std::string target = dir + "/target";
    std::string link = dir + "/link";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "keep");

    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(DeleteFileA(dir.c_str())) << "a folder is not a file";
    RemoveDir(dir);
}

}  // namespace
