// The generated data pack: its archive layout, every entry the program fetches, the sizes and
// counts of the scene files, the TGA rules, the sounds, and that the generator repeats itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VorbisDecode.h"
#include "datapack/DataPack.h"
#include "platform/win32/win32.h"
#include "tools/artwork/Bytes.h"
#include "tools/artwork/scene/scene.h"

namespace {

// Reads two bytes, low byte first, from any address: 0x40 0x80 gives 0x8040. Neither this nor U32
// checks bounds, so callers test the size first.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened to uint32_t before the shift; left as a promoted int, a value of
// 0x8000 or more would shift into the sign bit.
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
float F32(const uint8_t* p) {
    float f;
    // Copying the bytes avoids a misaligned read, as the floats sit at arbitrary offsets. It takes
    // the host's byte order to be that of the file.
    std::memcpy(&f, p, 4);
    return f;
}

// An entry fetched through the program's reader from the embedded pack.
struct Fetched {
    // Kept apart from the bytes because an entry can exist and be empty: a folder gives ok with no
    // bytes, a missing name gives ok false.
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// Copies the reader's malloc buffer into a vector and frees it, so tests own plain values. Only a
// result of 1 counts as found.
Fetched Load(const std::string& name) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    Fetched f;
    f.ok = PackLoadFile(name.c_str(), &p, &n) == 1;
    if (f.ok) f.bytes.assign(p, p + n);
    std::free(p);
    return f;
}

// The offset is where the entry's data starts in PackImage, past its header, and not where the
// header starts.
struct Block {
    std::string name;
    uint16_t flags;
    uint32_t offset, size;
};

// A file that can't be opened gives an empty vector and no error, so a caller that compares two
// files must also check that they aren't empty.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Copies the embedded pack once, on first use, and keeps it for the whole run, so the offsets
// found by WalkPack stay usable.
const std::vector<uint8_t>& PackImage() {
    static const std::vector<uint8_t> image = [] {
        PackMemoryFile file = PackMemoryFileFromResource();
        return std::vector<uint8_t>(file.m_pData, file.m_pData + file.m_nSize);
    }();
    return image;
}

// Walks the archive exactly as laid out, checking every header on the way.
std::vector<Block> WalkPack() {
    const std::vector<uint8_t>& v = PackImage();
    std::vector<Block> blocks;
    const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    EXPECT_GE(v.size(), 20u);
    // gtest's ASSERT macros need a function that returns void, so this one records a failure with
    // EXPECT and then leaves by hand.
    if (v.size() < 20) return blocks;
    EXPECT_EQ(std::memcmp(v.data(), marker, 7), 0);
    EXPECT_EQ(v[9], 0x73);
    EXPECT_EQ(U16(&v[10]), 0);   // flags
    EXPECT_EQ(U16(&v[12]), 13);  // HEAD_SIZE
    // The check covers the 11 bytes from offset 9 to the end of the 13-byte header and leaves out
    // the two bytes that hold the sum itself. Only the low 16 bits of the CRC-32 are stored.
    EXPECT_EQ(U16(&v[7]), Crc32(&v[9], 11) & 0xFFFF);
    // The 7-byte marker and the 13-byte archive header take up the first 20 bytes, so the first
    // entry starts here.
    size_t at = 20;
    while (at < v.size()) {
        // Each entry has 32 fixed header bytes before its name. With fewer left, the reads below
        // would leave the image.
        if (v.size() - at < 32) {
            ADD_FAILURE() << "truncated block at " << at;
            break;
        }
        const uint8_t* h = &v[at];
        const uint16_t headSize = U16(h + 5), nameSize = U16(h + 26);
        EXPECT_EQ(h[2], 0x74);
        EXPECT_EQ(headSize, 32 + nameSize);
        EXPECT_EQ(U32(h + 7), U32(h + 11));  // stored: packed = unpacked
        EXPECT_EQ(h[15], 2);
        EXPECT_EQ(h[24], 20);
        EXPECT_EQ(h[25], 0x30);
        // The header's sum skips its own two bytes at the start and covers the rest, the name
        // included.
        EXPECT_EQ(U16(h), Crc32(h + 2, headSize - 2u) & 0xFFFF) << "HEAD_CRC at " << at;
        // The name has no terminating null in the archive, so its length must be passed along.
        Block b{std::string(reinterpret_cast<const char*>(h + 32), nameSize), U16(h + 3),
                static_cast<uint32_t>(at + headSize), U32(h + 7)};
        // Tested before the CRC below reads the data. The sum is made in size_t, so that where
        // size_t is wider than 32 bits a huge size can't wrap round and pass.
        if (b.offset + static_cast<size_t>(b.size) > v.size()) {
            ADD_FAILURE() << b.name << " runs past the end";
            break;
        }
        EXPECT_EQ(U32(h + 16), Crc32(&v[b.offset], b.size)) << b.name;
        blocks.push_back(b);
        // Entries follow one another without padding. A folder has no data, so the walk moves on
        // by its header alone.
        at = b.offset + static_cast<size_t>(b.size);
    }
    EXPECT_EQ(at, v.size()) << "the image ends right after the last entry";
    return blocks;
}

// Takes the raw archive from WalkPack, which has already checked each header and data sum, and
// adds the rules that hold between entries: folder and file flags, separators, name lengths and
// uniqueness.
TEST(ArtworkPack, ArchiveLayoutHeadersAndCrcs) {
    // The generator's CRC, which the walk checks with, gives the check value of CRC-32.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    const std::vector<Block> blocks = WalkPack();
    ASSERT_FALSE(blocks.empty());
    std::vector<std::string> folders;
    for (const Block& b : blocks) {
        if (b.flags == 0x80E0) {
            folders.push_back(b.name);
            EXPECT_EQ(b.size, 0u) << b.name;
        } else {
            EXPECT_EQ(b.flags, 0x8040) << b.name;
        }
        EXPECT_EQ(b.name.find('/'), std::string::npos) << b.name << " uses '\\' as its separator";
        EXPECT_LE(b.name.size(), 259u);
    }
    // Compared as a list and not as a set, so the folder entries must also stand in this order, in
    // lower case.
    EXPECT_EQ(folders, (std::vector<std::string>{"camera", "digits", "water"}));
    // Folded names are unique, so no entry hides another.
    std::map<std::string, int> seen;
    for (const Block& b : blocks) {
        std::string k = b.name;
        // "water\a.tga" and "WATER_A.TGA" both fold to "WATER_A.TGA" and would collide. The cast
        // to unsigned char matters because toupper is undefined for negative values.
        for (char& c : k) c = (c == '\\') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A new key starts at 0, so its first use gives 1; a second entry with the same folded
        // name gives 2 and fails.
        EXPECT_EQ(++seen[k], 1) << b.name;
    }
    // Asks for the "camera" folder with a capital letter, so this also shows that the lookup
    // ignores case.
    const Fetched folder = Load("Camera");
    EXPECT_TRUE(folder.ok);
    EXPECT_TRUE(folder.bytes.empty());
}

// Every name the program fetches, spelled as its loaders spell it.
std::vector<std::string> NamesTheProgramFetches() {
    // The mix of upper and lower case and of both slashes is deliberate test data: it runs the
    // lookup with names that differ from the stored ones. Don't tidy it to match the pack.
    std::vector<std::string> n = {"sky.singleobject",
                                  "scene.singleobject",
                                  "scene_refl_lusa.singleobject",
                                  "ruslo_dn.singleobject",
                                  "ruslo_up.singleobject",
                                  "lusha.singleobject",
                                  "shadow.singleobject",
                                  "tree_shadow.singleobject",
                                  "reka.singleobject",
                                  "brizg.singleobject",
                                  "coll.collface",
                                  "grass_up.transobj",
                                  "grass_down.transobj",
                                  "kamish.transobj",
                                  "tree01.transobj",
                                  "tree02.transobj",
                                  "tree03.transobj",
                                  "duck_traectory.transobj",
                                  "duck.skin",
                                  "duck_plavat.anim",
                                  "duck_nirok.anim",
                                  "duck_pleskanie.anim",
                                  "kamish.skin",
                                  "kamish_stay.anim",
                                  "tree02.skin",
                                  "tree02_stay.anim",
                                  "tree02_wind.anim",
                                  "tree02.linkanim",
                                  "tree03.skin",
                                  "tree03_stay.anim",
                                  "tree03_wind.anim",
                                  "tree03.linkanim",
                                  "camera\\camera15.transobj",
                                  "music.ogg",
                                  "rain.ogg",
                                  "water_wall.ogg",
                                  "Digits\\ddot.tga",
                                  "Digits\\dot.tga",
                                  "Digits\\am.tga",
                                  "Digits\\pm.tga",
                                  "leaf.tga",
                                  "grass.tga",
                                  "kamish.tga",
                                  "duck.tga",
                                  "bark02.tga",
                                  "bark03.tga",
                                  "Leaves02.tga",
                                  "Leaves03.tga",
                                  "brizg.tga",
                                  "most.tga",
                                  "ground02.tga",
                                  "sky.tga",
                                  "back_tree.tga",
                                  "ground_shadow02.tga",
                                  "ground01.tga",
                                  "leaveswater01.tga",
                                  "rain.tga",
                                  "asphalt.tga",
                                  "ground03.tga",
                                  "chasha.tga"};
    // One buffer serves all the loops, since push_back makes a std::string of it each time. The
    // longest name built here has 25 characters, well inside 64.
    char buf[64];
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(buf, sizeof buf, "leaf%02d.singleobject", i);
        n.push_back(buf);
    }
    for (int i = 0; i <= 6; ++i) {
        std::snprintf(buf, sizeof buf, "water_list_%d.singleobject", i);
        n.push_back(buf);
    }
    // Stops at 14 because camera15 is already in the list above, spelled with a backslash.
    for (int i = 1; i <= 14; ++i) {
        std::snprintf(buf, sizeof buf, "camera/camera%02d.transobj", i);
        n.push_back(buf);
    }
    for (int i = 0; i <= 9; ++i) {
        std::snprintf(buf, sizeof buf, "Digits\\%d.tga", i);
        n.push_back(buf);
    }
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "water/CAUST%02d_ddn.tga", i);
        n.push_back(buf);
    }
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "wave%02d.tga", i);
        n.push_back(buf);
    }
    return n;
}

