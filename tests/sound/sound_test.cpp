// The sound system and the binding, against a recording stand-in library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "library_resource.h"
#include "sound/SceneSounds.h"

using namespace SoundTestSupport;

namespace {

// Checks the sound system by the exact calls it makes. The fixture serves the recording library as
// the resource, so BindBass loads it as it would the real one, and the library's log file is the
// evidence that the tests read back. Tests start the scene's sounds with chosen settings, set a
// mark in the log and compare what follows with a list. Others look at the binding itself: where
// the copy is made, what stays on disk, and what happens when the folder, the library or the
// process fails.
const float kWaterfallTopA[3] = {320.5f, 92.6f, 620.2f};
const float kWaterfallTopB[3] = {314.3f, 112.0f, -588.8f};

// The scene's sound files: text the stand-in treats as loadable samples of distinct lengths.
int FetchSoundFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize) {
    static const std::map<std::string, std::string> kFiles = {
        {"music.ogg", "MUSIC"}, {"rain.ogg", "RAIN-RAIN"}, {"water_wall.ogg", "WATER-WATER-WATER"}};
    *ppBytes = nullptr;
    *pnSize = 0;
    auto it = kFiles.find(szName);
    // Returns 0 with the outputs already cleared, so a caller never sees leftover values.
    if (it == kFiles.end()) return 0;
    *ppBytes = static_cast<uint8_t*>(malloc(it->second.size()));
    // The lengths are 5, 9 and 17 bytes, which is how a SampleLoad line in the log tells the files
    // apart.
    memcpy(*ppBytes, it->second.data(), it->second.size());
    *pnSize = static_cast<uint32_t>(it->second.size());
    return 1;
}

// Value-initialised, so the fields not set here are zero. The default volume of 35 differs from
// the library's starting 100, which makes the change visible in the log.
SaverSettings Settings(int nMusic, int nSFX, int nMusicVolume = 35) {
    SaverSettings s{};
    s.Music = nMusic;
    s.SFX = nSFX;
    s.MusicVolume = nMusicVolume;
    return s;
}

SaverSceneSettings Scene(uint8_t nRainEnable = 1, int32_t nRainStrenght = 50) {
    SaverSceneSettings s{};
    s.RainEnable = nRainEnable;
    s.RainStrenght = nRainStrenght;
    return s;
}

// Keeps the call log in a folder of its own, so that the temporary folder can be required to be
// empty. State shared through globals and the environment is reset around each test.
class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSoundSystem();
        m_TempDir = MakeDir("tmp");
        m_LogDir = MakeDir("log");
        ASSERT_FALSE(m_TempDir.empty());
        ASSERT_FALSE(m_LogDir.empty());
        m_LogPath = m_LogDir + "/calls.txt";
        setenv("TMPDIR", m_TempDir.c_str(), 1);
        setenv("FAKE_AUDIO_LOG", m_LogPath.c_str(), 1);
        // Clears what an earlier test may have set. A test that wants another value must set it
        // before the library is loaded, because the starting volume is read at that moment.
        unsetenv("FAKE_AUDIO_VOLUME");
        unsetenv("FAKE_AUDIO_INIT_ERROR");
        m_Library.UseFile(FAKE_AUDIO_LIBRARY);
    }
    void TearDown() override {
        // Unloads the library before its folders are removed and before TMPDIR is cleared.
        ResetSoundSystem();
        RemoveDir(m_TempDir);
        RemoveDir(m_LogDir);
        unsetenv("TMPDIR");
    }

    // Reads the whole log again each time. A log that was never created gives an empty list, so an
    // empty result means that no call was recorded.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(m_LogPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The calls made from now on.
    void Mark() { m_nMark = Calls().size(); }
    std::vector<std::string> CallsSinceMark() const {
        std::vector<std::string> all = Calls();
        // The mark is a line count. If the log was removed since, it may exceed the new size; min
        // then yields an empty list instead of an iterator past the end.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(m_nMark, all.size())), all.end());
    }
    // Matches from the start of the line, so "Free" does not match "SampleFree 256", though
    // "SetVolume 35" would also match "SetVolume 350".
    static bool HasCall(const std::vector<std::string>& calls, const std::string& prefix) {
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }

    LibraryResource m_Library;
    std::string m_TempDir, m_LogDir, m_LogPath;
    size_t m_nMark = 0;
};

