// The rigid-skinned models and their clips: the duck, the reeds and three trees, with the
// trees' leaf cards.
#include <algorithm>
#include <functional>

#include "scene_internal.h"

namespace scene {

namespace {

struct Bone {
    int parent;  // -1 for the root; always lower than the bone's own index
    Vec3 pivot;  // rest position of the joint in model space
};

// Local motion of every bone in one frame: rotation about its pivot, and an offset of the root.
struct FramePose {
    std::vector<Mat4> rotation;
    Vec3 rootOffset;
};

class SkinBuilder {
  public:
    std::vector<Bone> bones;

    int AddBone(int parent, Vec3 pivot) {
        bones.push_back({parent, pivot});
        return int(bones.size() - 1);
    }
    uint32_t Vertex(int bone, Vec3 p, float u, float v) {
        m_bone.push_back(uint8_t(bone));
        m_pos.push_back(p);
        m_uv.push_back({u, v});
        return uint32_t(m_pos.size() - 1);
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
        Vec3 n = Cross(m_pos[b] - m_pos[a], m_pos[c] - m_pos[a]);
        if (Dot(n, outward) < 0) std::swap(b, c);
        m_idx.insert(m_idx.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
    }
    void DoubleTri(uint32_t a, uint32_t b, uint32_t c) {
        m_idx.insert(m_idx.end(), {uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(a), uint16_t(c), uint16_t(b)});
    }
    // An ellipsoid (radii along the axes of 'orient'), texture rectangle {u0, v0, u1, v1}:
    // wrapped round it, or (side) projected from the side with the front at u0 and the top at v0.
    void Ellipsoid(int bone, Vec3 c, Vec3 r, int seg, int rings, const float rect[4], const Mat4& orient = Mat4(),
                   bool side = false) {
        uint32_t base = uint32_t(m_pos.size());
        for (int j = 0; j <= rings; ++j) {
            float t = float(j) / float(rings), el = -kPi / 2 + kPi * t;
            for (int i = 0; i <= seg; ++i) {
                float s = float(i) / float(seg), a = 2 * kPi * s;
                Vec3 l{std::cos(el) * std::cos(a) * r.x, std::sin(el) * r.y, std::cos(el) * std::sin(a) * r.z};
                float u = side ? 0.5f - l.z / (2 * r.z) : s, v = side ? 0.5f - l.y / (2 * r.y) : 1 - t;
                Vertex(bone, TransformPoint(l, orient) + c, rect[0] + (rect[2] - rect[0]) * u,
                       rect[1] + (rect[3] - rect[1]) * v);
            }
        }
        uint32_t row = uint32_t(seg + 1);
        for (int j = 0; j < rings; ++j)
            for (int i = 0; i < seg; ++i) {
                uint32_t a = base + uint32_t(j) * row + uint32_t(i);
                Vec3 out = (m_pos[a] + m_pos[a + row + 1]) * 0.5f - c;
                if (j > 0) Tri(a, a + 1, a + row + 1, out);
                if (j < rings - 1) Tri(a, a + row + 1, a + row, out);
            }
    }
    // A tapered tube from p0 to p1 with a closed far end; bark-like coordinates.
    void Tube(int bone, Vec3 p0, Vec3 p1, float r0, float r1, int seg, float vStart, float vScale) {
        Vec3 axis = Normalize(p1 - p0);
        Vec3 side = Normalize(Cross(std::fabs(axis.y) < 0.95f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}, axis));
        Vec3 up = Cross(axis, side);
        float len = Length(p1 - p0);
        uint32_t base = uint32_t(m_pos.size());
        for (int j = 0; j <= 1; ++j) {
            Vec3 c = j ? p1 : p0;
            float r = j ? r1 : r0;
            for (int i = 0; i <= seg; ++i) {
                float a = 2 * kPi * float(i) / float(seg);
                Vec3 p = c + side * (std::cos(a) * r) + up * (std::sin(a) * r);
                Vertex(bone, p, float(i) / float(seg) * 2, vStart + (j ? len : 0) / vScale);
            }
        }
        uint32_t row = uint32_t(seg + 1);
        for (int i = 0; i < seg; ++i) {
            uint32_t a = base + uint32_t(i);
            Vec3 out = (m_pos[a] + m_pos[a + row + 1]) * 0.5f - (p0 + p1) * 0.5f;
            Tri(a, a + 1, a + row + 1, out);
            Tri(a, a + row + 1, a + row, out);
        }
        uint32_t tip = Vertex(bone, p1 + axis * (r1 * 0.5f), 0.5f, vStart + len / vScale);
        for (int i = 0; i < seg; ++i) Tri(base + row + uint32_t(i), base + row + uint32_t(i) + 1, tip, axis);
    }
    // A limb: one continuous tube through its rings, its cross-section frame carried along the
    // centre line so neither the surface nor the bark coordinates twist or break at a joint.
    // Neighbouring rings of different bones are joined by faces that stretch as the bones turn
    // instead of cracking open. A last ring of radius 0 ends the limb in a point. 'bulge', when
    // given, scales the radius by ring and angle (the buttresses at a trunk's foot).
    struct Ring {
        Vec3 c;
        float r;
        int bone;
    };
    void Limb(const std::vector<Ring>& rings, int seg, float uRepeat, float vStart, float vScale,
              const std::function<float(size_t, float)>& bulge = nullptr) {
        size_t n = rings.size();
        std::vector<uint32_t> first(n);
        Vec3 t0 = Normalize(rings[1].c - rings[0].c);
        Vec3 side = Normalize(Cross(std::fabs(t0.y) < 0.95f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}, t0));
        float v = vStart;
        for (size_t j = 0; j < n; ++j) {
            const Ring& ring = rings[j];
            Vec3 tangent = Normalize(rings[j + 1 < n ? j + 1 : j].c - rings[j > 0 ? j - 1 : 0].c);
            side = Normalize(side - tangent * Dot(side, tangent));
            Vec3 up = Cross(tangent, side);
            if (j > 0) v += Length(ring.c - rings[j - 1].c) / vScale;
            first[j] = uint32_t(m_pos.size());
            if (ring.r <= 0) {
                Vertex(ring.bone, ring.c, uRepeat * 0.5f, v);
                continue;
            }
            for (int i = 0; i <= seg; ++i) {
                float a = 2 * kPi * float(i) / float(seg);
                float r = ring.r * (bulge ? bulge(j, a) : 1.0f);
                Vertex(ring.bone, ring.c + side * (std::cos(a) * r) + up * (std::sin(a) * r),
                       uRepeat * float(i) / float(seg), v);
            }
        }
        for (size_t j = 0; j + 1 < n; ++j) {
            Vec3 mid = (rings[j].c + rings[j + 1].c) * 0.5f;
            for (int i = 0; i < seg; ++i) {
                uint32_t a = first[j] + uint32_t(i), b = first[j + 1] + uint32_t(i);
                if (rings[j + 1].r <= 0) {
                    Tri(a, a + 1, first[j + 1], (m_pos[a] + m_pos[a + 1]) * 0.5f - rings[j].c);
                    continue;
                }
                Vec3 out = (m_pos[a] + m_pos[b + 1]) * 0.5f - mid;
                Tri(a, a + 1, b + 1, out);
                Tri(a, b + 1, b, out);
            }
        }
    }
    size_t VertexCount() const { return m_pos.size(); }
    const Vec3& Position(size_t i) const { return m_pos[i]; }
    uint8_t BoneOf(size_t i) const { return m_bone[i]; }

