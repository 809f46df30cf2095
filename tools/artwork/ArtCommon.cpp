// Image, noise, stroke and writer helpers of the artwork generator.
#include "ArtCommon.h"

#include <algorithm>
#include <cstring>

#include "Bytes.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8 0
#include <stb/stb_image_write.h>

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
// Smoothstep from 0 at e0 to 1 at e1, flat at both ends. e0 and e1 must differ, and e0 above e1
// gives a falling edge. For e0 = 0, e1 = 1 and x = 0.25 the result is 0.0625 * 2.5 = 0.15625.
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Image::Image(int width, int height, Rgb c, float a) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = a;
    }
}

void Image::Set(int x, int y, Rgb c, float a) {
    float* p = At(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = a;
}

// Source-over blending with colours that are not multiplied by alpha, so the mixed colour is
// divided by the new alpha. A cover of 0.5 over alpha 0.5 gives alpha 0.75, of which the new
// colour has two thirds. Without wrap, points outside the image are dropped; with it, -1 in a
// width of 256 becomes 255.
void Image::Blend(int x, int y, Rgb c, float cover, bool wrap) {
    if (wrap) {
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
    } else if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    if (cover <= 0.0f) return;
    cover = std::min(cover, 1.0f);
    float* p = At(x, y);
    const float a = p[3];
    const float outA = cover + a * (1.0f - cover);
    if (outA <= 0.0f) return;
    p[0] = (c.r * cover + p[0] * a * (1.0f - cover)) / outA;
    p[1] = (c.g * cover + p[1] * a * (1.0f - cover)) / outA;
    p[2] = (c.b * cover + p[2] * a * (1.0f - cover)) / outA;
    p[3] = outA;
}

// Advances the 64-bit state by one multiply-and-add step, then scrambles a copy of it. The state
// itself stays unscrambled, and equal starting states give equal sequences.
uint32_t Rng::Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t x = s;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 29;
    return static_cast<uint32_t>(x >> 16);
}

uint32_t Hash3(int x, int y, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 static_cast<uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the upper 24 bits, which a float holds exactly; the largest result is 16777215 / 16777216,
// so 1 is never reached.
static float HashUnit(int x, int y, int z) { return static_cast<float>(Hash3(x, y, z) >> 8) * (1.0f / 16777216.0f); }

float PeriodicNoise(float x, float y, int period, int seed) { return PeriodicNoise2(x, y, period, period, seed); }

// Sums octaves that double the frequency and multiply the weight by gain. Each octave's period
// equals its frequency, so the sum repeats when u or v grows by 1. Division by the summed weights
// keeps the result between 0 and 1 for a gain that is not negative: with gain 0.5 and three
// octaves the divisor is 1.75. At least one octave is needed, or the divisor is 0.
float Fbm2(float u, float v, int fx, int fy, int octaves, int seed, float gain) {
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * PeriodicNoise2(u * fx, v * fy, fx, fy, seed + o * 101);
        norm += amp;
        amp *= gain;
        fx *= 2;
        fy *= 2;
    }
    return sum / norm;
}

