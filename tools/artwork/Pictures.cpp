// Painted pictures of the rainy park, the leaf emblem and the two names they carry.
#include "Pictures.h"

#include <algorithm>

namespace {

constexpr float kPi = 3.14159265f;
const char* kProduct = "Fellumbra 3D Screensaver";

// A lobed leaf of radius `size` pixels, drawn with a soft edge (image y down, stem at the bottom).
void Emblem(Image& img, float cx, float cy, float size, Rgb colour) {
    const Rgb vein = {colour.r * 0.65f, colour.g * 0.6f, colour.b * 0.6f};
    // The outline radius peaks at 0.52 + 0.43 + 0.05 = 1.0 times size, so a box of 1.5 holds the
    // leaf and its soft edge.
    const int r = static_cast<int>(size * 1.5f);
    for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
        for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
            const float px = (x + 0.5f - cx) / size, py = -(y + 0.5f - cy) / size;
            const float rr = std::sqrt(px * px + py * py);
            const float a = std::atan2(py, px) - kPi / 2;  // 0 points up
            // |sin(2.5a)| is zero at five angles 72 degrees apart, which become the tips: radius
            // 1.0 at a = 0, down to 0.52 at 36 degrees. The 7.5 term adds small teeth.
            const float lobes = 0.52f + 0.43f * std::pow(1.0f - std::fabs(std::sin(2.5f * a)), 0.75f) +
                                0.05f * (1.0f - std::fabs(std::sin(7.5f * a)));
            // a runs from -3/2 pi to pi/2, so remainder folds it to -pi..pi first; the notch then
            // falls evenly on both sides of straight down.
            const float notch = 0.3f * Smooth(2.3f, kPi, std::fabs(std::remainder(a, 2 * kPi)));
            // Scaled back to pixels, negative inside, so the edge ramp below is one pixel wide at
            // any size.
            float f = (rr - (lobes - notch)) * size;
            // Stem.
            const float stem = std::max(std::fabs(px) * size - size * 0.035f, 0.0f) +
                               std::max(0.0f, -0.9f - py) * size + std::max(0.0f, py + 0.1f) * size;
            // The larger coverage wins, so leaf and stem join without blending twice. The 99
            // switches the stem off outside its span of py.
            const float cover =
                std::max(Clamp01(0.5f - f), Clamp01(0.5f - (py < -0.05f && py > -0.95f ? stem : 99.0f)));
            if (cover <= 0) continue;
            const float grad = 0.85f + 0.25f * py;
            Rgb c = {colour.r * grad, colour.g * grad, colour.b * grad};
            // Zero along each lobe's axis and about 2.5 times the pixel distance beside it, so a
            // vein fades out some 0.64 pixels to either side.
            const float fan = std::fabs(std::sin(a * 2.5f)) * rr * size;
            c = Mix(c, vein, Clamp01(1.6f - fan) * 0.7f);
            img.Blend(x, y, c, cover);
        }
}

