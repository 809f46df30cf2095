// Sound synthesis. Every signal is built circularly: notes that ring past the end continue at the
// start, and filters and the reverb run over the loop twice, keeping the second pass, so their
// state at the start equals their state at the end.
#include "Sounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Runs a per-sample filter over a circular buffer twice and keeps the second pass.
template <typename F>
void Circular(std::vector<float>& x, F&& step) {
    const std::vector<float> in = x;
    for (size_t i = 0; i < in.size(); ++i) step(in[i]);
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
            i = (i + 1) % buf.size();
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
            i = (i + 1) % buf.size();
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

void AddReverb(Stereo& s, float wet, float room) {
    Reverb rl(0, room, 0.45f), rr(23, room, 0.45f);
    std::vector<float> mono(s.size());
    for (size_t i = 0; i < s.size(); ++i) mono[i] = s.l[i] + s.r[i];
    std::vector<float> wl = mono, wr = mono;
    Circular(wl, [&rl](float x) { return rl.Step(x); });
    Circular(wr, [&rr](float x) { return rr.Step(x); });
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = s.l[i] * (1 - wet * 0.5f) + wl[i] * wet;
        s.r[i] = s.r[i] * (1 - wet * 0.5f) + wr[i] * wet;
    }
}

double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A soft piano-like tone: a few slightly stretched partials, each decaying faster than the one
// below, a quick but rounded attack, panned by pitch. Written with wrap-around.
void AddPiano(Stereo& s, double startSec, int note, float velocity, double lengthSec) {
    const size_t n = s.size();
    const double f0 = MidiHz(note);
    const size_t start = static_cast<size_t>(startSec * kRate);
    const size_t len = static_cast<size_t>(std::min(lengthSec + 2.5, 7.0) * kRate);
    const float pan = std::clamp(0.5f + static_cast<float>(note - 66) / 40.0f, 0.15f, 0.85f);
    const float gl = std::sqrt(1 - pan), gr = std::sqrt(pan);
    const int partials = 6;
    double cr[partials], ci[partials], wr[partials], wi[partials];
    float amp[partials], decay[partials];
    for (int k = 0; k < partials; ++k) {
        const double f = f0 * (k + 1) * std::sqrt(1.0 + 0.0004 * (k + 1) * (k + 1));
        const double w = kTwoPi * f / kRate;
        cr[k] = 1.0;
        ci[k] = 0.0;
        wr[k] = std::cos(w);
        wi[k] = std::sin(w);
        amp[k] = f < 9000 ? velocity * 0.9f / static_cast<float>((k + 1) * (k + 1)) * (k == 1 ? 1.8f : 1.0f) : 0.0f;
        const float tau = static_cast<float>(2.2 * std::pow(220.0 / f0, 0.35)) / (1.0f + 0.7f * k);
        decay[k] = std::exp(-1.0f / (tau * kRate));
    }
    const size_t release = static_cast<size_t>(lengthSec * kRate);
    float env[partials];
    for (int k = 0; k < partials; ++k) env[k] = amp[k];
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
        v *= attack * damper;
        const size_t j = (start + i) % n;
        s.l[j] += v * gl;
        s.r[j] += v * gr;
    }
}

// A warm pad chord: detuned soft partials with slow swells, joined to the next chord.
void AddPad(Stereo& s, double startSec, double lengthSec, const std::vector<int>& notes) {
    const size_t n = s.size();
    const size_t start = static_cast<size_t>(startSec * kRate);
    const size_t len = static_cast<size_t>((lengthSec + 1.5) * kRate);
    const float fadeIn = 1.2f * kRate, fadeOut = 1.5f * kRate;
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
                    const float fi = std::min(1.0f, static_cast<float>(i) / fadeIn);
                    const float fo = std::min(1.0f, static_cast<float>(len - i) / fadeOut);
                    const float e = fi * fi * (3 - 2 * fi) * fo * fo * (3 - 2 * fo);
                    const float x = static_cast<float>(ci) * a * e;
                    const size_t j = (start + i) % n;
                    s.l[j] += x * gl;
                    s.r[j] += x * gr;
                }
            }
        }
}

}  // namespace

