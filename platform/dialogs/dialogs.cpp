// The Win32 dialog functions over the control model. The model keeps every text, check, range,
// position, list and enabled state; the FLTK window, while one is shown, mirrors it.
#include "dialogs_internal.h"
#include "dialogs_testhooks.h"
#include "platform/win32/win32_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// Runs dialogs as plain in-memory records, so the same Win32 calls work with or without a window
// on screen. A handle is the address of a dialog or control record, and a shared set of live
// addresses decides whether it is accepted. Calls from the dialog procedure change the record and
// then mirror it to the widget, while user actions change the record first and then notify the
// procedure, which therefore reads the new state. A modal run builds the record, hands it to the
// FLTK loop and destroys it afterwards; the test functions drive the same record without that
// loop.
constexpr uint32_t kDialogMagic = 0x444C4731;   // "DLG1"
constexpr uint32_t kControlMagic = 0x43544C31;  // "CTL1"

// Holds the address of each dialog and control between creation and destruction. Being a
// function-local static, it is built on first use, whatever the order in which other globals are
// initialised.
std::unordered_set<const void*>& LiveObjects() {
    static std::unordered_set<const void*> s;
    return s;
}

DialogTest::ModalHook g_pfnModalHook = nullptr;

DlgControl* ControlOf(HWND hDlg, int nId) {
    DlgWindow* pDlg = Dlg_FromHandle(hDlg);
    return pDlg ? Dlg_FindControl(pDlg, nId) : nullptr;
}

bool IsButton(DlgCtlKind k) {
    return k == DlgCtlKind::CheckBox || k == DlgCtlKind::AutoCheckBox || k == DlgCtlKind::AutoRadio ||
           k == DlgCtlKind::PushButton || k == DlgCtlKind::DefPushButton;
}

// The control id goes in the low word and the notification code in the high word, the reverse of
// the roles in NotifyScroll, where the low word is the code and the high word the position.
void NotifyCommand(DlgControl* pCtl, int nCode) {
    Dlg_Send(pCtl->pDlg, WM_COMMAND, MAKEWPARAM(pCtl->nId, nCode), reinterpret_cast<LPARAM>(Dlg_Handle(pCtl)));
}

void NotifyScroll(DlgControl* pCtl, int nCode, int nPos = 0) {
    Dlg_Send(pCtl->pDlg, WM_HSCROLL, MAKEWPARAM(nCode, nPos), reinterpret_cast<LPARAM>(Dlg_Handle(pCtl)));
}

void SetSliderPos(DlgControl* pCtl, int nPos) {
    // std::clamp is undefined when the upper bound is below the lower one, which can happen while
    // minimum and maximum are set by separate messages. With a minimum of 50 and a maximum still
    // at 10, the upper bound becomes 50 and so does the position.
    pCtl->nPos = std::clamp(nPos, pCtl->nMin, std::max(pCtl->nMin, pCtl->nMax));
    DlgFltk_SyncControl(pCtl);
}

// nMax counts the terminator, so at most nMax - 1 characters are copied and the result is
// terminated whenever there is room for one byte.
void CopyText(const std::string& s, LPSTR pOut, int nMax) {
    if (!pOut || nMax <= 0) return;
    size_t n = std::min(s.size(), static_cast<size_t>(nMax - 1));
    std::memcpy(pOut, s.data(), n);
    pOut[n] = '\0';
}

