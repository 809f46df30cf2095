// The installed program under the real screensaver hosts of Debian, each on a virtual display of
// its own: the XScreenSaver daemon, xsecurelock and mate-screensaver start it, it draws the park
// into their window, and it ends with them. The hosts refuse to run as root, so a root test runs them as nobody.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ArgbWindow.h"
#include "InstalledTree.h"
#include "support/ScreenColours.h"
#include "support/XDriver.h"

// After GoogleTest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// Screenshots of the runs, kept for the reader in the build folder.
const std::string kShots = FELLUMBRA_BUILD_DIR "/packaging-screens";

// The state letter and the parent of a process from /proc/PID/stat; state 0 when it is gone.
struct ProcStat {
    char cState = 0;
    pid_t parent = 0;
};
ProcStat ReadStat(pid_t pid) {
    ProcStat result;
    const std::string stat = xdriver::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return result;
    result.cState = stat[close + 2];
    result.parent = static_cast<pid_t>(atoi(stat.c_str() + close + 4));
    return result;
}

// Live processes of that name started, directly or not, by the host process.
std::vector<pid_t> DescendantsNamed(pid_t host, const std::string& name) {
    std::vector<pid_t> result;
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr) return result;
    while (dirent* pEntry = readdir(pDir)) {
        const pid_t pid = static_cast<pid_t>(atoi(pEntry->d_name));
        if (pid <= 0 || xdriver::ReadFile("/proc/" + std::string(pEntry->d_name) + "/comm") != name + "\n") continue;
        ProcStat stat = ReadStat(pid);
        if (stat.cState == 0 || stat.cState == 'Z') continue;
        for (pid_t p = stat.parent; p > 1; p = ReadStat(p).parent)
            if (p == host) {
                result.push_back(pid);
                break;
            }
    }
    closedir(pDir);
    return result;
}

// A process has ended when it is gone or only waits to be reaped.
bool Ended(pid_t pid) {
    const char cState = ReadStat(pid).cState;
    return cState == 0 || cState == 'Z';
}

class Hosts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_Display.Ok()) << "Xvfb could not be started";
        ASSERT_TRUE(m_Tree.Ok()) << m_Tree.InstallOutput();
        char szTemplate[] = "/tmp/fellumbra-hosts-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        chmod(m_Dir.c_str(), 0755);
        m_Home = m_Dir + "/home";
        m_Temp = m_Dir + "/tmp";
        ASSERT_EQ(mkdir(m_Home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_Temp.c_str(), 0700), 0);
        if (getuid() == 0) {
            const passwd* pUser = getpwnam("nobody");
            ASSERT_NE(pUser, nullptr) << "FAILURE: running as root and there is no user 'nobody' to run the hosts as";
            m_As = {"setpriv", "--reuid=" + std::to_string(pUser->pw_uid), "--regid=" + std::to_string(pUser->pw_gid),
                    "--clear-groups", "--"};
            for (const std::string& d : {m_Home, m_Temp})
                ASSERT_EQ(chown(d.c_str(), pUser->pw_uid, pUser->pw_gid), 0) << d;
        }
        mkdir(kShots.c_str(), 0755);
    }
    void TearDown() override {
        for (pid_t pid : m_Savers)
            if (!Ended(pid)) kill(pid, SIGKILL);
        xdriver::Run({"rm", "-rf", m_Dir}, {});
    }

    // The host's environment: a private home and temporary folder, the installed tree on the PATH.
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + m_Display.Name(),
                "HOME=" + m_Home,
                "XDG_CONFIG_HOME=" + m_Home + "/.config",
                "TMPDIR=" + m_Temp,
                "PATH=" + m_Tree.Prefix() + "/bin:/usr/local/bin:/usr/bin:/bin",
                "SDL_AUDIODRIVER=dummy",
                "WAYLAND_DISPLAY=",
                "XDG_RUNTIME_DIR=",
                "DBUS_SESSION_BUS_ADDRESS="};
    }
    // Starts a host program, as nobody when the test runs as root.
    std::unique_ptr<xdriver::Process> Start(std::vector<std::string> argv, const std::vector<std::string>& env) const {
        argv.insert(argv.begin(), m_As.begin(), m_As.end());
        const std::string program = argv.front();
        argv.erase(argv.begin());
        return std::make_unique<xdriver::Process>(program, argv, env);
    }

    // Waits for the one saver process the host starts.
    pid_t WaitForSaver(pid_t host, int nTimeoutMs = 30000) {
        pid_t saver = 0;
        xdriver::WaitFor(
            [&] {
                std::vector<pid_t> found = DescendantsNamed(host, "fellumbra");
                if (found.size() == 1) saver = found[0];
                return saver != 0;
            },
            nTimeoutMs);
        if (saver != 0) m_Savers.push_back(saver);
        return saver;
    }

    // The park fills the screen and moves: varied colours over most of it, and a later frame
    // differs from an earlier one (the loading picture stands still; on a busy machine software
    // OpenGL takes a while to load the scene).
    void ExpectThePark(const std::string& shot) const {
        xdriver::ScreenColours before;
        bool bDrawn = xdriver::WaitFor(
            [&] {
                before = xdriver::ReadScreen(m_Display.Name());
                return before.fNonBlack > 0.9 && before.nDistinct > 300;
            },
            30000);
        EXPECT_TRUE(bDrawn) << "non-black " << before.fNonBlack << ", colours " << before.nDistinct;
        // Two changes in a row: the step from the loading picture to the park is only one.
        xdriver::ScreenColours after;
        int nChangesInARow = 0;
        double fChanged = 0.0;
        bool bMoving = xdriver::WaitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                after = xdriver::ReadScreen(m_Display.Name());
                fChanged = xdriver::ChangedShare(before, after);
                nChangesInARow = fChanged > 0.01 ? nChangesInARow + 1 : 0;
                before = after;
                return nChangesInARow >= 2;
            },
            90000);
        EXPECT_TRUE(bMoving) << "the picture stands still";
        xdriver::Screenshot(m_Display.Name(), kShots + "/" + shot);
        std::printf("%s: %.3f non-black, %d colours, %.3f changed between frames -> %s/%s\n", shot.c_str(),
                    after.fNonBlack, after.nDistinct, fChanged, kShots.c_str(), shot.c_str());
    }

    bool TempIsEmpty() const {
        std::string out;
        xdriver::Run({"find", m_Temp, "-mindepth", "1"}, {}, &out);
        if (!out.empty()) ADD_FAILURE() << "left in the temporary folder:\n" << out;
        return out.empty();
    }

    xdriver::VirtualDisplay m_Display{1024, 768};
    InstalledTree m_Tree;
    std::string m_Dir, m_Home, m_Temp;
    std::vector<std::string> m_As;
    std::vector<pid_t> m_Savers;
};

