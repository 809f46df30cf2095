// Faults the fuzz runs and the hostile-environment runs found, kept as ordinary tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win32/registry_store.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

namespace {

// Saving settings with HOME pointing at a folder that does not exist used to create that whole
// folder tree (the home folder included) to hold the settings file.
TEST(Regression, SettingsNeverCreateAMissingHomeFolder) {
    char szTemplate[] = "/tmp/fellumbra-regress-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::string dir = szTemplate, home = dir + "/no/such/home";
    const char* szOldHome = std::getenv("HOME");
    const std::string oldHome = szOldHome ? szOldHome : "";
    const char* szOldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string oldXdg = szOldXdg ? szOldXdg : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    Win32Test::SetRegistryPath(nullptr);

    EXPECT_EQ(RegistryStore::FilePath(), "");
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fellumbra regression", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &hKey, nullptr),
              ERROR_SUCCESS);
    const DWORD dwValue = 2;
    RegSetValueExA(hKey, "ShowFPS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4);
    RegFlushKey(hKey);
    RegCloseKey(hKey);
    struct stat st;
    EXPECT_NE(stat((dir + "/no").c_str(), &st), 0) << "the missing home folder was created";

    if (szOldHome)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (szOldXdg) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    rmdir(dir.c_str());
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