// Asks for content as well as presence, because a folder or an empty entry would also be reported
// as found. EXPECT lets a single run list all the missing names.
TEST(ArtworkPack, HoldsEveryEntryTheProgramFetches) {
    for (const std::string& name : NamesTheProgramFetches()) {
        const Fetched f = Load(name);
        EXPECT_TRUE(f.ok && !f.bytes.empty()) << name;
    }
    // The texture loader asks for ".dds" first; the pack holds none.
    EXPECT_FALSE(Load("sky.dds").ok);
    EXPECT_FALSE(Load("water/CAUST22_ddn.dds").ok);
}

// The loader's spelling of a texture name: the last three characters become "tga".
std::string AsTga(std::string name) {
    // "sky.dds" becomes "sky.tga". Names shorter than three characters pass unchanged, as there is
    // nothing to replace.
    if (name.size() >= 3) name.replace(name.size() - 3, 3, "tga");
    return name;
}

// Looks for textures from two sides: the names the scene code lists, and the names stored inside
// the meshes. A mesh that names a picture missing from the pack is caught here even if the code
// never mentions it.
TEST(ArtworkPack, EveryTextureTheSceneNamesIsPresent) {
    for (const std::string& name : SceneTextureNames()) EXPECT_TRUE(Load(AsTga(name)).ok) << name;
    // And every material of every static mesh in the pack, as the mesh loader reads them.
    for (const Block& b : WalkPack()) {
        // ".singleobject" has 13 characters. The length test comes first because size() - 13 is
        // unsigned and would wrap for a shorter name.
        if (b.name.size() < 13 || b.name.substr(b.name.size() - 13) != ".singleobject") continue;
        const Fetched f = Load(b.name);
        ASSERT_GE(f.bytes.size(), 10u) << b.name;
        const uint8_t* p = f.bytes.data();
        const size_t V = U16(p + 4), F = U16(p + 6), M = U16(p + 8);
        // Skips the 10-byte header, 20 bytes a vertex, 6 bytes a face and 8 bytes a material
        // range, which leads to the first texture name.
        size_t at = 10 + 20 * V + 6 * F + 8 * M;
        for (size_t m = 0; m < M && at + 4 <= f.bytes.size(); ++m) {
            const uint32_t L = U32(p + at);
            ASSERT_LE(at + 8 + L, f.bytes.size()) << b.name;
            const std::string tex(reinterpret_cast<const char*>(p + at + 4), L);
            EXPECT_TRUE(Load(AsTga(tex)).ok) << b.name << " names " << tex;
            // A name record is a 4-byte length, the name itself and 4 more bytes, so "leaf.tga"
            // with its 8 characters takes 16.
            at += 8 + L;
        }
    }
}

// Static meshes: the size follows from V, F, M and the names; indices and ranges stay inside.
void CheckSingleObject(const std::string& name, const std::vector<uint8_t>& v) {
    // Names the mesh in each failure below. An ASSERT here leaves only this helper, so the calling
    // loop still goes on to the next mesh.
    SCOPED_TRACE(name);
    ASSERT_GE(v.size(), 10u);
    const uint8_t* p = v.data();
    const size_t V = U16(p + 4), F = U16(p + 6), M = U16(p + 8);
    size_t at = 10 + 20 * V + 6 * F;
    // Shows that the index and range tables lie inside the file before the loops below read them.
    ASSERT_LE(at + 8 * M, v.size());
    // A face is three 16-bit indices, so there are 3 * F of them, and each must point at one of
    // the V vertices.
    for (size_t i = 0; i < 3 * F; ++i) ASSERT_LT(U16(p + 10 + 20 * V + 2 * i), V);
    for (size_t m = 0; m < M; ++m) {
        const uint8_t* r = p + at + 8 * m;
        // A range gives its start in indices and its length in faces. A start of 12 with a length
        // of 2 means faces 4 and 5, so the mesh needs at least 6 faces; a start that isn't a
        // multiple of 3 would begin in the middle of a face.
        EXPECT_EQ(U16(r + 4) % 3, 0);
        EXPECT_LE(U16(r + 4) / 3 + U16(r + 6), F);
    }
    at += 8 * M;
    for (size_t m = 0; m < M; ++m) {
        ASSERT_LE(at + 4, v.size());
        at += 8 + U32(p + at);
    }
    // Equality, not just a bound: both a missing and a surplus byte show that the counts and the
    // data disagree.
    EXPECT_EQ(at, v.size());
}

