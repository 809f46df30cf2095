// Internal to the dialog stand-in: the compiled-in dialog templates, the control model that the
// Win32 dialog functions work on, and the user actions that the FLTK windows and the tests share.
#pragma once

#include "platform/win32/win32.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class DlgCtlKind {
    GroupBox,
    Text,          // left-aligned static text
    CenteredText,  // centred static text
    DropList,      // drop-down list, no sorting
    CheckBox,      // check box whose state only the dialog procedure sets
    AutoCheckBox,  // check box that toggles itself when clicked
    AutoRadio,     // radio button that checks itself and unchecks the others of the dialog
    Slider,        // horizontal trackbar, no tick marks
    PushButton,
    DefPushButton,
    Picture,  // sunken picture showing a bitmap resource
};

// One control of a template, position and size in dialog units.
struct DlgCtlTemplate {
    int nId;
    DlgCtlKind kind;
    int x, y, cx, cy;
    int nBitmapId;       // Picture only
    const char* szText;  // text in the template, or null
};

struct DlgTemplate {
    int nId;
    int cx, cy;  // dialog units
    bool bCloseBox;
    bool bTopmost;
    const DlgCtlTemplate* pControls;
    int nControlCount;
};

// The template of a dialog resource id, or null.
const DlgTemplate* Dlg_FindTemplate(int nId);

// Dialog units of an 8-point dialog font, converted to pixels.
int Dlg_UnitsToPixelsX(int x);
int Dlg_UnitsToPixelsY(int y);

// The frame our dialog windows are given around their client area, in pixels: window sizes set
// with SetWindowPos are outer sizes, as on the original platform.
enum { DLG_FRAME = 3, DLG_CAPTION = 19 };

struct DlgWindow;

struct DlgControl {
    uint32_t nMagic;
    DlgWindow* pDlg;
    int nId;
    DlgCtlKind kind;
    int x, y, cx, cy;  // client pixels
    int nBitmapId;
    std::string text;  // single-byte text
    bool bEnabled = true;
    UINT nCheck = BST_UNCHECKED;
    int nMin = 0, nMax = 100, nPos = 0, nLine = 1, nPage = 20;
    std::vector<std::pair<std::string, LPARAM>> items;
    int nCurSel = -1;
    void* pWidget = nullptr;  // the FLTK widget, when the dialog is shown
};

struct DlgWindow {
    uint32_t nMagic;
    const DlgTemplate* pTemplate;
    DLGPROC pfnProc;
    HWND hParent;
    std::string title;
    int x = 0, y = 0, cx = 0, cy = 0;  // client area in screen pixels
    std::vector<std::unique_ptr<DlgControl>> controls;
    bool bEnded = false;
    INT_PTR nResult = 0;
    void* pWindow = nullptr;  // the FLTK window, when shown
};

HWND Dlg_Handle(DlgWindow* pDlg);
HWND Dlg_Handle(DlgControl* pCtl);
// The dialog or control behind a handle, or null when the handle is not a live one of ours.
DlgWindow* Dlg_FromHandle(HWND hWnd);
DlgControl* Dlg_ControlFromHandle(HWND hWnd);
DlgControl* Dlg_FindControl(DlgWindow* pDlg, int nId);

// Builds the model of a dialog from its template (no window yet).
DlgWindow* Dlg_Create(const DlgTemplate* pTemplate, DLGPROC pfnProc, HWND hParent);
void Dlg_Destroy(DlgWindow* pDlg);
INT_PTR Dlg_Send(DlgWindow* pDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// User actions, with the notifications the original controls send. Disabled controls ignore them;
// each returns false when ignored.
bool Dlg_UserClick(DlgControl* pCtl);
bool Dlg_UserSelect(DlgControl* pCtl, int nIndex);
bool Dlg_UserSliderKey(DlgControl* pCtl, int nVirtualKey);
bool Dlg_UserSliderPage(DlgControl* pCtl, bool bUp);
bool Dlg_UserSliderTrack(DlgControl* pCtl, int nPos);
bool Dlg_UserSliderRelease(DlgControl* pCtl);
// The close box: WM_CLOSE, and IDCANCEL when the procedure leaves it to the default.
void Dlg_UserClose(DlgWindow* pDlg);
// Esc gives IDCANCEL, Enter IDOK.
void Dlg_UserKey(DlgWindow* pDlg, int nVirtualKey);

// The FLTK side: mirrors the model onto the widgets (no-ops while the dialog is not shown).
void DlgFltk_SyncControl(DlgControl* pCtl);
void DlgFltk_SyncWindow(DlgWindow* pDlg);
// Shows the dialog modally and runs it until EndDialog; -1 when there is no display.
INT_PTR DlgFltk_RunModal(DlgWindow* pDlg, LPARAM dwInitParam);

// A message box over one of our dialogs while it is shown, in the dialog's own toolkit, modal
// until its OK or close box; false when the dialog is not shown.
bool DlgFltk_MessageBox(DlgWindow* pOwner, const char* szUtf8Text, const char* szUtf8Caption);

// Windows-1252 bytes to UTF-8.
std::string Dlg_ToUtf8(const std::string& text);
