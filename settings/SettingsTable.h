// One row per setting: its stored registry name, the field of the settings record it fills, its
// default and range, the Unix options of a hosted run that override it, and the control of the
// configuration dialog that shows it. The registry load and save, the defaults, the Unix option
// parser and its help, and the dialog all work from these rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Settings.h"

// The control ids of the configuration dialog (resource dialog 2003).
enum DialogControlId {
    IDC_VIDEO_GROUP = 800,
    IDC_SOUND_GROUP = 801,
    IDC_MISC_GROUP = 803,
    IDC_OPTIONS_GROUP = 805,
    IDC_PRODUCTS_GROUP = 810,
    IDC_PRODUCTS_TEXT = 811,
    IDC_MODE_LIST = 1011,
    IDC_USE_DESKTOP = 1012,
    IDC_VOLUME = 1020,
    IDC_MUSIC = 1021,
    IDC_SFX = 1022,
    IDC_VOLUME_TEXT = 1023,
    IDC_SHOW_TIME = 1043,
    IDC_SHOW_FPS = 1044,
    IDC_EXIT_ON_MOUSE = 1045,
    IDC_VISIT = 1061,
    IDC_ABOUT = 1062,
    IDC_RESTORE = 1063,
    IDC_24H = 1110,
    IDC_12H = 1111,
    IDC_REFLECTION = 1118,
    IDC_RAIN = 1119,
    IDC_LEAVES = 1120,
    IDC_RAIN_AMOUNT = 1121,
    IDC_LEAF_AMOUNT = 1122,
};

// What the options of a hosted run ask of the settings, for that run only; -1 keeps the stored
// setting. A row names the value its options set (pOverride).
struct SettingOverrides {
    int32_t nRain = -1;    // 0 off, else on with this amount (1 to 100)
    int32_t nLeaves = -1;  // likewise
    int32_t nReflection = -1;
    int32_t nShowTime = -1;
    int32_t nTimeModeAMPM = -1;
    int32_t nShowFPS = -1;
    int32_t nSound = 0;  // music and sound effects stay off unless asked for
    int32_t nVolume = -1;
};

// The field of a row: a 32-bit field of the core group, or a 32-bit or 8-bit field of the scene
// group. The display-mode index has none: it belongs to the core object.
struct SettingField {
    int32_t SaverSettings::*pCore = nullptr;
    int32_t SaverSceneSettings::*pScene = nullptr;
    uint8_t SaverSceneSettings::*pSceneByte = nullptr;

    constexpr SettingField() = default;
    constexpr SettingField(int32_t SaverSettings::*p) : pCore(p) {}
    constexpr SettingField(int32_t SaverSceneSettings::*p) : pScene(p) {}
    constexpr SettingField(uint8_t SaverSceneSettings::*p) : pSceneByte(p) {}

    constexpr bool IsNone() const { return !pCore && !pScene && !pSceneByte; }
    constexpr bool InScene() const { return pScene || pSceneByte; }
    constexpr int32_t Get(const SaverSettings& core, const SaverSceneSettings& scene) const {
        if (pCore) return core.*pCore;
        if (pScene) return scene.*pScene;
        if (pSceneByte) return scene.*pSceneByte;
        return 0;
    }
    constexpr void Set(SaverSettings& core, SaverSceneSettings& scene, int32_t n) const {
        if (pCore) core.*pCore = n;
        if (pScene) scene.*pScene = n;
        if (pSceneByte) scene.*pSceneByte = static_cast<uint8_t>(n);
    }
};

// How a row is stored in the registry (every value a 4-byte REG_DWORD) and what a load does with
// a stored value outside what the field holds.
enum SettingStore {
    STORE_SWITCH,  // 2 on, 1 off; any other stored number keeps the field
    STORE_NUMBER,  // the number as it is; 0 (nothing stored) keeps the field
    STORE_AMOUNT,  // as a number, then brought into the row's range (a dialog slider's 1 to 100)
    STORE_INDEX,   // the core's display-mode index as it is (-1 none); an absent value keeps it
};

// How the value of the defaults-text key becomes the field.
enum DefaultRule {
    DEFAULT_AS_IS,     // the converted value itself: a switch given 5 holds 5
    DEFAULT_NOT_ZERO,  // 1 when the converted value is not 0, else 0
    DEFAULT_INVERTED,  // 1 when the converted value is 0, else 0: the key says the opposite
};

