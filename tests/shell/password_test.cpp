/*
 * Checks when the saver loads its password check, when it asks it and when it lets go of it, and
 * that changing the password reaches the system dialog. The fixture redirects the registry to a
 * temporary file and library loading to a directory of fakes. Tests of the check choose platform,
 * stored value and mode first, then call SetupPassword, and some go on to send window messages.
 * Answers and call counts live in globals of the fake libraries, so a test that reads them after
 * an unload keeps its own handle. The redirections are process-wide and are undone after each
 * test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "SaverCoreFixture.h"
#include "platform/win32/win32_testhooks.h"

namespace {

HWND const kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4321));

// The globals of the fake password libraries, reached through the loaded module itself.
template <typename T>
T* FakeGlobal(const char* szLibrary, const char* szName) {
    std::string path = std::string(FAKE_LIBS_DIR) + "/" + szLibrary;
    // RTLD_NOLOAD gives a handle only if the library is already resident, so null means that
    // nobody has loaded it. The reference taken here is dropped again below, and the returned
    // pointer stays valid only while someone else holds the library.
    void* pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (pHandle == nullptr) return nullptr;
    T* p = static_cast<T*>(dlsym(pHandle, szName));
    dlclose(pHandle);
    return p;
}

class Password : public ::testing::Test {
  protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/fellumbra-pwd-XXXXXX";
        // mkdtemp writes the final name over the X characters, hence a writable array and not a
        // literal.
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        Win32Test::SetRegistryPath((m_Dir + "/user.reg").c_str());
        Win32Test::SetLibraryDirectory(FAKE_LIBS_DIR);
        core.ResetCore();
        core.m_hWnd = kWindow;
    }
    void TearDown() override {
        // A test may end with the check still loaded. Releasing it here keeps its globals from
        // living on into the next test.
        if (core.m_hPasswordLib != nullptr) FreeLibrary(core.m_hPasswordLib);
        Win32Test::SetPlatformId(VER_PLATFORM_WIN32_NT);
        Win32Test::SetLibraryDirectory(nullptr);
        Win32Test::SetRegistryPath(nullptr);
        MSG msg;
        // An exit during the test can leave messages in the thread's queue, which later tests
        // would otherwise receive.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        std::string cmd = "rm -rf '" + m_Dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // A failed ASSERT leaves only this helper; the calling test runs on, though it is marked as
    // failed.
    void StoreUsePassword(DWORD dwValue) {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(hKey, "ScreenSaveUsePassword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4);
        RegFlushKey(hKey);
        RegCloseKey(hKey);
    }
    std::string m_Dir;
    TestCore core;
};

// The stored value asks for a password, so only the platform can be what prevents the load. The
// test sets no platform itself and relies on the NT value that TearDown restores.
TEST_F(Password, NtFamilyNeverLoadsTheCheck) {
    StoreUsePassword(1);
    core.m_Mode = MODE_SAVER;
    core.SetupPassword();
    EXPECT_EQ(core.m_bOldWindows, 0);
    EXPECT_EQ(core.m_hPasswordLib, nullptr);
    core.SaverWindowProc(kWindow, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(core.m_nExitCalls, 1);
}

// Three conditions have to hold together: the old platform, a stored value other than 0 and the
// full-screen mode. Each step leaves one unmet until the last. One core serves all steps, so
// SetupPassword has to bear repeated calls.
TEST_F(Password, OldFamilyLoadsTheCheckOnlyWhenAskedFor) {
    Win32Test::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    core.m_Mode = MODE_SAVER;
    core.SetupPassword();
    EXPECT_EQ(core.m_bOldWindows, 1);
    EXPECT_EQ(core.m_pfnVerifyPassword, nullptr);  // no value stored

    StoreUsePassword(0);
    core.SetupPassword();
    EXPECT_EQ(core.m_pfnVerifyPassword, nullptr);

    StoreUsePassword(1);
    core.m_Mode = MODE_WINDOWED;
    core.SetupPassword();
    EXPECT_EQ(core.m_pfnVerifyPassword, nullptr);  // the windowed saver never asks

    core.m_Mode = MODE_SAVER;
    core.SetupPassword();
    ASSERT_NE(core.m_hPasswordLib, nullptr);
    EXPECT_NE(core.m_pfnVerifyPassword, nullptr);
}

TEST_F(Password, RefusedPasswordKeepsTheSaverAndAcceptedOneEndsIt) {
    Win32Test::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    StoreUsePassword(1);
    core.m_Mode = MODE_SAVER;
    core.m_Settings.ExitOnMouseMove = 1;
    core.SetupPassword();
    ASSERT_NE(core.m_pfnVerifyPassword, nullptr);
    // Hold the library: an accepted password unloads it, and its counters are read afterwards.
    void* pHold = dlopen((std::string(FAKE_LIBS_DIR) + "/PASSWORD.CPL").c_str(), RTLD_NOW);
    ASSERT_NE(pHold, nullptr);
    // This is the same loaded module that the core calls, so writing through pAnswer decides what
    // the next check replies.
    int* pAnswer = FakeGlobal<int>("PASSWORD.CPL", "g_nVerifyAnswer");
    int* pCalls = FakeGlobal<int>("PASSWORD.CPL", "g_nVerifyCalls");
    ASSERT_NE(pAnswer, nullptr);
    *pAnswer = 0;
    *pCalls = 0;
    // A move inside the start-up grace period only records the position.
    core.SaverWindowProc(kWindow, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    // Set to 0 so that the 1 expected after the refusal is visibly the refusal's doing.
    core.m_nFrameParity = 0;
    core.SaverWindowProc(kWindow, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(*pCalls, 1);
    EXPECT_EQ(core.m_nExitCalls, 0);
    EXPECT_EQ(core.m_nMouseSkip, 0);
    EXPECT_EQ(core.m_nFrameParity, 1);
    // After a refusal the first mouse jump asks again, without the grace period of the start.
    core.SaverWindowProc(kWindow, WM_MOUSEMOVE, 0, MAKELPARAM(200, 0));
    // The previous move was at (0, 0), so this one is a jump of 200 pixels.
    EXPECT_EQ(*pCalls, 2);
    EXPECT_EQ(core.m_nExitCalls, 0);
    *pAnswer = 1;
    core.SaverWindowProc(kWindow, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(*pCalls, 3);
    EXPECT_EQ(core.m_nExitCalls, 1);
    // From here on pAnswer and pCalls may point into unmapped memory.
    dlclose(pHold);
}

TEST_F(Password, ExitUnloadsTheCheck) {
    Win32Test::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    StoreUsePassword(1);
    core.m_Mode = MODE_SAVER;
    core.SetupPassword();
    ASSERT_NE(core.m_hPasswordLib, nullptr);
    core.Exit();
    EXPECT_EQ(core.m_hPasswordLib, nullptr);
    EXPECT_EQ(core.m_pfnVerifyPassword, nullptr);
    // A late exit event must not reach the unloaded library.
    core.SaverWindowProc(kWindow, WM_KEYDOWN, 'A', 0);
    // One count comes from the direct call of Exit, the other from the key, which ends the saver
    // unasked because the function pointer is null.
    EXPECT_EQ(core.m_nExitCalls, 2);
}

TEST_F(Password, ChangeCallsTheSystemDialogWithTheArgumentWindow) {
    // Hold the library so that what it was told survives its unloading by the saver.
    std::string path = std::string(FAKE_LIBS_DIR) + "/MPR.DLL";
    void* pHandle = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(pHandle, nullptr);
    core.m_hArgWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(4711));
    core.ChangePassword();
    // The counter is not reset beforehand, so the 1 depends on the library having been freshly
    // loaded by this test.
    EXPECT_EQ(*static_cast<int*>(dlsym(pHandle, "g_nChangeCalls")), 1);
    EXPECT_STREQ(static_cast<char*>(dlsym(pHandle, "g_szChangeName")), "SCRSAVE");
    EXPECT_EQ(*static_cast<unsigned long*>(dlsym(pHandle, "g_ulChangeWindow")), 4711u);
    dlclose(pHandle);
}

// The directory does not exist, so the library cannot be found. Returning without a crash is the
// whole expectation.
TEST_F(Password, ChangeWithoutTheLibraryDoesNothing) {
    Win32Test::SetLibraryDirectory("/nonexistent");
    core.ChangePassword();
    SUCCEED();
}

}  // namespace
