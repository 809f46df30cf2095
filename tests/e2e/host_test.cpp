// The real program hosted as a Linux screensaver program runs it: drawn into a window the test
// makes (or the one $XSCREENSAVER_WINDOW names), following its size, ended by SIGTERM, paced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/XDriver.h"

// After GoogleTest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

const char* const kExe = FELLUMBRA_LOGGED_EXE;
const char* const kLog = FELLUMBRA_TEST_LOG;
constexpr unsigned kWhite = 0xFFFFFFu;  // the background of the test's windows

std::string Hex(unsigned long n) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "0x%lx", n);
    return sz;
}

// The pixels of a screen rectangle as 0xRRGGBB.
std::vector<unsigned> Grab(const std::string& display, int x, int y, int w, int h) {
    std::vector<unsigned> pixels;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return pixels;
    if (XImage* p = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap)) {
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                pixels.push_back(static_cast<unsigned>(XGetPixel(p, col, row) & 0xFFFFFF));
        XDestroyImage(p);
    }
    XCloseDisplay(d);
    return pixels;
}

// Share of the pixels that are neither the window's white background nor black.
double DrawnShare(const std::vector<unsigned>& pixels) {
    if (pixels.empty()) return 0.0;
    size_t n = 0;
    for (unsigned c : pixels) n += (c != kWhite && c != 0) ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(pixels.size());
}

// The event masks that any client selected on a window.
long AllEventMasks(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return -1;
    XWindowAttributes attrs;
    long nMask = XGetWindowAttributes(d, window, &attrs) ? attrs.all_event_masks : -1;
    XCloseDisplay(d);
    return nMask;
}

void ResizeWindow(const std::string& display, unsigned long window, int w, int h) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    XResizeWindow(d, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(d, False);
    XCloseDisplay(d);
}

// The ids of every window in the tree of the root, as xwininfo lists them.
std::vector<std::string> WindowTree(const std::string& display) {
    std::string out;
    xdriver::Run({"xwininfo", "-root", "-tree"}, {"DISPLAY=" + display}, &out);
    std::vector<std::string> ids;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("0x");
        if (at != std::string::npos) ids.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return ids;
}

// Cores used on average over a span of time.
double CoresUsed(pid_t pid, int nSeconds) {
    const double fStart = xdriver::ProcessorSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    sleep(static_cast<unsigned>(nSeconds));
    const double fEnd = xdriver::ProcessorSeconds(pid);
    const double fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (fEnd - fStart) / fSeconds;
}

class HostRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_Display.Ok()) << "Xvfb could not be started";
        char szTemplate[] = "/tmp/fellumbra-host-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Home = szTemplate;
        mkdir((m_Home + "/tmp").c_str(), 0700);
        std::string logDir = std::string(kLog).substr(0, std::string(kLog).rfind('/'));
        mkdir(logDir.c_str(), 0755);
    }
    void TearDown() override {
        if (m_pX) XCloseDisplay(m_pX);
        xdriver::Run({"rm", "-rf", m_Home}, {});
    }

    // A mapped window of the test's own with a white background, as a host makes one.
    unsigned long MakeWindow(int x, int y, int w, int h) {
        if (!m_pX) m_pX = XOpenDisplay(m_Display.Name().c_str());
        if (!m_pX) return 0;
        Window window = XCreateSimpleWindow(m_pX, DefaultRootWindow(m_pX), x, y, static_cast<unsigned>(w),
                                            static_cast<unsigned>(h), 0, BlackPixel(m_pX, 0), WhitePixel(m_pX, 0));
        XMapWindow(m_pX, window);
        XSync(m_pX, False);
        return window;
    }
    void DestroyWindow(unsigned long window) {
        XDestroyWindow(m_pX, window);
        XSync(m_pX, False);
    }

    std::vector<std::string> Env(const std::string& hostWindow = "") const {
        return {"DISPLAY=" + m_Display.Name(),      "HOME=" + m_Home,        "XDG_CONFIG_HOME=" + m_Home + "/config",
                "TMPDIR=" + m_Home + "/tmp",        "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY=",
                "XSCREENSAVER_WINDOW=" + hostWindow};
    }

    // Waits until the scene is assembled and a few frames are shown.
    bool WaitForScene(xdriver::Process& process) {
        bool bLoaded = xdriver::WaitFor(
            [&] { return !process.Running() || xdriver::FileContains(kLog, "sound load - ok"); }, 30000);
        usleep(700 * 1000);
        return bLoaded && process.Running();
    }

    std::vector<std::string> TempFiles() const {
        std::string out;
        xdriver::Run({"ls", "-A", m_Home + "/tmp"}, {}, &out);
        std::vector<std::string> files;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) files.push_back(line);
        return files;
    }

    xdriver::VirtualDisplay m_Display;
    std::string m_Home;
    Display* m_pX = nullptr;
};

