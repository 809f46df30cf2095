// Hosted by a Linux screensaver program: the saver's window over an X window that the host made,
// and the end of a run on a terminate or interrupt signal.
#pragma once

#include "win32_base.h"

// The window that --root draws into: the desktop's virtual root (the __SWM_VROOT property of a
// child of the root) when there is one, else the root window; null without a display.
HWND WINAPI GetHostRootWindow();

// Makes a window of the class over the X window hHost (an X window id): no window of its own,
// nothing mapped, no input selected and its cursor left alone; a device on it draws with the X
// window's own visual. The window procedure gets WM_CREATE here, WM_SIZE when the X window
// changes size and WM_CLOSE when it is gone. Null, with a line on the standard error, when the
// X window does not exist or OpenGL cannot draw into it.
HWND WINAPI CreateHostedWindowA(LPCSTR lpClassName, HWND hHost);
