// The quality of a hosted run: the steps from full quality down (the drawing resolution first,
// then the reflections' resolution, then the reflections themselves), and the controller that
// picks one from the processor time each frame takes, so that frames come at the delay within
// the run's processor budget. It moves with hysteresis so that the picture does not pump.
#pragma once

#include <cstdint>

struct QualityStep {
    float fScale;          // of the window's width and height the scene is drawn at
    uint32_t nMirrorSize;  // width and height of the two mirror targets
    bool bReflections;
};

enum { QUALITY_STEPS = 11 };
const QualityStep& QualityStepAt(int nStep);

class CQualityControl {
  public:
    // nFixedStep: -1 follows the frame costs, else the step to keep. nTargetUs: the processor time
    // a frame may take.
    void Start(int nFixedStep, int64_t nTargetUs);
    // One frame's processor time; true when the step changed.
    bool AddFrame(int64_t nFrameUs);
    int Step() const { return m_nStep; }

  private:
    // The share of a frame's cost that a step keeps, relative to full quality (the part that does
    // not shrink with the resolution counts whole).
    static double CostShare(int nStep);
    void MoveTo(int nStep);

    bool m_bAuto = false;
    int m_nStep = 0;
    int64_t m_nTargetUs = 0;
    int m_nSettle = 0;     // frames still left out after a change
    int64_t m_nSumUs = 0;  // the frames measured since then
    int m_nCount = 0;
    int m_nGoodFrames = 0;  // frames in a row with room for the better step
    // A step that proved too slow is tried again only after this many good frames, doubling each time.
    int m_nRetryAfter[QUALITY_STEPS] = {};
};
