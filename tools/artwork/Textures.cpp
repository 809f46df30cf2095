// Texture recipes: wet autumn ground, bark, foliage, grass, water, sky, glyphs, caustics and
// ripples. Every texture tiles on its own square unless it is a card or a sprite.
#include "Textures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <thread>

namespace {

constexpr float kPi = 3.14159265f;

// The autumn palette.
const Rgb kSoilWet = {0.105f, 0.085f, 0.065f};
const Rgb kSoil = {0.20f, 0.155f, 0.11f};
const Rgb kOchre = {0.74f, 0.52f, 0.17f};
const Rgb kYellow = {0.84f, 0.66f, 0.22f};
const Rgb kRed = {0.60f, 0.17f, 0.07f};
const Rgb kRust = {0.55f, 0.29f, 0.09f};
const Rgb kBrownLeaf = {0.36f, 0.22f, 0.10f};
const Rgb kBarkGrey = {0.37f, 0.36f, 0.34f};
const Rgb kGrass = {0.29f, 0.35f, 0.15f};
const Rgb kGrassDry = {0.50f, 0.47f, 0.24f};

Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Rgb LeafColour(Rng& rng, float wet) {
    const Rgb choices[] = {kOchre, kYellow, kRed, kRust, kBrownLeaf, kOchre, kRust};
    Rgb c = choices[rng.Next() % 7];
    c = Mix(c, choices[rng.Next() % 7], rng.Range(0.0f, 0.5f));
    return Scale(c, rng.Range(0.8f, 1.05f) * (1.0f - wet * 0.45f));
}

// Signed outline of a leaf in its own frame (x along the blade from -1 at the stem to 1 at the
// tip): below 0 inside. Kind 0 is a pointed oval, kind 1 a lobed leaf, kind 2 a broad leaf
// with rounded wavy lobes along its sides.
float LeafField(float x, float y, int kind) {
    if (kind == 2) {
        if (x < -1.0f || x > 1.0f) return 1.0f;
        const float t = (x + 1.0f) * 0.5f;
        const float hw =
            0.62f * std::pow(std::sin(kPi * std::pow(t, 0.8f)), 0.7f) * (0.8f + 0.2f * std::cos(t * 5.0f * 2 * kPi));
        return std::fabs(y) - hw;
    }
    if (kind == 0) {
        if (x < -1.0f || x > 1.0f) return 1.0f;
        const float t = (x + 1.0f) * 0.5f;
        const float hw = 0.42f * std::pow(std::sin(kPi * t), 0.75f) * (1.0f - 0.25f * t);
        return std::fabs(y) - hw;
    }
    const float r = std::sqrt(x * x + y * y);
    const float a = std::atan2(y, x);
    // Pointed lobes with small teeth, rounded bays between them; the lobe by the stem is
    // smaller, so the leaf reads as a leaf rather than a star.
    const float side = 1.0f - 0.3f * Smooth(1.6f, 2.8f, std::fabs(a));
    const float lobes = (0.6f + 0.33f * std::pow(1.0f - std::fabs(std::sin(2.5f * a)), 0.9f)) * side +
                        0.05f * (1.0f - std::fabs(std::sin(7.5f * a)));
    // The stem side (angle near pi) is indented.
    const float notch = 0.25f * Smooth(2.4f, kPi, std::fabs(a));
    return r - (lobes - notch);
}

// Draws one leaf with a soft one-pixel edge, a midrib, a light gradient and speckles.
void DrawLeaf(Image& img, float cx, float cy, float size, float angle, Rgb colour, int kind, bool wrap,
              float alpha = 1.0f, uint32_t seed = 1) {
    const float ca = std::cos(angle), sa = std::sin(angle);
    const int r = static_cast<int>(size + 2);
    const Rgb vein = Scale(colour, 0.7f);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const float px = (dx + 0.5f + std::floor(cx) - cx) / size, py = (dy + 0.5f + std::floor(cy) - cy) / size;
            const float lx = px * ca + py * sa, ly = -px * sa + py * ca;
            const float f = LeafField(lx, ly, kind);
            const float cover = Clamp01(0.5f - f * size);
            if (cover <= 0.0f) continue;
            const float speck = PeriodicNoise(lx * 6 + 20, ly * 6 + 20, 64, static_cast<int>(seed));
            Rgb c = Scale(colour, 0.82f + 0.3f * speck + 0.1f * lx);
            const float rib =
                Clamp01(1.0f - std::fabs(ly) * size / 0.9f) * (kind == 0 ? Smooth(-1.0f, -0.6f, lx) : 1.0f);
            c = Mix(c, vein, rib * 0.6f);
            if (kind == 1) {
                // Veins fanning out from the stem.
                const float a = std::atan2(ly, lx);
                const float fan = std::fabs(std::sin(a * 2.5f));
                c = Mix(c, vein, Clamp01(1.0f - fan * size * std::sqrt(lx * lx + ly * ly) / 1.2f) * 0.5f);
            }
            img.Blend(static_cast<int>(std::floor(cx)) + dx, static_cast<int>(std::floor(cy)) + dy, c, cover * alpha,
                      wrap);
        }
}

// Leaf litter scattered over a tiling ground.
void ScatterLeaves(Image& img, int count, float minSize, float maxSize, float wet, uint64_t seed, float alpha = 1.0f) {
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        const float x = rng.Range(0, static_cast<float>(img.w)), y = rng.Range(0, static_cast<float>(img.h));
        const float size = rng.Range(minSize, maxSize);
        const float angle = rng.Range(0, 2 * kPi);
        const float pick = rng.Uniform();
        const int kind = pick < 0.3f ? 1 : (pick < 0.65f ? 0 : 2);
        const Rgb c = LeafColour(rng, wet * rng.Range(0.5f, 1.0f));
        DrawLeaf(img, x, y, size, angle, c, kind, true, alpha * rng.Range(0.75f, 1.0f), rng.Next() & 0xFFFF);
    }
}

using Recipe = std::function<Image()>;

// The lawn: soil, leaf litter, moss and tufty grass in irregular patches that blend into each
// other over several texels, so no border between them is a line. Litter gathers where the
// litter field is high and thins out under the grass; there are no pebbles.
struct LawnWeights {
    float grass, moss, litter;
};
LawnWeights LawnAt(float u, float v) {
    const float warpU = 0.08f * (Fbm(u, v, 4, 3, 16) - 0.5f), warpV = 0.08f * (Fbm(u, v, 4, 3, 17) - 0.5f);
    const float wu = u + warpU, wv = v + warpV;
    auto wrap = [](float t) { return t - std::floor(t); };
    const float grass = Smooth(0.5f, 0.66f, Fbm(wrap(wu), wrap(wv), 3, 5, 18));
    const float moss = Smooth(0.56f, 0.7f, Fbm(wrap(wu), wrap(wv), 4, 5, 19)) * (1.0f - grass);
    const float litter = Smooth(0.36f, 0.62f, Fbm(u, v, 3, 4, 20)) * (1.0f - 0.75f * grass);
    return {grass, moss, litter};
}

Rgb BankGrass(float u, float v);