TEST_F(SoundTest, SceneStartOpensTheOutputAtMusicVolumeAndStartsEachSoundLooped) {
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(1, 1, 35), Scene(), &numbers, FetchSoundFile);
    // Handles start at 256 and channels lie 4096 higher, so music is sample 256 on channel 4352.
    // ChannelIsActive is asked about 0 while a sound has no channel yet. The output volume is read
    // and written back as 100 before it becomes 35, and the two waterfalls end with channel volume
    // 0.
    const std::vector<std::string> expected = {
        "Init 1 44100 4 null", "Start", "GetVolume", "SetVolume 100", "Set3DFactors 1 1 1", "Apply3D", "SetVolume 35",
        // music
        "SampleLoad 1 0 5 1 0 -> 256", "ChannelIsActive 0", "SampleGetChannel 256 0", "ChannelPlay 4352 1",
        "ChannelSetFlags 256 4",
        // rain
        "SampleLoad 1 0 9 1 0 -> 257", "ChannelIsActive 0", "SampleGetChannel 257 0", "ChannelPlay 4353 1",
        "ChannelSetFlags 257 4",
        // the waterfall file loaded twice, each copy started and silenced
        "SampleLoad 1 0 17 1 0 -> 258", "SampleLoad 1 0 17 1 0 -> 259", "ChannelIsActive 0", "SampleGetChannel 258 0",
        "ChannelPlay 4354 1", "ChannelSetFlags 258 4", "ChannelSetAttributes 4354 -1 0 -1", "ChannelIsActive 0",
        "SampleGetChannel 259 0", "ChannelPlay 4355 1", "ChannelSetFlags 259 4", "ChannelSetAttributes 4355 -1 0 -1"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(g_SoundState.m_nVolume, 35);
    EXPECT_EQ(g_SoundState.m_nEnabled, 1);
}

TEST_F(SoundTest, SoundNumbersFollowTheLoadOrder) {
    // A sound's number is its position in the load order, and -1 marks a sound that was not
    // loaded.
    struct Case {
        const char* szName;
        int nMusic, nSFX;
        uint8_t nRainEnable;
        int32_t nRainStrenght;
        SceneSoundNumbers expected;
    };
    // With music off, rain moves up to 0 and the waterfalls to 1 and 2. Rain needs both its switch
    // and a strength above 0; with effects off, rain and both waterfalls are left out.
    const Case kCases[] = {
        {"all sounds", 1, 1, 1, 50, {0, 1, 2, 3}},       {"music off: rain first", 0, 1, 1, 50, {-1, 0, 1, 2}},
        {"no rain falling", 1, 1, 0, 50, {0, -1, 1, 2}}, {"rain strength 0", 1, 1, 1, 0, {0, -1, 1, 2}},
        {"effects off", 1, 0, 1, 50, {0, -1, -1, -1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szName);
        // Empties the sample records, so each case numbers its sounds from 0 again.
        ResetSoundSystem();
        SceneSoundNumbers numbers;
        StartSceneSounds(Settings(c.nMusic, c.nSFX), Scene(c.nRainEnable, c.nRainStrenght), &numbers, FetchSoundFile);
        EXPECT_EQ(numbers.m_nMusic, c.expected.m_nMusic);
        EXPECT_EQ(numbers.m_nRain, c.expected.m_nRain);
        EXPECT_EQ(numbers.m_nWaterA, c.expected.m_nWaterA);
        EXPECT_EQ(numbers.m_nWaterB, c.expected.m_nWaterB);
        // The output volume is MusicVolume whichever sounds exist.
        EXPECT_TRUE(HasCall(Calls(), "SetVolume 35"));
        // Removes this case's calls; otherwise its SetVolume line would satisfy the check of the
        // next case.
        unlink(m_LogPath.c_str());
    }
}

TEST_F(SoundTest, WithMusicAndEffectsOffNothingIsTouched) {
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(0, 0), Scene(), &numbers, FetchSoundFile);
    EXPECT_TRUE(Calls().empty()) << "the library was loaded or called";
    EXPECT_TRUE(ListDir(m_TempDir).empty()) << "a temporary file was created";
    EXPECT_EQ(g_hBassLibrary, nullptr);
    EXPECT_TRUE(g_SampleRecords.empty());
    EXPECT_EQ(numbers.m_nMusic, -1);
    EXPECT_EQ(numbers.m_nWaterA, -1);
    // Shutting down a system that was never started must also make no library call.
    ShutdownSound(&g_SoundState);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SoundTest, PlayingSoundIsNotRestarted) {
    SceneSoundNumbers numbers;
    // With effects off, music is the only sound, on channel 4352.
    StartSceneSounds(Settings(1, 0), Scene(), &numbers, FetchSoundFile);
    Mark();
    PlaySample(numbers.m_nMusic, 1);
    // The recording library reports the channel as active since its first ChannelPlay, so the
    // query must not be followed by a second one.
    EXPECT_EQ(CallsSinceMark(), std::vector<std::string>{"ChannelIsActive 4352"});
}

