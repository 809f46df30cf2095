/*
 * Encodes generated stereo sound to Ogg Vorbis in memory, and captures and measures the raw mix
 * that SDL's disk driver writes to a file. The driver is chosen through environment variables, so
 * that step has to come before SDL opens its audio output. The capture is then polled until it is
 * long enough, loaded whole and passed to the measuring functions. Those treat the mix as
 * interleaved pairs, frame f being samples 2f and 2f+1. File and timeout failures come back as
 * false or an empty result.
 */
#include "ogg_tone.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SoundFixture {

namespace {

// Copies the page at once, because libogg keeps header and body in buffers of the stream that
// later calls reuse.
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

// The period is rounded to whole frames, so the pitch shifts slightly: 440 Hz gives 100 frames,
// which is 441 Hz. Half a second is then 220.5 periods, rounded to 221, or 22100 frames.
std::vector<uint8_t> OggTone(double fFrequency, double fSeconds, double fAmplitude) {
    const long nPeriod = std::lround(kRate / fFrequency);
    const long nPeriods = std::max(1L, std::lround(fSeconds * kRate / nPeriod));
    return OggSound(nPeriod * nPeriods, [&](long nFrame, int) {
        double t = static_cast<double>(nFrame % nPeriod) / nPeriod;
        return static_cast<float>(fAmplitude * std::sin(2.0 * M_PI * t));
    });
}

std::vector<uint8_t> OggSound(long nFrames, const std::function<float(long, int)>& sample) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, kRate, 0.6f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);

    std::vector<uint8_t> out;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing, unlike pageout, forces the header packets out now, so that audio data starts on a
    // fresh page as Vorbis requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

    const long kBlock = 1024;
    // The <= allows one extra pass with n == 0 to end the stream: 2500 frames go in as 1024, 1024,
    // 452 and then 0.
    for (long nDone = 0; nDone <= nFrames;) {
        long n = std::min(kBlock, nFrames - nDone);
        if (n == 0) {
            // Writing zero frames tells the encoder that the input is over, which releases its
            // remaining blocks and marks the last packet.
            vorbis_analysis_wrote(&vd, 0);
            nDone = nFrames + 1;
        } else {
            float** ppBuffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                ppBuffer[0][i] = sample(nDone + i, 0);
                ppBuffer[1][i] = sample(nDone + i, 1);
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            nDone += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) Append(out, page);
            }
        }
    }
    while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

    // The info is cleared last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

void UseDiskOutput(const std::string& path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
}

bool WaitForMix(const std::string& path, double fSeconds, int nTimeoutMs) {
    // A frame is 4 bytes, two 16-bit samples; 1.5 s is 66150 frames or 264600 bytes.
    const off_t nBytes = static_cast<off_t>(fSeconds * kRate) * 4;
    // The file is checked before the timeout, so even a zero timeout gets one look. A file that
    // does not exist yet just means more waiting.
    for (int nWaited = 0;; nWaited += 10) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size >= nBytes) return true;
        if (nWaited >= nTimeoutMs) return false;
        SDL_Delay(10);
    }
}

bool WaitUntil(bool (*pfnCondition)(uint32_t), uint32_t nArgument, int nTimeoutMs) {
    for (int nWaited = 0;; nWaited += 10) {
        if (pfnCondition(nArgument)) return true;
        if (nWaited >= nTimeoutMs) return false;
        SDL_Delay(10);
    }
}

std::vector<int16_t> ReadMix(const std::string& path) {
    std::vector<int16_t> mix;
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr) return mix;
    int16_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, sizeof(int16_t), 4096, pFile)) > 0) mix.insert(mix.end(), buffer, buffer + n);
    fclose(pFile);
    return mix;
}

double Rms(const std::vector<int16_t>& mix, size_t nFirst, size_t nCount) {
    // A range running past the end is cut there, and the mean covers only the frames that exist.
    size_t nEnd = std::min(mix.size() / 2, nFirst + nCount);
    if (nFirst >= nEnd) return 0.0;
    double fSum = 0.0;
    for (size_t i = nFirst * 2; i < nEnd * 2; ++i) fSum += static_cast<double>(mix[i]) * mix[i];
    return std::sqrt(fSum / static_cast<double>((nEnd - nFirst) * 2)) / 32768.0;
}

size_t FirstLoudFrame(const std::vector<int16_t>& mix, int nThreshold) {
    // Either channel can trigger: sample 7 is the right channel of frame 3.
    for (size_t i = 0; i < mix.size(); ++i)
        if (std::abs(mix[i]) > nThreshold) return i / 2;
    return mix.size() / 2;
}

size_t LongestQuietRun(const std::vector<int16_t>& mix, double fLevel) {
    const size_t nFrames = mix.size() / 2;
    const int nThreshold = static_cast<int>(fLevel * 32768.0);
    size_t nFirst = FirstLoudFrame(mix, nThreshold);
    size_t nLast = nFirst;
    for (size_t i = nFrames; i-- > nFirst;) {
        if (std::abs(mix[i * 2]) > nThreshold) {
            nLast = i;
            break;
        }
    }
    // A frame is quiet when no sample within 5 ms of it is loud.
    const size_t kReach = kRate / 200;
    size_t nLongest = 0, nRun = 0, nSinceLoud = kReach + 1;
    for (size_t i = nFirst; i <= nLast; ++i) {
        bool bLoud = std::abs(mix[i * 2]) > nThreshold || std::abs(mix[i * 2 + 1]) > nThreshold;
        nSinceLoud = bLoud ? 0 : nSinceLoud + 1;
        // Counting starts only once more than 220 frames (5 ms) have passed since a loud one, so a
        // tone's zero crossings do not count. A gap of 1000 quiet frames yields 780.
        nRun = nSinceLoud > kReach ? nRun + 1 : 0;
        nLongest = std::max(nLongest, nRun);
    }
    return nLongest;
}

std::string MakePrivateDir(const char* szTag) {
    const char* szBase = getenv("TMPDIR");
    std::string templ =
        std::string(szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp") + "/fellumbra-" + szTag + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
    return std::string(buffer.data());
}

std::vector<std::string> FilesWithPrefix(const std::string& dir, const char* szPrefix) {
    std::vector<std::string> names;
    DIR* pDir = opendir(dir.c_str());
    if (pDir == nullptr) return names;
    while (dirent* pEntry = readdir(pDir))
        if (strncmp(pEntry->d_name, szPrefix, strlen(szPrefix)) == 0) names.emplace_back(pEntry->d_name);
    closedir(pDir);
    return names;
}

}  // namespace SoundFixture