// The park on a rainy day seen across the river, in any size.
Image PaintPark(int w, int h, uint64_t seed) {
    // Layers go back to front, and the river mirrors what is painted before it, so falling leaves,
    // rain and vignette must follow it. The noise seeds are fixed: `seed` moves only leaves, rings
    // and rain, not the scenery.
    Image img(w, h);
    const float horizon = 0.47f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float clouds = Fbm2(u, v * 0.6f, 3, 3, 6, 501, 0.55f);
            Rgb c = Mix({0.34f, 0.36f, 0.39f}, {0.60f, 0.62f, 0.62f}, Smooth(0.0f, horizon, v));
            c = Mix(c, {0.70f, 0.71f, 0.72f}, Smooth(0.45f, 0.8f, clouds) * 0.5f);
            img.Set(x, y, c);
        }
    // Distant tree line in haze.
    for (int x = 0; x < w; ++x) {
        const float u = (x + 0.5f) / w;
        // Rounded crowns side by side.
        const float crown = std::fabs(std::sin(u * 70.0f + 6.0f * Fbm2(u, 0, 8, 1, 2, 503)));
        // Smaller v is higher up. The square root turns the sine into domes: |sin| = 0.25 already
        // gives half the crown height.
        const float top = horizon - 0.025f - 0.05f * Fbm2(u, 0, 5, 1, 3, 502) - 0.025f * std::sqrt(crown);
        for (int y = 0; y < h; ++y) {
            const float v = (y + 0.5f) / h;
            // The strip runs slightly past the horizon and the ground pass overwrites the excess,
            // so no sky shows between them.
            if (v > horizon + 0.01f) break;
            const float cover = Clamp01((v - top) * h);
            const float tone = Fbm(u, v, 24, 3, 504);
            Rgb c = Mix({0.40f, 0.34f, 0.24f}, {0.46f, 0.30f, 0.20f}, tone);
            c = Mix(c, {0.56f, 0.58f, 0.58f}, 0.5f);
            img.Blend(x, y, c, cover);
        }
    }
    // Ground: a wet lawn fading into the haze.
    for (int y = 0; y < h; ++y) {
        const float v = (y + 0.5f) / h;
        if (v < horizon) continue;
        const float depth = (v - horizon) / (1 - horizon);  // 0 far, 1 near
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w;
            // Three times as many cells down as across gives flat, wide patches that read as
            // grass.
            const float grass = Fbm2(u, v, 16, 48, 4, 505);
            Rgb ground = Mix({0.19f, 0.22f, 0.11f}, {0.30f, 0.22f, 0.12f}, Smooth(0.4f, 0.7f, Fbm(u, v, 6, 3, 507)));
            // Haze is 45% at the horizon and gone at the bottom edge.
            ground = Mix(ground, {0.50f, 0.52f, 0.52f}, 0.45f * (1 - depth));
            const float k = 0.8f + 0.4f * grass;
            img.Set(x, y, {ground.r * k, ground.g * k, ground.b * k});
        }
    }
    // Trees on both banks: trunks, then crowns of autumn leaves.
    Rng rng(seed);
    struct Tree {
        float x, base, height;
    };
    // Positions and sizes are fractions of the picture. All trees draw from one generator, so
    // adding or resizing one also moves the leaves of later trees, the falling leaves and the
    // rain.
    const Tree trees[] = {{0.08f, 0.82f, 0.62f},
                          {0.24f, 0.64f, 0.34f},
                          {0.80f, 0.70f, 0.45f},
                          {0.95f, 0.92f, 0.75f},
                          {0.66f, 0.56f, 0.2f}};
    for (const Tree& t : trees) {
        // Half the trunk's width: dx below reaches 1 at this distance from the middle.
        const float trunkW = t.height * 0.035f;
        // The trunk ends at 0.8 of the height, just above the crown's centre at 0.78, so the
        // foliage painted next hides its top.
        for (int y = static_cast<int>((t.base - t.height * 0.8f) * h); y < static_cast<int>(t.base * h); ++y)
            for (int x = static_cast<int>((t.x - trunkW) * w) - 1; x <= static_cast<int>((t.x + trunkW) * w) + 1; ++x) {
                const float dx = std::fabs((x + 0.5f) / w - t.x) / trunkW;
                img.Blend(x, y, {0.16f * (1.2f - dx * 0.4f), 0.15f, 0.14f}, Clamp01((1.0f - dx) * trunkW * w));
            }
        // A dark mass of foliage first, then the single leaves on it.
        const float cx = t.x, cy = t.base - t.height * 0.78f, rx = t.height * 0.33f, ry = t.height * 0.31f;
        for (int y = static_cast<int>((cy - ry * 1.2f) * h); y < static_cast<int>((cy + ry * 1.2f) * h); ++y)
            for (int x = static_cast<int>((cx - rx * 1.2f) * w); x < static_cast<int>((cx + rx * 1.2f) * w); ++x) {
                const float dx = ((x + 0.5f) / w - cx) / rx, dy = ((y + 0.5f) / h - cy) / ry;
                const float edge = 0.8f + 0.35f * Fbm((x + 0.5f) / w, (y + 0.5f) / h, 24, 3, 508);
                // The factor 12 spreads the rim over a twelfth of the crown radius, softer than
                // the one-pixel edges elsewhere.
                const float cover = Clamp01((edge - std::sqrt(dx * dx + dy * dy)) * 12.0f);
                // Height stands in for nearness: a tree of 0.2 gets 20% haze, one of 0.75 about
                // 6%.
                img.Blend(x, y, Mix({0.36f, 0.20f, 0.08f}, {0.56f, 0.58f, 0.58f}, 0.25f * (1.0f - t.height)),
                          cover * 0.9f);
            }
        const int leaves = static_cast<int>(1400 * t.height);
        for (int i = 0; i < leaves; ++i) {
            // The square root spreads leaves evenly over the disc; a plain uniform radius would
            // crowd them at the centre. Separate declarators also fix the order of the two draws,
            // which function arguments would not.
            const float a = rng.Range(0, 2 * kPi), r = std::sqrt(rng.Uniform());
            const float lx = t.x + std::cos(a) * r * t.height * 0.32f;
            const float ly = t.base - t.height * 0.78f + std::sin(a) * r * t.height * 0.3f;
            const Rgb tones[] = {
                {0.74f, 0.52f, 0.17f}, {0.60f, 0.20f, 0.08f}, {0.84f, 0.66f, 0.22f}, {0.45f, 0.26f, 0.10f}};
            Rgb c = tones[rng.Next() % 4];
            // Positive sine points down the image, so the upper side is lit: at the rim (r = 1)
            // the top gets 0.80 and the bottom 0.60.
            const float shade = 0.55f + 0.5f * (1.0f - r * 0.5f) * (0.6f + 0.4f * std::sin(a) * -1.0f);
            c = {c.r * shade, c.g * shade, c.b * shade};
            c = Mix(c, {0.56f, 0.58f, 0.58f}, 0.25f * (1.0f - t.height));
            // Leaf radius in pixels, at least 1 so leaves survive in small pictures; at w = 512
            // and height 0.75 it is about 4.1.
            const float s = std::max(1.0f, w * 0.006f * (0.6f + t.height));
            for (int dy = -static_cast<int>(s); dy <= static_cast<int>(s); ++dy)
                for (int dx = -static_cast<int>(s); dx <= static_cast<int>(s); ++dx) {
                    const float dd = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                    img.Blend(static_cast<int>(lx * w) + dx, static_cast<int>(ly * h) + dy, c,
                              Clamp01(s - dd + 0.5f) * 0.9f);
                }
        }
    }
    // The river winding from the horizon to the foreground: dark water mirroring what stands
    // above it, broken by rain rings.
    const Image above = img;
    for (int y = 0; y < h; ++y) {
        const float v = (y + 0.5f) / h;
        if (v < horizon) continue;
        const float depth = (v - horizon) / (1 - horizon);
        // The ring pass further down repeats this centre line and half width; change both together
        // or rings land on the grass. The half width grows from 0.02 at the horizon to 0.42 at the
        // bottom.
        const float centre = 0.5f + 0.12f * std::sin(depth * 3.0f + 0.6f);
        const float half = 0.02f + 0.36f * depth * depth + 0.04f * depth;
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w;
            // Signed distance to the bank as a fraction of the width, negative over water.
            const float d = std::fabs(u - centre) - half;
            // Mud is darkest on the waterline and fades to both sides, over 2 pixels far away and
            // 12 in front.
            const float bank = Clamp01(1.0f - std::fabs(d) * w / (2.0f + 10.0f * depth));
            float* p = img.At(x, y);
            Rgb c = Mix({p[0], p[1], p[2]}, {0.10f, 0.09f, 0.07f}, bank * 0.8f);
            const float water = Clamp01(0.5f - d * w);
            if (water > 0) {
                // Shifts the mirrored column by up to 0.6 pixels at the horizon and 2.6 in front,
                // as ripples would.
                const float wobble = std::sin(v * 180.0f + u * 9.0f) * 2.0f * (0.3f + depth);
                const int sx = std::clamp(static_cast<int>(x + wobble), 0, w - 1);
                // Rows below the horizon read rows above it, stretched by 1.1: v = 0.67 reads
                // 0.25. Beyond v of about 0.9 the source would leave the picture, so the clamp
                // repeats the top row.
                const int sy = std::clamp(static_cast<int>((horizon - (v - horizon) * 1.1f) * h), 0, h - 1);
                const float* m = above.At(sx, sy);
                // Red is dimmed most, which cools the reflection, and the water's own colour rises
                // from 25% far off to 60% near.
                Rgb wc = Mix({m[0] * 0.7f, m[1] * 0.72f, m[2] * 0.74f}, {0.08f, 0.10f, 0.10f}, 0.25f + 0.35f * depth);
                const float streak = Fbm2(u, v, 4, 64, 3, 506);
                wc = Mix(wc, {0.62f, 0.65f, 0.66f}, Smooth(0.6f, 0.75f, streak) * 0.25f);
                c = Mix(c, wc, water);
            }
            img.Set(x, y, c);
        }
    }
    // A generator of its own, so changing the number of rings leaves the falling leaves and rain
    // where they are.
    Rng rings(seed + 7);
    for (int i = 0; i < w / 6; ++i) {
        const float depth = rings.Uniform();
        const float v = horizon + depth * (1 - horizon);
        const float centre = 0.5f + 0.12f * std::sin(depth * 3.0f + 0.6f);
        const float half = 0.02f + 0.36f * depth * depth + 0.04f * depth;
        // The 0.9 keeps ring centres off the banks.
        const float u = centre + rings.Range(-0.9f, 0.9f) * half;
        // Near rings are larger and rounder: ry is 0.2 of rx at the horizon and 0.45 in front.
        const float rx = w * (0.004f + 0.02f * depth) * rings.Range(0.5f, 1.0f), ry = rx * (0.2f + 0.25f * depth);
        // Small rings hit the same pixel several times, and each hit blends again, so they look
        // stronger than the given coverage.
        for (int k = 0; k < 48; ++k) {
            const float a = k * 2 * kPi / 48;
            img.Blend(static_cast<int>(u * w + rx * std::cos(a)), static_cast<int>(v * h + ry * std::sin(a)),
                      {0.7f, 0.73f, 0.74f}, 0.1f + 0.15f * depth);
        }
    }
    // Falling leaves and rain.
    for (int i = 0; i < 24; ++i) {
        const float lx = rng.Range(0, 1) * w, ly = rng.Range(0.1f, 0.9f) * h, s = w * rng.Range(0.006f, 0.014f);
        const float a = rng.Range(0, 2 * kPi);
        for (int dy = -static_cast<int>(s) - 1; dy <= static_cast<int>(s) + 1; ++dy)
            for (int dx = -static_cast<int>(s) - 1; dx <= static_cast<int>(s) + 1; ++dx) {
                // Turns the offset into the leaf's own axes; below, the 0.2 makes the short half
                // axis about 0.45 of s.
                const float px = dx * std::cos(a) + dy * std::sin(a), py = -dx * std::sin(a) + dy * std::cos(a);
                const float f = std::sqrt(px * px / (s * s) + py * py / (s * s * 0.2f));
                img.Blend(static_cast<int>(lx) + dx, static_cast<int>(ly) + dy, {0.70f, 0.35f, 0.10f},
                          Clamp01((1.0f - f) * s));
            }
    }
    // Two drops per column of width. At 512 by 512 a drop is roughly 10 to 25 pixels long and
    // leans by at most 3.
    for (int i = 0; i < w * 2; ++i) {
        const float rx = rng.Range(0, 1) * w, ry = rng.Range(0, 1) * h, len = h * rng.Range(0.02f, 0.05f);
        for (int k = 0; k < static_cast<int>(len); ++k)
            img.Blend(static_cast<int>(rx + k * 0.12f), static_cast<int>(ry + k), {0.8f, 0.83f, 0.85f}, 0.12f);
    }
    // Vignette.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
            // Works on the squared distance: nothing darkens within a radius of about 0.45, and
            // the ramp ends at 0.75, beyond the 0.5 of a corner.
            const float k = 1.0f - 0.45f * Smooth(0.2f, 0.75f, dx * dx + dy * dy);
            float* p = img.At(x, y);
            p[0] *= k;
            p[1] *= k;
            p[2] *= k;
        }
    return img;
}