// Works out each file's size from the counts in its own header and compares it with the real size,
// one file type after another. Many counts are pinned to exact numbers too, so new artwork with
// other counts needs this table changed with it.
TEST(ArtworkPack, SceneFileSizesAgreeWithTheirCounts) {
    for (const Block& b : WalkPack())
        if (b.name.size() > 13 && b.name.substr(b.name.size() - 13) == ".singleobject")
            CheckSingleObject(b.name, Load(b.name).bytes);

    for (int i = 1; i <= 4; ++i) {
        const std::vector<uint8_t> leaf = Load("leaf0" + std::to_string(i) + ".singleobject").bytes;
        ASSERT_GE(leaf.size(), 10u);
        EXPECT_EQ(U16(&leaf[4]), 8);
        EXPECT_EQ(U16(&leaf[6]), 6);
        EXPECT_EQ(U16(&leaf[8]), 1);
        // 8 vertices of 20 bytes, 6 faces of 6 and one range of 8 after the 10-byte header put the
        // name record at 214.
        const size_t at = 10 + 160 + 36 + 8;
        // 12 bytes are the 4-byte length and the 8 characters of "leaf.tga".
        ASSERT_GE(leaf.size(), at + 12);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&leaf[at + 4]), U32(&leaf[at])), "leaf.tga");
    }

    const struct {
        const char* name;
        uint32_t count;
    } placements[] = {{"grass_up.transobj", 196}, {"grass_down.transobj", 89}, {"kamish.transobj", 17},
                      {"tree01.transobj", 13},    {"tree02.transobj", 9},      {"tree03.transobj", 9}};
    for (const auto& pl : placements) {
        const std::vector<uint8_t> v = Load(pl.name).bytes;
        ASSERT_GE(v.size(), 4u) << pl.name;
        EXPECT_EQ(U32(&v[0]), pl.count) << pl.name;
        // A 4-byte count and then 64 bytes a placement: grass_up with 196 placements has 4 + 12544
        // = 12548 bytes.
        EXPECT_EQ(v.size(), 4 + 64u * pl.count) << pl.name;
    }

    for (int i = 1; i <= 15; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "camera\\camera%02d.transobj", i);
        const std::vector<uint8_t> v = Load(name).bytes;
        ASSERT_GE(v.size(), 8u) << name;
        EXPECT_EQ(U32(&v[0]), 2u) << name;
        EXPECT_EQ(U32(&v[4]), 1001u) << name;
        // Two counts in 8 bytes and then 24 bytes for each of the 1001 steps, 24032 bytes in all.
        // The fifteen camera files must have the same length.
        EXPECT_EQ(v.size(), 8 + 24u * 1001) << name;
    }
    const std::vector<uint8_t> cam = Load("camera/camera01.transobj").bytes;
    // The 8 header bytes and the three floats read below make 20.
    ASSERT_GE(cam.size(), 20u);
    EXPECT_NEAR(F32(&cam[8]), 120.13f, 1e-3f);
    EXPECT_NEAR(F32(&cam[12]), 105.07f, 1e-3f);
    EXPECT_NEAR(F32(&cam[16]), -407.91f, 1e-3f);

    const std::vector<uint8_t> duckPath = Load("duck_traectory.transobj").bytes;
    ASSERT_GE(duckPath.size(), 8u);
    EXPECT_EQ(U32(&duckPath[0]), 3u);
    EXPECT_EQ(U32(&duckPath[4]), 1000u);
    EXPECT_EQ(duckPath.size(), 8 + 192u * 1000);

    const struct {
        const char* name;
        int bones;
    } skins[] = {{"duck.skin", 13}, {"kamish.skin", 6}, {"tree02.skin", 26}, {"tree03.skin", 25}, {"tree01.skin", 38}};
    for (const auto& sk : skins) {
        SCOPED_TRACE(sk.name);
        const std::vector<uint8_t> v = Load(sk.name).bytes;
        ASSERT_GE(v.size(), 10u);
        const size_t V = U16(&v[4]), F = U16(&v[6]);
        EXPECT_EQ(v[9], sk.bones);
        // A vertex takes 25 bytes: one bone number and 24 others. The bone numbers come first as
        // one block, straight after the header, and the face indices follow the vertex data.
        ASSERT_EQ(v.size(), 10 + 25 * V + 6 * F);
        // A vertex may only refer to a bone the skin has, so numbers run from 0 to bones - 1.
        for (size_t i = 0; i < V; ++i) ASSERT_LT(v[10 + i], sk.bones);
        for (size_t i = 0; i < 3 * F; ++i) ASSERT_LT(U16(&v[10 + 25 * V + 2 * i]), V);
    }

    const struct {
        const char* name;
        int bones, frames;
    } clips[] = {{"duck_plavat.anim", 13, 10},  {"duck_nirok.anim", 13, 40},   {"duck_pleskanie.anim", 13, 21},
                 {"kamish_stay.anim", 6, 200},  {"tree02_stay.anim", 26, 300}, {"tree02_wind.anim", 26, 300},
                 {"tree03_stay.anim", 25, 300}, {"tree03_wind.anim", 25, 300}};
    for (const auto& c : clips) {
        const std::vector<uint8_t> v = Load(c.name).bytes;
        ASSERT_GE(v.size(), 8u) << c.name;
        EXPECT_EQ(U16(&v[4]), c.bones) << c.name;
        EXPECT_EQ(U16(&v[6]), c.frames) << c.name;
        // 64 bytes for each bone in each frame: duck_plavat has 8 + 64 * 13 * 10 = 8328 bytes.
        EXPECT_EQ(v.size(), 8 + 64u * c.bones * c.frames) << c.name;
    }

    const struct {
        const char* name;
        uint32_t cards;
        int bones;
    } cards[] = {{"tree02.linkanim", 106, 26}, {"tree03.linkanim", 70, 25}, {"tree01.linkanim", 97, 38}};
    for (const auto& c : cards) {
        const std::vector<uint8_t> v = Load(c.name).bytes;
        ASSERT_GE(v.size(), 4u) << c.name;
        EXPECT_EQ(U32(&v[0]), c.cards) << c.name;
        ASSERT_EQ(v.size(), 4 + 65u * c.cards) << c.name;
        // The bone bytes stand together behind all the 64-byte card blocks and not beside each
        // card. For tree02 with 106 cards they start at 4 + 6784 = 6788 and end at 6894.
        for (uint32_t i = 0; i < c.cards; ++i) EXPECT_LT(v[4 + 64 * c.cards + i], c.bones) << c.name;
    }

    const std::vector<uint8_t> coll = Load("coll.collface").bytes;
    // 100 bytes are the count and one whole face of 96 bytes, which is what the checks on the
    // first face read.
    ASSERT_GE(coll.size(), 100u);
    EXPECT_EQ(U32(&coll[0]), 348u);
    EXPECT_EQ(coll.size(), 4 + 96u * 348);
    // The first face: flat at 15.129, and each edge normal points into the triangle.
    auto vec = [&coll](int slot) {
        // Treats a face as eight slots of 12 bytes, three floats each, starting right after the
        // 4-byte count.
        const uint8_t* p = &coll[4 + 12 * static_cast<size_t>(slot)];
        return std::array<float, 3>{F32(p), F32(p + 4), F32(p + 8)};
    };
    // Corners are in slots 0, 4 and 6 and the face normal in slot 1; the loop below takes the edge
    // normals from slots 3, 5 and 7.
    const auto p0 = vec(0), normal = vec(1), p1 = vec(4), p2 = vec(6);
    for (const auto& pt : {p0, p1, p2}) EXPECT_NEAR(pt[1], 15.129f, 1e-3f);
    EXPECT_NEAR(normal[0], 0.0f, 1e-5f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-5f);
    EXPECT_NEAR(normal[2], 0.0f, 1e-5f);
    const std::array<float, 3> corners[3] = {p0, p1, p2};
    for (int e = 0; e < 3; ++e) {
        const auto n = vec(3 + 2 * e);
        const auto& start = corners[e];
        // Edge e runs from corner e to the next one, so the corner not on it is e + 2, wrapped
        // round. For e = 2 the edge goes from p2 to p0, and the opposite corner is p1.
        const auto& opposite = corners[(e + 2) % 3];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(len, 1.0f, 1e-4f) << "edge " << e;
        EXPECT_NEAR(n[1], 0.0f, 1e-4f) << "edge " << e;
        const float side =
            (opposite[0] - start[0]) * n[0] + (opposite[1] - start[1]) * n[1] + (opposite[2] - start[2]) * n[2];
        // The dot product is the distance of the opposite corner from the edge along the normal. A
        // positive one means that the normal points inwards; a reversed winding would make it
        // negative.
        EXPECT_GT(side, 0.0f) << "edge " << e;
    }
}

