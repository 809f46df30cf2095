// Window classes and windows: top-level windows over SDL (with OpenGL support, for the device),
// preview children inside foreign X windows, and the desktop pseudo window.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32_internal.h"
#include "win32_window.h"
#include "win32_private.h"
#include "window_impl.h"

namespace {

// Frame added around the client area of captioned windows.
constexpr int kBorder = 3;
constexpr int kCaption = 19;

struct WindowClass {
    WNDCLASSA wc;
    std::string strName;
    ATOM atom;
};

std::recursive_mutex g_lock;
std::map<std::string, WindowClass> g_classes;  // keyed by lower-case name
ATOM g_nextAtom = 0xC000;
std::unordered_map<HWND, std::unique_ptr<Win32Window>> g_windows;
// Handles count up from above every X window id (those use 29 bits), so a foreign id never
// looks like ours and a destroyed window's handle is never reused. The base is the desktop.
constexpr uintptr_t kHandleBase = 0xE0000000u;
uintptr_t g_nLastHandle = kHandleBase;

// SDL windows held by a device, and those whose HWND is gone but which stay (hidden) for a holder.
std::map<SDL_Window*, int> g_holds;
std::vector<SDL_Window*> g_parked;

void EndSDLWindow(SDL_Window* pWindow, bool bHosted) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (Win32Private_ConnectionLost()) return;
    // Ended by us: what happens to its X window from now on is no loss.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(pWindow, &info) && info.subsystem == SDL_SYSWM_X11)
        Win32X_UnwatchWindow(info.info.x11.window);
    auto it = g_holds.find(pWindow);
    if ((it != g_holds.end() && it->second > 0) || SDL_GL_GetCurrentWindow() == pWindow) {
        if (!bHosted) SDL_HideWindow(pWindow);  // a host's window is never unmapped by us
        g_parked.push_back(pWindow);
        return;
    }
    SDL_DestroyWindow(pWindow);
}

