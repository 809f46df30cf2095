// The static meshes of the park (terrain, river, puddles, bridge, bowl, waterfalls, sky,
// shadows, splash, leaf shapes, floating leaves) and the collision faces.
#include <algorithm>
#include <functional>

#include "scene_internal.h"

namespace scene {

namespace {

// Texture names of the materials.
const char* kLawn = "ground01.dds";
const char* kBank = "ground02.psd";
const char* kWetSoil = "wet_soil.tga";
const char* kAsphalt = "asphalt.tga";
const char* kBridge = "most.psd";
const char* kBowl = "chasha.tga";
const char* kStone = "stone_ledge.tga";
const char* kFallSheet = "waterfall_water.tga";
const char* kRock = "rock.tga";
const char* kBankEdge = "bank_edge.tga";
const char* kBankShade = "bank_shade.tga";
const char* kFoam = "pool_foam.tga";
const char* kStream = "stream_water.tga";
const char* kPoolWater = "pool_water.tga";
const char* kBackTrees = "back_tree.dds";
const char* kFarTrees = "back_tree_far.dds";
const char* kRiverBed = "river_bed.tga";
const char* kRiverWater = "river_water.tga";
const char* kPuddleWater = "puddle_water.tga";
const char* kGroundShadow = "ground_shadow02.dds";
const char* kTreeShadow = "tree_shadow.tga";
const char* kSplash = "brizg.tga";
const char* kLeaf = "leaf.tga";
const char* kFloatingLeaves = "leaveswater01.tga";
const char* kSky = "sky.dds";

// Adds a triangle whose front (clockwise on screen) faces along 'outward'.
void Tri(MeshBuilder& mb, int mat, uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
    const auto& v = mb.Vertices();
    Vec3 n = Cross(v[b].p - v[a].p, v[c].p - v[a].p);
    if (Dot(n, outward) < 0) std::swap(b, c);
    mb.Triangle(mat, a, b, c);
}

// A quad p0 p1 p2 p3 (in order around it) with the given texture coordinates.
void QuadFacing(MeshBuilder& mb, int mat, const Vec3 p[4], const float uv[4][2], Vec3 outward) {
    uint32_t i[4];
    for (int k = 0; k < 4; ++k) i[k] = mb.Vertex(p[k], uv[k][0], uv[k][1]);
    Tri(mb, mat, i[0], i[1], i[2], outward);
    Tri(mb, mat, i[0], i[2], i[3], outward);
}

std::vector<float> Samples(std::initializer_list<std::array<float, 3>> spans) {
    // Each span {from, to, step}; shared end points appear once.
    std::vector<float> out;
    for (auto& s : spans) {
        int n = std::max(1, int(std::lround((s[1] - s[0]) / s[2])));
        for (int i = 0; i <= n; ++i) {
            float x = s[0] + (s[1] - s[0]) * float(i) / float(n);
            if (out.empty() || x > out.back() + 0.01f) out.push_back(x);
        }
    }
    return out;
}

const std::vector<float>& TerrainZ() {
    static const std::vector<float> zs = Samples({{kParkMinZ, -860, 100}, {-860, 860, 22}, {860, kParkMaxZ, 100}});
    return zs;
}

// A height field over xs × zs, facing up; the material of each quad comes from pick, the texture
// coordinates of each vertex from uv (by default world x and z over uvScale).
void HeightGrid(MeshBuilder& mb, const std::vector<float>& xs, const std::vector<float>& zs,
                const std::function<float(float, float)>& height, const std::function<int(float, float)>& pick,
                float uvScale, const std::function<std::array<float, 2>(float, float)>& uv = nullptr) {
    uint32_t base = uint32_t(mb.VertexCount());
    for (float z : zs)
        for (float x : xs) {
            const std::array<float, 2> t = uv ? uv(x, z) : std::array<float, 2>{x / uvScale, z / uvScale};
            mb.Vertex({x, height(x, z), z}, t[0], t[1]);
        }
    size_t nx = xs.size();
    for (size_t j = 0; j + 1 < zs.size(); ++j)
        for (size_t i = 0; i + 1 < nx; ++i) {
            uint32_t a = base + uint32_t(j * nx + i), b = a + 1, c = a + uint32_t(nx) + 1, d = a + uint32_t(nx);
            int mat = pick(0.5f * (xs[i] + xs[i + 1]), 0.5f * (zs[j] + zs[j + 1]));
            // split along the diagonal that follows the surface better
            const auto& v = mb.Vertices();
            if (std::fabs(v[a].p.y - v[c].p.y) <= std::fabs(v[b].p.y - v[d].p.y)) {
                Tri(mb, mat, a, d, c, {0, 1, 0});
                Tri(mb, mat, a, c, b, {0, 1, 0});
            } else {
                Tri(mb, mat, a, d, b, {0, 1, 0});
                Tri(mb, mat, b, d, c, {0, 1, 0});
            }
        }
}

// A box turned by yaw about its centre, faces outward; corners jittered for rough stones.
void StoneBox(MeshBuilder& mb, int mat, Vec3 c, Vec3 h, float yaw, Rng* rng, float jitter) {
    Vec3 corner[8];
    for (int k = 0; k < 8; ++k) {
        Vec3 l{(k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z};
        if (rng)
            l = l + Vec3{rng->Range(-jitter, jitter), rng->Range(-jitter, jitter) * 0.5f, rng->Range(-jitter, jitter)};
        corner[k] = TransformPoint(l, RotationY(yaw)) + c;
    }
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& f : faces) {
        Vec3 p[4] = {corner[f[0]], corner[f[1]], corner[f[2]], corner[f[3]]};
        Vec3 mid = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
        Vec3 out = mid - c;
        // each corner projected onto the face's own two axes, so the texture keeps its scale and
        // shape however the jitter has skewed the face
        Vec3 au = Normalize(p[1] - p[0]);
        Vec3 av = p[3] - p[0];
        av = Normalize(av - au * Dot(av, au));
        float uv[4][2];
        for (int k = 0; k < 4; ++k) {
            uv[k][0] = Dot(p[k] - p[0], au) / 60.0f;
            uv[k][1] = Dot(p[k] - p[0], av) / 60.0f;
        }
        QuadFacing(mb, mat, p, uv, out);
    }
}

float TerrainMeshHeight(float x, float z);

// A ribbon that lies on the terrain along a centre line.
void GroundRibbon(MeshBuilder& mb, int mat, const std::vector<Vec3>& line, float halfWidth, float lift, float uvScale,
                  int across = 4, float along = 0) {
    if (line.size() < 2) return;
    uint32_t base = uint32_t(mb.VertexCount());
    for (size_t i = 0; i < line.size(); ++i) {
        Vec3 a = line[i > 0 ? i - 1 : 0], b = line[std::min(i + 1, line.size() - 1)];
        Vec3 dir = Normalize(Vec3{b.x - a.x, 0, b.z - a.z});
        Vec3 side{dir.z, 0, -dir.x};
        if (i > 0) along += Length(Vec3{line[i].x - line[i - 1].x, 0, line[i].z - line[i - 1].z});
        for (int k = 0; k <= across; ++k) {
            float s = -halfWidth + 2 * halfWidth * float(k) / float(across);
            float x = line[i].x + side.x * s, z = line[i].z + side.z * s;
            mb.Vertex({x, std::max(TerrainHeight(x, z), TerrainMeshHeight(x, z)) + lift, z}, (s + halfWidth) / uvScale,
                      along / uvScale);
        }
    }
    uint32_t row = uint32_t(across + 1);
    for (size_t i = 0; i + 1 < line.size(); ++i)
        for (int k = 0; k < across; ++k) {
            uint32_t a = base + uint32_t(i) * row + uint32_t(k);
            Tri(mb, mat, a, a + 1, a + row + 1, {0, 1, 0});
            Tri(mb, mat, a, a + row + 1, a + row, {0, 1, 0});
        }
}

// A disc on the terrain (plazas, shadow blobs): radial texture coordinates 0..1.
void GroundPatch(MeshBuilder& mb, int mat, float cx, float cz, float hx, float hz, float lift, int n) {
    uint32_t base = uint32_t(mb.VertexCount());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            float u = float(i) / float(n), v = float(j) / float(n);
            float x = cx + (u * 2 - 1) * hx, z = cz + (v * 2 - 1) * hz;
            const float ground = std::max(TerrainHeight(x, z), TerrainMeshHeight(x, z));
            mb.Vertex({x, std::max(ground, x > kRiverWest && x < kRiverEast ? kRiverSurface : -1e9f) + lift, z}, u, v);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            uint32_t a = base + uint32_t(j * (n + 1) + i);
            Tri(mb, mat, a, a + uint32_t(n + 1), a + uint32_t(n + 2), {0, 1, 0});
            Tri(mb, mat, a, a + uint32_t(n + 2), a + 1, {0, 1, 0});
        }
}

// Rings round a centre (cx, cz) at the outline factors in qs, where radius(a) gives the outline
// (factor 1) along the ray at angle a: the texture's u runs out from the centre (u = q / qMax),
// its v round the rings, so a picture can fade softly towards the rim. height gives y at (x, z).
void RadialRings(MeshBuilder& mb, int mat, float cx, float cz, const std::function<Vec3(float)>& ray,
                 const std::vector<float>& qs, float qMax, int n, float turns,
                 const std::function<float(float, float)>& height) {
    uint32_t base = uint32_t(mb.VertexCount());
    for (float q : qs)
        for (int i = 0; i <= n; ++i) {
            float a = 2 * kPi * float(i) / float(n);
            Vec3 d = ray(a) * q;
            float x = cx + d.x, z = cz + d.z;
            mb.Vertex({x, height(x, z), z}, q / qMax, turns * float(i) / float(n));
        }
    uint32_t row = uint32_t(n + 1);
    for (size_t j = 0; j + 1 < qs.size(); ++j)
        for (int i = 0; i < n; ++i) {
            uint32_t a = base + uint32_t(j) * row + uint32_t(i);
            if (qs[j] > 0) Tri(mb, mat, a, a + 1, a + row + 1, {0, 1, 0});  // the centre ring is one point
            Tri(mb, mat, a, a + row + 1, a + row, {0, 1, 0});
        }
}

// The ray to a puddle's water line at angle a (the outline factor grows linearly along it).
Vec3 PuddleRay(const Puddle& p, float a) {
    Vec3 d{std::cos(a) * p.rx, 0, std::sin(a) * p.rz};
    return d * (1.0f / PuddleQ(p, p.x + d.x, p.z + d.z));
}

// Dark wet soil round every puddle and pool, lying on the ground as drawn: opaque in the hollow,
// thinning out raggedly over the rise, so the lawn's blend of soil, litter and grass runs into it
// without a cell edge.
void AddWetSoil(MeshBuilder& mb) {
    int mat = mb.Material(kWetSoil);
    auto onGround = [](float x, float z) { return std::max(TerrainHeight(x, z), TerrainMeshHeight(x, z)) + 0.25f; };
    const std::vector<float> qs = {0.0f, 0.4f, 0.8f, 1.1f, 1.35f, 1.55f, 1.75f, 1.95f, 2.15f};
    for (const Puddle& p : Puddles())
        RadialRings(
            mb, mat, p.x, p.z, [&p](float a) { return PuddleRay(p, a); }, qs, 2.2f, 56, 3, onGround);
    for (const Vec3& pool : {kPoolCentreA, kPoolCentreB})
        RadialRings(
            mb, mat, pool.x, pool.z,
            [](float a) {
                return Vec3{std::cos(a) * 11.0f, 0, std::sin(a) * 11.0f};
            },
            qs, 2.2f, 40, 2, onGround);
}

// A surface of revolution about the vertical axis through c: profile of (radius, height) pairs,
// outward says whether the faces look away from the axis.
void Lathe(MeshBuilder& mb, int mat, Vec3 c, const std::vector<std::array<float, 2>>& profile, int segments,
           bool outward, float vScale) {
    uint32_t base = uint32_t(mb.VertexCount());
    float along = 0;
    for (size_t j = 0; j < profile.size(); ++j) {
        if (j > 0) along += std::hypot(profile[j][0] - profile[j - 1][0], profile[j][1] - profile[j - 1][1]);
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * float(i) / float(segments);
            mb.Vertex({c.x + std::cos(a) * profile[j][0], c.y + profile[j][1], c.z + std::sin(a) * profile[j][0]},
                      float(i) / float(segments) * 4, along / vScale);
        }
    }
    uint32_t row = uint32_t(segments + 1);
    for (size_t j = 0; j + 1 < profile.size(); ++j)
        for (int i = 0; i < segments; ++i) {
            uint32_t a = base + uint32_t(j) * row + uint32_t(i);
            const auto& v = mb.Vertices();
            Vec3 mid = (v[a].p + v[a + row + 1].p) * 0.5f;
            // normal of the profile segment, turned outward or inward
            float dr = profile[j + 1][0] - profile[j][0], dh = profile[j + 1][1] - profile[j][1];
            Vec3 radial = Normalize(Vec3{mid.x - c.x, 0, mid.z - c.z});
            Vec3 n = radial * dh + Vec3{0, -dr, 0};
            if (!outward) n = n * -1.0f;
            Tri(mb, mat, a, a + 1, a + row + 1, n);
            Tri(mb, mat, a, a + row + 1, a + row, n);
        }
}

