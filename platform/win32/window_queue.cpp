// The message queue of the program's thread.
#include "window_impl.h"

void Win32Queue_Post(HWND, UINT, WPARAM, LPARAM) {}
void Win32Queue_ForgetWindow(HWND) {}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p) return 0;
    return p->pfnWndProc ? p->pfnWndProc(hWnd, Msg, wParam, lParam) : DefWindowProcA(hWnd, Msg, wParam, lParam);
}