TEST_F(SoundTest, UnknownAndUnloadedSoundsAreIgnored) {
    InitSound(&g_SoundState, nullptr);
    // The library refuses data that starts with "BAD" and returns handle 0.
    int nBad = LoadSample("BAD-DATA", 8, 0);
    EXPECT_EQ(nBad, 0) << "a failed load still gets its number";
    ASSERT_EQ(g_SampleRecords.size(), 1u);
    EXPECT_FALSE(g_SampleRecords[0].m_bLoaded);
    Mark();
    // With one record, 0 is in range but not loaded, -1 lies below the range, 1 is the first
    // number past the end and 1000 is far beyond it.
    for (int n : {nBad, -1, 1, 1000}) {
        PlaySample(n, 1);
        SetSampleVolume(n, 50);
    }
    EXPECT_TRUE(CallsSinceMark().empty());
}

// After shutdown the output volume is the one found at start, and no file is left behind.
TEST_F(SoundTest, ShutdownRestoresTheStartVolumeAndFreesEverything) {
    // Has to come before StartSceneSounds, which loads the library. A value other than the default
    // 100 proves that the volume found at the start is the one restored.
    setenv("FAKE_AUDIO_VOLUME", "80", 1);
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(1, 1, 35), Scene(), &numbers, FetchSoundFile);
    EXPECT_EQ(g_SoundState.m_nSavedVolume, 80);
    Mark();
    ShutdownSound(&g_SoundState);
    // The order is part of the check: the volume goes back while the output still runs, each
    // sample is stopped before it is freed, and the device is released last.
    const std::vector<std::string> expected = {"SetVolume 80",
                                               "SampleStop 256",
                                               "SampleFree 256",
                                               "SampleStop 257",
                                               "SampleFree 257",
                                               "SampleStop 258",
                                               "SampleFree 258",
                                               "SampleStop 259",
                                               "SampleFree 259",
                                               "Stop",
                                               "Free"};
    EXPECT_EQ(CallsSinceMark(), expected);
    EXPECT_EQ(g_SoundState.m_nEnabled, 0);
    EXPECT_EQ(g_SoundState.m_nVolume, 80);
    EXPECT_EQ(g_hBassLibrary, nullptr);
    EXPECT_TRUE(ListDir(m_TempDir).empty());
    EXPECT_EQ(g_SampleRecords.size(), 4u) << "records stay after shutdown";

    // The library is gone: nothing may call into it any more.
    Mark();
    // The records are still there, so this number is within range; a range check alone would not
    // keep the call away from the unloaded library.
    PlaySample(numbers.m_nMusic, 1);
    SetWaterfallVolumes(kWaterfallTopA, numbers.m_nWaterA, numbers.m_nWaterB, 35);
    ShutdownSound(&g_SoundState);
    EXPECT_TRUE(CallsSinceMark().empty());
}

TEST_F(SoundTest, OutputThatFailsToStart) {
    struct Case {
        const char* szError;
        int nEnabledAfter;
    };
    // Missing 3D support keeps the system on; anything else turns it off.
    for (const Case& c : {Case{"21", 1}, Case{"3", 0}}) {
        SCOPED_TRACE(c.szError);
        // Unloads the library of the previous case, so this one starts with a new load and an
        // empty record list.
        ResetSoundSystem();
        unlink(m_LogPath.c_str());
        setenv("FAKE_AUDIO_INIT_ERROR", c.szError, 1);
        SceneSoundNumbers numbers;
        StartSceneSounds(Settings(1, 1, 35), Scene(), &numbers, FetchSoundFile);
        EXPECT_EQ(g_SoundState.m_nEnabled, c.nEnabledAfter);
        std::vector<std::string> calls = Calls();
        // Init fails in both cases, so neither the volume query nor Start may follow it.
        EXPECT_FALSE(HasCall(calls, "GetVolume"));
        EXPECT_FALSE(HasCall(calls, "Start"));
        // Tied to the enabled state: after code 21 the volume is still set and Free is called at
        // shutdown, while after code 3 neither happens.
        EXPECT_EQ(HasCall(calls, "SetVolume 35"), c.nEnabledAfter == 1);
        EXPECT_TRUE(HasCall(calls, "Set3DFactors 1 1 1"));
        EXPECT_EQ(numbers.m_nWaterB, 3) << "the samples are still loaded";
        Mark();
        ShutdownSound(&g_SoundState);
        EXPECT_EQ(HasCall(CallsSinceMark(), "Free"), c.nEnabledAfter == 1);
        EXPECT_TRUE(ListDir(m_TempDir).empty()) << "the library's file was left behind";
    }
}

