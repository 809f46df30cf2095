// The configuration dialog driven through the dialog stand-in without a window: what it shows,
// its enabling rules, what OK stores, that Cancel stores nothing, restore defaults, the about box
// and the message dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/SaverCore.h"
#include "platform/dialogs/dialogs_internal.h"
#include "platform/dialogs/dialogs_testhooks.h"
#include "platform/win32/win32_testhooks.h"
#include "settings/ConfigDialog.h"
#include "settings/Labels.h"
#include "settings/MessageBoxRecorder.h"
#include "settings/SettingsTable.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;

// The tests reach the registry through this key directly, both to read what OK wrote and to plant
// a value before the dialog opens. It has to match the key the core saves under, or Stored finds
// no values.
const char* const kSubKey = "Software\\KAVELON Studio\\Fellumbra 3D Screensaver";

// Records the order of the core's hooks.
class HookCore : public CSaverCore {
  public:
    void OnSettingsLoaded() override { m_Hooks.push_back("loaded"); }
    void OnSettingsSaved() override { m_Hooks.push_back("saved"); }
    void OnSettingsReset() override { m_Hooks.push_back("reset"); }
    void OnConfigDialogUpdate(HWND) override { m_Hooks.push_back("update"); }
    // Unlike the other overrides this one records nothing, so messages passed on to it do not
    // disturb the expected contents of m_Hooks.
    int ConfigDialogHook(HWND, UINT, WPARAM, LPARAM) override { return m_nHookResult; }
    std::vector<std::string> m_Hooks;
    int m_nHookResult = 0;
};

struct Mode {
    UINT w, h;
    D3DFORMAT f;
};
// The position in this table is the index used throughout the tests: the list box entry, its item
// data and m_nSelectedMode. 1024 x 768 appears twice, at index 2 with 16 bits and at index 3 with
// 32, so a choice made by width alone would show up as the wrong index.
const Mode kModes[] = {{640, 480, D3DFMT_R5G6B5},
                       {800, 600, D3DFMT_X8R8G8B8},
                       {1024, 768, D3DFMT_R5G6B5},
                       {1024, 768, D3DFMT_X8R8G8B8},
                       {1280, 1024, D3DFMT_X8R8G8B8}};

class ConfigDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the XXXXXX, so this has to be a writable array
        // and not a pointer to a literal.
        char szTemplate[] = "/tmp/fellumbra-config-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        m_Registry = m_Dir / "user.reg";
        // Each test gets its own registry file in its own folder, so values stored by one test
        // cannot reach the next.
        Win32Test::SetRegistryPath(m_Registry.c_str());
        m_pCore = std::make_unique<HookCore>();
        SetModes(kModes, 5);
    }
    // The order matters: the dialog is closed while the core still exists, the mode list is
    // emptied through m_pCore before that pointer is reset, and the folder goes last, once the
    // registry path no longer points into it.
    void TearDown() override {
        if (m_hDlg) DialogTest::Close(m_hDlg);
        DialogTest::SetModalHook(nullptr);
        SetModes(nullptr, 0);
        m_pCore.reset();
        Win32Test::SetRegistryPath(nullptr);
        fs::remove_all(m_Dir);
    }

    // Replaces the core's mode list with n nodes in table order. Appending relies on Clear leaving
    // m_pTail null, since that is how the first node is recognised and made the head. With n of 0
    // pModes is not read, which is how TearDown can pass null.
    void SetModes(const Mode* pModes, int n) {
        DisplayModeList& list = m_pCore->m_DisplayModes.m_List;
        list.Clear();
        for (int i = 0; i < n; ++i) {
            auto* p = new DisplayModeNode{pModes[i].w, pModes[i].h, 60, pModes[i].f, nullptr};
            if (list.m_pTail)
                list.m_pTail->pNext = p;
            else
                list.m_pHead = p;
            list.m_pTail = p;
            ++list.m_nCount;
        }
    }

    // Opens the dialog afresh, closing an earlier one first. The recorded hooks are cleared before
    // opening, so m_Hooks afterwards holds just what this opening caused.
    void Open() {
        if (m_hDlg) DialogTest::Close(m_hDlg);
        m_pCore->m_Hooks.clear();
        m_hDlg = DialogTest::Open(2003, ConfigDialogProcThunk);
        ASSERT_NE(m_hDlg, nullptr);
    }
    void Reopen() {
        // A new run of the dialog: a fresh core with the defaults, reading the registry again.
        m_pCore->m_DisplayModes.m_nSelectedMode = -1;
        // Resetting the settings and the selected index means that any stored choice seen after
        // Open must have come from the registry, not from what the previous dialog left in memory.
        m_pCore->m_Settings = g_DefaultSettings;
        ApplyDefaults(&m_pCore->m_Settings);
        Open();
    }
    // Clicks a button that must end the dialog and returns the dialog's result: 1 for IDOK, 2 for
    // IDCANCEL. The handle stays in m_hDlg, and the next Open or TearDown closes it.
    INT_PTR Finish(int nId) {
        EXPECT_TRUE(DialogTest::Click(m_hDlg, nId));
        INT_PTR nResult = 0;
        EXPECT_TRUE(DialogTest::IsEnded(m_hDlg, &nResult));
        return nResult;
    }

    bool Checked(int nId) { return IsDlgButtonChecked(m_hDlg, nId) == BST_CHECKED; }
    bool Enabled(int nId) { return IsWindowEnabled(GetDlgItem(m_hDlg, nId)) != FALSE; }
    LRESULT Pos(int nId) { return SendDlgItemMessageA(m_hDlg, nId, TBM_GETPOS, 0, 0); }
    // Yields the index of the selected display mode, or CB_ERR when nothing is selected.
    LRESULT CurSel() { return SendDlgItemMessageA(m_hDlg, 1011, CB_GETCURSEL, 0, 0); }
    std::string Text(int nId) {
        char sz[600];
        GetDlgItemTextA(m_hDlg, nId, sz, sizeof(sz));
        return sz;
    }
    // A stored value, or -2 when absent.
    int64_t Stored(const char* szName) {
        HKEY hKey = nullptr;
        // Creating rather than opening the key means that a registry without it reports the value
        // as absent (-2); -3 is left for a key that cannot be had at all.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_READ, nullptr, &hKey, nullptr) != 0)
            return -3;
        // dwSize is read as the buffer size and then overwritten by the query, so it must be set
        // to 4 before the call.
        DWORD dwValue = 0, dwSize = 4, dwType = 0;
        LSTATUS r = RegQueryValueExA(hKey, szName, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &dwSize);
        RegCloseKey(hKey);
        // The unsigned value is widened to 64 bits, so even 0xFFFFFFFF comes back as 4294967295
        // and cannot be mistaken for -2 or -3.
        return r == ERROR_SUCCESS ? static_cast<int64_t>(dwValue) : -2;
    }

    fs::path m_Dir, m_Registry;
    std::unique_ptr<HookCore> m_pCore;
    // Null until the first Open; both Open and TearDown test it before closing.
    HWND m_hDlg = nullptr;
};