// Value noise: hashes the four lattice corners around the point and blends them along a curve that
// is flat at the cell edges. The corner indices wrap at px and py, which must be at least 1, so
// the pattern repeats without a seam: with px = 4 and x = 3.5 the corners are 3 and 0.
float PeriodicNoise2(float x, float y, int px, int py, int seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = x - fx, ty = y - fy;
    const float sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    const float sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    auto wx = [px](int i) { return ((i % px) + px) % px; };
    auto wy = [py](int i) { return ((i % py) + py) % py; };
    const int x0 = wx(ix), x1 = wx(ix + 1), y0 = wy(iy), y1 = wy(iy + 1);
    const float a = HashUnit(x0, y0, seed), b = HashUnit(x1, y0, seed);
    const float c = HashUnit(x0, y1, seed), d = HashUnit(x1, y1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fbm(float u, float v, int freq, int octaves, int seed, float gain) {
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * PeriodicNoise(u * freq, v * freq, freq, seed + o * 101);
        norm += amp;
        amp *= gain;
        freq *= 2;
    }
    return sum / norm;
}

// Puts one point in each cell at a place taken from the cell's hash, and searches the cell of (u,
// v) and its eight neighbours. Returns the distance to the nearest point found, measured in cells;
// second and id may be null.
float Cellular(float u, float v, int cells, int seed, float* second, uint32_t* id) {
    const float x = u * cells, y = v * cells;
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float d1 = 1e9f, d2 = 1e9f;
    uint32_t best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int cx = ix + dx, cy = iy + dy;
            // The hash uses the wrapped cell, but the point's position uses the unwrapped one.
            // Cells beyond the edge thus repeat those of the far side at the right distance, and
            // the pattern tiles.
            const int wx = ((cx % cells) + cells) % cells, wy = ((cy % cells) + cells) % cells;
            const uint32_t hh = Hash3(wx, wy, seed);
            const float px = cx + static_cast<float>(hh & 0xFFFF) / 65536.0f;
            const float py = cy + static_cast<float>(hh >> 16) / 65536.0f;
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < d1) {
                d2 = d1;
                d1 = d;
                best = hh;
            } else if (d < d2) {
                d2 = d;
            }
        }
    if (second) *second = d2;
    if (id) *id = best;
    return d1;
}

// Projects the point on the line and clamps the place to the segment, so the ends are round. With
// a equal to b the length is 0, t is 0 and the result is the distance to that point; DrawStrokes
// uses this to turn a one-point stroke into a dot.
static float SegmentDistance(float px, float py, Pt a, Pt b) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((px - a.x) * vx + (py - a.y) * vy) / len2 : 0.0f;
    t = Clamp01(t);
    const float dx = px - (a.x + t * vx), dy = py - (a.y + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// Finds for each pixel in reach the distance to the nearest of all segments and blends once.
// Drawing the segments one after another would build up colour where they overlap when alpha is
// below 1. Stroke y runs up and image y runs down, hence oy minus y.
void DrawStrokes(Image& img, const std::vector<Stroke>& strokes, float ox, float oy, float scale, float radius,
                 Rgb colour, float alpha) {
    // Segments in pixel space.
    std::vector<std::pair<Pt, Pt>> segs;
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    for (const Stroke& s : strokes) {
        for (size_t i = 0; i < s.size(); ++i) {
            const Pt a = {ox + s[i].x * scale, oy - s[i].y * scale};
            const Pt b = i + 1 < s.size() ? Pt{ox + s[i + 1].x * scale, oy - s[i + 1].y * scale} : a;
            if (i + 1 < s.size() || s.size() == 1) segs.push_back({a, b});
            minx = std::min({minx, a.x, b.x});
            maxx = std::max({maxx, a.x, b.x});
            miny = std::min({miny, a.y, b.y});
            maxy = std::max({maxy, a.y, b.y});
        }
    }
    if (segs.empty()) return;
    const int x0 = std::max(0, static_cast<int>(minx - radius - 2)),
              x1 = std::min(img.w - 1, static_cast<int>(maxx + radius + 2));
    const int y0 = std::max(0, static_cast<int>(miny - radius - 2)),
              y1 = std::min(img.h - 1, static_cast<int>(maxy + radius + 2));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = 1e9f;
            for (const auto& sg : segs) d = std::min(d, SegmentDistance(x + 0.5f, y + 0.5f, sg.first, sg.second));
            // Distances are taken from pixel centres and the edge is one pixel wide: with radius
            // 2, a distance of 1.5 gives 1, 2 gives 0.5 and 2.5 gives 0.
            const float cover = Clamp01(radius - d + 0.5f);
            if (cover > 0) img.Blend(x, y, colour, cover * alpha);
        }
}