// ---- pieces of the park ----

void AddBridge(MeshBuilder& mb) {
    int mat = mb.Material(kBridge);
    const int n = 28;
    const float w = kBridgeHalfWidth, thick = 7;
    auto at = [](int i) { return kBridgeWestX + (kBridgeEastX - kBridgeWestX) * float(i) / float(n); };
    // deck: top, bottom and the two sides, one quad strip each
    for (int i = 0; i < n; ++i) {
        float x0 = at(i), x1 = at(i + 1), y0 = BridgeDeckHeight(x0), y1 = BridgeDeckHeight(x1);
        float u0 = (x0 - kBridgeWestX) / 80, u1 = (x1 - kBridgeWestX) / 80;
        Vec3 top[4] = {{x0, y0, kBridgeZ - w}, {x1, y1, kBridgeZ - w}, {x1, y1, kBridgeZ + w}, {x0, y0, kBridgeZ + w}};
        float uvt[4][2] = {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
        QuadFacing(mb, mat, top, uvt, {0, 1, 0});
        Vec3 bot[4] = {{x0, y0 - thick, kBridgeZ - w},
                       {x1, y1 - thick, kBridgeZ - w},
                       {x1, y1 - thick, kBridgeZ + w},
                       {x0, y0 - thick, kBridgeZ + w}};
        QuadFacing(mb, mat, bot, uvt, {0, -1, 0});
        for (float s : {-1.0f, 1.0f}) {
            Vec3 side[4] = {{x0, y0, kBridgeZ + s * w},
                            {x1, y1, kBridgeZ + s * w},
                            {x1, y1 - thick, kBridgeZ + s * w},
                            {x0, y0 - thick, kBridgeZ + s * w}};
            float uvs[4][2] = {{u0, 0.9f}, {u1, 0.9f}, {u1, 1}, {u0, 1}};
            QuadFacing(mb, mat, side, uvs, {0, 0, s});
        }
    }
    // railings: posts and a hand rail on each side
    for (float s : {-1.0f, 1.0f}) {
        float zr = kBridgeZ + s * (w - 3);
        for (int i = 0; i <= n; i += 2) {
            float x = at(i), y = BridgeDeckHeight(x);
            StoneBox(mb, mat, {x, y + 20, zr}, {2.2f, 20, 2.2f}, 0, nullptr, 0);
        }
        for (int i = 0; i < n; ++i) {
            float x0 = at(i), x1 = at(i + 1), y0 = BridgeDeckHeight(x0) + 40, y1 = BridgeDeckHeight(x1) + 40;
            Vec3 top[4] = {{x0, y0, zr - 2.5f}, {x1, y1, zr - 2.5f}, {x1, y1, zr + 2.5f}, {x0, y0, zr + 2.5f}};
            float uv[4][2] = {{0, 0}, {1, 0}, {1, 0.1f}, {0, 0.1f}};
            QuadFacing(mb, mat, top, uv, {0, 1, 0});
            for (float t : {-1.0f, 1.0f}) {
                Vec3 side[4] = {{x0, y0, zr + t * 2.5f},
                                {x1, y1, zr + t * 2.5f},
                                {x1, y1 - 4, zr + t * 2.5f},
                                {x0, y0 - 4, zr + t * 2.5f}};
                QuadFacing(mb, mat, side, uv, {0, 0, t});
            }
            Vec3 under[4] = {
                {x0, y0 - 4, zr - 2.5f}, {x1, y1 - 4, zr - 2.5f}, {x1, y1 - 4, zr + 2.5f}, {x0, y0 - 4, zr + 2.5f}};
            QuadFacing(mb, mat, under, uv, {0, -1, 0});
        }
    }
    // abutments on the banks
    for (float x : {kBridgeWestX + 6, kBridgeEastX - 6})
        StoneBox(mb, mb.Material(kStone), {x, 30, kBridgeZ}, {10, 10, w + 2}, 0, nullptr, 0);
}

void AddBowl(MeshBuilder& mb) {
    int mat = mb.Material(kBowl);
    Vec3 c{kBowlBase.x, TerrainHeight(kBowlBase.x, kBowlBase.z) - 2, kBowlBase.z};
    // pedestal and the outside of the bowl, then its rim and the inside
    Lathe(mb, mat, c, {{22, 0}, {20, 4}, {11, 8}, {9, 30}, {14, 36}, {30, 42}, {42, 52}, {45, 58}}, 32, true, 40);
    Lathe(mb, mat, c, {{45, 58}, {41, 59}}, 32, true, 40);
    Lathe(mb, mat, c, {{41, 59}, {36, 54}, {24, 50}, {0, 49}}, 32, false, 40);
}

void AddWaterfall(MeshBuilder& mb, Vec3 top, Vec3 pool, uint32_t seed) {
    int stone = mb.Material(kRock);
    Rng rng(seed);
    float g = TerrainHeight(pool.x + 30, pool.z);
    // a cliff of stacked rocks behind the fall: the middle column stands back, so the sheet falls
    // clear of the rock with a dark gap behind it, and the sides come forward to frame it
    float height = top.y - g;
    int layers = 5;
    for (int l = 0; l < layers; ++l) {
        float y0 = g - 4 + height * float(l) / float(layers), y1 = g + height * float(l + 1) / float(layers) - 1.0f;
        for (int k = -2; k <= 2; ++k) {
            // the side blocks step down, so the cliff reads as a heap of rocks
            int a = k < 0 ? -k : k;
            if (l >= layers - a) continue;
            float hz = 10 + rng.Range(0, 4);
            // one draw per statement, so the order of the draws is fixed
            float inset = l == layers - 1 ? 0 : rng.Range(0, 3);
            float step = a == 0 ? 6.0f : float(a) * rng.Range(0, 3);
            float shift = rng.Range(-2, 2), turn = rng.Range(-0.1f, 0.1f);
            float front = top.x + 2 + inset + step;
            float back = top.x + 60 - float(l) * 6;
            StoneBox(mb, stone, {(front + back) * 0.5f, (y0 + y1) * 0.5f, top.z + float(k) * 18.0f + shift},
                     {(back - front) * 0.5f, (y1 - y0) * 0.5f + 1, hz}, turn, &rng, 3.0f);
        }
    }
    // ledge lip the water pours over
    StoneBox(mb, stone, {top.x + 6, top.y - 2.5f, top.z}, {5, 2.5f, 11}, 0, &rng, 0.6f);
    // pool rim: a ring of stones
    for (int i = 0; i < 14; ++i) {
        float a = 2 * kPi * float(i) / 14.0f;
        Vec3 c{pool.x + std::cos(a) * 15.5f, 0, pool.z + std::sin(a) * 15.5f};
        // low, so the water inside shows over them from across the park
        c.y = TerrainHeight(c.x, c.z) + 0.4f;
        StoneBox(mb, stone, c, {4.5f, 2.2f, 3.8f}, -a, &rng, 1.0f);
    }
    // the falling sheet: it pours over the front of the lip, curves out as it falls and ends below
    // the pool's surface, where the foam hides where it enters; it faces the park (-x) and bulges
    // a little in its middle
    int sheet = mb.Material(kFallSheet);
    // The picture is laid once over the whole sheet: smooth at the lip, broken lower down, foam at
    // the foot, ragged at the sides.
    const int rows = 14, cols = 6;
    uint32_t base = uint32_t(mb.VertexCount());
    float bottom = pool.y - 1.5f;
    for (int j = 0; j <= rows; ++j) {
        float t = float(j) / float(rows);
        float y = top.y + 0.4f - (top.y + 0.4f - bottom) * t;
        float x = top.x + 1.0f - 3.5f * std::sqrt(t);
        float hw = 9.0f + 1.0f * t;
        for (int i = 0; i <= cols; ++i) {
            float c = float(i) / float(cols) * 2 - 1;
            float bulge = 1.0f * (1 - c * c) * std::min(1.0f, t * 6);
            mb.Vertex({x - bulge, y, top.z + c * hw}, float(i) / float(cols), t * 0.98f + 0.01f);
        }
    }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            uint32_t a = base + uint32_t(j * (cols + 1) + i), r = uint32_t(cols + 1);
            Tri(mb, sheet, a, a + 1, a + r + 1, {-1, 0, 0});
            Tri(mb, sheet, a, a + r + 1, a + r, {-1, 0, 0});
        }
    // the pool: running water over the basin, its rim ragged under the stones
    // (its picture runs out from the middle along u and round it along v)
    int water = mb.Material(kPoolWater), foam = mb.Material(kFoam);
    const int seg = 24;
    uint32_t centre = mb.Vertex({pool.x, pool.y - 0.1f, pool.z}, 0, 0);
    for (float r : {5.0f, 15.0f})
        for (int i = 0; i <= seg; ++i) {
            float a = 2 * kPi * float(i) / float(seg);
            mb.Vertex({pool.x + std::cos(a) * r, pool.y - 0.1f, pool.z + std::sin(a) * r}, r / 15.0f * 0.95f,
                      float(i) / float(seg) * 2);
        }
    uint32_t inner = centre + 1, outer = inner + uint32_t(seg + 1);
    for (uint32_t i = 0; i < uint32_t(seg); ++i) {
        Tri(mb, water, centre, inner + i, inner + i + 1, {0, 1, 0});
        Tri(mb, water, inner + i, outer + i, outer + i + 1, {0, 1, 0});
        Tri(mb, water, inner + i, outer + i + 1, inner + i + 1, {0, 1, 0});
    }
    // foam where the sheet strikes: a churned patch on the surface and two crossed plumes
    Vec3 hit{top.x - 2.0f, pool.y, top.z};
    {
        Vec3 p[4] = {hit + Vec3{-8, 0.15f, -11}, hit + Vec3{8, 0.15f, -11}, hit + Vec3{8, 0.15f, 11},
                     hit + Vec3{-8, 0.15f, 11}};
        float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        QuadFacing(mb, foam, p, uv, {0, 1, 0});
    }
    for (Vec3 d : {Vec3{0, 0, 12}, Vec3{5, 0, 0}}) {
        Vec3 p[4] = {hit - d + Vec3{0, -1, 0}, hit + d + Vec3{0, -1, 0}, hit + d + Vec3{0, 5.5f, 0},
                     hit - d + Vec3{0, 5.5f, 0}};
        float uv[4][2] = {{0, 0.5f}, {1, 0.5f}, {1, 0}, {0, 0}};
        QuadFacing(mb, foam, p, uv, {-d.z, 0, d.x});
    }
    // the channel on top of the ledge
    std::vector<Vec3> channel = {{top.x + 28, 0, top.z}, {top.x + 14, 0, top.z}, {top.x - 0.5f, 0, top.z}};
    uint32_t cb = uint32_t(mb.VertexCount());
    for (size_t i = 0; i < channel.size(); ++i)
        for (int k = 0; k <= 1; ++k)
            mb.Vertex({channel[i].x, top.y + 0.4f, top.z - 8 + 16 * float(k)}, float(k), 0.01f + 0.03f * float(i));
    for (uint32_t i = 0; i + 1 < channel.size(); ++i) {
        uint32_t a = cb + i * 2;
        Tri(mb, sheet, a, a + 1, a + 3, {0, 1, 0});
        Tri(mb, sheet, a, a + 3, a + 2, {0, 1, 0});
    }
}

