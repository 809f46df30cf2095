#include "FuzzSupport.h"

#include "RecordingDevice.h"
#include "core/SaverCore.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/win32_testhooks.h"

namespace fuzz {

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
uint32_t Crc32(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static bool bTable = false;
    if (!bTable) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            table[i] = c;
        }
        bTable = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
void StoreHeadCrc(std::vector<uint8_t>& v, size_t start) {
    const uint32_t crc = Crc32(v.data() + start + 2, v.size() - start - 2);
    v[start] = static_cast<uint8_t>(crc);
    v[start + 1] = static_cast<uint8_t>(crc >> 8);
}

std::vector<uint8_t> g_Image;
Win32ResourceEntry g_Table[1];
int g_nMessageBoxes = 0;

int CountMessageBox(HWND, const char*, const char*, UINT) {
    ++g_nMessageBoxes;
    return IDOK;
}

}  // namespace

std::vector<uint8_t> BuildPack(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    size_t start = out.size();
    Put16(out, 0);
    out.push_back(0x73);
    Put16(out, 0);
    Put16(out, 13);
    Put16(out, 0);
    Put32(out, 0);
    StoreHeadCrc(out, start);
    for (const Entry& e : entries) {
        start = out.size();
        Put16(out, 0);
        out.push_back(0x74);
        Put16(out, 0x8040);
        Put16(out, static_cast<uint32_t>(32 + e.name.size()));
        Put32(out, static_cast<uint32_t>(e.bytes.size()));
        Put32(out, static_cast<uint32_t>(e.bytes.size()));
        out.push_back(2);
        Put32(out, Crc32(e.bytes.data(), e.bytes.size()));
        Put32(out, 0x5A510000u);
        out.push_back(20);
        out.push_back(0x30);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put32(out, 0x20);
        out.insert(out.end(), e.name.begin(), e.name.end());
        StoreHeadCrc(out, start);
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}

void InstallPack(std::vector<uint8_t> image) {
    g_Image = std::move(image);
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
    g_pd3dDevice = s_pDevice;
}

int MessageBoxCount() { return g_nMessageBoxes; }

std::vector<uint8_t> TinyTga() {
    std::vector<uint8_t> t(18, 0);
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
