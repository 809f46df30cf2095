// The scene's sounds through the real audio library, heard on the disk driver's mix.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>

#include "tests/platform_audio/ogg_tone.h"
#include "library_resource.h"
#include "sound/SceneSounds.h"

using namespace SoundTestSupport;
using namespace SoundFixture;

namespace {

// Plays generated tones through the real library and measures what SDL's disk driver wrote. Each
// sound has its own frequency and a known amplitude, so Level can predict the loudness of a
// mixture and Rms can confirm which sounds were in it. SetUp prepares the folders, the disk output
// and the library resource before a test calls StartSceneSounds. The tests wait for enough mix,
// shut the sound down and only then read the file.
const float kWaterfallTopA[3] = {320.5f, 92.6f, 620.2f};
const float kWaterfallTopB[3] = {314.3f, 112.0f, -588.8f};

constexpr double kToneSeconds = 0.2;
constexpr double kMusicLevel = 0.4, kRainLevel = 0.3, kWaterLevel = 0.4;

// Three tones of whole periods at distinct frequencies, so their powers add.
std::map<std::string, std::vector<uint8_t>>& SoundFiles() {
    static std::map<std::string, std::vector<uint8_t>> files = {
        {"music.ogg", OggTone(441.0, kToneSeconds, kMusicLevel)},
        {"rain.ogg", OggTone(882.0, kToneSeconds, kRainLevel)},
        {"water_wall.ogg", OggTone(1470.0, kToneSeconds, kWaterLevel)}};
    return files;
}

// Hands out a fresh malloc copy, so freeing it leaves the cached tone intact. An unknown name
// returns 0 with both outputs cleared.
int FetchSoundFile(const char* szName, uint8_t** ppBytes, uint32_t* pnSize) {
    auto it = SoundFiles().find(szName);
    *ppBytes = nullptr;
    *pnSize = 0;
    if (it == SoundFiles().end()) return 0;
    *ppBytes = static_cast<uint8_t*>(malloc(it->second.size()));
    memcpy(*ppBytes, it->second.data(), it->second.size());
    *pnSize = static_cast<uint32_t>(it->second.size());
    return 1;
}

// The mix level of sine tones of the given amplitudes, at an output volume.
double Level(std::initializer_list<double> amplitudes, int nVolume) {
    // A sine of amplitude a has mean power a*a/2. For 0.4 and 0.3 that is 0.08 + 0.045 = 0.125,
    // whose root 0.354 gives about 0.124 at volume 35; a further 0.4 raises it to about 0.158.
    double fPower = 0.0;
    for (double a : amplitudes) fPower += a * a / 2.0;
    return std::sqrt(fPower) * nVolume / 100.0;
}

SaverSettings Settings(int nMusicVolume) {
    SaverSettings s{};
    s.Music = 1;
    s.SFX = 1;
    s.MusicVolume = nMusicVolume;
    return s;
}

SaverSceneSettings Scene() {
    SaverSceneSettings s{};
    s.RainEnable = 1;
    s.RainStrenght = 50;
    return s;
}

// A missing file counts as 0 bytes here, so the result can go straight into the frame arithmetic.
long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

class SoundOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSoundSystem();
        // Encodes the tones now, before an output is open, so the first fetch does not spend mix
        // time on it.
        SoundFiles();
        m_TempDir = MakeDir("tmp");
        m_MixDir = MakeDir("mix");
        m_MixPath = m_MixDir + "/mix.raw";
        setenv("TMPDIR", m_TempDir.c_str(), 1);
        UseDiskOutput(m_MixPath);
        m_Library.UseFile(AUDIO_LIBRARY);
    }
    void TearDown() override {
        // Tests that already shut down come through here again. This has to precede
        // ResetSoundSystem, which unloads the library and overwrites the state without stopping
        // the output.
        ShutdownSound(&g_SoundState);
        ResetSoundSystem();
        RemoveDir(m_TempDir);
        RemoveDir(m_MixDir);
        unsetenv("TMPDIR");
    }

    LibraryResource m_Library;
    std::string m_TempDir, m_MixDir, m_MixPath;
};

TEST_F(SoundOutputTest, SoundsLoopAtTheOutputVolumeAndTheWaterfallRisesByDistance) {
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(35), Scene(), &numbers, FetchSoundFile);
    ASSERT_EQ(g_SoundState.m_nEnabled, 1);
    ASSERT_NE(g_hBassLibrary, nullptr);
    ASSERT_TRUE(WaitForMix(m_MixPath, 0.7));
    // Marks the switch point: what is in the file by now was mixed before the waterfall was turned
    // up.
    long nQuietBytes = FileSize(m_MixPath);
    // At the top of waterfall A: its sound at full channel volume, B still too far to hear.
    SetWaterfallVolumes(kWaterfallTopA, numbers.m_nWaterA, numbers.m_nWaterB, 35);
    // The byte count over 4 bytes a frame and kRate frames a second is the time already mixed;
    // half a second more leaves room for the second measurement.
    ASSERT_TRUE(WaitForMix(m_MixPath, nQuietBytes / 4.0 / kRate + 0.5));
    ShutdownSound(&g_SoundState);
    EXPECT_TRUE(ListDir(m_TempDir).empty());

    std::vector<int16_t> mix = ReadMix(m_MixPath);
    size_t nSwitch = static_cast<size_t>(nQuietBytes) / 4;
    // The first window runs from kRate / 4 to kRate / 20 frames before the switch. This check
    // keeps its start from wrapping below zero and places it more than 0.25 s into the mix.
    ASSERT_GT(nSwitch, static_cast<size_t>(kRate / 2));
    // Music and rain alone, well past the 0.2 s end of their files.
    EXPECT_NEAR(Rms(mix, nSwitch - kRate / 4, kRate / 5), Level({kMusicLevel, kRainLevel}, 35), 0.005);
    // Then the near waterfall joins in.
    EXPECT_NEAR(Rms(mix, mix.size() / 2 - kRate / 4, kRate / 5), Level({kMusicLevel, kRainLevel, kWaterLevel}, 35),
                0.005);
    EXPECT_EQ(LongestQuietRun(mix, 0.02), 0u) << "the looped sounds have a gap";
}

