// Textures from image files in memory: TGA (true colour, uncompressed or run-length encoded) and
// JPEG decoded to 32-bit pixels, resampled to the texture size, filtered down into a full mipmap
// chain and written level by level in the requested format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/parallel.h"
#include "d3dx9.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace {

// The largest image side the loader accepts; the artwork stays far below it.
const UINT kMaxSide = 4096;

// Pixels top row first, each 0xAARRGGBB.
struct Image {
    UINT w = 0, h = 0;
    std::vector<uint32_t> px;
    bool bAlpha = false;
    D3DFORMAT fileFormat = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileType = D3DXIFF_TGA;
};

uint32_t ReadTgaPixel(const uint8_t* p, UINT nBytes, bool bAttrBit) {
    switch (nBytes) {
    case 2: {
        uint32_t v = p[0] | (p[1] << 8);
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        uint32_t a = bAttrBit ? ((v & 0x8000) ? 255 : 0) : 255;
        return (a << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    case 3: return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    default: return ((uint32_t)p[3] << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    }
}

// Truevision TGA, image types 2 (true colour) and 10 (run-length encoded true colour) at 16, 24
// or 32 bits. Every read is checked against the end of the data.
HRESULT DecodeTga(const uint8_t* d, size_t n, Image* out) {
    if (n < 18) return D3DXERR_INVALIDDATA;
    UINT idLen = d[0], cmapType = d[1], type = d[2];
    UINT cmapLen = d[5] | (d[6] << 8), cmapBits = d[7];
    UINT w = d[12] | (d[13] << 8), h = d[14] | (d[15] << 8);
    UINT depth = d[16], desc = d[17];
    if ((type != 2 && type != 10) || cmapType > 1) return D3DXERR_INVALIDDATA;
    if (depth != 16 && depth != 24 && depth != 32) return D3DXERR_INVALIDDATA;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return D3DXERR_INVALIDDATA;
    // A colour map in a true-colour image is allowed and unused: skip it.
    size_t pos = 18 + (size_t)idLen + (cmapType ? (size_t)cmapLen * ((cmapBits + 7) / 8) : 0);
    if (pos > n) return D3DXERR_INVALIDDATA;

    const UINT bpp = depth / 8;
    const bool bAttr = depth == 16 && (desc & 15) != 0;
    const size_t count = (size_t)w * h;
    // Bit 5: the first row stored is the top one (else the bottom one); bit 4: rows run right to left.
    const bool bTopFirst = (desc & 0x20) != 0, bRightToLeft = (desc & 0x10) != 0;
    out->w = w;
    out->h = h;
    out->px.resize(count);
    // Stored pixel i lands at its place in the picture, top row first.
    auto place = [&](size_t i) -> uint32_t& {
        const size_t row = i / w, col = i % w;
        const size_t y = bTopFirst ? row : h - 1 - row, x = bRightToLeft ? w - 1 - col : col;
        return out->px[y * w + x];
    };
    if (type == 2) {
        if (n - pos < count * bpp) return D3DXERR_INVALIDDATA;
        for (UINT row = 0; row < h; ++row) {
            const uint8_t* src = d + pos + (size_t)row * w * bpp;
            uint32_t* dst = &out->px[(size_t)(bTopFirst ? row : h - 1 - row) * w];
            for (UINT x = 0; x < w; ++x)
                dst[bRightToLeft ? w - 1 - x : x] = ReadTgaPixel(src + (size_t)x * bpp, bpp, bAttr);
        }
    } else {
        // Packets may run across rows; a packet that would pass the last pixel is cut there.
        size_t i = 0;
        while (i < count) {
            if (pos >= n) return D3DXERR_INVALIDDATA;
            uint8_t head = d[pos++];
            size_t len = std::min<size_t>((head & 0x7F) + 1, count - i);
            if (head & 0x80) {
                if (n - pos < bpp) return D3DXERR_INVALIDDATA;
                uint32_t v = ReadTgaPixel(d + pos, bpp, bAttr);
                pos += bpp;
                for (size_t k = 0; k < len; ++k) place(i + k) = v;
            } else {
                if (n - pos < len * bpp) return D3DXERR_INVALIDDATA;
                for (size_t k = 0; k < len; ++k) place(i + k) = ReadTgaPixel(d + pos + k * bpp, bpp, bAttr);
                pos += len * bpp;
            }
            i += len;
        }
    }
    out->bAlpha = depth == 32 || bAttr;
    out->fileFormat = depth == 32   ? D3DFMT_A8R8G8B8
                      : depth == 24 ? D3DFMT_R8G8B8
                      : bAttr       ? D3DFMT_A1R5G5B5
                                    : D3DFMT_X1R5G5B5;
    out->fileType = D3DXIFF_TGA;
    return D3D_OK;
}

// Checks every Huffman table of a JPEG before the decoder sees it: the decoder trusts a table's
// code counts and would write past its tables when they add up to more than 256 symbols, and it
// decodes a scan with whatever memory stands in a table that no segment defined, so a scan must
// name only tables defined before it.
bool HuffmanTablesAreSound(const uint8_t* d, size_t n) {
    bool bDefined[2][4] = {};  // [DC, AC][table id]
    bool bProgressive = false;
    size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= n) {
        if (d[pos] != 0xFF) {
            ++pos;  // entropy-coded data between scans
            continue;
        }
        uint8_t m = d[pos + 1];
        if (m == 0xFF || m == 0x00 || (m >= 0xD0 && m <= 0xD8) || m == 0x01) {
            pos += m == 0xFF ? 1 : 2;  // fill byte, stuffed zero, restart marker, or a marker without length
            continue;
        }
        if (m == 0xD9) break;  // end of image
        size_t len = ((size_t)d[pos + 2] << 8) | d[pos + 3];
        if (len < 2 || pos + 2 + len > n) return m != 0xC4 && m != 0xDA;  // a cut segment fails in the decoder itself
        const size_t p0 = pos + 4, end = pos + 2 + len;
        if (m == 0xC2) bProgressive = true;
        if (m == 0xC4) {
            size_t p = p0;
            while (p < end) {
                if (end - p < 17) return false;
                size_t count = 0;
                for (int i = 1; i <= 16; ++i) count += d[p + i];
                if (count > 256 || end - p - 17 < count) return false;
                const int nClass = d[p] >> 4, nId = d[p] & 15;
                if (nClass <= 1 && nId <= 3) bDefined[nClass][nId] = true;
                p += 17 + count;
            }
        }
        if (m == 0xDA) {
            // Components, each with its DC and AC table, then the spectral selection and the
            // successive approximation; the decoder itself rejects ids above 3.
            if (end - p0 < 1) return false;
            const size_t nComps = d[p0];
            if (end - p0 < 1 + 2 * nComps + 3) return false;
            const uint8_t nSpectralStart = d[p0 + 1 + 2 * nComps], nApproxHigh = d[p0 + 3 + 2 * nComps] >> 4;
            const bool bUsesDc = !bProgressive || (nSpectralStart == 0 && nApproxHigh == 0);
            const bool bUsesAc = !bProgressive || nSpectralStart != 0;
            for (size_t c = 0; c < nComps; ++c) {
                const int nDc = d[p0 + 2 + 2 * c] >> 4, nAc = d[p0 + 2 + 2 * c] & 15;
                if (bUsesDc && nDc <= 3 && !bDefined[0][nDc]) return false;
                if (bUsesAc && nAc <= 3 && !bDefined[1][nAc]) return false;
            }
        }
        pos = end;
    }
    return true;
}

HRESULT DecodeJpeg(const uint8_t* d, size_t n, Image* out) {
    if (n > 0x7FFFFFFF || !HuffmanTablesAreSound(d, n)) return D3DXERR_INVALIDDATA;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(d, (int)n, &w, &h, &comp) || w <= 0 || h <= 0 || (UINT)w > kMaxSide ||
        (UINT)h > kMaxSide)
        return D3DXERR_INVALIDDATA;
    stbi_uc* rgba = stbi_load_from_memory(d, (int)n, &w, &h, &comp, 4);
    if (!rgba) return D3DXERR_INVALIDDATA;
    out->w = (UINT)w;
    out->h = (UINT)h;
    out->px.resize((size_t)w * h);
    for (size_t i = 0; i < out->px.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        out->px[i] = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
    }
    stbi_image_free(rgba);
    out->bAlpha = false;
    out->fileFormat = D3DFMT_X8R8G8B8;
    out->fileType = D3DXIFF_JPG;
    return D3D_OK;
}

HRESULT Decode(const uint8_t* d, size_t n, Image* out) {
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return DecodeJpeg(d, n, out);
    return DecodeTga(d, n, out);
}

UINT RoundUpPow2(UINT v) {
    UINT p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Area-weighted resampling, one axis at a time: each target pixel averages the source span it
// covers, which is a box filter when shrinking and a smooth stretch when enlarging.
std::vector<float> ResampleAxis(const std::vector<float>& src, UINT sw, UINT sh, UINT dw, bool bHorizontal) {
    // bHorizontal: rows of sw become rows of dw; else columns of sh become columns of dw.
    UINT srcLen = bHorizontal ? sw : sh;
    UINT lines = bHorizontal ? sh : sw;
    std::vector<float> dst((size_t)dw * lines * 4, 0.0f);
    double scale = (double)srcLen / dw;
    for (UINT line = 0; line < lines; ++line) {
        for (UINT i = 0; i < dw; ++i) {
            double a = i * scale, b = (i + 1) * scale;
            float acc[4] = {0, 0, 0, 0};
            double wsum = 0.0;
            for (UINT s = (UINT)a; s < srcLen && s < b; ++s) {
                double wgt = std::min<double>(b, s + 1) - std::max<double>(a, s);
                if (wgt <= 0) continue;
                size_t idx = bHorizontal ? ((size_t)line * sw + s) : ((size_t)s * sw + line);
                for (int c = 0; c < 4; ++c) acc[c] += (float)(src[idx * 4 + c] * wgt);
                wsum += wgt;
            }
            size_t o = bHorizontal ? ((size_t)line * dw + i) : ((size_t)i * lines + line);
            for (int c = 0; c < 4; ++c) dst[o * 4 + c] = (float)(acc[c] / wsum);
        }
    }
    return dst;
}

// Channels in the order a, r, g, b as floats 0..255.
std::vector<float> ToFloats(const Image& img) {
    std::vector<float> f(img.px.size() * 4);
    for (size_t i = 0; i < img.px.size(); ++i) {
        uint32_t v = img.px[i];
        f[i * 4 + 0] = (float)(v >> 24);
        f[i * 4 + 1] = (float)((v >> 16) & 255);
        f[i * 4 + 2] = (float)((v >> 8) & 255);
        f[i * 4 + 3] = (float)(v & 255);
    }
    return f;
}

std::vector<uint32_t> ToPixels(const std::vector<float>& f) {
    std::vector<uint32_t> px(f.size() / 4);
    for (size_t i = 0; i < px.size(); ++i) {
        uint32_t c[4];
        for (int k = 0; k < 4; ++k) c[k] = (uint32_t)std::clamp(f[i * 4 + k] + 0.5f, 0.0f, 255.0f);
        px[i] = (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
    }
    return px;
}

// The pixels at the texture size; an image of that size hands over its own.
std::vector<uint32_t> Resize(Image& img, UINT dw, UINT dh) {
    if (dw == img.w && dh == img.h) return std::move(img.px);
    std::vector<float> f = ToFloats(img);
    if (dw != img.w) f = ResampleAxis(f, img.w, img.h, dw, true);
    if (dh != img.h) f = ResampleAxis(f, dw, img.h, dh, false);
    return ToPixels(f);
}

// The next mipmap level: each texel averages the 2 x 2 (or 2 x 1 at a side of 1) texels above it.
std::vector<uint32_t> HalfSize(const std::vector<uint32_t>& src, UINT w, UINT h, UINT* pW, UINT* pH) {
    UINT nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    std::vector<uint32_t> dst((size_t)nw * nh);
    for (UINT y = 0; y < nh; ++y) {
        for (UINT x = 0; x < nw; ++x) {
            UINT x0 = std::min(x * 2, w - 1), x1 = std::min(x * 2 + 1, w - 1);
            UINT y0 = std::min(y * 2, h - 1), y1 = std::min(y * 2 + 1, h - 1);
            uint32_t s[4] = {src[(size_t)y0 * w + x0], src[(size_t)y0 * w + x1], src[(size_t)y1 * w + x0],
                             src[(size_t)y1 * w + x1]};
            uint32_t out = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                uint32_t sum = 0;
                for (uint32_t v : s) sum += (v >> sh) & 255;
                out |= ((sum + 2) / 4) << sh;
            }
            dst[(size_t)y * nw + x] = out;
        }
    }
    *pW = nw;
    *pH = nh;
    return dst;
}

// DXT3: per 4 x 4 block, 64 bits of explicit 4-bit alpha, then a four-colour block. Rows of blocks
// are independent, so they are compressed on all usable cores.
void WriteDxt3(const std::vector<uint32_t>& px, UINT w, UINT h, uint8_t* bits, INT pitch) {
    const UINT nRows = (h + 3) / 4, nColumns = (w + 3) / 4;
    Parallel::ParallelFor(nRows, std::max(1u, 1024u / nColumns), [&](size_t nFirst, size_t nEnd) {
        for (UINT by = static_cast<UINT>(nFirst); by < nEnd; ++by) {
            uint8_t* row = bits + (size_t)by * pitch;
            for (UINT bx = 0; bx < nColumns; ++bx) {
                uint8_t rgba[64];
                uint8_t* block = row + (size_t)bx * 16;
                std::memset(block, 0, 8);
                for (UINT k = 0; k < 16; ++k) {
                    // Blocks past a small level's edge repeat its last row and column.
                    UINT x = std::min(bx * 4 + k % 4, w - 1), y = std::min(by * 4 + k / 4, h - 1);
                    uint32_t v = px[(size_t)y * w + x];
                    rgba[k * 4 + 0] = (uint8_t)(v >> 16);
                    rgba[k * 4 + 1] = (uint8_t)(v >> 8);
                    rgba[k * 4 + 2] = (uint8_t)v;
                    rgba[k * 4 + 3] = (uint8_t)(v >> 24);
                    uint8_t a4 = (uint8_t)(((v >> 24) * 15 + 127) / 255);
                    block[k / 2] |= (uint8_t)(k % 2 ? a4 << 4 : a4);
                }
                stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
            }
        }
    });
}

void WriteLevel(const std::vector<uint32_t>& px, UINT w, UINT h, D3DFORMAT fmt, bool bAlpha, uint8_t* bits, INT pitch) {
    if (fmt == D3DFMT_DXT3) {
        WriteDxt3(px, w, h, bits, pitch);
        return;
    }
    for (UINT y = 0; y < h; ++y) {
        uint8_t* row = bits + (size_t)y * pitch;
        const uint32_t* src = &px[(size_t)y * w];
        if (fmt == D3DFMT_V8U8) {
            // Red becomes du and green dv, both signed around 128.
            for (UINT x = 0; x < w; ++x) {
                row[x * 2 + 0] = (uint8_t)(int8_t)((int)((src[x] >> 16) & 255) - 128);
                row[x * 2 + 1] = (uint8_t)(int8_t)((int)((src[x] >> 8) & 255) - 128);
            }
        } else {
            for (UINT x = 0; x < w; ++x) {
                uint32_t v = bAlpha && fmt == D3DFMT_A8R8G8B8 ? src[x] : (src[x] | 0xFF000000u);
                std::memcpy(row + x * 4, &v, 4);
            }
        }
    }
}

}  // namespace

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD /*Filter*/,
                                                   DWORD /*MipFilter*/, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   PALETTEENTRY* /*pPalette*/, IDirect3DTexture9** ppTexture) {
    if (ppTexture) *ppTexture = nullptr;
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture) return D3DERR_INVALIDCALL;
    if (Format != D3DFMT_UNKNOWN && Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8 && Format != D3DFMT_DXT3 &&
        Format != D3DFMT_V8U8)
        return D3DERR_INVALIDCALL;

    Image img;
    HRESULT hr = Decode(static_cast<const uint8_t*>(pSrcData), SrcDataSize, &img);
    if (FAILED(hr)) return hr;
    if (pSrcInfo) *pSrcInfo = D3DXIMAGE_INFO{img.w, img.h, 1, 1, img.fileFormat, D3DRTYPE_TEXTURE, img.fileType};

    if (ColorKey != 0) {
        for (uint32_t& v : img.px)
            if (v == ColorKey) v = 0;
        img.bAlpha = true;
    }

    UINT w = (Width == D3DX_DEFAULT || Width == 0) ? RoundUpPow2(img.w) : Width;
    UINT h = (Height == D3DX_DEFAULT || Height == 0) ? RoundUpPow2(img.h) : Height;
    if (w > kMaxSide || h > kMaxSide) return D3DERR_INVALIDCALL;
    UINT nFull = 1;
    for (UINT a = w, b = h; a > 1 || b > 1; a = std::max(a / 2, 1u), b = std::max(b / 2, 1u)) ++nFull;
    UINT nLevels = (MipLevels == D3DX_DEFAULT || MipLevels == 0) ? nFull : std::min(MipLevels, nFull);
    D3DFORMAT fmt = Format != D3DFMT_UNKNOWN ? Format : img.bAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

    IDirect3DTexture9* pTex = nullptr;
    hr = pDevice->CreateTexture(w, h, nLevels, Usage, fmt, Pool, &pTex, nullptr);
    if (FAILED(hr)) return hr;
    if (!pTex) return E_FAIL;
    nLevels = std::min<UINT>(nLevels, pTex->GetLevelCount());

    std::vector<uint32_t> level = Resize(img, w, h);
    UINT lw = w, lh = h;
    for (UINT i = 0; i < nLevels; ++i) {
        if (i > 0) level = HalfSize(level, lw, lh, &lw, &lh);
        D3DLOCKED_RECT lr{};
        hr = pTex->LockRect(i, &lr, nullptr, 0);
        if (FAILED(hr) || !lr.pBits) {
            pTex->Release();
            return FAILED(hr) ? hr : E_FAIL;
        }
        WriteLevel(level, lw, lh, fmt, img.bAlpha, static_cast<uint8_t*>(lr.pBits), lr.Pitch);
        pTex->UnlockRect(i);
    }
    *ppTexture = pTex;
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 IDirect3DTexture9** ppTexture) {
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, ppTexture);
}
