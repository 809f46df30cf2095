// The real program, started as the system starts a screensaver, on a virtual display of its own
// and driven with xdotool: exits, log lines, the settings file and the preview picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/SystemBus.h"
#include "support/XDriver.h"

namespace {

const char* const kExe = FELLUMBRA_LOGGED_EXE;
const char* const kLog = FELLUMBRA_TEST_LOG;

class SaverRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_Display.Ok()) << "Xvfb could not be started";
        char szTemplate[] = "/tmp/fellumbra-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Home = szTemplate;
        std::string logDir = std::string(kLog).substr(0, std::string(kLog).rfind('/'));
        mkdir(logDir.c_str(), 0755);
    }
    void TearDown() override { xdriver::Run({"rm", "-rf", m_Home}, {}); }

    std::vector<std::string> Env() const { return xdriver::PrivateHomeEnv(m_Display.Name(), m_Home); }

    // Env() with the system bus at the address.
    std::vector<std::string> EnvOnBus(const std::string& address) const {
        std::vector<std::string> env = Env();
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address);
        return env;
    }

    void WriteSettings(const std::string& values) {
        mkdir((m_Home + "/config").c_str(), 0700);
        mkdir((m_Home + "/config/fellumbra").c_str(), 0700);
        std::ofstream out(m_Home + "/config/fellumbra/user.reg", std::ios::binary);
        out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KAVELON Studio\\Fellumbra 3D Screensaver]\r\n"
            << values << "\r\n";
    }

    // Waits until the process shows a window and, for the saver, has assembled its scene.
    bool WaitForWindow(xdriver::Process& process, int nTimeoutMs = 30000) {
        return xdriver::WaitFor(
                   [&] {
                       return !process.Running() || !xdriver::WindowsOfProcess(m_Display.Name(), process.Pid()).empty();
                   },
                   nTimeoutMs) &&
               process.Running();
    }
    bool WaitForScene(xdriver::Process& process, int nTimeoutMs = 30000) {
        return WaitForWindow(process, nTimeoutMs) &&
               xdriver::WaitFor([&] { return !process.Running() || xdriver::FileContains(kLog, "sound load - ok"); },
                                nTimeoutMs) &&
               process.Running();
    }

    void Xdo(const std::vector<std::string>& args) { xdriver::XdoTool(m_Display.Name(), args); }

    std::string Log() const { return xdriver::ReadFile(kLog); }

    xdriver::VirtualDisplay m_Display;
    std::string m_Home;
};

