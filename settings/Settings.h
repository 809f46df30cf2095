// The settings record: the core group (twelve 32-bit fields handled as one block) and the scene
// group, with the embedded defaults text they start from. SettingsTable.h describes each setting:
// where it is stored, its default and range, its Unix options and its dialog control.
#pragma once

#include <cstdint>

#include "platform/win32/win32_base.h"

struct SaverSettings {
    int32_t ShowFPS;
    int32_t ExitOnMouseMove;
    int32_t ShowTime;
    int32_t Music;
    int32_t SFX;
    int32_t MusicVolume;
    int32_t MW;
    int32_t MH;
    int32_t MBitCount;
    int32_t FSAA;
    int32_t UseDktpSet;
    int32_t TimeModeAMPM;
};
static_assert(sizeof(SaverSettings) == 48, "the core group is twelve 32-bit fields");

struct SaverSceneSettings {
    uint8_t WaterReflection;
    uint8_t RainEnable;
    int32_t RainStrenght;
    uint8_t LeafeEnable;
    int32_t LeafeStrenght;
};

// Defaults of the core group, read from the defaults text at start-up and never changed afterwards.
extern SaverSettings g_DefaultSettings;
// The scene group, read directly by the scene.
extern SaverSceneSettings g_SceneSettings;
// The web-site address of the configuration dialog's visit button.
extern char g_szWebSiteUrl[512];

struct DefaultsTable {
    enum { kCapacity = 100 };
    struct Entry {
        char szKey[256];
        char szValue[256];
    };
    Entry m_Entries[kCapacity];
    int32_t m_nCount;
};
extern DefaultsTable g_DefaultsTable;

// Parses the defaults text (resource CustomData 470) into g_DefaultsTable and keeps the web-site address.
void LoadDefaultsText();
// Parses the given bytes into g_DefaultsTable (the table is emptied first).
void ParseDefaultsText(const char* pText, uint32_t nSize);
// The value of a key (ASCII case ignored, first match wins); a missing key shows a message box.
// Returns null when the key is missing.
const char* FindDefault(const char* szKey);
// The value of a key as a number: "true" 1, "false" 0, otherwise atoi.
int32_t DefaultInt(const char* szKey);
// Fills g_SceneSettings and g_DefaultSettings from the defaults text, in the order of the defaults
// of the settings table, then copies the core group into *pLive.
void ApplyDefaults(SaverSettings* pLive);
// Sets g_SceneSettings from the defaults text again, as the restore-defaults button does.
void ApplySceneDefaults();

class CSaverCore;
// Lays the stored registry values over the live record, the scene group and the selected mode index.
// Without bCreateKey a missing settings key is left missing (a run that must not write the store).
void LoadSettingsFromRegistry(SaverSettings* pSettings, CSaverCore* pCore, bool bCreateKey = true);
// Writes every value back to the registry; ERROR_SUCCESS, or the first failure of the open, the
// writes, the flush and the close.
LONG SaveSettingsToRegistry(SaverSettings* pSettings, CSaverCore* pCore);