Image Ground01() {
    const int n = 512;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float base = Fbm(u, v, 8, 6, 11);
            const float wet = Smooth(0.45f, 0.7f, Fbm(u, v, 4, 4, 12));
            const float grit = PeriodicNoise(u * 256, v * 256, 256, 13);
            Rgb c = Mix(kSoil, kSoilWet, wet * 0.8f);
            c = Scale(c, 0.75f + 0.5f * base + 0.12f * (grit - 0.5f));
            const LawnWeights w = LawnAt(u, v);
            const float mossGrain = Fbm(u, v, 64, 2, 14);
            const Rgb moss = Scale({0.17f, 0.22f, 0.09f}, 0.7f + 0.5f * mossGrain + 0.3f * base);
            c = Mix(c, moss, w.moss * 0.85f);
            // The lawn's grass is the bank's grass, a little darker and thinner.
            c = Mix(c, Scale(BankGrass(u, v), 0.85f), w.grass * 0.9f);
            img.Set(x, y, c);
        }
    // Leaf litter, dense where the litter field is high and sparse elsewhere.
    Rng rng(15);
    for (int i = 0; i < 900; ++i) {
        const float x = rng.Range(0, static_cast<float>(n)), y = rng.Range(0, static_cast<float>(n));
        const float size = rng.Range(6, 14), angle = rng.Range(0, 2 * kPi), pick = rng.Uniform(), keep = rng.Uniform();
        const int kind = pick < 0.3f ? 1 : (pick < 0.65f ? 0 : 2);
        const Rgb c = LeafColour(rng, 0.6f * rng.Range(0.5f, 1.0f));
        const float alpha = rng.Range(0.7f, 1.0f);
        const uint32_t seed = rng.Next() & 0xFFFF;
        if (keep > 0.08f + 0.8f * LawnAt(x / n, y / n).litter) continue;
        DrawLeaf(img, x, y, size, angle, c, kind, true, alpha, seed);
    }
    return img;
}

// Wet soil round a puddle, laid out radially: u runs from the puddle's centre (0) out over its
// rim, v round it. Dark and glistening, opaque in the hollow, thinning out raggedly at the outside.
Image WetSoil() {
    const int n = 256;
    Image img(n, n, kSoilWet, 0.0f);
    auto alpha = [](float u, float v) {
        const float ragged = 0.16f * (Fbm2(0.5f, v, 1, 24, 4, 37) - 0.5f) + 0.05f * (Fbm2(u, v, 16, 48, 2, 38) - 0.5f);
        return Smooth(0.92f, 0.6f, u + ragged);
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float grain = Fbm2(u, v, 8, 32, 4, 36);
            Rgb c = Scale(Mix(kSoilWet, kSoil, 0.35f * grain), 0.8f + 0.35f * grain);
            // Drier towards the outside, where it meets the lawn.
            c = Mix(c, Scale(kSoil, 0.85f), Smooth(0.55f, 0.9f, u) * 0.5f);
            img.Set(x, y, c, alpha(u, v));
        }
    ScatterLeaves(img, 12, 4, 8, 0.9f, 39);
    // The scattered leaves must not bring back the alpha that the rim has lost.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) img.At(x, y)[3] = alpha((x + 0.5f) / n, (y + 0.5f) / n);
    return img;
}

// The puddle's surface, laid out radially like the wet soil: u from the centre (0) to beyond the
// water line (1), v round it. Only its alpha counts: it sets how much of the mirrored picture lies
// over the ground (as its square, the mask's alpha). Strong in the middle, fading out softly and
// a little unevenly towards the rim; the colour is that of dark water, for a device that shows it.
Image PuddleSurface() {
    const int n = 128;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float body = Fbm2(u, v, 4, 8, 3, 57);
            const Rgb c = Scale({0.06f, 0.065f, 0.06f}, 0.85f + 0.3f * body);
            const float ragged = 0.06f * (Fbm2(0.5f, v, 1, 16, 3, 58) - 0.5f);
            img.Set(x, y, c, (0.8f + 0.06f * (body - 0.5f)) * Smooth(0.94f, 0.62f, u + ragged));
        }
    return img;
}

// The bank's grass at (u, v) of its tile.
Rgb BankGrass(float u, float v) {
    const float patch = Fbm(u, v, 3, 6, 21);
    const float blades = Fbm2(u, v, 64, 16, 3, 22);
    const float fine = PeriodicNoise(u * 512, v * 512, 512, 23);
    Rgb grass = Mix(kGrass, kGrassDry, Smooth(0.5f, 0.75f, Fbm(u, v, 8, 3, 24)) * 0.7f);
    grass = Scale(grass, 0.62f + 0.55f * blades + 0.15f * (fine - 0.5f));
    const float bare = Smooth(0.64f, 0.74f, patch) * 0.85f;
    return Mix(grass, Scale(kSoilWet, 1.1f + 0.6f * fine), bare);
}

Image Ground02() {
    const int n = 1024;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) img.Set(x, y, BankGrass((x + 0.5f) / n, (y + 0.5f) / n));
    ScatterLeaves(img, 520, 9, 17, 0.3f, 25);
    return img;
}

// The bank's grass again, laid in world coordinates beside the bank's top edge so it carries the
// same picture on: opaque along the column u = 0.59, where both banks' edges fall in their tiles,
// thinning out raggedly into the lawn on either side.
Image BankEdge() {
    const int n = 512;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            float du = std::fabs(u - 0.59f);
            du = std::min(du, 1.0f - du);
            const float ragged =
                0.22f * (Fbm(u, v, 6, 4, 26) - 0.5f) + 0.08f * (PeriodicNoise(u * 64, v * 64, 64, 27) - 0.5f);
            img.Set(x, y, BankGrass(u, v), Clamp01((0.36f - du + ragged) * 6.0f));
        }
    ScatterLeaves(img, 130, 5, 9, 0.3f, 28);
    return img;
}

Image Ground03() {
    const int n = 512;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float mud = Fbm(u, v, 6, 6, 31);
            uint32_t id;
            const float d = Cellular(u, v, 24, 32, nullptr, &id);
            Rgb c = Scale(Mix(kSoilWet, kSoil, mud), 0.8f + 0.4f * mud);
            // Round pebbles half sunk in the mud, a little lighter on top where they are wet.
            const float radius = 0.22f + 0.18f * static_cast<float>((id >> 4) & 15) / 15.0f;
            if ((id & 3) != 0) {
                const float cover = Clamp01((radius - d) * 24.0f);
                const float shade = 0.55f + 0.3f * static_cast<float>((id >> 10) & 255) / 255.0f;
                const Rgb stone = Scale(Mix({0.30f, 0.28f, 0.25f}, {0.26f, 0.28f, 0.22f}, Fbm(u, v, 32, 2, 33)), shade);
                const float dome = Clamp01(1.0f - d / radius);
                c = Mix(c, Scale(stone, 0.8f + 0.35f * dome), cover);
            }
            img.Set(x, y, c);
        }
    ScatterLeaves(img, 60, 6, 12, 0.8f, 35);
    return img;
}

Image Asphalt() {
    const int n = 512;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float base = Fbm(u, v, 8, 5, 41);
            const float grain = PeriodicNoise(u * 512, v * 512, 512, 42);
            const float wet = Smooth(0.42f, 0.72f, Fbm(u, v, 4, 5, 43));
            float g = 0.16f + 0.06f * base + 0.06f * (grain - 0.5f);
            if (Hash3(x, y, 44) % 23 == 0) g += 0.08f;  // light aggregate
            g *= 1.0f - 0.3f * wet;
            img.Set(x, y, {g * 0.97f, g, g * 1.03f});
        }
    ScatterLeaves(img, 28, 8, 14, 0.7f, 45);
    return img;
}

