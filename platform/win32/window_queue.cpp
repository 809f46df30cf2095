// The message queue of the program's thread: posted messages (SDL input turned into Win32
// messages is posted too), then the quit message, then WM_PAINT, then WM_TIMER, as on Windows.
#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32_internal.h"
#include "win32_system.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

constexpr size_t kQueueCapacity = 10000;  // posted messages beyond this are refused, as on Windows
constexpr UINT kTimerMinimum = 10;        // shortest timer period (ms)
constexpr DWORD kWaitSliceMs = 10;        // GetMessageA re-checks timers, X events and posts this often
constexpr UINT_PTR kFirstThreadTimerId = 0x7FF0;

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define HTCLIENT 1
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1

// A null hWnd marks a thread timer, whose id comes from SetTimer's own counter. dwDue is a
// timeGetTime value on a clock that wraps, so compare it only through Until, never with a plain
// less-than.
struct Timer {
    HWND hWnd;
    UINT_PTR nId;
    UINT nElapse;
    DWORD dwDue;
    TIMERPROC pfn;
};

// Recursive because PostMouseMove calls PushBack while already holding it. It is not held while a
// window procedure runs from Translate, DispatchMessageA or SendMessageA.
std::recursive_mutex g_queueLock;
std::vector<MSG> g_ring;  // fixed capacity once allocated
// Slot of the oldest message. The g_count messages fill the slots from here on, wrapping past the
// end of the vector.
size_t g_head = 0;
size_t g_count = 0;
// The quit request lives beside the ring, not in it, so a full queue cannot lose it and Take can
// hand it out after the posted messages.
bool g_quitPending = false;
int g_quitCode = 0;
std::vector<Timer> g_timers;
UINT_PTR g_nextThreadTimerId = kFirstThreadTimerId;
bool g_appActive = false;
// Window that reported focus loss in the current batch of SDL events. FinishBatch decides what it
// meant once the batch is drained.
HWND g_focusLostPending = nullptr;

// Index 0 is the oldest message. With g_head at 9998, index 3 lands in slot 10001 % 10000 = 1. The
// ring must be allocated first: loops bounded by g_count satisfy this, since g_count stays 0 until
// PushBack has called EnsureRing.
MSG& RingAt(size_t i) { return g_ring[(g_head + i) % kQueueCapacity]; }

void EnsureRing() {
    if (g_ring.empty()) {
        g_ring.resize(kQueueCapacity);
        g_timers.reserve(16);
    }
}

// The last pointer position in screen coordinates, kept from motion events (so that posting, which
// any thread may do, never talks to the display).
POINT g_ptCursor = {0, 0};

// Takes no lock itself; callers hold g_queueLock so that x and y belong to the same motion.
POINT CursorPos() { return g_ptCursor; }

// Adds the window's origin to the client position: a window at (100, 50) with motion at (10, 20)
// gives (110, 70). The SDL calls come before the lock, so a thread that posts does not wait for
// them. An id SDL doesn't know counts as origin (0, 0).
void NoteCursor(Uint32 nWindowID, int x, int y) {
    SDL_Window* pWindow = SDL_GetWindowFromID(nWindowID);
    int wx = 0, wy = 0;
    if (pWindow) SDL_GetWindowPosition(pWindow, &wx, &wy);
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    g_ptCursor = POINT{wx + x, wy + y};
}

// Stamps the message with the current time and last known pointer position under the lock. Returns
// false when the ring is full and leaves it untouched. bFront makes the message the next one read,
// which TranslateMessage needs.
bool PushBack(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool bFront) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    EnsureRing();
    if (g_count >= kQueueCapacity) return false;
    MSG m = {hWnd, uMsg, wParam, lParam, timeGetTime(), CursorPos()};
    if (bFront) {
        // Adding the capacity before subtracting 1 keeps the unsigned index from wrapping below
        // zero: a head of 0 becomes 9999.
        g_head = (g_head + kQueueCapacity - 1) % kQueueCapacity;
        g_ring[g_head] = m;
    } else {
        RingAt(g_count) = m;
    }
    ++g_count;
    return true;
}

