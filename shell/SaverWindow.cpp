// The saver windows: creation per mode, the window procedure, the exit rules and the preview picture.
#include "core/LogCodes.h"
#include "core/SaverCore.h"

namespace {

// The last counted mouse position.
int32_t g_nLastMouseX = 0;
int32_t g_nLastMouseY = 0;

const UINT_PTR kPreviewTimer = 1;
const UINT_PTR kFrameRateTimer = 7;

}  // namespace

// Creating a window sends WM_CREATE before CreateWindowExA returns, so g_pSaverCore must be set
// before the first window is made. With a null core, messages get only the default handling and
// the preview bitmap would not be loaded.
LRESULT CALLBACK SaverWindowProcThunk(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (g_pSaverCore == nullptr) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    return g_pSaverCore->SaverWindowProc(hWnd, uMsg, wParam, lParam);
}

HRESULT CSaverCore::CreateSaverWindows() {
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SaverWindowProcThunk;
    wc.hInstance = m_hInstance;
    wc.hIcon = LoadIconA(m_hInstance, MAKEINTRESOURCEA(224));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = m_szClassName;
    RegisterClassA(&wc);

    switch (m_Mode) {
    case MODE_PREVIEW: {
        // The parent's client area starts at 0,0, and a child style without border or caption
        // leaves the rectangle as it is, so a parent area of 152 by 112 gives a preview of 152 by
        // 112.
        RECT rc = {};
        GetClientRect(m_hArgWnd, &rc);
        AdjustWindowRect(&rc, WS_CHILD | WS_VISIBLE, FALSE);
        m_hWnd = CreateWindowExA(0, m_szClassName, m_szWindowTitle, WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                                 rc.right - rc.left, rc.bottom - rc.top, m_hArgWnd, nullptr, nullptr, nullptr);
        break;
    }
    case MODE_SAVER:
        // Starting from null makes the first window ownerless. Later windows get it as their
        // owner, so destroying the first destroys them too.
        m_hWnd = nullptr;
        for (int i = 0; i < m_nMonitorCount; ++i) {
            MonitorInfo& monitor = m_Monitors[i];
            if (monitor.hMonitor == nullptr) continue;
            int x = (monitor.rcMonitor.right - monitor.rcMonitor.left - 800) / 2;
            int y = (monitor.rcMonitor.bottom - monitor.rcMonitor.top - 600) / 2;
            HWND hWnd = CreateWindowExA(0, m_szClassName, m_szWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 806,
                                        626, m_hWnd, nullptr, m_hInstance, nullptr);
            monitor.hWnd = hWnd;
            // One failed monitor fails the whole start, even when earlier monitors already have
            // their windows.
            if (hWnd == nullptr) {
                LOG(LOG_FMT_LABEL_NUMBER, LogText::kErrorCreateWindow, i);
                return E_FAIL;
            }
            if (m_hWnd == nullptr) m_hWnd = hWnd;
        }
        break;
    case MODE_HOSTED:
        if (m_Host.target != HOST_TARGET_OWN_WINDOW) {
            HWND hHost = m_Host.target == HOST_TARGET_ROOT
                             ? GetHostRootWindow()
                             : reinterpret_cast<HWND>(static_cast<uintptr_t>(m_Host.nWindowId));
            // A missing host window ends as a null m_hWnd, which the common check below the switch
            // turns into E_FAIL.
            m_hWnd = hHost != nullptr ? CreateHostedWindowA(m_szClassName, hHost) : nullptr;
            break;
        }
        [[fallthrough]];  // a window of its own, as the windowed mode makes it
    case MODE_WINDOWED: {
        RECT rc = {50, 50, 650, 450};
        const DWORD dwStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        // The rectangle describes the client area, 600 by 400. This call grows it by the caption
        // and borders, so the drawing area keeps that size.
        AdjustWindowRect(&rc, dwStyle, FALSE);
        m_hWnd = CreateWindowExA(0, m_szClassName, m_szWindowTitle, dwStyle, rc.left, rc.top, rc.right - rc.left,
                                 rc.bottom - rc.top, nullptr, nullptr, m_hInstance, nullptr);
        break;
    }
    default: break;
    }
    // In saver mode this is also reached with null when no monitor entry had a handle and the loop
    // made nothing.
    if (m_hWnd == nullptr) {
        LOG(LOG_FMT_TEXT, LogText::kErrorCreateMainWindow);
        return E_FAIL;
    }
    SetCursor(nullptr);
    return 0;
}