// Without a usable library the saver runs silently and leaves nothing in the temporary folder;
// when the library's copy cannot be made, one line on stderr says why.
TEST_F(SoundTest, NoLibraryRunsSilently) {
    enum Setup { kNoResource, kNotALibrary, kTempFolderTooDeep };
    // A folder whose path leaves no room for a file name under MAX_PATH.
    std::string deep = m_TempDir;
    // Each pass adds a slash and at most 40 letters, so the path ends at 250 or 251 characters:
    // from 210 it reaches 251, from 209 it reaches 250. The folders are really created, because a
    // TMPDIR that does not exist would be replaced by /tmp and the path would not be too long.
    while (deep.size() < 250) {
        const size_t n = std::min<size_t>(40, 250 - deep.size());
        deep.push_back('/');
        deep.append(n, 'd');
        mkdir(deep.c_str(), 0700);
    }
    for (Setup setup : {kNoResource, kNotALibrary, kTempFolderTooDeep}) {
        SCOPED_TRACE(setup);
        ResetSoundSystem();
        setenv("TMPDIR", (setup == kTempFolderTooDeep ? deep : m_TempDir).c_str(), 1);
        if (setup == kNoResource) m_Library.UseNone();
        if (setup == kNotALibrary) m_Library.UseBytes("this is not a shared object");

        ::testing::internal::CaptureStderr();
        SceneSoundNumbers numbers;
        StartSceneSounds(Settings(1, 1, 35), Scene(), &numbers, FetchSoundFile);
        const std::string sErr = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_hBassLibrary, nullptr);
        EXPECT_EQ(g_SoundState.m_nEnabled, 0);
        // All four sounds got their numbers even though there is no library to load them into.
        EXPECT_EQ(numbers.m_nWaterB, 3);
        // Must be harmless here: the numbers are valid, but there is nothing behind them to call.
        SetWaterfallVolumes(kWaterfallTopB, numbers.m_nWaterA, numbers.m_nWaterB, 35);
        ShutdownSound(&g_SoundState);
        // Only the failed copy has an exact message to match, and a missing resource must stay
        // quiet. For bytes that are not a library the output is captured but not compared.
        if (setup == kTempFolderTooDeep) {
            EXPECT_EQ(sErr, "fellumbra: sound is off: no temporary file for the audio library in " + deep +
                                "/ (error 234)\n");
        } else if (setup == kNoResource) {
            EXPECT_EQ(sErr, "");
        }
        // Puts the working library back, since the replaced resource would otherwise carry over
        // into the next setup.
        m_Library.UseFile(FAKE_AUDIO_LIBRARY);
    }
    // Removes the deepest folder first, cutting the path at its last slash each time until it is
    // m_TempDir again. RemoveDir could not do this, as it handles one level.
    while (deep.size() > m_TempDir.size()) {
        rmdir(deep.c_str());
        deep.resize(deep.rfind('/'));
    }
    EXPECT_TRUE(ListDir(m_TempDir).empty());
    EXPECT_TRUE(Calls().empty());
}

// A TMPDIR that names a missing or read-only folder keeps the sound: the copy is made through
// /tmp, where nothing of it appears on disk either.
TEST_F(SoundTest, AnUnusableTemporaryFolderKeepsTheSound) {
    std::vector<std::string> folders = {m_TempDir + "/missing"};
    // Permissions do not bind the superuser.
    if (geteuid() != 0) folders.push_back(m_TempDir);
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        ResetSoundSystem();
        setenv("TMPDIR", folder.c_str(), 1);
        // Takes away write permission only in the round that uses the folder itself. In the other
        // round the folder is writable and the name below it is what is missing.
        chmod(m_TempDir.c_str(), folder == m_TempDir ? 0500 : 0700);
        BindBass();
        // Restored before the ASSERT, so the folder can be cleaned up even if the binding failed.
        chmod(m_TempDir.c_str(), 0700);
        ASSERT_NE(g_hBassLibrary, nullptr);
        // m_TempDir also lies under /tmp, but in a folder of its own, so this prefix matches only
        // a name placed directly in /tmp.
        EXPECT_EQ(std::string(g_szBassLibraryFile).rfind("/tmp/bas", 0), 0u) << g_szBassLibraryFile;
        EXPECT_NE(access(g_szBassLibraryFile, F_OK), 0);
        UnloadBass();
    }
    EXPECT_TRUE(ListDir(m_TempDir).empty());
}

