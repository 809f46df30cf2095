/*
 * Packs fuzz bytes into an in-memory archive and points the program's resource table at it. The
 * image, table and message box count are globals that outlive one input: an install replaces the
 * previous pack, while the count only grows.
 */
#include "support/TestPack.h"
#include "FuzzSupport.h"

#include "RecordingDevice.h"
#include "core/SaverCore.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/win32_testhooks.h"

namespace fuzz {

namespace {

std::vector<uint8_t> g_Image;
Win32ResourceEntry g_Table[1];
int g_nMessageBoxes = 0;

int CountMessageBox(HWND, const char*, const char*, UINT) {
    ++g_nMessageBoxes;
    return IDOK;
}

}  // namespace

std::vector<uint8_t> BuildPack(const std::vector<Entry>& entries) {
    std::vector<TestPackEntry> packed;
    for (const Entry& e : entries) packed.push_back({e.name, e.bytes});
    return BuildTestPack(packed);
}

void InstallPack(std::vector<uint8_t> image) {
    g_Image = std::move(image);
    // The entry holds raw pointers into g_Image, so the new image has to be moved in before they
    // are taken.
    g_Table[0] = {0, "CustomData", 454, g_Image.data(), g_Image.data() + g_Image.size()};
    Win32Test::SetResourceTable(g_Table, 1);
}

void InstallSingleEntry(const char* szName, const uint8_t* pData, size_t nSize) {
    InstallPack(BuildPack({{szName, std::vector<uint8_t>(pData, pData + nSize)}, {"fuzz.tga", TinyTga()}}));
}

void Prepare() {
    static fake::RecordingDevice* s_pDevice = nullptr;
    if (s_pDevice == nullptr) {
        s_pDevice = new fake::RecordingDevice(64, 64);
        Win32Test::SetMessageBoxHook(CountMessageBox);
        Win32Test::SetFakeClock(true, 1000);
    }
    s_pDevice->ClearRecord();
    // Assigned on every call, so a pointer changed during the previous input is put back.
    g_pd3dDevice = s_pDevice;
}

int MessageBoxCount() { return g_nMessageBoxes; }

std::vector<uint8_t> TinyTga() {
    std::vector<uint8_t> t(18, 0);
    // Type 2 is uncompressed true colour; four 4-byte pixels after the 18-byte header give 34
    // bytes.
    t[2] = 2;
    t[12] = 2;
    t[14] = 2;
    t[16] = 32;
    t[17] = 8;
    for (int i = 0; i < 4; ++i) {
        const uint8_t px[4] = {0x40, 0x80, 0xC0, 0xFF};
        t.insert(t.end(), px, px + 4);
    }
    return t;
}

}  // namespace fuzz
