// Shared helpers of the artwork generator: a float RGBA image, tileable noise, a deterministic
// random generator, stroke drawing and a small stroke font, and the file writers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t);
float Clamp01(float x);
float Smooth(float e0, float e1, float x);

// RGBA in 0..1, rows top to bottom.
struct Image {
    int w = 0, h = 0;
    std::vector<float> px;  // 4 floats per pixel
    Image() = default;
    Image(int width, int height, Rgb c = {0, 0, 0}, float a = 1.0f);
    float* At(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    const float* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    void Set(int x, int y, Rgb c, float a = 1.0f);
    // Source-over blend of a colour with the given coverage; wrap makes the edges tile.
    void Blend(int x, int y, Rgb c, float cover, bool wrap = false);
};

// Deterministic generator (fixed seeds, same sequence everywhere).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t Next();
    float Uniform() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    float Range(float a, float b) { return a + (b - a) * Uniform(); }
};

uint32_t Hash3(int x, int y, int z);

// Value noise with period `period` cells on both axes (u, v in cells), 0..1.
float PeriodicNoise(float x, float y, int period, int seed);
float PeriodicNoise2(float x, float y, int px, int py, int seed);
// Fractal sum with its own cell counts along u and v (tiles on the unit square).
float Fbm2(float u, float v, int fx, int fy, int octaves, int seed, float gain = 0.5f);
// Fractal sum over u, v in 0..1 that tiles on the unit square; base cell count `freq`.
float Fbm(float u, float v, int freq, int octaves, int seed, float gain = 0.5f);
// Distance to the nearest feature point of a tiling cellular field (u, v in 0..1), in cells;
// second holds the distance to the second nearest.
float Cellular(float u, float v, int cells, int seed, float* second = nullptr, uint32_t* id = nullptr);

// Strokes: a polyline set in font units, drawn with round caps.
struct Pt {
    float x, y;
};
using Stroke = std::vector<Pt>;

// Draws the strokes scaled by `scale` and moved to (ox, oy) in pixels (font y up, image y down),
// with a half width `radius` in pixels.
void DrawStrokes(Image& img, const std::vector<Stroke>& strokes, float ox, float oy, float scale, float radius,
                 Rgb colour, float alpha = 1.0f);

// The stroke font: cap height 10 units, baseline at 0. Returns the advance in units.
float GlyphStrokes(char c, std::vector<Stroke>* out);
float TextWidth(const std::string& text);
// Text with its baseline left point at (x, y) pixels; `px` is the cap height in pixels.
// An outline of `outline` pixels in `shadow` colour is drawn first when outline > 0.
void DrawText(Image& img, const std::string& text, float x, float y, float px, float weight, Rgb colour,
              float outline = 0.0f, Rgb shadow = {0, 0, 0}, float shadowAlpha = 0.6f);

// Box blur of every channel, `radius` pixels, wrapping at the edges when `wrap`.
void Blur(Image& img, int radius, bool wrap);
// Fills the colour of transparent pixels from their opaque neighbours so filtering and mipmaps
// never pull in a dark fringe.
void BleedColour(Image& img);
// Halves each side by averaging (alpha-weighted colour).
Image Downsample(const Image& img);
Image Resize(const Image& img, int w, int h);

// Writers. TGA: bottom-left origin, version-2 footer.
enum class TgaKind { Rgb24, Rgba32, Rle16, Rle24 };
std::vector<uint8_t> WriteTga(const Image& img, TgaKind kind);
std::vector<uint8_t> WriteBmp24(const Image& img);
std::vector<uint8_t> WriteIco(const std::vector<Image>& sizes);
std::vector<uint8_t> WriteJpeg(const Image& img, int quality);
std::vector<uint8_t> WritePng(const Image& img, bool alpha = false);