// Centred text with a soft shadow.
void Title(Image& img, const std::string& text, float cy, float capPx, float weight) {
    // Font units have a cap height of 10, so at capPx 26 a text of 100 units is 260 pixels wide.
    // cy is the baseline, not the middle.
    const float width = TextWidth(text) * capPx / 10.0f;
    DrawText(img, text, (img.w - width) / 2.0f, cy, capPx, weight, {0.96f, 0.92f, 0.80f}, weight * 1.6f,
             {0.05f, 0.04f, 0.03f}, 0.55f);
}

Image LoadingPicture() {
    Image img = PaintPark(512, 512, 601);
    Title(img, kProduct, 410, 26, 1.5f);
    return img;
}

Image Logo() {
    Image img(256, 128, {0.05f, 0.04f, 0.03f}, 0.0f);
    // A soft dark glow behind the emblem and the name, blurred into the alpha.
    Image glow(256, 128, {0.05f, 0.04f, 0.03f}, 0.0f);
    // Drawn larger and with heavier strokes than the sharp shapes later, so a dark rim is left
    // around them.
    Emblem(glow, 52, 64, 34, {0.05f, 0.04f, 0.03f});
    DrawText(glow, "KAVELON", 96, 66, 22, 4.5f, {0.05f, 0.04f, 0.03f});
    DrawText(glow, "Studio", 100, 96, 16, 4.0f, {0.05f, 0.04f, 0.03f});
    // Clear pixels hold the same dark colour as the shapes, so the blur changes little but alpha.
    Blur(glow, 6, false);
    // Must follow the blur: the gain refills the thinned core, then 0.65 caps the opacity. Alpha
    // 0.5 becomes 0.52, and 0.625 or more becomes 0.65.
    for (size_t i = 3; i < glow.px.size(); i += 4) glow.px[i] = std::min(1.0f, glow.px[i] * 1.6f) * 0.65f;
    img = glow;
    Emblem(img, 52, 64, 30, {0.78f, 0.30f, 0.09f});
    DrawText(img, "KAVELON", 96, 66, 22, 1.7f, {0.96f, 0.90f, 0.76f});
    DrawText(img, "Studio", 100, 96, 16, 1.3f, {0.88f, 0.78f, 0.58f});
    // Soften the outer rim of every shape by one pixel.
    return img;
}