std::string LowerName(const char* sz) {
    std::string s = sz ? sz : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HasFrame(DWORD dwStyle) { return (dwStyle & WS_CHILD) == 0 && (dwStyle & WS_CAPTION) != 0; }

// SDL's video start connects to the session bus. With no bus to be found, the bus library would
// autolaunch one (dbus-launch: a daemon of its own and a hidden window on the display), which a
// screensaver must never start. For that moment the address names no transport, so the
// connection fails at once; a session bus that exists is used as before.
class NoSessionBusAutolaunch {
  public:
    NoSessionBusAutolaunch() {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
        if (const char* szRuntime = std::getenv("XDG_RUNTIME_DIR")) {
            struct stat st = {};
            if (stat((std::string(szRuntime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
        }
        m_bSet = setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
    }
    ~NoSessionBusAutolaunch() {
        // Programs the saver starts later see the environment it was given.
        if (m_bSet) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    NoSessionBusAutolaunch(const NoSessionBusAutolaunch&) = delete;
    NoSessionBusAutolaunch& operator=(const NoSessionBusAutolaunch&) = delete;

  private:
    bool m_bSet = false;
};

enum class VideoState { Untried, Ready, Failed };
VideoState g_video = VideoState::Untried;
bool g_videoReported = false;

bool InitVideo(bool bQuiet) {
    if (g_video == VideoState::Untried) {
        // The preview child and the window backgrounds use Xlib: prefer the X11 driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // A terminate signal ends the process as usual instead of becoming an event nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The system's own screensaver is never held off by the saver's windows.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        NoSessionBusAutolaunch noAutolaunch;
        g_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? VideoState::Ready : VideoState::Failed;
        // SDL's X error handler passes errors on to Xlib's, which ends the process: ours instead.
        if (g_video == VideoState::Ready) Win32X_InstallHandlers();
    }
    if (g_video == VideoState::Failed && !bQuiet && !g_videoReported) {
        g_videoReported = true;
        std::fprintf(stderr, "fellumbra: no display available (%s)\n", SDL_GetError());
    }
    return g_video == VideoState::Ready;
}

// Black X background, so a window the device has not drawn into yet shows black.
void SetBlackBackground(SDL_Window* pWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(pWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* pDisplay = info.info.x11.display;
    // Installed after SDL's, whose own handler passes errors on to Xlib's, which would end the
    // process; a loss of this connection or of this window ends the run instead.
    Win32X_WatchConnection(pDisplay);
    Win32X_WatchWindow(info.info.x11.window);
    XSetWindowBackground(pDisplay, info.info.x11.window, BlackPixel(pDisplay, DefaultScreen(pDisplay)));
    XClearWindow(pDisplay, info.info.x11.window);
    XFlush(pDisplay);
}

HWND Register(std::unique_ptr<Win32Window> p) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    HWND h = reinterpret_cast<HWND>(++g_nLastHandle);
    g_windows[h] = std::move(p);
    return h;
}

// Ends a window: it gets WM_DESTROY first, then its children and owned windows, as on Windows.
void DestroyImpl(HWND hWnd) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p || p->bDestroying) return;
    p->bDestroying = true;
    if (p->pfnWndProc) p->pfnWndProc(hWnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        for (auto& [h, w] : g_windows)
            if (w->hParent == hWnd) children.push_back(h);
    }
    for (HWND h : children) DestroyImpl(h);
    Win32Queue_ForgetWindow(hWnd);
    if (p->xWindow) Win32X_DestroyChild(p);
    if (p->pSDLWindow && p->bOwnsSDLWindow) EndSDLWindow(p->pSDLWindow, p->bHosted);
    std::unique_ptr<Win32Window> keep;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        auto it = g_windows.find(hWnd);
        if (it != g_windows.end()) {
            keep = std::move(it->second);
            g_windows.erase(it);
        }
    }
}

}  // namespace

// ---- Internal links ----

bool Win32Internal_InitVideo() { return InitVideo(false); }
bool Win32Window_InitVideoQuiet() { return InitVideo(true); }

SDL_Window* Win32Internal_GetSDLWindow(HWND hWnd) {
    Win32Window* p = Win32Window_Find(hWnd);
    return p ? p->pSDLWindow : nullptr;
}

void Win32Internal_RetainSDLWindow(SDL_Window* pWindow) {
    if (!pWindow) return;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ++g_holds[pWindow];
}

void Win32Internal_ReleaseSDLWindow(SDL_Window* pWindow) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_holds.find(pWindow);
    if (it == g_holds.end()) return;
    if (--it->second > 0) return;
    g_holds.erase(it);
    auto parked = std::find(g_parked.begin(), g_parked.end(), pWindow);
    if (parked != g_parked.end()) {
        // Its HWND is gone and nobody draws into it any more.
        g_parked.erase(parked);
        if (Win32Private_ConnectionLost()) return;
        if (SDL_GL_GetCurrentWindow() == pWindow) SDL_GL_MakeCurrent(pWindow, nullptr);
        SDL_DestroyWindow(pWindow);
    }
}

HWND Win32Internal_WrapSDLWindow(SDL_Window* pWindow) {
    if (!pWindow) return nullptr;
    if (HWND h = Win32Window_FromSDLWindowID(SDL_GetWindowID(pWindow))) return h;
    auto p = std::make_unique<Win32Window>();
    p->pSDLWindow = pWindow;
    p->dwStyle = WS_POPUP | ((SDL_GetWindowFlags(pWindow) & SDL_WINDOW_SHOWN) ? WS_VISIBLE : 0);
    return Register(std::move(p));
}

Win32Window* Win32Window_Find(HWND hWnd) {
    if (!hWnd) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_windows.find(hWnd);
    return (it == g_windows.end()) ? nullptr : it->second.get();
}

HWND Win32Window_FromSDLWindowID(unsigned int nWindowID) {
    if (nWindowID == 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->pSDLWindow && SDL_GetWindowID(w->pSDLWindow) == nWindowID) return h;
    return nullptr;
}

HWND Win32Window_FromXWindow(unsigned long xWindow) {
    if (xWindow == 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->xWindow == xWindow) return h;
    return nullptr;
}

void Win32Window_ForEachChildOfX(unsigned long xParent, void (*pfn)(HWND, void*), void* pUser) {
    std::vector<HWND> found;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        for (auto& [h, w] : g_windows)
            if (w->xWindow && w->xParentWindow == xParent) found.push_back(h);
    }
    for (HWND h : found) pfn(h, pUser);
}

