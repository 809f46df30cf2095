// A window class whose procedure records every message, for the window and queue tests.
#pragma once

#include <vector>

#include "platform/win32/win32.h"

struct RecordedMessage {
    HWND hWnd;
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages the recording procedure received, in order.
std::vector<RecordedMessage>& Recorded();
// The recording class name (registered on first use).
const char* RecordingClass();
// Creates a borderless visible (or hidden) top-level window of the recording class.
HWND CreateRecordingWindow(int cx = 160, int cy = 120, bool bVisible = false, int x = 0, int y = 0);
// Left and top edges that keep a window of this size fully on the screen, nMargin pixels in from
// its right or bottom edge, whatever the size of the virtual screen.
int FromRight(int cx, int nMargin = 10);
int FromBottom(int cy, int nMargin = 10);
// Takes and dispatches every message waiting now.
void DrainMessages();
// Waits up to nMs of real time, dispatching, until pred() holds; returns pred().
template <typename Pred>
bool PumpUntil(Pred pred, int nMs = 3000) {
    for (int i = 0; i < nMs / 5; ++i) {
        DrainMessages();
        if (pred()) return true;
        Sleep(5);
    }
    DrainMessages();
    return pred();
}
// Number of recorded messages of this kind (for this window, when given).
int CountRecorded(UINT uMsg, HWND hWnd = nullptr);