TEST_F(ConfigDialog, FirstRunShowsTheDefaults) {
    Open();
    // The settings must be loaded before the controls are filled from them, so the order of the
    // two entries is part of the check.
    EXPECT_EQ(m_pCore->m_Hooks, (std::vector<std::string>{"loaded", "update"}));
    // The first 1024-wide 32-bit mode is chosen, and the list is off while the desktop's mode is used.
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1011, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(CurSel(), 3);
    EXPECT_EQ(m_pCore->m_DisplayModes.m_nSelectedMode, 3);
    // The item data carries the mode's index in the list, here 4 for the last of the five entries.
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1011, CB_GETITEMDATA, 4, 0), 4);
    char szItem[64];
    SendDlgItemMessageA(m_hDlg, 1011, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(szItem));
    // The depth is the sum of the format's channel bits: 5 + 6 + 5 = 16 for R5G6B5, and 32 for
    // X8R8G8B8 with its unused byte counted.
    EXPECT_STREQ(szItem, "640 x 480 16 bits");
    SendDlgItemMessageA(m_hDlg, 1011, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(szItem));
    EXPECT_STREQ(szItem, "1024 x 768 32 bits");
    EXPECT_FALSE(Enabled(1011));
    EXPECT_EQ(m_pCore->m_Settings.MW, 1024);
    EXPECT_EQ(m_pCore->m_Settings.MH, 768);
    EXPECT_EQ(m_pCore->m_Settings.MBitCount, 32);

    const struct {
        int nId;
        bool bChecked;
    } kChecks[] = {{1012, true},  {1021, true}, {1022, true},  {1118, true}, {1119, true}, {1120, true},
                   {1044, false}, {1043, true}, {1111, false}, {1110, true}, {1045, false}};
    for (const auto& c : kChecks) EXPECT_EQ(Checked(c.nId), c.bChecked) << c.nId;
    // All of these depend on a box that is ticked by default: 1020 and 1023 on music or effects,
    // 1121 on rain, 1122 on leaves, 1111 and 1110 on the clock.
    for (int nId : {1020, 1023, 1121, 1122, 1111, 1110}) EXPECT_TRUE(Enabled(nId)) << nId;
    EXPECT_EQ(Pos(1020), 35);
    EXPECT_EQ(Pos(1121), 50);
    EXPECT_EQ(Pos(1122), 50);
    // The range starts at 1, not 0, so the Home key on a slider gives 1 and the End key 100.
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1020, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1020, TBM_GETRANGEMAX, 0, 0), 100);

    char szTitle[128];
    GetWindowTextA(m_hDlg, szTitle, sizeof(szTitle));
    EXPECT_STREQ(szTitle, "Fellumbra 3D Bildschirmschoner Konfiguration");
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the b and e of "ber" would be read as part of the escape. "Lautst\xE4rke" needs no split, as
    // r is not a hex digit.
    EXPECT_EQ(Text(1062),
              "\xDC"
              "ber...");
    EXPECT_EQ(Text(1023), "Lautst\xE4rke:");
    EXPECT_EQ(Text(1044), "FPS anzeigen");
    EXPECT_EQ(Text(IDCANCEL), "Abbrechen");

    // The bottom row and the window size.
    const struct {
        int nId;
        LONG x, y, w;
    } kRow[] = {{1063, 24, 350, 150}, {IDOK, 320, 350, 88}, {IDCANCEL, 420, 350, 89}};
    for (const auto& r : kRow) {
        RECT rc{};
        DialogTest::GetRect(m_hDlg, r.nId, &rc);
        EXPECT_EQ(rc.left, r.x) << r.nId;
        EXPECT_EQ(rc.top, r.y) << r.nId;
        EXPECT_EQ(rc.right - rc.left, r.w) << r.nId;
    }
    RECT rcDlg{};
    // Control id 0 stands for the dialog itself; the expected size works out to 520 by 389.
    DialogTest::GetRect(m_hDlg, 0, &rcDlg);
    EXPECT_EQ(rcDlg.right - rcDlg.left, 526 - 6);
    EXPECT_EQ(rcDlg.bottom - rcDlg.top, 414 - 25);
}

TEST_F(ConfigDialog, CheckBoxesEnableExactlyTheirControls) {
    Open();
    // The desktop box: the list follows it and keeps its selection.
    DialogTest::Click(m_hDlg, 1012);
    EXPECT_FALSE(Checked(1012));
    // A click changes the setting in memory at once; OK is needed only to store it.
    EXPECT_EQ(m_pCore->m_Settings.UseDktpSet, 0);
    EXPECT_TRUE(Enabled(1011));
    DialogTest::Click(m_hDlg, 1012);
    EXPECT_TRUE(Checked(1012));
    EXPECT_FALSE(Enabled(1011));
    EXPECT_EQ(CurSel(), 3);

    // Volume and its caption stay while music or effects play.
    DialogTest::Click(m_hDlg, 1021);
    // Music is now off but effects are still on, so the volume stays enabled. The next click turns
    // effects off too, and only then are slider and caption disabled.
    EXPECT_TRUE(Enabled(1020));
    DialogTest::Click(m_hDlg, 1022);
    EXPECT_FALSE(Enabled(1020));
    EXPECT_FALSE(Enabled(1023));
    DialogTest::Click(m_hDlg, 1022);
    EXPECT_TRUE(Enabled(1020));
    EXPECT_TRUE(Enabled(1023));
    EXPECT_EQ(m_pCore->m_Settings.Music, 0);
    EXPECT_EQ(m_pCore->m_Settings.SFX, 1);

    // The clock styles follow the clock and keep their states.
    DialogTest::Click(m_hDlg, 1111);
    EXPECT_EQ(m_pCore->m_Settings.TimeModeAMPM, 1);
    DialogTest::Click(m_hDlg, 1043);
    EXPECT_FALSE(Enabled(1111));
    EXPECT_FALSE(Enabled(1110));
    // Disabling the pair must not touch the choice: 1111 was picked before the clock was switched
    // off and is still the checked one.
    EXPECT_TRUE(Checked(1111));
    EXPECT_FALSE(Checked(1110));
    DialogTest::Click(m_hDlg, 1043);
    EXPECT_TRUE(Enabled(1110));

    DialogTest::Click(m_hDlg, 1119);
    EXPECT_FALSE(Enabled(1121));
    EXPECT_TRUE(Enabled(1122));
    DialogTest::Click(m_hDlg, 1120);
    EXPECT_FALSE(Enabled(1122));
    // Rain and leaves live in the global g_SceneSettings, not in the core's m_Settings like the
    // settings checked above.
    EXPECT_EQ(g_SceneSettings.RainEnable, 0);
    EXPECT_EQ(g_SceneSettings.LeafeEnable, 0);

    // Nothing else changed its enabled state on the way.
    for (int nId : {1012, 1021, 1022, 1043, 1044, 1045, 1118, 1119, 1120, 1061, 1062, 1063, IDOK, IDCANCEL})
        EXPECT_TRUE(Enabled(nId)) << nId;
}

