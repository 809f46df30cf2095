// Recorded transforms: the fifteen camera flights, the three duck loops and the placement
// lists of trees, reeds and grass.
#include <algorithm>
#include <cstdio>

#include "scene_internal.h"

namespace scene {

namespace {

constexpr int kCameraKeys = 1001;
constexpr int kDuckKeys = 1000;

// Catmull-Rom through control points spread evenly over the keys, ends mirrored.
Vec3 Spline(const std::vector<Vec3>& p, float t) {
    int n = int(p.size()) - 1;
    float s = std::clamp(t, 0.0f, 1.0f) * float(n);
    int i = std::min(int(s), n - 1);
    float u = s - float(i);
    auto at = [&](int k) {
        if (k < 0) return p[0] * 2.0f - p[1];
        if (k > n) return p[size_t(n)] * 2.0f - p[size_t(n - 1)];
        return p[size_t(k)];
    };
    Vec3 p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    float u2 = u * u, u3 = u2 * u;
    return (p1 * 2.0f + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * u3) *
           0.5f;
}

struct Flight {
    std::vector<Vec3> eye, target;
};

// Keys 0..500 are what is shown; the rest carries on in the same manner.
const Flight kFlights[15] = {
    // 1: up the ducks' river
    {{{120.13f, 105.07f, -407.91f}, {100, 92, -350}, {80, 82, -290}, {65, 78, -230}, {55, 80, -170}},
     {{70, 18, -260}, {60, 18, -200}, {55, 17, -140}, {50, 18, -80}, {45, 20, -20}}},
    // 2: towards the upper waterfall
    {{{222, 98, -470}, {232, 91, -515}, {238, 86, -560}, {238, 88, -600}, {234, 94, -650}},
     {{318, 80, -585}, {318, 78, -589}, {318, 76, -590}, {316, 75, -592}, {314, 78, -594}}},
    // 3: down onto the lower waterfall and its pool from high on the north lawn
    {{{215, 150, 790}, {232, 142, 765}, {248, 134, 740}, {262, 128, 715}, {272, 124, 690}},
     {{318, 48, 622}, {318, 47, 621}, {318, 46, 620}, {317, 46, 619}, {316, 47, 618}}},
    // 4: low over the river to the bridge
    {{{40, 50, 40}, {55, 52, 90}, {70, 54, 135}, {80, 57, 165}, {85, 60, 185}},
     {{65, 52, 260}, {65, 50, 270}, {70, 50, 280}, {75, 52, 290}, {80, 55, 300}}},
    // 5: puddles on the west path
    {{{-95, 86, -480}, {-102, 81, -425}, {-105, 76, -370}, {-115, 75, -320}, {-118, 78, -270}},
     {{-155, 36, -380}, {-160, 36, -350}, {-162, 36, -330}, {-162, 37, -300}, {-155, 37, -250}}},
    // 6: through the east grove at the height of the trunks
    {{{330, 75, -360}, {340, 74, -290}, {350, 74, -220}, {355, 75, -150}, {355, 76, -80}},
     {{520, 95, -250}, {525, 98, -180}, {530, 100, -110}, {530, 98, -40}, {525, 96, 30}}},
    // 7: along the west trees
    {{{-190, 105, 300}, {-205, 112, 360}, {-220, 118, 420}, {-230, 122, 480}, {-235, 125, 540}},
     {{-360, 205, 340}, {-365, 210, 410}, {-370, 208, 480}, {-370, 204, 540}, {-370, 200, 600}}},
    // 8: round the stone bowl, a good part of the way round it
    {{{-157.5f, 86, -232.3f},
      {-111.4f, 84, -166.5f},
      {-137.8f, 83, -82.8f},
      {-213.3f, 84, -55.1f},
      {-287.3f, 86, -102.5f}},
     {{-205, 52, -150}, {-205, 52, -150}, {-205, 52, -150}, {-205, 52, -150}, {-205, 52, -150}}},
    // 9: high over the river from the north, the bridge ahead
    {{{60, 232, 760}, {62, 222, 690}, {64, 212, 620}, {66, 204, 550}, {66, 198, 490}},
     {{65, 30, 250}, {65, 35, 190}, {65, 40, 140}, {65, 40, 100}, {65, 35, 50}}},
    // 10: puddles on the east lawn
    {{{330, 92, -110}, {322, 86, -60}, {312, 82, -15}, {300, 82, 30}, {290, 84, 80}},
     {{262, 36, 20}, {258, 36, 16}, {250, 36, 40}, {236, 36, 110}, {228, 36, 160}}},
    // 11: low beside the ducks
    {{{10, 48, -60}, {30, 47, -10}, {55, 46, 40}, {80, 47, 85}, {100, 48, 125}},
     {{80, 16, 60}, {85, 16, 110}, {85, 16, 150}, {80, 16, 190}, {70, 18, 230}}},
    // 12: from the east lawn across the river
    {{{302, 116, 380}, {298, 115, 430}, {294, 114, 480}, {290, 114, 530}, {287, 115, 565}},
     {{-120, 70, 420}, {-130, 72, 460}, {-140, 74, 500}, {-150, 76, 540}, {-160, 78, 580}}},
    // 13: the bridge from the east path
    {{{330, 72, 420}, {315, 76, 380}, {300, 80, 345}, {290, 84, 320}, {283, 88, 305}},
     {{65, 55, 250}, {60, 55, 250}, {55, 55, 250}, {50, 55, 250}, {45, 55, 250}}},
    // 14: the upper waterfall from high over the river
    {{{110, 172, -740}, {140, 166, -715}, {170, 160, -690}, {195, 156, -665}, {215, 152, -640}},
     {{316, 95, -592}, {316, 92, -590}, {316, 90, -589}, {316, 88, -588}, {316, 86, -588}}},
    // 15: the length of the park (never shown)
    {{{0, 150, -900}, {20, 150, -450}, {40, 150, 0}, {60, 150, 450}, {80, 150, 900}},
     {{0, 90, -600}, {20, 90, -150}, {40, 90, 300}, {60, 90, 750}, {80, 90, 1200}}},
};

// Keys spread evenly over the path; keys 0..500 cover its first half.
float FlightParameter(int key) { return float(key) / float(kCameraKeys - 1); }

std::vector<uint8_t> CameraBytes(int k) {
    std::vector<CameraKey> keys = CameraFlight(k);
    Writer w;
    w.U32(2);
    w.U32(uint32_t(keys.size()));
    for (auto& key : keys) w.V3(key.eye);
    for (auto& key : keys) w.V3(key.target);
    return std::move(w.Data());
}

// Duck loop k at phase a (radians): a wobbly oval on the river.
Vec3 DuckPoint(int k, float a) {
    static const float cz[3] = {-330, 100, 560}, az[3] = {200, 220, 170}, ax[3] = {52, 58, 48}, cx[3] = {60, 70, 62};
    float dirSign = k == 1 ? -1.0f : 1.0f;
    float t = a * dirSign;
    return {cx[k] + ax[k] * std::sin(t) + 9 * std::sin(3 * t + float(k)), kRiverSurface,
            cz[k] + az[k] * std::cos(t) + 16 * std::sin(2 * t + 0.5f * float(k))};
}

std::vector<uint8_t> DuckTrajectory() {
    Writer w;
    w.U32(3);
    w.U32(kDuckKeys);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kDuckKeys; ++i) {
            float a = 2 * kPi * float(i) / float(kDuckKeys), da = 2 * kPi / float(kDuckKeys);
            Vec3 p = DuckPoint(k, a);
            Vec3 dir = DuckPoint(k, a + da * 0.5f) - DuckPoint(k, a - da * 0.5f);
            w.M44(FacingY(dir) * Translation(p));
        }
    return std::move(w.Data());
}

std::vector<uint8_t> PlacementBytes(const std::vector<Mat4>& list) {
    Writer w;
    w.U32(uint32_t(list.size()));
    for (auto& m : list) w.M44(m);
    return std::move(w.Data());
}

}  // namespace

