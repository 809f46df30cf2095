/*
 * Supports scene tests that run the application on a recording device, under a clock the test
 * sets. The helpers read the embedded resource pack, build changed packs and put one in the
 * resource table, while the log helper sends the log to a temporary file for reading back.
 * SceneApp ties it together: construct it, call Assemble once the wanted pack is in place, then
 * FrameAt for each frame. Log path, resource table, clock and device pointer are process-wide, so
 * the destructors reset them.
 */
#include "support/TestPack.h"
#include "SceneSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "core/DebugLog.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

namespace scene_test {

CapturedLog::CapturedLog() {
    char szTemplate[] = "/tmp/scene_log_XXXXXX";
    // mkstemp creates the file and fills in the name; only the name is needed, so the descriptor
    // is closed at once.
    int fd = mkstemp(szTemplate);
    if (fd >= 0) close(fd);
    m_sPath = szTemplate;
    snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", m_sPath.c_str());
}

CapturedLog::~CapturedLog() {
    // Cleared before the file is removed, so the global path does not go on naming a deleted file.
    g_szLogPath[0] = '\0';
    remove(m_sPath.c_str());
}

std::vector<std::string> CapturedLog::Lines() const {
    std::vector<std::string> lines;
    // Read afresh on each call, so lines logged since the last call are included.
    std::ifstream in(m_sPath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int CapturedLog::CountContaining(const std::string& sText) const {
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const std::string& line : Lines())
        if (line.find(sText) != std::string::npos) ++n;
    return n;
}

void CapturedLog::Clear() { std::ofstream(m_sPath, std::ios::trunc); }

namespace {

// Both readers take the low byte first: 0x34, 0x12 gives 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

std::vector<PackEntry> EmbeddedPackEntries() {
    std::vector<PackEntry> entries;
    HMODULE hModule = GetModuleHandleA(nullptr);
    HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(454), "CustomData");
    if (hInfo == nullptr) return entries;
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(hModule, hInfo)));
    const uint32_t nSize = SizeofResource(hModule, hInfo);
    uint32_t at = 7;  // the marker block
    // Seven bytes are the least a block header takes: type at offset 2, flags at 3 and header size
    // at 5.
    while (at + 7 <= nSize) {
        const uint8_t type = p[at + 2];
        const uint16_t flags = Get16(p + at + 3);
        const uint16_t headSize = Get16(p + at + 5);
        uint32_t packSize = 0;
        // The fields read here end at offset 32, where the name begins.
        if (type == 0x74 && at + 32 <= nSize) {
            packSize = Get32(p + at + 7);
            const uint16_t nameSize = Get16(p + at + 26);
            PackEntry e;
            e.name.assign(reinterpret_cast<const char*>(p + at + 32), nameSize);
            // The data follows the header: a block at 7 with a header of 40 and 100 data bytes has
            // them at 47 to 146, and the next block starts at 147.
            e.bytes.assign(p + at + headSize, p + at + headSize + packSize);
            // All three bits must be set; one or two of them do not make a folder.
            e.folder = (flags & 0xE0) == 0xE0;
            entries.push_back(std::move(e));
        } else if (flags & 0x8000) {
            // Other blocks with this flag also carry data, whose size is needed to step over it.
            packSize = Get32(p + at + 7);
        }
        // A header size of 0 with no data would leave the position where it is and loop for ever.
        if (type == 0x7B || headSize == 0) break;
        at += headSize + packSize;
    }
    return entries;
}

std::vector<uint8_t> BuildPack(const std::vector<PackEntry>& entries) {
    std::vector<TestPackEntry> packed;
    for (const PackEntry& e : entries) packed.push_back({e.name, e.bytes, e.folder});
    return BuildTestPack(packed);
}