// Pixels keep the byte order of the file: blue, green, red and then alpha if there is one. Tests
// that want red therefore read byte 2.
struct Tga {
    int type = 0, bpp = 0, w = 0, h = 0, descriptor = 0;
    std::vector<uint8_t> pixels;  // decoded, bpp/8 bytes each, bottom row first
};

// Parses and decodes a TGA entry, checking the footer and that the data fills it exactly.
bool ParseTga(const std::string& name, const std::vector<uint8_t>& v, Tga* t) {
    SCOPED_TRACE(name);
    // An 18-byte header and a 26-byte footer are the least a file can have; anything shorter would
    // make the reads below leave the vector. False means that the pixels can't be used, while a
    // wrong header field only records a failure and parsing goes on.
    if (v.size() < 18 + 26) return false;
    EXPECT_EQ(v[0], 0) << "image id";
    EXPECT_EQ(v[1], 0) << "colour map";
    t->type = v[2];
    t->w = U16(&v[12]);
    t->h = U16(&v[14]);
    t->bpp = v[16];
    t->descriptor = v[17];
    // The explicit null makes the compared signature 18 bytes long; the terminator belongs to the
    // footer.
    EXPECT_EQ(std::memcmp(&v[v.size() - 18], "TRUEVISION-XFILE.\0", 18), 0) << "footer";
    EXPECT_EQ(U32(&v[v.size() - 26]), 0u);
    EXPECT_EQ(t->descriptor & 0x30, 0) << "bottom-left origin";
    const size_t bytes = static_cast<size_t>(t->bpp) / 8, count = static_cast<size_t>(t->w) * t->h;
    const size_t end = v.size() - 26;
    if (t->type == 2) {
        // Uncompressed data must fill the space between header and footer exactly. A 32 by 32
        // picture of 32 bits has 18 + 4096 + 26 = 4140 bytes.
        if (18 + count * bytes != end) return false;
        t->pixels.assign(v.begin() + 18, v.begin() + static_cast<long>(end));
        return true;
    }
    size_t at = 18;
    while (t->pixels.size() < count * bytes && at < end) {
        const uint8_t head = v[at++];
        // The low seven bits hold the count less one, so a packet gives 1 to 128 texels. A head of
        // 0x83 repeats the next texel four times, and 0x03 is followed by four texels of their
        // own.
        const size_t n = (head & 0x7F) + 1u;
        if (head & 0x80) {
            if (at + bytes > end) return false;
            for (size_t k = 0; k < n; ++k)
                t->pixels.insert(t->pixels.end(), v.begin() + static_cast<long>(at),
                                 v.begin() + static_cast<long>(at + bytes));
            at += bytes;
        } else {
            if (at + n * bytes > end) return false;
            t->pixels.insert(t->pixels.end(), v.begin() + static_cast<long>(at),
                             v.begin() + static_cast<long>(at + n * bytes));
            at += n * bytes;
        }
    }
    // Fails if the last packet runs beyond the picture, if the data ends early, or if bytes remain
    // before the footer.
    return t->pixels.size() == count * bytes && at == end;
}

// x & (x - 1) clears the lowest set bit, which leaves 0 only for a power of two: 64 & 63 is 0, but
// 96 & 95 is 64. A side of 1 is refused along with those above 1024.
bool PowerOfTwo(int x) { return x >= 2 && x <= 1024 && (x & (x - 1)) == 0; }

// Walks the archive and not a list of names, so a newly added picture is held to the same rules.
// Unless it is named as an exception here, it must be uncompressed with 24 or 32 bits.
TEST(ArtworkPack, TexturesFollowTheTgaRules) {
    const std::vector<std::string> rle16 = {"asphalt.tga", "ground01.tga", "ground02.tga", "ground03.tga", "most.tga"};
    int count = 0;
    for (const Block& b : WalkPack()) {
        if (b.name.size() < 4 || b.name.substr(b.name.size() - 4) != ".tga") continue;
        ++count;
        Tga t;
        ASSERT_TRUE(ParseTga(b.name, Load(b.name).bytes, &t)) << b.name;
        EXPECT_TRUE(PowerOfTwo(t.w) && PowerOfTwo(t.h)) << b.name << " " << t.w << "x" << t.h;
        // Compares with the stored name, case included, unlike a lookup through Load.
        const bool isRle16 = std::find(rle16.begin(), rle16.end(), b.name) != rle16.end();
        if (isRle16) {
            EXPECT_EQ(t.type, 10) << b.name;
            EXPECT_EQ(t.bpp, 16) << b.name;
            EXPECT_EQ(t.descriptor & 0x0F, 1) << b.name;
        } else if (b.name == "chasha.tga") {
            EXPECT_EQ(t.type, 10);
            EXPECT_EQ(t.bpp, 24);
        } else {
            EXPECT_EQ(t.type, 2) << b.name;
            EXPECT_TRUE(t.bpp == 24 || t.bpp == 32) << b.name;
            // The low four bits of the descriptor declare the alpha depth, so a 32-bit picture
            // must say 8 and a 24-bit one 0.
            EXPECT_EQ(t.descriptor & 0x0F, t.bpp == 32 ? 8 : 0) << b.name;
        }
    }
    // The sum is 68, and it is a lower limit: more pictures are welcome, but a walk that finds too
    // few can't pass by checking nothing.
    EXPECT_GE(count, 6 + 14 + 32 + 16);
}