TEST(HostCommandLine, HelpVersionAndUsageNeedNoDisplay) {
    const std::vector<std::string> noDisplay = {"DISPLAY=", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"};
    std::string out;
    // The output of a run (Run adds to what the string holds).
    auto run = [&](const std::vector<std::string>& argv) {
        out.clear();
        return xdriver::Run(argv, noDisplay, &out);
    };
    EXPECT_EQ(run({kExe, "--help"}), 0);
    EXPECT_NE(out.find("--window-id ID"), std::string::npos) << out;
    EXPECT_EQ(run({kExe, "--version"}), 0);
    EXPECT_EQ(out.rfind("fellumbra ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    // An unknown option: one line on the standard error, nothing on the standard output, code 1.
    EXPECT_EQ(run({kExe, "--no-such-option"}), 1);
    EXPECT_EQ(out, "");
    const std::string cmd = std::string(kExe) + " --root --no-such-option 2>&1 >/dev/null";
    EXPECT_EQ(run({"sh", "-c", cmd}), 1);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find("--no-such-option"), std::string::npos) << out;
    // A host window variable that holds no window id: a usage error that names it and its value,
    // whether the saver is started with no argument or with --root; never a window of its own.
    for (const char* szValue : {"abc", "0x", "-1", "42junk"}) {
        for (const char* szArgs : {"", " -root"}) {
            std::vector<std::string> env = noDisplay;
            env.push_back(std::string("XSCREENSAVER_WINDOW=") + szValue);
            out.clear();
            EXPECT_EQ(xdriver::Run({"sh", "-c", std::string(kExe) + szArgs + " 2>&1 >/dev/null"}, env, &out), 1)
                << szValue << szArgs;
            EXPECT_NE(out.find(std::string("$XSCREENSAVER_WINDOW is not a window id: '") + szValue + "'"),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        }
    }
}

TEST_F(HostRun, WindowIdShowsTheAnimatedParkFollowsResizesAndMakesNoWindow) {
    const unsigned long window = MakeWindow(100, 80, 640, 480);
    ASSERT_NE(window, 0u);
    const std::vector<std::string> treeBefore = WindowTree(m_Display.Name());
    xdriver::Process saver(kExe, {"--window-id", Hex(window)}, Env());
    ASSERT_TRUE(WaitForScene(saver));

    // The park fills the window, and it moves.
    std::vector<unsigned> first;
    ASSERT_TRUE(
        xdriver::WaitFor([&] { return DrawnShare(first = Grab(m_Display.Name(), 100, 80, 640, 480)) > 0.95; }, 20000));
    EXPECT_TRUE(xdriver::WaitFor([&] { return Grab(m_Display.Name(), 100, 80, 640, 480) != first; }, 3000))
        << "the picture does not change";
    xdriver::Screenshot(m_Display.Name(), m_Home + "/window_id.png");

    // Nothing of the saver's own: no new window anywhere, no input selected on the host's window.
    EXPECT_EQ(WindowTree(m_Display.Name()), treeBefore);
    EXPECT_TRUE(xdriver::WindowsOfProcess(m_Display.Name(), saver.Pid()).empty());
    const long nMask = AllEventMasks(m_Display.Name(), window);
    EXPECT_EQ(nMask & (KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask), 0) << nMask;

    // Grown to 800 x 600, the new part is drawn within a few frames; shrunk, it still fills.
    ResizeWindow(m_Display.Name(), window, 800, 600);
    EXPECT_TRUE(xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 100, 80, 800, 600)) > 0.95; }, 2000));
    ResizeWindow(m_Display.Name(), window, 320, 200);
    EXPECT_TRUE(xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 100, 80, 320, 200)) > 0.95; }, 2000));
    EXPECT_TRUE(saver.Running());
    kill(saver.Pid(), SIGTERM);
    int nCode = -1;
    EXPECT_TRUE(saver.WaitExit(5000, &nCode));
    EXPECT_EQ(nCode, 0);
}