TEST_F(ConfigDialog, OkStoresWhatTheDialogShows) {
    Open();
    DialogTest::Click(m_hDlg, 1044);  // FPS on
    DialogTest::Click(m_hDlg, 1021);  // music off
    DialogTest::Click(m_hDlg, 1118);  // no reflection
    DialogTest::Click(m_hDlg, 1111);  // 12-hour clock
    DialogTest::Click(m_hDlg, 1012);  // own video mode
    // Index 1 is 800 x 600 with 32 bits. The list can be used here because the click before it
    // unticked the desktop box.
    ASSERT_TRUE(DialogTest::Select(m_hDlg, 1011, 1));
    // Keyboard moves count like drags and page clicks.
    DialogTest::SliderKey(m_hDlg, 1020, VK_END);
    // End moves the slider to 100 and Left takes one step back, which gives the 99 expected below
    // and in the registry.
    DialogTest::SliderKey(m_hDlg, 1020, VK_LEFT);
    DialogTest::SliderDrag(m_hDlg, 1121, 77);
    DialogTest::SliderKey(m_hDlg, 1122, VK_HOME);
    EXPECT_EQ(m_pCore->m_Settings.MusicVolume, 99);
    EXPECT_EQ(g_SceneSettings.RainStrenght, 77);
    EXPECT_EQ(g_SceneSettings.LeafeStrenght, 1);
    // A new pick changes the index only.
    EXPECT_EQ(m_pCore->m_DisplayModes.m_nSelectedMode, 1);
    EXPECT_EQ(m_pCore->m_Settings.MW, 1024);

    m_pCore->m_Hooks.clear();
    EXPECT_EQ(Finish(IDOK), 1);
    EXPECT_EQ(m_pCore->m_Hooks, std::vector<std::string>{"saved"});
    // On/off settings are stored as their value plus one: ShowFPS 1 becomes 2, Music 0 becomes 1.
    // Numbers are stored as they are, so m_nSelectedMode 1 is index 1 and LEAFE_STRENGHT 1 is the
    // slider's minimum. Width and Height still hold 1024 x 768, because the new pick changed only
    // the index.
    const struct {
        const char* szName;
        int64_t nValue;
    } kStored[] = {
        {"ShowFPS", 2},
        {"ShowTime", 2},
        {"TimeModeAMPM", 2},
        {"ExitOnMouseMove", 1},
        {"SFX", 2},
        {"Music", 1},
        {"MIRROW", 1},
        {"RAIN_ENABLE", 2},
        {"LEAFE_ENABLE", 2},
        {"m_nSelectedMode", 1},
        {"UseDesktopSettings", 1},
        {"Height", 768},
        {"Width", 1024},
        {"BitCount", 32},
        {"FSAA", 0},
        {"MusicVolume", 99},
        {"RAIN_STRENGHT", 77},
        {"LEAFE_STRENGHT", 1},
    };
    for (const auto& s : kStored) EXPECT_EQ(Stored(s.szName), s.nValue) << s.szName;

    // The next run shows what was stored.
    Reopen();
    EXPECT_TRUE(Checked(1044));
    EXPECT_FALSE(Checked(1021));
    EXPECT_TRUE(Checked(1111));
    EXPECT_TRUE(Enabled(1011));
    EXPECT_EQ(CurSel(), 1);
    // The stored Width was 1024, so 800 shows that loading takes the size from the mode at the
    // stored index, not from the stored Width.
    EXPECT_EQ(m_pCore->m_Settings.MW, 800);
    EXPECT_EQ(Pos(1020), 99);
    EXPECT_EQ(Pos(1121), 77);
}

