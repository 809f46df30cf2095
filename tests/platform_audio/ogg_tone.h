// Test fixtures for sound: small Ogg Vorbis tones made in memory, and the mix that SDL's disk
// audio driver writes (signed 16-bit stereo at 44100 Hz).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SoundFixture {

constexpr int kRate = 44100;

// A stereo sine tone of whole periods (so it loops without a click), as an Ogg Vorbis file.
std::vector<uint8_t> OggTone(double fFrequency, double fSeconds, double fAmplitude);

// nFrames of stereo sound, sample(frame, channel) in -1..1, as an Ogg Vorbis file.
std::vector<uint8_t> OggSound(long nFrames, const std::function<float(long, int)>& sample);

// Points SDL at the disk driver writing to szPath (set before the output is opened).
void UseDiskOutput(const std::string& path);

// Waits until the disk driver has written fSeconds of mix to path (false after nTimeoutMs).
bool WaitForMix(const std::string& path, double fSeconds, int nTimeoutMs = 10000);

// Waits until the condition holds (false after nTimeoutMs).
bool WaitUntil(bool (*pfnCondition)(uint32_t), uint32_t nArgument, int nTimeoutMs = 10000);

// The interleaved samples of a disk-driver file.
std::vector<int16_t> ReadMix(const std::string& path);

// Root mean square of frames [nFirst, nFirst + nCount) of an interleaved stereo mix, 0..1.
double Rms(const std::vector<int16_t>& mix, size_t nFirst, size_t nCount);

// Frame index of the first sample whose magnitude exceeds nThreshold, or the frame count.
size_t FirstLoudFrame(const std::vector<int16_t>& mix, int nThreshold);

// Longest run of consecutive frames, between the first and the last loud frame, whose 5 ms
// neighbourhood stays below fLevel of full scale: a gap in a steady tone.
size_t LongestQuietRun(const std::vector<int16_t>& mix, double fLevel);

// A fresh private directory under the build's temporary space.
std::string MakePrivateDir(const char* szTag);

// Names in a directory that start with szPrefix.
std::vector<std::string> FilesWithPrefix(const std::string& dir, const char* szPrefix);

}  // namespace SoundFixture