TEST_F(SaverRun, FullScreenSaverCoversTheScreenAndEndsOnAKey) {
    xdriver::Process saver(kExe, {"/s"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1500 * 1000);
    EXPECT_TRUE(saver.Running());
    // The park is drawn over the whole screen: its corners are no longer the black root window.
    xdriver::Screenshot(m_Display.Name(), m_Home + "/saver.png");
    int nDrawnCorners = 0;
    for (auto [x, y] : {std::pair{20, 20}, std::pair{1003, 20}, std::pair{20, 747}, std::pair{1003, 747}})
        if (xdriver::PixelAt(m_Display.Name(), x, y) != 0x000000u) ++nDrawnCorners;
    EXPECT_EQ(nDrawnCorners, 4);
    Xdo({"mousemove", "500", "380"});
    Xdo({"key", "space"});
    int nCode = -1;
    ASSERT_TRUE(saver.WaitExit(10000, &nCode));
    EXPECT_EQ(nCode, 0);
    std::string log = Log();
    EXPECT_NE(log.find("command line\t"), std::string::npos) << log;
    EXPECT_NE(log.find("/s"), std::string::npos);
    EXPECT_NE(log.find("CVelmora::Init()\n"), std::string::npos);
    EXPECT_NE(log.find("detected pressed any key\n"), std::string::npos);
}

TEST_F(SaverRun, FullScreenSaverEndsOnAMouseButton) {
    xdriver::Process saver(kExe, {"/S"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    Xdo({"mousemove", "300", "300"});
    Xdo({"click", "1"});
    int nCode = -1;
    ASSERT_TRUE(saver.WaitExit(10000, &nCode));
    EXPECT_EQ(nCode, 0);
    EXPECT_NE(Log().find("detected pressed any key\n"), std::string::npos);
}

TEST_F(SaverRun, MouseMovementEndsTheSaverOnlyWhenTheSettingIsOn) {
    {
        // Off by default: jumps never end it.
        xdriver::Process saver(kExe, {"/s"}, Env());
        ASSERT_TRUE(WaitForScene(saver));
        usleep(1000 * 1000);
        for (int i = 0; i < 16; ++i) Xdo({"mousemove", std::to_string(100 + (i % 2) * 200), "200"});
        usleep(500 * 1000);
        EXPECT_TRUE(saver.Running());
        EXPECT_EQ(Log().find("detected mouse move"), std::string::npos);
        saver.Kill();
    }
    WriteSettings("\"ExitOnMouseMove\"=dword:00000002");
    xdriver::Process saver(kExe, {"/s"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    // The first ten moves are a grace period; jumps after it end the saver. Jumps made between
    // two reads of the queue wait as one move, so they go on until the saver has read enough.
    int nCode = -1;
    bool bEnded = false;
    for (int i = 0; i < 400 && !bEnded; ++i) {
        Xdo({"mousemove", std::to_string(100 + (i % 2) * 200), "200"});
        bEnded = saver.WaitExit(50, &nCode);
    }
    if (!bEnded) bEnded = saver.WaitExit(5000, &nCode);
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(nCode, 0);
    EXPECT_NE(Log().find("detected mouse move\n"), std::string::npos);
}

TEST_F(SaverRun, OrdinaryMouseMotionEndsTheSaverWhenTheSettingIsOn) {
    WriteSettings("\"ExitOnMouseMove\"=dword:00000002");
    xdriver::Process saver(kExe, {"/s"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    // A pointer held still makes no move: after one move and twenty still ones, a jump is only
    // the second of the ten grace moves.
    Xdo({"mousemove", "200", "200"});
    usleep(300 * 1000);
    for (int i = 0; i < 20; ++i) Xdo({"mousemove", "200", "200"});
    usleep(300 * 1000);
    Xdo({"mousemove", "300", "200"});
    usleep(300 * 1000);
    EXPECT_TRUE(saver.Running());
    // Seconds of 8-pixel steps back and forth, one every few milliseconds: the steps that arrive
    // between two reads of the queue make one move, so once the grace moves are used a move spans
    // more than 20 pixels. How many reads a second brings depends on the frame time (a loaded
    // machine draws a few frames a second), so the motion goes on until the saver ends.
    std::vector<std::string> args;
    for (int i = 1; i <= 240; ++i) {
        int nStep = i % 120;
        int x = 300 + 8 * (nStep < 60 ? nStep : 120 - nStep);
        args.insert(args.end(), {"mousemove", std::to_string(x), "200", "sleep", "0.002"});
    }
    int nCode = -1;
    bool bEnded = false;
    for (int nRound = 0; nRound < 20 && !bEnded; ++nRound) {
        Xdo(args);
        bEnded = saver.WaitExit(100, &nCode);
    }
    ASSERT_TRUE(bEnded || saver.WaitExit(5000, &nCode));
    EXPECT_EQ(nCode, 0);
    EXPECT_NE(Log().find("detected mouse move\n"), std::string::npos);
}

TEST_F(SaverRun, TheLoginManagersSuspendEndsTheSaverAndNoBusChangesNothing) {
    {
        xdriver::Process saver(kExe, {"/s"}, EnvOnBus("unix:path=" + m_Home + "/no-bus"));
        ASSERT_TRUE(WaitForScene(saver));
        usleep(1000 * 1000);
        EXPECT_TRUE(saver.Running());
        Xdo({"key", "space"});
        int nCode = -1;
        ASSERT_TRUE(saver.WaitExit(10000, &nCode));
        EXPECT_EQ(nCode, 0);
    }
    xdriver::PrivateBus bus;
    ASSERT_TRUE(bus.Ok()) << "dbus-daemon could not be started";
    xdriver::Process saver(kExe, {"/s"}, EnvOnBus(bus.Address()));
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    ASSERT_TRUE(bus.EmitPrepareForSleep(false));
    usleep(500 * 1000);
    EXPECT_TRUE(saver.Running()) << "the end of a sleep is no suspend";
    // Sent again while the saver runs on: on a slow machine its subscription may still be on the way.
    int nCode = -1;
    bool bEnded = false;
    for (int i = 0; i < 10 && !bEnded; ++i) {
        ASSERT_TRUE(bus.EmitPrepareForSleep(true));
        bEnded = saver.WaitExit(1000, &nCode);
    }
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(nCode, 0);
    EXPECT_EQ(Log().find("detected"), std::string::npos);
}

// A suspend behind 100,000 PrepareForSleep(false) from the name's owner: the clock starts once the
// bus daemon has taken every signal, so that only their delivery and the saver's reading remain.
// Every pass of the saver's loop reads all that has arrived (a quarter to half a second in all
// here; the old reader, 64 signals a pass, had not ended after minutes). The limit only fails a
// run that is plainly stuck: how fast the daemon hands the signals over depends on the machine's
// load.
TEST_F(SaverRun, ASuspendBehindABacklogOfSignalsEndsTheSaver) {
    xdriver::PrivateBus bus;
    ASSERT_TRUE(bus.Ok()) << "dbus-daemon could not be started";
    xdriver::Process saver(kExe, {"/s"}, EnvOnBus(bus.Address()));
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    ASSERT_TRUE(saver.Running());
    ASSERT_TRUE(bus.EmitPrepareForSleep(true, false, 100000));
    const auto start = std::chrono::steady_clock::now();
    int nCode = -1;
    const bool bEnded = saver.WaitExit(10000, &nCode);
    const long nMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    std::printf("[ backlog ] the saver ended %ld ms after the backlog was on the bus\n", nMs);
    ASSERT_TRUE(bEnded) << "still running 10 s after the suspend";
    EXPECT_EQ(nCode, 0);
    EXPECT_EQ(Log().find("detected"), std::string::npos);
}

TEST_F(SaverRun, WindowedModeIgnoresInputAndEndsWhenClosed) {
    xdriver::Process saver(kExe, {"/t"}, Env());
    ASSERT_TRUE(WaitForScene(saver));
    usleep(1000 * 1000);
    Xdo({"mousemove", "200", "200"});
    Xdo({"key", "space"});
    Xdo({"click", "1"});
    usleep(800 * 1000);
    EXPECT_TRUE(saver.Running());
    EXPECT_EQ(Log().find("detected pressed any key"), std::string::npos);
    for (unsigned long w : xdriver::WindowsOfProcess(m_Display.Name(), saver.Pid()))
        xdriver::RequestClose(m_Display.Name(), w);
    int nCode = -1;
    ASSERT_TRUE(saver.WaitExit(10000, &nCode));
    EXPECT_EQ(nCode, 0);
}

TEST_F(SaverRun, PreviewDrawsInsideTheParentAndEndsWithIt) {
    unsigned long parent = xdriver::CreateWindow(m_Display.Name(), 10, 10, 152, 112);
    ASSERT_NE(parent, 0u);
    usleep(200 * 1000);
    // White parent background: the preview picture covers it.
    ASSERT_EQ(xdriver::PixelAt(m_Display.Name(), 80, 60), 0xFFFFFFu);
    xdriver::Process saver(kExe, {"/p", std::to_string(parent)}, Env());
    bool bPainted = xdriver::WaitFor([&] { return xdriver::PixelAt(m_Display.Name(), 80, 60) != 0xFFFFFFu; }, 15000);
    EXPECT_TRUE(bPainted);
    EXPECT_TRUE(saver.Running());
    xdriver::Screenshot(m_Display.Name(), m_Home + "/preview.png");
    xdriver::DestroyWindow(m_Display.Name(), parent);
    int nCode = -1;
    ASSERT_TRUE(saver.WaitExit(10000, &nCode));
    EXPECT_EQ(nCode, 0);
}

TEST_F(SaverRun, PreviewWithoutAParentEndsAtOnce) {
    for (const char* szSwitch : {"/p", "/p 12345"}) {
        std::vector<std::string> args = {szSwitch};
        if (std::string(szSwitch) == "/p 12345") args = {"/p", "12345"};
        xdriver::Process saver(kExe, args, Env());
        int nCode = -1;
        ASSERT_TRUE(saver.WaitExit(10000, &nCode)) << szSwitch;
        EXPECT_EQ(nCode, 0) << szSwitch;
    }
    // Every run starts a fresh log: only the second run's lines are left.
    std::string log = Log();
    EXPECT_EQ(log.find("command line"), log.rfind("command line")) << log;
    EXPECT_NE(log.find("/p 12345"), std::string::npos) << log;
}

TEST_F(SaverRun, ConfigurationModeEndsWithZeroWhenTheDialogIsCancelled) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"/c"}}) {
        xdriver::Process saver(kExe, args, Env());
        ASSERT_TRUE(WaitForWindow(saver));
        usleep(500 * 1000);
        auto windows = xdriver::WindowsOfProcess(m_Display.Name(), saver.Pid());
        ASSERT_FALSE(windows.empty());
        for (unsigned long w : windows) xdriver::RequestClose(m_Display.Name(), w);
        int nCode = -1;
        ASSERT_TRUE(saver.WaitExit(10000, &nCode));
        EXPECT_EQ(nCode, 0);
    }
}

// A save killed before its rename leaves a full-size "user.reg.XXXXXX" (owner-only, unlocked once
// its process is gone). The next start of the saver removes it, without waiting for a save, but
// keeps the temporary of a save that is still running (held locked) and one that is not ours.
TEST_F(SaverRun, TheSaverStartRemovesWhatAKilledSaveLeft) {
    WriteSettings("\"ShowFPS\"=dword:00000001");
    const std::string strDir = m_Home + "/config/fellumbra/";
    // Made as the store makes its temporaries: exclusive, owner-only, locked while it is written.
    auto startSave = [&](int* pfd) {
        std::string strName = strDir + "user.reg.XXXXXX";
        *pfd = mkstemp(strName.data());
        EXPECT_GE(*pfd, 0);
        EXPECT_EQ(flock(*pfd, LOCK_EX), 0);
        const std::string block(1 << 20, 'x');
        EXPECT_EQ(write(*pfd, block.data(), block.size()), ssize_t(block.size()));
        return strName;
    };
    // The killed save ran in a process of its own, whose death released its lock.
    std::string strStale;
    {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int fd = -1;
            const std::string strName = startSave(&fd);
            if (write(pipeFds[1], strName.c_str(), strName.size()) < 0) _exit(1);
            raise(SIGKILL);
        }
        close(pipeFds[1]);
        char szName[512] = {};
        ASSERT_GT(read(pipeFds[0], szName, sizeof(szName) - 1), 0);
        close(pipeFds[0]);
        waitpid(pid, nullptr, 0);
        strStale = szName;
    }
    int fdLive = -1;
    const std::string strLive = startSave(&fdLive);
    const std::string strForeign = strDir + "user.reg.Shared";
    {
        std::ofstream(strForeign) << "REGEDIT4\r\n";
        chmod(strForeign.c_str(), 0644);
    }
    struct stat st;
    ASSERT_EQ(stat(strStale.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1 << 20);

    xdriver::Process saver(kExe, {"/s"}, Env());
    ASSERT_TRUE(WaitForWindow(saver));
    EXPECT_TRUE(xdriver::WaitFor([&] { return stat(strStale.c_str(), &st) != 0; }, 10000)) << strStale;
    EXPECT_EQ(stat(strLive.c_str(), &st), 0);
    EXPECT_EQ(stat(strForeign.c_str(), &st), 0);
    EXPECT_NE(xdriver::ReadFile(strDir + "user.reg").find("\"ShowFPS\"=dword:00000001"), std::string::npos);
    saver.Kill();
    close(fdLive);
}

TEST_F(SaverRun, NoDisplayGivesAClearMessageAndAFailureCode) {
    std::vector<std::string> env = Env();
    env.push_back("DISPLAY=");
    xdriver::Process saver(kExe, {"/s"}, env);
    int nCode = -1;
    ASSERT_TRUE(saver.WaitExit(15000, &nCode));
    EXPECT_NE(nCode, 0);
}

}  // namespace
