// The label table: key lines, lookups, line endings, the about lines and the capacities.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32.h"
#include "settings/Labels.h"

namespace {

void Parse(const std::string& text) { ParseLabelText(text.data(), static_cast<uint32_t>(text.size())); }

TEST(LabelTable, FindsKeysIgnoringCaseAndKeyLineEndings) {
    Parse(
        "------\r\n"
        "#OK#\r\nOK\r\n"
        "#Show_FPS#\r\nFPS anzeigen\r\n"
        "#use_desktop_settings\r\nDesktopeinstellungen\r\n"
        "#show_time# \r\nZeit anzeigen\r\n"
        "#cancel#\r\n");
    EXPECT_STREQ(FindLabel("ok"), "OK");
    EXPECT_STREQ(FindLabel("OK"), "OK");
    EXPECT_STREQ(FindLabel("show_fps"), "FPS anzeigen");
    // Without its closing '#' a key line still matches; with a byte after it, not.
    EXPECT_STREQ(FindLabel("use_desktop_settings"), "Desktopeinstellungen");
    EXPECT_STREQ(FindLabel("show_time"), "");
    // The last line has no value after it.
    EXPECT_STREQ(FindLabel("cancel"), "");
    // A missing key, and a key that is only the start of a longer one.
    EXPECT_STREQ(FindLabel("about"), "");
    EXPECT_STREQ(FindLabel("show"), "");
    // Comment lines and blank lines are stored like any line.
    EXPECT_EQ(g_LabelTable.m_nCount, 10);
}

TEST(LabelTable, LowersKeyLinesBetweenFirstAndLastByteOnly) {
    Parse("#Exit_On_MOUSE_Move#\nMit Maus beenden\n#ABC\nx\n#Wert#\n#NICHT#\n");
    EXPECT_STREQ(g_LabelTable.m_Lines[0], "#exit_on_mouse_move#");
    EXPECT_STREQ(g_LabelTable.m_Lines[2], "#abC");
    // A value line that begins with '#' is lowered the same way, and returned as it is stored.
    EXPECT_STREQ(FindLabel("wert"), "#nicht#");
}

TEST(LabelTable, LfOnlyLoadsLikeCrLf) {
    const std::string crlf = "#a#\r\nerster\r\n\r\n#b#\r\nzweiter\r\n";
    const std::string lf = "#a#\nerster\n\n#b#\nzweiter\n";
    Parse(crlf);
    const int nCount = g_LabelTable.m_nCount;
    const std::string a = FindLabel("a"), b = FindLabel("b");
    Parse(lf);
    EXPECT_EQ(g_LabelTable.m_nCount, nCount);
    EXPECT_EQ(FindLabel("a"), a);
    EXPECT_EQ(FindLabel("b"), b);
    EXPECT_EQ(b, "zweiter");
    // NUL bytes are dropped like CR.
    Parse(std::string("#a#\nvo\0r\n", 10));
    EXPECT_STREQ(FindLabel("a"), "vor");
}

TEST(LabelTable, AboutTextSplitsAtPercent) {
    Parse("#about_window_text#\nTitel%%Zeile 3%Zeile 4%%%Zeile 7\n");
    const char* kExpected[ABOUT_LINE_COUNT] = {"Titel", "", "Zeile 3", "Zeile 4", "", "", "Zeile 7"};
    for (int i = 0; i < ABOUT_LINE_COUNT; ++i) EXPECT_STREQ(g_AboutLines[i], kExpected[i]) << i;
    // Lines of an earlier text do not survive a text with fewer lines.
    Parse("#about_window_text#\nnur eine\n");
    EXPECT_STREQ(g_AboutLines[0], "nur eine");
    EXPECT_STREQ(g_AboutLines[1], "");
}

TEST(LabelTable, StopsAtCapacity) {
    // More than six breaks: the seventh line keeps its text up to the next break, the rest is dropped.
    Parse("#about_window_text#\n1%2%3%4%5%6%7%8%9\n");
    EXPECT_STREQ(g_AboutLines[6], "7");

    std::string text;
    for (int i = 0; i < 250; ++i) text += "#k" + std::to_string(i) + "#\nv" + std::to_string(i) + "\n";
    Parse(text);
    EXPECT_EQ(g_LabelTable.m_nCount, LabelTable::kCapacity);
    EXPECT_STREQ(FindLabel("k99"), "v99");
    EXPECT_STREQ(FindLabel("k100"), "");

    // An over-long line keeps its beginning and the next line still follows it.
    Parse("#long#\n" + std::string(2000, 'x') + "\n#next#\nwert\n");
    EXPECT_EQ(std::string(FindLabel("long")), std::string(LabelTable::kLineSize - 1, 'x'));
    EXPECT_STREQ(FindLabel("next"), "wert");
}

TEST(LabelTable, EmbeddedTextHasEveryLabel) {
    LoadLabelText();
    const struct {
        const char* szKey;
        const char* szValue;  // Windows-1252 bytes
    } kLabels[] = {
        {"screensaver_configuration", "Fellumbra 3D Bildschirmschoner Konfiguration"},
        {"video_mode_selection", "Videomodus"},
        {"use_desktop_settings", "Desktopeinstellungen"},
        {"sound_control", "Audio"},
        {"master_volume:", "Lautst\xE4rke:"},
        {"enable_music", "Musik aktivieren"},
        {"enable_sfx", "SFX aktivieren"},
        {"misc_options", "Verschiedene Optionen"},
        {"show_fps", "FPS anzeigen"},
        {"show_time", "Zeit anzeigen"},
        {"12h_style", "12 St"},
        {"24h_style", "24 St"},
        {"exit_on_mouse_move", "Mit Maus beenden"},
        {"options", "Optionen"},
        {"reflecting_water_surface",
         "Reflektierende Wasseroberfl\xE4"
         "che"},
        {"rainfall_amount", "Regenmenge"},
        {"leaf_fall_amount", "Menge fallenden Laubs"},
        {"products", "Produkte"},
        {"visit_our_official_web-site_for_more_great_3D_screensavers",
         "Besuchen Sie unsere Website f\xFCr mehr 3D Bildschirmschoner"},
        {"visit...", "Besuchen..."},
        {"about",
         "\xDC"
         "ber"},
        {"restore_defaults", "Ursprungseinstellungen"},
        {"ok", "OK"},
        {"cancel", "Abbrechen"},
    };
    for (const auto& l : kLabels) EXPECT_STREQ(FindLabel(l.szKey), l.szValue) << l.szKey;
    EXPECT_STREQ(g_AboutLines[0], "Fellumbra 3D Bildschirmschoner");
    EXPECT_STREQ(g_AboutLines[1], "");
    EXPECT_EQ(std::string(g_AboutLines[2]).rfind("Programmierung: ", 0), 0u);
    EXPECT_EQ(std::string(g_AboutLines[3]).rfind("Musik: ", 0), 0u);
    EXPECT_EQ(std::string(g_AboutLines[4]).rfind("3D-Modelle: ", 0), 0u);
    EXPECT_STREQ(g_AboutLines[6], "Alle Rechte vorbehalten");
    // The six keys the text writes with capitals, as the resource holds them.
    HMODULE hModule = GetModuleHandleA(nullptr);
    HRSRC hRes = FindResourceA(hModule, MAKEINTRESOURCEA(475), "CustomData");
    ASSERT_NE(hRes, nullptr);
    const std::string raw(static_cast<const char*>(LockResource(LoadResource(hModule, hRes))),
                          SizeofResource(hModule, hRes));
    for (const char* szKey :
         {"#Show_FPS#\r\n", "#Show_time#\r\n", "#Exit_on_mouse_move#\r\n", "#About#\r\n", "#OK#\r\n", "#Cancel#\r\n"})
        EXPECT_NE(raw.find(szKey), std::string::npos) << szKey;
    // Every line ends with CR LF.
    for (size_t i = raw.find('\n'); i != std::string::npos; i = raw.find('\n', i + 1)) ASSERT_EQ(raw[i - 1], '\r') << i;
}

}  // namespace
