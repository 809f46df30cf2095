// Sound synthesis. Every signal is built circularly: notes that ring past the end continue at the
// start, and filters and the reverb run over the loop twice, keeping the second pass, so their
// state at the start equals their state at the end.
#include "Sounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>

#include "ArtCommon.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

std::vector<uint8_t> EncodeVorbis(const Stereo& s, float quality, int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, kRate, quality);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<uint8_t> out;
    auto append = [&out](const ogg_page& og) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    while (ogg_stream_flush(&os, &og) != 0) append(og);

    const size_t chunk = 1024;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min(chunk, s.size() - pos);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            std::memcpy(buf[0], s.l.data() + pos, n * sizeof(float));
            std::memcpy(buf[1], s.r.data() + pos, n * sizeof(float));
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    append(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &og) != 0) append(og);
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

void Normalize(Stereo& s, float peak) {
    float m = 1e-6f;
    for (size_t i = 0; i < s.size(); ++i) m = std::max({m, std::fabs(s.l[i]), std::fabs(s.r[i])});
    const float k = peak / m;
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] *= k;
        s.r[i] *= k;
    }
}

// Evens out the two channels' levels, so the mix sits in the middle.
void Balance(Stereo& s) {
    double el = 0, er = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        el += s.l[i] * s.l[i];
        er += s.r[i] * s.r[i];
    }
    if (el <= 0 || er <= 0) return;
    const float mid = static_cast<float>(std::sqrt(std::sqrt(el * er)));
    const float kl = mid / static_cast<float>(std::sqrt(el)), kr = mid / static_cast<float>(std::sqrt(er));
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] *= kl;
        s.r[i] *= kr;
    }
}

// Runs a per-sample filter over a circular buffer: first over its last `warm` samples (all of it
// by default), so the filter enters the start in the state the end leaves it in, then over the
// whole buffer. A warm-up a few times longer than the filter's memory is as good as a full pass.
template <typename F>
void Circular(std::vector<float>& x, F&& step, size_t warm = SIZE_MAX) {
    const std::vector<float> in = x;
    for (size_t i = in.size() - std::min(warm, in.size()); i < in.size(); ++i) step(in[i]);
    for (size_t i = 0; i < in.size(); ++i) x[i] = step(in[i]);
}

struct OnePole {
    float a, z = 0;
    explicit OnePole(float cutoff) : a(1.0f - std::exp(static_cast<float>(-kTwoPi) * cutoff / kRate)) {}
    float Low(float x) { return z += a * (x - z); }
};

// A small plate-like reverb: parallel combs with damping, then allpasses; different lengths
// per side give width.
struct Reverb {
    struct Comb {
        std::vector<float> buf;
        size_t i = 0;
        float fb, damp, z = 0;
        float Step(float x) {
            const float y = buf[i];
            z = y * (1 - damp) + z * damp;
            buf[i] = x + z * fb;
            if (++i == buf.size()) i = 0;
            return y;
        }
    };
    struct Allpass {
        std::vector<float> buf;
        size_t i = 0;
        float Step(float x) {
            const float b = buf[i];
            const float y = -x + b;
            buf[i] = x + b * 0.5f;
            if (++i == buf.size()) i = 0;
            return y;
        }
    };
    std::vector<Comb> combs;
    std::vector<Allpass> alls;
    Reverb(int spread, float room, float damp) {
        for (int len : {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116}) {
            Comb c;
            c.buf.assign(static_cast<size_t>(len + spread) * 3 / 2, 0.0f);
            c.fb = room;
            c.damp = damp;
            combs.push_back(std::move(c));
        }
        for (int len : {556, 441, 341, 225}) {
            Allpass a;
            a.buf.assign(static_cast<size_t>(len + spread), 0.0f);
            alls.push_back(std::move(a));
        }
    }
    float Step(float x) {
        float y = 0;
        for (Comb& c : combs) y += c.Step(x * 0.015f);
        for (Allpass& a : alls) y = a.Step(y);
        return y;
    }
};

