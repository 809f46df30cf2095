/*
 * Checks the texture loader against images built in memory, so that each expected pixel is known
 * beforehand. MakeTga and MakeJpeg produce the file bytes, the TextureLoad fixture passes them to
 * the loader with a recording device, and the tests then read back the levels of the fake texture
 * or the text of the recorded device calls. The fixture holds one texture at a time and, after
 * each test, checks that no device object is left alive. The later tests cover the DXT3 blocks,
 * malformed files and failures of the device itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "platform/d3dx9/d3dx9.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, top row first

// A 16-bit colour that survives the round trip through 5 bits per channel.
uint32_t C5(uint32_t a, uint32_t r5, uint32_t g5, uint32_t b5) {
    // Widens 5 bits to 8 by repeating the top bits below: 31 becomes 255 and 16 becomes 132, and
    // shifting right by 3 gives 31 and 16 again.
    auto x = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return (a << 24) | (x(r5) << 16) | (x(g5) << 8) | x(b5);
}

// Appends one pixel in the byte order of a TGA, lowest byte first. At 16 bits the alpha shrinks to
// one bit and each colour to five: 0xFF203040 becomes 0x90C8, stored as C8 90. At 24 bits the
// alpha is dropped.
void PutPixel(Bytes& out, uint32_t v, int depth) {
    uint8_t a = v >> 24, r = v >> 16, g = v >> 8, b = v;
    if (depth == 16) {
        uint16_t p = (uint16_t)(((a ? 1 : 0) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        out.push_back(p & 0xFF);
        out.push_back(p >> 8);
    } else {
        out.insert(out.end(), {b, g, r});
        if (depth == 32) out.push_back(a);
    }
}

// The tests fill this by position, as in {2, 24, false, true}, so the order of the fields must
// stay.
struct TgaLayout {
    int type;   // 2 or 10
    int depth;  // 16, 24 or 32
    bool topFirst = false;
    bool rightToLeft = false;
    int attrBits = -1;  // -1: 1 at 16 bits, 8 at 32 bits, 0 at 24 bits
};

// Writes a TGA as the pack holds them: no identifier, no colour map, version-2 footer. The
// run-length encoder packs the whole pixel stream, so its packets run across rows.
Bytes MakeTga(const TgaLayout& s, UINT w, UINT h, const Pixels& px) {
    // The low four bits of the descriptor byte give the number of alpha bits per pixel; the two
    // origin flags are added to them in the last header byte.
    int attr = s.attrBits >= 0 ? s.attrBits : s.depth == 16 ? 1 : s.depth == 32 ? 8 : 0;
    Bytes out = {0,
                 0,
                 (uint8_t)s.type,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 (uint8_t)(w & 255),
                 (uint8_t)(w >> 8),
                 (uint8_t)(h & 255),
                 (uint8_t)(h >> 8),
                 (uint8_t)s.depth,
                 (uint8_t)(attr | (s.topFirst ? 0x20 : 0) | (s.rightToLeft ? 0x10 : 0))};
    Pixels stream;
    for (UINT row = 0; row < h; ++row) {
        // px has its top row first, but a TGA without the top flag starts at the bottom: with h =
        // 2, the first row written is y = 1. Columns are mirrored the same way for right-to-left
        // files.
        UINT y = s.topFirst ? row : h - 1 - row;
        for (UINT col = 0; col < w; ++col) stream.push_back(px[y * w + (s.rightToLeft ? w - 1 - col : col)]);
    }
    if (s.type == 2) {
        for (uint32_t v : stream) PutPixel(out, v, s.depth);
    } else {
        size_t i = 0;
        while (i < stream.size()) {
            size_t run = 1;
            while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
            if (run > 1) {
                // The top bit marks a run packet and the low seven bits hold the length less one,
                // so 128 pixels, the longest run, give 0xFF.
                out.push_back((uint8_t)(0x80 | (run - 1)));
                PutPixel(out, stream[i], s.depth);
                i += run;
            } else {
                size_t raw = 1;
                while (i + raw < stream.size() && raw < 128 && stream[i + raw] != stream[i + raw - 1]) ++raw;
                // For A B B the scan stops at raw = 2, because the third pixel equals the second.
                // Giving one back leaves A as a raw packet and B B as a run. After a stop at the
                // 128 limit, the pixel given back simply opens the next packet.
                if (i + raw < stream.size() && raw > 1) --raw;  // leave the start of a run to a run packet
                out.push_back((uint8_t)(raw - 1));
                for (size_t k = 0; k < raw; ++k) PutPixel(out, stream[i + k], s.depth);
                i += raw;
            }
        }
    }
    static const char kFooter[] = "TRUEVISION-XFILE.";
    // Eight zero bytes are the two footer offsets, meaning no extension and no developer area.
    // With the 18 bytes of the signature they make the 26-byte footer.
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), kFooter, kFooter + sizeof kFooter);  // with its closing 0
    return out;
}

Bytes MakeJpeg(UINT w, UINT h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (UINT i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
    Bytes out;
    // The writer hands over its output in pieces, so the callback appends to the vector passed as
    // ctx. It has no captures because the library takes a plain function pointer.
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<Bytes*>(ctx);
            o->insert(o->end(), (uint8_t*)data, (uint8_t*)data + size);
        },
        &out, (int)w, (int)h, 3, rgb.data(), 95);
    return out;
}

struct Loaded {
    HRESULT hr;
    IDirect3DTexture9* tex;
};

// Owns the device and the current texture. A test that loads through Load, or straight into tex,
// leaves the release to TearDown.
class TextureLoad : public ::testing::Test {
  protected:
    void TearDown() override {
        // The release must come before the count, or the test's own texture would be reported as a
        // leak.
        if (tex) tex->Release();
        EXPECT_EQ(dev.LiveObjects(), 0);
    }
    HRESULT Load(const Bytes& data, D3DFORMAT fmt = D3DFMT_UNKNOWN, D3DPOOL pool = D3DPOOL_MANAGED,
                 D3DXIMAGE_INFO* pInfo = nullptr) {
        // Lets a test load several times without leaking, and makes sure that a failed load cannot
        // leave the earlier pointer in tex.
        if (tex) tex->Release();
        tex = nullptr;
        return D3DXCreateTextureFromFileInMemoryEx(&dev, data.data(), (UINT)data.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, fmt, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, pInfo,
                                                   nullptr, &tex);
    }
    fake::FakeTexture* Fake() { return static_cast<fake::FakeTexture*>(tex); }
    // Level n as 32-bit pixels.
    Pixels Level32(UINT n) {
        fake::FakeSurface* s = Fake()->Level(n);
        Pixels px(s->Width() * s->Height());
        // Copies row by row because the pitch of a surface may be larger than its width in bytes.
        // This works for the formats of 4 bytes per pixel only.
        for (UINT y = 0; y < s->Height(); ++y)
            std::memcpy(&px[y * s->Width()], &s->Bytes()[y * s->Pitch()], s->Width() * 4);
        return px;
    }
    fake::RecordingDevice dev;
    IDirect3DTexture9* tex = nullptr;
};

// A 4 x 2 image with eight different pixels, alpha 0 or 255 so that every variant keeps it.
const Pixels kImage = {C5(255, 31, 0, 0), C5(255, 0, 31, 0), C5(0, 0, 0, 31),   C5(255, 31, 31, 31),
                       C5(255, 1, 2, 3),  C5(0, 10, 20, 30), C5(255, 16, 8, 4), C5(255, 0, 0, 0)};

struct VariantCase {
    const char* name;
    TgaLayout layout;
    D3DFORMAT format;  // what D3DFMT_UNKNOWN keeps
    // False when the file declares no alpha; the test then expects each pixel to be opaque.
    bool alpha;
};

class TgaVariants : public TextureLoad, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(TgaVariants, DecodeUpright) {
    const VariantCase& c = GetParam();
    D3DXIMAGE_INFO info{};
    // Both sides are powers of two already, so level 0 is not resampled and can be compared
    // exactly.
    ASSERT_EQ(Load(MakeTga(c.layout, 4, 2, kImage), D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(Fake()->Format(), c.format);
    Pixels expected = kImage;
    if (!c.alpha)
        for (uint32_t& v : expected) v |= 0xFF000000u;
    EXPECT_EQ(Level32(0), expected);
}

// Type 2 is uncompressed and type 10 run-length encoded. In the last case PutPixel still writes
// bit 15 from the alpha, but the header declares no alpha bits, so the loader has to ignore it.
INSTANTIATE_TEST_SUITE_P(
    All, TgaVariants,
    ::testing::Values(VariantCase{"Raw24", {2, 24}, D3DFMT_X8R8G8B8, false},
                      VariantCase{"Raw32", {2, 32}, D3DFMT_A8R8G8B8, true},
                      VariantCase{"Rle16WithAttributeBit", {10, 16}, D3DFMT_A8R8G8B8, true},
                      VariantCase{"Rle24", {10, 24}, D3DFMT_X8R8G8B8, false},
                      VariantCase{"Raw32TopLeft", {2, 32, true}, D3DFMT_A8R8G8B8, true},
                      VariantCase{"Rle24TopLeft", {10, 24, true}, D3DFMT_X8R8G8B8, false},
                      VariantCase{"Raw24RightToLeft", {2, 24, false, true}, D3DFMT_X8R8G8B8, false},
                      VariantCase{
                          "Rle16WithoutAttributeBitIsOpaque", {10, 16, false, false, 0}, D3DFMT_X8R8G8B8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureLoad, RunsMayCrossRows) {
    // 4 x 4 of one colour but the last pixel: one run packet over three rows and more.
    Pixels px(16, 0xFF203040u);
    px[3] = 0xFF000000u;  // top row's last pixel, which is stored last (bottom-left origin)
    Bytes tga = MakeTga({10, 24}, 4, 4, px);
    // Header, footer and room for 12 bytes of packets. The 15 equal pixels take 1 + 3 bytes and
    // the last one another 1 + 3, so 8 in all, against 48 unpacked.
    EXPECT_LT(tga.size(), 18u + 26u + 12u);  // really packed
    ASSERT_EQ(Load(tga), D3D_OK);
    EXPECT_EQ(Level32(0), px);
}

TEST_F(TextureLoad, SizesRoundUpToPowersOfTwoWithAFullMipChain) {
    Pixels px(3 * 5, 0xFF336699u);
    ASSERT_EQ(Load(MakeTga({2, 24}, 3, 5, px)), D3D_OK);
    // The text lists width, height, levels, usage, format and pool: 3 x 5 grows to 4 x 8, format
    // 22 is X8R8G8B8 and pool 1 is the managed one.
    ASSERT_EQ(dev.Texts("CreateTexture"), std::vector<std::string>{"CreateTexture(4, 8, 4, 0, 22, 1)"});
    ASSERT_EQ(tex->GetLevelCount(), 4u);
    // Each side halves by itself and stays at 1 once it gets there, so the chain runs until the
    // longer side is 1.
    const UINT sizes[4][2] = {{4, 8}, {2, 4}, {1, 2}, {1, 1}};
    for (UINT i = 0; i < 4; ++i) {
        D3DSURFACE_DESC d;
        tex->GetLevelDesc(i, &d);
        EXPECT_EQ(d.Width, sizes[i][0]);
        EXPECT_EQ(d.Height, sizes[i][1]);
        // A uniform picture stays uniform through resampling and filtering.
        for (uint32_t v : Level32(i)) EXPECT_EQ(v, 0xFF336699u) << "level " << i;
    }
    // Every level was written once and unlocked again.
    EXPECT_EQ(dev.Count("Texture::LockRect"), 4);
    EXPECT_EQ(dev.Count("Texture::UnlockRect"), 4);
}

TEST_F(TextureLoad, StretchingKeepsTheHalvesApart) {
    // 3 x 1: white, white, black -> 4 x 1: the left end stays white and the right end black.
    ASSERT_EQ(Load(MakeTga({2, 24}, 3, 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u})), D3D_OK);
    Pixels l0 = Level32(0);
    ASSERT_EQ(l0.size(), 4u);
    EXPECT_EQ(l0[0], 0xFFFFFFFFu);
    EXPECT_EQ(l0[3], 0xFF000000u);
    // Only the order of the two middle texels is checked, which leaves the exact filter weights
    // open.
    EXPECT_GT(l0[1] & 0xFF, l0[2] & 0xFF);
}

TEST_F(TextureLoad, MipLevelsAverageTwoByTwo) {
    const Pixels px = {0xFF000000u, 0xFF640000u, 0x80C80000u, 0x00280000u};
    ASSERT_EQ(Load(MakeTga({2, 32}, 2, 2, px)), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 2u);
    // red (0 + 100 + 200 + 40) / 4 = 85, alpha (255 + 255 + 128 + 0) / 4 = 159.5
    Pixels l1 = Level32(1);
    // The half is rounded up; cutting it off would give 159.
    EXPECT_EQ(l1[0] >> 24, 160u);
    EXPECT_EQ((l1[0] >> 16) & 255, 85u);
}

TEST_F(TextureLoad, ExplicitSizeAndLevelsAreKept) {
    Bytes tga = MakeTga({2, 24}, 4, 4, Pixels(16, 0xFF102030u));
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemoryEx(&dev, tga.data(), (UINT)tga.size(), 8, 2, 2, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
        D3D_OK);
    // A 4 x 4 file is stretched to the 8 x 2 asked for, and the chain stops at two levels where a
    // full one would have four. The final 0 is the default pool.
    EXPECT_EQ(dev.Texts("CreateTexture"), std::vector<std::string>{"CreateTexture(8, 2, 2, 0, 22, 0)"});
}

TEST_F(TextureLoad, V8U8TurnsRedAndGreenIntoSignedOffsets) {
    const Pixels px = {0xFF000000u, 0xFFFF0000u, 0xFF8000FFu, 0xFF00FF00u};
    ASSERT_EQ(Load(MakeTga({2, 24}, 2, 2, px), D3DFMT_V8U8), D3D_OK);
    EXPECT_EQ(Fake()->Format(), D3DFMT_V8U8);
    fake::FakeSurface* s = Fake()->Level(0);
    // A V8U8 texel is two signed bytes, U from red and then V from green. The offset is the
    // channel less 128, so 0, 128 and 255 become -128, 0 and 127.
    auto du = [&](UINT x, UINT y) { return (int)(int8_t)s->Bytes()[y * s->Pitch() + x * 2]; };
    auto dv = [&](UINT x, UINT y) { return (int)(int8_t)s->Bytes()[y * s->Pitch() + x * 2 + 1]; };
    EXPECT_EQ(du(0, 0), -128);
    EXPECT_EQ(dv(0, 0), -128);
    EXPECT_EQ(du(1, 0), 127);
    EXPECT_EQ(du(0, 1), 0);  // red 128, blue ignored
    EXPECT_EQ(dv(0, 1), -128);
    EXPECT_EQ(dv(1, 1), 127);
}

TEST_F(TextureLoad, Dxt3KeepsFourBitAlphaAndTheColour) {
    Pixels px(16);
    for (UINT i = 0; i < 16; ++i) px[i] = ((i * 17) << 24) | 0xFF0000u;  // alpha 0, 17, ... 255 in 4-bit steps
    ASSERT_EQ(Load(MakeTga({2, 32}, 4, 4, px), D3DFMT_DXT3, D3DPOOL_DEFAULT), D3D_OK);
    EXPECT_EQ(Fake()->Format(), D3DFMT_DXT3);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    const Bytes& b = Fake()->Level(0)->Bytes();
    // One 4 x 4 block: 8 bytes of alpha, then 8 bytes of colour.
    ASSERT_EQ(b.size(), 16u);
    // Two alphas share a byte, the even pixel in the low half. Pixel 5 has alpha 85, or 0x55, and
    // so must appear as 5 in the high half of byte 2.
    for (UINT i = 0; i < 16; ++i) EXPECT_EQ((b[i / 2] >> (i % 2 ? 4 : 0)) & 15, i) << i;
    // Pure red: both colour end points are 5:6:5 red (or the block uses only that one).
    uint16_t c0 = b[8] | (b[9] << 8);
    EXPECT_EQ(c0, 0xF800);
    // The small levels still hold one whole block each.
    EXPECT_EQ(Fake()->Level(1)->Bytes().size(), 16u);
    EXPECT_EQ(Fake()->Level(2)->Bytes().size(), 16u);
}

// The blocks of a large image are compressed on several threads; each must be exactly the block
// that compressing it alone gives.
TEST_F(TextureLoad, Dxt3BlocksAreThoseOfEachBlockCompressedAlone) {
    // Gives 128 x 64 blocks, and as both sides are powers of two the blocks are cut from the
    // unscaled pixels.
    const UINT w = 512, h = 256;
    Pixels px(w * h);
    uint32_t seed = 12345;
    for (UINT i = 0; i < w * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        const UINT x = i % w, y = i / w;
        // Alpha follows the diagonal, red the column and green the row, with noise in blue, so
        // that a block written to the wrong place shows up. The fixed seed makes the picture the
        // same in each run.
        px[i] = ((x + y) & 255) << 24 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | ((seed >> 16) & 255);
    }
    ASSERT_EQ(Load(MakeTga({2, 32}, w, h, px), D3DFMT_DXT3, D3DPOOL_DEFAULT), D3D_OK);
    const Bytes& b = Fake()->Level(0)->Bytes();
    const UINT nPitch = Fake()->Level(0)->Pitch();
    size_t nDiffering = 0;
    for (UINT by = 0; by < h / 4; ++by) {
        for (UINT bx = 0; bx < w / 4; ++bx) {
            uint8_t rgba[64], expected[16] = {};
            for (UINT k = 0; k < 16; ++k) {
                // k walks the block row by row: k = 6 is row 1, column 2.
                const uint32_t v = px[(by * 4 + k / 4) * w + bx * 4 + k % 4];
                // The compressor wants the bytes in the order R, G, B, A, while px holds
                // 0xAARRGGBB.
                const uint8_t c[4] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v, (uint8_t)(v >> 24)};
                std::memcpy(rgba + k * 4, c, 4);
                // Scales the alpha from 8 to 4 bits with rounding to the nearest: 127 gives 2032 /
                // 255 = 7 and 128 gives 2047 / 255 = 8.
                expected[k / 2] |= (uint8_t)((((v >> 24) * 15 + 127) / 255) << (k % 2 ? 4 : 0));
            }
            // With the alpha argument 0 only the 8 colour bytes are written, which is why the
            // alpha half is filled in by hand above.
            stb_compress_dxt_block(expected + 8, rgba, 0, STB_DXT_HIGHQUAL);
            // The pitch counts the bytes of a row of blocks, not of a row of pixels. Differences
            // are counted so that a broken encoder gives one failure instead of thousands.
            if (std::memcmp(&b[by * nPitch + bx * 16], expected, 16) != 0) ++nDiffering;
        }
    }
    EXPECT_EQ(nDiffering, 0u);
}

TEST_F(TextureLoad, BaselineJpeg) {
    Bytes jpg = MakeJpeg(16, 8, 200, 100, 50);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(Load(jpg, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(Fake()->Format(), D3DFMT_X8R8G8B8);
    // The sides 16, 8, 4, 2 and 1 of the wider direction make five levels.
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    for (uint32_t v : Level32(0)) {
        EXPECT_EQ(v >> 24, 255u);
        // JPEG is lossy, so even a uniform picture may come back a few steps off.
        EXPECT_NEAR((int)((v >> 16) & 255), 200, 4);
        EXPECT_NEAR((int)((v >> 8) & 255), 100, 4);
        EXPECT_NEAR((int)(v & 255), 50, 4);
    }
}

TEST_F(TextureLoad, ShortFormUsesTheFilesFormatInTheManagedPool) {
    Bytes tga = MakeTga({2, 32}, 2, 2, Pixels(4, 0x80112233u));
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(&dev, tga.data(), (UINT)tga.size(), &tex), D3D_OK);
    // Format 21 is A8R8G8B8, taken from the 32-bit file, and pool 1 is the managed one.
    EXPECT_EQ(dev.Texts("CreateTexture"), std::vector<std::string>{"CreateTexture(2, 2, 2, 0, 21, 1)"});
    EXPECT_EQ(Level32(0), Pixels(4, 0x80112233u));
}

// Malformed and truncated images: refused, nothing created, nothing read out of bounds.
TEST_F(TextureLoad, MalformedImagesAreRefused) {
    const Bytes raw24 = MakeTga({2, 24}, 4, 4, Pixels(16, 0xFF010203u));
    Pixels mixed(16);
    // Sixteen different pixels leave no run, so the encoder writes a single raw packet: its header
    // at byte 18 and then 48 bytes of colour. The cuts below rely on that layout.
    for (UINT i = 0; i < 16; ++i) mixed[i] = 0xFF000000u | i;
    const Bytes rle24 = MakeTga({10, 24}, 4, 4, mixed);
    // Takes its bytes by value, so the shared image stays intact. The offsets used below are
    // header fields: 0 identifier length, 2 image type, 12 and 13 width, 16 depth. A high width
    // byte of 0x40 means 16384 pixels.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
    const Bytes jpg = MakeJpeg(8, 8, 1, 2, 3);
    // A Huffman table claiming 512 codes, which the decoder would copy past its tables.
    Bytes badHuffman = jpg;
    for (size_t i = 2; i + 21 < badHuffman.size(); ++i) {
        if (badHuffman[i] == 0xFF && badHuffman[i + 1] == 0xC4) {
            // The marker, the segment length and the table number take 5 bytes, then come 16
            // counts, one for each code length. Setting each to 32 claims 16 * 32 = 512 codes.
            std::fill(badHuffman.begin() + i + 5, badHuffman.begin() + i + 21, (uint8_t)32);
            break;
        }
    }
    // Fails if no table segment was found, since the case would then feed in a valid picture.
    ASSERT_NE(badHuffman, jpg);
    // A scan whose first component names DC table 2, which no segment defines: the decoder would
    // read its symbols from whatever memory stands there.
    Bytes undefinedTable = jpg;
    for (size_t i = 2; i + 6 < undefinedTable.size(); ++i) {
        if (undefinedTable[i] == 0xFF && undefinedTable[i + 1] == 0xDA) {
            // After the marker, the length, the component count and the component's id comes the
            // byte that names its tables: DC in the high half, AC in the low half, which is kept.
            undefinedTable[i + 6] = (uint8_t)((2 << 4) | (undefinedTable[i + 6] & 15));
            break;
        }
    }
    ASSERT_NE(undefinedTable, jpg);
    struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"header only", cut(raw24, 17)},
        {"uncompressed missing its last byte", cut(raw24, 18 + 16 * 3 - 1)},
        {"run-length data ending inside a raw packet", cut(rle24, 18 + 1 + 3 * 5)},
        {"run-length data ending after a packet header", cut(rle24, 18 + 1)},
        {"colour-mapped image type", with(raw24, 2, 1)},
        {"grey image type", with(raw24, 2, 3)},
        {"8 bits per pixel", with(raw24, 16, 8)},
        {"zero width", with(with(raw24, 12, 0), 13, 0)},
        {"identifier longer than the file", with(raw24, 0, 255)},
        {"too large", with(with(raw24, 12, 0), 13, 0x40)},
        {"jpeg signature then garbage", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"jpeg cut after its header", cut(jpg, 40)},
        {"jpeg with an oversized huffman table", badHuffman},
        {"jpeg whose scan names an undefined huffman table", undefinedTable},
    };
    for (const auto& c : cases) {
        // A copy of exactly the given size, so a read past its end is caught by the sanitisers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size()]);
        std::memcpy(exact.get(), c.data.data(), c.data.size());
        // Starts as a non-null dummy, so the null check below passes only if the loader itself
        // clears the pointer on failure.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(&dev, exact.get(), (UINT)c.data.size(), D3DX_DEFAULT,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
        EXPECT_TRUE(FAILED(hr)) << c.name;
        EXPECT_EQ(t, nullptr) << c.name;
    }
    // Each file must be refused before a texture is asked for, not created and then released.
    EXPECT_EQ(dev.Count("CreateTexture"), 0);
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemory(&dev, raw24.data(), 0, &tex)));
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemory(&dev, nullptr, 100, &tex)));
}

TEST_F(TextureLoad, DeviceFailuresAreHandedBackAndLeaveNothingBehind) {
    const Bytes tga = MakeTga({2, 24}, 4, 4, Pixels(16, 0xFF010203u));
    // This failure has to be spent by the first Load, because the second one must get past
    // CreateTexture to reach the locks.
    dev.ScriptFailure("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Load(tga), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);

    // The third level cannot be locked: the texture is released again.
    dev.ScriptFailure("Texture::LockRect", D3DERR_INVALIDCALL, 1, 2);
    EXPECT_EQ(Load(tga), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex, nullptr);
    // Checked here although TearDown checks it too: tex is null, so only the loader could have
    // released the half-filled texture.
    EXPECT_EQ(dev.LiveObjects(), 0);
}

}  // namespace