Image Planks() {
    const int n = 256;
    Image img(n, n);
    const int planks = 8;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const int plank = static_cast<int>(v * planks);
            const float pv = v * planks - plank;
            const float shift = static_cast<float>(Hash3(plank, 0, 51) % 1000) / 1000.0f;
            const float grain = Fbm2(std::fmod(u + shift, 1.0f), v, 4, 64, 4, 52);
            const float rings = 0.5f + 0.5f * std::sin((grain * 14.0f + pv * 3.0f) * kPi);
            const float tone = 0.85f + 0.3f * static_cast<float>(Hash3(plank, 1, 53) % 100) / 100.0f;
            Rgb wood = Scale(Mix({0.30f, 0.22f, 0.15f}, {0.42f, 0.38f, 0.33f}, 0.5f * grain + 0.3f), tone);
            wood = Mix(wood, Scale(wood, 0.72f), rings * 0.35f);
            const float gap = 1.0f - Smooth(0.0f, 0.05f, pv) * Smooth(1.0f, 0.95f, pv);
            Rgb c = Mix(wood, {0.05f, 0.04f, 0.03f}, gap);
            // Nails near both ends of every board.
            for (float nu : {0.06f, 0.56f}) {
                const float du = (u - nu) * n, dv = (pv - 0.5f) * n / planks;
                for (float off : {-0.22f, 0.22f}) {
                    const float dd = std::sqrt(du * du + (dv - off * n / planks) * (dv - off * n / planks));
                    c = Mix(c, {0.12f, 0.11f, 0.10f}, Clamp01(2.0f - dd));
                }
            }
            img.Set(x, y, Scale(c, 0.85f));
        }
    ScatterLeaves(img, 14, 7, 11, 0.6f, 55);
    return img;
}

Image Stone(int seed, bool moss) {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float base = Fbm(u, v, 4, 6, seed);
            float d2;
            const float d = Cellular(u, v, 6, seed + 1, &d2);
            const float crack = Smooth(0.0f, 0.06f, d2 - d);
            // Rain-darkened grey stone.
            Rgb c = Scale({0.31f, 0.30f, 0.28f}, 0.65f + 0.5f * base);
            c = Scale(c, 0.55f + 0.45f * crack);
            if (moss) {
                const float m = Smooth(0.55f, 0.7f, Fbm(u, v, 8, 4, seed + 2)) * (1.0f - 0.5f * crack);
                c = Mix(c, Scale({0.22f, 0.28f, 0.12f}, 0.8f + 0.4f * base), m);
            }
            img.Set(x, y, c);
        }
    return img;
}

Image Bark(int seed, bool pale) {
    const int w = 256, h = 512;
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float warp = (Fbm2(u, v, 2, 4, 3, seed + 3) - 0.5f) * 0.07f;
            const float ridges = Fbm2(u + warp, v, 24, 3, 4, seed);
            const float furrow = Smooth(0.35f, 0.6f, ridges);
            const float fine = Fbm2(u, v, 64, 32, 2, seed + 1);
            Rgb c = pale ? Rgb{0.52f, 0.50f, 0.47f} : kBarkGrey;
            c = Scale(c, 0.45f + 0.65f * furrow + 0.15f * (fine - 0.5f));
            // Lichen.
            const float lichen = Smooth(0.62f, 0.75f, Fbm(u, v, 6, 4, seed + 2));
            c = Mix(c, {0.42f, 0.46f, 0.32f}, lichen * 0.6f * furrow);
            if (pale) {
                // Dark horizontal marks of a pale bark.
                const float mark = Smooth(0.72f, 0.8f, Fbm2(u, v, 6, 48, 2, seed + 4));
                c = Mix(c, {0.12f, 0.11f, 0.10f}, mark * 0.8f);
            }
            img.Set(x, y, c);
        }
    return img;
}

// A tiling cluster of leaves on transparency, for leaf cards.
Image Foliage(uint64_t seed, const std::vector<Rgb>& tones, int kind) {
    const int n = 256;
    Image img(n, n, {0, 0, 0}, 0.0f);
    Rng rng(seed);
    // Leaves gather in a few separate sprigs with sky between them. Each sprig is dense, so a
    // card seen face on or from afar shows full clusters; but the tile as a whole is less than
    // half covered, so where the picture is averaged down steeply (a card seen edge on) it falls
    // under the alpha test and vanishes instead of smearing into a streak.
    struct Sprig {
        float x, y, r;
    };
    std::vector<Sprig> sprigs;
    for (int attempt = 0; attempt < 400 && sprigs.size() < 7; ++attempt) {
        Sprig c{rng.Range(0, n), rng.Range(0, n), rng.Range(27, 35)};
        bool apart = true;
        for (const Sprig& o : sprigs) {
            float dx = std::fabs(o.x - c.x), dy = std::fabs(o.y - c.y);
            dx = std::min(dx, n - dx);
            dy = std::min(dy, n - dy);
            if (std::sqrt(dx * dx + dy * dy) < o.r + c.r + 14) apart = false;
        }
        if (apart) sprigs.push_back(c);
    }
    // A twig through each sprig.
    for (const Sprig& c : sprigs) {
        float a = rng.Range(0, 2 * kPi), x = c.x - std::cos(a) * c.r, y = c.y - std::sin(a) * c.r;
        for (int st = 0; st < static_cast<int>(c.r * 1.3f); ++st) {
            for (int k = -1; k <= 1; ++k)
                img.Blend(static_cast<int>(x) + k, static_cast<int>(y), {0.2f, 0.16f, 0.12f}, 0.9f, true);
            x += std::cos(a) * 1.5f;
            y += std::sin(a) * 1.5f;
            a += rng.Range(-0.1f, 0.1f);
        }
    }
    for (int i = 0; i < 700; ++i) {
        const Sprig& c = sprigs[rng.Next() % sprigs.size()];
        const float a = rng.Range(0, 2 * kPi), d = c.r * std::sqrt(rng.Range(0, 1));
        const float x = c.x + std::cos(a) * d, y = c.y + std::sin(a) * d;
        const float size = rng.Range(8, 13);
        Rgb col = tones[rng.Next() % tones.size()];
        col = Scale(Mix(col, tones[rng.Next() % tones.size()], rng.Range(0, 0.5f)), rng.Range(0.7f, 1.1f));
        // leaves deeper in a sprig lie in its shade, and the light of the overcast sky falls on
        // the sprig's top (the picture's top is kept up on the cards)
        col = Scale(col, (1.0f - 0.25f * (1.0f - d / c.r)) * (1.0f + 0.3f * std::clamp((c.y - y) / c.r, -1.0f, 1.0f)));
        DrawLeaf(img, std::fmod(x + n, static_cast<float>(n)), std::fmod(y + n, static_cast<float>(n)), size,
                 rng.Range(0, 2 * kPi), col, kind == 2 ? static_cast<int>(rng.Next() & 1) : kind, true, 1.0f,
                 rng.Next() & 0xFFFF);
    }
    // Crisp alpha: the cards are alpha tested at one half, so only a one-pixel soft rim remains.
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = Smooth(0.25f, 0.75f, img.px[i]);
    BleedColour(img);
    return img;
}

Image SingleLeaf(Rgb colour, int kind, uint64_t seed) {
    const int n = 128;
    Image img(n, n, colour, 0.0f);
    // Stem from the bottom edge.
    for (int y = 100; y < 126; ++y)
        for (int x = 61; x <= 66; ++x) img.Blend(x, y, Scale(colour, 0.6f), Clamp01(2.5f - std::fabs(x - 63.5f)));
    DrawLeaf(img, 64, 60, 52, kind == 0 ? -kPi / 2 : kPi / 2, colour, kind, false, 1.0f, static_cast<uint32_t>(seed));
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = Smooth(0.2f, 0.8f, img.px[i]);
    BleedColour(img);
    return img;
}