    std::vector<uint8_t> Serialize() const {
        Writer w;
        w.U16(6);
        w.U16(1);
        w.U16(uint16_t(m_pos.size()));
        w.U16(uint16_t(m_idx.size() / 3));
        w.U8(1);
        w.U8(uint8_t(bones.size()));
        for (uint8_t b : m_bone) w.U8(b);
        for (size_t i = 0; i < m_pos.size(); ++i) w.V3(m_pos[i] - bones[m_bone[i]].pivot);
        for (size_t i = 0; i < m_pos.size(); ++i) w.F32(1.0f);
        for (auto& uv : m_uv) {
            w.F32(uv[0]);
            w.F32(uv[1]);
        }
        for (uint16_t i : m_idx) w.U16(i);
        return std::move(w.Data());
    }

  private:
    std::vector<uint8_t> m_bone;
    std::vector<Vec3> m_pos;
    std::vector<std::array<float, 2>> m_uv;
    std::vector<uint16_t> m_idx;
};

// Bone matrices of one frame: each carries a vertex from its bone's space into model space.
std::vector<Mat4> BoneMatrices(const std::vector<Bone>& bones, const FramePose& pose) {
    std::vector<Mat4> world(bones.size()), out(bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
        Vec3 pv = bones[b].pivot;
        Mat4 local = Translation(pv * -1.0f) * pose.rotation[b] * Translation(pv);
        world[b] = bones[b].parent < 0 ? local * Translation(pose.rootOffset) : local * world[size_t(bones[b].parent)];
        out[b] = Translation(pv) * world[b];
    }
    return out;
}

std::vector<uint8_t> AnimBytes(const std::vector<Bone>& bones, int frames,
                               const std::function<FramePose(int)>& poseAt) {
    Writer w;
    w.U16(5);
    w.U16(1);
    w.U16(uint16_t(bones.size()));
    w.U16(uint16_t(frames));
    for (int f = 0; f < frames; ++f)
        for (const Mat4& m : BoneMatrices(bones, poseAt(f))) w.M44(m);
    return std::move(w.Data());
}

FramePose RestPose(size_t bones) { return {std::vector<Mat4>(bones), {0, 0, 0}}; }

// ---- duck ----
// Model space: +z forward, y up, waterline at y = 0, about one unit long (the scene scales it
// by 30). Texture atlas of "duck.tga": head and neck in u 0..0.25 (a light ring at the
// bottom), beak (above) and feet (below v 0.85) in u 0.25..0.31, the body seen from the side in u 0.31..1 (breast at
// the left, tail at the right, belly at the bottom, the blue wing patch near u 0.65, v 0.44).

enum DuckBone { kBody, kNeck, kHead, kBeak, kTail, kWingL, kTipL, kWingR, kTipR, kLegL, kFootL, kLegR, kFootR };

SkinBuilder DuckSkin() {
    SkinBuilder s;
    s.AddBone(-1, {0, 0.05f, 0.02f});            // body
    s.AddBone(kBody, {0, 0.2f, 0.26f});          // neck
    s.AddBone(kNeck, {0, 0.33f, 0.33f});         // head
    s.AddBone(kHead, {0, 0.34f, 0.42f});         // beak
    s.AddBone(kBody, {0, 0.12f, -0.32f});        // tail
    s.AddBone(kBody, {-0.13f, 0.2f, 0.06f});     // left wing
    s.AddBone(kWingL, {-0.16f, 0.2f, -0.16f});   // left wing tip
    s.AddBone(kBody, {0.13f, 0.2f, 0.06f});      // right wing
    s.AddBone(kWingR, {0.16f, 0.2f, -0.16f});    // right wing tip
    s.AddBone(kBody, {-0.08f, -0.04f, -0.04f});  // left leg
    s.AddBone(kLegL, {-0.07f, -0.17f, -0.05f});  // left foot
    s.AddBone(kBody, {0.08f, -0.04f, -0.04f});   // right leg
    s.AddBone(kLegR, {0.07f, -0.17f, -0.05f});   // right foot
    const float body[4] = {0.31f, 0, 1, 1}, neck[4] = {0.02f, 0.45f, 0.23f, 1}, head[4] = {0.02f, 0.05f, 0.23f, 0.8f},
                beak[4] = {0.26f, 0.1f, 0.3f, 0.8f}, wing[4] = {0.45f, 0.3f, 0.85f, 0.62f},
                tail[4] = {0.86f, 0.2f, 1, 0.6f}, feet[4] = {0.26f, 0.88f, 0.3f, 0.98f};
    s.Ellipsoid(kBody, {0, 0.07f, 0}, {0.2f, 0.15f, 0.4f}, 12, 8, body, Mat4(), true);
    s.Ellipsoid(kNeck, {0, 0.25f, 0.28f}, {0.07f, 0.1f, 0.07f}, 8, 5, neck, RotationX(0.4f));
    s.Ellipsoid(kHead, {0, 0.36f, 0.35f}, {0.08f, 0.085f, 0.11f}, 10, 6, head);
    s.Ellipsoid(kBeak, {0, 0.335f, 0.47f}, {0.04f, 0.018f, 0.07f}, 8, 4, beak);
    s.Ellipsoid(kTail, {0, 0.13f, -0.4f}, {0.09f, 0.035f, 0.11f}, 8, 4, tail, RotationX(0.35f), true);
    for (int side : {-1, 1}) {
        float x = float(side);
        int w = side < 0 ? kWingL : kWingR, t = side < 0 ? kTipL : kTipR;
        int leg = side < 0 ? kLegL : kLegR, foot = side < 0 ? kFootL : kFootR;
        s.Ellipsoid(w, {x * 0.165f, 0.17f, -0.03f}, {0.035f, 0.075f, 0.19f}, 8, 5, wing, RotationX(0.15f), true);
        s.Ellipsoid(t, {x * 0.16f, 0.19f, -0.24f}, {0.03f, 0.05f, 0.13f}, 8, 4, tail, RotationX(0.2f), true);
        // the legs reach down under the body, the webbed feet well below the waterline
        s.Ellipsoid(leg, {x * 0.075f, -0.105f, -0.045f}, {0.02f, 0.07f, 0.02f}, 6, 4, feet);
        s.Ellipsoid(foot, {x * 0.07f, -0.18f, -0.02f}, {0.045f, 0.01f, 0.055f}, 6, 3, feet);
    }
    return s;
}

FramePose DuckSwim(const SkinBuilder& s, int f) {
    FramePose p = RestPose(s.bones.size());
    float a = 2 * kPi * float(f) / 10.0f;
    p.rootOffset = {0, 0.012f * std::sin(a), 0};
    p.rotation[kBody] = RotationX(0.03f * std::sin(a + 0.6f));
    p.rotation[kNeck] = RotationX(0.06f * std::sin(a));
    p.rotation[kTail] = RotationY(0.12f * std::sin(a));
    p.rotation[kLegL] = RotationX(0.45f * std::sin(a));
    p.rotation[kLegR] = RotationX(0.45f * std::sin(a + kPi));
    p.rotation[kFootL] = RotationX(0.4f * std::sin(a + 1.0f));
    p.rotation[kFootR] = RotationX(0.4f * std::sin(a + 1.0f + kPi));
    return p;
}

FramePose DuckSplash(const SkinBuilder& s, int f) {
    FramePose p = RestPose(s.bones.size());
    float t = float(f) / 21.0f, env = std::sin(kPi * t) * std::sin(kPi * t);
    float beat = std::sin(2 * kPi * 3 * t);
    float wing = env * (1.2f + 0.8f * beat), tip = env * 0.6f * std::sin(2 * kPi * 3 * t - 0.8f);
    p.rootOffset = {0, 0.05f * env, 0};
    p.rotation[kBody] = RotationX(-0.4f * env);
    p.rotation[kNeck] = RotationX(-0.25f * env);
    p.rotation[kWingL] = RotationZ(-wing);
    p.rotation[kTipL] = RotationZ(-tip);
    p.rotation[kWingR] = RotationZ(wing);
    p.rotation[kTipR] = RotationZ(tip);
    // the feet tread water under the raised breast
    p.rotation[kLegL] = RotationX(env * (0.4f + 0.5f * std::sin(2 * kPi * 4 * t)));
    p.rotation[kLegR] = RotationX(env * (0.4f + 0.5f * std::sin(2 * kPi * 4 * t + kPi)));
    return p;
}

FramePose DuckDive(const SkinBuilder& s, int f) {
    FramePose p = RestPose(s.bones.size());
    float t = float(f) / 40.0f, env = 0.5f - 0.5f * std::cos(2 * kPi * t);
    p.rootOffset = {0, -0.1f * env, 0};
    p.rotation[kBody] = RotationX(1.5f * env);  // nose down, tail up
    p.rotation[kNeck] = RotationX(0.3f * env);
    p.rotation[kTail] = RotationX(-0.3f * env);
    // the legs hang from the tipped body and paddle under the surface
    float kick = env * std::sin(2 * kPi * 4 * t);
    p.rotation[kLegL] = RotationX(-1.5f * env + 0.5f * kick);
    p.rotation[kLegR] = RotationX(-1.5f * env - 0.5f * kick);
    return p;
}

// ---- trees ----

struct TreeShape {
    int trunkSegments, branches, cards;
    float trunkHeight, baseRadius, branchFrom, branchLength, minElevation, maxElevation;
    float bend;      // how far the trunk wanders from straight, in units at its top
    float droop;     // how much the outer limbs bend down (negative: up)
    float cardSize;  // leaf card edge
    uint32_t seed;
};

struct TreeModel {
    SkinBuilder skin;
    std::vector<int> depth;    // 0 trunk, 1 inner branch, 2 outer branch
    std::vector<float> phase;  // per bone, for the sway
    // places where leaves grow: a stretch of limb and the bone that carries it
    struct Twig {
        Vec3 from, to;
        int bone;
    };
    std::vector<Twig> twigs;
    Vec3 crown;  // middle of the crown, which the leaf cards face away from
};

TreeModel BuildTree(const TreeShape& t) {
    TreeModel m;
    Rng rng(t.seed);
    SkinBuilder& s = m.skin;
    using Ring = SkinBuilder::Ring;
    const float segLen = t.trunkHeight / float(t.trunkSegments);
    const float top = t.trunkHeight * 1.22f;  // the leader runs on into the crown to a point
    const float ph1 = rng.Range(0, 2 * kPi), ph2 = rng.Range(0, 2 * kPi);
    auto centre = [&](float h) {
        float k = std::max(h, 0.0f) / t.trunkHeight;
        return Vec3{t.bend * k * std::sin(2.2f * k + ph1), h, t.bend * k * std::sin(1.7f * k + ph2)};
    };
    auto trunkRadius = [&](float h) {
        float k = std::clamp(h / top, 0.0f, 1.0f);
        // a slender taper with a modest flare at the roots
        return t.baseRadius * (std::pow(1 - k, 1.1f) * 0.9f + 0.1f * (1 - k)) *
               (1 + 0.38f * std::exp(-std::max(h, 0.0f) / 10));
    };
    for (int i = 0; i < t.trunkSegments; ++i) {
        s.AddBone(i - 1, i == 0 ? Vec3{0, 0, 0} : centre(segLen * float(i)));
        m.depth.push_back(0);
        m.phase.push_back(rng.Range(0, 2 * kPi));
    }
    // The trunk: dense rings at the foot, where the buttresses spread, then even ones.
    std::vector<Ring> trunk;
    std::vector<float> heights = {-10, 0, 5, 11, 19, 30, 45};
    for (float h = 45 + segLen / 3; h < top - 1; h += segLen / 3) heights.push_back(h);
    heights.push_back(top);
    for (float h : heights) {
        int bone = std::clamp(int(h / segLen), 0, t.trunkSegments - 1);
        trunk.push_back({centre(h), h >= top ? 0.0f : trunkRadius(h), bone});
    }
    const float lobePhase = rng.Range(0, 2 * kPi);
    auto buttress = [&](size_t ring, float a) {
        float h = heights[ring];
        float lobe = std::pow(std::max(0.0f, std::cos(5 * a + lobePhase + 0.6f * std::sin(3 * a))), 3.0f);
        return 1 + 0.3f * lobe * std::exp(-std::max(h, 0.0f) / 9);
    };
    s.Limb(trunk, 14, 2, 0, 120, buttress);

    Vec3 crownSum{0, 0, 0};
    const float golden = 2.39996f;
    for (int k = 0; k < t.branches; ++k) {
        float f = (float(k) + 0.5f) / float(t.branches);
        float h = t.branchFrom + (t.trunkHeight - t.branchFrom) * f + rng.Range(-8, 8);
        int trunkBone = std::min(t.trunkSegments - 1, int(h / segLen));
        float az = golden * float(k) + rng.Range(-0.35f, 0.35f);
        float el = t.minElevation + (t.maxElevation - t.minElevation) * f + rng.Range(-0.12f, 0.12f);
        float len = t.branchLength * (1.15f - 0.5f * f) * rng.Range(0.8f, 1.15f);
        Vec3 dir{std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)};
        Vec3 p0 = centre(h);
        Vec3 p1 = p0 + dir * (len * 0.5f);
        Vec3 dir2 = Normalize(dir + Vec3{rng.Range(-0.25f, 0.25f), -t.droop, rng.Range(-0.25f, 0.25f)});
        Vec3 p2 = p1 + dir2 * (len * 0.5f);
        float r = trunkRadius(h) * 0.55f * (1.0f - 0.35f * f);
        int inner = s.AddBone(trunkBone, p0);
        int outer = s.AddBone(inner, p1);
        m.depth.insert(m.depth.end(), {1, 2});
        m.phase.push_back(rng.Range(0, 2 * kPi));
        m.phase.push_back(rng.Range(0, 2 * kPi));
        // one tube from inside the trunk to a pointed tip along a smooth curve through the elbow
        // (no kink), wandering a little on the way; the outer half sags
        Vec3 sag = Vec3{0, -t.droop * len * 0.08f, 0};
        const Vec3 control = p1 * 2.0f - (p0 + p2) * 0.5f;
        auto curve = [&](float u) {
            const float k = std::clamp(2 * u - 1, 0.0f, 1.0f);
            return p0 * ((1 - u) * (1 - u)) + control * (2 * u * (1 - u)) + p2 * (u * u) + sag * (k * k * (3 - 2 * k));
        };
        std::vector<Ring> limb;
        for (float u : {0.0f, 0.12f, 0.25f, 0.38f, 0.5f, 0.62f, 0.75f, 0.88f}) {
            // one draw per statement, so the order of the draws is fixed
            const float wx = rng.Range(-1.0f, 1.0f), wy = rng.Range(-1.0f, 1.0f), wz = rng.Range(-1.0f, 1.0f);
            const Vec3 wobble = Vec3{wx, wy, wz} * (0.015f * len * std::sin(kPi * u));
            limb.push_back({curve(u) + wobble, r * (1.0f - 0.8f * u), u < 0.5f ? inner : outer});
        }
        limb.push_back({p2, 0, outer});
        s.Limb(limb, 7, 1, 0, 60);
        m.twigs.push_back({p1, p2, outer});
        m.twigs.push_back({Lerp(p0, p1, 0.5f), p1, inner});
        crownSum = crownSum + p2;
        // side twigs off the outer half, tapering to points
        for (float at : {0.4f, 0.75f}) {
            Vec3 base = curve(0.5f + 0.5f * at);
            Vec3 side = Normalize(Cross(dir2, Vec3{0, 1, 0}) * (rng.Unit() < 0.5f ? -1.0f : 1.0f) + Vec3{0, 0.35f, 0} +
                                  dir2 * 0.4f);
            float tl = len * rng.Range(0.22f, 0.32f), tr = r * 0.6f * (1 - 0.7f * at) * 0.7f;
            Vec3 end = base + side * tl;
            s.Limb({{base - side * tr, tr, outer}, {Lerp(base, end, 0.5f), tr * 0.55f, outer}, {end, 0, outer}}, 4, 1,
                   0, 60);
            m.twigs.push_back({Lerp(base, end, 0.3f), end, outer});
        }
    }
    m.crown = crownSum * (1.0f / float(t.branches));
    m.crown.y = std::min(m.crown.y, t.trunkHeight * 0.95f);
    return m;
}