ArtEntry BuildMusic() {
    // A slow piece in A minor, 60 beats a minute, 36 bars of four beats: 2 min 24 s.
    const double beat = 1.0;
    const int bars = 36;
    Stereo s(static_cast<size_t>(bars * 4 * beat * kRate));
    // Chords as MIDI notes (pad voicing), each held for one bar; four phrases of nine bars.
    const std::vector<std::vector<int>> progression = {
        {57, 60, 64}, {53, 57, 60}, {48, 55, 64}, {55, 59, 62}, {57, 60, 64}, {50, 57, 62}, {52, 55, 59}, {53, 57, 60}, {52, 56, 59},
        {57, 60, 64}, {53, 57, 60}, {50, 53, 57}, {52, 55, 59}, {48, 52, 55}, {53, 57, 60}, {50, 53, 57}, {52, 56, 59}, {57, 60, 64},
        {53, 57, 60}, {48, 55, 64}, {55, 59, 62}, {52, 55, 60}, {50, 53, 57}, {55, 59, 62}, {48, 52, 55}, {52, 56, 59}, {57, 60, 64},
        {57, 60, 64}, {50, 53, 57}, {53, 57, 60}, {48, 52, 55}, {50, 53, 57}, {52, 55, 59}, {53, 57, 60}, {52, 56, 59}, {57, 60, 64},
    };
    const int scale[] = {57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81};
    Rng rng(2026);
    int melody = 7;  // index into the scale
    for (int bar = 0; bar < bars; ++bar) {
        const std::vector<int>& chord = progression[static_cast<size_t>(bar)];
        const double t0 = bar * 4 * beat;
        AddPad(s, t0, 4 * beat, chord);
        // Left hand: the root low, then a broken chord.
        AddPiano(s, t0, chord[0] - 12, 0.45f, 3.8);
        AddPiano(s, t0 + 1.0, chord[1], 0.22f, 1.8);
        AddPiano(s, t0 + 2.0, chord[2], 0.22f, 1.8);
        // Right hand: a sparse line moving by steps, resting often, landing on chord tones.
        const bool phraseEnd = bar % 9 == 8;
        double t = t0 + (rng.Uniform() < 0.5f ? 0.0 : 0.5);
        while (t < t0 + 4 * beat - 0.4) {
            const float r = rng.Uniform();
            if (r < 0.25f && !phraseEnd) {
                t += 0.5;
                continue;
            }
            const int step = static_cast<int>(rng.Next() % 5) - 2;
            melody = std::clamp(melody + step, 3, 13);
            int note = scale[melody];
            // Pull strong beats onto the chord.
            if (std::fmod(t - t0, 2.0) < 0.01) {
                int best = note, bestD = 99;
                for (int c : chord)
                    for (int o = 0; o <= 24; o += 12)
                        if (std::abs(c + o - note) < bestD) {
                            bestD = std::abs(c + o - note);
                            best = c + o;
                        }
                note = best;
            }
            const double dur = phraseEnd ? 4 * beat - (t - t0) : (rng.Uniform() < 0.6f ? 1.0 : 0.5);
            AddPiano(s, t, note, 0.35f + 0.15f * rng.Uniform(), dur);
            t += dur;
        }
    }
    AddReverb(s, 0.55f, 0.86f);
    // A gentle low cut keeps the pad from booming.
    for (std::vector<float>* ch : {&s.l, &s.r}) {
        OnePole lp(60.0f);
        Circular(*ch, [&lp](float x) { return x - lp.Low(x); });
    }
    Normalize(s, 0.7f);
    return {"music.ogg", EncodeVorbis(s, 0.3f, 0x46656C31)};
}