// The streams from the pools to the river: a ribbon of running water in each bed, broken where
// a path crosses it over a culvert with a stone head wall on either side.
void AddStreams(MeshBuilder& mb) {
    int mat = mb.Material(kStream), stone = mb.Material(kStone);
    for (const Vec3& pool : {kPoolCentreA, kPoolCentreB}) {
        std::vector<Vec3> run;
        bool wasOpen = true;
        Vec3 last{};
        for (float x = pool.x - 12; x >= kRiverEast - 4; x -= 3) {
            Vec3 p{x, 0, pool.z + 6.0f * std::sin((pool.x - x) * 0.05f)};
            bool open = PathDistance(p.x, p.z) > 31;
            if (open != wasOpen) {
                // a head wall where the stream meets the path's edge
                Vec3 w = open ? p : last;
                StoneBox(mb, stone, {w.x, TerrainHeight(w.x, w.z) + 1.0f, w.z}, {2.0f, 2.6f, 8.5f}, 0, nullptr, 0);
            }
            if (open) {
                run.push_back(p);
            } else if (!run.empty()) {
                GroundRibbon(mb, mat, run, 5.5f, 1.2f, 11, 2, pool.x - run.front().x);
                run.clear();
            }
            wasOpen = open;
            last = p;
        }
        GroundRibbon(mb, mat, run, 5.5f, 1.2f, 11, 2, run.empty() ? 0 : pool.x - run.front().x);
    }
}

