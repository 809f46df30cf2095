// The user's choices under HKEY_CURRENT_USER: loaded over the settings at the start of a run or
// of the configuration dialog, saved when the dialog is closed with OK. A failed load is silent;
// a failed save is returned, so that the dialog can tell the user their choices were not kept.
#include "core/SaverCore.h"
#include "platform/win32/win32.h"
#include "Settings.h"
#include "SettingsTable.h"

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

// Every value is written even after one failed; the first failure is what the save returns.
void KeepFirstFailure(LONG* pnFirst, LONG nResult) {
    if (*pnFirst == ERROR_SUCCESS) *pnFirst = nResult;
}

void WriteDword(HKEY hKey, const char* szName, DWORD dw, LONG* pnFirst) {
    BYTE buf[4] = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
    KeepFirstFailure(pnFirst, RegSetValueExA(hKey, szName, 0, REG_DWORD, buf, sizeof(buf)));
}

}  // namespace

void LoadSettingsFromRegistry(SaverSettings* pSettings, CSaverCore* pCore, bool bCreateKey) {
    if (!pSettings) return;
    HKEY hKey = nullptr;
    const LSTATUS nOpened = bCreateKey ? RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr,
                                                         REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &hKey, nullptr)
                                       : RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &hKey);
    if (nOpened != ERROR_SUCCESS) return;

    for (const SettingRow& row : kSettingRows) {
        DWORD dw = 0;
        const bool bPresent = ReadNumber(hKey, row.szStored, &dw);
        int32_t n = row.field.Get(*pSettings, g_SceneSettings);
        switch (row.store) {
        case STORE_SWITCH:
            if (dw == kStoredOn)
                n = 1;
            else if (dw == kStoredOff)
                n = 0;
            break;
        case STORE_NUMBER:
            if (dw != 0) n = int32_t(dw);
            break;
        case STORE_AMOUNT:
            // Brought into the range the dialog's slider can hold, so that what runs, what the
            // dialog shows and what OK writes back agree (and the scene's "x 1000" cannot overflow).
            if (dw != 0) n = int32_t(dw);
            if (n < row.nLow) n = row.nLow;
            if (n > row.nHigh) n = row.nHigh;
            break;
        case STORE_INDEX:
            if (bPresent && pCore) pCore->m_DisplayModes.m_nSelectedMode = int32_t(dw);
            continue;
        }
        row.field.Set(*pSettings, g_SceneSettings, n);
    }

    RegCloseKey(hKey);
}

LONG SaveSettingsToRegistry(SaverSettings* pSettings, CSaverCore* pCore) {
    if (!pSettings) return ERROR_INVALID_HANDLE;
    HKEY hKey = nullptr;
    LONG nFirst = RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &hKey, nullptr);
    if (nFirst != ERROR_SUCCESS) return nFirst;

    for (size_t i = 0; i < kSaveOrder.nCount; ++i) {
        const SettingRow& row = *kSaveOrder.pRows[i];
        const int32_t n = row.field.Get(*pSettings, g_SceneSettings);
        switch (row.store) {
        case STORE_SWITCH: WriteDword(hKey, row.szStored, n == 1 ? kStoredOn : kStoredOff, &nFirst); break;
        case STORE_NUMBER:
        case STORE_AMOUNT: WriteDword(hKey, row.szStored, DWORD(n), &nFirst); break;
        case STORE_INDEX:
            if (pCore) WriteDword(hKey, row.szStored, DWORD(pCore->m_DisplayModes.m_nSelectedMode), &nFirst);
            break;
        }
    }

    KeepFirstFailure(&nFirst, RegFlushKey(hKey));
    KeepFirstFailure(&nFirst, RegCloseKey(hKey));
    return nFirst;
}