// wParam is not passed in, so the redraw flag of the trackbar messages has no effect: a change of
// position or range is mirrored at once. Line and page sizes are not mirrored, because only the
// key and page actions here use them.
LRESULT SliderMessage(DlgControl* pCtl, UINT uMsg, LPARAM lParam) {
    switch (uMsg) {
    case TBM_GETPOS: return pCtl->nPos;
    case TBM_GETRANGEMIN: return pCtl->nMin;
    case TBM_GETRANGEMAX: return pCtl->nMax;
    case TBM_SETPOS: SetSliderPos(pCtl, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
        // The two words are signed 16-bit values. The cast restores the sign, so a low word of
        // 0xFFF6 becomes -10 and not 65526.
        pCtl->nMin = static_cast<int16_t>(LOWORD(lParam));
        pCtl->nMax = static_cast<int16_t>(HIWORD(lParam));
        // The page is a fifth of the range unless set otherwise, as with the original control.
        pCtl->nPage = std::max(1, (pCtl->nMax - pCtl->nMin) / 5);
        // Setting the old position again pulls it into the new range: 80 becomes 50 when the range
        // shrinks to 0 to 50.
        SetSliderPos(pCtl, pCtl->nPos);
        return 0;
    case TBM_SETRANGEMIN:
        // Changing one end alone leaves the page size as it was, unlike TBM_SETRANGE.
        pCtl->nMin = static_cast<int>(lParam);
        SetSliderPos(pCtl, pCtl->nPos);
        return 0;
    case TBM_SETRANGEMAX:
        pCtl->nMax = static_cast<int>(lParam);
        SetSliderPos(pCtl, pCtl->nPos);
        return 0;
    case TBM_SETPAGESIZE: {
        int n = pCtl->nPage;
        pCtl->nPage = static_cast<int>(lParam);
        return n;
    }
    case TBM_GETPAGESIZE: return pCtl->nPage;
    case TBM_SETLINESIZE: {
        int n = pCtl->nLine;
        pCtl->nLine = static_cast<int>(lParam);
        return n;
    }
    case TBM_GETLINESIZE: return pCtl->nLine;
    default: return 0;
    }
}

LRESULT ListMessage(DlgControl* pCtl, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const int nCount = static_cast<int>(pCtl->items.size());
    // Narrowing to int turns a wParam of -1 back into -1, which the range checks below treat as no
    // item.
    const int nIndex = static_cast<int>(wParam);
    switch (uMsg) {
    case CB_RESETCONTENT:
        pCtl->items.clear();
        // The old index would refer to a removed item, so the selection goes with the list.
        pCtl->nCurSel = -1;
        DlgFltk_SyncControl(pCtl);
        return 0;
    case CB_ADDSTRING:
        // The text is copied into the item, so the caller may reuse its buffer. Item data starts
        // at 0 until CB_SETITEMDATA sets it.
        pCtl->items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "", 0);
        DlgFltk_SyncControl(pCtl);
        // nCount was taken before the insertion, so it is the index of the new last item: adding
        // to a list of three returns 3.
        return nCount;
    case CB_SETITEMDATA:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        pCtl->items[nIndex].second = lParam;
        return TRUE;
    case CB_GETITEMDATA:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        return pCtl->items[nIndex].second;
    case CB_SETCURSEL:
        pCtl->nCurSel = (nIndex >= 0 && nIndex < nCount) ? nIndex : -1;
        DlgFltk_SyncControl(pCtl);
        // An index out of range clears the selection and reports CB_ERR, and so does -1, the usual
        // way to deselect. With four items, 2 returns 2, while 7 leaves nothing selected.
        return pCtl->nCurSel == nIndex && nIndex >= 0 ? nIndex : CB_ERR;
    case CB_GETCURSEL: return pCtl->nCurSel;
    case CB_GETCOUNT: return nCount;
    case CB_GETLBTEXTLEN:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        return static_cast<LRESULT>(pCtl->items[nIndex].first.size());
    case CB_GETLBTEXT:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        if (lParam) std::strcpy(reinterpret_cast<char*>(lParam), pCtl->items[nIndex].first.c_str());
        return static_cast<LRESULT>(pCtl->items[nIndex].first.size());
    default: return 0;
    }
}

}  // namespace

HWND Dlg_Handle(DlgWindow* pDlg) { return reinterpret_cast<HWND>(pDlg); }
HWND Dlg_Handle(DlgControl* pCtl) { return reinterpret_cast<HWND>(pCtl); }