// Closes the gap by moving each later message down one place, which keeps the order; g_head stays
// put. The caller holds the lock and passes an index below g_count.
void RemoveAt(size_t i) {
    for (size_t k = i; k + 1 < g_count; ++k) RingAt(k) = RingAt(k + 1);
    --g_count;
}

// Keyboard and mouse messages (Windows' key and mouse message ranges).
bool IsInput(UINT uMsg) { return (uMsg >= 0x0100 && uMsg <= 0x0109) || (uMsg >= 0x0200 && uMsg <= 0x020E); }

// A window never has two mouse moves waiting: a move replaces the one it finds still waiting
// after the window's last other input (latest position and buttons), and otherwise goes to
// the end, the earlier move being dropped, so the queue shows the pointer's latest state in
// its place among the input.
void PostMouseMove(HWND hWnd, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    // Walks from newest to oldest, passing over other windows' messages and non-input ones. The
    // first input message found for this window decides what happens.
    for (size_t i = g_count; i-- > 0;) {
        MSG& m = RingAt(i);
        if (m.hwnd != hWnd || !IsInput(m.message)) continue;
        if (m.message == WM_MOUSEMOVE) {
            m.wParam = wParam;
            m.lParam = lParam;
            m.time = timeGetTime();
            m.pt = CursorPos();
            return;
        }
        // The newest input is a key or button, so an older move must not be updated in place: the
        // new position would appear to precede that input. With move, button down waiting, the old
        // move is removed and the new one goes after the button.
        for (size_t k = i; k-- > 0;) {
            if (RingAt(k).hwnd == hWnd && RingAt(k).message == WM_MOUSEMOVE) {
                RemoveAt(k);
                break;
            }
        }
        break;
    }
    PushBack(hWnd, WM_MOUSEMOVE, wParam, lParam, false);
}

bool InRange(UINT uMsg, UINT uMin, UINT uMax) {
    // Both bounds zero mean no filter, as in the Win32 calls.
    if (uMin == 0 && uMax == 0) return true;
    return uMsg >= uMin && uMsg <= uMax;
}

// A null filter takes everything, and -1 takes only messages without a window. A real window takes
// its own messages and those of its children, but not thread messages.
bool MatchesWindow(HWND hMsg, HWND hFilter) {
    if (!hFilter) return true;
    if (hFilter == reinterpret_cast<HWND>(-1)) return hMsg == nullptr;
    return hMsg && Win32Window_IsSelfOrChild(hMsg, hFilter);
}

// Signed distance from a to b on the wrapping 32-bit clock.
int32_t Until(DWORD dwNow, DWORD dwDue) { return static_cast<int32_t>(dwDue - dwNow); }

WPARAM VirtualKey(SDL_Keycode key) {
    // Letters and digits use their uppercase ASCII codes as key codes, so SDLK_c becomes 'A' + 2 =
    // 0x43.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    // Keypad 0 has its own case below because SDL numbers it after keypad 9, while its Windows
    // code comes before that of keypad 1.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0xFF;  // a key without a code of its own still arrives as a key
    }
}

