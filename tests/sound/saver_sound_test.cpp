// The real saver with sound: two at once, sound switched off, and no audio device.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "library_resource.h"
#include "support/XDriver.h"

using namespace SoundTestSupport;

namespace {

// Runs the built saver as a separate process on a virtual display and judges its sound from
// outside. The fixture gives a test its own home and temporary folder, and Env points the process
// at them and at SDL's disk driver, which writes the mix to a file instead of a device. A growing
// mix file shows that sound plays, and a folder watch started before the saver shows which names
// appeared on disk. A test waits for the window, then for sound or a log line, and ends the saver
// with a key.
const char* const kExe = FELLUMBRA_LOGGED_EXE;
const char* const kLog = FELLUMBRA_TEST_LOG;

// Names created and deleted in a folder while the watch lives.
class FolderWatch {
  public:
    explicit FolderWatch(const std::string& dir) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) inotify_add_watch(m_fd, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    // Drains the events queued so far. The descriptor does not block, so read returns -1 once the
    // queue is empty and the loop ends.
    void Collect() {
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* pEvent = reinterpret_cast<inotify_event*>(p);
                // A name stays in m_Created after its file is deleted, so a file that lived for a
                // moment still shows. Files moved in count as created, as the only other event
                // kind with a name.
                if (pEvent->len > 0) (pEvent->mask & IN_DELETE ? m_Deleted : m_Created).insert(pEvent->name);
                // Records vary in size: len counts the padded name that follows the fixed part.
                p += sizeof(inotify_event) + pEvent->len;
            }
        }
    }
    std::set<std::string> CreatedWithPrefix(const char* szPrefix) const {
        std::set<std::string> names;
        for (const std::string& s : m_Created)
            if (s.rfind(szPrefix, 0) == 0) names.insert(s);
        return names;
    }
    const std::set<std::string>& Deleted() const { return m_Deleted; }
    bool Ok() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
    std::set<std::string> m_Created, m_Deleted;
};

// Gives -1 for a missing file, which keeps it apart from an empty one; the test with sound
// switched off relies on that.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class SaverSound : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Home = MakeDir("saver");
        ASSERT_FALSE(m_Home.empty());
        m_TempDir = m_Home + "/tmp";
        mkdir(m_TempDir.c_str(), 0700);
        std::string logDir = std::string(kLog).substr(0, std::string(kLog).rfind('/'));
        mkdir(logDir.c_str(), 0755);
    }
    // The home holds nested folders, which RemoveDir cannot clear because it unlinks just one
    // level.
    void TearDown() override { xdriver::Run({"rm", "-rf", m_Home}, {}); }

    // The config name selects both the settings folder and the mix file, so two savers with
    // different names share nothing but the home and the temporary folder.
    std::vector<std::string> Env(const xdriver::VirtualDisplay& display, const std::string& driver,
                                 const std::string& config) const {
        return {"DISPLAY=" + display.Name(),
                "HOME=" + m_Home,
                "XDG_CONFIG_HOME=" + m_Home + "/" + config,
                "TMPDIR=" + m_TempDir,
                "SDL_AUDIODRIVER=" + driver,
                "SDL_DISKAUDIOFILE=" + MixPath(config),
                "WAYLAND_DISPLAY="};
    }
    std::string MixPath(const std::string& config) const { return m_Home + "/" + config + ".raw"; }

    // Must run before the saver starts, and with the config name later passed to Env, since that
    // is the folder XDG_CONFIG_HOME will name. Several values are separated by CRLF within the
    // string.
    void WriteSettings(const std::string& config, const std::string& values) {
        mkdir((m_Home + "/" + config).c_str(), 0700);
        mkdir((m_Home + "/" + config + "/fellumbra").c_str(), 0700);
        std::ofstream out(m_Home + "/" + config + "/fellumbra/user.reg", std::ios::binary);
        out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KAVELON Studio\\Fellumbra 3D Screensaver]\r\n"
            << values << "\r\n";
    }

    static bool WaitForWindow(const xdriver::VirtualDisplay& display, xdriver::Process& process) {
        // The wait also stops when the process exits, so an early crash does not cost the full 30
        // seconds; the second Running check then turns that case into false.
        return xdriver::WaitFor(
                   [&] {
                       return !xdriver::WindowsOfProcess(display.Name(), process.Pid()).empty() || !process.Running();
                   },
                   30000) &&
               process.Running();
    }

    // A key press ends the saver; it exits with 0.
    static void EndWithAKey(const xdriver::VirtualDisplay& display, xdriver::Process& process) {
        xdriver::XdoTool(display.Name(), {"mousemove", "500", "380"});
        xdriver::XdoTool(display.Name(), {"key", "space"});
        int nCode = -1;
        // A failed ASSERT returns from this helper only, so the calling test goes on to its
        // remaining checks.
        ASSERT_TRUE(process.WaitExit(15000, &nCode));
        EXPECT_EQ(nCode, 0);
    }

    std::string m_Home, m_TempDir;
};

