// The real program started as the system starts the screensaver, in environments that take away
// what it needs. In each it either runs (without sound, without saving settings) and ends on a
// key with code 0, or ends by itself with a short clear message and a non-zero code; it never
// crashes and never hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostileSettings.h"
#include "support/XDriver.h"

namespace {

const char* const kExe = FELLUMBRA_HOSTILE_EXE;
const char* const kLog = FELLUMBRA_HOSTILE_LOG;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Nothing a user sees may look like a crash.
void ExpectNoCrashText(const std::string& text) {
    for (const char* szBad : {"Segmentation", "Aborted", "terminate called", "stack", "core dumped",
                              "what():", "Sanitizer", "runtime error"})
        EXPECT_EQ(text.find(szBad), std::string::npos) << szBad << " in:\n" << text;
}

class Hostile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_Display.Ok()) << "Xvfb could not be started";
        char szTemplate[] = "/tmp/fellumbra-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        mkdir((m_Dir + "/home").c_str(), 0700);
        const std::string logDir = std::string(kLog).substr(0, std::string(kLog).rfind('/'));
        mkdir(logDir.c_str(), 0755);
        std::remove(kLog);
    }
    void TearDown() override {
        chmod((m_Dir + "/home").c_str(), 0700);
        xdriver::Run({"rm", "-rf", m_Dir}, {});
    }

    // A usable environment; each case then takes one thing away.
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + m_Display.Name(),
                "WAYLAND_DISPLAY=",
                "HOME=" + m_Dir + "/home",
                "XDG_CONFIG_HOME=",
                "TMPDIR=" + m_Dir,
                "SDL_AUDIODRIVER=dummy"};
    }

    // The saver in full-screen mode (or another) with its standard error kept in a file; the
    // shell execs it, so the process is the saver's own.
    std::unique_ptr<xdriver::Process> Start(const std::vector<std::string>& env, const char* szMode = "/s") {
        return std::make_unique<xdriver::Process>(
            "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" \"$2\" 2>\"$1\"", kExe, Stderr(), szMode}, env);
    }
    std::string Stderr() const { return m_Dir + "/stderr.txt"; }

    // Waits for the assembled scene (or the end of the process), lets a few frames pass, then
    // presses a key: the saver must end with code 0.
    void ExpectRunsAndEndsOnAKey(const std::vector<std::string>& env, const char* szLogLine = "sound load - ok") {
        auto saver = Start(env);
        ASSERT_TRUE(
            xdriver::WaitFor([&] { return !saver->Running() || xdriver::FileContains(kLog, szLogLine); }, 60000))
            << "no \"" << szLogLine << "\" in the log";
        ASSERT_TRUE(saver->Running()) << "the saver ended by itself:\n" << xdriver::ReadFile(Stderr());
        usleep(1500 * 1000);
        ASSERT_TRUE(saver->Running()) << "the saver ended while running:\n" << xdriver::ReadFile(Stderr());
        xdriver::XdoTool(m_Display.Name(), {"key", "space"});
        int nCode = -1;
        if (!saver->WaitExit(15000, &nCode)) {
            saver->Kill();
            FAIL() << "the saver did not end on a key";
        }
        EXPECT_EQ(nCode, 0);
        ExpectNoCrashText(xdriver::ReadFile(Stderr()));
    }

    // The saver must end by itself, with a non-zero code that is not a signal and a short message.
    std::string ExpectEndsWithAMessage(const std::vector<std::string>& env) {
        auto saver = Start(env);
        int nCode = -1;
        if (!saver->WaitExit(20000, &nCode)) {
            saver->Kill();
            ADD_FAILURE() << "the saver hung";
            return "";
        }
        EXPECT_NE(nCode, 0);
        EXPECT_FALSE(nCode > 128 && nCode < 128 + 65) << "ended by a signal";
        const std::string text = xdriver::ReadFile(Stderr());
        EXPECT_FALSE(Lines(text).empty()) << "no message";
        ExpectNoCrashText(text);
        return text;
    }

    // A folder with a library of each name the platform tries for OpenGL, none of them loadable.
    std::string BrokenOpenGLFolder() const {
        const std::string dir = m_Dir + "/gl";
        mkdir(dir.c_str(), 0700);
        for (const char* szName : {"libGL.so.1", "libOpenGL.so.0"})
            std::ofstream(dir + "/" + szName) << "not a library";
        return dir;
    }

    static std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string>& more) {
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    xdriver::VirtualDisplay m_Display;
    std::string m_Dir;
};

TEST_F(Hostile, NoDisplayEndsWithAMessage) {
    const std::string text = ExpectEndsWithAMessage(With(Env(), {"DISPLAY=", "WAYLAND_DISPLAY="}));
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
}