// Checks what the pictures show, where the test above checks their form: the digits, then the
// water's distortion frames, then the spreading rings. The limits are loose enough for artwork to
// be redrawn without following it byte for byte.
TEST(ArtworkPack, GlyphsCausticsAndWaveFrames) {
    const char* glyphs[] = {"Digits\\0.tga",   "Digits\\5.tga",  "Digits\\9.tga", "Digits\\ddot.tga",
                            "Digits\\dot.tga", "Digits\\am.tga", "Digits\\pm.tga"};
    for (const char* g : glyphs) {
        Tga t;
        ASSERT_TRUE(ParseTga(g, Load(g).bytes, &t));
        EXPECT_EQ(t.w, 32);
        EXPECT_EQ(t.h, 32);
        EXPECT_EQ(t.bpp, 32);
        // Light strokes inside a dark rim, on a clear background.
        int light = 0, dark = 0;
        for (size_t i = 0; i < t.pixels.size(); i += 4) {
            const int a = t.pixels[i + 3], lum = t.pixels[i + 2];
            // Light and dark are counted apart, and texels in between, such as smoothed edges,
            // count for neither. Brightness is read from the red byte alone.
            if (a > 200 && lum > 200) ++light;
            if (a > 100 && lum < 60) ++dark;
        }
        EXPECT_GT(light, 4) << g;
        EXPECT_GT(dark, light / 2) << g;
        // Byte 3 is the alpha of the first stored texel, the bottom left corner.
        EXPECT_EQ(t.pixels[3], 0) << g << " corner is clear";
    }

    // Caustic frames: signed offsets centred on 128 in the first two channels, moving from
    // frame to frame and looping from the last frame back to the first.
    std::vector<Tga> frames(32);
    for (int i = 0; i < 32; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "water\\CAUST%02d_ddn.tga", i);
        ASSERT_TRUE(ParseTga(name, Load(name).bytes, &frames[static_cast<size_t>(i)]));
    }
    // Averages the difference byte by byte and indexes both pictures alike, so they must have the
    // same size. The loop below asserts this for all frames before the first use.
    auto meanDiff = [](const Tga& a, const Tga& b) {
        double d = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) d += std::abs(a.pixels[i] - b.pixels[i]);
        return d / static_cast<double>(a.pixels.size());
    };
    for (const Tga& f : frames) {
        ASSERT_EQ(f.pixels.size(), frames[0].pixels.size());
        double r = 0, g = 0;
        const size_t step = static_cast<size_t>(f.bpp / 8);
        for (size_t i = 0; i < f.pixels.size(); i += step) {
            r += f.pixels[i + 2];
            g += f.pixels[i + 1];
        }
        const double n = static_cast<double>(f.pixels.size() / step);
        EXPECT_NEAR(r / n, 128.0, 6.0);
        EXPECT_NEAR(g / n, 128.0, 6.0);
    }
    const double step01 = meanDiff(frames[0], frames[1]);
    // The jump from the last frame to the first may be at most half as large again as the step
    // from frame 0 to frame 1, or the loop would show.
    EXPECT_LT(meanDiff(frames[31], frames[0]), step01 * 1.5);
    // The composite can shift the reflection by only a few pixels at full scale, so the field must
    // use most of the signed range, change from texel to texel (a smooth field only moves the
    // picture), and move visibly from one frame to the next (ten frames a second). The pixels hold
    // blue, green, red, so the two offsets are bytes 2 and 1.
    for (const Tga& f : {frames[0], frames[13]}) {
        const size_t bytes = static_cast<size_t>(f.bpp / 8);
        auto offset = [&](int x, int y, int c) {
            // Wraps both coordinates, so the neighbour of the last column is the first one, as in
            // a repeating texture. Channel 0 is byte 2 and channel 1 is byte 1; taking off 128
            // gives -128 to 127.
            return f.pixels[(static_cast<size_t>(y % f.h) * f.w + static_cast<size_t>(x % f.w)) * bytes + 2 - c] - 128;
        };
        double square = 0, neighbour = 0;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                for (int c = 0; c < 2; ++c) {
                    square += offset(x, y, c) * offset(x, y, c);
                    // The first offset is compared with the texel to the right and the second with
                    // the one in the next row, so each is measured along its own axis.
                    neighbour += std::abs(offset(x, y, c) - offset(x + 1 - c, y + c, c));
                }
        // Two offsets for each texel, so the limits below are averages per offset.
        const double count = 2.0 * f.w * f.h;
        EXPECT_GT(std::sqrt(square / count), 35.0) << "rms offset";
        // Spread over the range, not piled up at its ends: a field driven to the ends shifts the
        // reflection by a constant in patches, breaking it into plates with dark seams.
        int ends = 0, small = 0, large = 0;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                for (int c = 0; c < 2; ++c) {
                    const int o = std::abs(offset(x, y, c));
                    // Comparisons add 0 or 1. Sizes from 32 to 95 count in neither small nor
                    // large.
                    ends += o >= 125;
                    small += o < 32;
                    large += o >= 96;
                }
        EXPECT_LT(ends / count, 0.02) << "offsets at the ends of the range";
        EXPECT_GT(small, large) << "more offsets near the middle than near the ends";
        EXPECT_GT(neighbour / count, 10.0) << "change between neighbouring texels";
    }
    EXPECT_GT(step01, 15.0) << "change between frames";

    // Wave frames: white and opaque where nothing changes, a ring that widens frame by frame.
    int lastRadius = -1;
    for (int i = 0; i < 16; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "wave%02d.tga", i);
        Tga t;
        ASSERT_TRUE(ParseTga(name, Load(name).bytes, &t));
        const size_t bytes = static_cast<size_t>(t.bpp / 8);
        auto px = [&](int x, int y) { return &t.pixels[(static_cast<size_t>(y) * t.w + x) * bytes]; };
        for (const auto& c :
             {std::pair{0, 0}, std::pair{t.w - 1, 0}, std::pair{0, t.h - 1}, std::pair{t.w - 1, t.h - 1}})
            for (size_t k = 0; k < bytes; ++k) EXPECT_EQ(px(c.first, c.second)[k], 255) << name;
        int darkest = 255, radius = 0;
        for (int x = t.w / 2; x < t.w; ++x)
            if (px(x, t.h / 2)[0] < darkest) {
                // Goes from the centre to the right edge along the middle row. The strict
                // comparison keeps the innermost of equally dark texels, and its distance from the
                // centre is taken as the ring's radius.
                darkest = px(x, t.h / 2)[0];
                radius = x - t.w / 2;
            }
        EXPECT_LT(darkest, 250) << name;
        // The radius may stay the same between two frames, as it is counted in whole texels, but
        // it must not shrink.
        EXPECT_GE(radius, lastRadius) << name;
        lastRadius = radius;
    }
}

