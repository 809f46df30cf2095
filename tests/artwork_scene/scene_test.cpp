// The scene geometry entries: their formats agree with their sizes, the counts the saver relies
// on hold, and the camera flights, duck loops and clips behave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "scene_internal.h"

using namespace scene;

namespace {

const std::vector<ArtEntry>& Entries() {
    static const std::vector<ArtEntry> entries = BuildSceneEntries();
    return entries;
}

const ArtEntry& Entry(const std::string& name) {
    for (auto& e : Entries())
        if (e.name == name) return e;
    static const ArtEntry none;
    ADD_FAILURE() << "missing entry " << name;
    return none;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }
float F32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t u = U32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
Vec3 V3(const std::vector<uint8_t>& b, size_t at) { return {F32(b, at), F32(b, at + 4), F32(b, at + 8)}; }
Mat4 M44(const std::vector<uint8_t>& b, size_t at) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = F32(b, at + 4 * size_t(i));
    return m;
}
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct StaticMesh {
    uint16_t v = 0, f = 0, m = 0;
    std::vector<std::string> textures;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;  // start index, triangles
    size_t parsedSize = 0;
};
StaticMesh ParseMesh(const std::vector<uint8_t>& b) {
    StaticMesh s;
    s.v = U16(b, 4);
    s.f = U16(b, 6);
    s.m = U16(b, 8);
    size_t at = 10 + 20 * size_t(s.v) + 6 * size_t(s.f);
    for (int i = 0; i < s.m; ++i, at += 8) s.ranges.push_back({U16(b, at + 4), U16(b, at + 6)});
    for (int i = 0; i < s.m && at + 4 <= b.size(); ++i) {
        uint32_t l = U32(b, at);
        s.textures.emplace_back(b.begin() + long(at + 4), b.begin() + long(std::min(b.size(), at + 4 + l)));
        at += 4 + l + 4;
    }
    s.parsedSize = at;
    return s;
}

// Rest positions of a skin's vertices in bone space, and their bones.
struct Skin {
    uint16_t v = 0, f = 0;
    uint8_t bones = 0;
    std::vector<uint8_t> bone;
    std::vector<Vec3> pos;
};
Skin ParseSkin(const std::vector<uint8_t>& b) {
    Skin s;
    s.v = U16(b, 4);
    s.f = U16(b, 6);
    s.bones = b[9];
    for (size_t i = 0; i < s.v; ++i) {
        s.bone.push_back(b[10 + i]);
        s.pos.push_back(V3(b, 10 + s.v + 12 * i));
    }
    return s;
}
std::vector<Vec3> Posed(const Skin& s, const std::vector<uint8_t>& anim, int frame) {
    uint16_t bones = U16(anim, 4);
    std::vector<Vec3> out;
    for (size_t i = 0; i < s.pos.size(); ++i)
        out.push_back(TransformPoint(s.pos[i], M44(anim, 8 + 64 * (size_t(frame) * bones + s.bone[i]))));
    return out;
}
float MaxMove(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    float m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, Length(a[i] - b[i]));
    return m;
}

}  // namespace

TEST(SceneEntries, EveryNamedEntryIsPresentOnce) {
    std::vector<std::string> want = {"sky.singleobject",
                                     "scene.singleobject",
                                     "scene_refl_lusa.singleobject",
                                     "ruslo_dn.singleobject",
                                     "ruslo_up.singleobject",
                                     "lusha.singleobject",
                                     "shadow.singleobject",
                                     "tree_shadow.singleobject",
                                     "reka.singleobject",
                                     "brizg.singleobject",
                                     "waterwall.singleobject",
                                     "duck.skin",
                                     "duck_plavat.anim",
                                     "duck_nirok.anim",
                                     "duck_pleskanie.anim",
                                     "kamish.skin",
                                     "kamish_stay.anim",
                                     "tree01.skin",
                                     "tree02.skin",
                                     "tree03.skin",
                                     "tree01_stay.anim",
                                     "tree01_wind.anim",
                                     "tree02_stay.anim",
                                     "tree02_wind.anim",
                                     "tree03_stay.anim",
                                     "tree03_wind.anim",
                                     "tree01.linkanim",
                                     "tree02.linkanim",
                                     "tree03.linkanim",
                                     "duck_traectory.transobj",
                                     "grass_up.transobj",
                                     "grass_down.transobj",
                                     "kamish.transobj",
                                     "tree01.transobj",
                                     "tree02.transobj",
                                     "tree03.transobj",
                                     "coll.collface"};
    for (int k = 1; k <= 4; ++k) want.push_back("leaf0" + std::to_string(k) + ".singleobject");
    for (int k = 0; k <= 6; ++k) want.push_back("water_list_" + std::to_string(k) + ".singleobject");
    for (int k = 1; k <= 15; ++k)
        want.push_back((k < 10 ? "camera\\camera0" : "camera\\camera") + std::to_string(k) + ".transobj");
    std::set<std::string> have;
    for (auto& e : Entries()) EXPECT_TRUE(have.insert(e.name).second) << "duplicate " << e.name;
    for (auto& n : want) EXPECT_TRUE(have.count(n)) << n;
    EXPECT_EQ(have.size(), want.size());
}