// The reverb's tail falls by 60 dB in well under three seconds: ten seconds of warm-up settle it.
void AddReverb(Stereo& s, float wet, float room) {
    Reverb rl(0, room, 0.45f), rr(23, room, 0.45f);
    std::vector<float> mono(s.size());
    for (size_t i = 0; i < s.size(); ++i) mono[i] = s.l[i] + s.r[i];
    std::vector<float> wl = mono, wr = mono;
    const size_t warm = 10 * kRate;
    // The two sides are independent: the left one on a thread of its own.
    std::thread left([&] {
        Circular(
            wl, [&rl](float x) { return rl.Step(x); }, warm);
    });
    Circular(
        wr, [&rr](float x) { return rr.Step(x); }, warm);
    left.join();
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = s.l[i] * (1 - wet * 0.5f) + wl[i] * wet;
        s.r[i] = s.r[i] * (1 - wet * 0.5f) + wr[i] * wet;
    }
}

double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A soft piano-like tone at unit velocity, mono: a few slightly stretched partials, each decaying
// faster than the one below, a quick but rounded attack, damped after `lengthSec`.
std::vector<float> PianoTone(int note, double lengthSec) {
    const double f0 = MidiHz(note);
    const size_t len = static_cast<size_t>(std::min(lengthSec + 2.5, 7.0) * kRate);
    const int partials = 10;
    double cr[partials], ci[partials], wr[partials], wi[partials];
    float amp[partials], decay[partials];
    for (int k = 0; k < partials; ++k) {
        const double f = f0 * (k + 1) * std::sqrt(1.0 + 0.0004 * (k + 1) * (k + 1));
        const double w = kTwoPi * f / kRate;
        cr[k] = 1.0;
        ci[k] = 0.0;
        wr[k] = std::cos(w);
        wi[k] = std::sin(w);
        amp[k] = f < 12000 ? 0.9f / std::pow(static_cast<float>(k + 1), 1.7f) * (k == 1 ? 1.5f : 1.0f) : 0.0f;
        const float tau = static_cast<float>(2.2 * std::pow(220.0 / f0, 0.35)) / (1.0f + 0.7f * k);
        decay[k] = std::exp(-1.0f / (tau * kRate));
    }
    const size_t release = static_cast<size_t>(lengthSec * kRate);
    float env[partials];
    for (int k = 0; k < partials; ++k) env[k] = amp[k];
    std::vector<float> out(len);
    for (size_t i = 0; i < len; ++i) {
        float v = 0;
        for (int k = 0; k < partials; ++k) {
            const double r = cr[k] * wr[k] - ci[k] * wi[k];
            ci[k] = cr[k] * wi[k] + ci[k] * wr[k];
            cr[k] = r;
            v += static_cast<float>(ci[k]) * env[k];
            env[k] *= decay[k];
        }
        if ((i & 1023) == 0)
            for (int k = 0; k < partials; ++k) {  // keep the rotation on the unit circle
                const double m = 1.0 / std::sqrt(cr[k] * cr[k] + ci[k] * ci[k]);
                cr[k] *= m;
                ci[k] *= m;
            }
        const float attack = std::min(1.0f, static_cast<float>(i) / (0.006f * kRate));
        const float damper = i > release ? std::exp(-static_cast<float>(i - release) / (0.35f * kRate)) : 1.0f;
        out[i] = v * attack * damper;
    }
    return out;
}

