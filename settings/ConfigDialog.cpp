// The configuration dialog: it edits the live settings and the scene group directly, saves them
// on OK and drops the edits on Cancel. Also the about box and the message dialog of the entry.
#include "ConfigDialog.h"

#include "core/DebugLog.h"
#include "core/SaverCore.h"
#include "Labels.h"
#include "Settings.h"
#include "SettingsTable.h"

#include <cstdio>
#include <cstring>

// Shows the settings in a dialog and takes the user's changes back, driven mostly by the table
// kSettingRows, which ties a field of m_Settings or g_SceneSettings to its control. WM_INITDIALOG
// loads the settings, settles the display mode and then fills the controls; clicks and slider
// moves write to the live records at once, so OK only has to save them. Messages not fully dealt
// with here go on to ConfigDialogHook. The about box and the message dialog are separate
// procedures that copy ready texts into their controls and report which button closed them.
char g_szMessageTitle[MESSAGE_TEXT_SIZE] = "Fellumbra 3D Screensaver";
char g_szMessageLine1[MESSAGE_TEXT_SIZE] = "The OpenGL library could not be loaded.";
char g_szMessageLine2[MESSAGE_TEXT_SIZE] = "The screensaver needs OpenGL to draw its scene.";
char g_szMessageLine3[MESSAGE_TEXT_SIZE] = "Please install an OpenGL driver and start it again.";