TEST_F(ConfigDialog, CancelAndTheCloseBoxStoreNothing) {
    Open();
    // A first run is saved so that there is a file to compare with and a volume, 60, that differs
    // from the default 35.
    DialogTest::SliderDrag(m_hDlg, 1020, 60);
    Finish(IDOK);
    const std::string saved = ReadAll(m_Registry);
    // Without this, a registry file that was never written would let the later comparisons pass on
    // two empty texts.
    ASSERT_FALSE(saved.empty());

    Reopen();
    DialogTest::Click(m_hDlg, 1044);
    DialogTest::SliderDrag(m_hDlg, 1020, 10);
    EXPECT_EQ(Finish(IDCANCEL), 2);
    EXPECT_EQ(ReadAll(m_Registry), saved);

    Reopen();
    // 60 is the value from the OK run; the 10 set before Cancel must be gone.
    EXPECT_EQ(Pos(1020), 60);
    EXPECT_FALSE(Checked(1044));
    DialogTest::Click(m_hDlg, 1044);
    // The close box has to end the dialog just as Cancel does, with result 2 and the file
    // unchanged.
    DialogTest::CloseBox(m_hDlg);
    INT_PTR nResult = 0;
    ASSERT_TRUE(DialogTest::IsEnded(m_hDlg, &nResult));
    EXPECT_EQ(nResult, 2);
    EXPECT_EQ(ReadAll(m_Registry), saved);
}

// OK that cannot save: a box over the dialog names the file and the system's reason, the dialog
// stays with the user's choices and the saved hook is not called; an OK that can save ends it.
TEST_F(ConfigDialog, OkThatCannotSaveSaysWhyAndKeepsTheDialog) {
    Open();
    DialogTest::Click(m_hDlg, 1044);  // FPS on
    // The file's folder is a regular file: not even root can save there.
    const fs::path blocked = m_Dir / "blocked";
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // path below it is used.
    std::ofstream(blocked).put('\n');
    const std::string strFile = (blocked / "user.reg").string();
    // The path is switched only after Open, so the dialog loaded normally and just the save fails.
    Win32Test::SetRegistryPath(strFile.c_str());
    MessageBoxRecorder boxes;
    m_pCore->m_Hooks.clear();
    // The second try shows that a failed OK leaves the dialog able to try again, and that each
    // failure brings exactly one box: two in all.
    for (int nTry = 0; nTry < 2; ++nTry) {
        EXPECT_TRUE(DialogTest::Click(m_hDlg, IDOK));
        EXPECT_FALSE(DialogTest::IsEnded(m_hDlg));
    }
    ASSERT_EQ(MessageBoxRecorder::Boxes().size(), 2u);
    const RecordedBox& box = MessageBoxRecorder::Boxes().back();
    EXPECT_EQ(box.hWnd, m_hDlg);
    EXPECT_EQ(box.strCaption, "Settings not saved");
    EXPECT_NE(box.strText.find("saved to " + strFile + ": Not a directory."), std::string::npos) << box.strText;
    // The button's name is taken from the label text, so the check holds when that label is
    // reworded.
    EXPECT_NE(box.strText.find(std::string("or ") + FindLabel("cancel") + " to leave"), std::string::npos)
        << box.strText;
    // The mask 0xF0 keeps the icon bits of the box type; the button and modality flags are left
    // out of the comparison.
    EXPECT_EQ(box.uType & 0xF0u, UINT(MB_ICONERROR));
    EXPECT_TRUE(m_pCore->m_Hooks.empty());
    EXPECT_NE(m_pCore->m_nSettingsSaveError, ERROR_SUCCESS);
    EXPECT_TRUE(Checked(1044));
    EXPECT_EQ(m_pCore->m_Settings.ShowFPS, 1);

    // Once the regular file is removed nothing exists at that path, so the next OK can succeed
    // only if saving creates the folder as well.
    fs::remove(blocked);
    EXPECT_EQ(Finish(IDOK), 1);
    EXPECT_EQ(m_pCore->m_Hooks, std::vector<std::string>{"saved"});
    EXPECT_EQ(m_pCore->m_nSettingsSaveError, ERROR_SUCCESS);
    // Still two boxes: the OK that succeeded showed none.
    EXPECT_EQ(MessageBoxRecorder::Boxes().size(), 2u);
    EXPECT_EQ(Stored("ShowFPS"), 2);
}