TEST_F(SoundTest, BindingLoadsAPrivateCopyAndRemovesItsFile) {
    BindBass();
    ASSERT_NE(g_hBassLibrary, nullptr);
    EXPECT_EQ(std::string(g_szBassLibraryFile).rfind(m_TempDir + "/bas", 0), 0u) << g_szBassLibraryFile;
    EXPECT_FALSE(g_bBassLibraryFileExists);
    EXPECT_NE(access(g_szBassLibraryFile, F_OK), 0) << "the copy stays on disk while loaded";
    // Exported names are bound; names the library lacks stay null.
    EXPECT_NE(g_Bass.BASS_Init, nullptr);
    EXPECT_NE(g_Bass.BASS_ChannelSetAttributes, nullptr);
    EXPECT_NE(g_Bass.BASS_SampleFree, nullptr);
    // The recording library does not define these two functions, so their lookup finds nothing and
    // the binding must still succeed.
    EXPECT_EQ(g_Bass.BASS_SetConfig, nullptr);
    EXPECT_EQ(g_Bass.BASS_ChannelStop, nullptr);
    UnloadBass();
    EXPECT_EQ(g_hBassLibrary, nullptr);
    // Unloading clears the table as well; a pointer kept here would lead into code that is no
    // longer mapped.
    EXPECT_EQ(g_Bass.BASS_Init, nullptr);
}

// Another local user who can write the temporary folder renames a library of theirs over every
// "bas*" file that appears there (an inotify watcher, as fast as it can). In 200 runs of each kind
// of temporary file their library is never the one loaded: nothing of that name is on disk.
TEST_F(SoundTest, ALibrarySwappedInByAnotherUserIsNeverLoaded) {
    // Finds the file that holds cos, a genuine shared library that loads without trouble but has
    // no BASS_Init. That is what tells the two libraries apart below.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&cos), &info), 0);
    const std::string attacker = m_LogDir + "/theirs.so";
    ASSERT_EQ(system(("cp '" + std::string(info.dli_fname) + "' '" + attacker + "'").c_str()), 0);

    int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fdWatch, 0);
    ASSERT_GE(inotify_add_watch(fdWatch, m_TempDir.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    std::atomic<bool> bStop{false};
    std::atomic<int> nSwaps{0};
    std::thread swapper([&] {
        alignas(inotify_event) char buf[4096];
        while (!bStop) {
            ssize_t n = read(fdWatch, buf, sizeof buf);
            // Nothing is queued, as the descriptor does not block. The short sleep avoids
            // spinning, and the loop then looks at bStop again, so the join cannot hang on a read.
            if (n <= 0) {
                usleep(100);
                continue;
            }
            for (char* p = buf; p < buf + n;) {
                auto* pEvent = reinterpret_cast<inotify_event*>(p);
                if (pEvent->len > 0 && strncmp(pEvent->name, "bas", 3) == 0) {
                    // The copy is completed elsewhere and then renamed, so the name in the watched
                    // folder never refers to a half-written file.
                    const std::string copy = m_LogDir + "/swap.so";
                    if (system(("cp '" + attacker + "' '" + copy + "'").c_str()) == 0 &&
                        rename(copy.c_str(), (m_TempDir + "/" + pEvent->name).c_str()) == 0)
                        ++nSwaps;
                }
                p += sizeof(inotify_event) + pEvent->len;
            }
        }
    });
    int nTheirs = 0, nOurs = 0;
    for (bool bAnonymous : {true, false}) {
        for (int nRun = 0; nRun < 200; ++nRun) {
            // A new process per run binds from a fresh start. Fork copies only the calling thread,
            // so the swapper keeps running in the parent alone.
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                Win32Test::SetAnonymousTempFiles(bAnonymous);
                BindBass();
                // Only our library exports the entry points.
                _exit(g_hBassLibrary == nullptr ? 3 : (g_Bass.BASS_Init != nullptr ? 0 : 1));
            }
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            ASSERT_TRUE(WIFEXITED(nStatus));
            // The child's exit code tells the outcome: 0 for a library with BASS_Init, 1 for one
            // without it and 3 when none was loaded. Code 3 is in neither count, so it shows up as
            // a total below 400.
            if (WEXITSTATUS(nStatus) == 1) ++nTheirs;
            if (WEXITSTATUS(nStatus) == 0) ++nOurs;
        }
    }
    // The order matters: the thread reads the descriptor until it sees the flag, so the descriptor
    // is closed only after the join.
    bStop = true;
    swapper.join();
    close(fdWatch);
    std::printf("400 runs: ours %d, theirs %d, files swapped %d\n", nOurs, nTheirs, nSwaps.load());
    EXPECT_EQ(nTheirs, 0);
    EXPECT_EQ(nOurs, 400);
    EXPECT_TRUE(ListDir(m_TempDir).empty());
}