// A warm pad chord, stereo: detuned soft partials with slow swells, overlapping the next chord.
Stereo PadChord(double lengthSec, const std::vector<int>& notes) {
    const size_t len = static_cast<size_t>((lengthSec + 1.5) * kRate);
    Stereo out(len);
    const float fadeIn = 1.2f * kRate, fadeOut = 1.5f * kRate;
    std::vector<float> env(len);
    for (size_t i = 0; i < len; ++i) {
        const float fi = std::min(1.0f, static_cast<float>(i) / fadeIn);
        const float fo = std::min(1.0f, static_cast<float>(len - i) / fadeOut);
        env[i] = fi * fi * (3 - 2 * fi) * fo * fo * (3 - 2 * fo);
    }
    for (size_t v = 0; v < notes.size(); ++v)
        for (int d = -1; d <= 1; ++d) {
            const double f = MidiHz(notes[v]) * (1.0 + d * 0.0025);
            const float pan = d == 0 ? 0.5f : (d < 0 ? 0.3f : 0.7f);
            const float gl = std::sqrt(1 - pan), gr = std::sqrt(pan);
            for (int k = 1; k <= 3; ++k) {
                const double w = kTwoPi * f * k / kRate;
                double cr = std::cos(v * 1.3 + d), ci = std::sin(v * 1.3 + d);
                const double wr = std::cos(w), wi = std::sin(w);
                const float a = 0.05f / (k * k);
                for (size_t i = 0; i < len; ++i) {
                    const double r = cr * wr - ci * wi;
                    ci = cr * wi + ci * wr;
                    cr = r;
                    if ((i & 1023) == 0) {
                        const double m = 1.0 / std::sqrt(cr * cr + ci * ci);
                        cr *= m;
                        ci *= m;
                    }
                    const float x = static_cast<float>(ci) * a * env[i];
                    out.l[i] += x * gl;
                    out.r[i] += x * gr;
                }
            }
        }
    return out;
}

// The piece repeats its notes and chords many times: each distinct tone is rendered once and
// mixed in wherever it sounds, with wrap-around at the end of the loop.
struct ToneCache {
    std::map<std::pair<int, long>, std::vector<float>> piano;
    std::map<std::pair<std::vector<int>, long>, Stereo> pads;
};

long Millis(double sec) { return std::lround(sec * 1000.0); }

// Calls mix(i, j) for the samples i < len of a sound that starts at `start`: j is where sample i
// lands in the loop, wrapping round its end (kept free of a division per sample).
template <typename F>
void MixWrapped(const Stereo& s, size_t start, size_t len, F&& mix) {
    const size_t n = s.size();
    size_t j = start % n;
    for (size_t i = 0; i < len; ++i) {
        mix(i, j);
        if (++j == n) j = 0;
    }
}

void AddPiano(Stereo& s, ToneCache& cache, double startSec, int note, float velocity, double lengthSec) {
    auto key = std::make_pair(note, Millis(lengthSec));
    auto it = cache.piano.find(key);
    if (it == cache.piano.end()) it = cache.piano.emplace(key, PianoTone(note, key.second / 1000.0)).first;
    const std::vector<float>& tone = it->second;
    const float pan = std::clamp(0.5f + static_cast<float>(note - 58) / 44.0f, 0.15f, 0.85f);
    const float gl = std::sqrt(1 - pan) * velocity, gr = std::sqrt(pan) * velocity;
    MixWrapped(s, static_cast<size_t>(startSec * kRate), tone.size(), [&](size_t i, size_t j) {
        s.l[j] += tone[i] * gl;
        s.r[j] += tone[i] * gr;
    });
}

void AddPad(Stereo& s, ToneCache& cache, double startSec, double lengthSec, const std::vector<int>& notes) {
    auto key = std::make_pair(notes, Millis(lengthSec));
    auto it = cache.pads.find(key);
    if (it == cache.pads.end()) it = cache.pads.emplace(key, PadChord(key.second / 1000.0, notes)).first;
    const Stereo& pad = it->second;
    MixWrapped(s, static_cast<size_t>(startSec * kRate), pad.size(), [&](size_t i, size_t j) {
        s.l[j] += pad.l[i];
        s.r[j] += pad.r[i];
    });
}

// One section of the piece: its tempo, metre, chords (one a bar, pad voicing), the scale the
// melody walks and how busy the accompaniment is.
struct Section {
    double bpm;
    int beatsPerBar;
    std::vector<std::vector<int>> chords;
    std::vector<int> scale;
    int pattern;  // 0 sparse, 1 broken chord on each beat, 2 flowing half beats
    float melodyRest;
};

