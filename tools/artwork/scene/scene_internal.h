// Shared pieces of the scene generator: small vector and matrix maths, a byte writer for the
// entry formats, a static mesh builder, and the park's layout (terrain, water, obstacles).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene.h"

namespace scene {

constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// Row-major 4x4 for row vectors (v' = v * M), translation in the fourth row.
struct Mat4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
Mat4 operator*(const Mat4& a, const Mat4& b);
Mat4 Translation(Vec3 t);
Mat4 Scaling(float sx, float sy, float sz);
Mat4 RotationX(float a);
Mat4 RotationY(float a);
Mat4 RotationZ(float a);
Vec3 TransformPoint(Vec3 p, const Mat4& m);
// Matrix that turns the model's +z towards dir (in the xz plane) and keeps y up.
Mat4 FacingY(Vec3 dir);

// Deterministic pseudo-random numbers for jitter (the same on every run).
class Rng {
  public:
    explicit Rng(uint32_t seed) : m_state(seed ? seed : 1) {}
    uint32_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    float Unit() { return float(Next() & 0xFFFFFF) / float(0x1000000); }  // [0, 1)
    float Range(float a, float b) { return a + (b - a) * Unit(); }

  private:
    uint32_t m_state;
};

// Little-endian byte writer.
class Writer {
  public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void V3(Vec3 v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void M44(const Mat4& m) {
        for (auto& row : m.m)
            for (float f : row) F32(f);
    }
    void Bytes(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    std::vector<uint8_t>& Data() { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

// A static mesh being built: vertices with one texture coordinate, triangles grouped by
// texture. Triangles are stored per material and laid out material after material.
struct MeshVertex {
    Vec3 p;
    float u = 0, v = 0;
};
class MeshBuilder {
  public:
    // Index of the material that uses this texture (created on first use).
    int Material(const std::string& texture);
    uint32_t Vertex(Vec3 p, float u, float v);
    void Triangle(int material, uint32_t a, uint32_t b, uint32_t c);
    void Quad(int material, uint32_t a, uint32_t b, uint32_t c, uint32_t d);  // a b c, a c d
    size_t VertexCount() const { return m_vertices.size(); }
    size_t TriangleCount() const;
    const std::vector<MeshVertex>& Vertices() const { return m_vertices; }
    // The ".singleobject" bytes: header, vertices, faces, material ranges, texture names.
    std::vector<uint8_t> Serialize() const;

  private:
    std::vector<MeshVertex> m_vertices;
    std::vector<std::string> m_textures;
    std::vector<std::vector<uint16_t>> m_indices;
};

// ---- The park's layout, shared by every builder and by the tests. ----

constexpr float kRiverWest = -46.0f;  // water from x = -46 ...
constexpr float kRiverEast = 177.0f;  // ... to x = 177
constexpr float kRiverSurface = 15.2f;
constexpr float kPuddleSurface = 37.0f;
constexpr float kPoolSurface = 41.0f;
constexpr float kBankWidth = 40.0f;  // the banks rise from the water to the park level over this
// The modelled ground: a little beyond the outermost distant tree line, which hides the rest.
constexpr float kParkMinZ = -1160.0f, kParkMaxZ = 1240.0f;
constexpr float kParkMinX = -1140.0f, kParkMaxX = 1260.0f;

const Vec3 kWaterfallTopA = {320.5f, 92.6f, 620.2f};
const Vec3 kWaterfallTopB = {314.3f, 112.0f, -588.8f};
const Vec3 kPoolCentreA = {315.5f, kPoolSurface, 618.7f};
const Vec3 kPoolCentreB = {315.5f, kPoolSurface, -589.5f};
constexpr float kPoolRadius = 12.0f;

struct Puddle {
    float x, z, rx, rz;  // centre and half-axes
    float seed;          // shape of the outline
};
const std::vector<Puddle>& Puddles();
// Outline factor of a puddle at (x, z): 1 on its water line, 0 at its centre.
float PuddleQ(const Puddle& p, float x, float z);

// Height of the ground (terrain, river bed under the water) at (x, z).
float TerrainHeight(float x, float z);
// Highest of ground and water surface: what a camera must stay above.
float SurfaceHeight(float x, float z);

// Axis-aligned boxes that a camera must keep clear of (the bridge, the bowl, the waterfall
// rocks), and the trees as vertical capsules.
struct Box {
    Vec3 lo, hi;
};
struct TreeObstacle {
    Vec3 base;
    float trunkRadius, crownCentreY, crownRadius, top;
};
const std::vector<Box>& SolidBoxes();
std::vector<TreeObstacle> TreeObstacles();
// Shortest distance from p to any solid of the park other than the ground.
float DistanceToSolids(Vec3 p);

// The distant tree lines: concentric walls of painted trees round the park, nearest first. The
// outermost one closes every view well inside the far plane; their tops stay above every eye.
struct TreeLine {
    float radius, bottom, top;  // top varies by +-wave round the circle
    float wave, phase;
    int band;  // band of the picture: 0 near and dark, 1 far and hazy
};
const Vec3 kTreeLineCentre = {65.0f, 0.0f, 40.0f};
const std::vector<TreeLine>& DistantTreeLines();
float TreeLineTop(const TreeLine& line, float angle);

// The waterfall rocks seen from above: nothing else may grow or stand inside these boxes (y unused).
const std::vector<Box>& WaterfallRockZones();
bool InWaterfallRockZone(float x, float z, float margin);

// Bridge layout.
constexpr float kBridgeZ = 250.0f, kBridgeHalfWidth = 40.0f;
constexpr float kBridgeWestX = -110.0f, kBridgeEastX = 240.0f;
float BridgeDeckHeight(float x);
// Benches beside the paths: position and the direction the seat faces (towards the river).
struct Bench {
    float x, z, facing;  // facing: +1 looks towards +x, -1 towards -x
};
const std::vector<Bench>& Benches();
// Stone bowl, and the paved circle round it, which lies this far above the ground and the paths.
const Vec3 kBowlBase = {-205.0f, 0.0f, -150.0f};
constexpr float kPlazaRadius = 62.0f, kPlazaLift = 1.8f;

// Paved paths: centre lines with a half width.
struct PathLine {
    std::vector<Vec3> points;  // y unused
    float halfWidth;
};
const std::vector<PathLine>& Paths();
float PathDistance(float x, float z);

// Placement lists of the trees (13, 9 and 9 matrices) and of the reeds and grass.
std::vector<Mat4> TreePlacements(int list);
std::vector<Mat4> ReedPlacements();
std::vector<Mat4> GrassPlacements(bool upper);

// Where floating leaf cluster k (0..6) lies on the river, clear of the duck loops; its leaves
// spread up to kFloatingLeafSpread from there.
Vec3 FloatingLeafSpot(int k);
constexpr float kFloatingLeafSpread = 10.0f;

// Entry builders.
std::vector<ArtEntry> BuildStaticMeshes();
std::vector<ArtEntry> BuildSkinnedModels();
std::vector<ArtEntry> BuildTracks();
ArtEntry BuildCollision();
std::vector<std::string> StaticTextureNames();
std::vector<std::string> SkinnedTextureNames();

// Camera flights: eye and target per key for flight k (0..14).
struct CameraKey {
    Vec3 eye, target;
};
std::vector<CameraKey> CameraFlight(int k);

}  // namespace scene