// SDL and Windows number the button bits differently (SDL's right button is bit value 4, Windows'
// is 2), so each is mapped separately. Left button with Ctrl held gives 0x0001 | 0x0008 = 0x0009.
WPARAM MouseKeys(Uint32 buttons) {
    WPARAM w = 0;
    if (buttons & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) w |= MK_SHIFT;
    if (mod & KMOD_CTRL) w |= MK_CONTROL;
    return w;
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND h = Win32Window_FromSDLWindowID(e.key.windowID);
        if (!h) return;
        // Repeat count 1 in the low word and the low 8 bits of SDL's scancode in bits 16 to 23.
        // Bit 30 says the key was down before, bit 31 that it is being released: SDL scancode 4
        // gives 0x00040001 when first pressed.
        LPARAM l = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
        if (e.type == SDL_KEYUP)
            l |= (1L << 30) | (1L << 31);
        else if (e.key.repeat)
            l |= (1L << 30);
        PushBack(h, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, VirtualKey(e.key.keysym.sym), l, false);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND h = Win32Window_FromSDLWindowID(e.button.windowID);
        if (!h) return;
        bool bDown = e.type == SDL_MOUSEBUTTONDOWN;
        UINT uMsg;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: uMsg = bDown ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: uMsg = bDown ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: uMsg = bDown ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return;
        }
        // SDL reports the state after all events it has gathered, which may already include a
        // later press or release. The bit of this event's button is therefore forced to match the
        // event itself.
        Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        if (bDown)
            buttons |= SDL_BUTTON(e.button.button);
        else
            buttons &= ~SDL_BUTTON(e.button.button);
        PushBack(h, uMsg, MouseKeys(buttons), MAKELPARAM(e.button.x, e.button.y), false);
        return;
    }
    case SDL_MOUSEMOTION: {
        HWND h = Win32Window_FromSDLWindowID(e.motion.windowID);
        if (!h) return;
        Win32Window* p = Win32Window_Find(h);
        LPARAM lPos = MAKELPARAM(e.motion.x, e.motion.y);
        // A pointer that stays where the window last saw it has not moved.
        if (p->bMouseSeen && p->lLastMouse == lPos) return;
        p->bMouseSeen = true;
        p->lLastMouse = lPos;
        // Must precede PostMouseMove, which stamps the message with the stored pointer position.
        NoteCursor(e.motion.windowID, e.motion.x, e.motion.y);
        // The window may set its cursor first, as Windows asks it to.
        SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // p is not used after the send above, because that runs the window procedure, which may
        // destroy the window.
        PostMouseMove(h, MouseKeys(e.motion.state), lPos);
        return;
    }
    case SDL_WINDOWEVENT: {
        HWND h = Win32Window_FromSDLWindowID(e.window.windowID);
        if (!h) return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            // Only sets a flag, so several exposures before the next paint collapse into one
            // WM_PAINT.
            if (Win32Window* p = Win32Window_Find(h)) p->bPaintPending = true;
            return;
        // Posted as the system command, so the window procedure can still handle or refuse the
        // close.
        case SDL_WINDOWEVENT_CLOSE: PushBack(h, WM_SYSCOMMAND, SC_CLOSE, 0, false); return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            g_focusLostPending = nullptr;  // focus moved between windows of ours
            // WM_ACTIVATEAPP concerns the whole program, so it is posted only when activation
            // changes, not for each window that gains focus.
            if (!g_appActive) {
                g_appActive = true;
                PushBack(h, WM_ACTIVATEAPP, 1, 0, false);
            }
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST: g_focusLostPending = h; return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            PushBack(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.window.data1, e.window.data2), false);
            return;
        case SDL_WINDOWEVENT_MINIMIZED: PushBack(h, WM_SIZE, SIZE_MINIMIZED, 0, false); return;
        default: return;
        }
    }
    default: return;
    }
}

// Focus lost with no window of ours gaining it in the same batch: the program lost activation.
void FinishBatch() {
    // If focus went from one window to another within the batch, the gain has already cleared the
    // pending handle and nothing is posted.
    if (!g_focusLostPending) return;
    HWND h = g_focusLostPending;
    g_focusLostPending = nullptr;
    g_appActive = false;
    if (Win32Window_Find(h)) PushBack(h, WM_ACTIVATEAPP, 0, 0, false);
}

// Gathers input from every source into the queue without waiting. Called without the queue lock,
// since Translate can run window procedures. The SDL part is skipped until video is started, while
// signals, X events and the system bus are still served.
void Pump() {
    Win32Signals_Pump();
    Win32Host_Poll();
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Translate(e);
        FinishBatch();
    }
    Win32X_Pump();
    Win32Bus_Pump();
}