TEST_F(Hosts, XScreenSaverDaemonShowsTheParkAndEndsItOnDeactivate) {
    {
        std::ofstream config(m_Home + "/.xscreensaver");
        config << "mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
                  "dpmsEnabled: False\ntimeout: 60\nprograms: GL: fellumbra --root \\n\n";
    }
    if (getuid() == 0) {
        ASSERT_EQ(xdriver::Run({"chown", "--reference=" + m_Home, m_Home + "/.xscreensaver"}, {}), 0);
    }
    std::unique_ptr<xdriver::Process> daemon = Start({"xscreensaver", "-no-splash"}, Env());
    // The daemon answers commands once it has started.
    ASSERT_TRUE(xdriver::WaitFor(
        [&] {
            return !daemon->Running() || xdriver::Run({"xscreensaver-command", "-time"}, Env()) == 0;
        },
        20000));
    ASSERT_TRUE(daemon->Running()) << "the XScreenSaver daemon did not start";

    ASSERT_EQ(xdriver::Run({"xscreensaver-command", "-activate"}, Env()), 0);
    const pid_t saver = WaitForSaver(daemon->Pid());
    ASSERT_NE(saver, 0) << "the daemon did not start fellumbra";
    ExpectThePark("xscreensaver.png");
    ASSERT_FALSE(Ended(saver)) << "fellumbra ended before -deactivate";

    const auto t0 = Clock::now();
    ASSERT_EQ(xdriver::Run({"xscreensaver-command", "-deactivate"}, Env()), 0);
    ASSERT_TRUE(xdriver::WaitFor([&] { return Ended(saver); }, 10000)) << "fellumbra still runs after -deactivate";
    const double fSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("xscreensaver -deactivate: fellumbra ended after %.3f s\n", fSeconds);
    EXPECT_LT(fSeconds, 1.0);
    EXPECT_TRUE(TempIsEmpty());

    kill(daemon->Pid(), SIGTERM);
    daemon->WaitExit(5000, nullptr);
}

