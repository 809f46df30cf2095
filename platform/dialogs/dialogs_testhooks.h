// Test hooks of the dialog stand-in. The program never calls them: tests open dialogs without a
// window, act on them as a user would, and read back what the controls hold.
#pragma once

#include "platform/win32/win32.h"

namespace DialogTest {

// While set, DialogBoxParamA calls this instead of showing a window, and returns its result.
typedef INT_PTR (*ModalHook)(HINSTANCE hInstance, int nTemplateId, HWND hParent, DLGPROC pfnProc, LPARAM lParam);
void SetModalHook(ModalHook pfn);

// Builds a dialog from its template without a window and sends WM_INITDIALOG; null for an
// unknown template.
HWND Open(int nTemplateId, DLGPROC pfnProc, HWND hParent = nullptr, LPARAM lParam = 0);
void Close(HWND hDlg);
// True once the procedure has called EndDialog; the result then goes to *pResult.
bool IsEnded(HWND hDlg, INT_PTR* pResult = nullptr);

// User actions; false when the control is missing or disabled.
bool Click(HWND hDlg, int nId);
bool Select(HWND hDlg, int nId, int nIndex);
// Arrow keys, VK_PRIOR, VK_NEXT, VK_HOME and VK_END on a slider.
bool SliderKey(HWND hDlg, int nId, int nVirtualKey);
// A click on the slider's channel beside the thumb.
bool SliderPage(HWND hDlg, int nId, bool bUp);
// Dragging the thumb to a position and letting it go.
bool SliderDrag(HWND hDlg, int nId, int nPos);
// The close box, and Esc or Enter.
void CloseBox(HWND hDlg);
void Key(HWND hDlg, int nVirtualKey);

// The client rectangle of a control, or of the dialog in screen pixels when nId is 0.
bool GetRect(HWND hDlg, int nId, RECT* pRect);

}  // namespace DialogTest