// Four fallen leaves in the quarters of one picture, each its own shape and colour: a red
// lobed leaf (top left), a long yellow one (top right), a broad brown one with wavy lobes
// (bottom left) and a dark curled one (bottom right). Stems point down.
Image LeafAtlas() {
    const int n = 256, q = 128;
    Image img(n, n, kRust, 0.0f);
    struct Leaf {
        Rgb colour;
        int kind;
        float size;
    };
    const Leaf leaves[4] = {{Mix(kRed, kRust, 0.3f), 1, 44},
                            {Mix(kYellow, kOchre, 0.3f), 0, 60},
                            {Mix(kBrownLeaf, kOchre, 0.35f), 2, 58},
                            {Scale(Mix(kRust, kBrownLeaf, 0.6f), 0.85f), 0, 56}};
    for (int k = 0; k < 4; ++k) {
        const float ox = static_cast<float>((k % 2) * q), oy = static_cast<float>((k / 2) * q);
        const Leaf& l = leaves[k];
        for (int y = 108; y < 125; ++y)
            for (int x = 61; x <= 66; ++x)
                img.Blend(static_cast<int>(ox) + x, static_cast<int>(oy) + y, Scale(l.colour, 0.6f),
                          Clamp01(2.0f - std::fabs(x - 63.5f)));
        DrawLeaf(img, ox + 64, oy + 62, l.size, -kPi / 2, l.colour, l.kind, false, 1.0f,
                 static_cast<uint32_t>(181 + k));
    }
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = Smooth(0.2f, 0.8f, img.px[i]);
    BleedColour(img);
    return img;
}

Image FloatingLeaves() {
    const int n = 128;
    Image img(n, n, kBrownLeaf, 0.0f);
    DrawLeaf(img, 64, 64, 52, kPi / 2, Scale(Mix(kRed, kRust, 0.4f), 0.75f), 1, false, 1.0f, 71);
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = Smooth(0.2f, 0.8f, img.px[i]);
    BleedColour(img);
    return img;
}

// A tuft of grass blades on a card: (0, 0) is the top left, the blades stand on the bottom edge.
Image GrassTuft() {
    const int n = 128;
    Image img(n, n, kGrass, 0.0f);
    Rng rng(81);
    // A dense tuft: many thin blades from a crowded base, short ones in front, a few dry ones.
    for (int b = 0; b < 190; ++b) {
        const float spread = rng.Range(0, 1);
        float x = 64 + (rng.Range(-1, 1) * 46) * (0.35f + 0.65f * spread), y = 127.5f;
        const float height = rng.Range(40, 122) * (1.0f - 0.35f * std::fabs(x - 64) / 46);
        float a = -kPi / 2 + (x - 64) / 46 * 0.35f + rng.Range(-0.25f, 0.25f);
        const float bend = rng.Range(-0.014f, 0.014f);
        const float width = rng.Range(1.1f, 2.3f);
        const Rgb base = Mix(kGrass, kGrassDry, rng.Uniform() < 0.15f ? rng.Range(0.7f, 1.0f) : rng.Range(0, 0.5f));
        const int steps = static_cast<int>(height);
        for (int s = 0; s < steps; ++s) {
            const float t = static_cast<float>(s) / steps;
            const float hw = width * (1.0f - t);
            const Rgb c = Mix(Scale(base, 0.55f), Mix(base, kGrassDry, 0.4f), t);
            for (int k = static_cast<int>(-hw - 1); k <= static_cast<int>(hw + 1); ++k) {
                const float cover = Clamp01(hw + 0.5f - std::fabs(static_cast<float>(k)));
                img.Blend(static_cast<int>(x) + k, static_cast<int>(y), c, cover);
            }
            x += std::cos(a);
            y += std::sin(a);
            a += bend;
        }
    }
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = Smooth(0.25f, 0.75f, img.px[i]);
    BleedColour(img);
    return img;
}

Image Reeds() {
    const int w = 128, h = 512;
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float streak = Fbm2(u, v, 16, 2, 3, 91);
            Rgb c = Mix({0.36f, 0.38f, 0.17f}, {0.58f, 0.50f, 0.27f}, Smooth(0.2f, 0.0f, v) + 0.5f * (1.0f - v) * 0.0f);
            c = Mix(c, {0.58f, 0.50f, 0.27f}, Smooth(0.6f, 0.2f, v));
            c = Scale(c, 0.6f + 0.6f * streak);
            // The cattail head in the top eighth: velvety brown with fine lengthwise fibres,
            // paler where the seed fluff starts to burst, darker towards its ends.
            if (v < 0.125f) {
                const float hv = v / 0.125f;
                const float fibre = Fbm2(u, hv, 32, 2, 3, 93), fluff = Smooth(0.62f, 0.8f, Fbm2(u, hv, 4, 2, 3, 94));
                c = Scale({0.29f, 0.17f, 0.08f}, 0.6f + 0.55f * fibre);
                c = Mix(c, {0.62f, 0.55f, 0.45f}, fluff * 0.55f);
                c = Scale(c, 0.7f + 0.3f * std::sin(kPi * Clamp01(hv * 1.1f)));
            }
            img.Set(x, y, c);
        }
    return img;
}

Image Duck() {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            // Feather scallops.
            const float fu = u * 24, fv = v * 36 + (static_cast<int>(u * 24) & 1) * 0.5f;
            const float fx = fu - std::floor(fu) - 0.5f, fy = fv - std::floor(fv) - 0.5f;
            const float scallop = Smooth(0.2f, 0.5f, std::sqrt(fx * fx + fy * fy * 1.5f));
            const float n1 = Fbm(u, v, 16, 3, 101);
            Rgb c;
            if (u < 0.25f) {
                // Head: dark glossy green, white ring at its lower end.
                c = Scale({0.10f, 0.24f, 0.14f}, 0.7f + 0.6f * n1);
                c = Mix(c, {0.85f, 0.85f, 0.82f}, Smooth(0.9f, 0.95f, v));
            } else if (u < 0.31f) {
                // beak above, the feet below: a duller orange that the water darkens further
                c = v < 0.85f ? Rgb{0.80f, 0.55f, 0.16f} : Rgb{0.42f, 0.26f, 0.10f};
            } else {
                // Body: brown breast at the front, grey-brown sides, dark tail.
                const Rgb breast = {0.38f, 0.22f, 0.14f}, side = {0.52f, 0.47f, 0.40f}, tail = {0.16f, 0.14f, 0.12f};
                c = u < 0.5f ? Mix(breast, side, Smooth(0.4f, 0.5f, u)) : Mix(side, tail, Smooth(0.85f, 0.95f, u));
                c = Mix(c, {0.8f, 0.78f, 0.74f}, Smooth(0.8f, 0.9f, v) * 0.6f);  // light belly
                // soft overlapping feathers, faint enough not to read as weave
                c = Scale(c, 0.86f + 0.1f * scallop + 0.16f * n1);
                // Blue wing speculum.
                if (u > 0.6f && u < 0.7f && v > 0.4f && v < 0.48f) c = {0.18f, 0.22f, 0.55f};
            }
            img.Set(x, y, c);
        }
    return img;
}

