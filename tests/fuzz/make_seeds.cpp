// Writes the seed corpora of the fuzz targets: every entry of the generated pack, extracted with
// the pack reader and sorted by the loader that reads it (large entries shortened to a few of
// their records), small packs for the reader itself, the embedded texts, a settings file and
// command lines. Usage: make_seeds ARTWORK_DIR TEXTS_DIR OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "datapack/DataPack.h"
#include "platform/win32/registry_store.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

const size_t kMaxSeed = 64 * 1024;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int g_nWritten = 0;
void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::string file = name;
    for (char& c : file)
        if (c == '\\' || c == '/') c = '_';
    std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++g_nWritten;
}

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The names of the pack's file blocks, in archive order.
std::vector<std::string> EntryNames(const std::vector<uint8_t>& pack) {
    std::vector<std::string> names;
    size_t at = 20;  // marker and main header
    while (at + 32 <= pack.size()) {
        const uint8_t* p = pack.data() + at;
        const uint32_t headSize = p[5] | (p[6] << 8);
        const uint32_t dataSize = (p[3] | (p[4] << 8)) & 0x8000 ? Get32(p + 7) : 0;
        if (headSize < 7) break;
        if (p[2] == 0x74) names.emplace_back(reinterpret_cast<const char*>(p + 32), p[26] | (p[27] << 8));
        at += headSize + dataSize;
    }
    return names;
}

bool EndsWith(const std::string& s, const char* szEnd) {
    const size_t n = std::strlen(szEnd);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != szEnd[i]) return false;
    return true;
}

// Large entries keep their layout with fewer records.
std::vector<uint8_t> Shortened(const std::string& name, std::vector<uint8_t> b) {
    if (b.size() <= kMaxSeed) return b;
    if (EndsWith(name, ".anim") && b.size() >= 8) {
        const uint32_t bones = b[4] | (b[5] << 8);
        Set16(b.data() + 6, 2);
        b.resize(8 + 2 * 64 * static_cast<size_t>(bones));
        return b;
    }
    if (EndsWith(name, "traectory.transobj")) {
        const uint32_t n = Get32(b.data() + 4), keep = 20;
        std::vector<uint8_t> out(b.begin(), b.begin() + 8);
        Set32(out.data() + 4, keep);
        for (uint32_t k = 0; k < 3; ++k)
            out.insert(out.end(), b.begin() + 8 + 64 * (k * n), b.begin() + 8 + 64 * (k * n + keep));
        return out;
    }
    if (EndsWith(name, ".transobj") && b.size() >= 4) {
        Set32(b.data(), 40);
        b.resize(4 + 64 * 40);
        return b;
    }
    return {};
}

void TextureSeed(const fs::path& dir, const std::string& name, std::vector<uint8_t> b) {
    if (b.empty() || b.size() > kMaxSeed) return;
    b.push_back(0);  // the request byte: DXT3, full mipmap chain
    Write(dir, name, b);
}