TEST_F(SaverSound, TwoSaversAtOnceEachPlayWithNoCopyOnDisk) {
    const std::string foreign = m_TempDir + "/basFOREIGN.tmp";
    { std::ofstream(foreign) << "not ours"; }
    // Started after the foreign file is written, so that file is not counted as created, and
    // before the savers, so nothing they do is missed.
    FolderWatch watch(m_TempDir);
    ASSERT_TRUE(watch.Ok());

    xdriver::VirtualDisplay displays[2];
    const char* kConfigs[2] = {"one", "two"};
    std::unique_ptr<xdriver::Process> savers[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(displays[i].Ok());
        savers[i] = std::make_unique<xdriver::Process>(kExe, std::vector<std::string>{"/s"},
                                                       Env(displays[i], "disk", kConfigs[i]));
    }
    // Neither saver is ended until both have been waited for, so their lifetimes overlap. The
    // threshold is 44100 frames of 4 bytes, or 176400 bytes.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitForWindow(displays[i], *savers[i])) << "saver " << i;
        // Sound has started once the mix grows: about one second of it.
        EXPECT_TRUE(xdriver::WaitFor([&] { return FileSize(MixPath(kConfigs[i])) > 44100 * 4; }, 30000))
            << "saver " << i << " plays no sound";
    }
    for (int i = 0; i < 2; ++i) EndWithAKey(displays[i], *savers[i]);

    watch.Collect();
    // Each library copy lives in the saver's memory: no file of that name is ever on disk.
    EXPECT_TRUE(watch.CreatedWithPrefix("bas").empty());
    EXPECT_FALSE(watch.Deleted().count("basFOREIGN.tmp"));
    EXPECT_EQ(ListDir(m_TempDir), std::vector<std::string>{"basFOREIGN.tmp"});
}

// A temporary folder mounted noexec (a common hardening) keeps the sound: nothing is loaded from it.
// The folder is mounted in a mount namespace of the saver's own (a user namespace where the test
// does not run as the superuser).
TEST_F(SaverSound, NoexecTemporaryFolderKeepsTheSound) {
    // $0 is the program and $1 the folder, handed on from the outer shell to the inner one. Each
    // stage uses exec, so the saver keeps the process id that WaitForWindow looks for. The mount
    // is seen only inside the namespace and goes away with it.
    const std::string mount =
        std::string(geteuid() == 0 ? "exec unshare -m" : "exec unshare -rm") +
        " sh -c 'mount -t tmpfs -o noexec,nosuid,nodev tmpfs \"$1\" && exec \"$0\" /s' \"$0\" \"$1\"";
    // A trial run with "true" in the saver's place: it exits with 0 only if the namespace and the
    // mount both work.
    if (xdriver::Run({"sh", "-c", mount, "true", m_TempDir}, {}) != 0)
        GTEST_SKIP() << "no mount namespace for a noexec folder here: " << mount;
    xdriver::VirtualDisplay display;
    ASSERT_TRUE(display.Ok());
    xdriver::Process saver("/bin/sh", {"-c", mount, kExe, m_TempDir}, Env(display, "disk", "noexec"));
    ASSERT_TRUE(WaitForWindow(display, saver));
    EXPECT_TRUE(xdriver::WaitFor([&] { return FileSize(MixPath("noexec")) > 44100 * 4; }, 30000))
        << "no sound with a noexec temporary folder";
    EndWithAKey(display, saver);
}