TEST_F(ConfigDialog, RestoreDefaultsKeepsTheModeAndStoresNothing) {
    Open();
    // These steps move settings of each kind away from the defaults and save them, so that the
    // reset further down has something visible to undo.
    DialogTest::Click(m_hDlg, 1012);
    DialogTest::Select(m_hDlg, 1011, 1);
    DialogTest::Click(m_hDlg, 1119);
    DialogTest::Click(m_hDlg, 1043);
    DialogTest::SliderDrag(m_hDlg, 1020, 80);
    DialogTest::SliderDrag(m_hDlg, 1122, 5);
    Finish(IDOK);
    const std::string saved = ReadAll(m_Registry);

    Reopen();
    EXPECT_EQ(CurSel(), 1);
    EXPECT_FALSE(Checked(1119));
    m_pCore->m_Hooks.clear();
    // 1063 is the restore button. It must run the reset hook before the controls are refreshed, as
    // the next check shows.
    DialogTest::Click(m_hDlg, 1063);
    EXPECT_EQ(m_pCore->m_Hooks, (std::vector<std::string>{"reset", "update"}));
    EXPECT_TRUE(Checked(1012));
    EXPECT_FALSE(Enabled(1011));
    // The desktop box is ticked again and the list disabled, yet the picked mode, index 1 with its
    // width of 800, survives the reset.
    EXPECT_EQ(CurSel(), 1);
    EXPECT_EQ(m_pCore->m_DisplayModes.m_nSelectedMode, 1);
    EXPECT_EQ(m_pCore->m_Settings.MW, 800);
    EXPECT_TRUE(Checked(1119));
    EXPECT_TRUE(Enabled(1121));
    EXPECT_TRUE(Checked(1043));
    EXPECT_TRUE(Enabled(1110));
    EXPECT_EQ(Pos(1020), 35);
    EXPECT_EQ(Pos(1121), 50);
    EXPECT_EQ(Pos(1122), 50);
    // Refreshing the controls must not add the modes a second time, which would give 10 entries.
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1011, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(ReadAll(m_Registry), saved);
    Finish(IDCANCEL);
    EXPECT_EQ(ReadAll(m_Registry), saved);
}

TEST_F(ConfigDialog, StoredIndexBeyondTheListSelectsNothing) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr), 0);
    // With five modes the valid indexes are 0 to 4. The value is written before Open because the
    // dialog reads the registry while opening.
    DWORD dwIndex = 9;
    RegSetValueExA(hKey, "m_nSelectedMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dwIndex), 4);
    RegCloseKey(hKey);
    Open();
    EXPECT_EQ(CurSel(), CB_ERR);
    // The index is kept as stored, not clamped or reset; only the list shows no selection.
    EXPECT_EQ(m_pCore->m_DisplayModes.m_nSelectedMode, 9);
}

TEST_F(ConfigDialog, MessagesItLeavesGoToTheHook) {
    Open();
    // 0x55 differs from both FALSE and TRUE, so a return of 0x55 can only have come from the hook.
    m_pCore->m_nHookResult = 0x55;
    EXPECT_EQ(ConfigDialogProcThunk(m_hDlg, WM_TIMER, 0, 0), 0x55);
    EXPECT_EQ(ConfigDialogProcThunk(m_hDlg, WM_COMMAND, MAKEWPARAM(1044, BN_CLICKED), 0), 0x55);
    // The low word is the control and the high word the notification. The end of a mode selection
    // is answered by the dialog itself with TRUE, while the click on 1044 above returned the
    // hook's result.
    EXPECT_EQ(ConfigDialogProcThunk(m_hDlg, WM_COMMAND, MAKEWPARAM(1011, CBN_SELENDOK), 0), TRUE);
    EXPECT_EQ(ConfigDialogProcThunk(m_hDlg, WM_HSCROLL, TB_ENDTRACK, 0), 0x55);
}