// The set is consulted before the pointer is followed, so a handle to a destroyed record is
// refused without reading freed memory. The magic then tells dialogs from controls, which share
// the set; nMagic must stay the first member of both structs, since the pointer may really be of
// the other type.
DlgWindow* Dlg_FromHandle(HWND hWnd) {
    if (!hWnd || !LiveObjects().count(hWnd)) return nullptr;
    DlgWindow* p = reinterpret_cast<DlgWindow*>(hWnd);
    return p->nMagic == kDialogMagic ? p : nullptr;
}

DlgControl* Dlg_ControlFromHandle(HWND hWnd) {
    if (!hWnd || !LiveObjects().count(hWnd)) return nullptr;
    DlgControl* p = reinterpret_cast<DlgControl*>(hWnd);
    return p->nMagic == kControlMagic ? p : nullptr;
}

// Searches in template order, so the first control wins when an id occurs twice. pDlg must not be
// null.
DlgControl* Dlg_FindControl(DlgWindow* pDlg, int nId) {
    for (auto& c : pDlg->controls)
        if (c->nId == nId) return c.get();
    return nullptr;
}

// The caller owns the result and releases it with Dlg_Destroy. No message is sent here: whoever
// opens the dialog sends WM_INITDIALOG once the record is complete.
DlgWindow* Dlg_Create(const DlgTemplate* pTemplate, DLGPROC pfnProc, HWND hParent) {
    auto* pDlg = new DlgWindow;
    pDlg->nMagic = kDialogMagic;
    pDlg->pTemplate = pTemplate;
    pDlg->pfnProc = pfnProc;
    pDlg->hParent = hParent;
    pDlg->cx = Dlg_UnitsToPixelsX(pTemplate->cx);
    pDlg->cy = Dlg_UnitsToPixelsY(pTemplate->cy);
    for (int i = 0; i < pTemplate->nControlCount; ++i) {
        const DlgCtlTemplate& t = pTemplate->pControls[i];
        auto pCtl = std::make_unique<DlgControl>();
        pCtl->nMagic = kControlMagic;
        pCtl->pDlg = pDlg;
        pCtl->nId = t.nId;
        pCtl->kind = t.kind;
        pCtl->x = Dlg_UnitsToPixelsX(t.x);
        pCtl->y = Dlg_UnitsToPixelsY(t.y);
        // Size is the difference of two converted edges, not a converted width. A control ending
        // at unit 57 and a neighbour starting at 57 thus get the same pixel edge, with no gap or
        // overlap from rounding.
        pCtl->cx = Dlg_UnitsToPixelsX(t.x + t.cx) - pCtl->x;
        pCtl->cy = Dlg_UnitsToPixelsY(t.y + t.cy) - pCtl->y;
        pCtl->nBitmapId = t.nBitmapId;
        if (t.szText) pCtl->text = t.szText;
        // This must come before the move, which leaves pCtl empty. The registered address stays
        // valid because the vector holds pointers and never moves the control itself.
        LiveObjects().insert(pCtl.get());
        pDlg->controls.push_back(std::move(pCtl));
    }
    LiveObjects().insert(pDlg);
    return pDlg;
}

// Handles are withdrawn before the memory is freed, so later calls with them are refused. Null is
// accepted because DialogTest::Close passes on the result of a failed lookup.
void Dlg_Destroy(DlgWindow* pDlg) {
    if (!pDlg) return;
    for (auto& c : pDlg->controls) LiveObjects().erase(c.get());
    LiveObjects().erase(pDlg);
    pDlg->nMagic = 0;
    delete pDlg;
}

// Calls the procedure directly and waits for it, so it may change the model before this returns.
// Without a procedure the result is 0, the same as a message left unhandled.
INT_PTR Dlg_Send(DlgWindow* pDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return pDlg->pfnProc ? pDlg->pfnProc(Dlg_Handle(pDlg), uMsg, wParam, lParam) : 0;
}