// Colour channels of one decoded texel, 0..255 (16-bit texels expanded from 5 bits).
std::array<int, 3> Texel(const Tga& t, int x, int y) {
    const size_t bytes = static_cast<size_t>(t.bpp / 8);
    const uint8_t* p = &t.pixels[(static_cast<size_t>(y) * t.w + x) * bytes];
    if (t.bpp == 16) {
        const int v = p[0] | (p[1] << 8);
        // Each colour has 5 bits and is multiplied by 8, so full white comes out as 248 and not
        // 255; the top bit is left out. The result is in the order red, green, blue, for all
        // depths.
        return {((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8};
    }
    return {p[2], p[1], p[0]};
}

// Mean colour difference between column a and column b (or rows, when `rows`).
double LineDifference(const Tga& t, int a, int b, bool rows) {
    // Two rows are compared across the width and two columns down the height.
    const int n = rows ? t.w : t.h;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const auto p = rows ? Texel(t, i, a) : Texel(t, a, i);
        const auto q = rows ? Texel(t, i, b) : Texel(t, b, i);
        for (int c = 0; c < 3; ++c) sum += std::abs(p[c] - q[c]);
    }
    // The three channels are added and not averaged, so the result runs up to 765 for 24-bit
    // colour. Both sides of the seam test use the same scale.
    return sum / n;
}

// Repeating textures: across the wrap-around edge the picture changes no more than between
// neighbouring lines inside it.
TEST(ArtworkPack, RepeatingTexturesHaveNoSeams) {
    // The two flags say in which directions a picture must repeat. The sky and the back trees are
    // checked only across u; their top and bottom edges may differ.
    const struct {
        const char* name;
        bool acrossU, acrossV;
    } textures[] = {{"ground01.tga", true, true},
                    {"ground02.tga", true, true},
                    {"ground03.tga", true, true},
                    {"asphalt.tga", true, true},
                    {"most.tga", true, true},
                    {"chasha.tga", true, true},
                    {"bark02.tga", true, true},
                    {"bark03.tga", true, true},
                    {"Leaves02.tga", true, true},
                    {"Leaves03.tga", true, true},
                    {"sky.tga", true, false},
                    {"back_tree.tga", true, false},
                    {"water\\CAUST07_ddn.tga", true, true}};
    for (const auto& tex : textures) {
        SCOPED_TRACE(tex.name);
        Tga t;
        ASSERT_TRUE(ParseTga(tex.name, Load(tex.name).bytes, &t));
        for (int axis = 0; axis < 2; ++axis) {
            const bool rows = axis == 1;
            if (rows ? !tex.acrossV : !tex.acrossU) continue;
            const int n = rows ? t.h : t.w;
            double inside = 0;
            // n lines have n - 1 neighbouring pairs; the pair across the wrap is left out and
            // tested by itself.
            for (int i = 0; i + 1 < n; ++i) inside += LineDifference(t, i, i + 1, rows);
            inside /= n - 1;
            // If neighbours differ by 5 on average, the seam may differ by 12. The added 2 leaves
            // nearly flat pictures some room, where twice almost nothing would be too strict.
            EXPECT_LE(LineDifference(t, n - 1, 0, rows), 2.0 * inside + 2.0) << (rows ? "rows" : "columns");
        }
    }
}

// Foliage cards are drawn with mipmaps and an alpha test at 0x80: their coverage must hold up
// as the mip levels shrink, and transparent texels must carry the foliage colour rather than
// black, or every leaf gets a dark fringe.
TEST(ArtworkPack, FoliageAlphaSurvivesMipmapsWithoutDarkFringes) {
    for (const char* name : {"Leaves02.tga", "Leaves03.tga", "Grass.tga", "leaf.tga", "Leaveswater01.tga"}) {
        SCOPED_TRACE(name);
        Tga t;
        ASSERT_TRUE(ParseTga(name, Load(name).bytes, &t));
        // Fatal, because the loop below steps through the pixels four bytes at a time.
        ASSERT_EQ(t.bpp, 32);
        std::vector<float> alpha(static_cast<size_t>(t.w) * t.h);
        double clearLum = 0, solidLum = 0;
        int clear = 0, solid = 0;
        for (size_t i = 0; i < alpha.size(); ++i) {
            const uint8_t* p = &t.pixels[4 * i];
            alpha[i] = p[3] / 255.0f;
            // The weights follow the byte order blue, green, red, and add up to 1.
            const double lum = 0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2];
            if (p[3] == 0) {
                clearLum += lum;
                ++clear;
            } else if (p[3] == 255) {
                solidLum += lum;
                ++solid;
            }
        }
        // Protects the division by solid below. Having no clear texels is allowed, so that case is
        // skipped instead.
        ASSERT_GT(solid, 0);
        if (clear > 0) {
            EXPECT_GT(clearLum / clear, 0.6 * solidLum / solid) << "dark colour under the clear texels";
        }
        auto coverage = [](const std::vector<float>& a) {
            // Counts texels that pass the same limit as the alpha test, 128 of 255, and gives
            // their share of the picture.
            return static_cast<double>(
                       std::count_if(a.begin(), a.end(), [](float x) { return x >= 128.0f / 255.0f; })) /
                   a.size();
        };
        const double full = coverage(alpha);
        int w = t.w, h = t.h;
        for (int level = 1; level <= 3; ++level) {
            // Builds the next level by averaging blocks of two by two. A block with alphas 1, 1,
            // 0, 0 averages 0.5, just under 128/255, and vanishes from the coverage; thin leaves
            // are lost in this way.
            std::vector<float> next(static_cast<size_t>(w / 2) * (h / 2));
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    next[static_cast<size_t>(y) * (w / 2) + x] =
                        (alpha[static_cast<size_t>(2 * y) * w + 2 * x] +
                         alpha[static_cast<size_t>(2 * y) * w + 2 * x + 1] +
                         alpha[static_cast<size_t>(2 * y + 1) * w + 2 * x] +
                         alpha[static_cast<size_t>(2 * y + 1) * w + 2 * x + 1]) /
                        4;
            alpha.swap(next);
            w /= 2;
            h /= 2;
            // Each level is measured against the full picture and not the level before, so small
            // losses can't add up unseen.
            EXPECT_NEAR(coverage(alpha), full, 0.15) << "mip level " << level;
        }
    }
}

// Decodes each sound in full and checks its format, its length and the join between its end and
// its start, which is heard each time the loop comes round.
TEST(ArtworkPack, SoundsAreStereoVorbisThatLoopWithoutAClick) {
    const struct {
        const char* name;
        double minSec, maxSec;
    } sounds[] = {{"music.ogg", 360, 900}, {"rain.ogg", 2, 60}, {"water_wall.ogg", 20, 60}};
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.name);
        const Fetched f = Load(s.name);
        ASSERT_TRUE(f.ok);
        ASSERT_GE(f.bytes.size(), 4u);
        EXPECT_EQ(std::memcmp(f.bytes.data(), "OggS", 4), 0);
        DecodedSound d;
        ASSERT_TRUE(DecodeVorbis(f.bytes.data(), f.bytes.size(), &d));
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 44100);
        // The samples are interleaved, left and then right, so two of them make a frame.
        const size_t frames = d.samples.size() / 2;
        EXPECT_GE(frames / 44100.0, s.minSec);
        EXPECT_LE(frames / 44100.0, s.maxSec);
        // The step from the last sample back to the first stays within the steps of the 50 ms on
        // either side of the seam (with room for the coding noise at both ends of the stream): a
        // click would stand out far above them.
        for (int c = 0; c < 2; ++c) {
            // The index wraps, so at(frames) is the first sample again and the code below can step
            // across the seam without a special case.
            auto at = [&](size_t i) { return static_cast<int>(d.samples[2 * (i % frames) + static_cast<size_t>(c)]); };
            // 50 ms at 44100 frames a second.
            const size_t window = 2205;
            int local = 0;
            for (size_t i = frames - window; i < frames + window; ++i)
                if (i + 1 != frames) local = std::max(local, std::abs(at(i + 1) - at(i)));
            const int seam = std::abs(at(frames) - at(frames - 1));
            // Half as much again as the largest nearby step: with 400 the seam may reach 600. The
            // floor of 32 keeps a very quiet passage from failing over tiny steps.
            EXPECT_LE(seam, std::max(local * 3 / 2, 32)) << "channel " << c;
        }
    }
}

