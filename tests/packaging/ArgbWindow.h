// A host window with a 32-bit visual (alpha in its pixels), as a compositing host or the
// XScreenSaver daemon without its OpenGL visual helper gives its hacks; it lives with the object.
#pragma once

#include <string>

class ArgbWindow {
  public:
    ArgbWindow(const std::string& display, int nWidth, int nHeight);
    ~ArgbWindow();
    ArgbWindow(const ArgbWindow&) = delete;
    ArgbWindow& operator=(const ArgbWindow&) = delete;
    // 0 when the display has no 32-bit visual.
    unsigned long Id() const { return m_Window; }

  private:
    void* m_pDisplay = nullptr;
    unsigned long m_Window = 0;
};