TEST(SceneEntries, StaticMeshesAreWellFormed) {
    std::vector<std::string> textures = SceneTextureNames();
    for (auto& e : Entries()) {
        if (!EndsWith(e.name, ".singleobject")) continue;
        SCOPED_TRACE(e.name);
        ASSERT_GE(e.bytes.size(), 10u);
        StaticMesh m = ParseMesh(e.bytes);
        EXPECT_EQ(m.parsedSize, e.bytes.size());
        ASSERT_EQ(m.textures.size(), m.m);
        // ranges cover the faces one after another
        uint32_t next = 0;
        for (auto& r : m.ranges) {
            EXPECT_EQ(r.first, next);
            next += 3u * r.second;
        }
        EXPECT_EQ(next, 3u * m.f);
        for (size_t i = 0; i < 3u * m.f; ++i) ASSERT_LT(U16(e.bytes, 10 + 20 * size_t(m.v) + 2 * i), m.v);
        for (auto& t : m.textures) EXPECT_NE(std::find(textures.begin(), textures.end(), t), textures.end()) << t;
    }
}

// Mirror views cull counter-clockwise triangles, so the water, the bed, the banks and the
// puddles must be clockwise seen from above and the sky clockwise seen from inside.
TEST(SceneEntries, SurfacesFaceTheirViewers) {
    for (const char* name : {"reka.singleobject", "lusha.singleobject", "ruslo_dn.singleobject",
                             "ruslo_up.singleobject", "sky.singleobject"}) {
        SCOPED_TRACE(name);
        const auto& b = Entry(name).bytes;
        StaticMesh m = ParseMesh(b);
        bool sky = std::string(name) == "sky.singleobject";
        size_t faces = 10 + 20 * size_t(m.v);
        for (size_t t = 0; t < m.f; ++t) {
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) p[k] = V3(b, 10 + 20 * size_t(U16(b, faces + 6 * t + 2 * size_t(k))));
            Vec3 n = Cross(p[1] - p[0], p[2] - p[0]);
            Vec3 towards = sky ? (p[0] + p[1] + p[2]) * -1.0f : Vec3{0, 1, 0};
            ASSERT_GT(Dot(n, towards), 0) << "triangle " << t;
        }
    }
}

TEST(SceneEntries, LeafShapes) {
    std::set<std::pair<int, int>> quarters;
    for (int k = 1; k <= 4; ++k) {
        const ArtEntry& e = Entry("leaf0" + std::to_string(k) + ".singleobject");
        StaticMesh m = ParseMesh(e.bytes);
        EXPECT_EQ(e.bytes.size(), 230u);
        EXPECT_EQ(m.v, 8);
        EXPECT_EQ(m.f, 6);
        ASSERT_EQ(m.m, 1);
        EXPECT_EQ(m.textures[0], "leaf.tga");
        EXPECT_EQ(m.ranges[0], std::make_pair(uint16_t(0), uint16_t(6)));
        // each shape shows its own leaf: all its coordinates lie in one quarter of the picture
        std::set<std::pair<int, int>> mine;
        for (size_t i = 0; i < m.v; ++i)
            mine.insert({int(F32(e.bytes, 10 + 20 * i + 12) * 2), int(F32(e.bytes, 10 + 20 * i + 16) * 2)});
        EXPECT_EQ(mine.size(), 1u) << "leaf0" << k;
        quarters.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(quarters.size(), 4u);
}

TEST(SceneEntries, SplashHidesTheWaterOnlyWhereItShows) {
    // The splash is drawn scaled by 10 across and by up to 4.5 upright, standing on the water,
    // and writes depth wherever it has faces: every face must be a thin upright drop within its
    // own height, none lying over the water, each sampling the bright middle of its picture.
    const auto& b = Entry("brizg.singleobject").bytes;
    StaticMesh m = ParseMesh(b);
    ASSERT_GT(m.f, 0);
    // the tallest splash, and the same flattened as it shrinks to nothing
    auto world = [&](size_t i, float height) {
        Vec3 p = V3(b, 10 + 20 * i);
        return Vec3{p.x * 10, p.y * height, p.z * 10};
    };
    for (size_t i = 0; i < m.v; ++i) {
        Vec3 p = V3(b, 10 + 20 * i);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 1.0f);
        EXPECT_LE(std::hypot(p.x, p.z), 0.5f);
        EXPECT_NEAR(F32(b, 10 + 20 * i + 12), 0.5f, 0.06f);
        EXPECT_NEAR(F32(b, 10 + 20 * i + 16), 0.5f, 0.2f);
    }
    size_t faces = 10 + 20 * size_t(m.v);
    for (float height : {4.5f, 0.0f})
        for (size_t t = 0; t < m.f; ++t) {
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) p[k] = world(U16(b, faces + 6 * t + 2 * size_t(k)), height);
            float longest = std::max({Length(p[1] - p[0]), Length(p[2] - p[1]), Length(p[0] - p[2])});
            float width = Length(Cross(p[1] - p[0], p[2] - p[0])) / longest;
            EXPECT_LT(width, 0.8f) << "face " << t << " at height " << height << " is wider than a drop";
        }
}