// Spray and rain splashes: a bright droplet cloud that stays nearly full to half its radius, so the
// faint added splash (a fifth of the texture) still reads on dark water.
Image Spray() {
    const int n = 64;
    Image img(n, n, {1, 1, 1}, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
            const float drops = Smooth(0.45f, 0.8f, Fbm((x + 0.5f) / n, (y + 0.5f) / n, 16, 2, 112));
            const float a = Smooth(1.0f, 0.55f, r) * (0.82f + 0.18f * drops);
            // Splashes and spray are added to the picture, which ignores alpha: the colour itself fades.
            img.Set(x, y, {a, a, a}, a);
        }
    return img;
}

Image RainStreak() {
    const int w = 32, h = 128;
    Image img(w, h, {0.85f, 0.88f, 0.9f}, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = std::fabs((x + 0.5f) - w / 2.0f) / 3.0f, v = (y + 0.5f) / h;
            img.At(x, y)[3] = Clamp01(1.0f - dx) * std::sin(kPi * v) * 0.7f;
        }
    return img;
}

// A low deck of rain clouds. The picture runs from overhead (v = 0) to the horizon (v = 1) and
// wraps round it twice along u. The noise is read over u and over a height coordinate that
// stretches towards the horizon as a flat cloud layer does in perspective, so the masses flatten
// and crowd together as they recede; their undersides are darker than their tops, ragged scud
// drifts below the deck, grey curtains of rain hang from it far off, and the horizon sinks into
// the fog.
float CloudNoise(float u, float w, int cells, int octaves, int seed, float gain) {
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        const int c = cells << o;
        // The height coordinate never wraps: only u has to tile.
        sum += amp * PeriodicNoise2(u * c, w * c + 1000.0f, c, 1 << 20, seed + o * 101);
        norm += amp;
        amp *= gain;
    }
    return sum / norm;
}

Image Sky() {
    const int n = 512;
    Image img(n, n);
    const Rgb deckDark = {0.22f, 0.24f, 0.27f}, deckLight = {0.52f, 0.54f, 0.56f};
    const Rgb scud = {0.19f, 0.205f, 0.225f}, haze = {0.53f, 0.56f, 0.56f};
    auto density = [](float u, float w) {
        const float broad = CloudNoise(u, w, 4, 6, 121, 0.55f);
        return Smooth(0.36f, 0.64f, broad);
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float el = std::max((1.0f - v) * kPi / 2, 0.01f);
            // Height in units of the picture's width (half the horizon): -ln tan(el / 2) / pi grows
            // as 1 / sin(el), the squeeze of a flat layer seen at that elevation.
            const float w = -std::log(std::tan(el / 2)) / kPi;
            const float d = density(u, w);
            // Light from above: a cloud is darker where more cloud lies just above it.
            const float above = density(u, std::max(0.0f, w - 0.05f));
            const float shade = Clamp01(0.55f + 1.4f * (above - d));
            Rgb c = Mix(deckLight, deckDark, d * 0.9f);
            c = Scale(c, 0.84f + 0.3f * shade);
            // Ragged scud below the deck: torn dark pieces, long along the horizon.
            const float tear = CloudNoise(u, w * 2.5f, 9, 4, 123, 0.6f);
            const float pieces = Smooth(0.6f, 0.72f, tear) * Smooth(0.3f, 0.6f, v);
            c = Mix(c, scud, pieces * 0.75f);
            // Rain curtains: soft vertical veils, only far off.
            const float veil = Smooth(0.5f, 0.75f, CloudNoise(u, 0.0f, 28, 3, 124, 0.5f));
            c = Mix(c, {0.42f, 0.44f, 0.46f}, veil * Smooth(0.78f, 0.95f, v) * 0.5f);
            c = Mix(c, haze, Smooth(0.8f, 1.0f, v) * 0.75f);
            img.Set(x, y, c);
        }
    return img;
}

// A line of distant trees on a transparent sky: rounded crowns side by side along a wrapping
// strip. The near line is darker and shows trunks; the far one is smaller, paler and sunk in haze,
// so the lines behind each other fade into the fog.
Image TreeLinePicture(bool far) {
    const int w = 1024, h = 256;
    Image img(w, h, {0.4f, 0.4f, 0.4f}, 0.0f);
    const Rgb haze = {0.53f, 0.56f, 0.56f};
    // Crowns of many sizes side by side, some round, some pointed like firs, their outlines
    // leafy and ragged; a trunk shows under a few of them between the crowns and the undergrowth.
    struct Crown {
        float c, r, height;
        bool fir;
        float trunk;  // half width of its trunk, 0 for none
    };
    std::vector<Crown> crowns;
    Rng rng(far ? 137 : 131);
    const int count = far ? 230 : 150;
    for (int i = 0; i < count; ++i) {
        const float r = far ? rng.Range(0.008f, 0.03f) : rng.Range(0.014f, 0.05f);
        const float height = far ? rng.Range(0.3f, 0.72f) : rng.Range(0.28f, 0.66f);
        const bool fir = rng.Uniform() < 0.22f;
        const float trunk = !far && rng.Uniform() < 0.3f ? rng.Range(0.0012f, 0.0028f) : 0.0f;
        crowns.push_back({rng.Uniform(), r, height, fir, trunk});
    }
    for (int x = 0; x < w; ++x) {
        const float u = (x + 0.5f) / w;
        float crownTop = 0.3f, trunkDark = 0.0f;
        for (const Crown& k : crowns) {
            float du = std::fabs(u - k.c);
            du = std::min(du, 1.0f - du);
            if (du < k.r) {
                const float q = du / k.r;
                const float profile = k.fir ? (1.0f - q) * 1.15f : std::sqrt(1.0f - q * q);
                crownTop = std::max(crownTop, k.height * profile * 0.9f + 0.1f);
            }
            if (k.trunk > 0) trunkDark = std::max(trunkDark, Clamp01(1.5f - du / k.trunk));
        }
        // leafy, ragged edges at two scales
        const float ragged = (far ? 0.018f : 0.03f) * (Fbm2(u, 0.0f, 64, 1, 2, 132) - 0.5f) +
                             (far ? 0.008f : 0.014f) * (Fbm2(u, 0.0f, 384, 1, 2, 139) - 0.5f);
        const float top = h * (0.92f - crownTop - ragged);  // canopy line from the top
        for (int y = 0; y < h; ++y) {
            const float v = (y + 0.5f) / h;
            const float cover = Clamp01((y + 0.5f - top) * 0.7f);
            if (cover <= 0) continue;
            // (the picture is four times as wide as high, so its noise has four times the cells
            // across: round clumps of leaves, not streaks)
            const float blob = Fbm2(u, v, far ? 192 : 128, far ? 48 : 32, 3, far ? 138 : 133);
            const float hue = Fbm2(u, v, 32, 8, 3, 134);
            // muted autumn: olive, faded rust and grey-brown rather than bright orange
            Rgb leaves = Mix(Mix({0.32f, 0.30f, 0.20f}, {0.40f, 0.28f, 0.17f}, Smooth(0.45f, 0.7f, hue)),
                             {0.29f, 0.30f, 0.23f}, Smooth(0.5f, 0.3f, hue));
            leaves = Scale(leaves, (far ? 0.8f : 0.55f) + (far ? 0.3f : 0.55f) * blob);
            if (!far) {
                // trunks in the gaps of the foliage low in the line, above the undergrowth
                const float gap = Smooth(0.55f, 0.35f, blob);
                const float band = Smooth(0.45f, 0.6f, v) * Smooth(0.9f, 0.78f, v);
                leaves = Mix(leaves, {0.16f, 0.15f, 0.14f}, trunkDark * band * (0.25f + 0.45f * gap));
            }
            // Haze: distant trees sink into the grey of the fog, more so at their tops and the far line most.
            const float mist = far ? 0.74f - 0.12f * v : 0.3f - 0.16f * v;
            img.Set(x, y, Mix(leaves, haze, mist), cover);
        }
    }
    BleedColour(img);
    return img;
}