// The check state changes before BN_CLICKED goes out, so IsDlgButtonChecked in the handler gives
// the new value. A plain CheckBox only notifies; its procedure has to call CheckDlgButton.
bool Dlg_UserClick(DlgControl* pCtl) {
    if (!pCtl || !pCtl->bEnabled || !IsButton(pCtl->kind)) return false;
    if (pCtl->kind == DlgCtlKind::AutoCheckBox) {
        pCtl->nCheck = pCtl->nCheck == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        DlgFltk_SyncControl(pCtl);
    } else if (pCtl->kind == DlgCtlKind::AutoRadio) {
        // All radio buttons of the dialog form a single group, and each is synced because any of
        // them may have lost its mark.
        for (auto& c : pCtl->pDlg->controls) {
            if (c->kind != DlgCtlKind::AutoRadio) continue;
            c->nCheck = c.get() == pCtl ? BST_CHECKED : BST_UNCHECKED;
            DlgFltk_SyncControl(c.get());
        }
    }
    NotifyCommand(pCtl, BN_CLICKED);
    return true;
}

bool Dlg_UserSelect(DlgControl* pCtl, int nIndex) {
    if (!pCtl || !pCtl->bEnabled || pCtl->kind != DlgCtlKind::DropList) return false;
    if (nIndex < 0 || nIndex >= static_cast<int>(pCtl->items.size())) return false;
    pCtl->nCurSel = nIndex;
    DlgFltk_SyncControl(pCtl);
    // The selection is already stored, so CB_GETCURSEL gives the new index in all three
    // notifications, whichever one the procedure acts on.
    NotifyCommand(pCtl, CBN_SELENDOK);
    NotifyCommand(pCtl, CBN_CLOSEUP);
    NotifyCommand(pCtl, CBN_SELCHANGE);
    return true;
}

bool Dlg_UserSliderKey(DlgControl* pCtl, int nVirtualKey) {
    if (!pCtl || !pCtl->bEnabled || pCtl->kind != DlgCtlKind::Slider) return false;
    int nCode, nPos;
    switch (nVirtualKey) {
    case VK_LEFT:
    case VK_UP:
        nCode = TB_LINEUP;
        // The target may lie outside the range, since SetSliderPos limits it: with a maximum of
        // 100 and a page of 20, page down from 95 ends at 100.
        nPos = pCtl->nPos - pCtl->nLine;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        nCode = TB_LINEDOWN;
        nPos = pCtl->nPos + pCtl->nLine;
        break;
    case VK_PRIOR:
        nCode = TB_PAGEUP;
        nPos = pCtl->nPos - pCtl->nPage;
        break;
    case VK_NEXT:
        nCode = TB_PAGEDOWN;
        nPos = pCtl->nPos + pCtl->nPage;
        break;
    case VK_HOME:
        nCode = TB_TOP;
        nPos = pCtl->nMin;
        break;
    case VK_END:
        nCode = TB_BOTTOM;
        nPos = pCtl->nMax;
        break;
    default: return false;
    }
    // The thumb moves first, then the owner hears of it, and of the end of the move.
    SetSliderPos(pCtl, nPos);
    // Sent even if the thumb was already at the end. The position word stays 0 for key moves, so
    // the procedure has to ask for it with TBM_GETPOS.
    NotifyScroll(pCtl, nCode);
    NotifyScroll(pCtl, TB_ENDTRACK);
    return true;
}

bool Dlg_UserSliderPage(DlgControl* pCtl, bool bUp) {
    if (!pCtl || !pCtl->bEnabled || pCtl->kind != DlgCtlKind::Slider) return false;
    SetSliderPos(pCtl, pCtl->nPos + (bUp ? -pCtl->nPage : pCtl->nPage));
    NotifyScroll(pCtl, bUp ? TB_PAGEUP : TB_PAGEDOWN);
    NotifyScroll(pCtl, TB_ENDTRACK);
    return true;
}