TEST(SceneEntries, SkinsClipsAndCardsAgreeWithTheirCounts) {
    struct Model {
        const char* skin;
        int bones;
        std::vector<std::pair<const char*, int>> clips;
        const char* cards;
        uint32_t cardCount;
    };
    const Model models[] = {
        {"duck", 13, {{"duck_plavat", 10}, {"duck_nirok", 40}, {"duck_pleskanie", 21}}, nullptr, 0},
        {"kamish", 6, {{"kamish_stay", 200}}, nullptr, 0},
        {"tree01", 38, {{"tree01_stay", 300}, {"tree01_wind", 300}}, "tree01", 97},
        {"tree02", 26, {{"tree02_stay", 300}, {"tree02_wind", 300}}, "tree02", 106},
        {"tree03", 25, {{"tree03_stay", 300}, {"tree03_wind", 300}}, "tree03", 70},
    };
    for (auto& m : models) {
        SCOPED_TRACE(m.skin);
        const auto& sb = Entry(std::string(m.skin) + ".skin").bytes;
        ASSERT_GE(sb.size(), 10u);
        Skin s = ParseSkin(sb);
        EXPECT_EQ(sb.size(), 10u + 25u * s.v + 6u * s.f);
        EXPECT_EQ(s.bones, m.bones);
        for (uint8_t b : s.bone) ASSERT_LT(b, s.bones);
        for (size_t i = 0; i < 3u * s.f; ++i) ASSERT_LT(U16(sb, 10 + 25 * size_t(s.v) + 2 * i), s.v);
        for (auto& [clip, frames] : m.clips) {
            const auto& ab = Entry(std::string(clip) + ".anim").bytes;
            ASSERT_GE(ab.size(), 8u);
            EXPECT_EQ(U16(ab, 4), m.bones) << clip;
            EXPECT_EQ(U16(ab, 6), frames) << clip;
            EXPECT_EQ(ab.size(), 8u + 64u * uint32_t(frames) * uint32_t(m.bones)) << clip;
        }
        if (m.cards) {
            const auto& lb = Entry(std::string(m.cards) + ".linkanim").bytes;
            ASSERT_GE(lb.size(), 4u);
            EXPECT_EQ(U32(lb, 0), m.cardCount);
            EXPECT_EQ(lb.size(), 4u + 65u * m.cardCount);
            for (uint32_t k = 0; k < m.cardCount; ++k) EXPECT_LT(lb[4 + 64 * m.cardCount + k], m.bones);
        }
    }
    EXPECT_EQ(Entry("tree02.linkanim").bytes.size(), 6894u);
}

TEST(SceneEntries, TracksAndPlacementListsAgreeWithTheirCounts) {
    const std::pair<const char*, uint32_t> lists[] = {{"grass_up.transobj", 196}, {"grass_down.transobj", 89},
                                                      {"kamish.transobj", 17},    {"tree01.transobj", 13},
                                                      {"tree02.transobj", 9},     {"tree03.transobj", 9}};
    for (auto& [name, n] : lists) {
        const auto& b = Entry(name).bytes;
        ASSERT_GE(b.size(), 4u);
        EXPECT_EQ(U32(b, 0), n) << name;
        EXPECT_EQ(b.size(), 4 + 64 * n) << name;
    }
    EXPECT_EQ(Entry("kamish.transobj").bytes.size(), 1092u);
    for (auto& e : Entries()) {
        if (e.name.rfind("camera\\", 0) != 0) continue;
        EXPECT_EQ(U32(e.bytes, 0), 2u);
        EXPECT_EQ(U32(e.bytes, 4), 1001u) << e.name;
        EXPECT_EQ(e.bytes.size(), 24032u) << e.name;
    }
    const auto& d = Entry("duck_traectory.transobj").bytes;
    EXPECT_EQ(U32(d, 0), 3u);
    EXPECT_EQ(U32(d, 4), 1000u);
    EXPECT_EQ(d.size(), 192008u);

    Vec3 eye = V3(Entry("camera\\camera01.transobj").bytes, 8);
    EXPECT_NEAR(eye.x, 120.13f, 1e-4);
    EXPECT_NEAR(eye.y, 105.07f, 1e-4);
    EXPECT_NEAR(eye.z, -407.91f, 1e-4);
}

TEST(SceneEntries, CollisionFaces) {
    const auto& b = Entry("coll.collface").bytes;
    ASSERT_EQ(U32(b, 0), 348u);
    EXPECT_EQ(b.size(), 33412u);
    // the three vertices of the first face (triples 1, 5, 7) and its normals
    EXPECT_FLOAT_EQ(V3(b, 4).y, 15.129f);
    EXPECT_FLOAT_EQ(V3(b, 4 + 12 * 4).y, 15.129f);
    EXPECT_FLOAT_EQ(V3(b, 4 + 12 * 6).y, 15.129f);
    Vec3 n = V3(b, 4 + 12);
    EXPECT_NEAR(n.y, 1.0f, 1e-6);
    const Vec3 edges[3] = {{0, 0, 1}, {0.987f, 0, -0.158f}, {-1, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        Vec3 e = V3(b, 4 + 12 * size_t(3 + 2 * k));
        EXPECT_NEAR(e.x, edges[k].x, 5e-4);
        EXPECT_NEAR(e.y, edges[k].y, 5e-4);
        EXPECT_NEAR(e.z, edges[k].z, 5e-4);
    }
    // every face: unit normals, each edge normal points into the triangle
    for (uint32_t f = 0; f < 348; ++f) {
        size_t at = 4 + 96 * size_t(f);
        Vec3 p[3] = {V3(b, at + 24), V3(b, at + 48), V3(b, at + 72)};
        EXPECT_NEAR(Length(V3(b, at + 12)), 1.0f, 1e-4);
        Vec3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3);
        for (int k = 0; k < 3; ++k) EXPECT_GT(Dot(centre - p[k], V3(b, at + 36 + 24 * size_t(k))), 0) << "face " << f;
    }
}

namespace {
// Height of the highest collision face over (x, z), or -inf when none covers it.
float CollisionHeight(const std::vector<uint8_t>& b, float x, float z) {
    float best = -1e9f;
    for (uint32_t f = 0; f < U32(b, 0); ++f) {
        size_t at = 4 + 96 * size_t(f);
        // the point of the face plane straight above or below (x, z), tested against the edges
        Vec3 p0 = V3(b, at), n = V3(b, at + 12);
        float h = p0.y - ((x - p0.x) * n.x + (z - p0.z) * n.z) / n.y;
        Vec3 q{x, h, z};
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            if (Dot(q - V3(b, at + 24 + 24 * size_t(k)), V3(b, at + 36 + 24 * size_t(k))) < -1e-3f) inside = false;
        if (inside) best = std::max(best, h);
    }
    return best;
}
}  // namespace

