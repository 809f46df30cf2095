// The park's layout: terrain heights, puddles, the solids a camera keeps clear of, and the
// placements of trees, reeds and grass. Also the small maths and the mesh builder.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "scene_internal.h"

namespace scene {

// ---- maths ----

Mat4 operator*(const Mat4& a, const Mat4& b) {
    // In the row-vector convention a * b applies a first and b second, so chains of transforms
    // read from left to right.
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}
Mat4 Translation(Vec3 t) {
    // Mat4 starts as the identity, so this and the builders below write just the cells that differ
    // from it.
    Mat4 r;
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}
Mat4 Scaling(float sx, float sy, float sz) {
    Mat4 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}
Mat4 RotationX(float a) {
    Mat4 r;
    // A positive angle turns +y towards +z; RotationY turns +z towards +x, and RotationZ turns +x
    // towards +y.
    float c = std::cos(a), s = std::sin(a);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}
Mat4 RotationY(float a) {
    Mat4 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}
Mat4 RotationZ(float a) {
    Mat4 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}
Vec3 TransformPoint(Vec3 p, const Mat4& m) {
    // The point counts as w = 1, so the translation row applies; the fourth column is ignored.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
Mat4 FacingY(Vec3 dir) {
    // dir needs some x or z part. Straight up or down leaves f at zero, and the x and z axes of
    // the matrix collapse.
    Vec3 f = Normalize(Vec3{dir.x, 0, dir.z});
    Mat4 r;
    // rows: x axis = up x forward, y axis = up, z axis = forward (left-handed)
    r.m[0][0] = f.z;
    r.m[0][1] = 0;
    r.m[0][2] = -f.x;
    r.m[2][0] = f.x;
    r.m[2][1] = 0;
    r.m[2][2] = f.z;
    return r;
}

// ---- mesh builder ----

int MeshBuilder::Material(const std::string& texture) {
    for (size_t i = 0; i < m_textures.size(); ++i)
        if (m_textures[i] == texture) return int(i);
    // m_textures and m_indices grow together, so one material index is valid in both.
    m_textures.push_back(texture);
    m_indices.emplace_back();
    return int(m_textures.size() - 1);
}
uint32_t MeshBuilder::Vertex(Vec3 p, float u, float v) {
    m_vertices.push_back({p, u, v});
    return uint32_t(m_vertices.size() - 1);
}
void MeshBuilder::Triangle(int material, uint32_t a, uint32_t b, uint32_t c) {
    // material must come from Material(). Indices are narrowed to 16 bits here without a check;
    // Serialize() rejects a mesh with more than 65535 vertices, so a wrapped index is not written
    // out.
    auto& list = m_indices[size_t(material)];
    list.push_back(uint16_t(a));
    list.push_back(uint16_t(b));
    list.push_back(uint16_t(c));
}
void MeshBuilder::Quad(int material, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Triangle(material, a, b, c);
    Triangle(material, a, c, d);
}
size_t MeshBuilder::TriangleCount() const {
    size_t n = 0;
    for (auto& l : m_indices) n += l.size() / 3;
    return n;
}
std::vector<uint8_t> MeshBuilder::Serialize() const {
    if (m_vertices.size() > 65535 || TriangleCount() > 65535)
        throw std::runtime_error("mesh too large for 16-bit counts");
    Writer w;
    w.U16(10);
    w.U16(1);
    w.U16(uint16_t(m_vertices.size()));
    w.U16(uint16_t(TriangleCount()));
    w.U16(uint16_t(m_textures.size()));
    for (auto& v : m_vertices) {
        w.V3(v.p);
        w.F32(v.u);
        w.F32(v.v);
    }
    for (auto& l : m_indices)
        for (uint16_t i : l) w.U16(i);
    // Ranges start at an index position, not a triangle number: materials of 10 and 5 triangles
    // get starts 0 and 30, with counts 10 and 5. The materials must run in the same order as the
    // index lists written above.
    uint32_t start = 0;
    for (auto& l : m_indices) {
        // This limit bites long before the triangle count does. The materials ahead of a range may
        // hold 21845 triangles together (start 65535); one more gives 65538 and throws. The last
        // material's own size does not count, so the order of first use can decide whether a mesh
        // fits.
        if (start > 65535) {
            std::string counts;
            for (size_t k = 0; k < m_indices.size(); ++k)
                counts += " " + m_textures[k] + " " + std::to_string(m_indices[k].size() / 3);
            throw std::runtime_error("mesh index ranges exceed 16 bits (triangles by texture:" + counts + ")");
        }
        w.U32(0);
        w.U16(uint16_t(start));
        w.U16(uint16_t(l.size() / 3));
        start += uint32_t(l.size());
    }
    for (auto& t : m_textures) {
        w.U32(uint32_t(t.size()));
        w.Bytes(t);
        w.U32(0);
    }
    // Data() returns a reference, so without the move the whole buffer would be copied.
    return std::move(w.Data());
}

// ---- terrain ----

static float Smooth(float e0, float e1, float x) {
    // The result has zero slope at both ends, so the ground shapes blended with it join without a
    // crease. e0 must be below e1.
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

const std::vector<Puddle>& Puddles() {
    // Each lies inside one of the rain-ripple regions of the puddle level.
    static const std::vector<Puddle> list = {
        {-148, -345, 38, 48, 0.3f}, {-258, -600, 62, 46, 1.7f}, {-178, -672, 26, 30, 2.9f}, {258, -515, 44, 40, 4.1f},
        {282, -160, 36, 44, 5.3f},  {258, 14, 40, 34, 0.9f},    {-132, 14, 40, 52, 2.2f},   {231, 150, 12, 16, 3.6f},
        {-122, 194, 28, 22, 4.8f},  {-165, 548, 44, 36, 6.0f},
    };
    return list;
}

// Park level between 37.3 and 39.7, gently rolling.
static float ParkLevel(float x, float z) {
    return 38.5f + 0.7f * std::sin(x * 0.011f + z * 0.004f) + 0.5f * std::sin(z * 0.0067f - x * 0.003f + 1.3f);
}

// Outline factor of a puddle: 1 on its rim, 0 at its centre.
float PuddleQ(const Puddle& p, float x, float z) {
    // Offsets are measured in half-axes, so an unwobbled ellipse has its rim at distance 1.
    float dx = (x - p.x) / p.rx, dz = (z - p.z) / p.rz;
    float a = std::atan2(dz, dx);
    // The wobble stays between 0.81 and 1.19. The angle is multiplied by whole numbers so that the
    // outline closes where atan2 jumps from pi to -pi.
    float wobble = 1.0f + 0.12f * std::sin(3 * a + p.seed) + 0.07f * std::sin(5 * a + 2 * p.seed);
    return std::sqrt(dx * dx + dz * dz) * wobble;
}

// The streams that drain the two waterfall pools into the river.
static float StreamDistance(float x, float z, float* along) {
    // This large value is what callers get where no stream passes, and along is then left
    // untouched.
    float best = 1e9f;
    for (const Vec3& pool : {kPoolCentreA, kPoolCentreB}) {
        if (x < kRiverEast - 10 || x > pool.x) continue;
        // The centre line leaves the pool at its own z and weaves by up to 6 on its way west.
        // Distance is taken along z alone, not at right angles to the stream.
        float cz = pool.z + 6.0f * std::sin((pool.x - x) * 0.05f);
        float d = std::fabs(z - cz);
        if (d < best) {
            best = d;
            if (along) *along = pool.x - x;
        }
    }
    return best;
}

float TerrainHeight(float x, float z) {
    float park = ParkLevel(x, z);
    // d is the signed distance from the water's edge: positive on land, negative in the river. At
    // x = 0 it is -46, deeper in than 40, so the bed lies at its lowest level, 4.
    float d =
        x < kRiverWest ? kRiverWest - x : (x > kRiverEast ? x - kRiverEast : -std::min(x - kRiverWest, kRiverEast - x));
    float h;
    if (d < 0) {
        h = 14.0f - 10.0f * Smooth(0, 40, -d);  // river bed
    } else {
        // The bank climbs from 14 to the park level: 20 from the water the blend is one half, so
        // with a park level of 38.5 the ground is at 26.25.
        h = 14.0f + (park - 14.0f) * Smooth(0, kBankWidth, d);
        for (const Puddle& p : Puddles()) {
            // min() lets a hollow lower the ground but not raise it, so puddles on a bank leave
            // the slope intact. At the rim the ground is 36, one below kPuddleSurface.
            float q = PuddleQ(p, x, z);
            // the rim meets the water line at q = 1
            // a flat hollow well below the water line out past the rim, so the water's own outline
            // (not the ground's facets) bounds the puddle; then a gentle rise to the park
            if (q < 2.2f) h = std::min(h, 36.0f + 2.7f * Smooth(1.3f, 2.2f, q));
        }
        for (const Vec3& pool : {kPoolCentreA, kPoolCentreB}) {
            float r = std::hypot(x - pool.x, z - pool.z);
            // The pool's hollow is level at 36.5 out to radius 10 and climbs to 38 at 16, where
            // the park takes over.
            if (r < 16) h = std::min(h, 36.5f + 1.5f * Smooth(10, 16, r));
        }
        float along = 0;
        // PathDistance() is called from here, so neither it nor Paths() may ask for a terrain
        // height: that would recurse.
        float sd = StreamDistance(x, z, &along);
        // the stream runs in a shallow bed, and under the paths through a culvert
        if (sd < 9 && d > 0) h -= 1.0f * (1 - Smooth(0, 9, sd)) * Smooth(0, 6, d) * Smooth(26, 34, PathDistance(x, z));
    }
    return h;
}

float SurfaceHeight(float x, float z) {
    float h = TerrainHeight(x, z);
    // The river bed does not rise above 14, so between the banks the water level is returned.
    // Puddles and pools are not considered; there the result is the ground beneath them.
    if (x >= kRiverWest && x < kRiverEast) h = std::max(h, kRiverSurface);
    return h;
}

float BridgeDeckHeight(float x) {
    float t = std::clamp((x - kBridgeWestX) / (kBridgeEastX - kBridgeWestX), 0.0f, 1.0f);
    // Half a sine wave: 39.5 at both ends and 63.5 in the middle, at x = 65. The clamp holds 39.5
    // beyond the ends.
    return 39.5f + 24.0f * std::sin(kPi * t);
}

const std::vector<Bench>& Benches() {
    static const std::vector<Bench> list = {{-100, -800, 1}, {-102, 650, 1}, {296, -350, -1}, {305, 820, -1}};
    return list;
}

const std::vector<Box>& SolidBoxes() {
    // Built on the first call, with TerrainHeight() giving the bench tops. TerrainHeight() must
    // therefore not use these boxes, or the static would be re-entered during its own
    // initialisation.
    static const std::vector<Box> boxes = [] {
        std::vector<Box> b = {
            // the bridge with its railings
            {{kBridgeWestX - 12, 0, kBridgeZ - kBridgeHalfWidth - 4},
             {kBridgeEastX + 12, 112, kBridgeZ + kBridgeHalfWidth + 4}},
            // the stone bowl
            {{kBowlBase.x - 48, 0, kBowlBase.z - 48}, {kBowlBase.x + 48, 68, kBowlBase.z + 48}},
            // waterfall A: rocks, sheet and pool
            {{292, 0, kWaterfallTopA.z - 57}, {392, kWaterfallTopA.y + 12, kWaterfallTopA.z + 57}},
            // waterfall B
            {{292, 0, kWaterfallTopB.z - 57}, {392, kWaterfallTopB.y + 12, kWaterfallTopB.z + 57}},
        };
        for (auto& bench : Benches())
            b.push_back(
                {{bench.x - 14, 0, bench.z - 44}, {bench.x + 14, TerrainHeight(bench.x, bench.z) + 50, bench.z + 44}});
        return b;
    }();
    return boxes;
}

const std::vector<TreeLine>& DistantTreeLines() {
    // Near, middle and far lines; the far ones taller so they show over the near ones.
    static const std::vector<TreeLine> lines = {
        {1000, -20, 250, 40, 0.0f, 0},
        {1055, -20, 330, 45, 1.7f, 1},
        {1105, -20, 420, 50, 3.1f, 1},
    };
    return lines;
}

float TreeLineTop(const TreeLine& line, float angle) {
    // The weights add up to 1, which keeps the swing within wave: the nearest line runs between
    // 210 and 290. Whole multiples of the angle make the top meet itself after a full turn.
    return line.top +
           line.wave * (0.6f * std::sin(7 * angle + line.phase) + 0.4f * std::sin(17 * angle + 2 * line.phase));
}

const std::vector<Box>& WaterfallRockZones() {
    static const std::vector<Box> zones = [] {
        std::vector<Box> z;
        for (const Vec3& top : {kWaterfallTopA, kWaterfallTopB})
            z.push_back({{top.x - 30, 0, top.z - 58}, {top.x + 75, 0, top.z + 58}});
        return z;
    }();
    return zones;
}

bool InWaterfallRockZone(float x, float z, float margin) {
    // The margin widens the zone on all four sides, and a point exactly on the widened edge counts
    // as outside.
    for (const Box& b : WaterfallRockZones())
        if (x > b.lo.x - margin && x < b.hi.x + margin && z > b.lo.z - margin && z < b.hi.z + margin) return true;
    return false;
}

// ---- placements ----

// Tree sites for the three lists (13, 9 and 9 trees): position, turn, size and lean.
struct TreeSite {
    // Angles are in radians. scale applies to all axes and stretch to the height on top of it, so
    // 1.2 with 1.1 gives a height factor of 1.32.
    float x, z, yaw, scale, stretch, leanX, leanZ;
};

static TreeObstacle ObstacleOf(const TreeSite& s) {
    float g = TerrainHeight(s.x, s.z), h = s.scale * s.stretch;
    // the lean carries the crown sideways; the crown's sphere grows to cover it
    float shift = 340 * h * std::max(std::fabs(s.leanX), std::fabs(s.leanZ)) * 1.42f;
    // The factor 1.42, just over the square root of 2, covers a lean on both axes at once. With
    // scale and stretch 1 and a lean of 0.05 the shift is about 24, so the crown radius becomes
    // about 214.
    return {{s.x, g, s.z}, 16 * s.scale, g + 340 * h, 190 * s.scale + shift, g + 560 * h};
}

static float ObstacleDistance(const TreeObstacle& t, Vec3 p) {
    // Clamping the height to the trunk makes it a capsule: beside it the distance is horizontal,
    // above it the distance runs to the top end. Inside trunk or crown the result is negative.
    float yc = std::clamp(p.y, t.base.y, t.top);
    float trunk = std::hypot(std::hypot(p.x - t.base.x, p.z - t.base.z), p.y - yc) - t.trunkRadius;
    float crown = Length(p - Vec3{t.base.x, t.crownCentreY, t.base.z}) - t.crownRadius;
    return std::min(trunk, crown);
}

static float BoxDistanceXZ(const Box& b, float x, float z) {
    float dx = std::max({b.lo.x - x, 0.0f, x - b.hi.x}), dz = std::max({b.lo.z - z, 0.0f, z - b.hi.z});
    return std::hypot(dx, dz);
}

// The trees stand in loose groves on both sides of the park, never in rows: each site keeps its
// own clearance from its neighbours, clear of the paths, the puddles, the bridge, the bowl and
// the benches, out of the strips behind the waterfall rocks and out of the views past them (a
// trunk there seems to rise out of the rock), and out of every camera's way.
static const std::vector<TreeSite>& TreeSites(int list) {
    // All three lists are worked out together on the first call. CameraFlight() runs during that
    // initialisation, so it must not reach TreeSites(), not even through TreeObstacles() or
    // DistanceToSolids().
    static const std::array<std::vector<TreeSite>, 3> sites = [] {
        // where the cameras are, and the lines of sight past the waterfalls they look at
        std::vector<Vec3> eyes;
        std::vector<CameraKey> fallViews;
        for (int k = 0; k < 15; ++k) {
            std::vector<CameraKey> keys = CameraFlight(k);
            // Every third key stands for the flight, so the clearance below is tested at those
            // eyes and not between them.
            for (size_t i = 0; i < keys.size(); i += 3) {
                eyes.push_back(keys[i].eye);
                for (const Vec3& top : {kWaterfallTopA, kWaterfallTopB})
                    if (std::hypot(keys[i].target.x - top.x, keys[i].target.z - top.z) < 60)
                        fallViews.push_back(keys[i]);
            }
        }
        auto behindAFall = [&](float x, float z) {
            for (const CameraKey& view : fallViews) {
                Vec3 dir = Normalize(Vec3{view.target.x - view.eye.x, 0, view.target.z - view.eye.z});
                Vec3 rel{x - view.target.x, 0, z - view.target.z};
                // Splits the offset from the view's target into a part along the line of sight and
                // a part across it. A site is refused up to 800 beyond the target and within 75 to
                // either side.
                float along = Dot(rel, dir);
                if (along > 0 && along < 800 && Length(rel - dir * along) < 75) return true;
            }
            return false;
        };
        auto isFall = [](const Box& b) {
            for (const Vec3& top : {kWaterfallTopA, kWaterfallTopB})
                if (top.x >= b.lo.x && top.x <= b.hi.x && top.z >= b.lo.z && top.z <= b.hi.z) return true;
            return false;
        };
        // The fixed seed gives the same park on each run. One draw more or less, or a changed
        // rule, moves the trees that follow and alters the deal at the end.
        Rng rng(4321);
        std::vector<TreeSite> all;
        std::vector<float> room;
        const int total = 31, east = 16;
        for (int i = 0; i < total; ++i) {
            // Sides alternate for the first 30 trees, 15 on each, and the last goes east, which
            // makes the 16.
            bool isEast = i < 2 * (total - east) ? i % 2 == 0 : true;
            for (int attempt = 0; attempt < 4000; ++attempt) {
                float x = isEast ? rng.Range(430, 700) : rng.Range(-510, -285);
                float z = rng.Range(-880, 880);
                float r = rng.Range(40, 60);
                // Braces fix the order of evaluation from left to right, so the draws reach the
                // fields in a fixed order. An attempt takes its eight draws before any test can
                // reject it.
                TreeSite s{x,
                           z,
                           rng.Range(0, 2 * kPi),
                           rng.Range(0.82f, 1.2f),
                           rng.Range(0.92f, 1.1f),
                           rng.Range(-0.05f, 0.05f),
                           rng.Range(-0.05f, 0.05f)};
                // PathDistance() reads 24 at the edge of the paving, so a trunk stands more than
                // 42 from it.
                bool ok = PathDistance(x, z) > 24 + 42;
                // Both clearances add up, so two trees stand at least 80 apart, and up to 120 if
                // both drew large ones.
                for (size_t j = 0; ok && j < all.size(); ++j)
                    if (std::hypot(all[j].x - x, all[j].z - z) < r + room[j]) ok = false;
                for (const Puddle& p : Puddles())
                    if (ok && PuddleQ(p, x, z) < 1.8f) ok = false;
                // Around a waterfall the ban is wider than the 45 kept from other boxes: it starts
                // 150 west of the box, has no eastern end, and reaches 110 past it on both z
                // sides.
                for (const Box& b : SolidBoxes()) {
                    if (ok && BoxDistanceXZ(b, x, z) < 45) ok = false;
                    // nor behind a waterfall, where its trunk would seem to rise out of the rock
                    if (isFall(b) && x > b.lo.x - 150 && z > b.lo.z - 110 && z < b.hi.z + 110) ok = false;
                }
                if (!ok || behindAFall(x, z)) continue;
                TreeObstacle t = ObstacleOf(s);
                for (const Vec3& e : eyes)
                    if (ok && ObstacleDistance(t, e) < 15) ok = false;
                if (!ok) continue;
                all.push_back(s);
                room.push_back(r);
                break;
            }
            // Stops the build instead of leaving a list short. If this throws after a layout
            // change, the rules above leave too little space.
            if (all.size() != size_t(i + 1)) throw std::runtime_error("no room left for tree " + std::to_string(i));
        }
        // deal the sites to the lists in a shuffled order, so the two models mix
        std::vector<int> deal;
        for (int k = 0; k < 3; ++k) deal.insert(deal.end(), size_t(k == 0 ? 13 : 9), k);
        // A Fisher-Yates shuffle, driven by the same generator as the sites.
        for (size_t i = deal.size() - 1; i > 0; --i) std::swap(deal[i], deal[rng.Next() % (i + 1)]);
        std::array<std::vector<TreeSite>, 3> out;
        for (size_t i = 0; i < all.size() && i < deal.size(); ++i) out[size_t(deal[i])].push_back(all[i]);
        return out;
    }();
    // list must be 0, 1 or 2; it is not checked.
    return sites[size_t(list)];
}

std::vector<Mat4> TreePlacements(int list) {
    std::vector<Mat4> out;
    // Applied from left to right: turn, scale, lean, then place. Leaning after the scaling keeps
    // the stretch along the trunk, and placing comes last so that nothing shifts the site.
    for (auto& s : TreeSites(list))
        out.push_back(RotationY(s.yaw) * Scaling(s.scale, s.scale * s.stretch, s.scale) * RotationX(s.leanX) *
                      RotationZ(s.leanZ) * Translation({s.x, TerrainHeight(s.x, s.z) - 2.0f, s.z}));
    return out;
}

std::vector<TreeObstacle> TreeObstacles() {
    std::vector<TreeObstacle> out;
    for (int k = 0; k < 3; ++k)
        for (auto& s : TreeSites(k)) out.push_back(ObstacleOf(s));
    return out;
}

static float BoxDistance(const Box& b, Vec3 p) {
    float dx = std::max({b.lo.x - p.x, 0.0f, p.x - b.hi.x});
    float dy = std::max({b.lo.y - p.y, 0.0f, p.y - b.hi.y});
    float dz = std::max({b.lo.z - p.z, 0.0f, p.z - b.hi.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float DistanceToSolids(Vec3 p) {
    // Inside a box the distance is 0, but inside a reed clump or a tree it is negative, so callers
    // should compare with a margin and not test for zero.
    float best = 1e9f;
    for (auto& b : SolidBoxes()) best = std::min(best, BoxDistance(b, p));
    for (auto& m : ReedPlacements()) {
        Vec3 base{m.m[3][0], m.m[3][1], m.m[3][2]};
        float yc = std::clamp(p.y, base.y, base.y + 105);
        best = std::min(best, std::hypot(std::hypot(p.x - base.x, p.z - base.z), p.y - yc) - 30);
    }
    for (auto& t : TreeObstacles()) best = std::min(best, ObstacleDistance(t, p));
    return best;
}

std::vector<Mat4> ReedPlacements() {
    std::vector<Mat4> out;
    Rng rng(77);
    // The first nine values belong to the west bank and the other eight to the east, matching the
    // i < 9 below.
    const float zs[17] = {-820, -640, -470, -380, -90, 40, 130, 420, 610, -700, -520, -300, -40, 90, 360, 480, 700};
    for (int i = 0; i < 17; ++i) {
        bool west = i < 9;
        float x = west ? kRiverWest - rng.Range(2, 6) : kRiverEast + rng.Range(2, 6);
        float z = zs[i] + rng.Range(-20, 20);
        float s = rng.Range(0.85f, 1.15f);
        out.push_back(RotationY(rng.Range(0, 2 * kPi)) * Scaling(s, s, s) *
                      Translation({x, TerrainHeight(x, z) - 1.0f, z}));
    }
    return out;
}

const std::vector<PathLine>& Paths() {
    static std::vector<PathLine> paths;
    if (paths.empty()) {
        PathLine west{{}, 24}, east{{}, 24};
        // The extra half unit in the end conditions keeps rounding from dropping the last point.
        for (float z = -1250; z <= 1250.5f; z += 20) {
            west.points.push_back({-140 + 22 * std::sin(z / 260 + 0.5f), 0, z});
            east.points.push_back({262 + 22 * std::sin(z / 300 + 1.0f), 0, z});
        }
        paths.push_back(west);
        paths.push_back(east);
        // onto the bridge from both paths
        float wx = -140 + 22 * std::sin(kBridgeZ / 260 + 0.5f);
        // These repeat the curve formulas of the two long paths at the bridge's z. Change them
        // together, or the links no longer start on the paths.
        float ex = 262 + 22 * std::sin(kBridgeZ / 300 + 1.0f);
        PathLine toWest{{}, 26}, toEast{{}, 26};
        for (float x = wx; x <= kBridgeWestX + 8.5f; x += 4) toWest.points.push_back({x, 0, kBridgeZ});
        for (float x = kBridgeEastX - 8; x <= ex + 0.5f; x += 6) toEast.points.push_back({x, 0, kBridgeZ});
        paths.push_back(toWest);
        paths.push_back(toEast);
        // a spur to the stone bowl
        PathLine spur{{}, 16};
        float sx = -140 + 22 * std::sin(kBowlBase.z / 260 + 0.5f);
        // The spur stops short of the bowl's centre by at least 30, which is well inside the paved
        // circle of radius 62.
        for (float x = sx; x >= kBowlBase.x + 30; x -= 6) spur.points.push_back({x, 0, kBowlBase.z + 0.0f});
        paths.push_back(spur);
    }
    return paths;
}

float PathDistance(float x, float z) {
    float best = 1e9f;
    for (auto& path : Paths())
        for (size_t i = 0; i + 1 < path.points.size(); ++i) {
            Vec3 a = path.points[i], b = path.points[i + 1];
            Vec3 ab{b.x - a.x, 0, b.z - a.z}, ap{x - a.x, 0, z - a.z};
            // The clamp picks the nearest point within the segment, and the lower bound on the
            // divisor guards against two equal points.
            float t = std::clamp(Dot(ap, ab) / std::max(Dot(ab, ab), 1e-6f), 0.0f, 1.0f);
            // Shifted so that the edge of the paving reads 24 whatever the path's width: 20 from
            // the centre line of the spur, half width 16, gives 28, which is 4 beyond its edge.
            best = std::min(best, Length(ap - ab * t) - path.halfWidth + 24);
        }
    return best;
}

std::vector<Mat4> GrassPlacements(bool upper) {
    std::vector<Mat4> out;
    Rng rng(upper ? 501 : 502);
    const size_t want = upper ? 196 : 89;
    // Rejected spots are drawn again without a limit, so the rules below must leave enough room or
    // the loop does not end.
    while (out.size() < want) {
        float x, z;
        bool west = rng.Unit() < 0.5f;
        z = rng.Range(-900, 900);
        if (upper) {
            // The upper grass starts 52 from the water, past the 40-wide bank; the lower grass
            // grows on the bank itself, 10 to 34 from the water.
            x = west ? rng.Range(-400, kRiverWest - 52) : rng.Range(kRiverEast + 52, 430);
        } else {
            float d = rng.Range(10, 34);
            x = west ? kRiverWest - d : kRiverEast + d;
        }
        // Keeps tufts at least 10 off the paving.
        if (PathDistance(x, z) < 34) continue;
        bool clear = true;
        for (auto& p : Puddles())
            if (PuddleQ(p, x, z) < 1.4f) clear = false;
        for (auto& b : SolidBoxes())
            if (x > b.lo.x - 8 && x < b.hi.x + 8 && z > b.lo.z - 8 && z < b.hi.z + 8) clear = false;
        if (StreamDistance(x, z, nullptr) < 14) clear = false;
        if (!clear) continue;
        out.push_back(Translation({x, TerrainHeight(x, z) - 0.5f, z}));
    }
    return out;
}

}  // namespace scene
