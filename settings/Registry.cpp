// The user's choices under HKEY_CURRENT_USER: loaded over the settings at the start of a run or
// of the configuration dialog, saved when the dialog is closed with OK. A failed load is silent;
// a failed save is returned, so that the dialog can tell the user their choices were not kept.
#include "core/SaverCore.h"
#include "platform/win32/win32.h"
#include "Settings.h"

namespace {

const char kSettingsKey[] = "Software\\KAVELON Studio\\Fellumbra 3D Screensaver";

// Switches are stored as 2 for on and 1 for off, so that 0 (nothing stored) means "keep".
const DWORD kStoredOn = 2;
const DWORD kStoredOff = 1;

// A value of up to 4 bytes of any type, as a little-endian number with missing bytes 0; false when
// it is absent or larger than 4 bytes (the buffer then stays 0).
bool ReadNumber(HKEY hKey, const char* szName, DWORD* pValue) {
    BYTE buf[4] = {0, 0, 0, 0};
    DWORD cbData = sizeof(buf);
    LONG rc = RegQueryValueExA(hKey, szName, nullptr, nullptr, buf, &cbData);
    *pValue = DWORD(buf[0]) | DWORD(buf[1]) << 8 | DWORD(buf[2]) << 16 | DWORD(buf[3]) << 24;
    return rc == ERROR_SUCCESS;
}

template <typename T>
void LoadSwitch(HKEY hKey, const char* szName, T* pField) {
    DWORD dw = 0;
    ReadNumber(hKey, szName, &dw);
    if (dw == kStoredOn) *pField = 1;
    else if (dw == kStoredOff) *pField = 0;
}

void LoadNumber(HKEY hKey, const char* szName, int32_t* pField) {
    DWORD dw = 0;
    ReadNumber(hKey, szName, &dw);
    if (dw != 0) *pField = int32_t(dw);
}

// A slider's number, brought into the 1..100 the dialog's slider can hold, so that what runs,
// what the dialog shows and what OK writes back agree (and the scene's "x 1000" cannot overflow).
void LoadSliderNumber(HKEY hKey, const char* szName, int32_t* pField) {
    const int32_t nLowest = 1, nHighest = 100;
    LoadNumber(hKey, szName, pField);
    if (*pField < nLowest) *pField = nLowest;
    if (*pField > nHighest) *pField = nHighest;
}

// Every value is written even after one failed; the first failure is what the save returns.
void KeepFirstFailure(LONG* pnFirst, LONG nResult) {
    if (*pnFirst == ERROR_SUCCESS) *pnFirst = nResult;
}

void WriteDword(HKEY hKey, const char* szName, DWORD dw, LONG* pnFirst) {
    BYTE buf[4] = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
    KeepFirstFailure(pnFirst, RegSetValueExA(hKey, szName, 0, REG_DWORD, buf, sizeof(buf)));
}

template <typename T>
void SaveSwitch(HKEY hKey, const char* szName, T field, LONG* pnFirst) {
    WriteDword(hKey, szName, field == 1 ? kStoredOn : kStoredOff, pnFirst);
}

}  // namespace