// The distant tree lines: a ring of painted tree walls per line, facing the park. The near line
// uses the dark picture, the farther ones the hazy one, each at its own offset so
// the crowns of one line do not repeat those in front of it.
void AddBackTrees(MeshBuilder& mb) {
    const Vec3 c = kTreeLineCentre;
    int index = 0;
    for (const TreeLine& line : DistantTreeLines()) {
        const int n = 90;
        // the picture (four times as wide as high) wraps a whole number of times round the circle
        const float repeats = std::max(1.0f, std::round(2 * kPi * line.radius / (4 * (line.top - line.bottom))));
        int mat = mb.Material(line.band == 0 ? kBackTrees : kFarTrees);
        const float v0 = 0.0f, v1 = 1.0f;
        const float shift = 0.37f * float(index++);
        uint32_t base = uint32_t(mb.VertexCount());
        for (int i = 0; i <= n; ++i) {
            float a = 2 * kPi * float(i) / float(n);
            Vec3 p{c.x + std::cos(a) * line.radius, line.bottom, c.z + std::sin(a) * line.radius};
            float u = repeats * float(i) / float(n) + shift;
            mb.Vertex(p, u, v1);
            mb.Vertex({p.x, TreeLineTop(line, a), p.z}, u, v0);
        }
        for (int i = 0; i < n; ++i) {
            uint32_t a = base + 2 * uint32_t(i);
            Vec3 inward = c - mb.Vertices()[a].p;
            Tri(mb, mat, a, a + 2, a + 3, inward);
            Tri(mb, mat, a, a + 3, a + 1, inward);
        }
    }
}

// A path is laid in runs: coarse where the ground is plain, fine where it crosses a puddle, so
// the puddle's rim on the paving follows the hollow rather than the path's coarse steps.
void AddPath(MeshBuilder& mb, int mat, const PathLine& path) {
    const auto& pts = path.points;
    auto nearPuddle = [&](Vec3 a, Vec3 b) {
        for (auto& p : Puddles())
            for (float t : {0.0f, 0.5f, 1.0f}) {
                Vec3 c = Lerp(a, b, t);
                if (std::hypot(c.x - p.x, c.z - p.z) < std::max(p.rx, p.rz) * 2.4f + path.halfWidth * 0.5f) return true;
            }
        return false;
    };
    float along = 0;
    size_t i = 0;
    while (i + 1 < pts.size()) {
        bool fine = nearPuddle(pts[i], pts[i + 1]);
        std::vector<Vec3> run = {pts[i]};
        float start = along;
        while (i + 1 < pts.size() && nearPuddle(pts[i], pts[i + 1]) == fine) {
            Vec3 a = pts[i], b = pts[i + 1];
            int n = fine ? std::max(1, int(Length(b - a) / 5)) : 1;
            for (int k = 1; k <= n; ++k) run.push_back(Lerp(a, b, float(k) / float(n)));
            along += Length(Vec3{b.x - a.x, 0, b.z - a.z});
            ++i;
        }
        GroundRibbon(mb, mat, run, path.halfWidth, fine ? 0.9f : 0.6f, 64, fine ? 6 : 2, start);
    }
}

void AddPaths(MeshBuilder& mb) {
    int mat = mb.Material(kAsphalt);
    for (auto& path : Paths()) AddPath(mb, mat, path);
    // the paved circle around the bowl: a flat terrace a kerb's height above the highest ground and
    // paths under it, so the pavings never share a depth and no facet of the terrain pokes through
    const int rings = 6, seg = 32;
    float top = -1e9f;
    for (float dx = -kPlazaRadius; dx <= kPlazaRadius; dx += 2)
        for (float dz = -kPlazaRadius; dz <= kPlazaRadius; dz += 2)
            if (std::hypot(dx, dz) <= kPlazaRadius + 2) {
                float x = kBowlBase.x + dx, z = kBowlBase.z + dz;
                top = std::max({top, TerrainHeight(x, z), TerrainMeshHeight(x, z)});
            }
    auto plaza = [top](float, float) { return top + kPlazaLift; };
    uint32_t centre = mb.Vertex({kBowlBase.x, plaza(kBowlBase.x, kBowlBase.z), kBowlBase.z}, 0, 0);
    for (int j = 1; j <= rings; ++j)
        for (int i = 0; i < seg; ++i) {
            float a = 2 * kPi * float(i) / float(seg), r = kPlazaRadius * float(j) / float(rings);
            float x = kBowlBase.x + std::cos(a) * r, z = kBowlBase.z + std::sin(a) * r;
            mb.Vertex({x, plaza(x, z), z}, (x - kBowlBase.x) / 64, (z - kBowlBase.z) / 64);
        }
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < seg; ++i) {
            uint32_t i1 = uint32_t((i + 1) % seg);
            uint32_t b = centre + 1 + uint32_t(j * seg);
            if (j == 0) {
                Tri(mb, mat, centre, b + uint32_t(i), b + i1, {0, 1, 0});
                continue;
            }
            uint32_t in = b - uint32_t(seg);
            Tri(mb, mat, in + uint32_t(i), b + uint32_t(i), b + i1, {0, 1, 0});
            Tri(mb, mat, in + uint32_t(i), b + i1, in + i1, {0, 1, 0});
        }
    // its kerb, down into the ground all round
    for (int i = 0; i < seg; ++i) {
        float a0 = 2 * kPi * float(i) / float(seg), a1 = 2 * kPi * float(i + 1) / float(seg);
        Vec3 p[4];
        for (int k = 0; k < 4; ++k) {
            float a = k == 0 || k == 3 ? a0 : a1;
            float x = kBowlBase.x + std::cos(a) * kPlazaRadius, z = kBowlBase.z + std::sin(a) * kPlazaRadius;
            p[k] = {x, k < 2 ? top + kPlazaLift : TerrainHeight(x, z) - 1.0f, z};
        }
        float uv[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.04f}, {0, 0.04f}};
        QuadFacing(mb, mat, p, uv, Vec3{std::cos(a0), 0, std::sin(a0)});
    }
}