// How a hosted run's override value (SettingRow::pOverride) lies over the field.
enum OverrideRule {
    OVERRIDE_NONE,
    OVERRIDE_VALUE,   // a value of 0 or more replaces the field
    OVERRIDE_AMOUNT,  // a value above 0 replaces the field
    OVERRIDE_ENABLE,  // a value above 0 turns the field on, 0 turns it off
};

// What a Unix option does to the row's override value.
enum HostOptionAction {
    HOST_OPTION_NONE,
    HOST_OPTION_SET,     // no argument: the value becomes nValue
    HOST_OPTION_AMOUNT,  // a decimal argument, brought into the row's range
    HOST_OPTION_OFF,     // no argument: the value becomes 0 once every option is read, so it wins
                         // over an amount or an "on" given anywhere on the line
};

struct SettingHostOption {
    HostOptionAction action = HOST_OPTION_NONE;
    const char* szName = nullptr;      // given with one dash or two
    const char* szArgument = nullptr;  // the argument's name in the help; null when it takes none
    const char* szHelp = nullptr;      // an amount's help is followed by its range
    int32_t nValue = 0;                // what HOST_OPTION_SET sets
};

enum SettingControlKind {
    CONTROL_NONE,
    CONTROL_CHECK_BOX,   // ticked when the field is on; a click turns the field over
    CONTROL_RADIO_PAIR,  // nId sets the field to 1, nOffId to 0
    CONTROL_SLIDER,      // the row's range; its position is the field
    CONTROL_MODE_LIST,   // the display-mode list, whose selection is the index
};

struct SettingControl {
    SettingControlKind kind = CONTROL_NONE;
    int nId = 0;
    const char* szLabel = nullptr;  // label key of its text; null when it shows none
    int nOffId = 0;
    const char* szOffLabel = nullptr;
};

struct SettingRow {
    const char* szStored;  // the registry value name
    const char* szField;   // the field's name in the record
    SettingField field;
    SettingStore store;
    int32_t nDefault;                     // the built-in default, used where the defaults text lacks the key
    int32_t nLow, nHigh;                  // the values the system gives the field
    const char* szDefaultsKey = nullptr;  // key of the defaults text; null: the built-in default
    DefaultRule defaultRule = DEFAULT_AS_IS;
    int nDefaultsOrder = -1;  // place in the order the defaults are applied and missing keys shown
    int nSaveOrder = 0;       // place in the order of the save; rows are loaded in table order
    int32_t SettingOverrides::*pOverride = nullptr;
    OverrideRule overrideRule = OVERRIDE_NONE;
    SettingHostOption options[2] = {};
    SettingControl control = {};
};