void StbToVector(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds ARTWORK_DIR TEXTS_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path art = argv[1], texts = argv[2], out = argv[3];
    const std::vector<uint8_t> pack = ReadFile(art / "fellumbra.pack");
    if (pack.empty()) {
        std::fprintf(stderr, "make_seeds: no pack in %s\n", argv[1]);
        return 1;
    }
    PackMemoryFile file = {pack.data(), static_cast<uint32_t>(pack.size()), 0};
    std::vector<fuzz::Entry> small;
    for (const std::string& name : EntryNames(pack)) {
        uint8_t* pBytes = nullptr;
        uint32_t nBytes = 0;
        if (!PackExtractFile("", name.c_str(), &pBytes, &nBytes, &file)) {
            std::fprintf(stderr, "make_seeds: the reader cannot extract %s\n", name.c_str());
            return 1;
        }
        std::vector<uint8_t> b(pBytes, pBytes + nBytes);
        std::free(pBytes);
        if (b.size() <= 2048 && small.size() < 3) small.push_back({name, b});
        if (EndsWith(name, ".tga")) {
            TextureSeed(out / "fuzz_tga", name, b);
            continue;
        }
        if (EndsWith(name, ".ogg") || b.empty()) continue;
        std::string target;
        if (EndsWith(name, ".singleobject"))
            target = "fuzz_singleobject";
        else if (EndsWith(name, ".skin"))
            target = "fuzz_skin";
        else if (EndsWith(name, ".anim"))
            target = "fuzz_anim";
        else if (EndsWith(name, ".linkanim"))
            target = "fuzz_linkanim";
        else if (EndsWith(name, ".collface"))
            target = "fuzz_collface";
        else if (EndsWith(name, "traectory.transobj"))
            target = "fuzz_transobj_trajectory";
        else if (EndsWith(name, ".transobj") && name.rfind("camera", 0) == 0)
            target = "fuzz_transobj_camera";
        else if (EndsWith(name, ".transobj"))
            target = "fuzz_transobj_list";
        else
            continue;
        b = Shortened(name, std::move(b));
        if (!b.empty()) Write(out / target, name, b);
    }

    // The reader: small packs of a few entries, asked for a name they hold and one they lack.
    small.push_back({"camera", {}});
    const std::vector<uint8_t> image = fuzz::BuildPack(small);
    for (const std::string& name : {small[0].name, std::string("CAMERA/") + "x", std::string("camera")}) {
        std::vector<uint8_t> seed(name.begin(), name.end());
        seed.push_back(0);
        seed.insert(seed.end(), image.begin(), image.end());
        Write(out / "fuzz_pack", "pack_" + name, seed);
    }

    // Pictures outside the pack: the loading picture, a corner, and small generated JPEGs.
    TextureSeed(out / "fuzz_jpeg", "loading.jpg", ReadFile(art / "loading.jpg"));
    for (int comp : {1, 3}) {
        std::vector<uint8_t> px(16 * 8 * comp);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37);
        std::vector<uint8_t> jpg;
        stbi_write_jpg_to_func(StbToVector, &jpg, 16, 8, comp, px.data(), 80);
        TextureSeed(out / "fuzz_jpeg", "small" + std::to_string(comp) + ".jpg", jpg);
    }
    TextureSeed(out / "fuzz_tga", "tiny.tga", fuzz::TinyTga());

    Write(out / "fuzz_defaults", "def_settings.txt", ReadFile(texts / "def_settings.txt"));
    Write(out / "fuzz_labels", "labels.txt", ReadFile(texts / "labels.txt"));

    // A settings file as the store writes it.
    RegistryStore::Hive hive;
    bool bCreated = false;
    RegistryStore::Key* pKey = hive.FindOrAddKey("Software\\KAVELON Studio\\Fellumbra 3D Screensaver", &bCreated);
    for (const char* szName : {"ShowFPS", "MusicVolume", "m_nSelectedMode"})
        RegistryStore::Hive::SetValue(*pKey, szName, REG_DWORD, {2, 0, 0, 0});
    RegistryStore::Hive::SetValue(*pKey, "Text", REG_SZ, {'a', 'b', 0});
    RegistryStore::Hive::SetValue(*pKey, "Bytes", REG_BINARY, {1, 2, 3, 4, 5});
    const std::string reg =
        RegistryStore::FormatText(hive) + "\r\n[HKEY_LOCAL_MACHINE\\Other]\r\n\"A\"=dword:00000001\r\n";
    Write(out / "fuzz_registry", "user.reg", std::vector<uint8_t>(reg.begin(), reg.end()));
    // The shapes that once cost memory or time out of proportion to their size: a key nested
    // 3,000 levels deep, and 20,000 distinct values in one key (a linear search per value takes
    // seconds there, well beyond the per-byte budget of the target).
    std::string deep = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 3000; ++i) deep += "\\k";
    deep += "]\r\n\"v\"=dword:00000001\r\n";
    Write(out / "fuzz_registry", "deep.reg", std::vector<uint8_t>(deep.begin(), deep.end()));
    std::string many = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Many]\r\n";
    for (int i = 0; i < 20000; ++i) many += "\"v" + std::to_string(i) + "\"=hex:\r\n";
    Write(out / "fuzz_registry", "many.reg", std::vector<uint8_t>(many.begin(), many.end()));

    int n = 0;
    for (const char* szLine :
         {"fellumbra /s", "\"/opt/my-savers/fellumbra\" /p 55", "fellumbra -c:1234", "fellumbra /a 77", "fellumbra /t",
          "fellumbra", "fellumbra /p 0x1a2b", "fellumbra --root --delay 20000 --fps",
          "fellumbra -window-id 0x2a --rain 500 --no-leaves", "fellumbra --window --sound --volume 9 --12h --no-clock",
          "fellumbra --bogus", "fellumbra --help"})
        Write(out / "fuzz_command_line", "line" + std::to_string(n++),
              std::vector<uint8_t>(szLine, szLine + std::strlen(szLine)));
    // A host's window in the environment: the bytes after the NUL.
    const char kWithHostWindow[] =
        "fellumbra --root\0"
        "0x400001";
    Write(out / "fuzz_command_line", "line" + std::to_string(n++),
          std::vector<uint8_t>(kWithHostWindow, kWithHostWindow + sizeof kWithHostWindow - 1));

    std::printf("make_seeds: %d seeds in %s\n", g_nWritten, argv[3]);
    return 0;
}