// Preview and hosted runs ignore exit requests made here; they end through WM_DESTROY, which calls
// Exit directly. Only the saver on old Windows with a loaded verify function asks for the password
// first.
void CSaverCore::TryExit() {
    if (m_Mode != MODE_SAVER && m_Mode != MODE_WINDOWED) return;
    if (m_Mode == MODE_SAVER && m_bOldWindows && m_pfnVerifyPassword != nullptr) {
        if (m_nFrameParity == 0 && m_pd3dDevice != nullptr) m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        if (m_pfnVerifyPassword(m_hWnd)) {
            Exit();
            return;
        }
        // Refused: the saver goes on, and the time spent in the dialog does not reach the next frame.
        SetCursor(nullptr);
        m_nMouseSkip = 0;
        m_nFrameParity = 1;
        m_fLastFrameTime = static_cast<float>(timeGetTime());
        return;
    }
    Exit();
}

// The first moves only record a position: with m_nMouseSkip at 3, n runs 2, 1, 0 and the fourth
// move, at -1, is the first that can exit. The distance is measured from the previous message, not
// from a fixed start, so a slow drift of 5 pixels a message never exits. A step of 20 is
// tolerated, 21 is not.
void CSaverCore::OnMouseMove(LPARAM lParam) {
    const int32_t n = --m_nMouseSkip;
    const int32_t x = static_cast<int32_t>(lParam & 0xFFFF);
    const int32_t y = static_cast<int32_t>(static_cast<int32_t>(lParam) >> 16);
    const int32_t dx = x - g_nLastMouseX;
    const int32_t dy = y - g_nLastMouseY;
    g_nLastMouseX = x;
    g_nLastMouseY = y;
    if (n < 0 && (dx > 20 || dy > 20 || dx < -20 || dy < -20)) {
        LOG(LOG_FMT_TEXT, LogText::kDetectedMouseMove);
        TryExit();
    }
}

void CSaverCore::PaintPreview(HWND hWnd) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a bitmap, because they validate the window;
    // otherwise WM_PAINT would keep coming back.
    HDC hdc = BeginPaint(hWnd, &ps);
    if (m_hPreviewBitmap != nullptr) {
        HDC hMemDC = CreateCompatibleDC(hdc);
        HGDIOBJ hOld = SelectObject(hMemDC, m_hPreviewBitmap);
        BITMAP bm = {};
        GetObjectA(m_hPreviewBitmap, sizeof(bm), &bm);
        BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, hMemDC, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that is deleted, so that the next paint can
        // select it again.
        SelectObject(hMemDC, hOld);
        DeleteDC(hMemDC);
    }
    EndPaint(hWnd, &ps);
}

// A break passes the message on to DefaultWindowProc; a return keeps it from the default handling.
LRESULT CSaverCore::SaverWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        if (m_Mode == MODE_PREVIEW) m_hPreviewBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(432));
        SetCursor(nullptr);
        break;
    case WM_DESTROY: Exit(); break;
    case WM_PAINT:
        if (m_Mode == MODE_PREVIEW) {
            PaintPreview(hWnd);
            return 0;
        }
        break;
    case WM_ACTIVATEAPP:
        if (wParam == 0 && m_Mode != MODE_WINDOWED) TryExit();
        break;
    case WM_SETCURSOR:
        if (m_Mode == MODE_SAVER) {
            SetCursor(nullptr);
            // TRUE stops the default handling from putting the class's arrow cursor back.
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (m_Mode != MODE_WINDOWED) {
            LOG(LOG_FMT_TEXT, LogText::kDetectedKey);
            TryExit();
        }
        break;
    case WM_SYSCOMMAND:
        if (m_Mode == MODE_SAVER &&
            (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW || wParam == SC_CLOSE || wParam == SC_SCREENSAVE)) {
            // Returning 0 even when the password was refused matters: the default handling of
            // SC_CLOSE would destroy the window, and WM_DESTROY exits without asking.
            TryExit();
            return 0;
        }
        break;
    case WM_TIMER:
        // The preview wait is a one-shot: WM_USER starts the timer, and its first tick 500 ms
        // later clears the flag and stops it.
        if (LOWORD(wParam) == kPreviewTimer) {
            m_bPreviewWait = 0;
            KillTimer(hWnd, kPreviewTimer);
        } else if (LOWORD(wParam) == kFrameRateTimer) {
            // The counter restarts at each tick, so m_nFramesShown holds the frames of one timer
            // period, not a running total.
            m_nFramesShown = m_nFrameCounter;
            m_nFrameCounter = 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (m_Mode == MODE_PREVIEW || !m_Settings.ExitOnMouseMove) break;
        OnMouseMove(lParam);
        return 0;
    case WM_POWERBROADCAST:
        // With a password function present the suspend is ignored, since TryExit would open its
        // dialog just as the machine goes to sleep.
        if (wParam == PBT_APMSUSPEND && m_pfnVerifyPassword == nullptr) TryExit();
        break;
    case WM_USER: SetTimer(hWnd, kPreviewTimer, 500, nullptr); break;
    default: break;
    }
    return DefaultWindowProc(hWnd, uMsg, wParam, lParam);
}