Image DialogPicture() {
    // Painted at double size and halved for finer detail. The titles come after the resize, so
    // their positions and stroke widths are in final pixels.
    Image img = Resize(PaintPark(380, 290, 611), 190, 145);
    Title(img, "Fellumbra", 100, 20, 1.4f);
    Title(img, "3D Screensaver", 124, 12, 0.95f);
    return img;
}

Image AboutPicture() {
    Image img(70, 70, {0.14f, 0.13f, 0.12f});
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x) {
            const float v = (y + 0.5f) / 70.0f;
            img.Set(x, y, Mix({0.30f, 0.32f, 0.34f}, {0.12f, 0.11f, 0.10f}, v));
        }
    Emblem(img, 35, 37, 27, {0.80f, 0.34f, 0.10f});
    return img;
}

Image Icon(int size) {
    Image img(size, size, {0.6f, 0.25f, 0.08f}, 0.0f);
    // Every measure scales with size: at 48 the centre lies at y = 25.92 with radius 22.08, so the
    // leaf and its stem stay inside.
    Emblem(img, size / 2.0f, size / 2.0f + size * 0.04f, size * 0.46f, {0.82f, 0.34f, 0.09f});
    return img;
}

}  // namespace

std::vector<PictureResult> BuildPictures() {
    std::vector<PictureResult> out;
    const Image loading = LoadingPicture();
    out.push_back({"loading.jpg", WriteJpeg(loading, 90), loading});
    // Three of the four corner files carry this fully transparent picture; only corner474 shows
    // the logo.
    const Image clear(256, 128, {1, 1, 1}, 0.0f);
    out.push_back({"corner471.tga", WriteTga(clear, TgaKind::Rgba32), clear});
    out.push_back({"corner472.tga", WriteTga(clear, TgaKind::Rgba32), clear});
    out.push_back({"corner473.tga", WriteTga(clear, TgaKind::Rgba32), clear});
    const Image logo = Logo();
    out.push_back({"corner474.tga", WriteTga(logo, TgaKind::Rgba32), logo});
    const Image preview = Resize(PaintPark(310, 230, 621), 155, 115);
    out.push_back({"preview432.bmp", WriteBmp24(preview), preview});
    const Image dialog = DialogPicture();
    out.push_back({"dialog434.bmp", WriteBmp24(dialog), dialog});
    const Image about = AboutPicture();
    out.push_back({"about437.bmp", WriteBmp24(about), about});
    // Each size is drawn anew, not scaled down, so its edges stay one pixel soft.
    const Image i48 = Icon(48), i32 = Icon(32), i16 = Icon(16);
    out.push_back({"fellumbra.ico", WriteIco({i32, i16, i48}), i48});
    // The same emblem for the desktop's icon theme and the software catalogue.
    out.push_back({"fellumbra-48.png", WritePng(i48, true), i48});
    const Image i128 = Icon(128);
    out.push_back({"fellumbra-128.png", WritePng(i128, true), i128});
    return out;
}

