// Temporary files: the folder, unique owner-only names, and the handles that write them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "library_resource.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_private.h"
#include "platform/win32/win32_testhooks.h"

using namespace SoundTestSupport;

namespace {

// The folder comes from TMPDIR when it names a folder that can take files; anything else (unset,
// relative, missing, a plain file, read-only) gives /tmp, as the C library's own choice does.
TEST(TempPath, ComesFromAUsableTmpdirWithATrailingSlash) {
    const std::string dir = MakeDir("path");
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/plain", readOnly = dir + "/ro";
    std::ofstream(file) << "x";
    mkdir(readOnly.c_str(), 0500);
    struct Case {
        std::string tmpdir;  // "-": unset
        std::string expected;
    };
    std::vector<Case> cases = {{dir, dir + "/"},          {dir + "/", dir + "/"},      {"-", "/tmp/"}, {"", "/tmp/"},
                               {"relative/dir", "/tmp/"}, {dir + "/missing", "/tmp/"}, {file, "/tmp/"}};
    // Permissions do not bind the superuser.
    if (geteuid() != 0) cases.push_back({readOnly, "/tmp/"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        if (c.tmpdir != "-")
            setenv("TMPDIR", c.tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        char szBuffer[MAX_PATH];
        DWORD n = GetTempPathA(MAX_PATH, szBuffer);
        EXPECT_EQ(szBuffer, c.expected);
        EXPECT_EQ(n, c.expected.size());
        // Too small a buffer: the size needed, terminator included, and nothing written.
        char szSmall[4] = "abc";
        EXPECT_EQ(GetTempPathA(sizeof szSmall, szSmall), c.expected.size() + 1);
        EXPECT_STREQ(szSmall, "abc");
    }
    unsetenv("TMPDIR");
    unlink(file.c_str());
    rmdir(readOnly.c_str());
    rmdir(dir.c_str());
}

// Temporary files live in memory, in anonymous memory or as unnamed files of the folder: each gets
// a unique name with the prefix, nothing of that name appears on disk, and every call given the
// name reaches that file, even when someone plants a file of the same name in the folder.
TEST(TempFileName, MakesUniqueNamesForFilesThatNeverAppearOnDisk) {
    for (bool bAnonymous : {true, false}) {
        SCOPED_TRACE(bAnonymous ? "anonymous memory" : "unnamed file in the folder");
        Win32Test::SetAnonymousTempFiles(bAnonymous);
        std::string dir = MakeDir("names");
        std::set<std::string> names;
        for (int i = 0; i < 50; ++i) {
            char szName[MAX_PATH];
            ASSERT_NE(GetTempFileNameA((dir + "/").c_str(), "bassoon", 0, szName), 0u);
            std::string name = szName;
            EXPECT_EQ(name.rfind(dir + "/bas", 0), 0u) << name;
            EXPECT_NE(name.find("bassoon"), 0u);
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 50u);
        EXPECT_TRUE(ListDir(dir).empty());

        const std::string name = *names.begin();
        { std::ofstream(name) << "planted"; }
        HANDLE h =
            CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD nWritten = 0;
        EXPECT_TRUE(WriteFile(h, "ours", 4, &nWritten, nullptr));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
        const int fd = Win32Private_TempFileDescriptor(name.c_str());
        ASSERT_GE(fd, 0);
        char buf[16] = {};
        EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 4);
        EXPECT_STREQ(buf, "ours");
        std::stringstream planted;
        planted << std::ifstream(name).rdbuf();
        EXPECT_EQ(planted.str(), "planted") << "the planted file was written";
        for (const std::string& n : names) EXPECT_TRUE(DeleteFileA(n.c_str()));
        EXPECT_EQ(Win32Private_TempFileDescriptor(name.c_str()), -1);
        EXPECT_EQ(ListDir(dir), std::vector<std::string>{name.substr(dir.size() + 1)})
            << "the planted file was removed";

        char szName[MAX_PATH];
        EXPECT_EQ(GetTempFileNameA((dir + "/missing/").c_str(), "bas", 0, szName), 0u);
        std::string longDir = "/" + std::string(MAX_PATH, 'x') + "/";
        EXPECT_EQ(GetTempFileNameA(longDir.c_str(), "bas", 0, szName), 0u);
        RemoveDir(dir);
    }
    Win32Test::SetAnonymousTempFiles(true);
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