TEST_F(HostRun, TheSettingsDialogsLinesForAnUncheckedBoxWithAMovedSliderGiveNone) {
    // As XScreenSaver's settings dialog writes them (the box's argument before its slider's),
    // and as users write them in ~/.xscreensaver with one dash.
    struct Line {
        std::vector<std::string> args;
        const char* szExpected;
    } lines[] = {
        {{"--root", "--no-rain", "--rain", "89"}, "RainEnable 0\t"},
        {{"-root", "-no-rain", "-rain", "89", "-no-leaves", "-leaves", "12"}, "RainEnable 0\t"},
        {{"-root", "-no-rain", "-rain", "89", "-no-leaves", "-leaves", "12"}, "LeafeEnable 0\t"},
        {{"-root", "-delay", "20000", "-rain", "89"}, "RainEnable 1\tRainStrenght 89\t"},
    };
    for (const Line& line : lines) {
        const unsigned long window = MakeWindow(0, 0, 320, 240);
        xdriver::Process saver(kExe, line.args, Env(Hex(window)));
        ASSERT_TRUE(WaitForScene(saver)) << ::testing::PrintToString(line.args);
        const std::string log = xdriver::ReadFile(kLog);
        const size_t at = log.find("host settings\t");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string settings = log.substr(at, log.find('\n', at) - at) + "\t";
        EXPECT_NE(settings.find(line.szExpected), std::string::npos) << ::testing::PrintToString(line.args) << settings;
        // Nothing of its own over the desktop: the park goes into the host's window.
        EXPECT_TRUE(xdriver::WindowsOfProcess(m_Display.Name(), saver.Pid()).empty());
        kill(saver.Pid(), SIGTERM);
        EXPECT_TRUE(saver.WaitExit(5000, nullptr));
        DestroyWindow(window);
    }
}

TEST_F(HostRun, HostWindowsDestroyedUnderTheSaverPrintNothing) {
    // As a settings dialog restarts its preview: it destroys the window under the running saver,
    // then sends the terminate signal (or leaves the saver to notice by itself). Sometimes while
    // the scene still loads, mostly while it runs.
    const std::string errPath = m_Home + "/stderr.txt";
    for (int i = 0; i < 20; ++i) {
        const unsigned long window = MakeWindow(0, 0, 320, 240);
        xdriver::Process saver("sh", {"-c", "exec \"$0\" --window-id \"$1\" 2>>\"$2\"", kExe, Hex(window), errPath},
                               Env());
        if (i % 5 == 0) {
            usleep(300 * 1000);
        } else {
            ASSERT_TRUE(
                xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 0, 0, 320, 240)) > 0.95; }, 20000))
                << i;
        }
        DestroyWindow(window);
        int nCode = -1;
        if (i % 2 == 0) {
            kill(saver.Pid(), SIGTERM);
            ASSERT_TRUE(saver.WaitExit(5000, &nCode)) << i;
            EXPECT_EQ(nCode, 0) << i;
        } else {
            // Left alone, it ends by itself once its window has gone.
            ASSERT_TRUE(saver.WaitExit(5000, &nCode)) << i;
            EXPECT_EQ(nCode, 0) << i;
        }
    }
    EXPECT_EQ(xdriver::ReadFile(errPath), "");
}

TEST(HostScreens, AWindowOfAnotherScreenIsRefusedWithWordsAboutIt) {
    xdriver::VirtualDisplay display(320, 240, 2);
    ASSERT_TRUE(display.Ok());
    Display* d = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ScreenCount(d), 2);
    const unsigned long root1 = RootWindow(d, 1);
    XCloseDisplay(d);
    std::string out;
    const std::string cmd = std::string(kExe) + " --window-id " + Hex(root1) + " 2>&1";
    EXPECT_EQ(xdriver::Run({"timeout", "20", "sh", "-c", cmd},
                           {"DISPLAY=" + display.Name(), "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent",
                            "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY="},
                           &out),
              1);
    EXPECT_NE(out.find("X window " + Hex(root1) + " is on screen 1 of the display"), std::string::npos) << out;
    EXPECT_EQ(out.find("OpenGL"), std::string::npos) << out;
}

