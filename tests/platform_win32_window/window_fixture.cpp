/*
 * Gives the window tests a class whose procedure appends each message to one process-wide list
 * before default handling. Messages sent during creation or destruction land there too, so a test
 * clears the list before it counts. DrainMessages dispatches what is queued, which is how posted
 * messages reach the procedure and the list.
 */
#include "window_fixture.h"

std::vector<RecordedMessage>& Recorded() {
    static std::vector<RecordedMessage> v;
    return v;
}

static LRESULT CALLBACK RecordingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    Recorded().push_back({hWnd, uMsg, wParam, lParam});
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

const char* RecordingClass() {
    static bool bRegistered = false;
    // The flag is set only on success, so a failed registration is tried again on the next call.
    if (!bRegistered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "Recording";
        bRegistered = RegisterClassA(&wc) != 0;
    }
    return "Recording";
}

HWND CreateRecordingWindow(int cx, int cy, bool bVisible, int x, int y) {
    return CreateWindowExA(0, RecordingClass(), "", WS_POPUP | (bVisible ? WS_VISIBLE : 0), x, y, cx, cy, nullptr,
                           nullptr, nullptr, nullptr);
}

void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT belongs to no window, so it is dropped and draining goes on.
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int CountRecorded(UINT uMsg, HWND hWnd) {
    int n = 0;
    for (const RecordedMessage& m : Recorded())
        if (m.uMsg == uMsg && (!hWnd || m.hWnd == hWnd)) ++n;
    return n;
}

int FromRight(int cx, int nMargin) { return GetSystemMetrics(SM_CXSCREEN) - cx - nMargin; }
int FromBottom(int cy, int nMargin) { return GetSystemMetrics(SM_CYSCREEN) - cy - nMargin; }
