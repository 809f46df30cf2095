// Every picture the program embeds goes through the texture loader: the data pack's TGA files in
// the formats their callers ask for, the loading pictures and the clock glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RecordingDevice.h"
#include "datapack/DataPack.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/win32/win32.h"

namespace {

// hr starts as E_FAIL so that an entry the pack does not deliver fails the caller's ASSERT_EQ on
// D3D_OK, before the null tex is dereferenced.
struct Loaded {
    HRESULT hr = E_FAIL;
    D3DXIMAGE_INFO info{};
    fake::FakeTexture* tex = nullptr;
};

// Leaves size and mip count to the loader and takes only the format from the caller. On success
// the caller holds the reference in tex and must release it.
Loaded LoadBytes(fake::RecordingDevice& dev, const uint8_t* p, uint32_t n, D3DFORMAT fmt) {
    Loaded r;
    IDirect3DTexture9* t = nullptr;
    r.hr = D3DXCreateTextureFromFileInMemoryEx(&dev, p, n, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, fmt,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &r.info, nullptr, &t);
    r.tex = static_cast<fake::FakeTexture*>(t);
    return r;
}

// Reads an entry by one of two routes, with the pack password or through PackLoadFile, and then
// hands its bytes to LoadBytes. Only the password route uses the opened pack file.
Loaded LoadPacked(fake::RecordingDevice& dev, const std::string& name, D3DFORMAT fmt, bool bPassword = false) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    PackMemoryFile file = PackMemoryFileFromResource();
    int ok = bPassword ? PackExtractFile(FELLUMBRA_PACK_PASSWORD, name.c_str(), &p, &n, &file)
                       : PackLoadFile(name.c_str(), &p, &n);
    Loaded r;
    if (ok && p) r = LoadBytes(dev, p, n, fmt);
    // The extracted bytes go before the texture is looked at, so the loader must have copied what
    // it needs. When nothing was extracted, p is null and free does nothing.
    std::free(p);
    return r;
}

TEST(PackTextures, SceneTexturesLoadAsDxt3WithFullChains) {
    fake::RecordingDevice dev;
    for (const char* name : {"leaf.tga", "grass.tga", "kamish.tga", "duck.tga", "bark02.tga", "Leaves02.tga",
                             "most.tga", "ground01.tga", "ground02.tga", "ground03.tga", "asphalt.tga", "chasha.tga",
                             "sky.tga", "back_tree.tga", "ground_shadow02.tga", "leaveswater01.tga"}) {
        Loaded r = LoadPacked(dev, name, D3DFMT_DXT3);
        ASSERT_EQ(r.hr, D3D_OK) << name;
        EXPECT_EQ(r.tex->Format(), D3DFMT_DXT3) << name;
        // Counts the halvings of the longer side down to 1: 256 takes eight, so nine levels. The
        // info holds the file's own size, so the count fits the texture only for power-of-two
        // sides; 300 would give nine, while a side rounded up to 512 has ten levels.
        UINT side = std::max(r.info.Width, r.info.Height), levels = 1;
        while (side > 1) side /= 2, ++levels;
        EXPECT_EQ(r.tex->GetLevelCount(), levels) << name;
        r.tex->Release();
    }
    EXPECT_EQ(dev.LiveObjects(), 0);
}

TEST(PackTextures, CausticFramesLoadAsV8U8) {
    fake::RecordingDevice dev;
    for (int i = 0; i < 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "water\\CAUST%02d_ddn.tga", i);
        Loaded r = LoadPacked(dev, name, D3DFMT_V8U8);
        ASSERT_EQ(r.hr, D3D_OK) << name;
        EXPECT_EQ(r.tex->Format(), D3DFMT_V8U8);
        r.tex->Release();
    }
}

TEST(PackTextures, GlyphsLoadInTheirOwnFormat) {
    fake::RecordingDevice dev;
    for (const char* name : {"Digits\\0.tga", "Digits\\9.tga", "Digits\\ddot.tga", "Digits\\dot.tga", "Digits\\am.tga",
                             "Digits\\pm.tga"}) {
        // D3DFMT_UNKNOWN lets the file decide the format, so only the success of the load is
        // checked here.
        Loaded r = LoadPacked(dev, name, D3DFMT_UNKNOWN, true);
        ASSERT_EQ(r.hr, D3D_OK) << name;
        r.tex->Release();
    }
}

TEST(PackTextures, LoadingPictures) {
    fake::RecordingDevice dev;
    HMODULE hModule = GetModuleHandleA(nullptr);
    struct {
        int id;
        UINT w, h;
        D3DFORMAT fmt;
        D3DXIMAGE_FILEFORMAT file;
    } pictures[] = {{467, 512, 512, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
                    {471, 256, 128, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
                    {472, 256, 128, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
                    {473, 256, 128, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
                    {474, 256, 128, D3DFMT_A8R8G8B8, D3DXIFF_TGA}};
    for (const auto& pic : pictures) {
        HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(pic.id), "CustomData");
        ASSERT_NE(hInfo, nullptr) << pic.id;
        // The resource memory belongs to the module, so unlike a pack entry it is not freed.
        const void* p = LockResource(LoadResource(hModule, hInfo));
        Loaded r = LoadBytes(dev, static_cast<const uint8_t*>(p), SizeofResource(hModule, hInfo), D3DFMT_UNKNOWN);
        ASSERT_EQ(r.hr, D3D_OK) << pic.id;
        EXPECT_EQ(r.info.ImageFileFormat, pic.file) << pic.id;
        // Level 0 has the size of the created texture, whereas r.info describes the file.
        EXPECT_EQ(r.tex->Level(0)->Width(), pic.w) << pic.id;
        EXPECT_EQ(r.tex->Level(0)->Height(), pic.h) << pic.id;
        EXPECT_EQ(r.tex->Format(), pic.fmt) << pic.id;
        r.tex->Release();
    }
}

}  // namespace