namespace {

const char kSaveFailedCaption[] = "Settings not saved";

// Logical inverse that always yields 0 or 1: a stored 5 gives 0, and 0 gives 1.
int32_t Not(int32_t n) { return n == 0 ? 1 : 0; }

// The mode list labels every format other than these two as 16 bits.
bool Is32Bit(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

void Enable(HWND hDlg, int nId, bool bEnable) { EnableWindow(GetDlgItem(hDlg, nId), bEnable ? TRUE : FALSE); }

void Check(HWND hDlg, int nId, int32_t n) { CheckDlgButton(hDlg, nId, n ? BST_CHECKED : BST_UNCHECKED); }

// The controls that only make sense while another setting is on.
void EnableDependentControls(HWND hDlg, const SaverSettings& s) {
    Enable(hDlg, IDC_12H, s.ShowTime);
    Enable(hDlg, IDC_24H, s.ShowTime);
    Enable(hDlg, IDC_MODE_LIST, !s.UseDktpSet);
    // The volume serves both flags, so either one keeps it enabled.
    Enable(hDlg, IDC_VOLUME_TEXT, s.Music || s.SFX);
    Enable(hDlg, IDC_VOLUME, s.Music || s.SFX);
    // The rain and leaf switches live in the global scene group, not in the record passed in.
    Enable(hDlg, IDC_RAIN_AMOUNT, g_SceneSettings.RainEnable);
    Enable(hDlg, IDC_LEAF_AMOUNT, g_SceneSettings.LeafeEnable);
}

// The range goes first because a track bar clamps a new position to its current range. MAKELPARAM
// packs both limits into 16-bit halves, so nLow and nHigh must fit there.
void SetSlider(HWND hDlg, const SettingRow& row, int32_t nPos) {
    SendDlgItemMessageA(hDlg, row.control.nId, TBM_SETRANGE, TRUE, MAKELPARAM(row.nLow, row.nHigh));
    SendDlgItemMessageA(hDlg, row.control.nId, TBM_SETPOS, TRUE, nPos);
}

// The row whose check box or radio button has the id, or null.
const SettingRow* RowOfButton(int nId) {
    // Either button of a radio pair leads to the same row; the caller tells the two apart by the
    // id. Slider rows do not match.
    for (const SettingRow& row : kSettingRows) {
        const SettingControl& c = row.control;
        if (c.kind == CONTROL_CHECK_BOX && c.nId == nId) return &row;
        if (c.kind == CONTROL_RADIO_PAIR && (c.nId == nId || c.nOffId == nId)) return &row;
    }
    return nullptr;
}

int32_t SliderPos(HWND hDlg, int nId) { return static_cast<int32_t>(SendDlgItemMessageA(hDlg, nId, TBM_GETPOS, 0, 0)); }

// Coordinates are in pixels. SWP_NOSIZE makes the zero sizes of the buttons ignored, while the
// last call does the reverse: it resizes the dialog and ignores the position.
void PlaceBottomRow(HWND hDlg) {
    SetWindowPos(GetDlgItem(hDlg, IDC_RESTORE), nullptr, 24, 350, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(hDlg, IDOK), nullptr, 320, 350, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(hDlg, IDCANCEL), nullptr, 420, 350, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(hDlg, nullptr, 0, 0, 526, 414, SWP_NOMOVE | SWP_NOZORDER);
}

// Tells the user that OK could not save their choices: where they were to go and the system's
// reason, in a message box over the dialog and in the log.
void ReportSaveFailure(HWND hDlg, LONG nError) {
    char szFile[1024];
    char szReason[256];
    if (!RegGetSaveFailureA(szFile, sizeof(szFile), szReason, sizeof(szReason)))
        std::snprintf(szReason, sizeof(szReason), "error %ld", static_cast<long>(nError));
    // Full file and reason buffers leave 256 bytes for the fixed words and the two labels;
    // snprintf cuts whatever does not fit.
    char szText[1536];
    // The buttons by the names the dialog shows them with.
    std::snprintf(szText, sizeof(szText),
                  "The settings could not be saved%s%s: %s.\n\n"
                  "Your choices are still in the dialog: press %s to try again, or %s to leave without "
                  "saving them.",
                  szFile[0] ? " to " : "", szFile, szReason, FindLabel("ok"), FindLabel("cancel"));
    LOG("settings not saved\t%s\t%s\n", szFile, szReason);
    MessageBoxA(hDlg, szText, kSaveFailedCaption, MB_OK | MB_ICONERROR);
}

}  // namespace

INT_PTR CALLBACK ConfigDialogProcThunk(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // With no core object, FALSE leaves the message to the dialog's default handling.
    return g_pSaverCore ? g_pSaverCore->ConfigDialogProc(hDlg, uMsg, wParam, lParam) : FALSE;
}

// The position of an item in the combo box doubles as the index of the mode in the linked list,
// both for CB_SETCURSEL here and for CB_GETCURSEL in ConfigDialogProc. The box must therefore keep
// the order in which items are added.
void CSaverCore::FillModeList(HWND hDlg) {
    SendDlgItemMessageA(hDlg, IDC_MODE_LIST, CB_RESETCONTENT, 0, 0);
    int32_t i = 0;
    for (const DisplayModeNode* p = m_DisplayModes.m_List.m_pHead; p; p = p->pNext, ++i) {
        char szText[64];
        std::snprintf(szText, sizeof(szText), "%ld x %ld %s", static_cast<long>(p->Width), static_cast<long>(p->Height),
                      Is32Bit(p->Format) ? "32 bits" : "16 bits");
        // -1 means that no mode is selected yet. The first 32-bit mode 1024 wide is taken, after
        // which the test fails for the later ones; it stands before the CB_SETCURSEL check so that
        // the same pass also highlights it.
        if (m_DisplayModes.m_nSelectedMode == -1 && p->Width == 1024 && Is32Bit(p->Format))
            m_DisplayModes.m_nSelectedMode = i;
        LRESULT nItem = SendDlgItemMessageA(hDlg, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
        SendDlgItemMessageA(hDlg, IDC_MODE_LIST, CB_SETITEMDATA, static_cast<WPARAM>(nItem), i);
        if (i == m_DisplayModes.m_nSelectedMode) SendDlgItemMessageA(hDlg, IDC_MODE_LIST, CB_SETCURSEL, i, 0);
    }
    // Runs again after the loop, which may have just set m_nSelectedMode.
    ChooseDisplayMode(&m_DisplayModes);
}

void CSaverCore::SetDialogTexts(HWND hDlg) {
    static const struct {
        int nId;
        const char* szKey;
    } kTexts[] = {
        {IDC_VIDEO_GROUP, "video_mode_selection"},
        {IDC_SOUND_GROUP, "sound_control"},
        {IDC_VOLUME_TEXT, "master_volume:"},
        {IDC_OPTIONS_GROUP, "options"},
        {IDC_MISC_GROUP, "misc_options"},
        {IDC_PRODUCTS_GROUP, "products"},
        {IDC_PRODUCTS_TEXT, "visit_our_official_web-site_for_more_great_3D_screensavers"},
        {IDC_VISIT, "visit..."},
        {IDC_RESTORE, "restore_defaults"},
        {IDOK, "ok"},
        {IDCANCEL, "cancel"},
    };
    SetWindowTextA(hDlg, FindLabel("screensaver_configuration"));
    for (const auto& t : kTexts) SetDlgItemTextA(hDlg, t.nId, FindLabel(t.szKey));
    // The settings' own controls.
    for (const SettingRow& row : kSettingRows) {
        // Rows may lack either label; such a control keeps the text it already has.
        if (row.control.szLabel) SetDlgItemTextA(hDlg, row.control.nId, FindLabel(row.control.szLabel));
        if (row.control.szOffLabel) SetDlgItemTextA(hDlg, row.control.nOffId, FindLabel(row.control.szOffLabel));
    }
    // The extra 4 bytes hold the three dots and the terminator. The dots are added here because
    // the about box uses the same label, without them, as its title.
    char szAbout[LabelTable::kLineSize + 4];
    std::snprintf(szAbout, sizeof(szAbout), "%s...", FindLabel("about"));
    SetDlgItemTextA(hDlg, IDC_ABOUT, szAbout);
}

// Copies the settings into the controls and changes no setting, so it must run after whatever
// loads or resets the records.
void CSaverCore::InitDialogControls(HWND hDlg) {
    SetDialogTexts(hDlg);
    for (const SettingRow& row : kSettingRows) {
        const int32_t n = row.field.Get(m_Settings, g_SceneSettings);
        if (row.control.kind == CONTROL_CHECK_BOX) Check(hDlg, row.control.nId, n);
        if (row.control.kind == CONTROL_RADIO_PAIR) {
            Check(hDlg, row.control.nId, n);
            // The second button gets the inverse, so exactly one of the pair is checked whatever
            // the stored value is.
            Check(hDlg, row.control.nOffId, Not(n));
        }
    }
    EnableDependentControls(hDlg, m_Settings);
    for (const SettingRow& row : kSettingRows)
        if (row.control.kind == CONTROL_SLIDER) SetSlider(hDlg, row, row.field.Get(m_Settings, g_SceneSettings));
    PlaceBottomRow(hDlg);
}

// Resets the live records and then redraws the dialog from them. Nothing is saved until OK. The
// controls come last because they show what the earlier steps wrote.
void CSaverCore::RestoreDefaults(HWND hDlg) {
    OnSettingsReset();
    m_Settings = g_DefaultSettings;
    ChooseDisplayMode(&m_DisplayModes);
    ApplyChosenMode();
    // g_SceneSettings is not part of the record copied above, so the scene group needs its own
    // reset.
    ApplySceneDefaults();
    FillModeList(hDlg);
    OnConfigDialogUpdate(hDlg);
    InitDialogControls(hDlg);
}

INT_PTR CSaverCore::ConfigDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        LoadSettingsFromRegistry(&m_Settings, this);
        OnSettingsLoaded();
        ChooseDisplayMode(&m_DisplayModes);
        ApplyChosenMode();
        // After the mode has been chosen from the loaded settings, so that the list can highlight
        // it.
        FillModeList(hDlg);
        OnConfigDialogUpdate(hDlg);
        InitDialogControls(hDlg);
        return TRUE;

    case WM_HSCROLL:
        // Every move of a slider is taken, keyboard moves included, so the settings always
        // hold what the sliders show.
        for (const SettingRow& row : kSettingRows)
            if (row.control.kind == CONTROL_SLIDER)
                row.field.Set(m_Settings, g_SceneSettings, SliderPos(hDlg, row.control.nId));
        // The hook runs after the rows are updated and so sees the new slider values.
        return ConfigDialogHook(hDlg, uMsg, wParam, lParam);

    case WM_COMMAND: {
        const int nId = LOWORD(wParam);
        // A check box is flipped from the stored value, not read from the control: stored 0
        // becomes 1, and Check then shows it. For a radio pair the id decides: a click on nOffId
        // stores 0, unchecks nId and checks nOffId.
        if (const SettingRow* pRow = RowOfButton(nId)) {
            const SettingControl& c = pRow->control;
            const int32_t n = c.kind == CONTROL_RADIO_PAIR ? (nId == c.nId ? 1 : 0)
                                                           : Not(pRow->field.Get(m_Settings, g_SceneSettings));
            pRow->field.Set(m_Settings, g_SceneSettings, n);
            Check(hDlg, c.nId, n);
            if (c.kind == CONTROL_RADIO_PAIR) Check(hDlg, c.nOffId, Not(n));
            // The changed setting may be one that others depend on.
            EnableDependentControls(hDlg, m_Settings);
        }
        // Buttons of setting rows pass through here too and, having no case, go on to the hook
        // below.
        switch (nId) {
        case IDC_VISIT: ShellExecuteA(hDlg, "open", g_szWebSiteUrl, nullptr, nullptr, SW_SHOWNORMAL); break;
        case IDC_ABOUT: DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(235), m_hArgWnd, AboutDialogProc, 0); break;
        case IDC_RESTORE: RestoreDefaults(hDlg); break;
        case IDOK:
            // The result is also kept in the member, where it outlives the dialog.
            m_nSettingsSaveError = SaveSettingsToRegistry(&m_Settings, this);
            if (m_nSettingsSaveError != ERROR_SUCCESS) {
                // Nothing is lost without a word: the dialog stays with the user's choices, so
                // that they can try again or cancel.
                ReportSaveFailure(hDlg, m_nSettingsSaveError);
                return TRUE;
            }
            // Reached only after a successful save; the failure branch returns with the dialog
            // still open.
            OnSettingsSaved();
            EndDialog(hDlg, 1);
            PostQuitMessage(0);
            return TRUE;
        case IDCANCEL:
            // Closes without saving and with result 2 instead of 1. Edits already made to the live
            // records are not undone at this point.
            EndDialog(hDlg, 2);
            PostQuitMessage(0);
            return TRUE;
        default: break;
        }
        // The high word is the notification code. A confirmed choice in a combo box ends here
        // without reaching the hook, but only the mode list's choice is stored.
        if (HIWORD(wParam) == CBN_SELENDOK) {
            const LRESULT nSel = SendDlgItemMessageA(hDlg, nId, CB_GETCURSEL, 0, 0);
            if (nSel != CB_ERR && nId == IDC_MODE_LIST) m_DisplayModes.m_nSelectedMode = static_cast<int32_t>(nSel);
            return TRUE;
        }
        return ConfigDialogHook(hDlg, uMsg, wParam, lParam);
    }

    default: return ConfigDialogHook(hDlg, uMsg, wParam, lParam);
    }
}

INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (uMsg) {
    case WM_INITDIALOG:
        SetWindowTextA(hDlg, FindLabel("about"));
        SetDlgItemTextA(hDlg, IDOK, FindLabel("ok"));
        for (int i = 0; i < ABOUT_LINE_COUNT; ++i) SetDlgItemTextA(hDlg, 701 + i, g_AboutLines[i]);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            EndDialog(hDlg, 1);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(hDlg, 2);
        return TRUE;
    default: return FALSE;
    }
}

// The texts are read once, when the dialog opens, so a caller must set them before that.
INT_PTR CALLBACK MessageDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (uMsg) {
    case WM_INITDIALOG:
        SetWindowTextA(hDlg, g_szMessageTitle);
        SetDlgItemTextA(hDlg, 721, g_szMessageLine1);
        SetDlgItemTextA(hDlg, 722, g_szMessageLine2);
        SetDlgItemTextA(hDlg, 723, g_szMessageLine3);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // For a button click the high word is BN_CLICKED, which is 0, so the result equals
            // IDOK.
            EndDialog(hDlg, static_cast<INT_PTR>(wParam));
            return TRUE;
        }
        // IDCANCEL, which Escape sends, ends up here and leaves the dialog open.
        return FALSE;
    default: return FALSE;
    }
}