// In the order the registry values are read. The rows are laid out by hand, a setting to a few lines.
// clang-format off
inline constexpr SettingRow kSettingRows[] = {
    {"ShowFPS", "ShowFPS", &SaverSettings::ShowFPS, STORE_SWITCH, 0, 0, 1,
     "ShowFPS", DEFAULT_AS_IS, 14, 0,
     &SettingOverrides::nShowFPS, OVERRIDE_VALUE, {{HOST_OPTION_SET, "fps", nullptr, "show the frame rate", 1}},
     {CONTROL_CHECK_BOX, IDC_SHOW_FPS, "show_fps"}},
    {"ShowTime", "ShowTime", &SaverSettings::ShowTime, STORE_SWITCH, 1, 0, 1,
     "ShowTime", DEFAULT_AS_IS, 15, 1,
     &SettingOverrides::nShowTime, OVERRIDE_VALUE,
     {{HOST_OPTION_SET, "clock", nullptr, "show the clock", 1}, {HOST_OPTION_OFF, "no-clock", nullptr, "hide the clock"}},
     {CONTROL_CHECK_BOX, IDC_SHOW_TIME, "show_time"}},
    {"TimeModeAMPM", "TimeModeAMPM", &SaverSettings::TimeModeAMPM, STORE_SWITCH, 0, 0, 1,
     "DigClock_24H", DEFAULT_INVERTED, 5, 2,
     &SettingOverrides::nTimeModeAMPM, OVERRIDE_VALUE, {{HOST_OPTION_SET, "12h", nullptr, "12-hour clock", 1}},
     {CONTROL_RADIO_PAIR, IDC_12H, "12h_style", IDC_24H, "24h_style"}},
    {"ExitOnMouseMove", "ExitOnMouseMove", &SaverSettings::ExitOnMouseMove, STORE_SWITCH, 0, 0, 1,
     "ExitOnMouseMove", DEFAULT_AS_IS, 6, 3,
     nullptr, OVERRIDE_NONE, {},
     {CONTROL_CHECK_BOX, IDC_EXIT_ON_MOUSE, "exit_on_mouse_move"}},
    {"SFX", "SFX", &SaverSettings::SFX, STORE_SWITCH, 1, 0, 1,
     "SFX", DEFAULT_AS_IS, 12, 4,
     &SettingOverrides::nSound, OVERRIDE_VALUE, {},  // --sound, with the music
     {CONTROL_CHECK_BOX, IDC_SFX, "enable_sfx"}},
    {"Music", "Music", &SaverSettings::Music, STORE_SWITCH, 1, 0, 1,
     "Music", DEFAULT_AS_IS, 11, 5,
     &SettingOverrides::nSound, OVERRIDE_VALUE,
     {{HOST_OPTION_SET, "sound", nullptr, "play music and sound effects (off unless given)", 1}},
     {CONTROL_CHECK_BOX, IDC_MUSIC, "enable_music"}},
    {"MIRROW", "WaterReflection", &SaverSceneSettings::WaterReflection, STORE_SWITCH, 1, 0, 1,
     "WaterReflection", DEFAULT_NOT_ZERO, 1, 6,
     &SettingOverrides::nReflection, OVERRIDE_VALUE,
     {{HOST_OPTION_SET, "no-reflection", nullptr, "no reflections in the water", 0}},
     {CONTROL_CHECK_BOX, IDC_REFLECTION, "reflecting_water_surface"}},
    {"RAIN_ENABLE", "RainEnable", &SaverSceneSettings::RainEnable, STORE_SWITCH, 1, 0, 1,
     "RainEnable", DEFAULT_NOT_ZERO, 0, 7,
     &SettingOverrides::nRain, OVERRIDE_ENABLE, {{HOST_OPTION_OFF, "no-rain", nullptr, "no rain"}},
     {CONTROL_CHECK_BOX, IDC_RAIN, "rainfall_amount"}},
    {"LEAFE_ENABLE", "LeafeEnable", &SaverSceneSettings::LeafeEnable, STORE_SWITCH, 1, 0, 1,
     "LeafeEnable", DEFAULT_NOT_ZERO, 3, 8,
     &SettingOverrides::nLeaves, OVERRIDE_ENABLE, {{HOST_OPTION_OFF, "no-leaves", nullptr, "no falling leaves"}},
     {CONTROL_CHECK_BOX, IDC_LEAVES, "leaf_fall_amount"}},
    {"MusicVolume", "MusicVolume", &SaverSettings::MusicVolume, STORE_AMOUNT, 35, 1, 100,
     "MusicVolume", DEFAULT_AS_IS, 13, 15,
     &SettingOverrides::nVolume, OVERRIDE_AMOUNT, {{HOST_OPTION_AMOUNT, "volume", "N", "music volume N"}},
     {CONTROL_SLIDER, IDC_VOLUME}},
    {"RAIN_STRENGHT", "RainStrenght", &SaverSceneSettings::RainStrenght, STORE_AMOUNT, 50, 1, 100,
     "RainStrenght", DEFAULT_AS_IS, 2, 16,
     &SettingOverrides::nRain, OVERRIDE_AMOUNT, {{HOST_OPTION_AMOUNT, "rain", "N", "rain of amount N"}},
     {CONTROL_SLIDER, IDC_RAIN_AMOUNT}},
    {"LEAFE_STRENGHT", "LeafeStrenght", &SaverSceneSettings::LeafeStrenght, STORE_AMOUNT, 50, 1, 100,
     "LeafeStrenght", DEFAULT_AS_IS, 4, 17,
     &SettingOverrides::nLeaves, OVERRIDE_AMOUNT,
     {{HOST_OPTION_AMOUNT, "leaves", "N", "falling leaves of amount N"}},
     {CONTROL_SLIDER, IDC_LEAF_AMOUNT}},
    {"UseDesktopSettings", "UseDktpSet", &SaverSettings::UseDktpSet, STORE_SWITCH, 1, 0, 1,
     "UseDktpSet", DEFAULT_AS_IS, 16, 10,
     nullptr, OVERRIDE_NONE, {},
     {CONTROL_CHECK_BOX, IDC_USE_DESKTOP, "use_desktop_settings"}},
    // The video mode: overwritten from the chosen display mode at every start, so stored only.
    {"Height", "MH", &SaverSettings::MH, STORE_NUMBER, 600, 1, INT32_MAX, "MH", DEFAULT_AS_IS, 9, 11},
    {"Width", "MW", &SaverSettings::MW, STORE_NUMBER, 800, 1, INT32_MAX, "MW", DEFAULT_AS_IS, 10, 12},
    {"BitCount", "MBitCount", &SaverSettings::MBitCount, STORE_NUMBER, 32, 16, 32, "MBitCount", DEFAULT_AS_IS, 8, 13},
    {"FSAA", "FSAA", &SaverSettings::FSAA, STORE_NUMBER, 0, 0, 0, "FSAA", DEFAULT_AS_IS, 7, 14},
    // Not reset by the defaults: restoring them keeps the chosen video mode.
    {"m_nSelectedMode", "m_nSelectedMode", SettingField(), STORE_INDEX, -1, -1, INT32_MAX,
     nullptr, DEFAULT_AS_IS, -1, 9,
     nullptr, OVERRIDE_NONE, {},
     {CONTROL_MODE_LIST, IDC_MODE_LIST}},
};
// clang-format on