namespace {

Stroke Arc(float cx, float cy, float rx, float ry, float a0, float a1, int n = 18) {
    Stroke s;
    for (int i = 0; i <= n; ++i) {
        const float a = (a0 + (a1 - a0) * static_cast<float>(i) / n) * 3.14159265f / 180.0f;
        s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return s;
}

Stroke Join(Stroke a, const Stroke& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Fills out with the strokes of one character and returns how far the pen moves on. Glyphs stand
// on y = 0; capitals and digits reach 10, and a lowercase letter such as a reaches 6. Anything
// left in out is cleared first, and an unlisted character draws nothing but still moves the pen by
// 5.
float GlyphStrokes(char c, std::vector<Stroke>* out) {
    std::vector<Stroke>& g = *out;
    g.clear();
    switch (c) {
    case ' ': return 3.0f;
    case '0': g = {Arc(2.75f, 5, 2.75f, 5, 0, 360, 32)}; return 7.0f;
    case '1': g = {{{0.8f, 7.8f}, {3, 10}, {3, 0}}}; return 5.5f;
    // The arc ends near (4.86, 5.48); Join then gives the slanting stroke down to (0, 0) without
    // points of its own.
    case '2': g = {Join(Arc(2.75f, 7.25f, 2.75f, 2.75f, 160, -40), Stroke{{0, 0}, {5.6f, 0}})}; return 7.0f;
    case '3': g = {Arc(2.7f, 7.6f, 2.4f, 2.4f, 150, -90), Arc(2.7f, 2.6f, 2.7f, 2.6f, 90, -150)}; return 7.0f;
    case '4': g = {{{4.2f, 0}, {4.2f, 10}, {0, 3}, {5.8f, 3}}}; return 7.0f;
    case '5':
        g = {Join(Stroke{{5.2f, 10}, {0.6f, 10}, {0.2f, 5.6f}}, Arc(2.7f, 3.1f, 2.9f, 3.1f, 125, -150))};
        return 7.0f;
    case '6':
        g = {Arc(2.75f, 2.9f, 2.75f, 2.9f, 0, 360, 28),
             {{0.05f, 3.0f}, {0.4f, 6.4f}, {1.6f, 8.9f}, {3.4f, 10}, {5.0f, 9.6f}}};
        return 7.0f;
    case '7': g = {{{0, 10}, {5.6f, 10}, {2.2f, 0}}}; return 7.0f;
    case '8': g = {Arc(2.75f, 7.6f, 2.3f, 2.4f, 0, 360, 28), Arc(2.75f, 2.6f, 2.75f, 2.6f, 0, 360, 28)}; return 7.0f;
    case '9':
        g = {Arc(2.75f, 7.1f, 2.75f, 2.9f, 0, 360, 28),
             {{5.45f, 7.0f}, {5.1f, 3.6f}, {3.9f, 1.1f}, {2.1f, 0}, {0.5f, 0.4f}}};
        return 7.0f;
    case ':': g = {{{0.6f, 2.0f}}, {{0.6f, 7.0f}}}; return 3.0f;
    case '.': g = {{{0.6f, 0.6f}}}; return 3.0f;
    case 'A': g = {{{0, 0}, {3.2f, 10}, {6.4f, 0}}, {{1.1f, 3.4f}, {5.3f, 3.4f}}}; return 7.6f;
    case 'D': g = {Join(Stroke{{2.5f, 0}, {0, 0}, {0, 10}, {2.5f, 10}}, Arc(2.5f, 5, 3.6f, 5, 90, -90))}; return 7.6f;
    case 'E': g = {{{5.6f, 10}, {0, 10}, {0, 0}, {5.6f, 0}}, {{0, 5.2f}, {4.6f, 5.2f}}}; return 6.8f;
    case 'F': g = {{{0, 0}, {0, 10}, {5.6f, 10}}, {{0, 5.2f}, {4.6f, 5.2f}}}; return 6.6f;
    case 'K': g = {{{0, 0}, {0, 10}}, {{5.6f, 10}, {0, 3.8f}}, {{1.9f, 5.9f}, {5.9f, 0}}}; return 6.8f;
    case 'L': g = {{{0, 10}, {0, 0}, {5.2f, 0}}}; return 6.2f;
    case 'M': g = {{{0, 0}, {0, 10}, {3.6f, 2.6f}, {7.2f, 10}, {7.2f, 0}}}; return 8.6f;
    case 'N': g = {{{0, 0}, {0, 10}, {6, 0}, {6, 10}}}; return 7.4f;
    case 'O': g = {Arc(3.6f, 5, 3.6f, 5, 0, 360, 36)}; return 8.4f;
    case 'P':
        g = {Join(Stroke{{0, 0}, {0, 10}, {3.4f, 10}}, Join(Arc(3.4f, 7.4f, 2.6f, 2.6f, 90, -90), Stroke{{0, 4.8f}}))};
        return 6.8f;
    case 'S': g = {Join(Arc(3.0f, 7.5f, 2.8f, 2.5f, 20, 270), Arc(3.0f, 2.5f, 2.9f, 2.5f, 90, -160))}; return 7.0f;
    case 'V': g = {{{0, 10}, {3.2f, 0}, {6.4f, 10}}}; return 7.4f;
    case 'a': g = {Arc(2.6f, 3, 2.6f, 3, 0, 360, 28), {{5.2f, 6}, {5.2f, 0}}}; return 6.8f;
    case 'b': g = {Arc(2.6f, 3, 2.6f, 3, 0, 360, 28), {{0, 10}, {0, 0}}}; return 6.6f;
    case 'c': g = {Arc(2.7f, 3, 2.7f, 3, 40, 320, 24)}; return 6.0f;
    case 'd': g = {Arc(2.6f, 3, 2.6f, 3, 0, 360, 28), {{5.2f, 10}, {5.2f, 0}}}; return 6.8f;
    case 'e': g = {Join(Stroke{{0.05f, 3.1f}, {5.3f, 3.1f}}, Arc(2.7f, 3, 2.65f, 3, 0, 320, 26))}; return 6.4f;
    case 'i': g = {{{0.3f, 0}, {0.3f, 6}}, {{0.3f, 8.4f}}}; return 2.2f;
    case 'l': g = {{{0.3f, 0}, {0.3f, 10}}}; return 2.2f;
    case 'm':
        g = {{{0, 0}, {0, 6}},
             Join(Arc(1.6f, 4.4f, 1.6f, 1.6f, 180, 0, 10), Stroke{{3.2f, 0}}),
             Join(Arc(4.8f, 4.4f, 1.6f, 1.6f, 180, 0, 10), Stroke{{6.4f, 0}})};
        return 7.8f;
    case 'n': g = {{{0, 0}, {0, 6}}, Join(Arc(2.5f, 3.6f, 2.5f, 2.4f, 180, 0, 14), Stroke{{5, 0}})}; return 6.6f;
    case 'o': g = {Arc(2.7f, 3, 2.7f, 3, 0, 360, 28)}; return 6.6f;
    case 'r': g = {{{0, 0}, {0, 6}}, Arc(3.0f, 3.2f, 3.0f, 2.8f, 180, 80, 10)}; return 4.6f;
    case 's':
        g = {Join(Arc(2.4f, 4.55f, 2.1f, 1.45f, 25, 270, 14), Arc(2.4f, 1.5f, 2.3f, 1.5f, 90, -155, 14))};
        return 5.4f;
    case 't':
        g = {Join(Stroke{{1.2f, 9}, {1.2f, 1.4f}}, Arc(2.7f, 1.4f, 1.5f, 1.4f, 180, 290, 8)), {{0, 6}, {3.4f, 6}}};
        return 4.6f;
    case 'u': g = {Join(Stroke{{0, 6}}, Arc(2.5f, 2.4f, 2.5f, 2.4f, 180, 360, 14)), {{5, 6}, {5, 0}}}; return 6.6f;
    case 'v': g = {{{0, 6}, {2.7f, 0}, {5.4f, 6}}}; return 6.4f;
    default: return 5.0f;
    }
}

// The width is in glyph units, where 10 is the height of a capital; multiply by px / 10 for the
// distance DrawText moves its pen. "AD" is 15.2 units, or 30.4 pixels at px = 20.
float TextWidth(const std::string& text) {
    std::vector<Stroke> g;
    float w = 0;
    for (char c : text) w += GlyphStrokes(c, &g);
    return w;
}

// y is the baseline and px the height of a capital. The strokes of the whole text are gathered
// first and the wider outline is drawn under all of them; letter by letter, the outline of one
// could cover the edge of the letter before it.
void DrawText(Image& img, const std::string& text, float x, float y, float px, float weight, Rgb colour, float outline,
              Rgb shadow, float shadowAlpha) {
    const float scale = px / 10.0f;
    std::vector<Stroke> all;
    float pen = 0;
    std::vector<Stroke> g;
    for (char c : text) {
        const float adv = GlyphStrokes(c, &g);
        for (Stroke s : g) {
            for (Pt& p : s) p.x += pen;
            all.push_back(s);
        }
        pen += adv;
    }
    if (outline > 0) DrawStrokes(img, all, x, y, scale, weight + outline, shadow, shadowAlpha);
    DrawStrokes(img, all, x, y, scale, weight, colour, 1.0f);
}

// Box blur in two passes, along rows and then along columns, which gives the mean of a square of 2
// * radius + 1 pixels a side with far fewer reads. Beyond the edge it reads the opposite side with
// wrap, and repeats the edge pixel without.
void Blur(Image& img, int radius, bool wrap) {
    if (radius <= 0) return;
    std::vector<float> tmp(img.px.size());
    const int n = 2 * radius + 1;
    for (int pass = 0; pass < 2; ++pass) {
        const bool horiz = pass == 0;
        const int len = horiz ? img.w : img.h, lines = horiz ? img.h : img.w;
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < len; ++i) {
                float acc[4] = {0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    int j = i + k;
                    if (wrap)
                        j = ((j % len) + len) % len;
                    else
                        j = std::clamp(j, 0, len - 1);
                    const float* p = horiz ? img.At(j, l) : img.At(l, j);
                    for (int c = 0; c < 4; ++c) acc[c] += p[c];
                }
                float* o =
                    &tmp[(horiz ? (static_cast<size_t>(l) * img.w + i) : (static_cast<size_t>(i) * img.w + l)) * 4];
                for (int c = 0; c < 4; ++c) o[c] = acc[c] / n;
            }
        // The image changes only after the whole pass, because later pixels still need the old
        // values of their neighbours, and the second pass must start from the first one's result.
        img.px = tmp;
    }
}

// Gives pixels with little or no alpha a colour taken from their visible neighbours and leaves
// alpha as it is, so that filtering at the edge of a shape mixes in no foreign colour. The colour
// spreads by one pixel a pass, across the image edges as well; what eight passes do not reach gets
// the mean, or mid grey when nothing is visible.
void BleedColour(Image& img) {
    // Mean colour of the visible pixels as the last resort.
    double sr = 0, sg = 0, sb = 0, sa = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float* p = img.At(x, y);
            sr += p[0] * p[3];
            sg += p[1] * p[3];
            sb += p[2] * p[3];
            sa += p[3];
        }
    const Rgb mean = sa > 0 ? Rgb{float(sr / sa), float(sg / sa), float(sb / sa)} : Rgb{0.5f, 0.5f, 0.5f};
    std::vector<uint8_t> known(static_cast<size_t>(img.w) * img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) known[static_cast<size_t>(y) * img.w + x] = img.At(x, y)[3] > 0.02f;
    for (int pass = 0; pass < 8; ++pass) {
        // Pixels filled in this pass are marked in next and not in known, so they are not read
        // before the following pass; otherwise the colour would run along in scan order.
        std::vector<uint8_t> next = known;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                if (known[static_cast<size_t>(y) * img.w + x]) continue;
                float acc[3] = {0, 0, 0};
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = (x + dx + img.w) % img.w, yy = (y + dy + img.h) % img.h;
                        if (!known[static_cast<size_t>(yy) * img.w + xx]) continue;
                        const float* q = img.At(xx, yy);
                        acc[0] += q[0];
                        acc[1] += q[1];
                        acc[2] += q[2];
                        ++n;
                    }
                if (n > 0) {
                    float* p = img.At(x, y);
                    p[0] = acc[0] / n;
                    p[1] = acc[1] / n;
                    p[2] = acc[2] / n;
                    next[static_cast<size_t>(y) * img.w + x] = 1;
                }
            }
        known.swap(next);
    }
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (!known[static_cast<size_t>(y) * img.w + x]) {
                float* p = img.At(x, y);
                p[0] = mean.r;
                p[1] = mean.g;
                p[2] = mean.b;
            }
}