TEST_F(SoundOutputTest, MusicVolumeZeroSilencesEverySound) {
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(0), Scene(), &numbers, FetchSoundFile);
    SetWaterfallVolumes(kWaterfallTopA, numbers.m_nWaterA, numbers.m_nWaterB, 0);
    // Full channel volume on one sound must still be inaudible, because the output volume is 0.
    SetSampleVolume(numbers.m_nWaterB, 100);
    ASSERT_TRUE(WaitForMix(m_MixPath, 0.6));
    ShutdownSound(&g_SoundState);
    std::vector<int16_t> mix = ReadMix(m_MixPath);
    // Without this check an empty mix could pass as silence.
    ASSERT_GT(mix.size(), static_cast<size_t>(kRate / 2));
    EXPECT_EQ(Rms(mix, 0, mix.size() / 2), 0.0);
}

TEST_F(SoundOutputTest, NoOutputDeviceRunsSilentlyAndLeavesNoFile) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SceneSoundNumbers numbers;
    StartSceneSounds(Settings(35), Scene(), &numbers, FetchSoundFile);
    EXPECT_EQ(g_SoundState.m_nEnabled, 0);
    // The sounds keep their numbers although nothing could be loaded: four records exist, and the
    // calls below must cope with unloaded ones.
    EXPECT_EQ(numbers.m_nWaterB, 3);
    EXPECT_FALSE(g_SampleRecords[0].m_bLoaded);
    SetWaterfallVolumes(kWaterfallTopA, numbers.m_nWaterA, numbers.m_nWaterB, 35);
    PlaySample(numbers.m_nMusic, 1);
    ShutdownSound(&g_SoundState);
    EXPECT_EQ(g_hBassLibrary, nullptr);
    EXPECT_TRUE(ListDir(m_TempDir).empty());
}

// Two savers at once, sharing the temporary folder with a file of the same prefix that neither owns.
TEST_F(SoundOutputTest, TwoProcessesEachUseAndRemoveOnlyTheirOwnCopy) {
    const std::string foreign = m_TempDir + "/basFOREIGN.tmp";
    {
        FILE* p = fopen(foreign.c_str(), "w");
        ASSERT_NE(p, nullptr);
        fputs("not ours", p);
        fclose(p);
    }

    int fds[2][2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(fds[i]), 0);
        // Forked before this process has started any sound. The child leaves through _exit, so it
        // never runs TearDown, which would remove the folders the parent still uses.
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            close(fds[i][0]);
            UseDiskOutput(m_MixDir + "/mix" + std::to_string(i) + ".raw");
            SceneSoundNumbers numbers;
            StartSceneSounds(Settings(35), Scene(), &numbers, FetchSoundFile);
            bool bOk = g_hBassLibrary != nullptr && g_SoundState.m_nEnabled == 1;
            // Copied before shutdown and sent through the pipe, since the parent cannot see the
            // child's globals.
            std::string name = g_szBassLibraryFile;
            // The wait stands on the left of && so that it runs even when bOk is already false.
            bOk = WaitForMix(m_MixDir + "/mix" + std::to_string(i) + ".raw", 0.4) && bOk;
            ShutdownSound(&g_SoundState);
            name += "\n";
            if (write(fds[i][1], name.c_str(), name.size()) < 0) bOk = false;
            _exit(bOk ? 0 : 1);
        }
        // With the parent's write end closed, the read below ends at once if the child dies
        // without writing, instead of blocking.
        close(fds[i][1]);
    }
    std::string names[2];
    for (int i = 0; i < 2; ++i) {
        char szBuffer[MAX_PATH + 2] = {};
        ssize_t n = read(fds[i][0], szBuffer, sizeof szBuffer - 1);
        close(fds[i][0]);
        int nStatus = 0;
        ASSERT_EQ(waitpid(pids[i], &nStatus, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "child " << i;
        // Drops the newline the child added; reading nothing gives an empty name, which then fails
        // the prefix check.
        names[i] = std::string(szBuffer, n > 0 ? static_cast<size_t>(n) - 1 : 0);
        EXPECT_EQ(names[i].rfind(m_TempDir + "/bas", 0), 0u) << names[i];
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(ListDir(m_TempDir), std::vector<std::string>{"basFOREIGN.tmp"});
    // Both really played.
    for (int i = 0; i < 2; ++i) {
        std::vector<int16_t> mix = ReadMix(m_MixDir + "/mix" + std::to_string(i) + ".raw");
        EXPECT_GT(Rms(mix, 0, mix.size() / 2), 0.01) << "child " << i;
    }
}

}  // namespace
