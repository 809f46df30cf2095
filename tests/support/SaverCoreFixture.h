// A core for tests: counts what reaches its slots instead of touching windows.
#pragma once

#include "core/SaverCore.h"

// Overrides replace the frame and exit work with counters, so a test can check what was
// dispatched.
class TestCore : public CSaverCore {
  public:
    // Code that goes through g_pSaverCore reaches the newest TestCore, since each construction
    // overwrites the pointer.
    TestCore() { g_pSaverCore = this; }

    void OnExit() override { ++m_nExitCalls; }
    // Answers 0 for each message; only the latest id is kept.
    LRESULT DefaultWindowProc(HWND, UINT uMsg, WPARAM, LPARAM) override {
        ++m_nDefaultCalls;
        m_uLastDefault = uMsg;
        return 0;
    }
    HRESULT UpdateFrame(IDirect3DDevice9*, float fElapsedMs) override {
        ++m_nUpdates;
        m_fLastElapsed = fElapsedMs;
        return 0;
    }
    HRESULT RenderFrame(IDirect3DDevice9*) override {
        ++m_nRenders;
        return 0;
    }

    int m_nExitCalls = 0;
    int m_nDefaultCalls = 0;
    UINT m_uLastDefault = 0;
    int m_nUpdates = 0;
    int m_nRenders = 0;
    float m_fLastElapsed = 0.0f;
};