// Averages blocks of 2 x 2 with the colours weighted by alpha, so clear pixels do not tint the
// result: one opaque red pixel and three clear ones give pure red at alpha 0.25. Sides are halved
// and rounded down but stay at least 1, and the limits on the index matter when a side is 1.
Image Downsample(const Image& img) {
    Image out(std::max(1, img.w / 2), std::max(1, img.h / 2));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const float* p = img.At(std::min(img.w - 1, 2 * x + (k & 1)), std::min(img.h - 1, 2 * y + (k >> 1)));
                acc[0] += p[0] * p[3];
                acc[1] += p[1] * p[3];
                acc[2] += p[2] * p[3];
                acc[3] += p[3];
            }
            float* o = out.At(x, y);
            if (acc[3] > 0) {
                o[0] = acc[0] / acc[3];
                o[1] = acc[1] / acc[3];
                o[2] = acc[2] / acc[3];
            } else {
                // All four are clear, so the colour comes from the first of them; a colour spread
                // by BleedColour thus survives.
                const float* p = img.At(2 * x, 2 * y);
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
            }
            o[3] = acc[3] / 4;
        }
    return out;
}

// Halves the image while both sides are at least twice the target, then interpolates, since four
// samples a pixel would skip detail in a larger reduction. From 1024 to 300 square it halves once,
// to 512. w and h must be at least 1: with both 0 the halving would not end.
Image Resize(const Image& img, int w, int h) {
    Image src = img;
    while (src.w >= 2 * w && src.h >= 2 * h) src = Downsample(src);
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Maps pixel centres to pixel centres. From 4 to 8 pixels, x = 0 gives -0.25, and the
            // limits below turn that into the first pixel alone.
            const float fx = (x + 0.5f) * src.w / w - 0.5f, fy = (y + 0.5f) * src.h / h - 0.5f;
            const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, src.w - 1),
                      y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, src.h - 1);
            const int x1 = std::min(x0 + 1, src.w - 1), y1 = std::min(y0 + 1, src.h - 1);
            const float tx = Clamp01(fx - x0), ty = Clamp01(fy - y0);
            for (int c = 0; c < 4; ++c) {
                const float a = src.At(x0, y0)[c] + (src.At(x1, y0)[c] - src.At(x0, y0)[c]) * tx;
                const float b = src.At(x0, y1)[c] + (src.At(x1, y1)[c] - src.At(x0, y1)[c]) * tx;
                out.At(x, y)[c] = a + (b - a) * ty;
            }
        }
    return out;
}