TEST(SceneCameras, FlightsKeepClearOfTheGroundAndTheSolids) {
    const auto& coll = Entry("coll.collface").bytes;
    for (int k = 1; k <= 15; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "camera\\camera%02d.transobj", k);
        SCOPED_TRACE(name);
        const auto& b = Entry(name).bytes;
        ASSERT_EQ(b.size(), 24032u);
        Vec3 prevStep{};
        for (size_t i = 0; i < 1001; ++i) {
            Vec3 eye = V3(b, 8 + 12 * i), target = V3(b, 8 + 12 * 1001 + 12 * i);
            float ground = SurfaceHeight(eye.x, eye.z);
            float faces = CollisionHeight(coll, eye.x, eye.z);
            ASSERT_GT(faces, -1e8f) << "key " << i << " outside the collision faces";
            ASSERT_GE(eye.y - std::max(ground, faces), 30.0f) << "key " << i;
            ASSERT_LE(eye.y - ground, 250.0f) << "key " << i;
            ASSERT_GE(DistanceToSolids(eye), 5.0f) << "key " << i;
            ASSERT_GT(Length(target - eye), 50.0f) << "key " << i;
            // smooth: no jumps, and the step changes only gently from key to key
            if (i > 0) {
                Vec3 step = eye - V3(b, 8 + 12 * (i - 1));
                ASSERT_LT(Length(step), 2.0f) << "key " << i;
                if (i > 1) {
                    ASSERT_LT(Length(step - prevStep), 0.05f) << "key " << i;
                }
                prevStep = step;
            }
        }
    }
}

TEST(SceneDucks, LoopsStayOnTheRiverAndFaceTheirWay) {
    const auto& b = Entry("duck_traectory.transobj").bytes;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 1000; ++i) {
            Mat4 m = M44(b, 8 + 64 * size_t(k * 1000 + i));
            Mat4 next = M44(b, 8 + 64 * size_t(k * 1000 + (i + 1) % 1000));
            Vec3 pos{m.m[3][0], m.m[3][1], m.m[3][2]}, npos{next.m[3][0], next.m[3][1], next.m[3][2]};
            ASSERT_NEAR(pos.y, 15.2f, 1e-4);
            // the duck (30 units long) keeps clear of both banks
            ASSERT_GT(pos.x, kRiverWest + 20) << k << " " << i;
            ASSERT_LT(pos.x, kRiverEast - 20) << k << " " << i;
            Vec3 forward{m.m[2][0], m.m[2][1], m.m[2][2]}, right{m.m[0][0], m.m[0][1], m.m[0][2]};
            Vec3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
            ASSERT_NEAR(Length(forward), 1.0f, 1e-4);
            ASSERT_NEAR(Dot(forward, right), 0.0f, 1e-4);
            ASSERT_NEAR(up.y, 1.0f, 1e-4);
            ASSERT_NEAR(Dot(Cross(up, forward), right), 1.0f, 1e-4);  // left-handed: x = y cross z
            Vec3 move = npos - pos;
            ASSERT_GT(Dot(Normalize(move), forward), 0.98f) << k << " " << i;
            ASSERT_LT(Length(move), 3.0f);  // at most 60 units a second, the last key joins the first
        }
    // the model times 30 is a duck of about 30 cm
    Skin duck = ParseSkin(Entry("duck.skin").bytes);
    std::vector<Vec3> rest = Posed(duck, Entry("duck_plavat.anim").bytes, 0);
    float lo = 1e9f, hi = -1e9f;
    for (auto& p : rest) {
        lo = std::min(lo, p.z);
        hi = std::max(hi, p.z);
    }
    EXPECT_GT((hi - lo) * 30, 25.0f);
    EXPECT_LT((hi - lo) * 30, 38.0f);
}

TEST(SceneDucks, FeetStayUnderWaterInEveryFrame) {
    // The waterline of the duck model is y = 0; bones 10 and 12 are the feet.
    Skin duck = ParseSkin(Entry("duck.skin").bytes);
    for (const char* clip : {"duck_plavat", "duck_nirok", "duck_pleskanie"}) {
        const auto& a = Entry(std::string(clip) + ".anim").bytes;
        for (int f = 0; f < U16(a, 6); ++f) {
            std::vector<Vec3> posed = Posed(duck, a, f);
            for (size_t i = 0; i < posed.size(); ++i)
                if (duck.bone[i] == 10 || duck.bone[i] == 12) {
                    ASSERT_LT(posed[i].y, -0.02f) << clip << " frame " << f;
                }
        }
    }
}

TEST(SceneDucks, FloatingLeavesKeepOutOfTheDucksWay) {
    // A duck is 30 units long; the leaves rock by up to 1.5 units on the current.
    const auto& d = Entry("duck_traectory.transobj").bytes;
    for (int k = 0; k < 7; ++k) {
        const auto& b = Entry("water_list_" + std::to_string(k) + ".singleobject").bytes;
        StaticMesh m = ParseMesh(b);
        float nearest = 1e9f;
        for (size_t key = 0; key < 3000; ++key) {
            Mat4 duck = M44(d, 8 + 64 * key);
            for (size_t v = 0; v < m.v; ++v) {
                Vec3 p = V3(b, 10 + 20 * v);
                EXPECT_GT(p.x, kRiverWest);
                EXPECT_LT(p.x, kRiverEast);
                nearest = std::min(nearest, std::hypot(p.x - duck.m[3][0], p.z - duck.m[3][2]));
            }
        }
        EXPECT_GT(nearest, 15.0f + 1.5f + 2.0f) << "water_list_" << k;
    }
}