// Returns the first match in priority order and copies it to lpMsg; without PM_REMOVE the source
// stays as it was. Paint and timer messages are made here from flags and due times, so they take
// no room in the ring.
bool Take(LPMSG lpMsg, HWND hWnd, UINT uMin, UINT uMax, UINT wRemove) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    bool bRemove = (wRemove & PM_REMOVE) != 0;
    for (size_t i = 0; i < g_count; ++i) {
        MSG& m = RingAt(i);
        if (!InRange(m.message, uMin, uMax) || !MatchesWindow(m.hwnd, hWnd)) continue;
        *lpMsg = m;
        if (bRemove) RemoveAt(i);
        return true;
    }
    DWORD dwNow = timeGetTime();
    if (g_quitPending && InRange(WM_QUIT, uMin, uMax)) {
        *lpMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0, dwNow, CursorPos()};
        if (bRemove) g_quitPending = false;
        return true;
    }
    // The -1 filter asks for messages without a window, and a paint always has one.
    if (InRange(WM_PAINT, uMin, uMax) && hWnd != reinterpret_cast<HWND>(-1)) {
        if (HWND h = Win32Window_FindPaintPending(hWnd)) {
            *lpMsg = MSG{h, WM_PAINT, 0, 0, dwNow, CursorPos()};
            // Taken once per invalidation, so a procedure that never validates does not spin.
            if (bRemove) Win32Window_Find(h)->bPaintPending = false;
            return true;
        }
    }
    if (InRange(WM_TIMER, uMin, uMax)) {
        Timer* pBest = nullptr;
        for (Timer& t : g_timers) {
            if (Until(dwNow, t.dwDue) > 0 || !MatchesWindow(t.hWnd, hWnd)) continue;
            // Picks the timer that has been due longest. At time 1000 with timers due at 990 and
            // 970, Until(990, 970) is -20, so the second wins and a fast timer cannot starve a
            // slow one.
            if (!pBest || Until(pBest->dwDue, t.dwDue) < 0) pBest = &t;
        }
        if (pBest) {
            *lpMsg = MSG{pBest->hWnd, WM_TIMER, pBest->nId, reinterpret_cast<LPARAM>(pBest->pfn), dwNow, CursorPos()};
            // Counts the next period from now, so missed periods are not made up: a 50 ms timer
            // due at 1000 but taken at 1120 fires once and is next due at 1170.
            if (bRemove) pBest->dwDue = dwNow + pBest->nElapse;
            return true;
        }
    }
    return false;
}

// Milliseconds until the next timer the filter would return (capped at the wait slice).
DWORD WaitBudget(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    DWORD dwNow = timeGetTime();
    DWORD dwWait = kWaitSliceMs;
    for (const Timer& t : g_timers) {
        if (!MatchesWindow(t.hWnd, hWnd)) continue;
        int32_t n = Until(dwNow, t.dwDue);
        // An overdue timer gives a negative n, which must become 0; cast to unsigned it would be
        // huge and the wait would last the whole slice.
        dwWait = std::min<DWORD>(dwWait, n > 0 ? static_cast<DWORD>(n) : 0);
    }
    return dwWait;
}

}  // namespace

// Does not check the handle and does not report a full queue; PostMessageA does both.
void Win32Queue_Post(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    PushBack(hWnd, uMsg, wParam, lParam, false);
}

void Win32Queue_ForgetWindow(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    for (size_t i = 0; i < g_count;) {
        // After a removal the next message has slid into place i, so the index advances only when
        // nothing was removed.
        if (RingAt(i).hwnd == hWnd)
            RemoveAt(i);
        else
            ++i;
    }
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd; }),
                   g_timers.end());
    if (g_focusLostPending == hWnd) g_focusLostPending = nullptr;
}

// Never waits. A taken WM_QUIT returns TRUE here, unlike in GetMessageA, so the caller must look
// at the message itself.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    Pump();
    return Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