Vec3 FloatingLeafSpot(int k) {
    // Inside the three duck loops, where the ducks circle round them, and up and down the river
    // beyond the loops; the leaves rock on the current but never drift into a duck's way.
    static const float spots[7][2] = {{60, -420}, {55, -240}, {70, 40}, {72, 200}, {62, 560}, {100, -720}, {30, 860}};
    return {spots[k][0], kRiverSurface, spots[k][1]};
}

std::vector<CameraKey> CameraFlight(int k) {
    const Flight& f = kFlights[k];
    std::vector<CameraKey> keys(kCameraKeys);
    for (int i = 0; i < kCameraKeys; ++i) {
        float t = FlightParameter(i);
        keys[size_t(i)] = {Spline(f.eye, t), Spline(f.target, t)};
    }
    return keys;
}

std::vector<ArtEntry> BuildTracks() {
    std::vector<ArtEntry> out;
    for (int k = 0; k < 15; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "camera\\camera%02d.transobj", k + 1);
        out.push_back({name, CameraBytes(k)});
    }
    out.push_back({"duck_traectory.transobj", DuckTrajectory()});
    out.push_back({"grass_up.transobj", PlacementBytes(GrassPlacements(true))});
    out.push_back({"grass_down.transobj", PlacementBytes(GrassPlacements(false))});
    out.push_back({"kamish.transobj", PlacementBytes(ReedPlacements())});
    for (int k = 0; k < 3; ++k)
        out.push_back({"tree0" + std::to_string(k + 1) + ".transobj", PlacementBytes(TreePlacements(k))});
    return out;
}

}  // namespace scene
