// Private to the window, queue, painting and display files of the Win32 stand-in.
#pragma once

#include <cstdint>
#include <string>

#include "win32_window.h"

struct SDL_Window;
union SDL_Event;

// One window of ours: a top-level window over SDL, or a preview child (plain Xlib) inside a
// foreign X window.
struct Win32Window {
    std::string strClass;
    WNDPROC pfnWndProc = nullptr;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    HWND hParent = nullptr;
    SDL_Window* pSDLWindow = nullptr;
    bool bOwnsSDLWindow = false;
    unsigned long xWindow = 0;        // X window id of a preview child
    unsigned long xParentWindow = 0;  // the foreign parent of a preview child
    int nWidth = 0;                   // client size of a preview child
    int nHeight = 0;
    HCURSOR hCursor = nullptr;  // the class cursor, set by WM_SETCURSOR's default
    bool bPaintPending = false;
    bool bMouseSeen = false;  // lLastMouse holds the client position of the last mouse move
    LPARAM lLastMouse = 0;
    bool bDestroying = false;
    bool bHosted = false;  // an SDL window over a host's X window (nWidth, nHeight: its size)
};

// The window record of a handle of ours, or null (foreign X window ids, the desktop, destroyed windows).
Win32Window* Win32Window_Find(HWND hWnd);
// The handle of the window wrapping this SDL window id, or null.
HWND Win32Window_FromSDLWindowID(unsigned int nWindowID);
// The handle of the preview child with this X window id, or null.
HWND Win32Window_FromXWindow(unsigned long xWindow);
// Preview children whose foreign parent is this X window.
void Win32Window_ForEachChildOfX(unsigned long xParent, void (*pfn)(HWND, void*), void* pUser);
HWND Win32Window_Desktop();
// The X window id that shows a window of ours (its SDL window's or the preview child's), or 0.
unsigned long Win32Window_XWindowOf(HWND hWnd);
// True when hWnd is hFilter or a child (WS_CHILD) below it.
bool Win32Window_IsSelfOrChild(HWND hWnd, HWND hFilter);
// A window that waits for WM_PAINT and matches the filter (null: any window), or null.
HWND Win32Window_FindPaintPending(HWND hFilter);
// Calls pfn for every live window (the table may change inside pfn).
void Win32Window_ForEach(void (*pfn)(HWND, Win32Window*, void*), void* pUser);
// Destroys a preview child whose X window is already gone (sends WM_DESTROY).
void Win32Window_DestroyGone(HWND hWnd);
// The first window of ours that no window of ours contains (the main window of the run), or null.
HWND Win32Window_First();
// Registers a hosted window of the class over an SDL window made from the host's X window and
// sends it WM_CREATE; null when the class does not exist or WM_CREATE refuses.
HWND Win32Window_CreateHosted(const char* lpClassName, SDL_Window* pSDLWindow, unsigned long xWindow, int nWidth,
                              int nHeight);
// The hosted window over this SDL window, or null; and a walk over the hosted windows, in which
// pfn may post messages but not create or destroy windows. Neither allocates (they run every frame).
Win32Window* Win32Window_FindHosted(SDL_Window* pWindow);
void Win32Window_ForEachHosted(void (*pfn)(HWND, Win32Window*));
// True while a window over a host's X window exists.
bool Win32Window_AnyHosted();
// Follows the size and the existence of the hosts' X windows (WM_SIZE, WM_CLOSE); called by the pump.
void Win32Host_Poll();
// SIGTERM and SIGINT are caught from the first call on; the pump turns a caught signal into
// WM_CLOSE of the main window (or the quit message when there is none), the normal way out.
void Win32Signals_Catch();
void Win32Signals_Pump();
// Starts SDL video without the one-line message when there is no display.
bool Win32Window_InitVideoQuiet();

// Shows or hides the cursor of the SDL windows as SetCursor and ShowCursor last left it.
void Win32Cursor_Apply();

// The queue: appends a message (not WM_TIMER) to the posted messages.
void Win32Queue_Post(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Removes every queued message and timer of a window that is gone.
void Win32Queue_ForgetWindow(HWND hWnd);

// Reads the system bus without waiting and posts the system events it brings.
void Win32Bus_Pump();

// The Xlib connection of the preview children (opened on first use, with an error handler
// that never ends the process); null when there is no X display.
struct _XDisplay* Win32X_Display();
// Number of X errors seen so far (a check that a request failed compares counts around it).
unsigned long Win32X_ErrorCount();
// Sends pending Xlib requests and waits until the server has handled them.
void Win32X_Sync();
// Turns pending Xlib events of the preview children into messages.
void Win32X_Pump();
// Creates the preview child inside a foreign X window; false when the parent does not exist.
bool Win32X_CreateChild(Win32Window* pWindow, unsigned long xParent, int x, int y, int cx, int cy);
void Win32X_DestroyChild(Win32Window* pWindow);
void Win32X_ShowChild(Win32Window* pWindow, bool bShow);
// Position and size of any X window in root coordinates; false when it does not exist.
bool Win32X_GetWindowRootRect(unsigned long xWindow, RECT* pRect);
// Copies 0x00RRGGBB pixels (nStride pixels a row) into the rectangle of an X window at (x, y).
bool Win32X_PutPixels(unsigned long xWindow, int x, int y, int cx, int cy, const uint32_t* pPixels, int nStride);
// Size of any X window; false when it does not exist.
bool Win32X_GetWindowSize(unsigned long xWindow, int* pWidth, int* pHeight);