TEST_F(Hostile, NoOpenGLWithoutADisplayEndsWithOneLine) {
    const std::string text = ExpectEndsWithAMessage(
        With(Env(), {"DISPLAY=", "WAYLAND_DISPLAY=", "LD_LIBRARY_PATH=" + BrokenOpenGLFolder()}));
    EXPECT_EQ(Lines(text).size(), 1u) << text;
}

TEST_F(Hostile, NoOpenGLShowsTheMessageDialogAndEndsWithOne) {
    auto saver = Start(With(Env(), {"LD_LIBRARY_PATH=" + BrokenOpenGLFolder()}));
    std::vector<unsigned long> windows;
    ASSERT_TRUE(xdriver::WaitFor(
        [&] {
            windows = xdriver::WindowsOfProcess(m_Display.Name(), saver->Pid());
            return !saver->Running() || !windows.empty();
        },
        20000));
    ASSERT_FALSE(windows.empty()) << "no message dialog";
    usleep(300 * 1000);
    xdriver::XdoTool(m_Display.Name(), {"windowfocus", std::to_string(windows[0]), "key", "Return"});
    int nCode = -1;
    if (!saver->WaitExit(10000, &nCode)) {
        saver->Kill();
        FAIL() << "the dialog did not end with its OK button";
    }
    EXPECT_EQ(nCode, 1);
    EXPECT_FALSE(xdriver::FileContains(kLog, "sound load")) << "the saver went on without OpenGL";
}

// Mesa reports an OpenGL older than the device needs: no device, so nothing is drawn, but the
// saver still blanks the screen and ends on a key.
TEST_F(Hostile, TooOldOpenGLRunsWithoutADeviceAndEndsOnAKey) {
    ExpectRunsAndEndsOnAKey(With(Env(), {"MESA_GL_VERSION_OVERRIDE=3.0", "MESA_GLSL_VERSION_OVERRIDE=130"}),
                            "error create 3d device");
    const std::string text = xdriver::ReadFile(Stderr());
    EXPECT_NE(text.find("needs OpenGL 3.3 core; the display offers OpenGL 3.0"), std::string::npos) << text;
}

TEST_F(Hostile, NoAudioDeviceRunsSilently) { ExpectRunsAndEndsOnAKey(With(Env(), {"SDL_AUDIODRIVER=bogus"})); }

TEST_F(Hostile, MissingHomeRunsWithoutSettings) {
    ExpectRunsAndEndsOnAKey(With(Env(), {"HOME=" + m_Dir + "/no/such/home"}));
    struct stat st;
    EXPECT_NE(stat((m_Dir + "/no").c_str(), &st), 0) << "the saver made the missing home";
}

TEST_F(Hostile, ReadOnlyHomeRunsWithoutSettings) {
    // Permissions do not bind the superuser; a proc folder is read-only for everyone.
    const std::string home = geteuid() == 0 ? std::string("/proc/self") : m_Dir + "/home";
    chmod((m_Dir + "/home").c_str(), 0500);
    ExpectRunsAndEndsOnAKey(With(Env(), {"HOME=" + home}));
}

TEST_F(Hostile, UnusableTemporaryFolderRunsAndEndsOnAKey) {
    std::ofstream(m_Dir + "/plain-file") << "x";
    ExpectRunsAndEndsOnAKey(With(Env(), {"TMPDIR=" + m_Dir + "/plain-file"}));
    ExpectRunsAndEndsOnAKey(With(Env(), {"TMPDIR=" + m_Dir + "/no/such/folder"}));
}

// Settings files that once hung the saver or made it write gigabytes: a FIFO in the file's place,
// a key nested 40,000 levels deep, a million distinct values. The saver starts with as little work
// as with no file (within a second of processor time of it, or half that again in a slow build:
// processor time, so that a busy machine does not fail the check), says once that the file is not
// used, runs with the defaults, ends on a key, and leaves the file as it was. A FIFO that blocks
// the start fails the wait for the scene.
TEST_F(Hostile, HostileSettingsFilesAreRefusedAndLeftAlone) {
    const std::string dir = m_Dir + "/home/.config/fellumbra", file = dir + "/user.reg";
    xdriver::Run({"mkdir", "-p", dir}, {});
    auto WorkToScene = [&] {
        auto saver = Start(Env());
        EXPECT_TRUE(xdriver::WaitFor(
            [&] { return !saver->Running() || xdriver::FileContains(kLog, "sound load - ok"); }, 60000));
        const double fSeconds = xdriver::ProcessorSeconds(saver->Pid());
        EXPECT_GE(fSeconds, 0.0);
        EXPECT_TRUE(saver->Running()) << xdriver::ReadFile(Stderr());
        xdriver::XdoTool(m_Display.Name(), {"key", "space"});
        int nCode = -1;
        if (!saver->WaitExit(15000, &nCode)) saver->Kill();
        EXPECT_EQ(nCode, 0);
        return fSeconds;
    };
    const double fBaseline = WorkToScene();

    const std::string deep = hostile_settings::DeeplyNestedKey("\r\n");
    const std::string many = hostile_settings::MillionValues("\r\n");
    struct Case {
        const char* szWhat;
        const std::string* pText;  // null: a FIFO
    };
    for (const Case& c : {Case{"fifo", nullptr}, Case{"deep", &deep}, Case{"many", &many}}) {
        SCOPED_TRACE(c.szWhat);
        std::remove(file.c_str());
        std::remove(kLog);
        if (c.pText)
            std::ofstream(file, std::ios::binary) << *c.pText;
        else
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const double fSeconds = WorkToScene();
        // Within a second of the start with no file (half as much again in a slow sanitizer build).
        EXPECT_LT(fSeconds, fBaseline + std::max(1.0, fBaseline / 2))
            << "baseline " << fBaseline << " s of processor time";
        const std::string text = xdriver::ReadFile(Stderr());
        EXPECT_EQ(Lines(text).size(), 1u) << text;
        EXPECT_NE(text.find("is not used"), std::string::npos) << text;
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        EXPECT_EQ(S_ISFIFO(after.st_mode), c.pText == nullptr);
    }
}