// A run killed at any moment of binding and unbinding leaves nothing in the temporary folder.
TEST_F(SoundTest, KilledAtAnyMomentLeavesNoCopy) {
    // The fixed seed gives the same sequence of delays in every run of the test.
    std::mt19937 rng(7);
    for (bool bAnonymous : {true, false}) {
        for (int nRound = 0; nRound < 40; ++nRound) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                Win32Test::SetAnonymousTempFiles(bAnonymous);
                // Loops until killed, so the child never gets back into the test framework.
                for (;;) {
                    BindBass();
                    UnloadBass();
                }
            }
            // Waits between 0 and 4999 microseconds, so the kills fall at different points of the
            // loop.
            usleep(useconds_t(rng() % 5000));
            // SIGKILL cannot be caught, so no cleanup code of the child runs; nothing may depend
            // on such code to keep the folder empty.
            kill(pid, SIGKILL);
            // Returns once the child is dead, so the listing below cannot catch it still at work.
            waitpid(pid, nullptr, 0);
            EXPECT_TRUE(ListDir(m_TempDir).empty()) << "round " << nRound;
        }
    }
}

TEST(WaterfallVolume, FollowsTheDistanceToTheTop) {
    struct Case {
        float fDistance;
        int nMusicVolume;
        int nExpected;
    };
    // Below 50 the volume is 100 whatever the distance. From 50 on, the numbers fit MusicVolume *
    // (250 - d) / 200 with the fraction cut off: at 100 with volume 35 that is 26.25, so 26, and
    // at 150 it is 17.5, so 17. From 250 on it stays at 0 and does not go negative.
    const Case kCases[] = {{0.0f, 35, 100},  {49.9f, 35, 100},  {50.0f, 35, 35}, {100.0f, 35, 26},
                           {150.0f, 35, 17}, {150.0f, 100, 50}, {250.0f, 35, 0}, {250.1f, 35, 0},
                           {1000.0f, 35, 0}, {50.0f, 0, 0},     {120.0f, 0, 0},  {50.0f, 100, 100}};
    for (const Case& c : kCases)
        EXPECT_EQ(WaterfallSoundVolume(c.fDistance, c.nMusicVolume), c.nExpected)
            << "d = " << c.fDistance << ", MusicVolume " << c.nMusicVolume;
}

TEST_F(SoundTest, WaterfallVolumesAreSetFromTheListenerEveryCall) {
    SceneSoundNumbers numbers;
    // Music and rain are off, so the waterfalls are sounds 0 and 1, on channels 4352 and 4353.
    StartSceneSounds(Settings(0, 1, 35), Scene(0), &numbers, FetchSoundFile);
    ASSERT_EQ(numbers.m_nWaterA, 0);
    Mark();
    // Exactly 100 below the top of A, which gives 26 by the table above. The top of B is some 1200
    // away, far beyond 250, and gives 0.
    const float vNearA[3] = {kWaterfallTopA[0], kWaterfallTopA[1] - 100.0f, kWaterfallTopA[2]};
    SetWaterfallVolumes(vNearA, numbers.m_nWaterA, numbers.m_nWaterB, 35);
    SetWaterfallVolumes(vNearA, numbers.m_nWaterA, numbers.m_nWaterB, 35);
    // The second call repeats the same two lines although the listener has not moved: volumes are
    // sent again without comparing them with the last ones.
    const std::vector<std::string> expected = {
        "ChannelSetAttributes 4352 -1 26 -1", "ChannelSetAttributes 4353 -1 0 -1", "ChannelSetAttributes 4352 -1 26 -1",
        "ChannelSetAttributes 4353 -1 0 -1"};
    EXPECT_EQ(CallsSinceMark(), expected);
}

}  // namespace