// Sway: every frequency is a whole number of cycles per clip, so the clip loops seamlessly.
FramePose TreeSway(const TreeModel& m, int f, int frames, bool wind) {
    FramePose p = RestPose(m.skin.bones.size());
    float t = float(f) / float(frames);
    for (size_t b = 0; b < m.skin.bones.size(); ++b) {
        float amp = m.depth[b] == 0 ? (wind ? 0.010f : 0.003f)
                                    : (m.depth[b] == 1 ? (wind ? 0.05f : 0.015f) : (wind ? 0.08f : 0.025f));
        float k1 = wind ? 4.0f : 2.0f, k2 = wind ? 5.0f : 3.0f;
        float ph = m.phase[b];
        float ax = amp * std::sin(2 * kPi * k1 * t + ph);
        float az = amp * 0.8f * std::sin(2 * kPi * k2 * t + ph * 1.7f);
        if (wind) az += m.depth[b] == 0 ? 0.006f : 0.03f;  // a steady lean away from the wind
        p.rotation[b] = RotationX(ax) * RotationZ(az);
    }
    return p;
}

// The turn and size the saver itself gives leaf card k before the card's own matrix.
Mat4 CardTurn(int k) {
    float a = float(k);
    return RotationZ(a) * RotationX(a) * RotationY(a);
}
float CardScale(int k) { return std::sin(0.737f * float(k)) + 0.5f; }

