// Loading and saving the settings through the registry file: the stored forms of switches, numbers
// and the mode index, values of other types and sizes, damaged files, and saves cut off by a kill.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/SaverCore.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "settings/Settings.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

const char kKeyPath[] = "Software\\KAVELON Studio\\Fellumbra 3D Screensaver";
const char kSection[] = "[HKEY_CURRENT_USER\\Software\\KAVELON Studio\\Fellumbra 3D Screensaver]";
const SaverSettings kBuiltInCore = {0, 0, 1, 1, 1, 35, 800, 600, 32, 0, 1, 0};
const SaverSceneSettings kBuiltInScene = {1, 1, 50, 1, 50};

// Everything one load or save touches, for comparing whole states.
struct State {
    SaverSettings core;
    SaverSceneSettings scene;
    int32_t nSelectedMode;
};

class RegistrySettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/fellumbra-settings-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        m_File = m_Dir / "fellumbra" / "user.reg";
        Win32Test::SetRegistryPath(m_File.c_str());
        m_SavedScene = g_SceneSettings;
        g_SceneSettings = kBuiltInScene;
        m_Core.m_Settings = kBuiltInCore;
        m_Core.m_DisplayModes.m_nSelectedMode = -1;
    }
    void TearDown() override {
        g_SceneSettings = m_SavedScene;
        Win32Test::SetRegistryPath(nullptr);
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
    }
    // A new run: the hive is read from the file again.
    void Restart() { Win32Test::SetRegistryPath(m_File.c_str()); }

    void SetState(const State& s) {
        m_Core.m_Settings = s.core;
        g_SceneSettings = s.scene;
        m_Core.m_DisplayModes.m_nSelectedMode = s.nSelectedMode;
    }
    State GetState() { return State{m_Core.m_Settings, g_SceneSettings, m_Core.m_DisplayModes.m_nSelectedMode}; }
    void Load() { LoadSettingsFromRegistry(&m_Core.m_Settings, &m_Core); }
    LONG Save() { return SaveSettingsToRegistry(&m_Core.m_Settings, &m_Core); }

    // Writes the settings key with the given values as a hand-made file.
    void WriteKey(const std::string& strValues) {
        fs::create_directories(m_File.parent_path());
        WriteAll(m_File, std::string("REGEDIT4\r\n\r\n") + kSection + "\r\n" + strValues);
        Restart();
    }

    fs::path m_Dir;
    fs::path m_File;
    CSaverCore m_Core;
    SaverSceneSettings m_SavedScene;
};

void ExpectState(const State& a, const State& b) {
    EXPECT_EQ(std::memcmp(&a.core, &b.core, sizeof(a.core)), 0);
    EXPECT_EQ(a.scene.WaterReflection, b.scene.WaterReflection);
    EXPECT_EQ(a.scene.RainEnable, b.scene.RainEnable);
    EXPECT_EQ(a.scene.RainStrenght, b.scene.RainStrenght);
    EXPECT_EQ(a.scene.LeafeEnable, b.scene.LeafeEnable);
    EXPECT_EQ(a.scene.LeafeStrenght, b.scene.LeafeStrenght);
    EXPECT_EQ(a.nSelectedMode, b.nSelectedMode);
}

const char* const kSwitchNames[] = {"ShowFPS", "ShowTime", "TimeModeAMPM", "ExitOnMouseMove", "SFX",
                                    "Music",   "MIRROW",   "RAIN_ENABLE",  "LEAFE_ENABLE",    "UseDesktopSettings"};
const char* const kNumberNames[] = {"MusicVolume", "RAIN_STRENGHT", "LEAFE_STRENGHT", "Height", "Width",
                                    "BitCount",    "FSAA"};

// A state whose every field differs from the built-in defaults.
State ChangedState() { return State{{1, 1, 0, 0, 0, 77, 1280, 1024, 16, 4, 0, 1}, {0, 0, 9, 0, 11}, 3}; }

TEST_F(RegistrySettingsTest, FirstLoadCreatesTheEmptyKeyAndKeepsTheDefaults) {
    Load();
    ExpectState(GetState(), State{kBuiltInCore, kBuiltInScene, -1});
    std::string strText = ReadAll(m_File);
    EXPECT_NE(strText.find(std::string(kSection) + "\r\n"), std::string::npos);
    EXPECT_EQ(strText.find('='), std::string::npos);  // no values
}