ArtEntry BuildRain() {
    Stereo s(static_cast<size_t>(12 * kRate));
    Rng rng(3001);
    // A hiss of many distant drops: noise shaped to a soft band.
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = rng.Range(-1, 1);
        s.r[i] = rng.Range(-1, 1);
    }
    for (std::vector<float>* ch : {&s.l, &s.r}) {
        OnePole lp1(5200.0f), lp2(5200.0f), hp(380.0f);
        Circular(*ch, [&](float x) {
            const float y = lp2.Low(lp1.Low(x));
            return (y - hp.Low(y)) * 0.35f;
        });
    }
    // Nearby drops: short ticks on leaves and the ground, placed with wrap-around.
    const size_t n = s.size();
    for (int d = 0; d < 2600; ++d) {
        const size_t at = static_cast<size_t>(rng.Uniform() * static_cast<float>(n));
        const float pan = rng.Uniform(), amp = 0.08f + 0.3f * rng.Uniform() * rng.Uniform();
        const float freq = 1800.0f + 3000.0f * rng.Uniform();
        const float tau = (0.002f + 0.006f * rng.Uniform()) * kRate;
        const double w = kTwoPi * freq / kRate;
        for (int i = 0; i < static_cast<int>(tau * 6); ++i) {
            const float v = static_cast<float>(std::sin(w * i)) * amp * std::exp(-i / tau) * rng.Range(0.6f, 1.0f);
            const size_t j = (at + static_cast<size_t>(i)) % n;
            s.l[j] += v * (1 - pan);
            s.r[j] += v * pan;
        }
    }
    Normalize(s, 0.6f);
    return {"rain.ogg", EncodeVorbis(s, 0.2f, 0x46656C32)};
}

ArtEntry BuildWaterfall() {
    Stereo s(static_cast<size_t>(10 * kRate));
    Rng rng(4001);
    for (size_t i = 0; i < s.size(); ++i) {
        s.l[i] = rng.Range(-1, 1);
        s.r[i] = rng.Range(-1, 1);
    }
    const size_t n = s.size();
    for (int c = 0; c < 2; ++c) {
        std::vector<float>& ch = c == 0 ? s.l : s.r;
        std::vector<float> rumble = ch, splash = ch;
        OnePole lr1(240.0f), lr2(240.0f);
        Circular(rumble, [&](float x) { return lr2.Low(lr1.Low(x)) * 3.5f; });
        OnePole ls(3800.0f), hs(700.0f);
        Circular(splash, [&](float x) {
            const float y = ls.Low(x);
            return y - hs.Low(y);
        });
        for (size_t i = 0; i < n; ++i) {
            // Slow swells, whole cycles per loop so the ends meet.
            const double t = static_cast<double>(i) / n;
            const float swell = 0.8f + 0.2f * static_cast<float>(std::sin(kTwoPi * (3 * t + c * 0.25))) +
                                0.1f * static_cast<float>(std::sin(kTwoPi * (7 * t + 0.4)));
            ch[i] = rumble[i] * 0.8f + splash[i] * 0.55f * swell;
        }
    }
    // Gurgles: short pitched bubbles.
    for (int b = 0; b < 400; ++b) {
        const size_t at = static_cast<size_t>(rng.Uniform() * static_cast<float>(n));
        const float f0 = 400.0f + 900.0f * rng.Uniform(), pan = rng.Uniform(), amp = 0.05f + 0.08f * rng.Uniform();
        const int len = static_cast<int>((0.02f + 0.04f * rng.Uniform()) * kRate);
        double ph = 0;
        for (int i = 0; i < len; ++i) {
            const float t = static_cast<float>(i) / len;
            ph += kTwoPi * f0 * (1.0f + 0.8f * t) / kRate;
            const float v = static_cast<float>(std::sin(ph)) * amp * std::sin(3.14159f * t);
            const size_t j = (at + static_cast<size_t>(i)) % n;
            s.l[j] += v * (1 - pan);
            s.r[j] += v * pan;
        }
    }
    Normalize(s, 0.65f);
    return {"water_wall.ogg", EncodeVorbis(s, 0.2f, 0x46656C33)};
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