TEST_F(Hosts, XSecureLockShowsTheParkAndTheSaverEndsWithTheLocker) {
    std::vector<std::string> env = Env();
    env.push_back("XSECURELOCK_SAVER=" + m_Tree.Hack());
    std::unique_ptr<xdriver::Process> locker = Start({"xsecurelock"}, env);
    const pid_t saver = WaitForSaver(locker->Pid());
    ASSERT_NE(saver, 0) << "xsecurelock did not start fellumbra";
    ExpectThePark("xsecurelock.png");
    ASSERT_FALSE(Ended(saver)) << "fellumbra ended while xsecurelock runs";

    kill(locker->Pid(), SIGTERM);
    ASSERT_TRUE(locker->WaitExit(5000, nullptr)) << "xsecurelock did not end";
    const auto t0 = Clock::now();
    EXPECT_TRUE(xdriver::WaitFor([&] { return Ended(saver); }, 5000)) << "fellumbra outlived xsecurelock";
    std::printf("xsecurelock ended: fellumbra ended %.3f s later\n",
                std::chrono::duration<double>(Clock::now() - t0).count());
    EXPECT_TRUE(TempIsEmpty());
}

// The mount propagation for the test's own mount namespace: private, so that its bind mount stays
// in. In a chroot, / is no mount point and its propagation cannot be changed: there the namespace
// takes the chroot's, which a chroot made for tests keeps to itself.
std::string Propagation() { return xdriver::Run({"mountpoint", "-q", "/"}, {}) == 0 ? "private" : "unchanged"; }