bool Win32Window_IsSelfOrChild(HWND hWnd, HWND hFilter) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (int nDepth = 0; hWnd && nDepth < 64; ++nDepth) {
        if (hWnd == hFilter) return true;
        auto it = g_windows.find(hWnd);
        if (it == g_windows.end() || !(it->second->dwStyle & WS_CHILD)) return false;
        hWnd = it->second->hParent;
    }
    return false;
}

HWND Win32Window_FindPaintPending(HWND hFilter) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->bPaintPending && !w->bDestroying && (!hFilter || Win32Window_IsSelfOrChild(h, hFilter))) return h;
    return nullptr;
}

unsigned long Win32Window_XWindowOf(HWND hWnd) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p) return 0;
    if (p->xWindow) return p->xWindow;
    if (!p->pSDLWindow) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(p->pSDLWindow, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

HWND Win32Window_Desktop() { return reinterpret_cast<HWND>(kHandleBase); }

HWND Win32Window_First() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    HWND hFirst = nullptr;
    for (auto& [h, w] : g_windows) {
        if (w->bDestroying || ((w->dwStyle & WS_CHILD) && g_windows.count(w->hParent))) continue;
        if (!hFirst || reinterpret_cast<uintptr_t>(h) < reinterpret_cast<uintptr_t>(hFirst)) hFirst = h;
    }
    return hFirst;
}

Win32Window* Win32Window_FindHosted(SDL_Window* pWindow) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->bHosted && !w->bDestroying && w->pSDLWindow == pWindow) return w.get();
    return nullptr;
}

void Win32Window_ForEachHosted(void (*pfn)(HWND, Win32Window*)) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->bHosted && !w->bDestroying) pfn(h, w.get());
}

bool Win32Window_AnyHosted() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [h, w] : g_windows)
        if (w->bHosted) return true;
    return false;
}

HWND Win32Window_CreateHosted(LPCSTR lpClassName, SDL_Window* pSDLWindow, unsigned long xWindow, int nWidth,
                              int nHeight) {
    WNDPROC pfnProc = nullptr;
    std::string strClass;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        auto it = g_classes.find(LowerName(lpClassName));
        if (it == g_classes.end()) return nullptr;
        pfnProc = it->second.wc.lpfnWndProc;
        strClass = it->second.strName;
    }
    auto pNew = std::make_unique<Win32Window>();
    pNew->strClass = strClass;
    pNew->pfnWndProc = pfnProc;
    pNew->dwStyle = WS_POPUP | WS_VISIBLE;
    pNew->pSDLWindow = pSDLWindow;
    pNew->bOwnsSDLWindow = true;  // SDL never destroys the X window of a foreign window
    pNew->bHosted = true;
    pNew->xParentWindow = xWindow;
    pNew->nWidth = nWidth;
    pNew->nHeight = nHeight;
    HWND hWnd = Register(std::move(pNew));
    if (pfnProc) {
        CREATESTRUCTA cs = {};
        cs.cx = nWidth;
        cs.cy = nHeight;
        cs.style = static_cast<LONG>(WS_POPUP | WS_VISIBLE);
        cs.lpszClass = lpClassName;
        if (pfnProc(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            DestroyImpl(hWnd);
            return nullptr;
        }
    }
    return Win32Window_Find(hWnd) ? hWnd : nullptr;
}

void Win32Window_DestroyGone(HWND hWnd) {
    // The X window of a preview child is already gone (its parent was destroyed).
    if (Win32Window* p = Win32Window_Find(hWnd)) p->xWindow = 0;
    DestroyImpl(hWnd);
}

void Win32Window_ForEach(void (*pfn)(HWND, Win32Window*, void*), void* pUser) {
    std::vector<std::pair<HWND, Win32Window*>> all;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        for (auto& [h, w] : g_windows) all.emplace_back(h, w.get());
    }
    for (auto& [h, w] : all) pfn(h, w, pUser);
}

