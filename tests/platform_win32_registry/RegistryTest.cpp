// The registry stand-in: value semantics of the Reg* functions, the REGEDIT4 file they keep, when
// that file is written, and how damaged or unwritable files are handled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/registry_store.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "support/HostileSettings.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/fellumbra-reg-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        m_File = m_Dir / "cfg" / "user.reg";
        Win32Test::SetRegistryPath(m_File.c_str());
    }
    void TearDown() override {
        Win32Test::SetRegistryPath(nullptr);
        std::error_code ec;
        fs::permissions(m_Dir, fs::perms::owner_all, ec);
        fs::remove_all(m_Dir, ec);
    }
    // Forgets the hive in memory, so the next open reads the file again as a new run would.
    void Restart() { Win32Test::SetRegistryPath(m_File.c_str()); }

    HKEY Open(const char* szSubKey, REGSAM sam, DWORD* pDisposition = nullptr) {
        HKEY hKey = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, szSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &hKey,
                                  pDisposition),
                  ERROR_SUCCESS);
        return hKey;
    }

    fs::path m_Dir;
    fs::path m_File;
};

struct StoredValue {
    const char* szName;
    DWORD dwType;
    std::vector<BYTE> data;
};

const std::vector<StoredValue>& SampleValues() {
    static const std::vector<StoredValue> values = {
        {"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"ShortDword", REG_DWORD, {0x02, 0x00}},  // a DWORD of the wrong size keeps its size
        {"Text", REG_SZ, {'a', '"', '\\', 'b', 0}},
        {"Unterminated", REG_SZ, {'x', 'y'}},
        {"WithLineBreak", REG_SZ, {'a', '\r', '\n', 'b', 0}},
        {"Cyrillic", REG_SZ, {0xED, 0xE5, 0}},
        {"Binary", REG_BINARY, {0x00, 0xFF, 0x10}},
        {"Empty", REG_BINARY, {}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Odd type", 0x12345, {9}},
        {"", REG_SZ, {'d', 'e', 'f', 0}},
        {"Name with \"quotes\" and \\", REG_DWORD, {1, 0, 0, 0}},
    };
    return values;
}

TEST_F(RegistryTest, EveryTypeAndByteSurvivesTheFile) {
    DWORD dwDisposition = 0;
    HKEY hKey = Open("Software\\Maker\\Product", KEY_WRITE, &dwDisposition);
    EXPECT_EQ(dwDisposition, DWORD(REG_CREATED_NEW_KEY));
    for (const StoredValue& v : SampleValues())
        ASSERT_EQ(RegSetValueExA(hKey, v.szName, 0, v.dwType, v.data.data(), DWORD(v.data.size())), ERROR_SUCCESS)
            << v.szName;
    ASSERT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);

    std::string strText = ReadAll(m_File);
    EXPECT_EQ(strText.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_NE(strText.find("[HKEY_CURRENT_USER\\Software\\Maker\\Product]\r\n"), std::string::npos);
    EXPECT_NE(strText.find("\"Dword\"=dword:12345678\r\n"), std::string::npos);
    EXPECT_NE(strText.find("\"Text\"=\"a\\\"\\\\b\"\r\n"), std::string::npos);

    Restart();
    hKey = Open("software\\MAKER\\product", KEY_READ, &dwDisposition);  // names ignore letter case
    EXPECT_EQ(dwDisposition, DWORD(REG_OPENED_EXISTING_KEY));
    for (const StoredValue& v : SampleValues()) {
        BYTE buf[64] = {};
        DWORD cb = sizeof(buf), dwType = 0;
        ASSERT_EQ(RegQueryValueExA(hKey, v.szName, nullptr, &dwType, buf, &cb), ERROR_SUCCESS) << v.szName;
        EXPECT_EQ(dwType, v.dwType) << v.szName;
        EXPECT_EQ(std::vector<BYTE>(buf, buf + cb), v.data) << v.szName;
    }
    RegCloseKey(hKey);

    // Writing the file again gives the same bytes: nothing drifts from save to save.
    hKey = Open("Software\\Maker\\Product", KEY_WRITE);
    RegSetValueExA(hKey, "Dword", 0, REG_DWORD, (const BYTE*)"\x78\x56\x34\x12", 4);
    RegFlushKey(hKey);
    RegCloseKey(hKey);
    EXPECT_EQ(ReadAll(m_File), strText);
}

TEST_F(RegistryTest, QueryReportsSizesTypesAndAbsence) {
    HKEY hKey = Open("Software\\Q", KEY_READ | KEY_WRITE);
    const BYTE data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RegSetValueExA(hKey, "Six", 0, REG_BINARY, data, 6), ERROR_SUCCESS);

    // Size only.
    DWORD cb = 0, dwType = 0;
    EXPECT_EQ(RegQueryValueExA(hKey, "six", nullptr, &dwType, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 6u);
    EXPECT_EQ(dwType, DWORD(REG_BINARY));

    // Too small: the needed size, the type, and the buffer left as it was.
    BYTE buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    cb = sizeof(buf);
    dwType = 0;
    EXPECT_EQ(RegQueryValueExA(hKey, "Six", nullptr, &dwType, buf, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 6u);
    EXPECT_EQ(dwType, DWORD(REG_BINARY));
    EXPECT_EQ(buf[0], 0xAA);

    // Absent.
    cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(hKey, "Missing", nullptr, nullptr, buf, &cb), ERROR_FILE_NOT_FOUND);

    // A data buffer without its size is refused rather than written blindly.
    EXPECT_NE(RegQueryValueExA(hKey, "Six", nullptr, nullptr, buf, nullptr), ERROR_SUCCESS);

    // Setting a value again replaces type and bytes.
    ASSERT_EQ(RegSetValueExA(hKey, "SIX", 0, REG_DWORD, data, 4), ERROR_SUCCESS);
    cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(hKey, "Six", nullptr, &dwType, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(dwType, DWORD(REG_DWORD));
    EXPECT_EQ(cb, 4u);
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, AccessRightsAndHandlesAreChecked) {
    HKEY hRead = Open("Software\\A", KEY_READ);
    HKEY hWrite = Open("Software\\A", KEY_WRITE);
    const BYTE data[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(hRead, "V", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(hWrite, "V", 0, REG_DWORD, data, 4), ERROR_SUCCESS);
    BYTE buf[4];
    DWORD cb = 4;
    EXPECT_EQ(RegQueryValueExA(hWrite, "V", nullptr, nullptr, buf, &cb), ERROR_ACCESS_DENIED);
    cb = 4;
    EXPECT_EQ(RegQueryValueExA(hRead, "V", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);

    // A subkey opened relative to an open key.
    HKEY hSub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(hRead, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &hSub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hSub), ERROR_SUCCESS);

    EXPECT_EQ(RegCloseKey(hRead), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hRead), ERROR_INVALID_HANDLE);
    cb = 4;
    EXPECT_EQ(RegQueryValueExA(hRead, "V", nullptr, nullptr, buf, &cb), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(hRead, "V", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(hRead), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(hWrite), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(m_Dir / "cfg" / "user.reg"));

    HKEY hKey = nullptr;
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_READ, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(hKey, nullptr);
}

TEST_F(RegistryTest, WritesOnlyWhenAChangedKeyIsFlushedOrClosed) {
    // A hand-written file: opening and closing keys that exist leaves its bytes alone.
    fs::create_directories(m_File.parent_path());
    const std::string strHand = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"V\"=dword:00000001\n";
    WriteAll(m_File, strHand);
    HKEY hKey = Open("Software\\A", KEY_READ);
    RegCloseKey(hKey);
    EXPECT_EQ(ReadAll(m_File), strHand);

    // A value set is written at the flush, not before.
    hKey = Open("Software\\A", KEY_WRITE);
    const BYTE data[4] = {2, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4);
    EXPECT_EQ(ReadAll(m_File), strHand);
    EXPECT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    std::string strFlushed = ReadAll(m_File);
    EXPECT_NE(strFlushed.find("\"V\"=dword:00000002"), std::string::npos);
    RegCloseKey(hKey);

    // A value set and closed without a flush is written by the close.
    hKey = Open("Software\\A", KEY_WRITE);
    const BYTE three[4] = {3, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, three, 4);
    RegCloseKey(hKey);
    EXPECT_NE(ReadAll(m_File).find("\"V\"=dword:00000003"), std::string::npos);

    // A new empty key is written too.
    hKey = Open("Software\\B", KEY_READ);
    RegCloseKey(hKey);
    EXPECT_NE(ReadAll(m_File).find("[HKEY_CURRENT_USER\\Software\\B]"), std::string::npos);

    // No temporary files are left behind.
    int nFiles = 0;
    for (const auto& entry : fs::directory_iterator(m_File.parent_path())) {
        (void)entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1);
}

TEST_F(RegistryTest, NewFolderAndFileAreOwnerOnly) {
    fs::path nested = m_Dir / "a" / "b" / "user.reg";
    Win32Test::SetRegistryPath(nested.c_str());
    HKEY hKey = Open("Software\\A", KEY_WRITE);
    const BYTE data[4] = {1, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4);
    ASSERT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    struct stat st;
    ASSERT_EQ(stat((m_Dir / "a" / "b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, DamagedFileCountsAsEmptyAndIsKeptUntilValuesAreSaved) {
    fs::create_directories(m_File.parent_path());
    struct Case {
        const char* szWhat;
        std::string strText;
    };
    static const char kBinary[] =
        "\x7f"
        "ELF\x01\x02\0\0garbage\n[HKEY_CURRENT_USER\\Software\\A]\n\"V\"=dword:2\n";
    const Case cases[] = {
        {"not a registry file", std::string(kBinary, sizeof(kBinary) - 1)},
        {"empty", ""},
        {"header cut short", "REGED"},
        {"wrong header",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"V\"=dword:2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        WriteAll(m_File, c.strText);
        Restart();
        HKEY hKey = Open("Software\\A", KEY_READ);
        BYTE buf[4];
        DWORD cb = 4;
        EXPECT_EQ(RegQueryValueExA(hKey, "V", nullptr, nullptr, buf, &cb), ERROR_FILE_NOT_FOUND);
        RegCloseKey(hKey);
        EXPECT_EQ(ReadAll(m_File), c.strText);  // opening a key did not replace it
    }

    // The next real save replaces it with a good file.
    HKEY hKey = Open("Software\\A", KEY_WRITE);
    const BYTE data[4] = {7, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4);
    EXPECT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    Restart();
    hKey = Open("Software\\A", KEY_READ);
    BYTE buf[4] = {};
    DWORD cb = 4;
    EXPECT_EQ(RegQueryValueExA(hKey, "V", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(buf[0], 7);
    RegCloseKey(hKey);
}

// A save that cannot be made is reported by the flush and by the close (which still closes the
// handle), with the file and the system's reason, and is made by the next flush once it can be.
TEST_F(RegistryTest, UnreadableOrUnwritablePlacesFailCleanly) {
    auto failure = [](std::string* pFile, std::string* pReason) {
        char szFile[512] = "x", szReason[128] = "x";
        BOOL bFailed = RegGetSaveFailureA(szFile, sizeof(szFile), szReason, sizeof(szReason));
        *pFile = szFile;
        *pReason = szReason;
        return bFailed != FALSE;
    };
    std::string strFile, strReason;
    // The file's place is a folder: it cannot be read, and a save cannot replace it.
    fs::create_directories(m_File);
    HKEY hKey = Open("Software\\A", KEY_READ | KEY_WRITE);
    const BYTE data[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4), ERROR_SUCCESS);
    EXPECT_NE(RegFlushKey(hKey), ERROR_SUCCESS);
    EXPECT_TRUE(failure(&strFile, &strReason));
    EXPECT_EQ(strFile, m_File.string());
    EXPECT_EQ(strReason, "Is a directory");
    // The value is still there for this run.
    BYTE buf[4] = {};
    DWORD cb = 4;
    EXPECT_EQ(RegQueryValueExA(hKey, "V", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);
    EXPECT_NE(RegCloseKey(hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hKey), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(fs::is_directory(m_File));
    // Once the place is free the pending value is saved, and the failure is forgotten.
    fs::remove(m_File);
    hKey = Open("Software\\A", KEY_READ);
    EXPECT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
    EXPECT_FALSE(failure(&strFile, &strReason));
    EXPECT_EQ(strFile + strReason, "");
    EXPECT_NE(ReadAll(m_File).find("\"V\"=dword:00000001"), std::string::npos);

    // A folder that cannot be created (even by root).
    Win32Test::SetRegistryPath("/proc/fellumbra-none/user.reg");
    hKey = Open("Software\\A", KEY_WRITE);
    EXPECT_EQ(RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4), ERROR_SUCCESS);
    const LSTATUS nFlushed = RegFlushKey(hKey);
    EXPECT_NE(nFlushed, ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hKey), nFlushed);
    EXPECT_TRUE(failure(&strFile, &strReason));
    EXPECT_EQ(strFile, "/proc/fellumbra-none/user.reg");
    EXPECT_FALSE(strReason.empty());
}

TEST_F(RegistryTest, FileLivesInTheUsersConfigurationFolder) {
    const char* szOldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* szOldHome = std::getenv("HOME");
    std::string strOldXdg = szOldXdg ? szOldXdg : "", strOldHome = szOldHome ? szOldHome : "";
    Win32Test::SetRegistryPath(nullptr);

    setenv("XDG_CONFIG_HOME", (m_Dir / "xdg").c_str(), 1);
    EXPECT_EQ(RegistryStore::FilePath(), (m_Dir / "xdg" / "fellumbra" / "user.reg").string());
    unsetenv("XDG_CONFIG_HOME");
    // A home folder that does not exist keeps no settings; an existing one gets its .config.
    setenv("HOME", (m_Dir / "home").c_str(), 1);
    EXPECT_EQ(RegistryStore::FilePath(), "");
    fs::create_directories(m_Dir / "home");
    EXPECT_EQ(RegistryStore::FilePath(), (m_Dir / "home" / ".config" / "fellumbra" / "user.reg").string());
    setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_EQ(RegistryStore::FilePath(), (m_Dir / "home" / ".config" / "fellumbra" / "user.reg").string());

    HKEY hKey = Open("Software\\A", KEY_READ);
    RegCloseKey(hKey);
    EXPECT_TRUE(fs::exists(m_Dir / "home" / ".config" / "fellumbra" / "user.reg"));

    if (szOldXdg)
        setenv("XDG_CONFIG_HOME", strOldXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (szOldHome)
        setenv("HOME", strOldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// Files that once hung the reader or made it hold (and later write) far more than the file: a
// FIFO, a key nested 40,000 levels deep in 80 KB, a million distinct values in 11 MB. Each is
// refused within a second of processor time, reads as empty, and opening and closing keys leaves
// it as it was.
TEST_F(RegistryTest, HostileFilesAreRefusedQuicklyAndLeftAlone) {
    fs::create_directories(m_File.parent_path());
    const std::string strDeep = hostile_settings::DeeplyNestedKey("\n");
    const std::string strMany = hostile_settings::MillionValues("\n");
    struct Case {
        const char* szWhat;
        const std::string* pText;  // null: a FIFO
    };
    const Case cases[] = {{"fifo", nullptr}, {"deep", &strDeep}, {"many", &strMany}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        fs::remove(m_File);
        if (c.pText)
            WriteAll(m_File, *c.pText);
        else
            ASSERT_EQ(mkfifo(m_File.c_str(), 0600), 0);
        Restart();
        // Processor time, so that the check does not depend on what else the machine runs.
        const double fStart = ProcessCpuSeconds();
        DWORD dwDisposition = 0;
        HKEY hKey = Open("Software\\KAVELON Studio\\Fellumbra 3D Screensaver", KEY_READ, &dwDisposition);
        BYTE buf[4];
        DWORD cb = 4;
        EXPECT_EQ(RegQueryValueExA(hKey, "v1", nullptr, nullptr, buf, &cb), ERROR_FILE_NOT_FOUND);
        RegCloseKey(hKey);
        EXPECT_LT(ProcessCpuSeconds() - fStart, 1.0);
        EXPECT_EQ(dwDisposition, DWORD(REG_CREATED_NEW_KEY));
        if (c.pText)
            EXPECT_EQ(fs::file_size(m_File), c.pText->size());
        else
            EXPECT_TRUE(fs::is_fifo(m_File));
    }
}

// Sections of other roots are not ours to read, but they are kept when the file is saved, as are
// other keys of our root.
TEST_F(RegistryTest, ForeignSectionsSurviveASave) {
    fs::create_directories(m_File.parent_path());
    WriteAll(m_File,
             "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Elsewhere\"=dword:00000001\n; kept\n\n"
             "[HKEY_CURRENT_USER\\Software\\Someone]\n\"Theirs\"=\"x\"\n\n[-HKEY_CURRENT_USER\\Software\\Gone]\n");
    HKEY hKey = Open("Software\\A", KEY_WRITE);
    const BYTE data[4] = {2, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4);
    ASSERT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    const std::string strSaved = ReadAll(m_File);
    for (const char* szKept : {"[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Elsewhere\"=dword:00000001\r\n; kept\r\n",
                               "[HKEY_CURRENT_USER\\Software\\Someone]\r\n\"Theirs\"=\"x\"\r\n",
                               "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n", "\"V\"=dword:00000002"})
        EXPECT_NE(strSaved.find(szKept), std::string::npos) << szKept << " missing from\n" << strSaved;
}

// A save killed before its rename leaves "user.reg.XXXXXX". The first RegCreateKeyExA of a run
// (the call that may write) and every save remove such leftovers, but not the temporary of a save
// in progress (held locked), one that is not owner-only, nor files of other names; RegOpenKeyExA
// (a run that never writes) leaves them all.
TEST_F(RegistryTest, StaleTemporariesGoAtTheFirstCreateOfARunAndAtEverySave) {
    fs::create_directories(m_File.parent_path());
    const fs::path stale = m_File.string() + ".aB3dE9", live = m_File.string() + ".Zz9Zz9",
                   other = m_File.string() + ".old", longer = m_File.string() + ".aB3dE9x",
                   shared = m_File.string() + ".Sh4r3d";
    auto make = [&] {
        for (const fs::path& p : {stale, live, other, longer, shared}) {
            WriteAll(p, "REGEDIT4\r\n");
            fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::permissions(shared, fs::perms::group_read, fs::perm_options::add);
    };
    auto expectSwept = [&](bool bSwept) {
        EXPECT_EQ(fs::exists(stale), !bSwept);
        for (const fs::path& p : {live, other, longer, shared}) EXPECT_TRUE(fs::exists(p)) << p;
    };
    make();
    int fdLive = open(live.c_str(), O_RDONLY);
    ASSERT_GE(fdLive, 0);
    ASSERT_EQ(flock(fdLive, LOCK_EX), 0);

    // The key exists already: opening it saves nothing, so only the sweep can remove the leftover.
    const std::string strFile = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n";
    WriteAll(m_File, strFile);
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    expectSwept(false);
    hKey = Open("Software\\A", KEY_READ);
    RegCloseKey(hKey);
    expectSwept(true);
    EXPECT_EQ(ReadAll(m_File), strFile);
    // Once a run: a later leftover waits for the next save.
    make();
    hKey = Open("Software\\A", KEY_WRITE);
    expectSwept(false);
    const BYTE data[4] = {2, 0, 0, 0};
    RegSetValueExA(hKey, "V", 0, REG_DWORD, data, 4);
    ASSERT_EQ(RegFlushKey(hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    close(fdLive);
    expectSwept(true);
}

// The reader's bounds: the registry's own limits of depth and name length, and a total count of
// keys and values; just inside each is read, just beyond it the file is refused.
TEST(RegistryText, BoundsOfDepthNamesAndCount) {
    auto Deep = [](size_t nDepth) {
        std::string s = "REGEDIT4\n[HKEY_CURRENT_USER";
        for (size_t i = 0; i < nDepth; ++i) s += "\\k";
        s += "]\n";
        return s;
    };
    auto Named = [](size_t nLength) {
        std::string s = "REGEDIT4\n[HKEY_CURRENT_USER\\";
        s.append(nLength, 'n');
        s += "]\n";
        return s;
    };
    auto Many = [](size_t nValues) {
        std::string s = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n";  // one key
        for (size_t i = 0; i + 1 < nValues; ++i) {
            s.push_back('"');
            s += std::to_string(i);
            s += "\"=hex:\n";
        }
        return s;
    };
    struct Case {
        const char* szWhat;
        std::string strText;
        bool bRead;
    };
    const Case cases[] = {
        {"depth at the limit", Deep(RegistryStore::kMaxKeyDepth), true},
        {"one level deeper", Deep(RegistryStore::kMaxKeyDepth + 1), false},
        {"name at the limit", Named(RegistryStore::kMaxKeyNameLength), true},
        {"longer name", Named(RegistryStore::kMaxKeyNameLength + 1), false},
        {"entries at the limit", Many(RegistryStore::kMaxEntries), true},
        {"one entry more", Many(RegistryStore::kMaxEntries + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        RegistryStore::Hive hive;
        std::string strWhy;
        EXPECT_EQ(RegistryStore::ParseText(c.strText.data(), c.strText.size(), &hive, &strWhy), c.bRead);
        EXPECT_EQ(strWhy.empty(), c.bRead);
        if (!c.bRead) {
            EXPECT_TRUE(hive.keys.empty());
        }
    }
}

// The reader keeps what it understands and skips the rest.
TEST(RegistryText, LenientReadingKeepsGoodLines) {
    const std::string strText =
        "\xEF\xBB\xBFREGEDIT4\n"
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"Elsewhere\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Software\\\\A\\]\r\n"
        "\"Good\"=dword:0000002a\r\n"
        "\"TooLong\"=dword:123456789\n"
        "\"BadHex\"=hex:zz,01\n"
        "\"NoQuote=dword:00000001\n"
        "\"Trailing\"=\"text\" junk\n"
        "\"BadEscape\"=\"a\\qb\"\n"
        "garbage line\n"
        "  \"Indented\"=hex(7):61,00,\\\n"
        "    62,00,00\n"
        "\"Deleted\"=dword:00000001\n"
        "\"Deleted\"=-\n"
        "@=\"default\"\n"
        "[HKEY_CURRENT_USER\\Software\\Unclosed\n"
        "\"Orphan\"=dword:00000001\n"
        "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
        "\"AlsoOrphan\"=dword:00000001\n";
    RegistryStore::Hive hive;
    ASSERT_TRUE(RegistryStore::ParseText(strText.data(), strText.size(), &hive));
    ASSERT_EQ(hive.keys.size(), 2u);  // the key and the parent it implies
    EXPECT_EQ(hive.keys[0].strPath, "Software");
    RegistryStore::Key& key = hive.keys[1];
    EXPECT_EQ(key.strPath, "Software\\A");
    std::vector<std::string> names;
    for (const auto& v : key.values) names.push_back(v.strName);
    EXPECT_EQ(names, (std::vector<std::string>{"Good", "Indented", ""}));
    EXPECT_EQ(key.values[0].data, (std::vector<BYTE>{0x2a, 0, 0, 0}));
    EXPECT_EQ(key.values[1].dwType, DWORD(REG_MULTI_SZ));
    EXPECT_EQ(key.values[1].data, (std::vector<BYTE>{'a', 0, 'b', 0, 0}));
}

// Any bytes, and any damage to a good file, are read without a crash, and what is read is
// written back in a form that reads the same.
TEST(RegistryText, AnyBytesReadSafelyAndRoundTrip) {
    const std::string strGood =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"D\"=dword:00000002\r\n\"S\"=\"x\\\\y\"\r\n"
        "\"H\"=hex(b):01,02,03,04,05,06,07,08\r\n@=hex:\r\n\r\n[HKEY_CURRENT_USER\\Software\\A\\B]\r\n";
    std::mt19937 rng(12345);
    for (int nRound = 0; nRound < 3000; ++nRound) {
        std::string strText;
        if (nRound % 3 == 0) {
            strText.resize(rng() % 200);
            for (char& c : strText) c = char(rng());
            if (rng() % 2) strText = "REGEDIT4\n" + strText;
        } else {
            strText = strGood;
            int nEdits = 1 + int(rng() % 6);
            for (int i = 0; i < nEdits && !strText.empty(); ++i) {
                size_t nAt = rng() % strText.size();
                switch (rng() % 3) {
                case 0: strText[nAt] = char(rng()); break;
                case 1: strText.erase(nAt, 1 + rng() % 8); break;
                default: strText.resize(nAt); break;  // truncated
                }
            }
        }
        RegistryStore::Hive hive;
        if (!RegistryStore::ParseText(strText.data(), strText.size(), &hive)) {
            EXPECT_TRUE(hive.keys.empty());
            continue;
        }
        std::string strOut = RegistryStore::FormatText(hive);
        RegistryStore::Hive again;
        ASSERT_TRUE(RegistryStore::ParseText(strOut.data(), strOut.size(), &again));
        ASSERT_EQ(RegistryStore::FormatText(again), strOut) << "round " << nRound;
    }
}

}  // namespace