void LoadSettingsFromRegistry(SaverSettings* pSettings, CSaverCore* pCore, bool bCreateKey) {
    if (!pSettings) return;
    HKEY hKey = nullptr;
    const LSTATUS nOpened =
        bCreateKey ? RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                     nullptr, &hKey, nullptr)
                   : RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &hKey);
    if (nOpened != ERROR_SUCCESS) return;

    LoadSwitch(hKey, "ShowFPS", &pSettings->ShowFPS);
    LoadSwitch(hKey, "ShowTime", &pSettings->ShowTime);
    LoadSwitch(hKey, "TimeModeAMPM", &pSettings->TimeModeAMPM);
    LoadSwitch(hKey, "ExitOnMouseMove", &pSettings->ExitOnMouseMove);
    LoadSwitch(hKey, "SFX", &pSettings->SFX);
    LoadSwitch(hKey, "Music", &pSettings->Music);
    LoadSwitch(hKey, "MIRROW", &g_SceneSettings.WaterReflection);
    LoadSwitch(hKey, "RAIN_ENABLE", &g_SceneSettings.RainEnable);
    LoadSwitch(hKey, "LEAFE_ENABLE", &g_SceneSettings.LeafeEnable);
    LoadSliderNumber(hKey, "MusicVolume", &pSettings->MusicVolume);
    LoadSliderNumber(hKey, "RAIN_STRENGHT", &g_SceneSettings.RainStrenght);
    LoadSliderNumber(hKey, "LEAFE_STRENGHT", &g_SceneSettings.LeafeStrenght);
    LoadSwitch(hKey, "UseDesktopSettings", &pSettings->UseDktpSet);
    LoadNumber(hKey, "Height", &pSettings->MH);
    LoadNumber(hKey, "Width", &pSettings->MW);
    LoadNumber(hKey, "BitCount", &pSettings->MBitCount);
    LoadNumber(hKey, "FSAA", &pSettings->FSAA);
    DWORD dwIndex = 0;
    if (ReadNumber(hKey, "m_nSelectedMode", &dwIndex) && pCore)
        pCore->m_DisplayModes.m_nSelectedMode = int32_t(dwIndex);

    RegCloseKey(hKey);
}

LONG SaveSettingsToRegistry(SaverSettings* pSettings, CSaverCore* pCore) {
    if (!pSettings) return ERROR_INVALID_HANDLE;
    HKEY hKey = nullptr;
    LONG nFirst = RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &hKey, nullptr);
    if (nFirst != ERROR_SUCCESS) return nFirst;

    SaveSwitch(hKey, "ShowFPS", pSettings->ShowFPS, &nFirst);
    SaveSwitch(hKey, "ShowTime", pSettings->ShowTime, &nFirst);
    SaveSwitch(hKey, "TimeModeAMPM", pSettings->TimeModeAMPM, &nFirst);
    SaveSwitch(hKey, "ExitOnMouseMove", pSettings->ExitOnMouseMove, &nFirst);
    SaveSwitch(hKey, "SFX", pSettings->SFX, &nFirst);
    SaveSwitch(hKey, "Music", pSettings->Music, &nFirst);
    SaveSwitch(hKey, "MIRROW", g_SceneSettings.WaterReflection, &nFirst);
    SaveSwitch(hKey, "RAIN_ENABLE", g_SceneSettings.RainEnable, &nFirst);
    SaveSwitch(hKey, "LEAFE_ENABLE", g_SceneSettings.LeafeEnable, &nFirst);
    if (pCore) WriteDword(hKey, "m_nSelectedMode", DWORD(pCore->m_DisplayModes.m_nSelectedMode), &nFirst);
    SaveSwitch(hKey, "UseDesktopSettings", pSettings->UseDktpSet, &nFirst);
    WriteDword(hKey, "Height", DWORD(pSettings->MH), &nFirst);
    WriteDword(hKey, "Width", DWORD(pSettings->MW), &nFirst);
    WriteDword(hKey, "BitCount", DWORD(pSettings->MBitCount), &nFirst);
    WriteDword(hKey, "FSAA", DWORD(pSettings->FSAA), &nFirst);
    WriteDword(hKey, "MusicVolume", DWORD(pSettings->MusicVolume), &nFirst);
    WriteDword(hKey, "RAIN_STRENGHT", DWORD(g_SceneSettings.RainStrenght), &nFirst);
    WriteDword(hKey, "LEAFE_STRENGHT", DWORD(g_SceneSettings.LeafeStrenght), &nFirst);

    KeepFirstFailure(&nFirst, RegFlushKey(hKey));
    KeepFirstFailure(&nFirst, RegCloseKey(hKey));
    return nFirst;
}