Image BackTrees() { return TreeLinePicture(false); }

Image GroundShadow() {
    const int n = 256;
    Image img(n, n, {1, 1, 1});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
            const float dapple = Fbm(u, v, 8, 4, 141);
            const float dark = Smooth(1.0f, 0.35f, r) * (0.45f + 0.35f * dapple);
            const float g = 1.0f - dark * 0.75f;
            img.Set(x, y, {g, g * 1.0f, g * 1.01f});
        }
    return img;
}

// Shade in the hollow at the foot of a bank, multiplied over the ground: darkest along the
// middle of the strip (u = 0.5), white at its two edges, a little patchy along v.
Image BankShade() {
    const int w = 64, h = 256;
    Image img(w, h, {1, 1, 1});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float across = Smooth(0.0f, 0.5f, u) * Smooth(1.0f, 0.5f, u);
            const float g = 1.0f - across * (0.3f + 0.15f * Fbm(0.0f, v, 8, 3, 145));
            img.Set(x, y, {g, g, g * 1.02f});
        }
    return img;
}

// Water surfaces: dark peaty water, with faint flow streaks along v (the river runs along its
// texture's v); alpha tells how much of the bed shows through, and it also scales the reflection,
// which is laid over the water through the surface's alpha.
Image WaterSurface(int seed, float alpha) {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float body = Fbm2(u, v, 4, 4, 4, seed);
            const float streaks = Fbm2(u, v, 24, 3, 3, seed + 1);
            Rgb c = Mix({0.06f, 0.08f, 0.05f}, {0.15f, 0.15f, 0.08f}, body);
            c = Scale(c, 0.88f + 0.24f * streaks);
            img.Set(x, y, c, Clamp01(alpha * (0.94f + 0.12f * (body - 0.5f))));
        }
    return img;
}

// Falling water, laid once down and across a sheet (v = 0 at the lip, 1 under the pool):
// smooth glassy water at the lip that breaks up lower down into streaks with gaps and ragged
// edges, and white foam at the foot. Alpha tested at one half: the gaps and the edges are clear.
Image FallingWater() {
    const int w = 128, h = 256;
    Image img(w, h, {0.7f, 0.75f, 0.76f}, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float streak = Fbm2(u, v, 24, 2, 4, 151);
            // Breaks: horizontal bands of thin water that wander across, more of them lower down.
            const float band = Fbm2(u, v, 3, 10, 3, 152);
            const float broken = Smooth(0.15f, 0.55f, v) * Smooth(0.55f, 0.68f, band);
            const float foam = Smooth(0.74f, 0.92f, v + 0.08f * (Fbm2(u, v, 8, 4, 3, 153) - 0.5f));
            Rgb c = Mix({0.36f, 0.42f, 0.42f}, {0.88f, 0.91f, 0.92f}, Smooth(0.4f, 0.75f, streak));
            c = Mix(c, {0.93f, 0.95f, 0.96f}, foam);
            float a = (0.62f + 0.45f * (streak - 0.5f)) * (1.0f - 0.75f * broken);
            a = std::max(a, foam * (0.55f + 0.45f * Fbm2(u, v, 16, 8, 2, 154)));
            // Ragged sides at both edges.
            const float side = std::min(u, 1.0f - u) * 2.0f;  // 0 at the sides, 1 in the middle
            const float ragged = 0.35f * (Fbm2(u, v, 2, 16, 3, 155) - 0.5f);
            a *= Smooth(0.0f, 0.25f, side + ragged * Smooth(0.0f, 0.4f, v) - 0.04f);
            img.Set(x, y, c, Clamp01(a * 1.15f));
        }
    BleedColour(img);
    return img;
}

// A shallow stream running along v over a pebbly bed: the bed shows through brown and grey, the
// surface adds pale streaks of the overcast sky; across u the water thins out to ragged banks.
Image StreamWater() {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            uint32_t id;
            const float d = Cellular(u, v, 14, 161, nullptr, &id);
            const float tone = 0.7f + 0.5f * static_cast<float>((id >> 8) & 255) / 255.0f;
            const float pebble = Clamp01((0.42f - d) * 6.0f);
            Rgb bed = Mix(Scale(kSoil, 0.9f), Scale({0.36f, 0.34f, 0.30f}, tone), pebble * 0.8f);
            const float flow = Fbm2(u, v, 6, 2, 4, 162);  // streaks stretched along the flow
            const float glint = Smooth(0.55f, 0.8f, flow);
            Rgb c = Mix(Scale(bed, 0.75f), {0.50f, 0.55f, 0.56f}, 0.35f + 0.45f * glint);
            const float edge = std::min(u, 1.0f - u) * 2.0f;  // 0 at the banks, 1 in the middle
            const float ragged = 0.25f * (Fbm2(u, v, 4, 4, 3, 163) - 0.5f);
            img.Set(x, y, c, Clamp01((edge + ragged - 0.12f) * 3.0f) * 0.9f);
        }
    return img;
}

// Weathered rock for the waterfall cliffs: broken into irregular facets by dark wet cracks, with
// lichen spots and moss in the hollows; no layers that would read as stacked pillows.
Image Rock() {
    const int n = 256;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            // Broken faces: a cellular field whose cells are the facets of the stone, each with its
            // own tone and a slope of light across it, split by dark cracks where two cells meet.
            float d2;
            uint32_t id;
            const float d = Cellular(u, v, 5, 177, &d2, &id);
            const float facet = 0.8f + 0.35f * static_cast<float>(id & 255) / 255.0f;
            const float slope = 0.12f * (static_cast<float>((id >> 8) & 255) / 255.0f - 0.5f) * (d2 - d);
            const float crack = 1.0f - Smooth(0.0f, 0.05f, d2 - d);
            float e2;
            const float fd = Cellular(u, v, 13, 178, &e2);
            const float fine = 1.0f - Smooth(0.0f, 0.035f, e2 - fd);
            const float base = Fbm(u, v, 6, 5, 171), grain = Fbm(u, v, 48, 2, 172);
            Rgb c =
                Scale(Mix({0.30f, 0.29f, 0.27f}, {0.42f, 0.41f, 0.38f}, base), facet + slope + 0.18f * (grain - 0.5f));
            c = Mix(c, {0.07f, 0.07f, 0.06f}, crack * 0.8f + fine * 0.3f);
            const float lichen = Smooth(0.72f, 0.8f, Fbm(u, v, 16, 3, 174)) * (1.0f - crack);
            c = Mix(c, {0.55f, 0.55f, 0.44f}, lichen * 0.45f);
            // moss in the cracks and the hollows
            const float moss = Smooth(0.6f, 0.74f, Fbm(u, v, 6, 4, 175) + 0.15f * crack);
            c = Mix(c, Scale({0.20f, 0.27f, 0.10f}, 0.8f + 0.4f * base), moss * 0.75f);
            img.Set(x, y, c);
        }
    return img;
}