// Share of a signal's energy between two frequencies: fourth-order band edges (two cascaded
// second-order Butterworth sections on each side).
double BandShare(const std::vector<double>& x, double lowHz, double highHz) {
    // One filter section with its own memory of the last two inputs and outputs. Each section of a
    // chain must therefore be a separate object, and a new chain starts from silence.
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        Biquad(bool low, double hz) {
            // The corner is turned into an angle for a rate of 44100, the only rate at which the
            // result is right. Dividing by twice the root of one half sets the quality factor of a
            // Butterworth section.
            const double w = 2 * M_PI * hz / 44100.0, c = std::cos(w), al = std::sin(w) / (2 * M_SQRT1_2), a0 = 1 + al;
            const double k = low ? (1 - c) / 2 : (1 + c) / 2;
            b0 = k / a0;
            // For the low pass the three b values add up to the same as 1 + a1 + a2, so a steady
            // signal passes unchanged; for the high pass they add up to 0 and it is removed.
            b1 = (low ? 2 * k : -2 * k) / a0;
            b2 = k / a0;
            a1 = -2 * c / a0;
            a2 = (1 - al) / a0;
        }
        double Step(double in) {
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older values must be moved on before the newer ones are overwritten, or both
            // would end up the same.
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    std::vector<Biquad> chain;
    for (int k = 0; k < 2; ++k) {
        // A lower edge of 0 leaves out the high pass, so the band reaches down to the lowest
        // frequencies.
        if (lowHz > 0) chain.emplace_back(false, lowHz);
        chain.emplace_back(true, highHz);
    }
    double band = 0, total = 0;
    for (double v : x) {
        double y = v;
        // Taken by reference, so that each section keeps its state from one sample to the next.
        for (Biquad& b : chain) y = b.Step(y);
        band += y * y;
        total += v * v;
    }
    // Silence gives 0 / 0, which is not a number, and the comparisons in the tests then fail. The
    // scale of the input cancels out.
    return band / total;
}

// Rain on leaves and water: broadband patter over a low body, not a few pitched ticks in one
// band. Each band carries a fair share of the energy.
TEST(ArtworkPack, RainSoundIsBroadbandWithALowBody) {
    const Fetched f = Load("rain.ogg");
    ASSERT_TRUE(f.ok);
    DecodedSound d;
    ASSERT_TRUE(DecodeVorbis(f.bytes.data(), f.bytes.size(), &d));
    std::vector<double> mono(d.samples.size() / 2);
    // Dividing the sum of two 16-bit samples by 65536 gives their mean in the range -1 to 1.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = (d.samples[2 * i] + d.samples[2 * i + 1]) / 65536.0;
    const struct {
        // The minimum shares add up to only 0.28, so the balance between the bands can still vary
        // a good deal.
        double low, high, minShare;
    } bands[] = {{0, 380, 0.06}, {380, 1200, 0.06}, {1200, 4800, 0.1}, {4800, 16000, 0.06}};
    for (const auto& b : bands)
        EXPECT_GT(BandShare(mono, b.low, b.high), b.minShare) << b.low << " to " << b.high << " Hz";
}

// The decoded sound as mono, and the levels of its two channels.
struct Mono {
    std::vector<double> x;
    double left = 0, right = 0;  // mean squares
};
Mono DecodeMono(const char* name) {
    Mono m;
    const Fetched f = Load(name);
    DecodedSound d;
    // The function returns a value and can't use ASSERT, so it records a failure and returns an
    // empty signal; callers assert that x isn't empty before they go on.
    if (!f.ok || !DecodeVorbis(f.bytes.data(), f.bytes.size(), &d) || d.channels != 2) {
        ADD_FAILURE() << "cannot decode " << name;
        return m;
    }
    m.x.resize(d.samples.size() / 2);
    for (size_t i = 0; i < m.x.size(); ++i) {
        const double l = d.samples[2 * i] / 32768.0, r = d.samples[2 * i + 1] / 32768.0;
        m.x[i] = (l + r) / 2;
        m.left += l * l;
        m.right += r * r;
    }
    return m;
}

// For ratios of energy, hence the factor 10: twice the energy is about 3 dB, and 24 dB is about
// 250 to one.
double Db(double ratio) { return 10 * std::log10(ratio); }

// The waterfall roars: broadband, most of its energy below 2 kHz with its body at a few hundred
// hertz, and an even level, with no swell that comes round every few seconds. A hiss strongest
// at 8 to 16 kHz sounds like steam or static.
TEST(ArtworkPack, WaterfallSoundIsALowBroadbandRoar) {
    const Mono m = DecodeMono("water_wall.ogg");
    ASSERT_FALSE(m.x.empty());
    EXPECT_GE(BandShare(m.x, 0, 2000), 0.75) << "share below 2 kHz";
    const double body = BandShare(m.x, 125, 500);
    EXPECT_GT(body, BandShare(m.x, 2000, 16000)) << "body against the hiss";
    EXPECT_GT(body, 0.25) << "body at a few hundred hertz";
    // Within 16 dB means at least about a fortieth of the body's share. With a body of 0.25, each
    // of these bands needs a little over 0.006.
    for (const auto& band : {std::pair{62.0, 125.0}, std::pair{500.0, 1000.0}, std::pair{1000.0, 2000.0},
                             std::pair{2000.0, 4000.0}, std::pair{4000.0, 8000.0}})
        EXPECT_GT(Db(BandShare(m.x, band.first, band.second)), Db(body) - 16)
            << band.first << " to " << band.second << " Hz";
    // Level of each half second: within 3 dB of the mean everywhere.
    const size_t block = 22050;
    double total = 0;
    std::vector<double> level;
    // Only whole half seconds count; a shorter rest at the end is left out, as its level would
    // rest on fewer samples.
    for (size_t i = 0; i + block <= m.x.size(); i += block) {
        double e = 0;
        for (size_t j = i; j < i + block; ++j) e += m.x[j] * m.x[j];
        level.push_back(e / block);
        total += e / block;
    }
    const double mean = total / static_cast<double>(level.size());
    // 3 dB either way allows from about half to twice the mean energy.
    for (size_t k = 0; k < level.size(); ++k) EXPECT_NEAR(Db(level[k] / mean), 0.0, 3.0) << "half second " << k;
}

// The music is calm but clear: its presence band (2 to 4 kHz) within 24 dB of its warmth (125 to
// 250 Hz), and both channels within 1 dB of each other.
TEST(ArtworkPack, MusicIsClearAndBalanced) {
    const Mono m = DecodeMono("music.ogg");
    ASSERT_FALSE(m.x.empty());
    EXPECT_LT(Db(BandShare(m.x, 125, 250) / BandShare(m.x, 2000, 4000)), 24.0);
    // Both sums run over the same number of samples, so their ratio needs no division by the
    // length. The absolute value catches either side being louder.
    EXPECT_LT(std::fabs(Db(m.left / m.right)), 1.0) << "left against right";
}

// The puddle's surface sets how much of the mirrored picture lies over the ground (the square of
// its alpha): strong enough in the middle to mirror the trunks, fading over many texels towards
// the rim, so the puddle has no hard outline, and dark. The wet soil round it fades out over the
// rise the same way. Both run out from the centre along u.
TEST(ArtworkPack, PuddleAndWetSoilFadeSoftlyTowardsTheirRims) {
    const struct {
        const char* name;
        int minCentreAlpha, maxCentreAlpha;
        int maxLum;
    } textures[] = {{"puddle_water.tga", 170, 235, 40}, {"wet_soil.tga", 250, 255, 60}};
    for (const auto& tex : textures) {
        SCOPED_TRACE(tex.name);
        Tga t;
        ASSERT_TRUE(ParseTga(tex.name, Load(tex.name).bytes, &t));
        ASSERT_EQ(t.bpp, 32);
        // Mean alpha of each column (u), and the mean brightness where it is opaque enough to show.
        std::vector<double> column(static_cast<size_t>(t.w), 0.0);
        double lum = 0;
        int shown = 0;
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                const uint8_t* p = &t.pixels[(static_cast<size_t>(y) * t.w + x) * 4];
                // Dividing each alpha by the height while adding leaves the column's mean at the
                // end, with no second pass.
                column[static_cast<size_t>(x)] += p[3] / static_cast<double>(t.h);
                if (p[3] >= 128) {
                    lum += 0.11 * p[0] + 0.59 * p[1] + 0.3 * p[2];
                    ++shown;
                }
            }
        // Without a single texel of alpha 128 or more, the mean brightness below would divide by
        // zero.
        ASSERT_GT(shown, 0);
        EXPECT_LT(lum / shown, tex.maxLum) << "brightness";
        EXPECT_GE(column[0], tex.minCentreAlpha);
        EXPECT_LE(column[0], tex.maxCentreAlpha);
        EXPECT_LT(column.back(), 8.0) << "clear at the rim";
        // Softly: from full to clear over a sixth of the picture at least, never a jump.
        int fading = 0;
        for (size_t x = 0; x + 1 < column.size(); ++x) {
            // For a picture 256 wide the limit is about 6 a column. At that slope a fall from 255
            // to 0 needs a sixth of the width.
            EXPECT_LT(std::fabs(column[x + 1] - column[x]), 255.0 * 6.0 / t.w) << "column " << x;
            // Counts the columns between a tenth and nine tenths of the centre's alpha, so flat
            // stretches in the middle or at the rim don't pass for a fade.
            fading += column[x] < column[0] * 0.9 && column[x] > column[0] * 0.1;
        }
        EXPECT_GT(fading, t.w / 6);
    }
}