TEST_F(RegistrySettingsTest, StoredSwitchesNumbersAndIndexFollowTheirRules) {
    // Fields start at values no rule produces, so "left unchanged" is visible; the three slider
    // numbers start inside their 1..100.
    const State start{{7, 7, 7, 7, 7, 55, 123, 123, 123, 123, 7, 7}, {7, 7, 55, 7, 55}, 42};
    struct Case {
        DWORD dwStored;
        int32_t nSwitch;  // what a switch field becomes
        int32_t nNumber;  // what a mode number field becomes
        int32_t nSlider;  // what a slider number field becomes: the stored number within 1..100
        int32_t nIndex;
    };
    const Case cases[] = {
        {0, 7, 123, 55, 0},
        {1, 0, 1, 1, 1},
        {2, 1, 2, 2, 2},
        {3, 7, 3, 3, 3},
        {100, 7, 100, 100, 100},
        {101, 7, 101, 100, 101},
        {0x7FFFFFFF, 7, 0x7FFFFFFF, 100, 0x7FFFFFFF},
        {0x80000000, 7, INT32_MIN, 1, INT32_MIN},
        {0xFFFFFFFF, 7, -1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwStored);
        char szLine[96];
        std::string strValues;
        for (const char* szName : kSwitchNames) {
            std::snprintf(szLine, sizeof(szLine), "\"%s\"=dword:%08x\r\n", szName, unsigned(c.dwStored));
            strValues += szLine;
        }
        for (const char* szName : kNumberNames) {
            std::snprintf(szLine, sizeof(szLine), "\"%s\"=dword:%08x\r\n", szName, unsigned(c.dwStored));
            strValues += szLine;
        }
        std::snprintf(szLine, sizeof(szLine), "\"m_nSelectedMode\"=dword:%08x\r\n", unsigned(c.dwStored));
        strValues += szLine;
        WriteKey(strValues);
        SetState(start);
        Load();
        const int32_t s = c.nSwitch, n = c.nNumber, v = c.nSlider;
        const uint8_t b = uint8_t(c.nSwitch);
        ExpectState(GetState(), State{{s, s, s, s, s, v, n, n, n, n, s, s}, {b, b, v, b, v}, c.nIndex});
    }

    // What was brought into range is also what a save writes back.
    WriteKey("\"RAIN_STRENGHT\"=dword:7fffffff\r\n\"LEAFE_STRENGHT\"=dword:80000000\r\n");
    Load();
    Save();
    const std::string strSaved = ReadAll(m_File);
    EXPECT_NE(strSaved.find("\"RAIN_STRENGHT\"=dword:00000064"), std::string::npos) << strSaved;
    EXPECT_NE(strSaved.find("\"LEAFE_STRENGHT\"=dword:00000001"), std::string::npos) << strSaved;

    // An absent index keeps the selection.
    WriteKey("");
    SetState(start);
    Load();
    EXPECT_EQ(m_Core.m_DisplayModes.m_nSelectedMode, 42);
}