// Returns FALSE only for WM_QUIT, and -1 for a null lpMsg or a window filter that cannot be met.
// Otherwise it pumps, tries Take and sleeps until something matches.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    for (;;) {
        Pump();
        if (Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // A window filter that names no window of ours (or one that is gone) can never be satisfied.
        if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !Win32Window_Find(hWnd)) return -1;
        DWORD dwWait = WaitBudget(hWnd);
        // A timer is already due, so go straight round to Take.
        if (dwWait == 0) continue;
        SDL_Event e;
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            // An SDL event ends the wait early. Posts from other threads and X events do not, and
            // are noticed when the slice runs out, at most 10 ms later. A focus loss translated
            // here stays pending until the Pump at the top of the loop finishes the batch.
            if (SDL_WaitEventTimeout(&e, static_cast<int>(dwWait))) Translate(e);
        } else {
            SDL_Delay(dwWait);
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || lpMsg->message != WM_KEYDOWN) return FALSE;
    WPARAM vk = lpMsg->wParam;
    bool bShift = (SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_SHIFT));
    WPARAM ch = 0;
    // Letter key codes are uppercase, so without Shift 32 is added: 0x41 becomes 0x61, 'a'. Digits
    // ignore Shift, and keys outside these groups produce no character.
    if (vk >= 'A' && vk <= 'Z')
        ch = bShift ? vk : vk + ('a' - 'A');
    else if (vk >= '0' && vk <= '9')
        ch = vk;
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
        ch = vk;
    if (!ch) return FALSE;
    // Goes to the front so the character follows its key press directly, ahead of input already
    // waiting.
    return PushBack(lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam, true) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    // A timer with a callback bypasses the window procedure, which also lets thread timers without
    // a window work. Take put the callback in lParam.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, timeGetTime());
        return 0;
    }
    Win32Window* p = Win32Window_Find(lpMsg->hwnd);
    if (!p || !p->pfnWndProc) return 0;
    return p->pfnWndProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// A null window posts a thread message, which is seen only with a null or -1 filter and which
// DispatchMessageA does not deliver to a procedure.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd && !Win32Window_Find(hWnd)) return FALSE;
    return PushBack(hWnd, Msg, wParam, lParam, false) ? TRUE : FALSE;
}

// Calls the procedure directly on the calling thread and returns its result, overtaking whatever
// is queued. An unknown window gives 0.
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Win32Window* p = Win32Window_Find(hWnd);
    if (!p) return 0;
    return p->pfnWndProc ? p->pfnWndProc(hWnd, Msg, wParam, lParam) : DefWindowProcA(hWnd, Msg, wParam, lParam);
}

// Messages already posted are still delivered first. A second call before the quit is taken
// replaces the exit code.
void WINAPI PostQuitMessage(int nExitCode) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    g_quitPending = true;
    g_quitCode = nExitCode;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (hWnd && !Win32Window_Find(hWnd)) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    EnsureRing();
    // A period of 0 becomes 10 ms, so a timer is not due again the moment it is taken.
    uElapse = std::max(uElapse, kTimerMinimum);
    DWORD dwDue = timeGetTime() + uElapse;
    if (hWnd) {
        for (Timer& t : g_timers) {
            if (t.hWnd == hWnd && t.nId == nIDEvent) {  // same window and id: restarts the timer
                t.nElapse = uElapse;
                t.dwDue = dwDue;
                t.pfn = lpTimerFunc;
                return nIDEvent;
            }
        }
        g_timers.push_back(Timer{hWnd, nIDEvent, uElapse, dwDue, lpTimerFunc});
        return nIDEvent;
    }
    // Without a window, a given id only restarts a thread timer that already has it. Otherwise the
    // id is ignored and a new one is returned, first 0x7FF0, then 0x7FF1, which the caller needs
    // for KillTimer.
    if (nIDEvent) {
        for (Timer& t : g_timers) {
            if (!t.hWnd && t.nId == nIDEvent) {
                t.nElapse = uElapse;
                t.dwDue = dwDue;
                t.pfn = lpTimerFunc;
                return nIDEvent;
            }
        }
    }
    UINT_PTR nId = g_nextThreadTimerId++;
    g_timers.push_back(Timer{nullptr, nId, uElapse, dwDue, lpTimerFunc});
    return nId;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::recursive_mutex> lock(g_queueLock);
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
        if (it->hWnd == hWnd && it->nId == uIDEvent) {
            // The erase invalidates the iterator, so the loop must end here. One match is enough,
            // since SetTimer restarts an existing timer instead of adding a second.
            g_timers.erase(it);
            // A WM_TIMER already taken is not recalled, but none comes after this call.
            return TRUE;
        }
    }
    return FALSE;
}
