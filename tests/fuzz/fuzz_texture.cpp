// TGA and JPEG decoding of the texture-from-memory loader on the recording device, in the
// formats and pools the program asks for. The last input byte chooses the request.
#include "FuzzSupport.h"
#include "RecordingDevice.h"
#include "core/SaverCore.h"
#include "platform/d3dx9/d3dx9.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    if (nSize == 0) return 0;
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