TEST_F(RegistrySettingsTest, ValuesOfAnyTypeUpToFourBytesAreNumbers) {
    struct Case {
        const char* szWhat;
        const char* szData;  // as written in the file
        int32_t nShowFPS;
        int32_t nMusicVolume;
        int32_t nIndex;
    };
    const Case cases[] = {
        {"one binary byte", "hex:02", 1, 2, 2},
        {"short dword", "hex(4):01,00", 0, 1, 1},
        {"string \"2\"", "\"2\"", 0, 0x32, 0x32},  // bytes '2', NUL
        {"three bytes", "hex:ff,ff,ff", 0, 100, 0xFFFFFF},
        {"empty", "hex:", 0, 35, 0},
        {"five bytes", "hex:02,00,00,00,00", 0, 35, -1},
        {"qword", "hex(b):02,00,00,00,00,00,00,00", 0, 35, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        WriteKey(std::string("\"ShowFPS\"=") + c.szData + "\r\n\"MusicVolume\"=" + c.szData +
                 "\r\n\"m_nSelectedMode\"=" + c.szData + "\r\n");
        SetState(State{kBuiltInCore, kBuiltInScene, -1});
        Load();
        EXPECT_EQ(m_Core.m_Settings.ShowFPS, c.nShowFPS);
        EXPECT_EQ(m_Core.m_Settings.MusicVolume, c.nMusicVolume);
        EXPECT_EQ(m_Core.m_DisplayModes.m_nSelectedMode, c.nIndex);
    }
}

TEST_F(RegistrySettingsTest, SaveWritesEveryValueAsADwordInOrder) {
    State s = ChangedState();
    s.core.ShowFPS = 5;      // a boolean holding another number is saved as off
    s.core.MusicVolume = 0;  // numbers are written as they are, 0 too
    s.nSelectedMode = -1;
    SetState(s);
    ASSERT_EQ(Save(), ERROR_SUCCESS);

    const std::string strText = ReadAll(m_File);
    const char* kOrder[] = {
        "ShowFPS",     "ShowTime",     "TimeModeAMPM",    "ExitOnMouseMove",    "SFX",    "Music", "MIRROW",
        "RAIN_ENABLE", "LEAFE_ENABLE", "m_nSelectedMode", "UseDesktopSettings", "Height", "Width", "BitCount",
        "FSAA",        "MusicVolume",  "RAIN_STRENGHT",   "LEAFE_STRENGHT"};
    const DWORD kStored[] = {1, 1, 2, 2, 1, 1, 1, 1, 1, 0xFFFFFFFF, 1, 1024, 1280, 16, 4, 0, 9, 11};
    size_t nAt = strText.find(kSection);
    ASSERT_NE(nAt, std::string::npos);
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        char szLine[96];
        std::snprintf(szLine, sizeof(szLine), "\r\n\"%s\"=dword:%08x\r\n", kOrder[i], unsigned(kStored[i]));
        size_t nNext = strText.find(szLine, nAt);
        ASSERT_NE(nNext, std::string::npos) << szLine;
        nAt = nNext + 1;
    }

    // Read back in a new run over the defaults: every saved choice returns, except the number 0.
    Restart();
    SetState(State{kBuiltInCore, kBuiltInScene, 8});
    Load();
    State expected = s;
    expected.core.ShowFPS = 0;
    expected.core.MusicVolume = kBuiltInCore.MusicVolume;
    ExpectState(GetState(), expected);
}

// A save that cannot reach the file says so, and leaves the file as it was; once the file can be
// written again, the next save stores the values.
TEST_F(RegistrySettingsTest, SaveThatCannotWriteReturnsTheFailure) {
    ASSERT_EQ(Save(), ERROR_SUCCESS);
    const std::string strBefore = ReadAll(m_File);
    const State changed = ChangedState();
    SetState(changed);
    // The file's folder taken by a regular file: not even root can write there.
    const fs::path folder = m_File.parent_path(), moved = m_Dir / "moved";
    fs::rename(folder, moved);
    WriteAll(folder, "");
    EXPECT_NE(Save(), ERROR_SUCCESS);
    fs::remove(folder);
    fs::rename(moved, folder);
    EXPECT_EQ(ReadAll(m_File), strBefore);
    ASSERT_EQ(Save(), ERROR_SUCCESS);
    Restart();
    SetState(State{kBuiltInCore, kBuiltInScene, -1});
    Load();
    EXPECT_EQ(GetState().nSelectedMode, changed.nSelectedMode);
    EXPECT_EQ(GetState().core.MW, changed.core.MW);
}

