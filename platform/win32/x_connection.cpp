// The X connections of the stand-in (SDL's, the preview children's, the dialogs') and how the run
// ends when one of them goes away. Xlib's own handlers end the process with exit() on a lost
// connection or on any error: static destructors would then run under a live scene. Ours log an
// error and let the call fail; a lost connection, or a window of ours destroyed by another client,
// marks the run as lost, and the message pump and the dialog loops end it through the normal path
// (the windows are destroyed, WM_DESTROY runs, the loops return). The process then ends with 1,
// as when there is no display at all.
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "win32_internal.h"
#include "win32_private.h"
#include "window_impl.h"

namespace {

constexpr int kMaxWatched = 16;
// Set from the handlers and from signal handlers: plain atomics, no locks, no allocation.
std::atomic<Display*> g_Connections[kMaxWatched];
std::atomic<unsigned long> g_Windows[kMaxWatched];
std::atomic<unsigned long> g_HostWindows[kMaxWatched];
std::atomic<Display*> g_pQuietConnection{nullptr};
std::atomic<unsigned long> g_nQuietErrors{0};
std::atomic<int> g_nLogged{0};
volatile sig_atomic_t g_bEndRequested = 0;
volatile sig_atomic_t g_bLost = 0;
volatile sig_atomic_t g_bConnectionLost = 0;
bool g_bEndServiced = false;

void Say(const char* szText) {
    // write(2), not stdio: this may run inside Xlib with its connection locked.
    ssize_t n = write(STDERR_FILENO, szText, strlen(szText));
    (void)n;
}

bool IsWatchedConnection(Display* d) {
    for (auto& c : g_Connections)
        if (c.load() == d) return true;
    return false;
}

bool IsIn(const std::atomic<unsigned long>* pSlots, unsigned long xid) {
    if (xid == 0) return false;
    for (int i = 0; i < kMaxWatched; ++i)
        if (pSlots[i].load() == xid) return true;
    return false;
}

bool IsWatchedWindow(unsigned long xid) { return IsIn(g_Windows, xid); }

int OnXError(Display* d, XErrorEvent* e) {
    if (d == g_pQuietConnection.load()) {
        // The preview connection checks its own requests about foreign windows.
        ++g_nQuietErrors;
        return 0;
    }
    const bool bNoWindow = e->error_code == BadWindow || e->error_code == BadDrawable;
    if (bNoWindow && IsWatchedWindow(e->resourceid)) {
        if (!g_bLost) Say("fellumbra: a window of the saver was destroyed by another program\n");
        g_bLost = 1;
        g_bEndRequested = 1;
        return 0;
    }
    // Once the run is lost, the clean-up's requests about windows that are gone are expected, and
    // so are the requests about a host's window that the host has destroyed: the core's window
    // errors and the OpenGL extension's drawable errors (extension errors are 128 and above).
    if (bNoWindow && g_bLost) return 0;
    if ((bNoWindow || e->error_code >= 128) && IsIn(g_HostWindows, e->resourceid)) return 0;
    // A handful of lines is enough to say what failed; the rest would only flood the terminal.
    if (g_nLogged.fetch_add(1) < 5) {
        char sz[160];
        snprintf(sz, sizeof sz, "fellumbra: X error %d (request %d.%d) on resource 0x%lx\n", e->error_code,
                 e->request_code, e->minor_code, e->resourceid);
        Say(sz);
    }
    return 0;
}

int OnXIOError(Display* d) {
    if (!g_bLost) Say("fellumbra: the connection to the X display was lost\n");
    g_bLost = 1;
    g_bConnectionLost = 1;
    g_bEndRequested = 1;
    // A connection without our exit handler would still end the process through exit(): end it
    // here instead, before any static destructor can run.
    if (!IsWatchedConnection(d)) _exit(1);
    return 0;
}

// Returning keeps the process running; the connection stays dead and its calls do nothing.
void OnXIOErrorExit(Display*, void*) {}

void Remember(std::atomic<unsigned long>* pSlots, unsigned long v) {
    for (int i = 0; i < kMaxWatched; ++i)
        if (pSlots[i].load() == v) return;
    for (int i = 0; i < kMaxWatched; ++i) {
        unsigned long nFree = 0;
        if (pSlots[i].compare_exchange_strong(nFree, v)) return;
    }
}

void DestroyTopLevel(HWND hWnd, Win32Window* pWindow, void* pList) {
    if (!(pWindow->dwStyle & WS_CHILD)) static_cast<std::vector<HWND>*>(pList)->push_back(hWnd);
}

}  // namespace

void Win32X_InstallHandlers() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
}

void Win32X_WatchConnection(_XDisplay* pDisplay) {
    if (!pDisplay) return;
    Win32X_InstallHandlers();
    if (IsWatchedConnection(pDisplay)) return;
    XSetIOErrorExitHandler(pDisplay, OnXIOErrorExit, nullptr);
    for (auto& c : g_Connections) {
        Display* pFree = nullptr;
        if (c.compare_exchange_strong(pFree, pDisplay)) return;
    }
}

void Win32X_WatchWindow(unsigned long xWindow) {
    if (xWindow) Remember(g_Windows, xWindow);
}

void Win32X_HostWindow(unsigned long xWindow) {
    if (xWindow) Remember(g_HostWindows, xWindow);
}

void Win32Internal_WatchConnection(_XDisplay* pDisplay) { Win32X_WatchConnection(pDisplay); }

void Win32Internal_HostResource(unsigned long xid) { Win32X_HostWindow(xid); }

void Win32X_UnwatchWindow(unsigned long xWindow) {
    for (auto& w : g_Windows) {
        unsigned long nOld = xWindow;
        if (xWindow && w.compare_exchange_strong(nOld, 0)) return;
    }
}

void Win32X_SetQuietConnection(_XDisplay* pDisplay) { g_pQuietConnection = pDisplay; }

unsigned long Win32X_QuietErrorCount() { return g_nQuietErrors.load(); }

void Win32X_WindowGone(unsigned long xWindow) {
    if (!IsWatchedWindow(xWindow)) return;
    if (!g_bLost) Say("fellumbra: a window of the saver was destroyed by another program\n");
    g_bLost = 1;
    g_bEndRequested = 1;
}

void Win32Private_RequestEnd() { g_bEndRequested = 1; }

bool Win32Private_EndRequested() { return g_bEndRequested != 0; }

bool Win32Private_RunLost() { return g_bLost != 0; }

bool Win32Private_ConnectionLost() { return g_bConnectionLost != 0; }

void Win32X_ServiceEndRequest() {
    if (!g_bEndRequested || g_bEndServiced) return;
    g_bEndServiced = true;
    // The windows go as if destroyed: each gets WM_DESTROY, which ends the run as usual.
    std::vector<HWND> windows;
    Win32Window_ForEach(DestroyTopLevel, &windows);
    for (HWND h : windows) DestroyWindow(h);
}