// Columns of the bank mesh, west or east of the river.
const std::vector<float>& BankColumns(bool west) {
    static const std::vector<float> w = Samples({{-86, kRiverWest, 5}}), e = Samples({{kRiverEast, 217, 5}});
    return west ? w : e;
}

const std::vector<float>& TerrainWestX() {
    static const std::vector<float> xs = Samples({{kParkMinX, -500, 84}, {-500, -86, 19}});
    return xs;
}
const std::vector<float>& TerrainEastX() {
    static const std::vector<float> xs = Samples({{217, 600, 19}, {600, kParkMaxX, 84}});
    return xs;
}

// Height of the park's terrain mesh at (x, z) as drawn: the triangles of its grid, not the smooth
// height they sample. Things laid on the ground (paths, streams) sit on this, so the coarse grid
// never covers them. Off the grid it is the smooth height.
float TerrainMeshHeight(float x, float z) {
    const std::vector<float>& xs = x < kRiverWest ? TerrainWestX() : TerrainEastX();
    const std::vector<float>& zs = TerrainZ();
    auto cell = [](const std::vector<float>& v, float t) {
        auto it = std::upper_bound(v.begin(), v.end(), t);
        if (it == v.begin() || it == v.end()) return -1;
        return int(it - v.begin()) - 1;
    };
    int i = cell(xs, x), j = cell(zs, z);
    if (i < 0 || j < 0) return TerrainHeight(x, z);
    float x0 = xs[size_t(i)], x1 = xs[size_t(i) + 1], z0 = zs[size_t(j)], z1 = zs[size_t(j) + 1];
    float fx = (x - x0) / (x1 - x0), fz = (z - z0) / (z1 - z0);
    float ha = TerrainHeight(x0, z0), hb = TerrainHeight(x1, z0), hc = TerrainHeight(x1, z1),
          hd = TerrainHeight(x0, z1);
    if (std::fabs(ha - hc) <= std::fabs(hb - hd))  // split along a-c
        return fz > fx ? ha + (hc - hd) * fx + (hd - ha) * fz : ha + (hb - ha) * fx + (hc - hb) * fz;
    // split along b-d
    return fx + fz < 1 ? ha + (hb - ha) * fx + (hd - ha) * fz : hc + (hd - hc) * (1 - fx) + (hb - hc) * (1 - fz);
}

// The bank's grass carried on a little into the lawn beside the top of each bank, in the bank
// texture's own world mapping, so the grass thins out instead of ending on a straight line.
void AddBankEdges(MeshBuilder& mb) {
    int mat = mb.Material(kBankEdge);
    auto height = [](float x, float z) { return TerrainMeshHeight(x, z) + 0.3f; };
    auto pick = [&](float, float) { return mat; };
    // on the terrain's own columns and rows, so each of its facets lies just over one of the
    // terrain's and no crease of the terrain cuts through the grass in steps
    auto columns = [](const std::vector<float>& xs, float from, float to) {
        std::vector<float> out;
        for (float x : xs)
            if (x >= from - 0.01f && x <= to + 0.01f) out.push_back(x);
        return out;
    };
    // it also reaches one column over the top of the bank, whose mesh carries the same picture, so
    // the lawn under the strip never shows as a dark crack along the bank's top edge
    std::vector<float> west = columns(TerrainWestX(), -124, -86), east = columns(BankColumns(false), 212, 217);
    west.push_back(BankColumns(true)[1]);
    for (float x : columns(TerrainEastX(), 217, 256))
        if (x > east.back() + 0.01f) east.push_back(x);
    HeightGrid(mb, west, TerrainZ(), height, pick, 60);
    HeightGrid(mb, east, TerrainZ(), height, pick, 60);
}

void AddTerrain(MeshBuilder& mb) {
    const std::vector<float>& west = TerrainWestX();
    const std::vector<float>& east = TerrainEastX();
    const std::vector<float>& zs = TerrainZ();
    // one picture over the whole lawn, its soil, litter, moss and grass blended in the picture itself
    int lawn = mb.Material(kLawn);
    auto pick = [lawn](float, float) { return lawn; };
    HeightGrid(mb, west, zs, TerrainHeight, pick, 90);
    HeightGrid(mb, east, zs, TerrainHeight, pick, 90);
}

void AddBenches(MeshBuilder& mb) {
    int wood = mb.Material(kBridge), stone = mb.Material(kStone);
    for (auto& b : Benches()) {
        float g = TerrainHeight(b.x, b.z);
        float back = -b.facing * 9;  // the back rest stands on the side away from the river
        for (float dz : {-32.0f, 32.0f}) StoneBox(mb, stone, {b.x, g + 9, b.z + dz}, {9, 10, 3}, 0, nullptr, 0);
        for (int k = 0; k < 3; ++k)
            StoneBox(mb, wood, {b.x - back * 0.1f + float(k - 1) * 5.2f, g + 20, b.z}, {2.3f, 1.2f, 40}, 0, nullptr, 0);
        for (int k = 0; k < 2; ++k)
            StoneBox(mb, wood, {b.x + back, g + 29 + float(k) * 8, b.z}, {1.2f, 2.8f, 40}, 0, nullptr, 0);
        for (float dz : {-32.0f, 32.0f})
            StoneBox(mb, stone, {b.x + back, g + 30, b.z + dz}, {1.6f, 11, 2.5f}, 0, nullptr, 0);
    }
}

// Stones along both water lines, half in the water.
void AddBankStones(MeshBuilder& mb) {
    int stone = mb.Material(kStone);
    Rng rng(55);
    for (int i = 0; i < 36; ++i) {
        bool west = i % 2 == 0;
        float z = -1000 + 2000 * (float(i) + rng.Range(0, 0.8f)) / 36.0f;
        if (std::fabs(z - kBridgeZ) < 60) continue;
        float x = west ? kRiverWest + rng.Range(-3, 3) : kRiverEast + rng.Range(-3, 3);
        Vec3 h{rng.Range(4, 8), rng.Range(2.5f, 4.5f), rng.Range(5, 10)};
        StoneBox(mb, stone, {x, TerrainHeight(x, z) + h.y * 0.4f, z}, h, rng.Range(0, kPi), &rng, 1.5f);
    }
}

// Park props shared by the scene and by what the puddles reflect.
void AddProps(MeshBuilder& mb) {
    AddBenches(mb);
    AddBridge(mb);
    AddBowl(mb);
    AddWaterfall(mb, kWaterfallTopA, kPoolCentreA, 31);
    AddWaterfall(mb, kWaterfallTopB, kPoolCentreB, 32);
}