inline constexpr size_t kSettingCount = sizeof(kSettingRows) / sizeof(kSettingRows[0]);

// The rows by their place in an order (nSaveOrder or nDefaultsOrder); rows without a place (-1)
// come last, as null.
struct SettingOrder {
    const SettingRow* pRows[kSettingCount] = {};
    size_t nCount = 0;
};

constexpr SettingOrder SettingsInOrder(int SettingRow::*pPlace) {
    SettingOrder order;
    for (const SettingRow& row : kSettingRows) {
        if (row.*pPlace < 0) continue;
        order.pRows[row.*pPlace] = &row;  // a place past the rows fails the build
        ++order.nCount;
    }
    return order;
}

// Every place of an order is taken exactly once. (Counted by the rows: a compiler that places its
// objects at run time, as with the address sanitizer, cannot compare their addresses here.)
constexpr bool IsWholeOrder(int SettingRow::*pPlace) {
    size_t nPlaced = 0;
    for (const SettingRow& row : kSettingRows) nPlaced += row.*pPlace >= 0;
    for (size_t i = 0; i < nPlaced; ++i) {
        int nHolders = 0;
        for (const SettingRow& row : kSettingRows) nHolders += row.*pPlace == static_cast<int>(i);
        if (nHolders != 1) return false;
    }
    return true;
}

inline constexpr SettingOrder kSaveOrder = SettingsInOrder(&SettingRow::nSaveOrder);
inline constexpr SettingOrder kDefaultsOrder = SettingsInOrder(&SettingRow::nDefaultsOrder);
static_assert(IsWholeOrder(&SettingRow::nSaveOrder) && kSaveOrder.nCount == kSettingCount,
              "every row has its own place in the save");
static_assert(IsWholeOrder(&SettingRow::nDefaultsOrder), "every defaulted row has its own place in the defaults");

// The record of built-in defaults, as the table gives them.
constexpr SaverSettings BuiltInCoreDefaults() {
    SaverSettings core = {};
    SaverSceneSettings scene = {};
    for (const SettingRow& row : kSettingRows)
        if (!row.field.InScene()) row.field.Set(core, scene, row.nDefault);
    return core;
}
constexpr SaverSceneSettings BuiltInSceneDefaults() {
    SaverSettings core = {};
    SaverSceneSettings scene = {};
    for (const SettingRow& row : kSettingRows)
        if (row.field.InScene()) row.field.Set(core, scene, row.nDefault);
    return scene;
}