Image ContactSheet(const std::vector<const Image*>& images, int cell) {
    const int cols = 12;
    const int pad = 4;
    // Rounds up: 13 images take 2 rows. With no images the sheet is just one strip of padding.
    const int rows = static_cast<int>((images.size() + cols - 1) / cols);
    Image sheet(cols * (cell + pad) + pad, rows * (cell + pad) + pad, {0.1f, 0.1f, 0.1f});
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& src = *images[i];
        // The tighter side decides, which keeps the proportions; pictures smaller than a cell are
        // enlarged. Pointers must not be null and sides not zero.
        const float k = std::min(static_cast<float>(cell) / src.w, static_cast<float>(cell) / src.h);
        // Very long pictures could round to zero on the short side: 1000 by 2 in a cell of 64
        // gives 0.128, raised to 1.
        const int w = std::max(1, static_cast<int>(src.w * k)), h = std::max(1, static_cast<int>(src.h * k));
        const Image small = (w == src.w && h == src.h) ? src : Resize(src, w, h);
        const int ox = pad + static_cast<int>(i % cols) * (cell + pad),
                  oy = pad + static_cast<int>(i / cols) * (cell + pad);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* p = small.At(x, y);
                // Squares of 8 pixels, counted from the picture's own corner, show through
                // wherever its alpha is below 1.
                const float check = ((x / 8 + y / 8) & 1) ? 0.75f : 0.55f;
                const Rgb c = Mix({check, check, check}, {p[0], p[1], p[2]}, Clamp01(p[3]));
                sheet.Set(ox + x, oy + y, c);
            }
    }
    return sheet;
}
