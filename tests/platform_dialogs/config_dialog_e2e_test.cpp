// The configuration dialog of the real program (fellumbra /c) on a virtual display of its own,
// driven with xdotool: what OK stores, that Cancel and restore defaults store nothing, the about
// box, keyboard slider moves, the owner window given on the command line, and an OK that cannot
// save (a full disk, a read-only folder).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "support/XDriver.h"

namespace {

const char* const kExe = FELLUMBRA_LOGGED_EXE;
const char* const kScreens = FELLUMBRA_SCREENS_DIR;
const char* const kLog = FELLUMBRA_TEST_LOG;

// Client-area points of the controls (dialog units of the template, in pixels).
struct Point {
    int x, y;
};
const Point kShowFps{352, 183}, kMusic{31, 132}, kTwelveHours{376, 227}, kExitOnMouse{351, 266}, kUseDesktop{31, 62},
    kVolume{200, 109}, kRestore{99, 361}, kOk{364, 361}, kCancel{464, 361}, kAbout{466, 311}, kRainBox{28, 210};

// A mount namespace of the test's own, so that it may mount small file systems where it likes
// without touching the machine's: as root it needs no more, otherwise a user namespace first.
// False when the system allows neither.
bool OwnMountNamespace() {
    static int s_nState = -1;
    if (s_nState >= 0) return s_nState == 1;
    s_nState = 0;
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto write = [](const char* szPath, const std::string& text) {
            int fd = open(szPath, O_WRONLY);
            bool bOk = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) close(fd);
            return bOk;
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    s_nState = 1;
    return true;
}

class ConfigRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_Display.Ok()) << "Xvfb could not be started";
        char szTemplate[] = "/tmp/fellumbra-dialog-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Home = szTemplate;
        const std::string strLog = kLog;
        mkdir(strLog.substr(0, strLog.rfind('/')).c_str(), 0755);
    }
    void TearDown() override {
        if (!m_Mounted.empty()) umount2(m_Mounted.c_str(), MNT_DETACH);
        xdriver::Run({"rm", "-rf", m_Home}, {});
    }

    // Makes the configuration folder a file system of its own of nKilobytes; false when the test
    // may not mount one.
    bool MountConfigFolder(int nKilobytes) {
        const std::string strConfig = m_Home + "/config";
        mkdir(strConfig.c_str(), 0700);
        if (!OwnMountNamespace()) return false;
        const std::string strOptions = "size=" + std::to_string(nKilobytes) + "k,mode=0700";
        if (mount("tmpfs", strConfig.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, strOptions.c_str()) != 0) return false;
        m_Mounted = strConfig;
        return true;
    }
    // Leaves the settings file of a dialog run that stored the defaults, then a run's edits.
    void WriteSettingsFile(const std::string& strText) {
        mkdir((m_Home + "/config").c_str(), 0700);
        mkdir((m_Home + "/config/fellumbra").c_str(), 0700);
        FILE* pFile = std::fopen(SettingsFile().c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(strText.data(), 1, strText.size(), pFile);
        std::fclose(pFile);
    }
    // The window of the box that says the settings were not saved, or 0.
    unsigned long SaveFailureBox() {
        std::string out;
        xdriver::Run({"xdotool", "search", "--onlyvisible", "--name", "^Settings not saved$"},
                     {"DISPLAY=" + m_Display.Name()}, &out);
        return std::strtoul(out.c_str(), nullptr, 10);
    }
    // OK that cannot save: the box appears over the dialog, which stays, and the log names the
    // file and the reason. The box is closed again.
    void ExpectSaveRefused(xdriver::Process& p, const std::string& strReason) {
        Click(kOk);
        unsigned long box = 0;
        ASSERT_TRUE(xdriver::WaitFor([&] { return (box = SaveFailureBox()) != 0 || !p.Running(); }, 10000))
            << "no message box";
        ASSERT_TRUE(p.Running()) << "the dialog ended";
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(xdriver::FileContains(kLog, "settings not saved\t" + SettingsFile() + "\t" + strReason))
            << xdriver::ReadFile(kLog);
        usleep(300000);
        mkdir(kScreens, 0755);
        xdriver::Screenshot(m_Display.Name(), std::string(kScreens) + "/save_failure_box.png");
        xdriver::RequestClose(m_Display.Name(), box);
        EXPECT_TRUE(xdriver::WaitFor([&] { return SaveFailureBox() == 0; }, 10000));
        usleep(300000);
        EXPECT_TRUE(p.Running());
        EXPECT_FALSE(xdriver::WindowsOfProcess(m_Display.Name(), p.Pid()).empty()) << "the dialog is gone";
    }

    std::vector<std::string> Env() const { return xdriver::PrivateHomeEnv(m_Display.Name(), m_Home); }
    std::string SettingsFile() const { return m_Home + "/config/fellumbra/user.reg"; }
    std::string Settings() const { return xdriver::ReadFile(SettingsFile()); }

    // Waits for the dialog window of the process and notes where its client area lies.
    bool WaitForDialog(xdriver::Process& p) {
        unsigned long w = 0;
        bool bShown = xdriver::WaitFor(
            [&] {
                auto windows = xdriver::WindowsOfProcess(m_Display.Name(), p.Pid());
                if (windows.empty()) return !p.Running();
                w = windows.front();
                return true;
            },
            20000);
        if (!bShown || !w || !p.Running()) return false;
        m_Window = w;
        std::string out;
        xdriver::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(w)}, {"DISPLAY=" + m_Display.Name()},
                     &out);
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("X=", 0) == 0) m_X = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) m_Y = std::atoi(line.c_str() + 2);
        }
        usleep(300000);
        return true;
    }
    void Click(Point pt) {
        xdriver::XdoTool(m_Display.Name(),
                         {"mousemove", std::to_string(m_X + pt.x), std::to_string(m_Y + pt.y), "click", "1"});
        usleep(150000);
    }
    // Presses the button at one point, moves in small steps to the other and releases there.
    void Drag(Point from, Point to) {
        const std::string d = m_Display.Name();
        xdriver::XdoTool(d,
                         {"mousemove", std::to_string(m_X + from.x), std::to_string(m_Y + from.y), "mousedown", "1"});
        usleep(100000);
        for (int i = 1; i <= 10; ++i) {
            const int x = from.x + (to.x - from.x) * i / 10, y = from.y + (to.y - from.y) * i / 10;
            xdriver::XdoTool(d, {"mousemove", std::to_string(m_X + x), std::to_string(m_Y + y)});
            usleep(30000);
        }
        xdriver::XdoTool(d, {"mouseup", "1"});
        usleep(150000);
    }
    void Key(const std::string& key) {
        xdriver::XdoTool(m_Display.Name(), {"key", key});
        usleep(150000);
    }
    int Finish(xdriver::Process& p, Point button) {
        Click(button);
        int nCode = -1;
        EXPECT_TRUE(p.WaitExit(10000, &nCode));
        return nCode;
    }
    // A dialog run that leaves the defaults stored.
    void StoreDefaults() {
        xdriver::Process p(kExe, {"/c"}, Env());
        ASSERT_TRUE(WaitForDialog(p));
        EXPECT_EQ(Finish(p, kOk), 0);
    }
    static bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

    xdriver::VirtualDisplay m_Display;
    std::string m_Home;
    std::string m_Mounted;
    unsigned long m_Window = 0;
    int m_X = 0, m_Y = 0;
};

