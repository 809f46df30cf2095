// The quality controller of a hosted run, driven by made-up frame costs (no clock): it keeps full
// quality where the frames fit, steps down to the first step that fits where they do not, steps
// back up when there is room, and does not pump between two steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/QualityControl.h"

namespace {

// A machine whose frame costs a fixed part plus a part for each pixel drawn: pixels of the main
// view at the step's scale and of the two mirrors.
struct Machine {
    double fFixedUs, fFullPixelsUs;
    double Cost(int nStep) const {
        const QualityStep& s = QualityStepAt(nStep);
        const double fMirrors = s.bReflections ? 0.5 * s.nMirrorSize * s.nMirrorSize / (512.0 * 512.0) : 0.0;
        return fFixedUs * (s.bReflections ? 1.0 : 0.6) + fFullPixelsUs * (s.fScale * s.fScale + fMirrors) / 1.5;
    }
};

// Runs nFrames frames with each frame's cost scaled by a noise of up to fNoise either way; returns
// how many times the step changed.
int RunFrames(CQualityControl& q, const Machine& m, int nFrames, double fNoise = 0.0, unsigned nSeed = 1) {
    int nChanges = 0;
    srand(nSeed);
    for (int i = 0; i < nFrames; ++i) {
        const double f = 1.0 + fNoise * (2.0 * rand() / RAND_MAX - 1.0);
        nChanges += q.AddFrame(static_cast<int64_t>(m.Cost(q.Step()) * f));
    }
    return nChanges;
}

// The best step whose cost fits the target.
int BestFitting(const Machine& m, double fTargetUs) {
    for (int n = 0; n < QUALITY_STEPS; ++n)
        if (m.Cost(n) <= fTargetUs) return n;
    return QUALITY_STEPS - 1;
}

const int64_t kTargetUs = 25000;

}  // namespace

TEST(QualityControl, StepsOrderedResolutionThenMirrorsThenReflections) {
    EXPECT_EQ(QualityStepAt(0).fScale, 1.0f);
    EXPECT_EQ(QualityStepAt(0).nMirrorSize, 512u);
    EXPECT_TRUE(QualityStepAt(0).bReflections);
    int nPhase = 0;  // 0 resolution, 1 mirrors, 2 reflections
    for (int n = 1; n < QUALITY_STEPS; ++n) {
        const QualityStep &a = QualityStepAt(n - 1), &b = QualityStepAt(n);
        EXPECT_TRUE(b.fScale <= a.fScale && b.nMirrorSize <= a.nMirrorSize && (a.bReflections || !b.bReflections)) << n;
        if (b.nMirrorSize < a.nMirrorSize) nPhase = std::max(nPhase, 1);
        if (!b.bReflections && a.bReflections) nPhase = 2;
        if (nPhase == 1) {
            EXPECT_EQ(b.fScale, a.fScale) << "resolution lowered after the mirrors, step " << n;
        }
    }
    EXPECT_EQ(nPhase, 2);
}

// Each machine from fast to very slow: the controller settles on the best step that fits (or the
// last one), within a few decisions, and stays there.
TEST(QualityControl, SettlesOnTheBestStepThatFitsAndStaysThere) {
    struct Case {
        const char* szName;
        Machine m;
    } cases[] = {
        {"a GPU", {2000, 3000}},
        {"a small window", {9000, 12000}},
        {"just too slow for full quality", {8000, 20000}},
        {"two cores at 1080p", {40000, 160000}},
        {"far too slow even at the last step", {90000, 400000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        CQualityControl q;
        q.Start(-1, kTargetUs);
        const int nWant = BestFitting(k.m, kTargetUs);
        int nFrames = 0;
        while ((q.Step() != nWant || nFrames < 12) && nFrames < 200) {
            ++nFrames;
            RunFrames(q, k.m, 1);
        }
        EXPECT_EQ(q.Step(), nWant);
        EXPECT_LT(nFrames, 40) << "frames to settle";
        EXPECT_EQ(RunFrames(q, k.m, 3000), 0) << "changes after settling";
        EXPECT_EQ(q.Step(), nWant);
    }
}

// Frame costs that scatter by a fifth around a step's boundary do not make the picture pump.
TEST(QualityControl, NoisyCostsNearABoundaryChangeTheStepRarely) {
    const Machine m = {8000, 21500};  // full quality costs just over the target
    CQualityControl q;
    q.Start(-1, kTargetUs);
    const int nChanges = RunFrames(q, m, 6000, 0.2, 7);
    EXPECT_LE(nChanges, 8);
    EXPECT_LE(q.Step(), 2);
}

// The machine gets faster (another program ends): the controller climbs back to full quality; it
// gets slower again: it steps down again at once.
TEST(QualityControl, StepsBackUpWhenThereIsRoom) {
    CQualityControl q;
    q.Start(-1, kTargetUs);
    RunFrames(q, {40000, 160000}, 200);
    const int nLow = q.Step();
    EXPECT_GT(nLow, 3);
    RunFrames(q, {2000, 3000}, 2000);
    EXPECT_EQ(q.Step(), 0);
    RunFrames(q, {40000, 160000}, 30);
    EXPECT_EQ(q.Step(), nLow);
}

// A fixed step (--quality N, or full) never moves, whatever the frames cost.
TEST(QualityControl, FixedStepNeverMoves) {
    for (int nStep : {0, 4, QUALITY_STEPS - 1}) {
        CQualityControl q;
        q.Start(nStep, kTargetUs);
        EXPECT_EQ(q.Step(), nStep);
        EXPECT_EQ(RunFrames(q, {90000, 400000}, 300), 0);
        EXPECT_EQ(RunFrames(q, {100, 100}, 300), 0);
        EXPECT_EQ(q.Step(), nStep);
    }
}
