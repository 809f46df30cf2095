// TGA and JPEG decoding of the texture-from-memory loader on the recording device, in the
// formats and pools the program asks for. The last input byte chooses the request.
#include <algorithm>

#include "FuzzSupport.h"
#include "RecordingDevice.h"
#include "core/SaverCore.h"
#include "platform/d3dx9/d3dx9.h"

namespace {
// The side that an input's header declares, the larger of width and height, or 0 when the header
// does not say (the loader then refuses the input itself). JPEG: the first frame header, reached
// through the segments as the decoder reaches it; otherwise the TGA header.
unsigned DeclaredSide(const uint8_t* d, size_t n) {
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        size_t pos = 2;
        while (pos + 9 <= n && d[pos] == 0xFF) {
            const uint8_t m = d[pos + 1];
            if (m == 0xFF) {
                ++pos;
                continue;
            }
            if (m >= 0xC0 && m <= 0xC2) return std::max(d[pos + 5] << 8 | d[pos + 6], d[pos + 7] << 8 | d[pos + 8]);
            pos += 2 + (d[pos + 2] << 8 | d[pos + 3]);
        }
        return 0;
    }
    return n >= 16 ? std::max(d[12] | d[13] << 8, d[14] | d[15] << 8) : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    if (nSize == 0) return 0;
    // A picture with a side over 1024 is scaled and filtered into a mipmap chain of up to
    // 4096 x 4096, which takes tens of seconds of processor time under the sanitizers (26 s for a
    // 2050 x 2056 JPEG) and reaches no code the smaller ones do not: such inputs are passed over.
    if (DeclaredSide(pData, nSize - 1) > 1024) return 0;
    static const D3DFORMAT kFormats[] = {D3DFMT_DXT3, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_V8U8};
    const uint8_t choice = pData[nSize - 1];
    const D3DFORMAT format = kFormats[choice & 3];
    const UINT nMips = (choice & 4) ? 1 : D3DX_DEFAULT;
    const D3DCOLOR key = (choice & 8) ? 0xFF000000 : 0;
    // Without the choice byte, in a buffer of its own so that a read past the end is caught.
    std::vector<uint8_t> bytes(pData, pData + nSize - 1);
    IDirect3DTexture9* pTexture = nullptr;
    D3DXIMAGE_INFO info = {};
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        g_pd3dDevice, bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT,
        D3DX_DEFAULT, nMips, 0, format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, key, &info, nullptr, &pTexture);
    if (SUCCEEDED(hr) != (pTexture != nullptr)) __builtin_trap();
    if (pTexture != nullptr) pTexture->Release();
    return 0;
}