bool Dlg_UserSliderTrack(DlgControl* pCtl, int nPos) {
    if (!pCtl || !pCtl->bEnabled || pCtl->kind != DlgCtlKind::Slider) return false;
    SetSliderPos(pCtl, nPos);
    // Reports the position after clamping, not the one requested: a drag to 130 on a 0 to 100
    // slider sends 100. TB_ENDTRACK is left to Dlg_UserSliderRelease, as more tracking may follow.
    NotifyScroll(pCtl, TB_THUMBTRACK, pCtl->nPos);
    return true;
}

bool Dlg_UserSliderRelease(DlgControl* pCtl) {
    if (!pCtl || !pCtl->bEnabled || pCtl->kind != DlgCtlKind::Slider) return false;
    NotifyScroll(pCtl, TB_THUMBPOSITION, pCtl->nPos);
    NotifyScroll(pCtl, TB_ENDTRACK);
    return true;
}

void Dlg_UserClose(DlgWindow* pDlg) {
    // A nonzero result means the procedure dealt with WM_CLOSE itself, and no cancel command
    // follows.
    if (!Dlg_Send(pDlg, WM_CLOSE, 0, 0)) {
        DlgControl* pCancel = Dlg_FindControl(pDlg, IDCANCEL);
        Dlg_Send(pDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(pCancel ? Dlg_Handle(pCancel) : nullptr));
    }
}

void Dlg_UserKey(DlgWindow* pDlg, int nVirtualKey) {
    int nId = nVirtualKey == VK_ESCAPE ? IDCANCEL : nVirtualKey == VK_RETURN ? IDOK : 0;
    if (!nId) return;
    DlgControl* pCtl = Dlg_FindControl(pDlg, nId);
    // Only a disabled button blocks the key. If the dialog has no such button, the command is
    // still sent, with a null control handle.
    if (pCtl && !pCtl->bEnabled) return;
    Dlg_Send(pDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
             reinterpret_cast<LPARAM>(pCtl ? Dlg_Handle(pCtl) : nullptr));
}

std::string Dlg_ToUtf8(const std::string& text) {
    // A Windows-1252 byte takes at most three bytes in UTF-8.
    std::vector<char> buf(text.size() * 3 + 1);
    // The conversion reads a C string, so text after an embedded null byte is dropped.
    Win32Internal_ToUtf8(text.c_str(), CP_WINDOWS_1252, buf.data(), buf.size());
    return buf.data();
}

// ---- Win32 functions ----

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    // Templates are found by number only; a template given by name fails with -1.
    if (!IS_INTRESOURCE(lpTemplateName)) return -1;
    const int nId = static_cast<int>(reinterpret_cast<ULONG_PTR>(lpTemplateName));
    // The hook comes before the template lookup, so it also receives ids that have no template,
    // and no dialog record is built.
    if (g_pfnModalHook) return g_pfnModalHook(hInstance, nId, hWndParent, lpDialogFunc, dwInitParam);
    const DlgTemplate* pTemplate = Dlg_FindTemplate(nId);
    if (!pTemplate) return -1;
    DlgWindow* pDlg = Dlg_Create(pTemplate, lpDialogFunc, hWndParent);
    INT_PTR nResult = DlgFltk_RunModal(pDlg, dwInitParam);
    Dlg_Destroy(pDlg);
    return nResult;
}