TEST_F(HostRun, SigtermEndsPromptlyWithNothingLeftAndTheSettingsUntouched) {
    // Stored settings, which the options override for the run only.
    mkdir((m_Home + "/config").c_str(), 0700);
    mkdir((m_Home + "/config/fellumbra").c_str(), 0700);
    const std::string settingsPath = m_Home + "/config/fellumbra/user.reg";
    {
        std::ofstream out(settingsPath, std::ios::binary);
        out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KAVELON Studio\\Fellumbra 3D Screensaver]\r\n"
            << "\"RAIN_STRENGHT\"=dword:00000010\r\n\"ShowTime\"=dword:00000001\r\n\r\n";
    }
    const std::string settingsBefore = xdriver::ReadFile(settingsPath);
    struct stat before = {};
    stat(settingsPath.c_str(), &before);

    for (int nSignal : {SIGTERM, SIGINT}) {
        const unsigned long window = MakeWindow(0, 0, 320, 240);
        xdriver::Process saver(kExe, {"--window-id", std::to_string(window), "--sound", "--rain", "500", "--clock"},
                               Env());
        ASSERT_TRUE(WaitForScene(saver)) << nSignal;
        // Running frames, as when a host ends a saver that has been showing for a while: the first
        // frames, which build their shaders, are over.
        EXPECT_TRUE(xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 0, 0, 320, 240)) > 0.95; }, 20000));
        usleep(1500 * 1000);
        const auto t0 = std::chrono::steady_clock::now();
        kill(saver.Pid(), nSignal);
        int nCode = -1;
        ASSERT_TRUE(saver.WaitExit(5000, &nCode)) << nSignal;
        const double fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("signal %d: ended in %.2f s\n", nSignal, fSeconds);
        EXPECT_LT(fSeconds, 2.0) << nSignal;
        EXPECT_EQ(nCode, 0) << nSignal;
        EXPECT_TRUE(TempFiles().empty()) << nSignal;
        EXPECT_TRUE(xdriver::FileContains(kLog, "command line")) << nSignal;
        DestroyWindow(window);
    }
    struct stat after = {};
    stat(settingsPath.c_str(), &after);
    EXPECT_EQ(xdriver::ReadFile(settingsPath), settingsBefore);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(HostRun, HostWindowFromTheEnvironmentWithoutOptionsAndForRoot) {
    // xsecurelock style: no argument at all; XScreenSaver style: --root with the variable set.
    mkdir((m_Home + "/config").c_str(), 0700);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--root"}}) {
        const unsigned long window = MakeWindow(200, 200, 400, 300);
        xdriver::Process saver(kExe, args, Env(Hex(window)));
        ASSERT_TRUE(WaitForScene(saver)) << args.size();
        EXPECT_TRUE(
            xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 200, 200, 400, 300)) > 0.95; }, 20000))
            << args.size();
        // The root around the window stays as it was.
        EXPECT_EQ(xdriver::PixelAt(m_Display.Name(), 50, 50), 0u) << args.size();
        kill(saver.Pid(), SIGTERM);
        int nCode = -1;
        EXPECT_TRUE(saver.WaitExit(5000, &nCode));
        DestroyWindow(window);
    }
    // Without stored settings a hosted run makes no settings file either.
    struct stat st = {};
    EXPECT_NE(stat((m_Home + "/config/fellumbra/user.reg").c_str(), &st), 0);
}

TEST_F(HostRun, RootMeansTheVirtualRootWhenTheDesktopHasOne) {
    // A desktop window that marks itself as the virtual root, as some desktops do.
    const unsigned long vroot = MakeWindow(300, 250, 400, 300);
    const Atom atom = XInternAtom(m_pX, "__SWM_VROOT", False);
    const Window value = vroot;
    XChangeProperty(m_pX, vroot, atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                    1);
    XSync(m_pX, False);
    xdriver::Process saver(kExe, {"-root"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    EXPECT_TRUE(xdriver::WaitFor([&] { return DrawnShare(Grab(m_Display.Name(), 300, 250, 400, 300)) > 0.95; }, 20000));
    EXPECT_EQ(xdriver::PixelAt(m_Display.Name(), 50, 50), 0u);
    kill(saver.Pid(), SIGTERM);
    EXPECT_TRUE(saver.WaitExit(5000, nullptr));
}

TEST_F(HostRun, DefaultDelayKeepsAHostedRunBelowOneCoreWhileTheSaverKeepsItsPacing) {
    const unsigned long window = MakeWindow(0, 0, 640, 480);
    double fHosted = 0.0;
    {
        xdriver::Process saver(kExe, {"--window-id", Hex(window)}, Env());
        ASSERT_TRUE(WaitForScene(saver));
        fHosted = CoresUsed(saver.Pid(), 10);
        kill(saver.Pid(), SIGTERM);
        saver.WaitExit(5000, nullptr);
    }
    double fSaver = 0.0;
    {
        xdriver::Process saver(kExe, {"/s"}, Env());
        ASSERT_TRUE(WaitForScene(saver));
        fSaver = CoresUsed(saver.Pid(), 5);
        saver.Kill();
    }
    std::printf("cores used: hosted at 640 x 480 %.2f, full-screen saver %.2f\n", fHosted, fSaver);
    EXPECT_LT(fHosted, 1.0);
    EXPECT_GT(fSaver, fHosted);
}

}  // namespace