// The pool under a waterfall, laid out radially (u from the middle to the rim, v round it): dark
// deep water stirred into pale streaks of foam that the fall drives outwards, thickest near the
// middle, where the sheet strikes, and a soft rim under the stones.
Image PoolWater() {
    const int n = 128;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float body = Fbm2(u, v, 4, 8, 3, 185);
            Rgb c = Scale({0.06f, 0.085f, 0.075f}, 0.8f + 0.4f * body);
            // a sheen of the grey sky on the far side of the ripples
            c = Mix(c, {0.36f, 0.40f, 0.41f}, 0.25f * Smooth(0.5f, 0.8f, Fbm2(u, v, 3, 12, 3, 186)));
            const float streaks = Smooth(0.5f, 0.75f, Fbm2(u, v, 2, 24, 4, 187));
            const float foam = Clamp01(streaks * (1.1f - u) + Smooth(0.35f, 0.0f, u) * 0.8f);
            c = Mix(c, {0.85f, 0.88f, 0.89f}, foam * 0.8f);
            img.Set(x, y, c, 0.93f * Smooth(1.0f, 0.85f, u));
        }
    return img;
}

// Foam where the falls strike the pool: white churned water in broken rings, fading to clear at
// the rim of the picture.
Image PoolFoam() {
    const int n = 256;
    Image img(n, n, {0.9f, 0.92f, 0.93f}, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
            const float churn = Fbm(u, v, 8, 4, 181);
            const float bubbles = Smooth(0.35f, 0.6f, churn);
            const Rgb c = Mix({0.55f, 0.60f, 0.60f}, {0.93f, 0.95f, 0.96f}, bubbles);
            img.Set(x, y, c, Clamp01((1.0f - r) * 2.5f) * (0.45f + 0.55f * bubbles));
        }
    return img;
}

// A clock glyph: light characters with a dark soft rim, readable on sky and on water alike.
Image Glyph(const std::string& text, float capPx) {
    const int n = 32;
    Image img(n, n, {0.05f, 0.05f, 0.06f}, 0.0f);
    const float width = TextWidth(text) * capPx / 10.0f;
    const float weight = capPx * 0.085f;
    const float x = (n - width) / 2.0f + (text == ":" || text == "." ? weight : 0.0f);
    const float y = n / 2.0f + capPx / 2.0f;
    DrawText(img, text, x, y, capPx, weight, {0.97f, 0.94f, 0.84f}, 2.2f, {0.03f, 0.03f, 0.04f}, 0.75f);
    return img;
}

// The water's normal field, which ripples the reflections: the slope of a wind-driven sea of
// travelling waves. Every wave vector fits the tile and every wave runs a whole number of cycles in
// the 32 frames, so the field tiles and loops exactly; speeds follow deep-water dispersion (longer
// waves run faster), rounded to whole cycles. The slope along u goes into red and along v into
// green, 128 being flat, spread over the signed range without piling up at its ends.
struct WaterWave {
    int kx, ky, cycles;
    float amp, phase;
};

const std::vector<WaterWave>& WaterWaves() {
    static const std::vector<WaterWave> waves = [] {
        std::vector<WaterWave> out;
        Rng rng(2718);
        const float wind = 0.6f;  // main direction of travel, radians
        while (out.size() < 56) {
            // Wavelengths from a third of the tile down to a few texels, most of them short.
            const float k = std::exp(rng.Range(std::log(3.0f), std::log(22.0f)));
            // Most waves run with the wind, some across it, a few against it.
            const float spread = rng.Range(-1.0f, 1.0f);
            float dir = wind + spread * spread * spread * 1.9f;
            if (rng.Uniform() < 0.12f) dir += kPi;
            const int kx = static_cast<int>(std::lround(k * std::cos(dir)));
            const int ky = static_cast<int>(std::lround(k * std::sin(dir)));
            if (kx == 0 && ky == 0) continue;
            bool twin = false;
            for (const WaterWave& w : out) twin = twin || (w.kx == kx && w.ky == ky) || (w.kx == -kx && w.ky == -ky);
            if (twin) continue;
            const float len = std::sqrt(static_cast<float>(kx * kx + ky * ky));
            const int cycles = std::max(1, static_cast<int>(std::lround(1.1f * std::sqrt(len))));
            // Height falls with the wave number, so the slope is shared across the scales.
            const float amp = std::pow(len, -1.6f) * rng.Range(0.6f, 1.0f);
            out.push_back({kx, ky, cycles, amp, rng.Range(0.0f, 2 * kPi)});
        }
        return out;
    }();
    return waves;
}

Image Caustic(int frame) {
    const int n = 128;
    Image img(n, n);
    const std::vector<WaterWave>& waves = WaterWaves();
    // The mean square of each slope component over the field, so the scale is the same in every frame.
    double power = 0;
    for (const WaterWave& w : waves) power += 0.5 * std::pow(w.amp * 2 * kPi, 2) * (w.kx * w.kx + w.ky * w.ky) * 0.5;
    // The slopes are scaled linearly, with an rms of about a third of the range: they vary smoothly
    // from texel to texel and only the rare steepest ones reach the ends. A field driven into
    // the ends would shift the reflection by a constant in patches, which breaks it into plates.
    const float gain = 0.36f / static_cast<float>(std::sqrt(power));
    const float t = static_cast<float>(frame) / 32.0f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = static_cast<float>(x) / n, v = static_cast<float>(y) / n;
            float gx = 0, gy = 0;
            for (const WaterWave& w : waves) {
                const float arg = 2 * kPi * (w.kx * u + w.ky * v - w.cycles * t) + w.phase;
                const float s = -std::sin(arg) * w.amp * 2 * kPi;
                gx += s * w.kx;
                gy += s * w.ky;
            }
            const float du = 0.5f + 0.5f * std::clamp(gx * gain, -1.0f, 1.0f);
            const float dv = 0.5f + 0.5f * std::clamp(gy * gain, -1.0f, 1.0f);
            // Blue repeats red so either reading of the first two channels gives the same pair.
            img.Set(x, y, {du, dv, du});
        }
    return img;
}

// One frame of a rain ring: white (no change) except the rings, which thin the reflection as they
// widen and fade. The rings are multiplied into the water's mask, so a deep ring lets the dark
// water show through the reflection for most of its short life.
Image Wave(int frame) {
    const int n = 64;
    Image img(n, n, {1, 1, 1});
    const float t = (frame + 0.5f) / 16.0f;
    const float radius = 0.07f + 0.36f * t;
    const float width = 0.025f + 0.025f * t;
    const float depth = 0.92f * std::pow(1.0f - t, 1.3f) + 0.04f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ring = std::exp(-((r - radius) * (r - radius)) / (width * width));
            // A second ring following the first, and the dimple where the drop went in.
            const float inner = std::exp(-((r - radius * 0.6f) * (r - radius * 0.6f)) / (width * width)) * 0.55f;
            const float dimple = std::exp(-(r * r) / (0.0025f)) * Smooth(0.4f, 0.0f, t) * 0.6f;
            const float fade = Smooth(0.5f, 0.44f, r);
            const float k = 1.0f - depth * Clamp01(ring + inner + dimple) * fade;
            img.Set(x, y, {k, k, k}, k);
        }
    return img;
}