namespace {

// Clamps before rounding, so values outside 0 to 1 cannot wrap round in the byte; 0.5 gives 128.
uint8_t To8(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

// 4 x 4 ordered dither, so 5-bit channels show no bands on the dark ground.
const float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// The offset lies between -0.46875 and 0.46875, below half a step, so 0 stays 0 and 1 stays 31 at
// all sixteen places. A value of 0.5 falls between 15 and 16, and half of the places give each.
uint8_t To5(float v, int x, int y) {
    const float d = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
    const int q = static_cast<int>(std::floor(Clamp01(v) * 31.0f + 0.5f + d));
    return static_cast<uint8_t>(std::clamp(q, 0, 31));
}

}  // namespace

std::vector<uint8_t> WriteTga(const Image& img, TgaKind kind) {
    const int bpp = kind == TgaKind::Rle16 ? 16 : (kind == TgaKind::Rgba32 ? 32 : 24);
    const int bytes = bpp / 8;
    const bool rle = kind == TgaKind::Rle16 || kind == TgaKind::Rle24;
    std::vector<uint8_t> out;
    out.push_back(0);                              // image id length
    out.push_back(0);                              // no colour map
    out.push_back(rle ? 10 : 2);                   // image type
    for (int i = 0; i < 5; ++i) out.push_back(0);  // colour map spec
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(img.w));
    Put16(out, static_cast<uint32_t>(img.h));
    out.push_back(static_cast<uint8_t>(bpp));
    out.push_back(kind == TgaKind::Rgba32 ? 8 : (kind == TgaKind::Rle16 ? 1 : 0));  // bottom-left origin, alpha bits

