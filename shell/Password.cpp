// The screensaver password of the old Windows family: the set-up at the start of the saver and
// the password change of the display control panel. On the NT family the system does both.
#include "core/SaverCore.h"

namespace {
typedef DWORD(WINAPI* PWDCHANGEPASSWORDPROC)(LPCSTR, HWND, DWORD, LPVOID);
}

void CSaverCore::SetupPassword() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    m_bOldWindows = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
    if (m_Mode != MODE_SAVER || !m_bOldWindows) return;

    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return;
    DWORD dwUsePassword = 0;
    DWORD dwSize = sizeof(dwUsePassword);
    if (RegQueryValueExA(hKey, "ScreenSaveUsePassword", nullptr, nullptr, reinterpret_cast<BYTE*>(&dwUsePassword),
                         &dwSize) == ERROR_SUCCESS &&
        dwUsePassword != 0) {
        m_hPasswordLib = LoadLibraryA("PASSWORD.CPL");
        if (m_hPasswordLib != nullptr)
            m_pfnVerifyPassword =
                reinterpret_cast<VERIFYPWDPROC>(GetProcAddress(m_hPasswordLib, "VerifyScreenSavePwd"));
    }
    RegCloseKey(hKey);
}

void CSaverCore::ChangePassword() {
    HMODULE hMpr = LoadLibraryA("MPR.DLL");
    if (hMpr == nullptr) return;
    auto pfnChange = reinterpret_cast<PWDCHANGEPASSWORDPROC>(GetProcAddress(hMpr, "PwdChangePasswordA"));
    if (pfnChange != nullptr) pfnChange("SCRSAVE", m_hArgWnd, 0, nullptr);
    FreeLibrary(hMpr);
}