// The about box, opened from the dialog with the argument window as its owner.
HWND g_hExpectedOwner = nullptr;
// The texts are kept outside the fixture because the modal hook is a plain function and has no
// access to the test object.
std::vector<std::string> g_AboutTexts;
// Stands in for the modal run of the about box: it opens the template with the given procedure,
// collects the texts, leaves with Escape and hands the result back to the caller. It uses EXPECT
// throughout, since ASSERT needs a function that returns void.
INT_PTR AboutHook(HINSTANCE, int nTemplateId, HWND hParent, DLGPROC pfnProc, LPARAM) {
    EXPECT_EQ(nTemplateId, 235);
    EXPECT_EQ(hParent, g_hExpectedOwner);
    HWND hAbout = DialogTest::Open(nTemplateId, pfnProc, hParent);
    char sz[600];
    g_AboutTexts.clear();
    GetWindowTextA(hAbout, sz, sizeof(sz));
    g_AboutTexts.push_back(sz);
    // The title is already at index 0, so the OK button (id 1) lands at index 1 and controls 701
    // to 707 at 2 to 8.
    for (int nId : {1, 701, 702, 703, 704, 705, 706, 707}) {
        GetDlgItemTextA(hAbout, nId, sz, sizeof(sz));
        g_AboutTexts.push_back(sz);
    }
    DialogTest::Key(hAbout, VK_ESCAPE);
    INT_PTR nResult = 0;
    EXPECT_TRUE(DialogTest::IsEnded(hAbout, &nResult));
    EXPECT_EQ(nResult, 2);
    // The hook closes this window itself, as TearDown knows only m_hDlg.
    DialogTest::Close(hAbout);
    return nResult;
}

TEST_F(ConfigDialog, AboutBoxShowsTheAboutLines) {
    // A made-up handle that differs from the dialog's own, so the owner check can tell the
    // argument window from the configuration dialog.
    m_pCore->m_hArgWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    g_hExpectedOwner = m_pCore->m_hArgWnd;
    DialogTest::SetModalHook(AboutHook);
    Open();
    DialogTest::Click(m_hDlg, 1062);
    // Nine texts are the title plus eight controls; an empty list would mean that the click never
    // reached the hook.
    ASSERT_EQ(g_AboutTexts.size(), 9u);
    EXPECT_EQ(g_AboutTexts[0],
              "\xDC"
              "ber");
    EXPECT_EQ(g_AboutTexts[1], "OK");
    EXPECT_EQ(g_AboutTexts[2], "Fellumbra 3D Bildschirmschoner");
    EXPECT_EQ(g_AboutTexts[3], "");
    EXPECT_EQ(g_AboutTexts[8], "Alle Rechte vorbehalten");
    // The Escape sent to the about box must not end the dialog beneath it.
    EXPECT_FALSE(DialogTest::IsEnded(m_hDlg));
}