TEST_F(ConfigRun, OkStoresTheDefaultsOfTheFirstRun) {
    xdriver::Process p(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    mkdir(kScreens, 0755);
    xdriver::Screenshot(m_Display.Name(), std::string(kScreens) + "/config_dialog.png");
    EXPECT_EQ(Finish(p, kOk), 0);
    const std::string s = Settings();
    for (const char* szLine :
         {"\"ShowFPS\"=dword:00000001", "\"ShowTime\"=dword:00000002", "\"TimeModeAMPM\"=dword:00000001",
          "\"ExitOnMouseMove\"=dword:00000001", "\"SFX\"=dword:00000002", "\"Music\"=dword:00000002",
          "\"MIRROW\"=dword:00000002", "\"RAIN_ENABLE\"=dword:00000002", "\"LEAFE_ENABLE\"=dword:00000002",
          "\"UseDesktopSettings\"=dword:00000002", "\"MusicVolume\"=dword:00000023", "\"RAIN_STRENGHT\"=dword:00000032",
          "\"LEAFE_STRENGHT\"=dword:00000032", "\"FSAA\"=dword:00000000"})
        EXPECT_TRUE(Has(s, szLine)) << szLine << "\n" << s;
    // The display's 1024-wide 32-bit mode is the one chosen.
    EXPECT_TRUE(Has(s, "\"Width\"=dword:00000400")) << s;
    EXPECT_TRUE(Has(s, "\"Height\"=dword:00000300")) << s;
    EXPECT_TRUE(Has(s, "\"BitCount\"=dword:00000020")) << s;
    EXPECT_FALSE(Has(s, "\"m_nSelectedMode\"=dword:ffffffff")) << s;
}

TEST_F(ConfigRun, EditsReachTheFileAndTheNextSaverRun) {
    xdriver::Process p(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    Click(kShowFps);
    Click(kMusic);
    Click(kTwelveHours);
    Click(kExitOnMouse);
    Click(kRainBox);
    // The volume slider moved with the keyboard only: its last value is what is stored.
    Click(kVolume);
    Key("End");
    Key("Left");
    Key("Left");
    EXPECT_EQ(Finish(p, kOk), 0);
    const std::string s = Settings();
    for (const char* szLine :
         {"\"ShowFPS\"=dword:00000002", "\"Music\"=dword:00000001", "\"TimeModeAMPM\"=dword:00000002",
          "\"ExitOnMouseMove\"=dword:00000002", "\"RAIN_ENABLE\"=dword:00000001", "\"MusicVolume\"=dword:00000062"})
        EXPECT_TRUE(Has(s, szLine)) << szLine << "\n" << s;

    // The saver now ends on a mouse move.
    xdriver::Process saver(kExe, {"/s"}, Env());
    ASSERT_TRUE(xdriver::WaitFor(
        [&] { return !xdriver::WindowsOfProcess(m_Display.Name(), saver.Pid()).empty() || !saver.Running(); }, 30000));
    ASSERT_TRUE(saver.Running());
    usleep(1000 * 1000);
    // Past the grace period of the first moves, a jump ends it. Jumps made while the saver still
    // loads its scene wait as one move, so the jumps go on until it has read enough of them.
    int nCode = -1;
    bool bEnded = false;
    for (int i = 0; i < 400 && !bEnded; ++i) {
        xdriver::XdoTool(m_Display.Name(), {"mousemove", std::to_string(100 + (i % 2) * 200), "200"});
        bEnded = saver.WaitExit(50, &nCode);
    }
    EXPECT_TRUE(bEnded) << "the saver did not end on a mouse move";
    if (!bEnded) saver.Kill();
}

// A stored dword of the settings text, or ~0 when it is missing.
unsigned StoredNumber(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\"=dword:";
    const size_t at = text.find(key);
    return at == std::string::npos ? ~0u
                                   : static_cast<unsigned>(std::stoul(text.substr(at + key.size(), 8), nullptr, 16));
}

TEST_F(ConfigRun, SlidersDraggedOrClickedWithTheMouseStoreWhatTheyShow) {
    // Slider channels in client pixels: volume 102..305 at y 109, rain and leaves 149..311 at y 216 and 248.
    const Point kVolumeMid{200, 109}, kVolumeOut{40, 112}, kRainMid{230, 216}, kRainOut{420, 214},
        kLeavesQuarter{189, 248};
    xdriver::Process p(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    Drag(kVolumeMid, kVolumeOut);  // past the left end: the lowest value
    Drag(kRainMid, kRainOut);      // past the right end: the highest value
    Click(kLeavesQuarter);         // a click in the channel moves the thumb there
    EXPECT_EQ(Finish(p, kOk), 0);
    const std::string s = Settings();
    EXPECT_EQ(StoredNumber(s, "MusicVolume"), 1u) << s;
    EXPECT_EQ(StoredNumber(s, "RAIN_STRENGHT"), 100u) << s;
    const unsigned nLeaves = StoredNumber(s, "LEAFE_STRENGHT");
    EXPECT_TRUE(nLeaves >= 15 && nLeaves <= 35) << nLeaves << "\n" << s;

    // The next dialog shows the stored positions: OK without a change stores the same numbers.
    xdriver::Process q(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(q));
    EXPECT_EQ(Finish(q, kOk), 0);
    const std::string again = Settings();
    EXPECT_EQ(StoredNumber(again, "MusicVolume"), 1u) << again;
    EXPECT_EQ(StoredNumber(again, "RAIN_STRENGHT"), 100u) << again;
    EXPECT_EQ(StoredNumber(again, "LEAFE_STRENGHT"), nLeaves) << again;
}

TEST_F(ConfigRun, CancelRestoreEscAndTheCloseBoxStoreNothing) {
    StoreDefaults();
    const std::string saved = Settings();
    ASSERT_FALSE(saved.empty());
    {
        xdriver::Process p(kExe, {"/c"}, Env());
        ASSERT_TRUE(WaitForDialog(p));
        Click(kShowFps);
        Click(kUseDesktop);
        EXPECT_EQ(Finish(p, kCancel), 0);
        EXPECT_EQ(Settings(), saved);
    }
    {
        xdriver::Process p(kExe, {"/c"}, Env());
        ASSERT_TRUE(WaitForDialog(p));
        Click(kMusic);
        Click(kRestore);
        EXPECT_EQ(Settings(), saved);
        EXPECT_EQ(Finish(p, kCancel), 0);
        EXPECT_EQ(Settings(), saved);
    }
    {
        xdriver::Process p(kExe, {"/c"}, Env());
        ASSERT_TRUE(WaitForDialog(p));
        Click(kShowFps);
        Key("Escape");
        int nCode = -1;
        EXPECT_TRUE(p.WaitExit(10000, &nCode));
        EXPECT_EQ(Settings(), saved);
    }
    {
        // The close box, as a window manager asks for it.
        xdriver::Process p(kExe, {"/c"}, Env());
        ASSERT_TRUE(WaitForDialog(p));
        Click(kShowFps);
        ASSERT_TRUE(xdriver::RequestClose(m_Display.Name(), m_Window));
        int nCode = -1;
        EXPECT_TRUE(p.WaitExit(10000, &nCode));
        EXPECT_EQ(nCode, 0);
        EXPECT_EQ(Settings(), saved);
    }
}

TEST_F(ConfigRun, AboutBoxOpensAndCloses) {
    xdriver::Process p(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    auto WindowCount = [&] { return xdriver::WindowsOfProcess(m_Display.Name(), p.Pid()).size(); };
    Click(kAbout);
    ASSERT_TRUE(xdriver::WaitFor([&] { return WindowCount() == 2; }, 10000));
    usleep(300000);
    mkdir(kScreens, 0755);
    xdriver::Screenshot(m_Display.Name(), std::string(kScreens) + "/about_box.png");
    Key("Return");
    EXPECT_TRUE(xdriver::WaitFor([&] { return WindowCount() == 1; }, 10000));
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(Finish(p, kCancel), 0);
}

TEST_F(ConfigRun, DialogIsTransientForTheWindowOnTheCommandLine) {
    unsigned long owner = xdriver::CreateWindow(m_Display.Name(), 10, 10, 300, 200);
    ASSERT_NE(owner, 0u);
    xdriver::Process p(kExe, {"/c:" + std::to_string(owner)}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    Display* pDisplay = XOpenDisplay(m_Display.Name().c_str());
    ASSERT_NE(pDisplay, nullptr);
    Window transientFor = 0;
    XGetTransientForHint(pDisplay, m_Window, &transientFor);
    XCloseDisplay(pDisplay);
    EXPECT_EQ(transientFor, owner);
    EXPECT_EQ(Finish(p, kCancel), 0);
    xdriver::DestroyWindow(m_Display.Name(), owner);

    // A window id that does not exist leaves the dialog without an owner, and working.
    xdriver::Process q(kExe, {"/c", "987654"}, Env());
    ASSERT_TRUE(WaitForDialog(q));
    EXPECT_EQ(Finish(q, kCancel), 0);
}

// A full disk: OK shows why nothing was saved and keeps the dialog with the user's choices; once
// there is room again, OK saves them. Without the right to mount a small file system, a limit on
// the size of the files the program may write stands in for the full disk.
TEST_F(ConfigRun, OkOnAFullDiskSaysSoAndKeepsTheChoicesForARetry) {
    const std::string strOld =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Kept\"=\"" + std::string(20000, 'x') + "\"\r\n";
    const bool bTmpfs = MountConfigFolder(64);
    WriteSettingsFile(strOld);
    const std::string strFiller = m_Home + "/config/filler";
    auto fill = [&] {
        FILE* pFill = std::fopen(strFiller.c_str(), "wb");
        ASSERT_NE(pFill, nullptr);
        const std::string block(1024, 'f');
        while (std::fwrite(block.data(), 1, block.size(), pFill) == block.size() && std::fflush(pFill) == 0) {
        }
        std::fclose(pFill);
    };
    std::string strReason = "No space left on device";
    std::unique_ptr<xdriver::Process> pRun;
    if (bTmpfs) {
        fill();
        pRun = std::make_unique<xdriver::Process>(kExe, std::vector<std::string>{"/c"}, Env());
    } else {
        std::fprintf(stderr,
                     "no small file system may be mounted here: a file size limit stands in for the full disk\n");
        strReason = "File too large";
        // Larger than the log of the run, smaller than the settings file the save writes.
        struct rlimit old, limit = {16384, 16384};
        getrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        pRun = std::make_unique<xdriver::Process>(kExe, std::vector<std::string>{"/c"}, Env());
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, SIG_DFL);
    }
    xdriver::Process& p = *pRun;
    ASSERT_TRUE(WaitForDialog(p));
    Click(kShowFps);
    ExpectSaveRefused(p, strReason);
    EXPECT_EQ(Settings(), strOld);
    if (!bTmpfs) {
        // The limit stays with the process: the retry is the user's cancel.
        EXPECT_NE(Finish(p, kCancel), 0);
        EXPECT_EQ(Settings(), strOld);
        return;
    }
    // A second try fails the same way; then room is made and the third saves the choice.
    ExpectSaveRefused(p, strReason);
    ASSERT_EQ(unlink(strFiller.c_str()), 0);
    EXPECT_EQ(Finish(p, kOk), 0);
    const std::string s = Settings();
    EXPECT_TRUE(Has(s, "\"ShowFPS\"=dword:00000002")) << s;
    EXPECT_TRUE(Has(s, "\"Kept\"=")) << s;
    // No temporary of the failed tries is left.
    std::string out;
    xdriver::Run({"ls", "-A", m_Home + "/config/fellumbra"}, {}, &out);
    EXPECT_EQ(out, "user.reg\n");

    // Full again, and this time the user gives up: the run ends with a failure code.
    fill();
    xdriver::Process q(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(q));
    Click(kMusic);
    ExpectSaveRefused(q, strReason);
    EXPECT_NE(Finish(q, kCancel), 0);
    EXPECT_EQ(Settings(), s);
}

// A read-only folder, which root cannot write either: OK says so, the dialog stays, Cancel then
// ends the run with a failure code and the file is as it was. Where no file system may be
// mounted, a folder whose place is taken by a regular file cannot be written by root either.
TEST_F(ConfigRun, OkInAReadOnlyFolderSaysSoAndCancelThenEndsWithAFailureCode) {
    StoreDefaults();
    const std::string strSaved = Settings();
    ASSERT_FALSE(strSaved.empty());
    std::string strReason = "Read-only file system";
    if (MountConfigFolder(64)) {
        WriteSettingsFile(strSaved);
        ASSERT_EQ(mount(nullptr, m_Mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
                  0);
    } else {
        std::fprintf(stderr, "no read-only file system may be mounted here: a regular file takes the folder's place\n");
        strReason = "Not a directory";
        xdriver::Run({"rm", "-rf", m_Home + "/config"}, {});
        FILE* pFile = std::fopen((m_Home + "/config").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fclose(pFile);
    }
    xdriver::Process p(kExe, {"/c"}, Env());
    ASSERT_TRUE(WaitForDialog(p));
    Click(kShowFps);
    Click(kMusic);
    if (strReason == "Not a directory") {
        // The log names the file the settings would have gone to.
        Click(kOk);
        ASSERT_TRUE(xdriver::WaitFor([&] { return SaveFailureBox() != 0 || !p.Running(); }, 10000));
        ASSERT_TRUE(p.Running());
        xdriver::RequestClose(m_Display.Name(), SaveFailureBox());
        EXPECT_TRUE(xdriver::FileContains(kLog, "settings not saved\t" + SettingsFile() + "\tNot a directory"));
        EXPECT_TRUE(xdriver::WaitFor([&] { return SaveFailureBox() == 0; }, 10000));
    } else {
        ExpectSaveRefused(p, strReason);
    }
    EXPECT_NE(Finish(p, kCancel), 0);
    if (strReason == "Not a directory") return;
    EXPECT_EQ(Settings(), strSaved);
    std::string out;
    xdriver::Run({"ls", "-A", m_Home + "/config/fellumbra"}, {}, &out);
    EXPECT_EQ(out, "user.reg\n");
}

}  // namespace