// Adds one section from `t0` seconds; returns its end.
double AddSection(Stereo& s, ToneCache& cache, double t0, const Section& sec, Rng& rng, int* melody) {
    const double beat = 60.0 / sec.bpm;
    const int bpb = sec.beatsPerBar;
    const int top = static_cast<int>(sec.scale.size()) - 2;
    for (size_t bar = 0; bar < sec.chords.size(); ++bar) {
        const std::vector<int>& chord = sec.chords[bar];
        const double b0 = t0 + static_cast<double>(bar) * bpb * beat;
        const double barLen = bpb * beat;
        AddPad(s, cache, b0, barLen, chord);
        // Left hand: the root low, then the chord broken as the section asks.
        AddPiano(s, cache, b0, chord[0] - 12, 0.45f, barLen * 0.95);
        if (sec.pattern == 0) {
            AddPiano(s, cache, b0 + beat, chord[1], 0.22f, 1.8 * beat);
            AddPiano(s, cache, b0 + 2 * beat, chord[2], 0.22f, 1.8 * beat);
        } else {
            const int steps = sec.pattern == 1 ? bpb : 2 * bpb;
            const double dt = barLen / steps;
            for (int k = 1; k < steps; ++k) {
                const int note = chord[static_cast<size_t>((k - 1) % 3)] + (k >= 4 ? 12 : 0);
                AddPiano(s, cache, b0 + k * dt, note, 0.16f + 0.04f * rng.Uniform(), 2.5 * dt);
            }
        }
        // Right hand: a line moving by steps, resting now and then, landing on chord tones on the
        // strong beats; the last bar of a phrase holds one long note.
        const bool phraseEnd = bar % 4 == 3 || bar + 1 == sec.chords.size();
        double t = b0 + (rng.Uniform() < 0.5f ? 0.0 : 0.5 * beat);
        while (t < b0 + barLen - 0.4 * beat) {
            if (rng.Uniform() < sec.melodyRest && !phraseEnd) {
                t += 0.5 * beat;
                continue;
            }
            const int step = static_cast<int>(rng.Next() % 5) - 2;
            *melody = std::clamp(*melody + step, 2, top);
            int note = sec.scale[static_cast<size_t>(*melody)];
            if (std::fmod((t - b0) / beat, 2.0) < 0.01 || phraseEnd) {
                int best = note, bestD = 99;
                for (int c : chord)
                    for (int o = 0; o <= 24; o += 12)
                        if (std::abs(c + o - note) < bestD) {
                            bestD = std::abs(c + o - note);
                            best = c + o;
                        }
                note = best;
            }
            const double dur = phraseEnd ? b0 + barLen - t : (rng.Uniform() < 0.6f ? beat : 0.5 * beat);
            AddPiano(s, cache, t, note, 0.33f + 0.15f * rng.Uniform(), dur);
            t += dur;
        }
    }
    return t0 + static_cast<double>(sec.chords.size()) * bpb * beat;
}

}  // namespace