// Only marks the dialog as ended; the modal loop stops when it sees the flag. The record stays
// alive, so the procedure can go on reading its controls after this call. A second call replaces
// the result.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    DlgWindow* pDlg = Dlg_FromHandle(hDlg);
    if (!pDlg) return FALSE;
    pDlg->bEnded = true;
    pDlg->nResult = nResult;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    DlgControl* pCtl = ControlOf(hDlg, nIDDlgItem);
    return pCtl ? Dlg_Handle(pCtl) : nullptr;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    const char* s = lpString ? lpString : "";
    if (DlgWindow* pDlg = Dlg_FromHandle(hWnd)) {
        pDlg->title = s;
        DlgFltk_SyncWindow(pDlg);
        return TRUE;
    }
    if (DlgControl* pCtl = Dlg_ControlFromHandle(hWnd)) {
        pCtl->text = s;
        DlgFltk_SyncControl(pCtl);
        return TRUE;
    }
    return FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    const std::string* pText = nullptr;
    if (DlgWindow* pDlg = Dlg_FromHandle(hWnd))
        pText = &pDlg->title;
    else if (DlgControl* pCtl = Dlg_ControlFromHandle(hWnd))
        pText = &pCtl->text;
    if (!pText) {
        // An unknown handle still leaves the caller with an empty string instead of an untouched
        // buffer.
        CopyText("", lpString, nMaxCount);
        return 0;
    }
    CopyText(*pText, lpString, nMaxCount);
    // Counts the characters copied, without the terminator: "Display" with nMaxCount 5 gives
    // "Disp" and 4.
    return nMaxCount > 0 ? static_cast<int>(std::min(pText->size(), static_cast<size_t>(nMaxCount - 1))) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    return SetWindowTextA(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    return static_cast<UINT>(GetWindowTextA(GetDlgItem(hDlg, nIDDlgItem), lpString, cchMax));
}

// Sets just this button, leaving other radio buttons alone, and sends no notification, so a
// handler of BN_CLICKED can call it without being entered again.
BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    DlgControl* pCtl = ControlOf(hDlg, nIDButton);
    if (!pCtl || !IsButton(pCtl->kind)) return FALSE;
    pCtl->nCheck = uCheck;
    DlgFltk_SyncControl(pCtl);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    DlgControl* pCtl = ControlOf(hDlg, nIDButton);
    return pCtl && IsButton(pCtl->kind) ? pCtl->nCheck : 0;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    DlgControl* pCtl = Dlg_ControlFromHandle(hWnd);
    if (!pCtl) return FALSE;
    // The result tells whether the control was disabled before.
    BOOL bWasDisabled = !pCtl->bEnabled;
    pCtl->bEnabled = bEnable != FALSE;
    DlgFltk_SyncControl(pCtl);
    return bWasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    // Dialogs have no enabled state in the model and count as enabled while they live.
    if (Dlg_FromHandle(hWnd)) return TRUE;
    DlgControl* pCtl = Dlg_ControlFromHandle(hWnd);
    return pCtl && pCtl->bEnabled;
}