std::vector<uint8_t> SceneMesh() {
    MeshBuilder mb;
    // opaque materials first, see-through ones last
    for (const char* t : {kLawn, kBankEdge, kAsphalt, kBridge, kStone, kRock, kBowl, kStream, kPoolWater, kFallSheet,
                          kFoam, kFarTrees, kBackTrees})
        mb.Material(t);
    AddTerrain(mb);
    AddBankEdges(mb);
    AddPaths(mb);
    AddStreams(mb);
    AddBankStones(mb);
    AddProps(mb);
    AddBackTrees(mb);
    return mb.Serialize();
}

// A still, simplified tree for the puddles to reflect (the swaying trees are not drawn there):
// a trunk, a few limbs and a crown of see-through leaf cards, visible from both sides.
void AddStillTree(MeshBuilder& mb, const Mat4& place, const char* bark, const char* leaves, uint32_t seed) {
    int bm = mb.Material(bark), lm = mb.Material(leaves);
    Rng rng(seed);
    auto tube = [&](Vec3 p0, Vec3 p1, float r0, float r1) {
        Vec3 axis = Normalize(p1 - p0);
        Vec3 side = Normalize(Cross(std::fabs(axis.y) < 0.95f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}, axis)),
             up = Cross(axis, side);
        const int seg = 6;
        uint32_t base = uint32_t(mb.VertexCount());
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= seg; ++i) {
                float a = 2 * kPi * float(i) / float(seg);
                Vec3 c = j ? p1 : p0;
                float r = j ? r1 : r0;
                mb.Vertex(TransformPoint(c + side * (std::cos(a) * r) + up * (std::sin(a) * r), place),
                          float(i) / float(seg) * 2, j ? Length(p1 - p0) / 60 : 0);
            }
        Vec3 mid = TransformPoint((p0 + p1) * 0.5f, place);
        for (int i = 0; i < seg; ++i) {
            uint32_t a = base + uint32_t(i), row = uint32_t(seg + 1);
            Vec3 out = (mb.Vertices()[a].p + mb.Vertices()[a + row + 1].p) * 0.5f - mid;
            Tri(mb, bm, a, a + 1, a + row + 1, out);
            Tri(mb, bm, a, a + row + 1, a + row, out);
        }
    };
    tube({0, -8, 0}, {0, 300, 0}, 15, 5);
    for (int k = 0; k < 4; ++k) {
        float a = 1.6f * float(k) + 0.4f;
        Vec3 p0{0, 170 + 30 * float(k), 0}, p1 = p0 + Vec3{std::cos(a) * 90, 90, std::sin(a) * 90};
        tube(p0, p1, 5, 2);
    }
    for (int k = 0; k < 30; ++k) {
        Vec3 c{rng.Range(-1, 1), rng.Range(-0.6f, 1), rng.Range(-1, 1)};
        c = Normalize(c) * rng.Range(50, 125) + Vec3{0, 345, 0};
        float yaw = rng.Range(0, 2 * kPi), tilt = rng.Range(-0.8f, 0.8f);
        Mat4 r = RotationY(yaw) * RotationX(tilt);
        float h = rng.Range(34, 46);
        Vec3 corner[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        uint32_t i[4];
        const float uv[4][2] = {{0, 2}, {2, 2}, {2, 0}, {0, 0}};
        for (int q = 0; q < 4; ++q)
            i[q] = mb.Vertex(TransformPoint(TransformPoint(corner[q], r) + c, place), uv[q][0], uv[q][1]);
        mb.Quad(lm, i[0], i[1], i[2], i[3]);
        mb.Quad(lm, i[0], i[3], i[2], i[1]);
    }
}

std::vector<uint8_t> PuddleReflectionMesh() {
    // Seen from below the puddle level, where the ground faces away and is culled: only what
    // stands above the park is kept.
    MeshBuilder mb;
    for (const char* t : {kBridge, kStone, kRock, kBowl, "bark02.tga", "bark03.tga", kStream, kPoolWater, kFallSheet,
                          kFoam, "Leaves02.tga", "Leaves03.tga", kFarTrees, kBackTrees})
        mb.Material(t);
    AddProps(mb);
    for (int list = 0; list < 3; ++list) {
        uint32_t seed = 700 + uint32_t(list) * 50;
        for (const Mat4& m : TreePlacements(list))
            AddStillTree(mb, m, list < 2 ? "bark02.tga" : "bark03.tga", list < 2 ? "Leaves02.tga" : "Leaves03.tga",
                         seed++);
    }
    AddBackTrees(mb);
    return mb.Serialize();
}

std::vector<uint8_t> RiverBedMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kRiverBed);
    HeightGrid(
        mb, Samples({{kRiverWest, kRiverEast, 11}}), Samples({{-1350, 1350, 20}}), TerrainHeight,
        [&](float, float) { return mat; }, 70);
    return mb.Serialize();
}

std::vector<uint8_t> BankMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kBank);
    auto pick = [&](float, float) { return mat; };
    HeightGrid(mb, BankColumns(true), TerrainZ(), TerrainHeight, pick, 60);
    HeightGrid(mb, BankColumns(false), TerrainZ(), TerrainHeight, pick, 60);
    // drawn right after the park, so the wet soil round the puddles blends over the lawn
    AddWetSoil(mb);
    return mb.Serialize();
}

std::vector<uint8_t> RiverSurfaceMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kRiverWater);
    std::vector<float> xs = Samples({{kRiverWest - 6, kRiverEast + 6, 39}}), zs = Samples({{-1350, 1350, 50}});
    uint32_t base = uint32_t(mb.VertexCount());
    for (float z : zs)
        for (float x : xs) mb.Vertex({x, kRiverSurface, z}, (x - kRiverWest) / 223.0f, z / 400.0f);
    size_t nx = xs.size();
    for (size_t j = 0; j + 1 < zs.size(); ++j)
        for (size_t i = 0; i + 1 < nx; ++i) {
            uint32_t a = base + uint32_t(j * nx + i);
            Tri(mb, mat, a, a + uint32_t(nx), a + uint32_t(nx) + 1, {0, 1, 0});
            Tri(mb, mat, a, a + uint32_t(nx) + 1, a + 1, {0, 1, 0});
        }
    return mb.Serialize();
}

std::vector<uint8_t> PuddleMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kPuddleWater);
    // each puddle follows its own water line, finely enough that its outline reads as a curve; its
    // texture runs out from the centre (u) and round it (v), so the water fades out at its rim
    auto level = [](float y) { return [y](float, float) { return y; }; };
    const std::vector<float> qs = {0.0f, 0.45f, 0.7f, 0.85f, 0.95f, 1.05f, 1.15f};
    for (auto& p : Puddles())
        RadialRings(
            mb, mat, p.x, p.z, [&p](float a) { return PuddleRay(p, a); }, qs, 1.2f, 72, 3, level(kPuddleSurface));
    for (const Vec3& pool : {kPoolCentreA, kPoolCentreB})
        RadialRings(
            mb, mat, pool.x, pool.z,
            [](float a) {
                return Vec3{std::cos(a) * 12.5f, 0, std::sin(a) * 12.5f};
            },
            qs, 1.2f, 32, 2, level(kPoolSurface));
    return mb.Serialize();
}