TEST_F(RegistrySettingsTest, DamagedOrUnreadableFilesKeepTheDefaults) {
    fs::create_directories(m_File.parent_path());
    std::string strBinary(300, '\0');
    for (size_t i = 0; i < strBinary.size(); ++i) strBinary[i] = char(i * 37);
    const std::pair<const char*, std::string> cases[] = {
        {"binary", strBinary},
        {"text without header", std::string(kSection) + "\r\n\"ShowFPS\"=dword:00000002\r\n"},
        {"cut in the header", "REGEDI"},
        {"cut in the section", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KAVELON Stu"},
    };
    for (const auto& [szWhat, strText] : cases) {
        SCOPED_TRACE(szWhat);
        WriteAll(m_File, strText);
        Restart();
        SetState(State{kBuiltInCore, kBuiltInScene, -1});
        Load();
        ExpectState(GetState(), State{kBuiltInCore, kBuiltInScene, -1});
    }

    // A folder where the file should be: unreadable, and a save cannot replace it.
    fs::remove(m_File);
    fs::create_directories(m_File);
    Restart();
    Load();
    ExpectState(GetState(), State{kBuiltInCore, kBuiltInScene, -1});
    SetState(ChangedState());
    Save();
    EXPECT_TRUE(fs::is_directory(m_File));
}

TEST_F(RegistrySettingsTest, FileCutAnywhereLoadsNoWrongValue) {
    const State saved = ChangedState();
    SetState(saved);
    Save();
    const std::string strFull = ReadAll(m_File);
    const State defaults{kBuiltInCore, kBuiltInScene, -1};
    for (size_t nCut = 0; nCut <= strFull.size(); ++nCut) {
        WriteAll(m_File, strFull.substr(0, nCut));
        Restart();
        SetState(defaults);
        Load();
        const State got = GetState();
        // Field by field: either the default or the saved value, never a third one.
        auto check = [&](int64_t nGot, int64_t nDefault, int64_t nSaved, const char* szField) {
            EXPECT_TRUE(nGot == nDefault || nGot == nSaved) << szField << " = " << nGot << " at cut " << nCut;
        };
        const int32_t* pGot = &got.core.ShowFPS;
        const int32_t* pDefault = &defaults.core.ShowFPS;
        const int32_t* pSaved = &saved.core.ShowFPS;
        for (int i = 0; i < 12; ++i) check(pGot[i], pDefault[i], pSaved[i], "core field");
        check(got.scene.WaterReflection, 1, saved.scene.WaterReflection, "WaterReflection");
        check(got.scene.RainEnable, 1, saved.scene.RainEnable, "RainEnable");
        check(got.scene.RainStrenght, 50, saved.scene.RainStrenght, "RainStrenght");
        check(got.scene.LeafeEnable, 1, saved.scene.LeafeEnable, "LeafeEnable");
        check(got.scene.LeafeStrenght, 50, saved.scene.LeafeStrenght, "LeafeStrenght");
        check(got.nSelectedMode, -1, saved.nSelectedMode, "m_nSelectedMode");
        if (nCut == strFull.size()) ExpectState(got, saved);
    }
}

TEST_F(RegistrySettingsTest, SaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    State a = ChangedState();
    State b = ChangedState();
    b.core.MusicVolume = 12;
    b.scene.RainStrenght = 99;
    b.nSelectedMode = 0;
    SetState(b);
    Save();
    const std::string strB = ReadAll(m_File);
    SetState(a);
    Save();
    const std::string strA = ReadAll(m_File);
    ASSERT_NE(strA, strB);

    std::mt19937 rng(2024);
    std::map<std::string, int> seen;
    for (int nRound = 0; nRound < 40; ++nRound) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) {
                SetState(b);
                Save();
                SetState(a);
                Save();
            }
        }
        usleep(useconds_t(rng() % 20000));
        kill(pid, SIGKILL);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        const std::string strNow = ReadAll(m_File);
        ASSERT_TRUE(strNow == strA || strNow == strB) << "round " << nRound << ":\n" << strNow;
        ++seen[strNow == strA ? "old" : "new"];
    }
    std::printf("after 40 kills: %d old, %d new\n", seen["old"], seen["new"]);

    // The next save leaves no temporary of the killed saves behind.
    SetState(a);
    Save();
    for (const auto& entry : fs::directory_iterator(m_File.parent_path()))
        EXPECT_EQ(entry.path(), m_File) << "left behind";

    // The last file is still a good one to load.
    Restart();
    SetState(State{kBuiltInCore, kBuiltInScene, -1});
    Load();
    EXPECT_TRUE(GetState().core.MusicVolume == 77 || GetState().core.MusicVolume == 12);
}

}  // namespace