// Runs the generator again in a fresh folder and compares its files with those made by the build.
// Anything that differs between runs, such as a time stamp or an unseeded random number, would
// show up here.
TEST(ArtworkPack, GeneratorWritesTheSameBytesEveryRun) {
    // The process number in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fellumbra_artwork_" + std::to_string(::getpid()));
    // Clears leftovers of an earlier process with the same number, so that old files can't stand
    // in for new ones.
    std::filesystem::remove_all(dir);
    // The quotes allow for spaces in the paths. Only normal output is dropped; error messages
    // still appear.
    const std::string cmd = std::string("\"") + ARTWORK_EXE + "\" \"" + dir.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* file : {"fellumbra.pack", "loading.jpg", "corner471.tga", "corner474.tga", "preview432.bmp",
                             "dialog434.bmp", "about437.bmp", "fellumbra.ico"}) {
        const std::vector<uint8_t> built = ReadFileBytes(std::filesystem::path(ARTWORK_DIR) / file);
        const std::vector<uint8_t> again = ReadFileBytes(dir / file);
        // Two missing files would both read as empty and compare equal, so this check is needed
        // beside the next one.
        EXPECT_FALSE(built.empty()) << file;
        EXPECT_TRUE(built == again) << file << " differs between two runs";
    }
    // Ties the pack on disk to the one the reader sees; otherwise the tests above could be
    // checking an outdated copy.
    EXPECT_TRUE(ReadFileBytes(EMBEDDED_PACK) == PackImage()) << "the program embeds " << EMBEDDED_PACK;
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Copies a resource out of the running program, with an empty result if it isn't found. The type
// may be a name or a number made with MAKEINTRESOURCE.
std::vector<uint8_t> Resource(const char* type, int id) {
    HMODULE m = GetModuleHandleA(NULL);
    HRSRC r = FindResourceA(m, MAKEINTRESOURCE(id), type);
    if (r == NULL) return {};
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(m, r)));
    return p ? std::vector<uint8_t>(p, p + SizeofResource(m, r)) : std::vector<uint8_t>();
}

// Reads the pictures through the resource calls, so it checks that they are embedded under the
// right numbers as well as that they are well formed.
TEST(ArtworkPictures, EmbeddedPicturesHaveTheirSizesAndFormats) {
    const std::vector<uint8_t> jpeg = Resource("CustomData", 467);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The frame header gives the size.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // JPEG stores these numbers high byte first, so U16 can't be used: the bytes 2 and 0
            // make 512. Height comes before width.
            EXPECT_EQ((jpeg[i + 5] << 8) | jpeg[i + 6], 512);
            EXPECT_EQ((jpeg[i + 7] << 8) | jpeg[i + 8], 512);
            break;
        }

    for (int id = 471; id <= 474; ++id) {
        Tga t;
        ASSERT_TRUE(ParseTga("corner", Resource("CustomData", id), &t)) << id;
        EXPECT_EQ(t.w, 256);
        EXPECT_EQ(t.h, 128);
        EXPECT_EQ(t.bpp, 32);
        int opaque = 0, soft = 0;
        for (size_t i = 0; i < t.pixels.size(); i += 4) {
            if (id != 474) {
                ASSERT_EQ(t.pixels[i + 3], 0) << id;
                // The bitwise AND is 255 only if all three colours are, so pictures 471 to 473
                // must be entirely white as well as fully transparent.
                ASSERT_EQ(t.pixels[i] & t.pixels[i + 1] & t.pixels[i + 2], 255) << id;
            }
            opaque += t.pixels[i + 3] == 255;
            soft += t.pixels[i + 3] > 0 && t.pixels[i + 3] < 255;
        }
        if (id == 474) {
            EXPECT_GT(opaque, 500) << "the logo";
            EXPECT_GT(soft, 500) << "soft edges";
        }
    }

    const struct { int id, w, h; } bitmaps[] = {{432, 155, 115}, {434, 190, 145}, {437, 70, 70}};
    for (const auto& b : bitmaps) {
        const std::vector<uint8_t> v = Resource(MAKEINTRESOURCE(2), b.id);
        // The resource holds a complete file: 14 bytes of file header and 40 of picture header
        // come before the pixels.
        ASSERT_GT(v.size(), 54u) << b.id;
        EXPECT_EQ(v[0], 'B');
        EXPECT_EQ(v[1], 'M');
        EXPECT_EQ(static_cast<int>(U32(&v[18])), b.w) << b.id;
        EXPECT_EQ(static_cast<int>(U32(&v[22])), b.h) << b.id;
        EXPECT_EQ(U16(&v[28]), 24) << b.id;
        // Rows are padded to a multiple of 4 bytes. At a width of 155, a row of 465 bytes takes
        // 468, so the picture has 54 + 468 * 115 = 53874 bytes.
        EXPECT_EQ(v.size(), 54 + static_cast<size_t>((b.w * 3 + 3) & ~3) * b.h) << b.id;
    }

    const std::vector<uint8_t> ico = Resource(MAKEINTRESOURCE(3), 224);
    // The 6-byte header and one directory entry of 16 bytes.
    ASSERT_GE(ico.size(), 22u);
    EXPECT_EQ(U16(&ico[0]), 0);
    EXPECT_EQ(U16(&ico[2]), 1);
    const size_t n = U16(&ico[4]);
    ASSERT_GE(n, 1u);
    // In each directory entry the picture's size is at byte 8 and its offset, counted from the
    // start of the file, at byte 12; together they must not pass the end.
    for (size_t i = 0; i < n; ++i) EXPECT_LE(U32(&ico[6 + 16 * i + 12]) + U32(&ico[6 + 16 * i + 8]), ico.size());
}

}  // namespace
