// Message boxes: single-byte Windows-1251 texts shown as UTF-8 over the dialog that owns them
// (in the dialog's toolkit) or through SDL, or one line on stderr when there is no display.
#include <SDL2/SDL.h>

#include <cstdio>

#include "dialogs_internal.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_testhooks.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/window_impl.h"

namespace {
Win32Test::MessageBoxHook g_pfnHook = nullptr;
}

void Win32Test::SetMessageBoxHook(MessageBoxHook pfn) { g_pfnHook = pfn; }

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (g_pfnHook) return g_pfnHook(hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType);
    char szText[4096];
    char szCaption[512];
    Win32Internal_ToUtf8(lpText ? lpText : "", CP_WINDOWS_1251, szText, sizeof(szText));
    Win32Internal_ToUtf8(lpCaption ? lpCaption : "Error", CP_WINDOWS_1251, szCaption, sizeof(szCaption));
    if (DlgWindow* pDialog = Dlg_FromHandle(hWnd))
        if (DlgFltk_MessageBox(pDialog, szText, szCaption)) return IDOK;
    if (Win32Window_InitVideoQuiet()) {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        if ((uType & 0xF0) == MB_ICONWARNING)
            flags = SDL_MESSAGEBOX_WARNING;
        else if ((uType & 0xF0) == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        if (SDL_ShowSimpleMessageBox(flags, szCaption, szText, Win32Internal_GetSDLWindow(hWnd)) == 0) return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", szCaption, szText);
    return IDOK;
}