TEST(SceneTrees, PlacementsAreVariedAndClearOfTheRocks) {
    std::vector<Mat4> all;
    std::vector<int> model;  // lists 0 and 1 show the same model
    for (int k = 0; k < 3; ++k)
        for (const Mat4& m : TreePlacements(k)) {
            all.push_back(m);
            model.push_back(k / 2);
        }
    ASSERT_EQ(all.size(), 31u);
    std::vector<CameraKey> fallViews;  // camera keys looking at a waterfall
    for (int k = 0; k < 15; ++k)
        for (const CameraKey& key : CameraFlight(k))
            for (const Vec3& top : {kWaterfallTopA, kWaterfallTopB})
                if (std::hypot(key.target.x - top.x, key.target.z - top.z) < 50) fallViews.push_back(key);
    ASSERT_FALSE(fallViews.empty());
    for (size_t i = 0; i < all.size(); ++i) {
        const Mat4& m = all[i];
        Vec3 base{m.m[3][0], m.m[3][1], m.m[3][2]}, up{m.m[1][0], m.m[1][1], m.m[1][2]},
            x{m.m[0][0], m.m[0][1], m.m[0][2]};
        // no clones: two trees of one model differ in turn or in size
        for (size_t j = 0; j < i; ++j) {
            if (model[j] != model[i]) continue;
            Vec3 xj{all[j].m[0][0], all[j].m[0][1], all[j].m[0][2]};
            bool sameTurn = Dot(Normalize(Vec3{x.x, 0, x.z}), Normalize(Vec3{xj.x, 0, xj.z})) > std::cos(0.05f);
            EXPECT_FALSE(sameTurn && std::fabs(Length(x) - Length(xj)) < 0.02f) << "trees " << j << " and " << i;
        }
        EXPECT_GT(Normalize(up).y, 0.99f) << "tree " << i << " leans too far";
        EXPECT_NEAR(base.y, TerrainHeight(base.x, base.z) - 2, 0.01f);
        EXPECT_GT(PathDistance(base.x, base.z), 24.0f + 30) << "tree " << i << " stands on a path";
        // nothing grows out of the waterfall rocks, stands behind them, or in the river and its banks
        for (const Vec3& fall : {kWaterfallTopA, kWaterfallTopB})
            EXPECT_TRUE(base.x < fall.x - 150 || std::fabs(base.z - fall.z) > 150) << "tree " << i;
        for (const CameraKey& view : fallViews) {
            Vec3 dir = Normalize(Vec3{view.target.x - view.eye.x, 0, view.target.z - view.eye.z});
            Vec3 rel{base.x - view.target.x, 0, base.z - view.target.z};
            float along = Dot(rel, dir);
            if (along > 0 && along < 700) {
                ASSERT_GT(Length(rel - dir * along), 60.0f)
                    << "tree " << i << " stands right behind a waterfall in view";
            }
        }
        EXPECT_TRUE(base.x < kRiverWest - kBankWidth - 100 || base.x > kRiverEast + kBankWidth + 100);
        float nearest = 1e9f;
        for (size_t j = 0; j < all.size(); ++j)
            if (j != i) nearest = std::min(nearest, std::hypot(base.x - all[j].m[3][0], base.z - all[j].m[3][2]));
        EXPECT_GT(nearest, 75.0f) << "tree " << i;
    }
}

TEST(SceneTrees, LeafCardsFaceOutOfTheirCrowns) {
    // The saver turns card k by yaw, pitch and roll k and sizes it by sin(0.737 k) + 0.5 before
    // the card's own matrix; what comes out must be a card of sensible size, standing rather than
    // lying (a flat card shows its edge to every level view), whose front (its -z side) mostly
    // faces away from the middle of the crown.
    for (const char* tree : {"tree01", "tree02", "tree03"}) {
        SCOPED_TRACE(tree);
        const auto& lb = Entry(std::string(tree) + ".linkanim").bytes;
        const auto& anim = Entry(std::string(tree) + "_stay.anim").bytes;
        uint32_t n = U32(lb, 0);
        std::vector<Vec3> centre, front;
        std::vector<float> size;
        Vec3 sum{};
        for (uint32_t k = 0; k < n; ++k) {
            float a = float(k), s = std::sin(0.737f * a) + 0.5f;
            Mat4 m = Scaling(s, s, 1) * RotationZ(a) * RotationX(a) * RotationY(a) * M44(lb, 4 + 64 * k) *
                     M44(anim, 8 + 64 * size_t(lb[4 + 64 * n + k]));
            centre.push_back(TransformPoint({0, 0, 0}, m));
            front.push_back(Normalize(Vec3{-m.m[2][0], -m.m[2][1], -m.m[2][2]}));
            size.push_back(Length(Vec3{m.m[0][0], m.m[0][1], m.m[0][2]}));
            sum = sum + centre.back();
        }
        Vec3 middle = sum * (1.0f / float(n));
        int facingOut = 0;
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_GT(size[k], 35.0f) << "card " << k;
            EXPECT_LT(size[k], 100.0f) << "card " << k;
            EXPECT_LT(std::fabs(front[k].y), 0.9f) << "card " << k;
            if (Dot(front[k], centre[k] - middle) > 0) ++facingOut;
        }
        EXPECT_GE(facingOut, int(n) * 3 / 4);
    }
}