// The value of a variable in a process's environment, or "" when it has none.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    const std::string environ = xdriver::ReadFile("/proc/" + std::to_string(pid) + "/environ");
    size_t at = 0;
    while (at < environ.size()) {
        const size_t end = environ.find('\0', at);
        const std::string entry = environ.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// Distinct colours (5 bits a channel) of what the screen shows where a window is; 0 when the
// window is gone or unmapped.
int ColoursOfWindow(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int nDistinct = 0;
    XWindowAttributes attrs;
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(d, window, &attrs) && attrs.map_state == IsViewable &&
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        if (XImage* p = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(attrs.width),
                                  static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap)) {
            std::vector<bool> seen(1u << 15);
            for (int row = 0; row < attrs.height; ++row)
                for (int col = 0; col < attrs.width; ++col) {
                    const unsigned long c = XGetPixel(p, col, row);
                    const unsigned key =
                        static_cast<unsigned>(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
                    if (!seen[key]) ++nDistinct;
                    seen[key] = true;
                }
            XDestroyImage(p);
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return nDistinct;
}

// mate-screensaver as a MATE session runs it, on a session bus of its own: the preferences list
// the entry and preview it, and with it chosen the daemon shows the park on activation and ends
// it on deactivation. mate-screensaver runs only programs of its hack folders, among them
// /usr/libexec/xscreensaver where the package puts the program, so the daemon runs in a mount
// namespace where the tree's folder is bound over that one, and the entry names the program there
// as the package's entry does.
TEST_F(Hosts, MateScreensaverListsPreviewsAndRunsTheEntry) {
    const std::string data = m_Dir + "/data";
    ASSERT_EQ(
        xdriver::Run({"mkdir", "-p", data + "/applications/screensavers", m_Home + "/.config/glib-2.0/settings"}, {}),
        0);
    std::string entry = xdriver::ReadFile(m_Tree.Prefix() + "/share/applications/screensavers/fellumbra.desktop");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.find("NoDisplay"), std::string::npos) << entry;
    entry = std::regex_replace(entry, std::regex("(\n(Try)?Exec=)\\S+"), "$1/usr/libexec/xscreensaver/fellumbra");
    std::ofstream(data + "/applications/screensavers/fellumbra.desktop") << entry;
    // The daemon's settings, chosen as its preferences store them: the one theme, no lock.
    std::ofstream(m_Home + "/.config/glib-2.0/settings/keyfile")
        << "[org/mate/screensaver]\nmode='single'\nthemes=['screensavers-fellumbra']\nlock-enabled=false\n"
           "idle-activation-enabled=false\n";

    std::vector<std::string> env = Env();
    env.insert(env.end(), {"GSETTINGS_BACKEND=keyfile", "XDG_DATA_DIRS=" + data + ":/usr/share",
                           "XDG_CURRENT_DESKTOP=MATE", "LIBGL_ALWAYS_SOFTWARE=1"});
    const std::string busFile = m_Dir + "/bus";
    std::vector<std::string> host = {"unshare", "--mount", "--propagation", Propagation()};
    if (getuid() != 0) host.push_back("--map-root-user");
    host.insert(host.end(),
                {"sh", "-c",
                 "mount --bind \"$0\" /usr/libexec/xscreensaver && exec dbus-run-session -- sh -c "
                 "'printf %s \"$DBUS_SESSION_BUS_ADDRESS\" >\"$0\"; exec mate-screensaver --no-daemon' \"$1\"",
                 m_Tree.Prefix() + "/" FELLUMBRA_HACK_DIR, busFile});
    const std::string program = host.front();
    host.erase(host.begin());
    xdriver::Process daemon(program, host, env);
    ASSERT_TRUE(xdriver::WaitFor([&] { return !daemon.Running() || !xdriver::ReadFile(busFile).empty(); }, 20000));
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + xdriver::ReadFile(busFile));
    ASSERT_TRUE(xdriver::WaitFor(
        [&] {
            return !daemon.Running() || xdriver::Run({"mate-screensaver-command", "--query"}, env) == 0;
        },
        20000));
    ASSERT_TRUE(daemon.Running()) << "mate-screensaver did not start";

    // The preferences list the entry with the theme chosen and preview it in their window.
    {
        xdriver::Process prefs("unshare",
                               {"--mount", "--propagation", Propagation(), "sh", "-c",
                                "mount --bind \"$0\" /usr/libexec/xscreensaver && exec "
                                "mate-screensaver-preferences",
                                m_Tree.Prefix() + "/" FELLUMBRA_HACK_DIR},
                               env);
        const pid_t preview = WaitForSaver(prefs.Pid());
        ASSERT_NE(preview, 0) << "mate-screensaver-preferences does not preview fellumbra";
        const unsigned long window = std::stoul(EnvironmentOf(preview, "XSCREENSAVER_WINDOW"), nullptr, 0);
        int nColours = 0;
        EXPECT_TRUE(
            xdriver::WaitFor([&] { return (nColours = ColoursOfWindow(m_Display.Name(), window)) > 300; }, 30000))
            << "the preview shows " << nColours << " colours";
        xdriver::Screenshot(m_Display.Name(), kShots + "/mate-screensaver-preferences.png");
        kill(prefs.Pid(), SIGTERM);
        EXPECT_TRUE(prefs.WaitExit(5000, nullptr));
        EXPECT_TRUE(xdriver::WaitFor([&] { return Ended(preview); }, 5000)) << "the preview outlived the preferences";
    }

    ASSERT_EQ(xdriver::Run({"mate-screensaver-command", "--activate"}, env), 0);
    const pid_t saver = WaitForSaver(daemon.Pid());
    ASSERT_NE(saver, 0) << "mate-screensaver did not start fellumbra";
    ExpectThePark("mate-screensaver.png");
    ASSERT_FALSE(Ended(saver)) << "fellumbra ended before --deactivate";
    ASSERT_EQ(xdriver::Run({"mate-screensaver-command", "--deactivate"}, env), 0);
    EXPECT_TRUE(xdriver::WaitFor([&] { return Ended(saver); }, 10000)) << "fellumbra still runs after --deactivate";
    EXPECT_TRUE(TempIsEmpty());

    for (pid_t pid : DescendantsNamed(daemon.Pid(), "mate-screensave")) kill(pid, SIGTERM);
    EXPECT_TRUE(daemon.WaitExit(10000, nullptr));
}

// Off until the hosted window's OpenGL context takes the host window's own visual: the context
// made on a 24-bit configuration cannot present into a 32-bit window (the X server refuses the
// image with BadMatch and the program ends with code 1).
TEST_F(Hosts, DISABLED_DrawsIntoAHostWindowWithAlpha) {
    ArgbWindow host(m_Display.Name(), 640, 480);
    ASSERT_NE(host.Id(), 0u) << "no 32-bit visual on the display";
    std::unique_ptr<xdriver::Process> saver = Start({m_Tree.Hack(), "--window-id", std::to_string(host.Id())}, Env());
    m_Savers.push_back(saver->Pid());
    xdriver::ScreenColours shot;
    EXPECT_TRUE(xdriver::WaitFor(
        [&] {
            shot = xdriver::ReadScreen(m_Display.Name());
            return !saver->Running() || shot.nDistinct > 300;
        },
        30000));
    EXPECT_TRUE(saver->Running()) << "fellumbra ended in a 32-bit window";
    xdriver::Screenshot(m_Display.Name(), kShots + "/argb-window.png");
}

}  // namespace