std::vector<uint8_t> LeafCardBytes(const TreeModel& m, int cards, float cardSize, uint32_t seed) {
    Rng rng(seed);
    Writer w;
    w.U32(uint32_t(cards));
    std::vector<uint8_t> bones;
    std::vector<Vec3> where;
    Vec3 middle{0, 0, 0};
    for (int k = 0; k < cards; ++k) {
        const TreeModel::Twig& twig = m.twigs[size_t(rng.Next()) % m.twigs.size()];
        Vec3 pos = Lerp(twig.from, twig.to, rng.Range(0.2f, 1.0f));
        pos = pos + Normalize(pos - m.crown) * rng.Range(0, 18);
        where.push_back(pos);
        bones.push_back(uint8_t(twig.bone));
        middle = middle + pos * (1.0f / float(cards));
    }
    for (int k = 0; k < cards; ++k) {
        Vec3 pos = where[size_t(k)];
        // Mostly outwards from the crown's middle, turned aside at random; the lower cards tip
        // down towards a viewer under the crown, and none lies flat, which would show its edge,
        // smeared, to every level view.
        Vec3 radial = pos - middle;
        float az = std::atan2(radial.z, radial.x) + rng.Range(-1.0f, 1.0f);
        float el = radial.y < 0 ? rng.Range(-1.05f, -0.2f) : rng.Range(-0.35f, 0.5f);
        Vec3 out{std::cos(az) * std::cos(el), std::sin(el), std::sin(az) * std::cos(el)};
        // The card's front is its -z side: it faces out of the crown, at a random turn about
        // that direction. The saver's own turn and size of this card are undone first, so every
        // card shows its face to a viewer outside the crown instead of its edge.
        Vec3 inward = out * -1.0f;
        Vec3 up = Normalize(Vec3{0, 1, 0} - inward * Dot(Vec3{0, 1, 0}, inward));
        if (Length(up) < 0.5f) up = {1, 0, 0};
        Vec3 right = Cross(up, inward);
        // The picture's top stays roughly up, so its sprigs, lit from above, are lit from above in
        // the crown too; a card the saver sizes negatively is turned half round by it, so it is
        // turned half round here first.
        float spin = rng.Range(-0.35f, 0.35f) + (CardScale(k) < 0 ? kPi : 0.0f), cs = std::cos(spin),
              sn = std::sin(spin);
        Vec3 x = right * cs + up * sn, y = up * cs - right * sn;
        Mat4 face;
        const Vec3 rows[3] = {x, y, inward};
        for (int r = 0; r < 3; ++r) {
            face.m[r][0] = rows[r].x;
            face.m[r][1] = rows[r].y;
            face.m[r][2] = rows[r].z;
        }
        float size = cardSize * rng.Range(0.8f, 1.2f);
        float undo = CardScale(k);
        if (std::fabs(undo) < 1e-4f) undo = 1e-4f;
        Mat4 turn = CardTurn(k), unturn;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) unturn.m[r][c] = turn.m[c][r];
        // a negative size only turns the card half round in its own plane
        float sz = size / std::fabs(undo);
        w.M44(unturn * Scaling(sz, sz, sz) * face * Translation(pos - m.skin.bones[bones[size_t(k)]].pivot));
    }
    for (uint8_t b : bones) w.U8(b);
    return std::move(w.Data());
}