TEST(SceneClips, EveryClipLoopsWithoutAJump) {
    const std::pair<const char*, const char*> clips[] = {
        {"duck_plavat", "duck"},   {"duck_nirok", "duck"},    {"duck_pleskanie", "duck"}, {"kamish_stay", "kamish"},
        {"tree01_stay", "tree01"}, {"tree01_wind", "tree01"}, {"tree02_stay", "tree02"},  {"tree02_wind", "tree02"},
        {"tree03_stay", "tree03"}, {"tree03_wind", "tree03"},
    };
    for (auto& [clip, skin] : clips) {
        SCOPED_TRACE(clip);
        Skin s = ParseSkin(Entry(std::string(skin) + ".skin").bytes);
        const auto& a = Entry(std::string(clip) + ".anim").bytes;
        int frames = U16(a, 6);
        std::vector<std::vector<Vec3>> posed;
        for (int f = 0; f < frames; ++f) posed.push_back(Posed(s, a, f));
        float largest = 0;
        for (int f = 1; f < frames; ++f) largest = std::max(largest, MaxMove(posed[size_t(f - 1)], posed[size_t(f)]));
        EXPECT_GT(largest, 0.0f) << "the clip does not move";
        EXPECT_LE(MaxMove(posed.back(), posed.front()), largest * 1.05f);
    }
}

TEST(SceneClips, DuckDiveTipsTheHeadUnderWater) {
    Skin duck = ParseSkin(Entry("duck.skin").bytes);
    const auto& dive = Entry("duck_nirok.anim").bytes;
    float lowest = 1e9f;
    for (int f = 0; f < 40; ++f)
        for (size_t i = 0; i < duck.pos.size(); ++i)
            if (duck.bone[i] == 2) lowest = std::min(lowest, Posed(duck, dive, f)[i].y);
    EXPECT_LT(lowest, -0.1f);  // below the waterline at y = 0
}

TEST(SceneLayout, PuddlesLieInTheRippleRegions) {
    struct Region {
        float x, z, side;
    };
    const Region regions[] = {{118, -1044, 156}, {153, -781, 84},  {-254, -624, 232}, {249, -527, 188},
                              {-111, -344, 146}, {274, -163, 136}, {225, 6, 180},     {-87, 0, 190},
                              {215, 152, 56},    {-118, 199, 76},  {-160, 552, 112},  {155, 735, 148}};
    for (auto& p : Puddles()) {
        bool inside = false;
        for (auto& r : regions)
            if (std::fabs(p.x - r.x) + p.rx * 0.8f <= r.side / 2 && std::fabs(p.z - r.z) + p.rz * 0.8f <= r.side / 2)
                inside = true;
        EXPECT_TRUE(inside) << p.x << " " << p.z;
        EXPECT_LT(TerrainHeight(p.x, p.z), kPuddleSurface) << p.x << " " << p.z;
        EXPECT_TRUE(p.x < kRiverWest - kBankWidth || p.x > kRiverEast + kBankWidth);
    }
}

TEST(SceneEntries, TwoBuildsGiveTheSameBytes) {
    std::vector<ArtEntry> again = BuildSceneEntries();
    ASSERT_EQ(again.size(), Entries().size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].name, Entries()[i].name);
        EXPECT_TRUE(again[i].bytes == Entries()[i].bytes) << again[i].name;
    }
}