// TMPDIR left pointing at a folder that is gone, or at a plain file: the saver plays its sound
// all the same and says nothing about it.
TEST_F(SaverSound, ATemporaryFolderThatIsGoneKeepsTheSound) {
    { std::ofstream(m_Home + "/plain") << "x"; }
    for (const std::string& tmpdir : {m_Home + "/gone", m_Home + "/plain"}) {
        SCOPED_TRACE(tmpdir);
        xdriver::VirtualDisplay display;
        ASSERT_TRUE(display.Ok());
        std::vector<std::string> env = Env(display, "disk", "gone");
        for (std::string& e : env)
            if (e.rfind("TMPDIR=", 0) == 0) e = "TMPDIR=" + tmpdir;
        // Both rounds write the same mix file; left in place, the first round's sound would
        // satisfy the second round's wait.
        unlink(MixPath("gone").c_str());
        xdriver::Process saver(kExe, {"/s"}, env);
        ASSERT_TRUE(WaitForWindow(display, saver));
        EXPECT_TRUE(xdriver::WaitFor([&] { return FileSize(MixPath("gone")) > 44100 * 4; }, 30000))
            << "no sound with TMPDIR=" << tmpdir;
        EndWithAKey(display, saver);
        EXPECT_FALSE(xdriver::FileContains(kLog, "sound is off"));
    }
}

TEST_F(SaverSound, WithMusicAndEffectsOffNoCopyIsWrittenAndNoOutputOpened) {
    // The stored value 1 is expected to mean no sound here, whereas 1 in the SaverSettings fields
    // used by the other sound tests goes with sound on.
    WriteSettings("off", "\"Music\"=dword:00000001\r\n\"SFX\"=dword:00000001");
    FolderWatch watch(m_TempDir);
    xdriver::VirtualDisplay display;
    ASSERT_TRUE(display.Ok());
    xdriver::Process saver(kExe, {"/s"}, Env(display, "disk", "off"));
    ASSERT_TRUE(WaitForWindow(display, saver));
    ASSERT_TRUE(xdriver::WaitFor([&] { return xdriver::FileContains(kLog, "sound load - ok"); }, 30000));
    // Leaves half a second after the load is reported, so that an output opened late would still
    // be caught.
    usleep(500 * 1000);
    EndWithAKey(display, saver);
    watch.Collect();
    EXPECT_TRUE(watch.CreatedWithPrefix("").empty());
    // The disk driver creates its file when the output is opened, so a missing file shows that
    // this did not happen.
    EXPECT_EQ(FileSize(MixPath("off")), -1) << "the audio output was opened";
}

TEST_F(SaverSound, WithoutAnAudioDeviceTheSaverRunsAndEndsNormally) {
    xdriver::VirtualDisplay display;
    ASSERT_TRUE(display.Ok());
    // SDL has no driver of this name, so opening the output fails as it would on a machine without
    // audio.
    xdriver::Process saver(kExe, {"/s"}, Env(display, "no-such-driver", "nodevice"));
    ASSERT_TRUE(WaitForWindow(display, saver));
    ASSERT_TRUE(xdriver::WaitFor([&] { return xdriver::FileContains(kLog, "sound load - ok"); }, 30000));
    usleep(1000 * 1000);
    EXPECT_TRUE(saver.Running());
    EndWithAKey(display, saver);
    EXPECT_TRUE(ListDir(m_TempDir).empty());
}

}  // namespace