    // Rows bottom to top.
    std::vector<uint8_t> row(static_cast<size_t>(img.w) * bytes);
    for (int yy = img.h - 1; yy >= 0; --yy) {
        for (int x = 0; x < img.w; ++x) {
            const float* p = img.At(x, yy);
            uint8_t* o = &row[static_cast<size_t>(x) * bytes];
            if (bpp == 16) {
                // One set top bit, then five bits each of red, green and blue: pure red gives
                // 0xFC00. The image's alpha is not used here.
                const uint16_t v = static_cast<uint16_t>(0x8000 | (To5(p[0], x, yy) << 10) | (To5(p[1], x, yy) << 5) |
                                                         To5(p[2], x, yy));
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
            } else {
                o[0] = To8(p[2]);
                o[1] = To8(p[1]);
                o[2] = To8(p[0]);
                if (bpp == 32) o[3] = To8(p[3]);
            }
        }
        if (!rle) {
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        // Run-length packets within the row: runs of 2+ equal pixels, else raw packets.
        int x = 0;
        // A packet's first byte holds the count minus 1 in seven bits, hence the limit of 128, and
        // its top bit marks a run. The row A A A B C becomes 0x82 A, then 0x01 B C.
        while (x < img.w) {
            int run = 1;
            while (x + run < img.w && run < 128 &&
                   std::memcmp(&row[static_cast<size_t>(x) * bytes], &row[static_cast<size_t>(x + run) * bytes],
                               bytes) == 0)
                ++run;
            if (run >= 2) {
                out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                out.insert(out.end(), row.begin() + static_cast<long>(x) * bytes,
                           row.begin() + static_cast<long>(x + 1) * bytes);
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < img.w && raw < 128 &&
                   !(x + raw + 1 < img.w && std::memcmp(&row[static_cast<size_t>(x + raw) * bytes],
                                                        &row[static_cast<size_t>(x + raw + 1) * bytes], bytes) == 0))
                ++raw;
            out.push_back(static_cast<uint8_t>(raw - 1));
            out.insert(out.end(), row.begin() + static_cast<long>(x) * bytes,
                       row.begin() + static_cast<long>(x + raw) * bytes);
            x += raw;
        }
    }
    // Version-2 footer: no extension or developer area.
    Put32(out, 0);
    Put32(out, 0);
    const char sig[] = "TRUEVISION-XFILE.";
    // The 18 bytes are the 17 characters and the closing zero, which is part of the footer.
    out.insert(out.end(), sig, sig + 18);
    return out;
}

std::vector<uint8_t> WriteBmp24(const Image& img) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 gives
    // 16.
    const uint32_t stride = (static_cast<uint32_t>(img.w) * 3 + 3) & ~3u;
    const uint32_t dataSize = stride * static_cast<uint32_t>(img.h);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels.
    Put32(out, 54 + dataSize);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(img.w));
    Put32(out, static_cast<uint32_t>(img.h));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = img.h - 1; y >= 0; --y) {
        for (int x = 0; x < img.w; ++x) {
            const float* p = img.At(x, y);
            out.push_back(To8(p[2]));
            out.push_back(To8(p[1]));
            out.push_back(To8(p[0]));
        }
        for (uint32_t k = static_cast<uint32_t>(img.w) * 3; k < stride; ++k) out.push_back(0);
    }
    return out;
}

