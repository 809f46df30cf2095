// The defaults text: the embedded text itself, the line rules of the parser, the lookups and
// conversions, and how missing keys, bad lines, a full table and a missing text are handled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MessageBoxRecorder.h"
#include "settings/Settings.h"

namespace {

// Values go by position: ShowFPS, ExitOnMouseMove, ShowTime, Music, SFX, MusicVolume, MW, MH,
// MBitCount, FSAA, UseDktpSet, TimeModeAMPM. A reordered struct would shift them without a compile
// error.
const SaverSettings kBuiltInCore = {0, 0, 1, 1, 1, 35, 800, 600, 32, 0, 1, 0};
const SaverSceneSettings kBuiltInScene = {1, 1, 50, 1, 50};

// Parsing and applying write to globals, so the fixture copies them out before each test and back
// afterwards, which keeps the tests independent of their order.
class DefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_SavedCore = g_DefaultSettings;
        m_SavedScene = g_SceneSettings;
        m_SavedTable = g_DefaultsTable;
        std::memcpy(m_szSavedUrl, g_szWebSiteUrl, sizeof(m_szSavedUrl));
    }
    void TearDown() override {
        g_DefaultSettings = m_SavedCore;
        g_SceneSettings = m_SavedScene;
        g_DefaultsTable = m_SavedTable;
        std::memcpy(g_szWebSiteUrl, m_szSavedUrl, sizeof(m_szSavedUrl));
        // The last test installs tables that are its own local arrays, so the hook must let go of
        // them before another test loads.
        Win32Test::SetResourceTable(nullptr, 0);
    }
    static void Parse(const std::string& strText) { ParseDefaultsText(strText.data(), uint32_t(strText.size())); }
    static std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (const RecordedBox& box : MessageBoxRecorder::Boxes()) captions.push_back(box.strCaption);
        return captions;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the hook covers the
    // whole test and starts with an empty list.
    MessageBoxRecorder m_Boxes;
    SaverSettings m_SavedCore;
    SaverSceneSettings m_SavedScene;
    DefaultsTable m_SavedTable;
    char m_szSavedUrl[sizeof(g_szWebSiteUrl)];
};

void ExpectCore(const SaverSettings& s, const SaverSettings& expected) {
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof(s)), 0)
        << "ShowFPS " << s.ShowFPS << " ExitOnMouseMove " << s.ExitOnMouseMove << " ShowTime " << s.ShowTime
        << " Music " << s.Music << " SFX " << s.SFX << " MusicVolume " << s.MusicVolume << " MW " << s.MW << " MH "
        << s.MH << " MBitCount " << s.MBitCount << " FSAA " << s.FSAA << " UseDktpSet " << s.UseDktpSet
        << " TimeModeAMPM " << s.TimeModeAMPM;
}

// Compared member by member, so padding bytes can't make equal settings look different.
void ExpectScene(const SaverSceneSettings& s, const SaverSceneSettings& expected) {
    EXPECT_EQ(s.WaterReflection, expected.WaterReflection);
    EXPECT_EQ(s.RainEnable, expected.RainEnable);
    EXPECT_EQ(s.RainStrenght, expected.RainStrenght);
    EXPECT_EQ(s.LeafeEnable, expected.LeafeEnable);
    EXPECT_EQ(s.LeafeStrenght, expected.LeafeStrenght);
}

TEST_F(DefaultsTest, EmbeddedTextGivesTheNineteenDefaults) {
    LoadDefaultsText();
    EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());
    const char* kKeys[] = {"Music",
                           "ShowTime",
                           "ShowFPS",
                           "UseDktpSet",
                           "ExitOnMouseMove",
                           "GammControl",
                           "DigClock_24H",
                           "MusicVolume",
                           "SFX",
                           "MW",
                           "MH",
                           "MBitCount",
                           "FSAA",
                           "RainEnable",
                           "WaterReflection",
                           "RainStrenght",
                           "LeafeEnable",
                           "LeafeStrenght",
                           "main_web_site_url"};
    // One fewer than the keys: the address, entry 18, has no value here and is checked against
    // g_szWebSiteUrl below.
    const char* kValues[] = {"true", "true", "false", "true", "false", "100",  "true", "35",   "true",
                             "800",  "600",  "32",    "0",    "true",  "true", "50",   "true", "50"};
    ASSERT_EQ(g_DefaultsTable.m_nCount, 19);
    for (int i = 0; i < 19; ++i) {
        EXPECT_STREQ(g_DefaultsTable.m_Entries[i].szKey, kKeys[i]);
        if (i < 18) {
            EXPECT_STREQ(g_DefaultsTable.m_Entries[i].szValue, kValues[i]) << kKeys[i];
        }
    }
    EXPECT_STREQ(g_szWebSiteUrl, g_DefaultsTable.m_Entries[18].szValue);
    EXPECT_EQ(std::strncmp(g_szWebSiteUrl, "https://", 8), 0);

    // Starts zeroed, so the 1, 35, 800 and other non-zero defaults must come from ApplyDefaults,
    // which fills both this copy and g_DefaultSettings.
    SaverSettings live = {};
    ApplyDefaults(&live);
    ExpectCore(g_DefaultSettings, kBuiltInCore);
    ExpectCore(live, kBuiltInCore);
    ExpectScene(g_SceneSettings, kBuiltInScene);
    EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());
}

