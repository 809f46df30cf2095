// Preview children inside foreign X windows, over plain Xlib.
#include "window_impl.h"

_XDisplay* Win32X_Display() { return nullptr; }
unsigned long Win32X_ErrorCount() { return 0; }
void Win32X_Sync() {}
void Win32X_Pump() {}
bool Win32X_CreateChild(Win32Window*, unsigned long, int, int, int, int) { return false; }
void Win32X_DestroyChild(Win32Window*) {}
void Win32X_ShowChild(Win32Window*, bool) {}
bool Win32X_GetWindowSize(unsigned long, int*, int*) { return false; }
bool Win32X_GetWindowRootRect(unsigned long, RECT*) { return false; }