// Builds the bitmaps first, because the directory in front of them needs their sizes and offsets.
// Each is a header, 32-bit rows from the bottom up and a mask of one bit a pixel.
std::vector<uint8_t> WriteIco(const std::vector<Image>& sizes) {
    std::vector<std::vector<uint8_t>> dibs;
    for (const Image& img : sizes) {
        std::vector<uint8_t> d;
        // Mask rows are rounded up to 32 bits: 48 pixels need two words, 8 bytes.
        const uint32_t maskStride = ((static_cast<uint32_t>(img.w) + 31) / 32) * 4;
        Put32(d, 40);
        Put32(d, static_cast<uint32_t>(img.w));
        // The height counts the colour rows and the mask rows together, hence the doubling.
        Put32(d, static_cast<uint32_t>(img.h * 2));
        Put16(d, 1);
        Put16(d, 32);
        Put32(d, 0);
        Put32(d, static_cast<uint32_t>(img.w * img.h * 4) + maskStride * static_cast<uint32_t>(img.h));
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        for (int y = img.h - 1; y >= 0; --y)
            for (int x = 0; x < img.w; ++x) {
                const float* p = img.At(x, y);
                d.push_back(To8(p[2]));
                d.push_back(To8(p[1]));
                d.push_back(To8(p[0]));
                d.push_back(To8(p[3]));
            }
        for (int y = img.h - 1; y >= 0; --y) {
            std::vector<uint8_t> mask(maskStride, 0);
            // A set bit means transparent, with the leftmost pixel in the highest bit: x = 10 sets
            // 0x20 in byte 1.
            for (int x = 0; x < img.w; ++x)
                if (img.At(x, y)[3] < 0.5f) mask[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
            d.insert(d.end(), mask.begin(), mask.end());
        }
        dibs.push_back(d);
    }
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(sizes.size()));
    // 6 bytes of header and 16 for each directory entry: with two images the first bitmap starts
    // at 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The field is one byte, and 0 stands for 256.
        out.push_back(static_cast<uint8_t>(sizes[i].w >= 256 ? 0 : sizes[i].w));
        out.push_back(static_cast<uint8_t>(sizes[i].h >= 256 ? 0 : sizes[i].h));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(dibs[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(dibs[i].size());
    }
    for (const auto& d : dibs) out.insert(out.end(), d.begin(), d.end());
    return out;
}

// The stb writers may call this many times with pieces of the file, so it appends; ctx is the
// output vector.
static void AppendBytes(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Rows are packed without padding, which is why WritePng passes img.w * comps as the row distance;
// with 3 components alpha is left out.
static std::vector<uint8_t> To8Bit(const Image& img, int comps) {
    std::vector<uint8_t> px(static_cast<size_t>(img.w) * img.h * comps);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            for (int c = 0; c < comps; ++c) px[(static_cast<size_t>(y) * img.w + x) * comps + c] = To8(img.At(x, y)[c]);
    return px;
}

std::vector<uint8_t> WriteJpeg(const Image& img, int quality) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> px = To8Bit(img, 3);
    stbi_write_jpg_to_func(AppendBytes, &out, img.w, img.h, 3, px.data(), quality);
    return out;
}

std::vector<uint8_t> WritePng(const Image& img, bool alpha) {
    std::vector<uint8_t> out;
    const int comps = alpha ? 4 : 3;
    const std::vector<uint8_t> px = To8Bit(img, comps);
    stbi_write_png_to_func(AppendBytes, &out, img.w, img.h, comps, px.data(), img.w * comps);
    return out;
}