ArtEntry BuildMusic() {
    // Six sections, 6 min 32 s in all, each in its own key and tempo, every one ending on a chord
    // that leads into the next; the last leads back into the first, so the loop closes musically.
    const std::vector<int> aMinor = {45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62,
                                     64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81};
    const std::vector<int> cMajor = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81};
    const std::vector<int> dMinor = {50, 52, 53, 55, 57, 58, 60, 62, 64, 65, 67, 69, 70, 72, 74, 76, 77, 79};
    const std::vector<int> eMinor = {52, 54, 55, 57, 59, 60, 62, 64, 66, 67, 69, 71, 72, 74, 76, 78, 79};
    const std::vector<int> gMajor = {55, 57, 59, 60, 62, 64, 66, 67, 69, 71, 72, 74, 76, 78, 79, 81};
    const std::vector<Section> piece = {
        // A minor, 60 a minute: the opening, sparse.
        {60,
         4,
         {{57, 60, 64},
          {53, 57, 60},
          {48, 55, 64},
          {55, 59, 62},
          {57, 60, 64},
          {50, 57, 62},
          {52, 55, 59},
          {53, 57, 60},
          {57, 60, 64},
          {53, 57, 60},
          {50, 53, 57},
          {52, 56, 59},
          {53, 57, 60},
          {50, 53, 57},
          {48, 52, 55},
          {55, 59, 62}},
         aMinor,
         0,
         0.25f},
        // C major, 72 a minute in three: a gentle swaying waltz.
        {72,
         3,
         {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}, {57, 60, 64}, {53, 57, 60},
          {50, 53, 57}, {55, 59, 62}, {48, 52, 55}, {52, 55, 59}, {53, 57, 60}, {48, 52, 55},
          {50, 53, 57}, {55, 59, 62}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}, {53, 57, 60},
          {57, 60, 64}, {52, 55, 59}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}, {57, 61, 64}},
         cMajor,
         1,
         0.2f},
        // D minor, 54 a minute: a slow chorale.
        {54,
         4,
         {{50, 53, 57},
          {46, 50, 53},
          {48, 52, 55},
          {53, 57, 60},
          {50, 53, 57},
          {55, 58, 62},
          {57, 61, 64},
          {50, 53, 57},
          {46, 50, 53},
          {53, 57, 60},
          {55, 58, 62},
          {57, 61, 64},
          {50, 53, 57},
          {48, 52, 55},
          {52, 55, 59},
          {59, 62, 66}},
         dMinor,
         0,
         0.35f},
        // E minor, 66 a minute: flowing broken chords.
        {66,
         4,
         {{52, 55, 59}, {48, 52, 55}, {55, 59, 62}, {50, 54, 57}, {52, 55, 59}, {57, 60, 64}, {59, 62, 66},
          {52, 55, 59}, {48, 52, 55}, {50, 54, 57}, {55, 59, 62}, {52, 55, 59}, {57, 60, 64}, {48, 52, 55},
          {59, 63, 66}, {52, 55, 59}, {57, 60, 64}, {50, 54, 57}, {48, 52, 55}, {50, 54, 57}},
         eMinor,
         2,
         0.15f},
        // G major, 80 a minute: lighter, brighter.
        {80,
         4,
         {{55, 59, 62}, {52, 55, 59}, {48, 52, 55}, {50, 54, 57}, {55, 59, 62}, {47, 50, 55}, {48, 52, 55},
          {50, 54, 57}, {52, 55, 59}, {48, 52, 55}, {55, 59, 62}, {50, 54, 57}, {48, 52, 55}, {55, 59, 62},
          {45, 48, 52}, {50, 54, 57}, {55, 59, 62}, {48, 52, 55}, {50, 54, 57}, {52, 56, 59}},
         gMajor,
         1,
         0.2f},
        // A minor again, 60 a minute, ending on E major, which leads into the opening.
        {60,
         4,
         {{57, 60, 64},
          {53, 57, 60},
          {50, 53, 57},
          {52, 55, 59},
          {48, 52, 55},
          {53, 57, 60},
          {50, 53, 57},
          {52, 56, 59},
          {57, 60, 64},
          {50, 53, 57},
          {53, 57, 60},
          {48, 52, 55},
          {50, 53, 57},
          {52, 55, 59},
          {53, 57, 60},
          {52, 56, 59}},
         aMinor,
         0,
         0.3f},
    };
    double total = 0;
    for (const Section& sec : piece) total += static_cast<double>(sec.chords.size()) * sec.beatsPerBar * 60.0 / sec.bpm;
    Stereo s(static_cast<size_t>(total * kRate));
    Rng rng(2026);
    int melody = 7;
    double t = 0;
    ToneCache cache;
    for (const Section& sec : piece) t = AddSection(s, cache, t, sec, rng, &melody);
    AddReverb(s, 0.55f, 0.86f);
    // A gentle low cut keeps the pad from booming, and a lift above 1.5 kHz brings out the attack
    // and the upper partials of the piano, so the piece sounds present rather than muffled.
    for (std::vector<float>* ch : {&s.l, &s.r}) {
        OnePole lp(60.0f), air(1500.0f);
        Circular(
            *ch,
            [&](float x) {
                const float y = x - lp.Low(x);
                return y + 1.6f * (y - air.Low(y));
            },
            2 * kRate);
    }
    Balance(s);
    Normalize(s, 0.7f);
    return {"music.ogg", EncodeVorbis(s, 0.3f, 0x46656C31)};
}

