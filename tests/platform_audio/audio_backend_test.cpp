// The audio back-end, measured on the mix that SDL's disk driver writes to a file.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "ogg_tone.h"
#include "platform/audio/audio_backend.h"

using namespace SoundFixture;

namespace {

constexpr double kToneSeconds = 0.2;
constexpr double kAmplitude = 0.5;

// Each test gets a private folder, a mix file in it and a short encoded tone held in memory. SetUp
// only selects the output; every test opens the device itself with BASS_Init, and most close it
// with BASS_Free before they read the mix, so that the file is no longer growing.
class AudioBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Dir = MakePrivateDir("audio");
        ASSERT_FALSE(m_Dir.empty());
        m_MixPath = m_Dir + "/mix.raw";
        UseDiskOutput(m_MixPath);
        m_Tone = OggTone(441.0, kToneSeconds, kAmplitude);
    }
    void TearDown() override {
        // BASS_GetVolume gives 0xFFFFFFFF when no output is open, so this closes only what a test
        // left open, such as after a failed ASSERT. It comes before the deletions because an open
        // output still writes to its file.
        if (BASS_GetVolume() != 0xFFFFFFFFu) BASS_Free();
        for (const std::string& name : FilesWithPrefix(m_Dir, "")) unlink((m_Dir + "/" + name).c_str());
        // rmdir removes only an empty folder, so the files have to go first.
        rmdir(m_Dir.c_str());
    }

    HSAMPLE LoadTone() { return BASS_SampleLoad(1, m_Tone.data(), 0, static_cast<uint32_t>(m_Tone.size()), 1, 0); }
    // Gives 0 while the mix file does not exist yet. Callers divide by 4 to get frames: two
    // channels of 16-bit samples.
    long MixedBytes() const {
        struct stat st;
        return stat(m_MixPath.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

    std::string m_Dir, m_MixPath;
    std::vector<uint8_t> m_Tone;
};

// The RMS of a full sine is its amplitude over the square root of two, here 0.5 / 1.414 = 0.354.
const double kToneRms = kAmplitude / std::sqrt(2.0);

// Handle 0 also reports stopped, so a wait on a channel that was never made would succeed at once.
// Check the handle or the playing state first.
bool Stopped(uint32_t hChannel) { return BASS_ChannelIsActive(hChannel) == BASS_ACTIVE_STOPPED; }

TEST_F(AudioBackendTest, LoopRepeatsWithoutGapUntilTheFlagIsCleared) {
    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    HSAMPLE hSample = LoadTone();
    ASSERT_NE(hSample, 0u);
    HCHANNEL hChannel = BASS_SampleGetChannel(hSample, 0);
    ASSERT_NE(hChannel, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(hChannel, 1));
    // The loop request names the sample, after the channel has started.
    ASSERT_TRUE(BASS_ChannelSetFlags(hSample, BASS_SAMPLE_LOOP));
    // One second of mix is room for about five passes of the 0.2 s tone.
    ASSERT_TRUE(WaitForMix(m_MixPath, 1.0));
    EXPECT_EQ(BASS_ChannelIsActive(hChannel), static_cast<uint32_t>(BASS_ACTIVE_PLAYING));
    // Without the flag the current pass is the last one.
    ASSERT_TRUE(BASS_ChannelSetFlags(hSample, 0));
    EXPECT_TRUE(WaitUntil(Stopped, hChannel));
    BASS_Free();

    std::vector<int16_t> mix = ReadMix(m_MixPath);
    EXPECT_EQ(LongestQuietRun(mix, 0.1), 0u) << "the loop has a gap";
    size_t nFirst = FirstLoudFrame(mix, 3000);
    // Near its zero crossings the tone falls below 0.09 and those frames are not counted, so the
    // limit asks for only half of four passes: at 44100 frames a second, 44100 * 0.2 * 4 * 0.5 =
    // 17640.
    size_t nLoud = 0;
    for (size_t i = nFirst; i < mix.size() / 2; ++i)
        if (Rms(mix, i, 1) > 0.09) ++nLoud;
    // At least four passes of 0.2 s: it played well past its end.
    EXPECT_GT(nLoud, static_cast<size_t>(kRate * kToneSeconds * 4 * 0.5));
    // Half a second spans two and a half passes, so a drop in level at a join would pull the
    // average down.
    EXPECT_NEAR(Rms(mix, nFirst + 1000, kRate / 2), kToneRms, 0.03);
}

// A sound decodes as it plays: a short one keeps what it decoded for its later passes, a long one
// (over a minute) decodes again on every pass. Either way every pass of the loop gives exactly the
// samples that the mixer's whole decode of the file gives.
TEST_F(AudioBackendTest, EveryPassPlaysExactlyTheSamplesOfAWholeDecode) {
    // Different on each side and never periodic, so a lost, doubled or shifted block shows.
    auto sweep = [](long nFrame, int nChannel) {
        const double t = static_cast<double>(nFrame) / kRate;
        // The phase (200 + 40t)t gives a pitch of 200 + 80t Hz, rising from 200 to 320 Hz over 1.5
        // s and to 5080 Hz over 61 s.
        return static_cast<float>((nChannel ? 0.3 : 0.4) * std::sin(2.0 * M_PI * (200.0 + 40.0 * t) * t));
    };
    // The disk driver writes as fast as the mix is made, so a long sound takes no minute.
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    for (double fSeconds : {1.5, 61.0}) {
        SCOPED_TRACE(fSeconds);
        const std::string& path = m_MixPath;
        const std::vector<uint8_t> file = OggSound(static_cast<long>(fSeconds * kRate), sweep);
        ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
        // Needs the open device, because SDL_mixer converts the sound to the format of the output.
        // The final 1 makes it free the SDL_RWops.
        Mix_Chunk* pWhole = Mix_LoadWAV_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
        ASSERT_NE(pWhole, nullptr);
        // alen counts bytes, so the end pointer is worked out before the cast. The samples are
        // copied because Mix_FreeChunk releases abuf.
        const std::vector<int16_t> whole(reinterpret_cast<int16_t*>(pWhole->abuf),
                                         reinterpret_cast<int16_t*>(pWhole->abuf + pWhole->alen));
        Mix_FreeChunk(pWhole);
        HSAMPLE hSample = BASS_SampleLoad(1, file.data(), 0, static_cast<uint32_t>(file.size()), 1, 0);
        ASSERT_NE(hSample, 0u);
        // The silence mixed so far comes first in the file; two passes and a bit must follow it.
        const double fBefore = MixedBytes() / 4.0 / kRate;
        ASSERT_TRUE(BASS_ChannelPlay(BASS_SampleGetChannel(hSample, 0), 1));
        ASSERT_TRUE(BASS_ChannelSetFlags(hSample, BASS_SAMPLE_LOOP));
        // For 61 s this asks for 134.7 s beyond the silence, where two passes need 122 s; the rest
        // is margin for a late start.
        ASSERT_TRUE(WaitForMix(path, fBefore + 2.2 * fSeconds + 0.5, 60000));
        BASS_Free();

        const std::vector<int16_t> mix = ReadMix(path);
        // The next length must measure only its own bytes.
        unlink(path.c_str());
        // Leading zeros of the sound cannot be told from the silence before it, and the sweep
        // itself starts at zero. So the first nonzero samples are lined up: if they are at 2 in
        // the decode and 8820 in the mix, sample 0 of the decode lies at 8818.
        size_t nWholeStart = 0, nMixStart = 0;
        while (nWholeStart < whole.size() && whole[nWholeStart] == 0) ++nWholeStart;
        while (nMixStart < mix.size() && mix[nMixStart] == 0) ++nMixStart;
        ASSERT_LT(nWholeStart, whole.size());
        // Keeps the unsigned subtraction below from wrapping.
        ASSERT_GE(nMixStart, nWholeStart);
        const size_t nOffset = nMixStart - nWholeStart;
        ASSERT_GE(mix.size(), nOffset + 2 * whole.size());
        size_t nDiffering = 0, nFirstDiffering = 0;
        // The modulo starts the decode again for the second pass, so a first difference at or
        // beyond whole.size() lies in that pass. Indices count single samples, left and right
        // alternating.
        for (size_t i = 0; i < 2 * whole.size(); ++i)
            if (mix[nOffset + i] != whole[i % whole.size()] && nDiffering++ == 0) nFirstDiffering = i;
        EXPECT_EQ(nDiffering, 0u) << "first at sample " << nFirstDiffering << " of " << whole.size();
    }
    // The environment belongs to the whole process, so the setting would carry over into later
    // tests.
    unsetenv("SDL_DISKAUDIODELAY");
}

TEST_F(AudioBackendTest, UnloopedSampleEndsAndReportsStopped) {
    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    HSAMPLE hSample = LoadTone();
    HCHANNEL hChannel = BASS_SampleGetChannel(hSample, 0);
    ASSERT_TRUE(BASS_ChannelPlay(hChannel, 1));
    EXPECT_EQ(BASS_ChannelIsActive(hChannel), static_cast<uint32_t>(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(WaitUntil(Stopped, hChannel));
    // The mix has to run on after the tone, or there would be no silence to measure.
    ASSERT_TRUE(WaitForMix(m_MixPath, 0.6));
    BASS_Free();
    std::vector<int16_t> mix = ReadMix(m_MixPath);
    size_t nFirst = FirstLoudFrame(mix, 3000);
    // The window opens 0.25 s after the first loud frame, 0.05 s past the nominal end of the tone,
    // and lasts 0.1 s.
    EXPECT_LT(Rms(mix, nFirst + static_cast<size_t>(kRate * (kToneSeconds + 0.05)), kRate / 10), 0.001);
}

// The output volume is a linear gain on the whole mix, reported back by BASS_GetVolume.
TEST_F(AudioBackendTest, OutputVolumeIsALinearGain) {
    struct Case {
        uint32_t nVolume;
        double fExpectedRms;
    };
    for (const Case& c : {Case{100, kToneRms}, Case{35, kToneRms * 0.35}, Case{0, 0.0}}) {
        SCOPED_TRACE(c.nVolume);
        std::string path = m_Dir + "/mix" + std::to_string(c.nVolume) + ".raw";
        // Each volume has its own file, and the output must be chosen before BASS_Init opens it.
        UseDiskOutput(path);
        ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
        EXPECT_EQ(BASS_GetVolume(), 100u) << "a fresh output starts at full volume";
        ASSERT_TRUE(BASS_SetVolume(c.nVolume));
        EXPECT_EQ(BASS_GetVolume(), c.nVolume);
        HSAMPLE hSample = LoadTone();
        ASSERT_TRUE(BASS_ChannelPlay(BASS_SampleGetChannel(hSample, 0), 1));
        BASS_ChannelSetFlags(hSample, BASS_SAMPLE_LOOP);
        ASSERT_TRUE(WaitForMix(path, 0.7));
        // Whatever is mixed from here on is at full volume, so the measurements below must stay
        // within the earlier part.
        ASSERT_TRUE(BASS_SetVolume(100));
        BASS_Free();
        std::vector<int16_t> mix = ReadMix(path);
        unlink(path.c_str());
        ASSERT_GT(mix.size(), static_cast<size_t>(kRate));
        // Measure well inside the part played at the volume under test.
        size_t nStart = c.nVolume == 0 ? 0 : FirstLoudFrame(mix, 100);
        double fRms = Rms(mix, nStart + 2000, kRate / 4);
        // At volume 35 the expected RMS is 0.354 * 0.35 = 0.124, give or take 3 percent. The small
        // constant keeps the tolerance above zero for the muted case.
        EXPECT_NEAR(fRms, c.fExpectedRms, c.fExpectedRms * 0.03 + 1e-6);
        if (c.nVolume == 0) {
            EXPECT_EQ(Rms(mix, 0, kRate / 2), 0.0);
        }
    }
    // The loop closed its last output, and a volume can be refused as out of range only while one
    // is open. TearDown closes this one.
    BASS_Init(1, 44100, 0, nullptr, nullptr);
    EXPECT_FALSE(BASS_SetVolume(101));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(AudioBackendTest, ChannelAtVolumeZeroIsSilentUntilRaised) {
    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    HSAMPLE hSample = LoadTone();
    HCHANNEL hChannel = BASS_SampleGetChannel(hSample, 0);
    // The volume is the middle value, and -1 leaves an attribute as it is. Setting it before play
    // keeps the first block from being heard.
    ASSERT_TRUE(BASS_ChannelSetAttributes(hChannel, -1, 0, -1));
    ASSERT_TRUE(BASS_ChannelPlay(hChannel, 1));
    BASS_ChannelSetFlags(hSample, BASS_SAMPLE_LOOP);
    ASSERT_TRUE(WaitForMix(m_MixPath, 0.4));
    // Taken before the volume is raised, so every byte counted here was mixed at zero.
    long nSilentBytes = MixedBytes();
    ASSERT_TRUE(BASS_ChannelSetAttributes(hChannel, -1, 50, -1));
    ASSERT_TRUE(WaitForMix(m_MixPath, nSilentBytes / 4.0 / kRate + 0.4));
    EXPECT_TRUE(BASS_ChannelSetAttributes(hChannel, -1, -1, -1)) << "-1 keeps the volume";
    ASSERT_TRUE(WaitForMix(m_MixPath, nSilentBytes / 4.0 / kRate + 0.7));
    BASS_Free();

    std::vector<int16_t> mix = ReadMix(m_MixPath);
    size_t nSilentFrames = static_cast<size_t>(nSilentBytes) / 4;
    // Guards against a silence check that passes because almost nothing was mixed.
    ASSERT_GT(nSilentFrames, static_cast<size_t>(kRate / 10));
    EXPECT_EQ(Rms(mix, 0, nSilentFrames), 0.0);
    // The window starts a quarter second before the end and lasts 0.2 s, aiming at the stretch
    // after the call with -1. Half volume should give 0.354 * 0.5 = 0.177.
    EXPECT_NEAR(Rms(mix, mix.size() / 2 - kRate / 4, kRate / 5), kToneRms * 0.5, kToneRms * 0.03);
}

TEST_F(AudioBackendTest, FailedCallsReportTheirError) {
    // Nothing works before the output is open.
    EXPECT_EQ(LoadTone(), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_GetVolume(), 0xFFFFFFFFu);
    EXPECT_FALSE(BASS_ChannelPlay(0x20000000u, 1));

    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    // A second open is refused, and the first output stays usable for the calls that follow.
    EXPECT_FALSE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Set3DFactors(1.0f, 1.0f, 1.0f));
    BASS_Apply3D();

    const char kJunk[] = "not a sound file at all";
    EXPECT_EQ(BASS_SampleLoad(1, kJunk, 0, sizeof kJunk, 1, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_ChannelIsActive(0), static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
    EXPECT_FALSE(BASS_ChannelSetAttributes(0, -1, 50, -1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // The caller may free its bytes right after loading: the library decoded its own copy.
    std::vector<uint8_t> bytes = m_Tone;
    HSAMPLE hSample = BASS_SampleLoad(1, bytes.data(), 0, static_cast<uint32_t>(bytes.size()), 1, 0);
    // Overwritten before being released, since freed memory often keeps its old contents and could
    // hide a pointer still in use.
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();
    HCHANNEL hChannel = BASS_SampleGetChannel(hSample, 0);
    ASSERT_TRUE(BASS_ChannelPlay(hChannel, 1));
    // Stopping the sample stops its channel but keeps the handle valid; only BASS_SampleFree makes
    // the handle unknown.
    EXPECT_TRUE(BASS_SampleStop(hSample));
    EXPECT_EQ(BASS_ChannelIsActive(hChannel), static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
    EXPECT_TRUE(BASS_SampleFree(hSample));
    EXPECT_FALSE(BASS_ChannelPlay(hChannel, 1)) << "a freed sample's channel is gone";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_Stop());
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
}

TEST_F(AudioBackendTest, NoAudioDeviceFailsToStartWithAnErrorOtherThanNo3D) {
    // SDL reads this variable when audio starts, so it must be set before BASS_Init.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(1, 44100, BASS_DEVICE_3D, nullptr, nullptr));
    EXPECT_NE(BASS_ErrorGetCode(), BASS_ERROR_NO3D);
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    // A failed start leaves the back-end as if never opened: loading gives 0, and stopping and
    // closing both fail.
    EXPECT_EQ(LoadTone(), 0u);
    EXPECT_FALSE(BASS_Stop());
    EXPECT_FALSE(BASS_Free());
}

}  // namespace