// ---- reeds ----

SkinBuilder ReedSkin() {
    SkinBuilder s;
    Rng rng(61);
    s.AddBone(-1, {0, 0, 0});
    for (int g = 0; g < 5; ++g) {
        float a = 2 * kPi * float(g) / 5.0f;
        Vec3 base{std::cos(a) * 6, 0, std::sin(a) * 6};
        int b = s.AddBone(0, base);
        for (int k = 0; k < 4; ++k) {
            // a curved blade of four segments, visible from both sides
            float h = rng.Range(58, 100), lean = rng.Range(0.08f, 0.3f), dirA = rng.Range(0, 2 * kPi);
            Vec3 root = base + Vec3{rng.Range(-4, 4), -4, rng.Range(-4, 4)};
            Vec3 out{std::cos(dirA), 0, std::sin(dirA)};
            Vec3 side{-out.z, 0, out.x};
            float width = rng.Range(1.6f, 2.6f);
            uint32_t prev[2] = {0, 0};
            for (int j = 0; j <= 4; ++j) {
                float t = float(j) / 4.0f;
                Vec3 c = root + Vec3{0, h * t, 0} + out * (h * lean * t * t);
                float wdt = width * (1 - 0.85f * t);
                float v = 1 - 0.85f * t;
                uint32_t l = s.Vertex(b, c - side * wdt, 0, v), r = s.Vertex(b, c + side * wdt, 1, v);
                if (j > 0) {
                    s.DoubleTri(prev[0], prev[1], r);
                    s.DoubleTri(prev[0], r, l);
                }
                prev[0] = l;
                prev[1] = r;
            }
        }
        // a stiff stalk with a cattail head (the top eighth of the texture): a rounded velvety
        // cylinder, and the bare spike above it
        float h = rng.Range(78, 98);
        Vec3 root = base + Vec3{0, -4, 0}, top = base + Vec3{rng.Range(-6, 6), h, rng.Range(-6, 6)};
        s.Tube(b, root, top, 0.9f, 0.6f, 4, 0.2f, h / 0.7f);
        Vec3 axis = Normalize(top - root);
        const float along[8] = {-0.5f, 0, 1.5f, 5, 9, 12, 13.2f, 13.8f},
                    radius[8] = {0.6f, 1.5f, 2.0f, 2.2f, 2.15f, 1.8f, 0.9f, 0.35f};
        std::vector<SkinBuilder::Ring> head;
        for (int j = 0; j < 8; ++j) head.push_back({top + axis * along[j], radius[j], b});
        s.Limb(head, 8, 1, 0.004f, 13.8f / 0.118f);
        s.Limb({{top + axis * 13.5f, 0.3f, b}, {top + axis * 16.5f, 0.18f, b}, {top + axis * 20.0f, 0, b}}, 4, 1, 0.3f,
               60);
    }
    return s;
}