// A 2 by 2 image in four identical 32-bit pixels: 18 header bytes, 16 of pixels and 26 of footer
// make 60. Bytes are stored blue, green, red, alpha.
std::vector<uint8_t> TinyTga() {
    std::vector<uint8_t> t(18, 0);
    t[2] = 2;  // uncompressed true-colour
    t[12] = 2;
    t[14] = 2;
    t[16] = 32;
    t[17] = 8;  // 8 alpha bits, bottom-left origin
    for (int i = 0; i < 4; ++i) {
        const uint8_t px[4] = {0x40, 0x80, 0xC0, 0xFF};
        for (uint8_t b : px) t.push_back(b);
    }
    const char kFooter[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    // The literal spells 25 bytes; the 26th is its own terminating zero, which the footer needs.
    for (int i = 0; i < 26; ++i) t.push_back(static_cast<uint8_t>(kFooter[i]));
    return t;
}

// Copies the real table and points the pack's row at m_Image, so other resources stay reachable.
// The rows hold bare pointers into m_Image, so this object must live as long as the pack is in
// use.
InstalledPack::InstalledPack(std::vector<uint8_t> image) : m_Image(std::move(image)) {
    size_t nCount = 0;
    const Win32ResourceEntry* pReal = fellumbra_resource_table != nullptr ? fellumbra_resource_table(&nCount) : nullptr;
    bool bReplaced = false;
    for (size_t i = 0; i < nCount; ++i) {
        Win32ResourceEntry e = pReal[i];
        const bool bPack = e.nId == 454 && e.szTypeName != nullptr && strcmp(e.szTypeName, "CustomData") == 0;
        if (bPack) {
            e.pBegin = m_Image.data();
            e.pEnd = m_Image.data() + m_Image.size();
            bReplaced = true;
        }
        m_Table.push_back(e);
    }
    // Without a row to replace, the pack is added as a new one.
    if (!bReplaced) m_Table.push_back({0, "CustomData", 454, m_Image.data(), m_Image.data() + m_Image.size()});
    Win32Test::SetResourceTable(m_Table.data(), m_Table.size());
}

// Runs before m_Table and m_Image are freed, so the table is withdrawn while its memory still
// exists.
InstalledPack::~InstalledPack() { Win32Test::SetResourceTable(nullptr, 0); }

HRESULT VertexKeepingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    auto* pBuffer = static_cast<fake::FakeVertexBuffer*>(Stream0());
    // Copied at draw time, since the buffer may be refilled later. A draw without a stream still
    // adds an empty entry, which keeps entries in step with draws.
    m_StreamBytes.push_back(pBuffer != nullptr ? pBuffer->Bytes() : std::vector<uint8_t>());
    return fake::RecordingDevice::DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}

HRESULT VertexKeepingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                  UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                  UINT primCount) {
    // Only the screen-sized draws are worth keeping; big meshes would make every frame slow.
    auto* pBuffer = static_cast<fake::FakeVertexBuffer*>(Stream0());
    m_StreamBytes.push_back(pBuffer != nullptr && pBuffer->Bytes().size() <= 256 ? pBuffer->Bytes()
                                                                                 : std::vector<uint8_t>());
    return fake::RecordingDevice::DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices,
                                                       startIndex, primCount);
}

HRESULT VertexKeepingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                           D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    HRESULT hr =
        fake::RecordingDevice::CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
    if (SUCCEEDED(hr) && ppTexture != nullptr) m_CreatedTextures.push_back(*ppTexture);
    return hr;
}

SceneApp::SceneApp(UINT nWidth, UINT nHeight) : device(nWidth, nHeight) {
    // The clock is frozen at 0 before the application exists, so its start-up sees no real time.
    Win32Test::SetFakeClock(true, 0);
    app = std::make_unique<CVelmora>();
    app->Init();
    app->m_Settings.Music = 0;
    app->m_Settings.SFX = 0;
    app->m_DisplayModes.m_Chosen.Width = nWidth;
    app->m_DisplayModes.m_Chosen.Height = nHeight;
    app->m_pd3dDevice = &device;
    g_pd3dDevice = &device;
}

SceneApp::~SceneApp() {
    if (app) {
        // Textures and world go while the device pointer is still set. The device is a member
        // here, not the application's, so the pointer is cleared before the application is
        // destroyed.
        app->ReleaseOverlayTextures();
        app->m_World.Release();
        app->m_pd3dDevice = nullptr;
    }
    g_pd3dDevice = nullptr;
    app.reset();
    Win32Test::SetFakeClock(false);
    Win32Test::SetFakeLocalTime(nullptr);
}

void SceneApp::Assemble() {
    app->LoadOverlayTextures(&device);
    app->InitScene(&device);
    // Starts frame timing from the present clock, so set-up does not count towards the first
    // frame.
    app->m_World.m_nPreviousFrameTime = timeGetTime();
}

void SceneApp::FrameAt(DWORD dwNow) {
    // The time is absolute, not a step: frames at 100 and 116 are 16 ms apart.
    Win32Test::SetFakeClock(true, dwNow);
    app->m_World.UpdateAndRender();
}

}  // namespace scene_test