// The X server dies under a running saver, or another client destroys the saver's window: Xlib
// must not end the process from inside (static destructors would then run under the live scene).
// The run ends through its normal path, with the code of a lost display, and with no sanitizer
// report in the sanitizer build.
TEST_F(Hostile, LostDisplayOrWindowEndsTheRunCleanly) {
    struct Case {
        const char* szMode;
        bool bKillServer;  // else: destroy the saver's window
    };
    const Case cases[] = {{"/s", true}, {"/t", true}, {"/t", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szMode) + (c.bKillServer ? " server killed" : " window destroyed"));
        xdriver::VirtualDisplay display;
        ASSERT_TRUE(display.Ok());
        std::remove(kLog);
        auto env = With(Env(), {"DISPLAY=" + display.Name()});
        auto saver = Start(env, c.szMode);
        ASSERT_TRUE(xdriver::WaitFor(
            [&] { return !saver->Running() || xdriver::FileContains(kLog, "sound load - ok"); }, 60000));
        ASSERT_TRUE(saver->Running()) << xdriver::ReadFile(Stderr());
        usleep(500 * 1000);
        if (c.bKillServer) {
            display.Kill();
        } else {
            auto windows = xdriver::WindowsOfProcess(display.Name(), saver->Pid());
            ASSERT_FALSE(windows.empty());
            xdriver::XdoTool(display.Name(), {"windowclose", std::to_string(windows.front())});
        }
        int nCode = -1;
        if (!saver->WaitExit(20000, &nCode)) {
            saver->Kill();
            ADD_FAILURE() << "the saver did not end:\n" << xdriver::ReadFile(Stderr());
            continue;
        }
        EXPECT_EQ(nCode, 1) << xdriver::ReadFile(Stderr());
        ExpectNoCrashText(xdriver::ReadFile(Stderr()));
        EXPECT_FALSE(xdriver::ReadFile(Stderr()).empty()) << "no word on what happened";
    }
}

// The about box, opened from the configuration dialog, destroyed by another client: the dialogs
// end as for a lost display, with no report.
TEST_F(Hostile, AboutBoxDestroyedByAnotherClientEndsTheDialogs) {
    auto dialog = Start(Env(), "/c");
    std::vector<unsigned long> windows;
    ASSERT_TRUE(xdriver::WaitFor(
        [&] {
            windows = xdriver::WindowsOfProcess(m_Display.Name(), dialog->Pid());
            return !dialog->Running() || !windows.empty();
        },
        20000));
    ASSERT_FALSE(windows.empty());
    usleep(300 * 1000);
    std::string out;
    xdriver::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(windows.front())},
                 {"DISPLAY=" + m_Display.Name()}, &out);
    int x = 0, y = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    // The about button of the dialog's bottom row.
    xdriver::XdoTool(m_Display.Name(), {"mousemove", std::to_string(x + 466), std::to_string(y + 311), "click", "1"});
    std::vector<unsigned long> now;
    ASSERT_TRUE(xdriver::WaitFor(
        [&] {
            now = xdriver::WindowsOfProcess(m_Display.Name(), dialog->Pid());
            return now.size() == 2;
        },
        10000));
    unsigned long about = now.front() == windows.front() ? now.back() : now.front();
    usleep(300 * 1000);
    xdriver::XdoTool(m_Display.Name(), {"windowclose", std::to_string(about)});
    int nCode = -1;
    if (!dialog->WaitExit(15000, &nCode)) {
        dialog->Kill();
        FAIL() << "the dialogs did not end:\n" << xdriver::ReadFile(Stderr());
    }
    EXPECT_EQ(nCode, 1);
    ExpectNoCrashText(xdriver::ReadFile(Stderr()));
}

}  // namespace
