#include <gtest/gtest.h>

#include "core/SaverCore.h"

TEST(LoopTick, SleepsInFourPassesOfEveryEightStartingWithTheFirst) {
    LoopTick = {0, 0, 0};
    std::string pattern;
    for (int i = 0; i < 24; ++i) pattern += AdvanceLoopTick() ? 'S' : '.';
    EXPECT_EQ(pattern, "SSSS....SSSS....SSSS....");
    // The second counter changes parity every other pass: vegetation alternates on it.
    EXPECT_EQ(LoopTick.n1, 24);
    EXPECT_EQ(LoopTick.n2, 12);
    EXPECT_EQ(LoopTick.n3, 6);
}
