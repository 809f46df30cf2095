// Fixtures of the scene tests: a log captured to a file, data packs built in memory and installed
// as the program's resource 454, a recording device that also keeps the vertices of every draw,
// and an application object on that device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "app/Velmora.h"
#include "platform/win32/resource_table.h"

namespace scene_test {

// Points the diagnostic log at a fresh file for the life of the object.
class CapturedLog {
  public:
    CapturedLog();
    ~CapturedLog();
    std::vector<std::string> Lines() const;
    // Lines that contain the text.
    int CountContaining(const std::string& sText) const;
    void Clear();

  private:
    std::string m_sPath;
};

struct PackEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool folder = false;
};

// The entries of the program's own embedded pack, in archive order.
std::vector<PackEntry> EmbeddedPackEntries();
// An archive of stored entries in the block layout the reader expects.
std::vector<uint8_t> BuildPack(const std::vector<PackEntry>& entries);
// A 2 x 2 uncompressed 32-bit TGA, small stand-in for the pack's pictures.
std::vector<uint8_t> TinyTga();

// Installs the program's resources with resource 454 replaced by the given pack image (kept by
// the object) while it lives.
class InstalledPack {
  public:
    explicit InstalledPack(std::vector<uint8_t> image);
    ~InstalledPack();
    InstalledPack(const InstalledPack&) = delete;
    InstalledPack& operator=(const InstalledPack&) = delete;

  private:
    std::vector<uint8_t> m_Image;
    std::vector<Win32ResourceEntry> m_Table;
};

// A recording device that also copies the bytes of stream 0 at every draw, so screen quads
// written through a lock just before their draw can be checked.
class VertexKeepingDevice : public fake::RecordingDevice {
  public:
    using fake::RecordingDevice::RecordingDevice;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    // Every texture made, in order (the pointers only; they may be gone since).
    std::vector<IDirect3DTexture9*> m_CreatedTextures;
    // The stream-0 bytes of draw i (in the order of Draws()).
    std::vector<std::vector<uint8_t>> m_StreamBytes;
};

// The application object on a recording device of the given size, with the clock faked at 0 and
// the sounds off. The world is not assembled until Assemble() is called.
class SceneApp {
  public:
    explicit SceneApp(UINT nWidth = 800, UINT nHeight = 600);
    ~SceneApp();
    void Assemble();
    // One frame at the given clock value.
    void FrameAt(DWORD dwNow);

    VertexKeepingDevice device;
    std::unique_ptr<CVelmora> app;
    CWorld& world() { return app->m_World; }
};

// The scene's generator, simulated: the draw that follows a state, and the state before it.
inline uint32_t NextState(uint32_t s) { return s * 214013u + 2531011u; }
inline int DrawOf(uint32_t s) { return static_cast<int>((s >> 16) & 0x7FFF); }

}  // namespace scene_test
