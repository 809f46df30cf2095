/*
 * Runs WinMain with an OpenGL library name meant not to load, and answers the modal dialog through
 * a hook that leaves its findings in globals for the test.
 */
#include <gtest/gtest.h>

#include "platform/dialogs/dialogs_testhooks.h"
#include "platform/win32/win32_testhooks.h"

namespace {

// These three start with values the test does not expect, so its checks fail if the hook never
// runs.
int g_nTemplate = 0;
HWND g_hParent = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
bool g_bCloseBoxEnded = true;

// Acts on the dialog as a user would: the close box first (which must not end it), then OK.
INT_PTR AnswerDialog(HINSTANCE, int nTemplateId, HWND hParent, DLGPROC pfnProc, LPARAM lParam) {
    g_nTemplate = nTemplateId;
    g_hParent = hParent;
    HWND hDlg = DialogTest::Open(nTemplateId, pfnProc, hParent, lParam);
    if (hDlg == nullptr) return -1;
    DialogTest::CloseBox(hDlg);
    // Read before the OK click, which would hide whether the close box had ended the dialog.
    g_bCloseBoxEnded = DialogTest::IsEnded(hDlg);
    DialogTest::Click(hDlg, IDOK);
    INT_PTR nResult = -1;
    DialogTest::IsEnded(hDlg, &nResult);
    DialogTest::Close(hDlg);
    return nResult;
}

TEST(Entry, WithoutTheOpenGLLibraryTheMessageDialogEndsTheRunWithOne) {
    Win32Test::SetOpenGLLibraryName("libfellumbra-no-such-gl.so.1");
    DialogTest::SetModalHook(AnswerDialog);
    Win32Test::SetCommandLine("fellumbra /s");
    int nCode = WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    // Both overrides are undone so that later tests in this process do not inherit them.
    DialogTest::SetModalHook(nullptr);
    Win32Test::SetOpenGLLibraryName(nullptr);
    EXPECT_EQ(nCode, 1);
    EXPECT_EQ(g_nTemplate, 465);
    EXPECT_EQ(g_hParent, nullptr);
    EXPECT_FALSE(g_bCloseBoxEnded);
}

}  // namespace