std::vector<uint8_t> GroundShadowMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kGroundShadow);
    GroundPatch(mb, mat, kBridgeWestX + 20, kBridgeZ, 50, 60, 0.6f, 8);
    GroundPatch(mb, mat, kBridgeEastX - 20, kBridgeZ, 50, 60, 0.6f, 8);
    GroundPatch(mb, mat, (kBridgeWestX + kBridgeEastX) * 0.5f, kBridgeZ, 120, 58, 0.2f, 8);
    GroundPatch(mb, mat, kBowlBase.x, kBowlBase.z, 60, 60, kPlazaLift + 1.5f, 8);
    GroundPatch(mb, mat, kWaterfallTopA.x + 8, kWaterfallTopA.z, 40, 46, 0.7f, 8);
    GroundPatch(mb, mat, kWaterfallTopB.x + 8, kWaterfallTopB.z, 40, 46, 0.7f, 8);
    // the hollows at the foot of both banks, where the overcast sky reaches least: on the bank
    // mesh's own columns and rows, so the strip lies just over each of its facets instead of
    // dipping under the curved slope between them in dashes
    int shade = mb.Material(kBankShade);
    auto pick = [shade](float, float) { return shade; };
    auto height = [](float x, float z) { return TerrainHeight(x, z) + 0.5f; };
    for (auto [from, to] : {std::pair{kRiverWest - 25.0f, kRiverWest}, std::pair{kRiverEast, kRiverEast + 25.0f}}) {
        std::vector<float> xs;
        for (float x : BankColumns(from < kRiverWest))
            if (x >= from - 0.01f && x <= to + 0.01f) xs.push_back(x);
        auto across = [from = xs.front(), to = xs.back()](float x, float z) {
            return std::array<float, 2>{(x - from) / (to - from), z / 26};
        };
        HeightGrid(mb, xs, TerrainZ(), height, pick, 26, across);
    }
    return mb.Serialize();
}

std::vector<uint8_t> TreeShadowMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kTreeShadow);
    for (auto& t : TreeObstacles()) {
        float r = t.crownRadius * 0.95f;
        GroundPatch(mb, mat, t.base.x, t.base.z, r, r, 0.8f, 8);
    }
    return mb.Serialize();
}

std::vector<uint8_t> SkyMesh() {
    MeshBuilder mb;
    int mat = mb.Material(kSky);
    const int seg = 32, rings = 10;
    const float r = 1500;
    uint32_t base = uint32_t(mb.VertexCount());
    for (int j = 0; j <= rings; ++j) {
        float el = -0.25f + (kPi / 2 + 0.25f) * float(j) / float(rings);
        for (int i = 0; i <= seg; ++i) {
            float a = 2 * kPi * float(i) / float(seg);
            float ce = std::cos(el);
            if (j == rings) ce = 0;
            Vec3 p{std::cos(a) * ce * r, std::sin(el) * r, std::sin(a) * ce * r};
            // the picture wraps round the horizon twice; its top row is overhead, its bottom the horizon
            mb.Vertex(p, 2.0f * float(i) / float(seg), std::clamp(1.0f - el / (kPi / 2), 0.0f, 1.0f));
        }
    }
    uint32_t row = uint32_t(seg + 1);
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < seg; ++i) {
            uint32_t a = base + uint32_t(j) * row + uint32_t(i);
            Vec3 inward = mb.Vertices()[a].p * -1.0f;
            Tri(mb, mat, a, a + 1, a + row + 1, inward);
            if (j < rings - 1) Tri(mb, mat, a, a + row + 1, a + row, inward);  // the top row meets in one point
        }
    return mb.Serialize();
}

std::vector<uint8_t> SplashMesh() {
    // A crown of thin drops, within radius 0.5 and unit height (the splash is drawn scaled by 10
    // across and by its shrinking height upright). It writes depth wherever it has faces, so it
    // has faces only where it shows: thin blades flaring out of the water, each with a bead at
    // its tip, and nothing lying over the water between them. Every drop samples the bright
    // middle of the splash picture.
    MeshBuilder mb;
    int mat = mb.Material(kSplash);
    Rng rng(97);
    // A small, uneven crown: a few short blades of different heights round a narrow ring, so
    // near the camera it reads as a burst of droplets rather than a wide white crown.
    const int drops = 11;
    for (int i = 0; i < drops; ++i) {
        float a = 2 * kPi * (float(i) + rng.Range(-0.4f, 0.4f)) / float(drops);
        float r0 = rng.Range(0.05f, 0.1f), r1 = r0 + rng.Range(0.05f, 0.13f), h = rng.Range(0.25f, 0.75f);
        Vec3 out{std::cos(a), 0, std::sin(a)}, side{-out.z, 0, out.x};
        // base, middle and tip of the blade: it rises steeply and leans out towards its tip
        const Vec3 spine[3] = {out * r0, out * (r0 + (r1 - r0) * 0.3f) + Vec3{0, h * 0.5f, 0},
                               out * r1 + Vec3{0, h * 0.86f, 0}};
        const float halfWidth[3] = {0.018f, 0.012f, 0.005f};
        uint32_t v[6];
        for (int j = 0; j < 3; ++j) {
            float tv = 0.56f - 0.22f * float(j) / 2.0f;
            v[2 * j] = mb.Vertex(spine[j] - side * halfWidth[j], 0.47f, tv);
            v[2 * j + 1] = mb.Vertex(spine[j] + side * halfWidth[j], 0.53f, tv);
        }
        for (int j = 0; j < 2; ++j) {
            Tri(mb, mat, v[2 * j], v[2 * j + 1], v[2 * j + 3], out);
            Tri(mb, mat, v[2 * j], v[2 * j + 3], v[2 * j + 2], out);
        }
        // the bead thrown off the tip, a small upright diamond
        Vec3 c = out * (r1 + 0.03f) + Vec3{0, std::min(h * 0.86f + 0.07f, 0.95f), 0};
        const float bead = 0.018f;
        uint32_t top = mb.Vertex(c + Vec3{0, bead, 0}, 0.5f, 0.44f),
                 bottom = mb.Vertex(c - Vec3{0, bead, 0}, 0.5f, 0.56f);
        uint32_t l = mb.Vertex(c - side * bead, 0.45f, 0.5f), r = mb.Vertex(c + side * bead, 0.55f, 0.5f);
        Tri(mb, mat, top, r, bottom, out);
        Tri(mb, mat, top, bottom, l, out);
    }
    return mb.Serialize();
}

// A leaf of 8 vertices and 6 triangles: base, tip and three points on each side, folded
// slightly along the midrib. Texture coordinates map its outline onto its own quarter of the
// leaf picture, which holds a different leaf for each shape.
std::vector<uint8_t> LeafShape(int k) {
    struct Shape {
        float length, width, side[3][2];  // side points: (fraction along, fraction of half width)
        float fold;
    };
    static const Shape shapes[4] = {
        {9.0f, 8.0f, {{0.2f, 0.9f}, {0.5f, 1.0f}, {0.8f, 0.55f}}, 0.8f},     // broad
        {10.0f, 4.5f, {{0.25f, 0.8f}, {0.55f, 1.0f}, {0.85f, 0.5f}}, 0.5f},  // long
        {6.5f, 5.0f, {{0.15f, 0.8f}, {0.45f, 1.0f}, {0.75f, 0.7f}}, 0.6f},   // small round
        {8.0f, 6.0f, {{0.3f, 1.0f}, {0.6f, 0.85f}, {0.85f, 0.4f}}, 1.2f},    // curled
    };
    const Shape& s = shapes[k];
    MeshBuilder mb;
    int mat = mb.Material(kLeaf);
    auto vtx = [&](float along, float across) {
        float x = across * s.width * 0.5f, z = (along - 0.5f) * s.length;
        float y = std::fabs(across) * s.fold + (k == 3 ? 0.8f * along * along : 0.0f);
        const float u0 = 0.5f * float(k % 2), v0 = 0.5f * float(k / 2);
        return mb.Vertex({x, y, z}, u0 + 0.25f + across * 0.24f, v0 + 0.01f + (1.0f - along) * 0.48f);
    };
    uint32_t base = vtx(0, 0), tip = vtx(1, 0);
    uint32_t left[3], right[3];
    for (int i = 0; i < 3; ++i) left[i] = vtx(s.side[i][0], -s.side[i][1]);
    for (int i = 0; i < 3; ++i) right[i] = vtx(s.side[i][0], s.side[i][1]);
    for (uint32_t* half : {left, right}) {
        Tri(mb, mat, base, half[0], half[1], {0, 1, 0});
        Tri(mb, mat, base, half[1], half[2], {0, 1, 0});
        Tri(mb, mat, base, half[2], tip, {0, 1, 0});
    }
    return mb.Serialize();
}

