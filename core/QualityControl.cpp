#include "QualityControl.h"

#include <algorithm>

namespace {

const QualityStep kSteps[QUALITY_STEPS] = {
    {1.0f, 512, true},  {0.85f, 512, true}, {0.7f, 512, true},   {0.6f, 512, true},
    {0.5f, 512, true},  {0.4f, 512, true},  {0.4f, 256, true},   {0.4f, 128, true},
    {0.4f, 128, false}, {0.3f, 128, false}, {0.25f, 128, false},
};
// Frames left out after a change: the first ones make their programs and targets anew.
const int kSettleFrames = 2;
// Frames measured before a decision, at least; and at most one second's worth beyond that.
const int kMinFrames = 3;
const int kMaxFrames = 12;
// A better step is taken when its expected cost leaves this share of the target free, for this
// many frames in a row.
const double kUpRoom = 0.8;
const int kUpFrames = 45;
const int kFirstRetry = 90, kLastRetry = 3600;
// Of a frame at full quality, the part whose cost does not shrink with the resolution.
const double kFixedShare = 0.25;
const double kQuickOver = 1.25;

}  // namespace

const QualityStep& QualityStepAt(int nStep) { return kSteps[std::min(std::max(nStep, 0), QUALITY_STEPS - 1)]; }

double CQualityControl::CostShare(int nStep) {
    const QualityStep& s = QualityStepAt(nStep);
    // Pixels of the main view, and of the mirrors (about half of a full frame's pixels at 512).
    const double fMirror = s.bReflections ? 0.5 * (double)s.nMirrorSize * s.nMirrorSize / (512.0 * 512.0) : 0.0;
    const double fPixels = (1.0 * s.fScale * s.fScale + fMirror) / 1.5;
    return kFixedShare * (s.bReflections ? 1.0 : 0.6) + (1.0 - kFixedShare) * fPixels;
}

void CQualityControl::Start(int nFixedStep, int64_t nTargetUs) {
    *this = CQualityControl();
    m_bAuto = nFixedStep < 0;
    m_nStep = m_bAuto ? 0 : std::min(nFixedStep, QUALITY_STEPS - 1);
    m_nTargetUs = nTargetUs;
    m_nSettle = kSettleFrames;
}

void CQualityControl::MoveTo(int nStep) {
    m_nStep = nStep;
    m_nSettle = kSettleFrames;
    m_nSumUs = 0;
    m_nCount = 0;
    m_nGoodFrames = 0;
}

bool CQualityControl::AddFrame(int64_t nFrameUs) {
    if (!m_bAuto || m_nTargetUs <= 0) return false;
    if (m_nSettle > 0) {
        --m_nSettle;
        return false;
    }
    m_nSumUs += nFrameUs;
    ++m_nCount;
    // Slow frames decide sooner: a second's worth of them is enough.
    const bool bEnough = m_nCount >= kMaxFrames || (m_nCount >= kMinFrames && m_nSumUs >= 1000000);
    const double fMean = (double)m_nSumUs / m_nCount;
    // Far over the target, a few frames decide; just over it, a whole window of them.
    const bool bOver = fMean > (double)m_nTargetUs && (bEnough || fMean > kQuickOver * (double)m_nTargetUs);
    if (bOver && m_nCount >= kMinFrames) {
        if (m_nStep == QUALITY_STEPS - 1) {
            m_nSumUs = 0, m_nCount = 0;
            return false;
        }
        // The first step expected to fit, from the share of the cost each step keeps.
        int nNext = m_nStep + 1;
        while (nNext < QUALITY_STEPS - 1 && fMean * CostShare(nNext) / CostShare(m_nStep) > (double)m_nTargetUs)
            ++nNext;
        // The step left proves too slow: a later try waits longer each time.
        int& nRetry = m_nRetryAfter[m_nStep];
        nRetry = nRetry == 0 ? kFirstRetry : std::min(2 * nRetry, kLastRetry);
        MoveTo(nNext);
        return true;
    }
    if (!bEnough) return false;
    const bool bRoom =
        m_nStep > 0 && fMean * CostShare(m_nStep - 1) / CostShare(m_nStep) < kUpRoom * (double)m_nTargetUs;
    m_nGoodFrames = bRoom ? m_nGoodFrames + m_nCount : 0;
    m_nSumUs = 0, m_nCount = 0;
    if (bRoom && m_nGoodFrames >= std::max(kUpFrames, m_nRetryAfter[m_nStep - 1])) {
        MoveTo(m_nStep - 1);
        return true;
    }
    return false;
}