namespace {

// A two-pole resonator: a band around `freq` about `bandwidth` Hz wide, unit gain at its peak.
struct Resonator {
    float a1, a2, g, y1 = 0, y2 = 0;
    Resonator(float freq, float bandwidth) {
        const float r = std::exp(-static_cast<float>(kTwoPi) * 0.5f * bandwidth / kRate);
        const float w = static_cast<float>(kTwoPi) * freq / kRate;
        a1 = 2 * r * std::cos(w);
        a2 = -r * r;
        g = (1 - r) * std::sqrt(1 - 2 * r * std::cos(2 * w) + r * r);
    }
    float Step(float x) {
        const float y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Adds `len` samples of `make(i)` at `at`, panned, wrapping round the loop.
template <typename F>
void AddEvent(Stereo& s, size_t at, int len, float pan, F&& make) {
    const size_t n = s.size();
    const float gl = std::sqrt(1 - pan), gr = std::sqrt(pan);
    for (int i = 0; i < len; ++i) {
        const float v = make(i);
        const size_t j = (at + static_cast<size_t>(i)) % n;
        s.l[j] += v * gl;
        s.r[j] += v * gr;
    }
}

}  // namespace

ArtEntry BuildRain() {
    Stereo s(static_cast<size_t>(16 * kRate));
    const size_t n = s.size();
    Rng rng(3001);
    // The wash of rain all around: a low body of drops on the ground and the water, and a hiss of
    // distant drops above it; both swell gently, in whole cycles of the loop.
    Stereo body(n), hiss(n);
    for (size_t i = 0; i < n; ++i) {
        body.l[i] = rng.Range(-1, 1);
        body.r[i] = rng.Range(-1, 1);
        hiss.l[i] = rng.Range(-1, 1);
        hiss.r[i] = rng.Range(-1, 1);
    }
    for (int c = 0; c < 2; ++c) {
        std::vector<float>& b = c == 0 ? body.l : body.r;
        std::vector<float>& h = c == 0 ? hiss.l : hiss.r;
        OnePole b1(220.0f), b2(220.0f), bh(40.0f);
        Circular(b, [&](float x) {
            const float y = b2.Low(b1.Low(x));
            return y - bh.Low(y);
        });
        OnePole h1(7500.0f), h2(7500.0f), hh(900.0f);
        Circular(h, [&](float x) {
            const float y = h2.Low(h1.Low(x));
            return y - hh.Low(y);
        });
        std::vector<float>& out = c == 0 ? s.l : s.r;
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const float swell = 1.0f + 0.15f * static_cast<float>(std::sin(kTwoPi * (2 * t + 0.3 * c)));
            out[i] = (b[i] * 3.2f + h[i] * 0.45f) * swell;
        }
    }
    // The patter: thousands of small impacts on leaves, ground and water, each a short burst of
    // noise rung through a broad band, most of them faint and a few close and loud.
    for (int d = 0; d < 16 * 1500; ++d) {
        const size_t at = static_cast<size_t>(rng.Uniform() * static_cast<float>(n));
        const bool leaf = rng.Uniform() < 0.3f;
        const float freq = leaf ? 350.0f * std::exp(rng.Range(0.0f, 1.4f)) : 1100.0f * std::exp(rng.Range(0.0f, 2.1f));
        Resonator res(freq, freq * rng.Range(0.5f, 1.1f));
        const float amp = 0.9f * std::exp(-rng.Range(0.0f, 5.0f)) * (leaf ? 1.4f : 1.0f);
        const float tau = (leaf ? rng.Range(0.0015f, 0.004f) : rng.Range(0.0003f, 0.0015f)) * kRate;
        const float pan = rng.Uniform();
        Rng noise(static_cast<uint64_t>(d) + 77);
        AddEvent(s, at, static_cast<int>(tau * 7), pan, [&](int i) {
            const float burst = i < static_cast<int>(tau * 2) ? noise.Range(-1, 1) * std::exp(-i / tau) : 0.0f;
            return res.Step(burst) * amp * 9.0f;
        });
    }
    // Drips: a drop falling into water rings a small bubble whose pitch rises as it closes, with a
    // soft knock under it; a drop from a leaf onto a leaf gives a short low tock.
    for (int d = 0; d < 26; ++d) {
        const size_t at = static_cast<size_t>(rng.Uniform() * static_cast<float>(n));
        const float pan = rng.Range(0.1f, 0.9f), amp = rng.Range(0.12f, 0.3f);
        if (rng.Uniform() < 0.65f) {
            const float f0 = rng.Range(650.0f, 1400.0f), rise = rng.Range(0.6f, 1.1f);
            const float glide = rng.Range(0.012f, 0.03f) * kRate, tau = rng.Range(0.008f, 0.02f) * kRate;
            Resonator knock(rng.Range(140.0f, 260.0f), 90.0f);
            Rng noise(static_cast<uint64_t>(d) + 991);
            double phase = 0;
            AddEvent(s, at, static_cast<int>(tau * 8), pan, [&](int i) {
                phase += kTwoPi * f0 * std::exp(rise * std::min(1.0f, i / glide)) / kRate;
                const float attack = std::min(1.0f, i / (0.001f * kRate));
                const float bubble = static_cast<float>(std::sin(phase)) * std::exp(-i / tau) * attack;
                const float thump = knock.Step(i < 60 ? noise.Range(-1, 1) : 0.0f) * 16.0f;
                return (bubble + thump) * amp;
            });
        } else {
            Resonator tock(rng.Range(380.0f, 700.0f), 120.0f);
            Rng noise(static_cast<uint64_t>(d) + 1777);
            AddEvent(s, at, static_cast<int>(0.05f * kRate), pan,
                     [&](int i) { return tock.Step(i < 40 ? noise.Range(-1, 1) : 0.0f) * amp * 14.0f; });
        }
    }
    Normalize(s, 0.6f);
    return {"rain.ogg", EncodeVorbis(s, 0.2f, 0x46656C32)};
}

namespace {

// Scales both channels so that their mean level is `dbfs` (relative to full scale).
void NormalizeRms(Stereo& s, float dbfs) {
    double e = 0;
    for (size_t i = 0; i < s.size(); ++i) e += 0.5 * (s.l[i] * s.l[i] + s.r[i] * s.r[i]);
    const float k =
        std::pow(10.0f, dbfs / 20.0f) / static_cast<float>(std::sqrt(e / static_cast<double>(s.size()) + 1e-20));
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] *= k;
        s.r[i] *= k;
    }
}

