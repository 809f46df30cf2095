// Platform-internal links between the Win32 windows and the other stand-ins (Direct3D, dialogs).
// Only platform/ includes this header.
#pragma once

#include "win32_base.h"

struct SDL_Window;

// The SDL window (created with OpenGL support) that an HWND of ours wraps, or null for any other
// handle (the desktop, a foreign X window, a dialog).
SDL_Window* Win32Internal_GetSDLWindow(HWND hWnd);

// The Direct3D device holds the SDL window of its focus window while it lives: DestroyWindow of
// the HWND then only hides the SDL window (the handle is gone at once), and the last release
// destroys it. A window whose OpenGL context is current when its HWND is destroyed is kept
// hidden the same way even without a hold, so a device never draws into a freed window.
void Win32Internal_RetainSDLWindow(SDL_Window* pWindow);
void Win32Internal_ReleaseSDLWindow(SDL_Window* pWindow);

// The size of what a device on this window draws into: the host's X window for a hosted window
// (SDL does not follow a foreign window's size), else SDL's drawable size.
void Win32Internal_GetDrawableSize(SDL_Window* pWindow, int* pWidth, int* pHeight);

// True when the window is a host's X window that the host has destroyed: SDL must not make an
// OpenGL context on it then (it would read the attributes of a window that is gone).
bool Win32Internal_HostWindowGone(SDL_Window* pWindow);

// For a device that sends its picture over an X connection of its own: the connection ends the
// run like the others when it is lost, errors about a resource made on a host's window (a picture
// of it) are expected once the host destroys the window, and the end of the run (a caught SIGTERM
// or SIGINT, or a lost connection) is seen before the message pump takes it, so that no wait on
// the server holds it up.
void Win32Internal_WatchConnection(struct _XDisplay* pDisplay);
void Win32Internal_HostResource(unsigned long xid);
bool Win32Internal_RunEnding();

// Makes an HWND for an SDL window created elsewhere (tests of the device); it has no window procedure.
HWND Win32Internal_WrapSDLWindow(SDL_Window* pWindow);

// Starts SDL's video subsystem once; false (with a one-line message on stderr) when there is no display.
bool Win32Internal_InitVideo();

// Converts single-byte Windows-1251 or Windows-1252 text to UTF-8.
enum Win32CodePage { CP_WINDOWS_1251 = 1251, CP_WINDOWS_1252 = 1252 };
void Win32Internal_ToUtf8(const char* szText, Win32CodePage codePage, char* szOut, size_t nOutSize);