// The kind of the control picks the message set, since the two sets are handled separately. Other
// kinds, and a missing control, give 0.
LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DlgControl* pCtl = ControlOf(hDlg, nIDDlgItem);
    if (!pCtl) return 0;
    if (pCtl->kind == DlgCtlKind::Slider) return SliderMessage(pCtl, Msg, lParam);
    if (pCtl->kind == DlgCtlKind::DropList) return ListMessage(pCtl, Msg, wParam, lParam);
    return 0;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND /*hWndInsertAfter*/, int X, int Y, int cx, int cy, UINT uFlags) {
    if (DlgWindow* pDlg = Dlg_FromHandle(hWnd)) {
        // Dialog positions and sizes are those of the whole window, frame and title bar included.
        if (!(uFlags & SWP_NOMOVE)) {
            // The model stores the client area, so the frame and caption are taken off the outer
            // rectangle. Position 100, 50 gives client origin 103, 72, and an outer size of 306 by
            // 225 gives 300 by 200.
            pDlg->x = X + DLG_FRAME;
            pDlg->y = Y + DLG_FRAME + DLG_CAPTION;
        }
        if (!(uFlags & SWP_NOSIZE)) {
            pDlg->cx = std::max(0, cx - 2 * DLG_FRAME);
            pDlg->cy = std::max(0, cy - 2 * DLG_FRAME - DLG_CAPTION);
        }
        DlgFltk_SyncWindow(pDlg);
        return TRUE;
    }
    if (DlgControl* pCtl = Dlg_ControlFromHandle(hWnd)) {
        if (!(uFlags & SWP_NOMOVE)) {
            // Control coordinates are already client pixels, so no frame is subtracted.
            pCtl->x = X;
            pCtl->y = Y;
        }
        if (!(uFlags & SWP_NOSIZE)) {
            pCtl->cx = std::max(0, cx);
            pCtl->cy = std::max(0, cy);
        }
        DlgFltk_SyncControl(pCtl);
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL /*bRepaint*/) {
    // With neither SWP_NOMOVE nor SWP_NOSIZE in the flags, both position and size are applied.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER);
}

// ---- Test hooks ----

namespace DialogTest {

// Null removes the hook, and DialogBoxParamA shows windows again.
void SetModalHook(ModalHook pfn) { g_pfnModalHook = pfn; }

// Takes the same steps as a modal run up to WM_INITDIALOG, with the first control as the focus
// argument. The record survives even if the procedure ends the dialog at once, so the caller can
// read the result and must then call Close.
HWND Open(int nTemplateId, DLGPROC pfnProc, HWND hParent, LPARAM lParam) {
    const DlgTemplate* pTemplate = Dlg_FindTemplate(nTemplateId);
    if (!pTemplate) return nullptr;
    DlgWindow* pDlg = Dlg_Create(pTemplate, pfnProc, hParent);
    HWND hFocus = pDlg->controls.empty() ? nullptr : Dlg_Handle(pDlg->controls.front().get());
    Dlg_Send(pDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(hFocus), lParam);
    return Dlg_Handle(pDlg);
}

void Close(HWND hDlg) { Dlg_Destroy(Dlg_FromHandle(hDlg)); }

// While the dialog is still running, or when the handle is not live, *pResult is left untouched.
bool IsEnded(HWND hDlg, INT_PTR* pResult) {
    DlgWindow* pDlg = Dlg_FromHandle(hDlg);
    if (!pDlg || !pDlg->bEnded) return false;
    if (pResult) *pResult = pDlg->nResult;
    return true;
}

// A missing control arrives as null, which the user actions refuse with false, so these wrappers
// need no check of their own.
bool Click(HWND hDlg, int nId) { return Dlg_UserClick(ControlOf(hDlg, nId)); }
bool Select(HWND hDlg, int nId, int nIndex) { return Dlg_UserSelect(ControlOf(hDlg, nId), nIndex); }
bool SliderKey(HWND hDlg, int nId, int nVirtualKey) { return Dlg_UserSliderKey(ControlOf(hDlg, nId), nVirtualKey); }
bool SliderPage(HWND hDlg, int nId, bool bUp) { return Dlg_UserSliderPage(ControlOf(hDlg, nId), bUp); }

bool SliderDrag(HWND hDlg, int nId, int nPos) {
    DlgControl* pCtl = ControlOf(hDlg, nId);
    // The release is sent only if the tracking was accepted. It checks the enabled state again, so
    // a procedure that disables the slider while tracking makes the drag return false.
    return Dlg_UserSliderTrack(pCtl, nPos) && Dlg_UserSliderRelease(pCtl);
}

void CloseBox(HWND hDlg) {
    if (DlgWindow* pDlg = Dlg_FromHandle(hDlg)) Dlg_UserClose(pDlg);
}

void Key(HWND hDlg, int nVirtualKey) {
    if (DlgWindow* pDlg = Dlg_FromHandle(hDlg)) Dlg_UserKey(pDlg, nVirtualKey);
}

bool GetRect(HWND hDlg, int nId, RECT* pRect) {
    DlgWindow* pDlg = Dlg_FromHandle(hDlg);
    if (!pDlg || !pRect) return false;
    // Id 0 stands for the dialog itself, so a control with id 0 cannot be queried here.
    if (nId == 0) {
        *pRect = {pDlg->x, pDlg->y, pDlg->x + pDlg->cx, pDlg->y + pDlg->cy};
        return true;
    }
    DlgControl* pCtl = Dlg_FindControl(pDlg, nId);
    if (!pCtl) return false;
    *pRect = {pCtl->x, pCtl->y, pCtl->x + pCtl->cx, pCtl->y + pCtl->cy};
    return true;
}

}  // namespace DialogTest