// A cluster of leaves lying on the river, modelled where it floats.
std::vector<uint8_t> FloatingLeaves(int k) {
    const Vec3 spot = FloatingLeafSpot(k);
    MeshBuilder mb;
    int mat = mb.Material(kFloatingLeaves);
    Rng rng(400 + uint32_t(k));
    int n = 6 + k % 4;
    for (int i = 0; i < n; ++i) {
        float cx = spot.x + rng.Range(-kFloatingLeafSpread, kFloatingLeafSpread);
        float cz = spot.z + rng.Range(-kFloatingLeafSpread, kFloatingLeafSpread);
        float a = rng.Range(0, 2 * kPi), size = rng.Range(3.5f, 5.5f);
        float y = kRiverSurface + 0.12f + 0.02f * float(i);
        Vec3 ax{std::cos(a) * size, 0, std::sin(a) * size}, az{-std::sin(a) * size, 0, std::cos(a) * size};
        Vec3 c{cx, y, cz};
        Vec3 p[4] = {c - ax - az, c + ax - az, c + ax + az, c - ax + az};
        float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        QuadFacing(mb, mat, p, uv, {0, 1, 0});
    }
    return mb.Serialize();
}

std::vector<uint8_t> WaterwallMesh() {
    MeshBuilder mb;
    mb.Material(kFallSheet);
    AddWaterfall(mb, kWaterfallTopA, kPoolCentreA, 31);
    AddWaterfall(mb, kWaterfallTopB, kPoolCentreB, 32);
    return mb.Serialize();
}

}  // namespace

std::vector<ArtEntry> BuildStaticMeshes() {
    std::vector<ArtEntry> out;
    out.push_back({"sky.singleobject", SkyMesh()});
    out.push_back({"scene.singleobject", SceneMesh()});
    out.push_back({"scene_refl_lusa.singleobject", PuddleReflectionMesh()});
    out.push_back({"ruslo_dn.singleobject", RiverBedMesh()});
    out.push_back({"ruslo_up.singleobject", BankMesh()});
    out.push_back({"lusha.singleobject", PuddleMesh()});
    out.push_back({"shadow.singleobject", GroundShadowMesh()});
    out.push_back({"tree_shadow.singleobject", TreeShadowMesh()});
    out.push_back({"reka.singleobject", RiverSurfaceMesh()});
    out.push_back({"brizg.singleobject", SplashMesh()});
    out.push_back({"waterwall.singleobject", WaterwallMesh()});
    for (int k = 0; k < 4; ++k) out.push_back({"leaf0" + std::to_string(k + 1) + ".singleobject", LeafShape(k)});
    for (int k = 0; k < 7; ++k) out.push_back({"water_list_" + std::to_string(k) + ".singleobject", FloatingLeaves(k)});
    return out;
}

std::vector<std::string> StaticTextureNames() {
    return {kSky,        kLawn,      kBank,     kWetSoil,       kAsphalt,    kBridge,      kBowl,
            kStone,      kRock,      kFoam,     kBankEdge,      kBankShade,  kFallSheet,   kStream,
            kPoolWater,  kBackTrees, kFarTrees, kRiverBed,      kRiverWater, kPuddleWater, kGroundShadow,
            kTreeShadow, kSplash,    kLeaf,     kFloatingLeaves};
}

// ---- collision ----

namespace {
struct CollTri {
    Vec3 p[3];
};
void AddCollisionFace(Writer& w, const CollTri& t) {
    Vec3 n = Normalize(Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
    if (n.y < 0) n = n * -1.0f;
    w.V3(t.p[0]);
    w.V3(n);
    for (int k = 0; k < 3; ++k) {
        Vec3 a = t.p[k], b = t.p[(k + 1) % 3], c = t.p[(k + 2) % 3];
        Vec3 e = Normalize(Cross(n, b - a));
        if (Dot(c - a, e) < 0) e = e * -1.0f;
        w.V3(a);
        w.V3(e);
    }
}
}  // namespace

ArtEntry BuildCollision() {
    std::vector<CollTri> tris;
    const float riverTop = 15.129f;
    std::vector<float> river, land, zs;
    for (int i = 0; i < 7; ++i) river.push_back(kRiverWest + 32.0f * float(i));
    river.push_back(kRiverWest + 224.0f);
    zs = Samples({{-1200, 1200, 200}});
    auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {  // a=(x0,z0) b=(x1,z0) c=(x1,z1) d=(x0,z1)
        tris.push_back({{b, a, c}});
        tris.push_back({{a, d, c}});
    };
    // the river surface first
    for (size_t j = 0; j + 1 < zs.size(); ++j)
        for (size_t i = 0; i + 1 < river.size(); ++i) {
            float x0 = river[i], x1 = river[i + 1], z0 = zs[j], z1 = zs[j + 1];
            quad({x0, riverTop, z0}, {x1, riverTop, z0}, {x1, riverTop, z1}, {x0, riverTop, z1});
        }
    // the land on both sides
    for (auto xs :
         {std::vector<float>{-400, -250, -130, -86, kRiverWest}, std::vector<float>{kRiverWest + 224, 217, 300, 400}})
        for (size_t j = 0; j + 1 < zs.size(); ++j)
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                float x0 = xs[i], x1 = xs[i + 1], z0 = zs[j], z1 = zs[j + 1];
                auto p = [&](float x, float z) { return Vec3{x, SurfaceHeight(x, z), z}; };
                quad(p(x0, z0), p(x1, z0), p(x1, z1), p(x0, z1));
            }
    // the bridge deck (two slopes), the bowl, the two waterfall tops and the two pools
    float mid = (kBridgeWestX + kBridgeEastX) * 0.5f, top = BridgeDeckHeight(mid);
    float zl = kBridgeZ - kBridgeHalfWidth, zh = kBridgeZ + kBridgeHalfWidth, yw = BridgeDeckHeight(kBridgeWestX);
    quad({kBridgeWestX, yw, zl}, {mid, top, zl}, {mid, top, zh}, {kBridgeWestX, yw, zh});
    quad({mid, top, zl}, {kBridgeEastX, yw, zl}, {kBridgeEastX, yw, zh}, {mid, top, zh});
    float by = TerrainHeight(kBowlBase.x, kBowlBase.z) + 57;
    quad({kBowlBase.x - 45, by, kBowlBase.z - 45}, {kBowlBase.x + 45, by, kBowlBase.z - 45},
         {kBowlBase.x + 45, by, kBowlBase.z + 45}, {kBowlBase.x - 45, by, kBowlBase.z + 45});
    for (const Vec3& t : {kWaterfallTopA, kWaterfallTopB})
        quad({t.x, t.y, t.z - 30}, {t.x + 60, t.y, t.z - 30}, {t.x + 60, t.y, t.z + 30}, {t.x, t.y, t.z + 30});
    for (const Vec3& p : {kPoolCentreA, kPoolCentreB})
        tris.push_back({{{p.x + 16, p.y, p.z - 16}, {p.x - 16, p.y, p.z - 16}, {p.x, p.y, p.z + 20}}});

    Writer w;
    w.U32(uint32_t(tris.size()));
    for (auto& t : tris) AddCollisionFace(w, t);
    return {"coll.collface", std::move(w.Data())};
}

}  // namespace scene