// ---- Classes and windows ----

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpszClassName || IS_INTRESOURCE(lpWndClass->lpszClassName)) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    std::string key = LowerName(lpWndClass->lpszClassName);
    if (g_classes.count(key)) return 0;  // already registered, as on Windows
    WindowClass& c = g_classes[key];
    c.wc = *lpWndClass;
    c.strName = lpWndClass->lpszClassName;
    c.wc.lpszClassName = c.strName.c_str();
    c.atom = g_nextAtom++;
    return c.atom;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    WNDPROC pfnProc = nullptr;
    HCURSOR hCursor = nullptr;
    std::string strClass;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        std::string key;
        if (lpClassName && IS_INTRESOURCE(lpClassName)) {
            for (auto& [k, c] : g_classes)
                if (c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(lpClassName))) key = k;
        } else {
            key = LowerName(lpClassName);
        }
        auto it = g_classes.find(key);
        if (it == g_classes.end()) return nullptr;
        pfnProc = it->second.wc.lpfnWndProc;
        hCursor = it->second.wc.hCursor;
        strClass = it->second.strName;
    }

    auto pNew = std::make_unique<Win32Window>();
    pNew->strClass = strClass;
    pNew->pfnWndProc = pfnProc;
    pNew->hCursor = hCursor;
    pNew->dwStyle = dwStyle;
    pNew->dwExStyle = dwExStyle;
    pNew->hParent = hWndParent;

    if ((dwStyle & WS_CHILD) && !hWndParent) return nullptr;  // a child needs a parent
    Win32Window* pParent = Win32Window_Find(hWndParent);
    bool bChild = (dwStyle & WS_CHILD) != 0 && hWndParent && hWndParent != Win32Window_Desktop();
    if (bChild) {
        // A child lives inside an X window: a foreign one (the handle is its id) or one of ours.
        unsigned long xParent = reinterpret_cast<uintptr_t>(hWndParent);
        if (pParent) xParent = Win32Window_XWindowOf(hWndParent);
        if (!xParent || !Win32X_CreateChild(pNew.get(), xParent, X, Y, nWidth, nHeight)) return nullptr;
    } else {
        if (!InitVideo(false)) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

        int cx = std::max(nWidth, 1), cy = std::max(nHeight, 1);
        int x = X, y = Y;
        if (HasFrame(dwStyle)) {
            // The size given includes the frame; SDL sizes the client area.
            cx = std::max(nWidth - 2 * kBorder, 1);
            cy = std::max(nHeight - 2 * kBorder - kCaption, 1);
            x += kBorder;
            y += kBorder + kCaption;
        }
        if (X == static_cast<int>(0x80000000)) x = y = SDL_WINDOWPOS_UNDEFINED;  // CW_USEDEFAULT
        Uint32 flags = SDL_WINDOW_OPENGL | ((dwStyle & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        if (!HasFrame(dwStyle)) flags |= SDL_WINDOW_BORDERLESS;
        if (dwExStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        char szTitle[512];
        Win32Internal_ToUtf8(lpWindowName ? lpWindowName : "", CP_WINDOWS_1251, szTitle, sizeof(szTitle));
        SDL_Window* pSDL = SDL_CreateWindow(szTitle, x, y, cx, cy, flags);
        if (!pSDL) {
            std::fprintf(stderr, "fellumbra: cannot create a window (%s)\n", SDL_GetError());
            return nullptr;
        }
        SetBlackBackground(pSDL);
        Win32Cursor_Apply();  // a cursor hidden before the first window stays hidden
        pNew->pSDLWindow = pSDL;
        pNew->bOwnsSDLWindow = true;
    }

    Win32Window* p = pNew.get();
    HWND hWnd = Register(std::move(pNew));
    if (pfnProc) {
        CREATESTRUCTA cs = {};
        cs.lpCreateParams = lpParam;
        cs.hInstance = hInstance;
        cs.hMenu = hMenu;
        cs.hwndParent = hWndParent;
        cs.cx = nWidth;
        cs.cy = nHeight;
        cs.x = X;
        cs.y = Y;
        cs.style = static_cast<LONG>(dwStyle);
        cs.lpszName = lpWindowName;
        cs.lpszClass = lpClassName;
        cs.dwExStyle = dwExStyle;
        if (pfnProc(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            DestroyImpl(hWnd);
            return nullptr;
        }
    }
    if (!Win32Window_Find(hWnd)) return nullptr;  // the procedure destroyed it
    if (p->xWindow && (dwStyle & WS_VISIBLE)) p->bPaintPending = true;
    return hWnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p || p->bDestroying) return FALSE;
    DestroyImpl(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    if (hWnd == Win32Window_Desktop()) return TRUE;
    if (Win32Window* p = Win32Window_Find(hWnd)) return p->bDestroying ? FALSE : TRUE;
    // Any other value below our handles is an X window id: a window if the server knows it.
    uintptr_t nId = reinterpret_cast<uintptr_t>(hWnd);
    int w = 0, h = 0;
    return (nId != 0 && nId < kHandleBase && Win32X_GetWindowSize(nId, &w, &h)) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p) return FALSE;
    BOOL bWasVisible = (p->dwStyle & WS_VISIBLE) ? TRUE : FALSE;
    bool bShow = nCmdShow != SW_HIDE;
    if (bShow)
        p->dwStyle |= WS_VISIBLE;
    else
        p->dwStyle &= ~static_cast<DWORD>(WS_VISIBLE);
    if (p->bHosted) {
        // The host maps and unmaps its own window.
    } else if (p->pSDLWindow) {
        if (bShow) {
            SDL_ShowWindow(p->pSDLWindow);
            SDL_RaiseWindow(p->pSDLWindow);
        } else {
            SDL_HideWindow(p->pSDLWindow);
        }
    } else if (p->xWindow) {
        Win32X_ShowChild(p, bShow);
    }
    return bWasVisible;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SETCURSOR:
        // Over the client area the class cursor comes back, as on Windows.
        if (Win32Window* p = Win32Window_Find(hWnd); p && p->hCursor && LOWORD(lParam) == 1) {
            SetCursor(p->hCursor);
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        if (Win32Window* p = Win32Window_Find(hWnd)) p->bPaintPending = false;
        return 0;
    default: return 0;
    }
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    *lpRect = RECT{0, 0, 0, 0};
    if (hWnd == Win32Window_Desktop()) {
        RECT rc;
        if (!GetWindowRect(hWnd, &rc)) return FALSE;
        lpRect->right = rc.right - rc.left;
        lpRect->bottom = rc.bottom - rc.top;
        return TRUE;
    }
    Win32Window* p = Win32Window_Find(hWnd);
    int w = 0, h = 0;
    if (p && p->pSDLWindow && !p->bHosted) {
        SDL_GetWindowSize(p->pSDLWindow, &w, &h);
    } else if (p) {
        w = p->nWidth;
        h = p->nHeight;
    } else if (!hWnd || !Win32X_GetWindowSize(reinterpret_cast<uintptr_t>(hWnd), &w, &h)) {
        return FALSE;
    }
    lpRect->right = w;
    lpRect->bottom = h;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    *lpRect = RECT{0, 0, 0, 0};
    if (hWnd == Win32Window_Desktop()) {
        SDL_DisplayMode mode;
        if (!InitVideo(false) || SDL_GetDesktopDisplayMode(0, &mode) != 0) return FALSE;
        lpRect->right = mode.w;
        lpRect->bottom = mode.h;
        return TRUE;
    }
    Win32Window* p = Win32Window_Find(hWnd);
    if (p && p->bHosted) return Win32X_GetWindowRootRect(p->xParentWindow, lpRect) ? TRUE : FALSE;
    if (p && p->pSDLWindow) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(p->pSDLWindow, &x, &y);
        SDL_GetWindowSize(p->pSDLWindow, &w, &h);
        *lpRect = RECT{x, y, x + w, y + h};
        AdjustWindowRect(lpRect, p->dwStyle, FALSE);
        return TRUE;
    }
    unsigned long xWindow = p ? p->xWindow : reinterpret_cast<uintptr_t>(hWnd);
    return (xWindow && Win32X_GetWindowRootRect(xWindow, lpRect)) ? TRUE : FALSE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL /*bMenu*/) {
    if (!lpRect) return FALSE;
    if (HasFrame(dwStyle)) {
        lpRect->left -= kBorder;
        lpRect->right += kBorder;
        lpRect->top -= kBorder + kCaption;
        lpRect->bottom += kBorder;
    }
    return TRUE;
}

HWND WINAPI GetDesktopWindow() { return Win32Window_Desktop(); }

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* /*lpRect*/, BOOL /*bErase*/) {
    if (!hWnd) {
        Win32Window_ForEach([](HWND, Win32Window* w, void*) { w->bPaintPending = true; }, nullptr);
        return TRUE;
    }
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p) return FALSE;
    p->bPaintPending = true;
    return TRUE;
}