namespace {
// Depth (along the view axis) at which a ray from eye along dir (forward component 1) meets the
// circle of radius r round the tree-line centre; the eye lies inside the circle.
float CircleExit(Vec3 eye, Vec3 dir, float r) {
    float ox = eye.x - kTreeLineCentre.x, oz = eye.z - kTreeLineCentre.z;
    float a = dir.x * dir.x + dir.z * dir.z, b = 2 * (ox * dir.x + oz * dir.z), c = ox * ox + oz * oz - r * r;
    if (a < 1e-9f) return 1e9f;
    return (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
}
}  // namespace

// Every view ray of every key of the fourteen shown flights ends on the ground or on the outermost tree line
// before the far plane (2000), or passes over the tree line into the sky: nothing shows the edge
// of the modelled world or the far plane cutting through it.
TEST(SceneCameras, NoKeySeesPastTheGroundTheTreeLineOrTheSky) {
    const TreeLine& outer = DistantTreeLines().back();
    float lowestTop = 1e9f;
    for (int i = 0; i < 360; ++i) lowestTop = std::min(lowestTop, TreeLineTop(outer, 2 * kPi * float(i) / 360.0f));
    // the walls stand on the ground everywhere, inside the modelled terrain, and round every eye
    for (auto& line : DistantTreeLines())
        for (int i = 0; i < 360; ++i) {
            float a = 2 * kPi * float(i) / 360.0f;
            float x = kTreeLineCentre.x + std::cos(a) * line.radius, z = kTreeLineCentre.z + std::sin(a) * line.radius;
            ASSERT_LT(line.bottom, TerrainHeight(x, z) - 5) << a;
            ASSERT_TRUE(x > kParkMinX + 20 && x < kParkMaxX - 20 && z > kParkMinZ + 20 && z < kParkMaxZ - 20) << a;
        }
    const float far = 2000, tanV = std::tan(1.2216945f / 2), tanH = tanV * 1.2635379f;
    for (int k = 0; k < 14; ++k) {  // the fifteenth flight is never loaded
        SCOPED_TRACE(k);
        std::vector<CameraKey> keys = CameraFlight(k);
        for (size_t i = 0; i < keys.size(); ++i) {
            Vec3 eye = keys[i].eye, f = Normalize(keys[i].target - eye);
            Vec3 r = Normalize(Cross({0, 1, 0}, f)), u = Cross(f, r);
            ASSERT_LT(Length(Vec3{eye.x - kTreeLineCentre.x, 0, eye.z - kTreeLineCentre.z}),
                      DistantTreeLines().front().radius - 60);
            ASSERT_LT(eye.y + 20, lowestTop) << "key " << i;
            for (int iy = 0; iy <= 12; ++iy)
                for (int ix = 0; ix <= 16; ++ix) {
                    Vec3 d = f + r * (tanH * (float(ix) / 8 - 1)) + u * (tanV * (float(iy) / 6 - 1));
                    float t = CircleExit(eye, d, outer.radius);
                    Vec3 p = eye + d * t;
                    if (p.y >= lowestTop || t < far - 20)
                        continue;  // over the trees into the sky, or on the wall in time
                    bool ground = false;
                    for (float s = 0; s < far - 20 && !ground; s += 8) {
                        Vec3 q = eye + d * s;
                        ground = q.y < SurfaceHeight(q.x, q.z);
                    }
                    EXPECT_TRUE(ground) << "key " << i << " ray " << ix << "," << iy << " wall at depth " << t;
                    if (!ground) break;
                }
        }
    }
}

namespace {
// Vertices of the scene mesh drawn with the given texture.
// The triangles of one texture of a static mesh, with their texture coordinates.
struct UvTri {
    Vec3 p[3];
    float u[3], v[3];
};
std::vector<UvTri> MaterialTriangles(const std::vector<uint8_t>& b, const std::string& texture) {
    StaticMesh m = ParseMesh(b);
    std::vector<UvTri> out;
    size_t faces = 10 + 20 * size_t(m.v);
    for (size_t k = 0; k < m.textures.size(); ++k) {
        if (m.textures[k] != texture) continue;
        for (size_t t = 0; t < m.ranges[k].second; ++t) {
            UvTri tri;
            for (int c = 0; c < 3; ++c) {
                size_t at = 10 + 20 * size_t(U16(b, faces + 2 * (m.ranges[k].first + 3 * t + size_t(c))));
                tri.p[c] = V3(b, at);
                tri.u[c] = F32(b, at + 12);
                tri.v[c] = F32(b, at + 16);
            }
            out.push_back(tri);
        }
    }
    return out;
}

// The corners of the triangles of one texture, three to a triangle.
std::vector<Vec3> MaterialVertices(const std::vector<uint8_t>& b, const std::string& texture) {
    std::vector<Vec3> out;
    for (const UvTri& t : MaterialTriangles(b, texture)) out.insert(out.end(), t.p, t.p + 3);
    return out;
}
}  // namespace

// The rocks keep inside the zones other placements keep clear of, and each sheet of falling water
// starts at its lip and ends under its pool's surface, not in the air over a dry basin.
TEST(SceneWaterfalls, RocksStayInTheirZonesAndTheSheetsFallIntoThePools) {
    const auto& b = Entry("scene.singleobject").bytes;
    std::vector<Vec3> rock = MaterialVertices(b, "rock.tga");
    ASSERT_GT(rock.size(), 100u);
    for (Vec3 p : rock) ASSERT_TRUE(InWaterfallRockZone(p.x, p.z, 0)) << p.x << " " << p.z;
    std::vector<Vec3> sheet = MaterialVertices(b, "waterfall_water.tga");
    for (auto [top, pool] : {std::pair{kWaterfallTopA, kPoolCentreA}, std::pair{kWaterfallTopB, kPoolCentreB}}) {
        float lo = 1e9f, hi = -1e9f;
        for (Vec3 p : sheet) {
            if (std::fabs(p.z - top.z) > 20) continue;
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
            if (p.y < kPoolSurface + 1) {
                EXPECT_LT(std::hypot(p.x - pool.x, p.z - pool.z), kPoolRadius) << p.x << " " << p.z;
            }
        }
        EXPECT_LT(lo, kPoolSurface);
        EXPECT_NEAR(hi, top.y, 1.0f);
    }
}

// Inside its water line the ground of a puddle lies clearly under the water, so the puddle's own
// outline, not the ground's facets, bounds it.
TEST(SceneLayout, PuddleHollowsLieUnderTheWaterLine) {
    for (auto& p : Puddles())
        for (int i = 0; i < 48; ++i) {
            float a = 2 * kPi * float(i) / 48;
            for (float f : {0.0f, 0.5f, 1.0f, 1.2f}) {
                Vec3 d{std::cos(a) * p.rx, 0, std::sin(a) * p.rz};
                float r = f / PuddleQ(p, p.x + d.x, p.z + d.z);
                ASSERT_LT(TerrainHeight(p.x + d.x * r, p.z + d.z * r), kPuddleSurface - 0.8f)
                    << p.x << " " << p.z << " " << f;
            }
        }
}

namespace {
// Heights at (x, z) of every triangle of the list that covers it, seen from above; with `inside`
// only those that hold it strictly inside, so that two of them are always different surfaces.
std::vector<float> HeightsAt(const std::vector<UvTri>& tris, float x, float z, bool inside = false) {
    std::vector<float> out;
    for (const UvTri& t : tris) {
        const Vec3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
        float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(d) < 1e-6f) continue;
        float l0 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        float l1 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        float l2 = 1 - l0 - l1;
        const float edge = inside ? 1e-4f : 0.0f;
        if (l0 < edge || l1 < edge || l2 < edge) continue;
        out.push_back(l0 * a.y + l1 * b.y + l2 * c.y);
    }
    return out;
}
}  // namespace