TEST_F(ConfigDialog, VisitButtonOpensTheAddressAsOneArgument) {
    const fs::path bin = m_Dir / "bin", out = m_Dir / "args";
    fs::create_directories(bin);
    {
        // The inner block closes the stream, so the script is completely written before anything
        // can run it.
        std::ofstream script(bin / "xdg-open");
        // printf repeats its format for each argument, so one argument u gives "1|u|" and an
        // address split in two would start with "2|". The output goes to a .tmp name and is then
        // renamed, so the wait below never sees a half-written file.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp' && mv '" << out.string()
               << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The value is copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder comes first so that it is found before a real xdg-open; the old path
    // stays behind it because the script needs mv.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    Open();
    DialogTest::Click(m_hDlg, 1061);
    // The program runs on its own, so the test polls for its output, for about two seconds at most
    // (200 times 10 ms).
    for (int i = 0; i < 200 && !fs::exists(out); ++i) usleep(10000);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(ReadAll(out), std::string("1|") + g_szWebSiteUrl + "|");
    // An empty address would satisfy the comparison above, so it is ruled out separately.
    EXPECT_NE(g_szWebSiteUrl[0], '\0');
}

TEST(MessageDialog, OnlyOkClosesIt) {
    HWND hDlg = DialogTest::Open(465, MessageDialogProc);
    ASSERT_NE(hDlg, nullptr);
    char sz[600];
    GetWindowTextA(hDlg, sz, sizeof(sz));
    EXPECT_STREQ(sz, g_szMessageTitle);
    for (int nId : {721, 722, 723}) {
        GetDlgItemTextA(hDlg, nId, sz, sizeof(sz));
        EXPECT_NE(sz[0], '\0') << nId;
    }
    GetDlgItemTextA(hDlg, IDOK, sz, sizeof(sz));
    EXPECT_STREQ(sz, "OK");
    // The close box and Escape must both be ignored; Return then presses OK and ends the dialog
    // with 1.
    DialogTest::CloseBox(hDlg);
    DialogTest::Key(hDlg, VK_ESCAPE);
    EXPECT_FALSE(DialogTest::IsEnded(hDlg));
    DialogTest::Key(hDlg, VK_RETURN);
    INT_PTR nResult = 0;
    ASSERT_TRUE(DialogTest::IsEnded(hDlg, &nResult));
    EXPECT_EQ(nResult, 1);
    // This test has no fixture, so it has to close its own window.
    DialogTest::Close(hDlg);
}

// Every control the settings table names is in the dialog's template, of a kind that shows the
// setting, used by one row only, and its label is in the label text.
TEST(SettingsTableControls, AreInTheTemplateWithTheirLabels) {
    // FindLabel is used on the rows below, so the label text must be loaded first.
    LoadLabelText();
    const DlgTemplate* pTemplate = Dlg_FindTemplate(2003);
    ASSERT_NE(pTemplate, nullptr);
    // Looks up the kind of a control in the template; -1 means the id is not there, and the row
    // then fails the kind check.
    const auto kindOf = [&](int nId) {
        for (int i = 0; i < pTemplate->nControlCount; ++i)
            if (pTemplate->pControls[i].nId == nId) return static_cast<int>(pTemplate->pControls[i].kind);
        return -1;
    };
    std::vector<int> seen;
    for (const SettingRow& row : kSettingRows) {
        const SettingControl& c = row.control;
        SCOPED_TRACE(row.szField);
        std::vector<int> kinds;
        switch (c.kind) {
        // The continue applies to the loop over the rows, so a setting without a control skips the
        // checks after the switch.
        case CONTROL_NONE: continue;
        case CONTROL_CHECK_BOX:
            kinds = {static_cast<int>(DlgCtlKind::CheckBox), static_cast<int>(DlgCtlKind::AutoCheckBox)};
            break;
        // A pair has two controls. The off button is checked and noted here, while the row's main
        // id goes through the common checks below, where it must differ from the off id as well.
        case CONTROL_RADIO_PAIR:
            kinds = {static_cast<int>(DlgCtlKind::AutoRadio)};
            EXPECT_EQ(kindOf(c.nOffId), kinds[0]);
            EXPECT_STRNE(FindLabel(c.szOffLabel), "");
            seen.push_back(c.nOffId);
            break;
        case CONTROL_SLIDER: kinds = {static_cast<int>(DlgCtlKind::Slider)}; break;
        case CONTROL_MODE_LIST: kinds = {static_cast<int>(DlgCtlKind::DropList)}; break;
        }
        EXPECT_TRUE(std::find(kinds.begin(), kinds.end(), kindOf(c.nId)) != kinds.end()) << "control " << c.nId;
        if (c.szLabel) {
            EXPECT_STRNE(FindLabel(c.szLabel), "") << c.szLabel;
        }
        // The search has to come before the push_back, or each id would find itself.
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), c.nId) == seen.end()) << "control " << c.nId << " twice";
        seen.push_back(c.nId);
    }
    // Keeps the test from passing on an empty or shortened table; a radio pair counts as two.
    EXPECT_GE(seen.size(), 15u);
}

}  // namespace