TEST_F(DefaultsTest, LinesAreStrippedCutAndConverted) {
    // A CR ends a line; the LF after it is a control character and drops out of the next line. A
    // semicolon cuts the rest, so the comment line becomes empty and is skipped without a box,
    // like a blank one. The Bytes literal is split after \x01 because the e that follows would
    // otherwise be read as part of the hex escape.
    Parse(std::string("; a comment line\r\n"
                      "\r\n"
                      "MW = 1 024;\r\n"
                      "Capital\t= True;\r\n"
                      "Digits = 12abc\r\n"
                      "Negative = -7x\r\n"
                      "Off = false\r\n"
                      "On = true\r\n"
                      "Blank =\r\n"
                      "musicvolume = 77;\r\n"
                      "MW = 2;\r\n"
                      "main_web_site_url = http://host/a?b=1&c=2\r\n"
                      "Cut = 5 ; 6\r\n"
                      "Bytes = y\x01"
                      "e\x7f\xff\xe9s\tno\r\r\n"
                      "Trailing = 1\r") +
          "Key" + std::string(300, 'k') + "=" + std::string(300, 'v') + "\r\n");
    EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());

    struct Case {
        const char* szKey;
        const char* szValue;
        int32_t nValue;
    };
    // DefaultInt gives 1 for true, 0 for false, and otherwise the leading number: 12abc gives 12,
    // and text with no leading number gives 0. Blank is found with an empty value, which isn't the
    // same as a missing key.
    const Case cases[] = {
        {"MW", "1024", 1024},    // blanks inside a line go too; the first MW counts
        {"Capital", "True", 0},  // only the exact lower-case words are words
        {"Digits", "12abc", 12},
        {"Negative", "-7x", -7},
        {"Off", "false", 0},
        {"On", "true", 1},
        {"Blank", "", 0},
        {"MusicVolume", "77", 77},  // keys compare without letter case
        {"MAIN_WEB_SITE_URL", "http://host/a?b=1&c=2", 0},
        {"Cut", "5", 5},
        {"Bytes", "ye\x7fsno", 0},  // controls and every byte above 0x7F are dropped
        {"Trailing", "1", 1},
    };
    for (const Case& c : cases) {
        const char* szValue = FindDefault(c.szKey);
        ASSERT_NE(szValue, nullptr) << c.szKey;
        EXPECT_STREQ(szValue, c.szValue) << c.szKey;
        EXPECT_EQ(DefaultInt(c.szKey), c.nValue) << c.szKey;
    }
    // The second MW is an entry of its own; a CR alone ends a line as well.
    EXPECT_EQ(g_DefaultsTable.m_nCount, 14);
    // Over-long keys and values are cut to the table's size.
    const DefaultsTable::Entry& last = g_DefaultsTable.m_Entries[13];
    // The inputs are 303 and 300 characters; a length of size minus one shows that the last byte
    // is kept for the NUL.
    EXPECT_EQ(std::strlen(last.szKey), sizeof(last.szKey) - 1);
    EXPECT_EQ(std::strlen(last.szValue), sizeof(last.szValue) - 1);
    EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());
}

TEST_F(DefaultsTest, LineWithoutEqualsIsReportedAndKept) {
    // The semicolon cut comes before the search for the equals sign, so noequals;x=y shrinks to
    // noequals and counts as a bad line. A # starts no comment.
    Parse("# hash comment\r\nA = 1\r\nnoequals;x=y\r\n");
    ASSERT_EQ(MessageBoxRecorder::Boxes().size(), 2u);
    for (const RecordedBox& box : MessageBoxRecorder::Boxes()) {
        EXPECT_EQ(box.hWnd, nullptr);
        EXPECT_EQ(box.strText, kWrongFormat);
        EXPECT_EQ(box.strCaption, "");
        EXPECT_EQ(box.uType, UINT(MB_OK));
    }
    // Bad lines take a slot too, the first one with its stripped text as both key and value, so A
    // = 1 sits between them at index 1.
    ASSERT_EQ(g_DefaultsTable.m_nCount, 3);
    EXPECT_STREQ(g_DefaultsTable.m_Entries[0].szKey, "#hashcomment");
    EXPECT_STREQ(g_DefaultsTable.m_Entries[0].szValue, "#hashcomment");
    EXPECT_STREQ(g_DefaultsTable.m_Entries[2].szKey, "noequals");
}