// The paved circle round the bowl lies clearly above the paths that run into it and above the
// lawn: two pavings at one depth fight for the pixels and crawl as the camera moves.
TEST(SceneLayout, PlazaLiesClearlyAboveThePathsAndTheLawn) {
    const auto& b = Entry("scene.singleobject").bytes;
    const std::vector<UvTri> paving = MaterialTriangles(b, "asphalt.tga"), lawn = MaterialTriangles(b, "ground01.dds");
    ASSERT_FALSE(paving.empty());
    int overlaps = 0;
    // (off the radial edges of the circle's triangles)
    for (float dx = -kPlazaRadius + 0.37f; dx <= kPlazaRadius; dx += 3.1f)
        for (float dz = -kPlazaRadius + 0.53f; dz <= kPlazaRadius; dz += 3.1f) {
            if (std::hypot(dx, dz) > kPlazaRadius - 1) continue;
            const float x = kBowlBase.x + dx, z = kBowlBase.z + dz;
            const std::vector<float> all = HeightsAt(paving, x, z);
            ASSERT_FALSE(all.empty()) << x << " " << z;
            const float top = *std::max_element(all.begin(), all.end());
            // What shows is the topmost paving; any other one there must lie well below it. (Two
            // triangles that hold the point strictly inside are two surfaces, not one at an edge.)
            const std::vector<float> inside = HeightsAt(paving, x, z, true);
            overlaps += inside.size() > 1;
            EXPECT_LE(std::count_if(inside.begin(), inside.end(), [top](float h) { return h > top - 0.8f; }), 1)
                << "pavings at " << x << " " << z;
            for (float g : HeightsAt(lawn, x, z)) EXPECT_GT(top - g, 0.8f) << "lawn at " << x << " " << z;
        }
    EXPECT_GT(overlaps, 0) << "no path runs into the plaza";
}

// The lawn is one picture over the whole park, its soil, litter, moss and grass blended inside it:
// no cell of the terrain's grid takes another texture, whose square edges would show.
TEST(SceneLayout, TheLawnCoversThePark) {
    const std::vector<UvTri> lawn = MaterialTriangles(Entry("scene.singleobject").bytes, "ground01.dds");
    for (float x = -600; x <= 700; x += 12.7f)
        for (float z = -800; z <= 800; z += 13.3f) {
            if (x > -90 && x < 221) continue;  // the river and its banks
            ASSERT_FALSE(HeightsAt(lawn, x, z).empty()) << x << " " << z;
        }
}

// The waterfall rock's texture keeps its shape on every face: the mapping from the surface to the
// picture stretches no direction much more than another, and keeps near its nominal scale. A
// stretched mapping smears the stone into soft horizontal pillows.
TEST(SceneWaterfalls, RockTextureIsNotStretched) {
    const std::vector<UvTri> rock = MaterialTriangles(Entry("scene.singleobject").bytes, "rock.tga");
    ASSERT_GT(rock.size(), 100u);
    for (const UvTri& t : rock) {
        // The triangle in its own plane: e1 along its first edge, e2 across it.
        const Vec3 a = t.p[1] - t.p[0], b = t.p[2] - t.p[0];
        const Vec3 e1 = Normalize(a), e2 = Normalize(Cross(Cross(a, b), a));
        const float x1 = Dot(a, e1), x2 = Dot(b, e1), y2 = Dot(b, e2);
        if (std::fabs(x1 * y2) < 1e-3f) continue;  // no area
        // The Jacobian of (u, v) over the plane, and its two singular values.
        const float du1 = t.u[1] - t.u[0], dv1 = t.v[1] - t.v[0], du2 = t.u[2] - t.u[0], dv2 = t.v[2] - t.v[0];
        const float ux = du1 / x1, vx = dv1 / x1, uy = (du2 - ux * x2) / y2, vy = (dv2 - vx * x2) / y2;
        const float p = ux * ux + vx * vx + uy * uy + vy * vy, q = ux * vy - uy * vx;
        const float root = std::sqrt(std::max(0.0f, p * p - 4 * q * q));
        const float big = std::sqrt((p + root) / 2), small = std::sqrt(std::max(0.0f, (p - root) / 2));
        ASSERT_GT(small, 0.0f);
        EXPECT_LT(big / small, 1.3f) << "stretch at " << t.p[0].x << " " << t.p[0].y << " " << t.p[0].z;
        EXPECT_GT(1.0f / big, 40.0f) << "scale";
        EXPECT_LT(1.0f / small, 90.0f) << "scale";
    }
}

// What lies over the banks keeps to them: the grass strip along the lawn's edge reaches over the top
// of each bank (a strip ending where the bank's mesh begins leaves a step through which the lawn
// under it shows as a dark, dashed crack), and the shade at the foot of each bank lies over every
// facet of the slope instead of dipping under it between its own vertices.
TEST(SceneLayout, BankEdgeAndShadeKeepToTheBanks) {
    const std::vector<UvTri> bank = MaterialTriangles(Entry("ruslo_up.singleobject").bytes, "ground02.psd");
    const std::vector<UvTri> edge = MaterialTriangles(Entry("scene.singleobject").bytes, "bank_edge.tga");
    const std::vector<UvTri> shade = MaterialTriangles(Entry("shadow.singleobject").bytes, "bank_shade.tga");
    ASSERT_FALSE(bank.empty());
    for (float z = -800.3f; z < 800; z += 9.7f) {
        for (float x : {-84.3f, 214.6f}) {
            const std::vector<float> under = HeightsAt(bank, x, z), over = HeightsAt(edge, x, z);
            ASSERT_FALSE(under.empty()) << x << " " << z;
            ASSERT_FALSE(over.empty()) << "no grass strip over the bank's top at " << x << " " << z;
            EXPECT_GT(over[0] - under[0], 0.1f) << x << " " << z;
        }
        for (float x = kRiverWest - 24.3f; x < kRiverEast + 24; x += 3.1f) {
            if (x > kRiverWest && x < kRiverEast) continue;
            const std::vector<float> under = HeightsAt(bank, x, z), over = HeightsAt(shade, x, z);
            if (over.empty()) continue;
            ASSERT_FALSE(under.empty()) << x << " " << z;
            EXPECT_GT(over[0] - under[0], 0.3f) << "shade under the slope at " << x << " " << z;
        }
    }
}