struct FixedTexture {
    std::string name;
    TgaKind kind;
    Recipe make;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FoldKey(const std::string& name) {
    std::string s = Lower(TexturePackName(name));
    return s;
}

std::vector<FixedTexture> FixedTextures() {
    std::vector<FixedTexture> t = {
        {"asphalt.tga", TgaKind::Rle16, Asphalt},
        {"ground01.tga", TgaKind::Rle16, Ground01},
        {"wet_soil.tga", TgaKind::Rgba32, WetSoil},
        {"puddle_water.tga", TgaKind::Rgba32, PuddleSurface},
        {"ground02.tga", TgaKind::Rle16, Ground02},
        {"ground03.tga", TgaKind::Rle16, Ground03},
        {"most.tga", TgaKind::Rle16, Planks},
        {"chasha.tga", TgaKind::Rle24, [] { return Stone(161, true); }},
        {"Grass.tga", TgaKind::Rgba32, GrassTuft},
        {"Leaves02.tga", TgaKind::Rgba32,
         [] {
             return Foliage(171, {kOchre, kYellow, kRust, {0.55f, 0.5f, 0.2f}}, 0);
         }},
        {"Leaves03.tga", TgaKind::Rgba32,
         [] {
             return Foliage(172, {kRed, kRust, kOchre, {0.5f, 0.12f, 0.06f}}, 1);
         }},
        {"leaf.tga", TgaKind::Rgba32, LeafAtlas},
        {"duck.tga", TgaKind::Rgb24, Duck},
        {"kamish.tga", TgaKind::Rgb24, Reeds},
        {"bark02.tga", TgaKind::Rgb24, [] { return Bark(191, false); }},
        {"bark03.tga", TgaKind::Rgb24, [] { return Bark(192, true); }},
        {"brizg.tga", TgaKind::Rgba32, Spray},
        {"Leaveswater01.tga", TgaKind::Rgba32, FloatingLeaves},
        {"rain.tga", TgaKind::Rgba32, RainStreak},
        {"sky.tga", TgaKind::Rgb24, Sky},
        {"back_tree.tga", TgaKind::Rgba32, BackTrees},
        {"back_tree_far.tga", TgaKind::Rgba32, [] { return TreeLinePicture(true); }},
        {"stream_water.tga", TgaKind::Rgba32, StreamWater},
        {"bank_edge.tga", TgaKind::Rgba32, BankEdge},
        {"bank_shade.tga", TgaKind::Rgb24, BankShade},
        {"rock.tga", TgaKind::Rgb24, Rock},
        {"pool_foam.tga", TgaKind::Rgba32, PoolFoam},
        {"pool_water.tga", TgaKind::Rgba32, PoolWater},
        {"ground_shadow02.tga", TgaKind::Rgb24, GroundShadow},
    };
    const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 10; ++i) {
        const std::string text = digits[i];
        t.push_back({"Digits\\" + text + ".tga", TgaKind::Rgba32, [text] { return Glyph(text, 24); }});
    }
    t.push_back({"Digits\\ddot.tga", TgaKind::Rgba32, [] { return Glyph(":", 24); }});
    t.push_back({"Digits\\dot.tga", TgaKind::Rgba32, [] { return Glyph(".", 24); }});
    t.push_back({"Digits\\am.tga", TgaKind::Rgba32, [] { return Glyph("AM", 12); }});
    t.push_back({"Digits\\pm.tga", TgaKind::Rgba32, [] { return Glyph("PM", 12); }});
    for (int i = 0; i < 32; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "water\\CAUST%02d_ddn.tga", i);
        t.push_back({buf, TgaKind::Rgb24, [i] { return Caustic(i); }});
    }
    for (int i = 0; i < 16; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "wave%02d.tga", i);
        t.push_back({buf, TgaKind::Rgba32, [i] { return Wave(i); }});
    }
    return t;
}

// A recipe for a texture name that has no fixed recipe, chosen by the words in its name.
FixedTexture RecipeByKeyword(const std::string& packName, int index, std::string* why) {
    const std::string s = Lower(packName);
    auto has = [&s](const char* w) { return s.find(w) != std::string::npos; };
    const int seed = 1000 + index * 17;
    const std::string& name = packName;
    if (has("waterwall") || has("water_wall") || has("fall") || has("vodopad") || has("pena") || has("foam")) {
        *why = "falling water";
        return {name, TgaKind::Rgba32, FallingWater};
    }
    if (has("bark") || has("kora") || has("trunk")) {
        *why = "bark";
        return {name, TgaKind::Rgb24, [seed] { return Bark(seed, false); }};
    }
    if (has("leaves") || has("list") || has("foliage") || has("crown")) {
        *why = "foliage";
        return {name, TgaKind::Rgba32, [seed] { return Foliage(seed, {kOchre, kRed, kRust, kYellow}, 2); }};
    }
    if (has("leaf")) {
        *why = "single leaf";
        return {name, TgaKind::Rgba32, [seed] { return SingleLeaf(kRust, 0, seed); }};
    }
    if (has("ruslo") || has("bed") || has("dno") || has("sand") || has("mud") || has("bank")) {
        *why = "river bed";
        return {name, TgaKind::Rgb24, Ground03};
    }
    if (has("lusha") || has("luza") || has("puddle")) {
        *why = "puddle surface";
        return {name, TgaKind::Rgba32, [seed] { return WaterSurface(seed, 0.55f); }};
    }
    if (has("reka") || has("river") || has("water") || has("voda")) {
        *why = "river surface";
        return {name, TgaKind::Rgba32, [seed] { return WaterSurface(seed, 0.88f); }};
    }
    if (has("shadow") || has("ten")) {
        *why = "shadow";
        return {name, TgaKind::Rgb24, GroundShadow};
    }
    if (has("stone") || has("kamen") || has("rock") || has("wall") || has("chasha") || has("ledge")) {
        *why = "stone";
        return {name, TgaKind::Rgb24, [seed] { return Stone(seed, true); }};
    }
    if (has("wood") || has("most") || has("bridge") || has("plank") || has("bench") || has("rail")) {
        *why = "wood";
        return {name, TgaKind::Rgb24, Planks};
    }
    if (has("sky") || has("nebo")) {
        *why = "sky";
        return {name, TgaKind::Rgb24, Sky};
    }
    if (has("tree") || has("derevo")) {
        *why = "distant trees";
        return {name, TgaKind::Rgba32, BackTrees};
    }
    if (has("grass") || has("trava") || has("lawn")) {
        *why = "lawn";
        return {name, TgaKind::Rgb24, Ground02};
    }
    *why = "wet ground (no keyword)";
    return {name, TgaKind::Rgb24, Ground01};
}

}  // namespace

std::string TexturePackName(const std::string& materialName) {
    std::string s = materialName;
    for (char& c : s)
        if (c == '/') c = '\\';
    const size_t dot = s.rfind('.');
    const size_t sep = s.rfind('\\');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) s = s.substr(0, dot);
    return s + ".tga";
}

std::vector<TextureResult> BuildTextures(const std::vector<std::string>& sceneNames, std::vector<std::string>* log) {
    std::vector<FixedTexture> list = FixedTextures();
    std::vector<std::string> known;
    for (const FixedTexture& t : list) known.push_back(FoldKey(t.name));
    int extra = 0;
    for (const std::string& name : sceneNames) {
        const std::string key = FoldKey(name);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        known.push_back(key);
        std::string why;
        list.push_back(RecipeByKeyword(TexturePackName(name), extra++, &why));
        if (log) log->push_back("texture \"" + TexturePackName(name) + "\": " + why);
    }

    // Independent textures on worker threads; each result lands in its own slot, so the output
    // does not depend on scheduling.
    std::vector<TextureResult> out(list.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < list.size(); i = next++) {
            out[i].image = list[i].make();
            out[i].entry.name = list[i].name;
            out[i].entry.bytes = WriteTga(out[i].image, list[i].kind);
        }
    };
    const unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < n; ++k) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return out;
}