TEST_F(DefaultsTest, LfOnlyTextIsOneLine) {
    // With no CR the LFs are dropped as controls and everything is one line, which the first
    // semicolon cuts to Music=false.
    Parse("Music = false;\nMW = 1024;\nMH = 768;\n");
    ASSERT_EQ(g_DefaultsTable.m_nCount, 1);
    EXPECT_STREQ(g_DefaultsTable.m_Entries[0].szKey, "Music");
    EXPECT_STREQ(g_DefaultsTable.m_Entries[0].szValue, "false");
    // The lookup itself shows the box that is checked next; parsing showed none.
    EXPECT_EQ(FindDefault("MW"), nullptr);
    ASSERT_EQ(MessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(MessageBoxRecorder::Boxes()[0].strText, kMissingKey);
    EXPECT_EQ(MessageBoxRecorder::Boxes()[0].strCaption, "mw");
    EXPECT_EQ(MessageBoxRecorder::Boxes()[0].hWnd, nullptr);
}

TEST_F(DefaultsTest, MissingKeysKeepTheBuiltInDefaultsAndAreReportedInOrder) {
    Parse(
        "Music = false;\r\nMW = 1024;\r\nShowFPS = 5;\r\nRainEnable = 5\r\nDigClock_24H = false;\r\n"
        "RainStrenght = 80\r\n");
    SaverSettings live = {};
    ApplyDefaults(&live);

    SaverSettings expected = kBuiltInCore;
    expected.Music = 0;
    expected.MW = 1024;
    expected.ShowFPS = 5;       // a boolean field takes the number as it is
    expected.TimeModeAMPM = 1;  // the inverse of DigClock_24H
    ExpectCore(g_DefaultSettings, expected);
    ExpectCore(live, expected);
    SaverSceneSettings expectedScene = kBuiltInScene;
    expectedScene.RainStrenght = 80;  // RainEnable 5 is on
    ExpectScene(g_SceneSettings, expectedScene);
    // MusicVolume is not in the text, so this returns the default of 35 and shows one more box,
    // the second musicvolume at the end of the list below.
    EXPECT_EQ(DefaultInt("MusicVolume"), 35);

    // The order is that of the lookups in ApplyDefaults, scene keys first, so moving a lookup
    // there changes this list. GammControl and main_web_site_url are absent too but cause no box,
    // as ApplyDefaults doesn't report them.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"waterreflection", "leafeenable", "leafestrenght",
                                                    "exitonmousemove", "fsaa", "mbitcount", "mh", "sfx", "musicvolume",
                                                    "showtime", "usedktpset", "musicvolume"}));
    for (const RecordedBox& box : MessageBoxRecorder::Boxes()) EXPECT_EQ(box.strText, kMissingKey);
}

TEST_F(DefaultsTest, TableStopsFillingAtItsCapacity) {
    std::string strText;
    // 150 lines for 100 slots: K0 to K99 fit and K100 onwards are left out.
    for (int i = 0; i < 150; ++i) {
        const std::string strNumber = std::to_string(i);
        strText.append("K").append(strNumber).append(" = ").append(strNumber).append("\r\n");
    }
    strText += "no equals here\r\n";
    Parse(strText);
    ASSERT_EQ(g_DefaultsTable.m_nCount, DefaultsTable::kCapacity);
    EXPECT_STREQ(g_DefaultsTable.m_Entries[99].szKey, "K99");
    EXPECT_EQ(DefaultInt("K99"), 99);
    EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());  // the lines past the table are not read
    // Must stay after the box check, because this failed lookup shows a missing-key box of its
    // own.
    EXPECT_EQ(FindDefault("K100"), nullptr);
}

TEST_F(DefaultsTest, MissingOrEmptyResourceLeavesTheBuiltInDefaultsQuietly) {
    static const unsigned char kEmpty[1] = {0};
    static const unsigned char kOther[] = "Music = false;\r\n";
    const Win32ResourceEntry emptyText[] = {{0, "CustomData", 470, kEmpty, kEmpty}};
    // Valid text under id 471 instead of 470: if it were loaded by mistake, Music would turn 0 and
    // ExpectCore would fail. The closing NUL is left out of the size.
    const Win32ResourceEntry otherId[] = {{0, "CustomData", 471, kOther, kOther + sizeof(kOther) - 1}};
    for (const auto* pTable : {emptyText, otherId}) {
        Win32Test::SetResourceTable(pTable, 1);
        // A stale count, so that the load has to reset it even when it finds no text.
        g_DefaultsTable.m_nCount = 5;
        LoadDefaultsText();
        EXPECT_EQ(g_DefaultsTable.m_nCount, 0);
        SaverSettings live = {};
        ApplyDefaults(&live);
        ExpectCore(live, kBuiltInCore);
        ExpectScene(g_SceneSettings, kBuiltInScene);
        // An empty table applies without a box, whereas a partly filled one reports the keys that
        // ApplyDefaults looks up in vain.
        EXPECT_TRUE(MessageBoxRecorder::Boxes().empty());
    }
}

}  // namespace
