// End-to-end driving: a fresh virtual X display per test, the saver as a child process with an
// environment of the test's choosing, xdotool input, X window lookups and screenshots.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace xdriver {

// An Xvfb server of its own, started on a free display number and stopped with the object.
class VirtualDisplay {
  public:
    // nScreens X screens of the same size on one display.
    explicit VirtualDisplay(int nWidth = 1024, int nHeight = 768, int nScreens = 1);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Ok() const { return !m_Name.empty(); }
    const std::string& Name() const { return m_Name; }
    // Ends the server at once, as a crash would; every client loses its connection.
    void Kill();

  private:
    pid_t m_Pid = -1;
    std::string m_Name;
};

// A child process; its environment is the test's, with DISPLAY and the given overrides
// ("NAME=value" sets, "NAME=" with nothing after it removes).
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_Pid; }
    bool Running();
    // Waits up to nTimeoutMs for the exit; true with the exit code (128 + signal when killed).
    bool WaitExit(int nTimeoutMs, int* pnCode);
    void Kill();

  private:
    pid_t m_Pid = -1;
    bool m_bReaped = false;
    int m_nStatus = 0;
};

// Runs a command to its end and returns its exit code; its standard output goes into *pOut.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* pOut = nullptr);

// xdotool with DISPLAY set to the display.
int XdoTool(const std::string& display, const std::vector<std::string>& args);

// Polls the condition every 20 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs);

// The saver's environment in a private home: the settings under home/config, temporary files in
// home, no sound device and no Wayland.
std::vector<std::string> PrivateHomeEnv(const std::string& display, const std::string& home);

std::string ReadFile(const std::string& path);
bool FileContains(const std::string& path, const std::string& text);

// Processor time (user and system, all threads) a live process has used so far, in seconds;
// negative when it cannot be read. Unlike the wall clock, it does not grow with the machine's load.
double ProcessorSeconds(pid_t pid);

// Top-level X windows of a process (by _NET_WM_PID), mapped ones only.
std::vector<unsigned long> WindowsOfProcess(const std::string& display, pid_t pid);
// Asks a window to close as a window manager would (WM_DELETE_WINDOW).
bool RequestClose(const std::string& display, unsigned long window);
// A plain X window of the test's own, which lives until DestroyWindow.
unsigned long CreateWindow(const std::string& display, int x, int y, int nWidth, int nHeight);
void DestroyWindow(const std::string& display, unsigned long window);

// The colour of a screen pixel as 0xRRGGBB, read with an X image of the root window.
unsigned int PixelAt(const std::string& display, int x, int y);
// Writes a PNG of the whole screen.
bool Screenshot(const std::string& display, const std::string& path);

}  // namespace xdriver