FramePose ReedSway(const SkinBuilder& s, int f) {
    FramePose p = RestPose(s.bones.size());
    float t = float(f) / 200.0f;
    for (size_t b = 1; b < s.bones.size(); ++b) {
        float ph = float(b) * 1.9f;
        p.rotation[b] = RotationX(0.05f * std::sin(2 * kPi * 2 * t + ph)) *
                        RotationZ(0.04f * std::sin(2 * kPi * 3 * t + ph * 0.7f));
    }
    return p;
}

// tree01: tall with many limbs (not shown); tree02: a broad spreading crown on a stout trunk;
// tree03: narrow and upright on a slimmer, wandering trunk.
const TreeShape kTree01 = {4, 17, 97, 380, 15, 150, 170, 0.5f, 1.15f, 14, 0.1f, 60, 101};
const TreeShape kTree02 = {4, 11, 106, 290, 13.5f, 130, 175, 0.25f, 0.95f, 18, 0.3f, 64, 202};
const TreeShape kTree03 = {3, 11, 70, 340, 10.5f, 185, 125, 0.8f, 1.3f, 30, -0.15f, 58, 303};

}  // namespace

std::vector<ArtEntry> BuildSkinnedModels() {
    std::vector<ArtEntry> out;
    SkinBuilder duck = DuckSkin();
    out.push_back({"duck.skin", duck.Serialize()});
    out.push_back({"duck_plavat.anim", AnimBytes(duck.bones, 10, [&](int f) { return DuckSwim(duck, f); })});
    out.push_back({"duck_nirok.anim", AnimBytes(duck.bones, 40, [&](int f) { return DuckDive(duck, f); })});
    out.push_back({"duck_pleskanie.anim", AnimBytes(duck.bones, 21, [&](int f) { return DuckSplash(duck, f); })});

    SkinBuilder reed = ReedSkin();
    out.push_back({"kamish.skin", reed.Serialize()});
    out.push_back({"kamish_stay.anim", AnimBytes(reed.bones, 200, [&](int f) { return ReedSway(reed, f); })});

    struct Named {
        const char* name;
        const TreeShape* shape;
    };
    for (const Named& n : {Named{"tree01", &kTree01}, Named{"tree02", &kTree02}, Named{"tree03", &kTree03}}) {
        TreeModel m = BuildTree(*n.shape);
        std::string base = n.name;
        out.push_back({base + ".skin", m.skin.Serialize()});
        out.push_back(
            {base + "_stay.anim", AnimBytes(m.skin.bones, 300, [&](int f) { return TreeSway(m, f, 300, false); })});
        out.push_back(
            {base + "_wind.anim", AnimBytes(m.skin.bones, 300, [&](int f) { return TreeSway(m, f, 300, true); })});
        out.push_back({base + ".linkanim", LeafCardBytes(m, n.shape->cards, n.shape->cardSize, n.shape->seed + 7)});
    }
    return out;
}

std::vector<std::string> SkinnedTextureNames() {
    return {"duck.tga", "kamish.tga", "bark02.tga", "bark03.tga", "Leaves02.tga", "Leaves03.tga", "grass.tga"};
}

}  // namespace scene
