// The dialog procedures of the configuration dialog, the about box and the message dialog, and
// the four texts of the message dialog.
#pragma once

#include "platform/win32/win32.h"

// Forwards every message of the configuration dialog to the core's ConfigDialogProc.
INT_PTR CALLBACK ConfigDialogProcThunk(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Only OK closes the message dialog.
INT_PTR CALLBACK MessageDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

enum { MESSAGE_TEXT_SIZE = 512 };
// Title and three lines of the message dialog (single-byte text).
extern char g_szMessageTitle[MESSAGE_TEXT_SIZE];
extern char g_szMessageLine1[MESSAGE_TEXT_SIZE];
extern char g_szMessageLine2[MESSAGE_TEXT_SIZE];
extern char g_szMessageLine3[MESSAGE_TEXT_SIZE];