// A slowly wandering gain around 1 that never repeats within the loop: random values every
// `stepSec` seconds, joined smoothly and wrapped round the end of the loop.
std::vector<float> Wander(size_t n, float stepSec, float depth, Rng& rng) {
    const size_t step = static_cast<size_t>(stepSec * kRate);
    const size_t points = std::max<size_t>(2, n / step);
    std::vector<float> knots(points);
    for (float& k : knots) k = rng.Range(-1.0f, 1.0f);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) * static_cast<float>(points) / static_cast<float>(n);
        const size_t a = static_cast<size_t>(t) % points, b = (a + 1) % points;
        const float f = t - std::floor(t), w = f * f * (3 - 2 * f);
        out[i] = 1.0f + depth * (knots[a] + (knots[b] - knots[a]) * w);
    }
    return out;
}

}  // namespace

// The roar of water falling onto rock and into the pool: broadband noise with its body at a few
// hundred hertz, the thunder of the drop below it and a thinner wash of spray above, roughened by
// thousands of overlapping splashes. The level wanders a little at random, so the 24-second loop
// has no swell that comes round again.
ArtEntry BuildWaterfall() {
    const size_t n = static_cast<size_t>(24 * kRate);
    Stereo s(n);
    Rng rng(4001);
    // Half of each side's noise is shared, so the roar is wide but holds together in the middle.
    std::vector<float> shared(n);
    for (float& v : shared) v = rng.Range(-1, 1);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> white(n);
        for (size_t i = 0; i < n; ++i) white[i] = 0.6f * shared[i] + 0.8f * rng.Range(-1, 1);
        std::vector<float> thunder = white, body = white, wash = white, spray = white;
        OnePole t1(170.0f), t2(170.0f), t3(170.0f), th(35.0f);
        Circular(thunder, [&](float x) {
            const float y = t3.Low(t2.Low(t1.Low(x)));
            return y - th.Low(y);
        });
        Resonator b1(360.0f, 520.0f), b4(760.0f, 700.0f);
        OnePole b2(1100.0f), b3(1100.0f);
        Circular(body, [&](float x) { return b3.Low(b2.Low(b1.Step(x) + 0.55f * b4.Step(x))); });
        OnePole w1(1500.0f), w2(1500.0f), wh(350.0f);
        Circular(wash, [&](float x) {
            const float y = w2.Low(w1.Low(x));
            return y - wh.Low(y);
        });
        OnePole sh(3000.0f), s1(6000.0f), s2(6000.0f);
        Circular(spray, [&](float x) { return s2.Low(s1.Low(x - sh.Low(x))); });
        const std::vector<float> swayLow = Wander(n, 1.7f, 0.12f, rng), swayHigh = Wander(n, 0.9f, 0.18f, rng);
        std::vector<float>& out = c == 0 ? s.l : s.r;
        for (size_t i = 0; i < n; ++i)
            out[i] =
                (thunder[i] * 1.1f + body[i] * 2.4f) * swayLow[i] + (wash[i] * 1.9f + spray[i] * 0.32f) * swayHigh[i];
    }
    // Splashes: short bursts of noise rung through bands from the body up to the splash, most of
    // them faint, scattered at random so that none comes round at a fixed period.
    for (int d = 0; d < 24 * 260; ++d) {
        const size_t at = static_cast<size_t>(rng.Uniform() * static_cast<float>(n));
        const float freq = 180.0f * std::exp(rng.Range(0.0f, 2.2f));
        Resonator res(freq, freq * rng.Range(0.6f, 1.2f));
        const float amp = 0.5f * std::exp(-rng.Range(0.0f, 4.0f));
        const float tau = rng.Range(0.004f, 0.02f) * kRate;
        const float pan = rng.Range(0.2f, 0.8f);
        Rng noise(static_cast<uint64_t>(d) + 4242);
        AddEvent(s, at, static_cast<int>(tau * 6), pan, [&](int i) {
            const float burst = noise.Range(-1, 1) * std::exp(-i / tau) * std::min(1.0f, i / (0.002f * kRate));
            return res.Step(burst) * amp;
        });
    }
    NormalizeRms(s, -22.0f);
    return {"water_wall.ogg", EncodeVorbis(s, 0.1f, 0x46656C33)};
}

long long OggFrames(const std::vector<uint8_t>& ogg) {
    long long last = 0;
    for (size_t i = 0; i + 14 <= ogg.size(); ++i)
        if (ogg[i] == 'O' && ogg[i + 1] == 'g' && ogg[i + 2] == 'g' && ogg[i + 3] == 'S') {
            long long g = 0;
            for (int k = 7; k >= 0; --k) g = (g << 8) | ogg[i + 6 + static_cast<size_t>(k)];
            if (g > 0) last = g;
        }
    return last;
}
