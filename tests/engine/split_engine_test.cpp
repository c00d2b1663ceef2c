#include "split_engine.h"

#include <gtest/gtest.h>

TEST(SplitEngineTest, NewEngineHasItsDefaults) {
    SplitEngine engine;
    EXPECT_EQ(engine.sampleBits, 16);
    EXPECT_FLOAT_EQ(engine.startThresholdDb, -96.0f);
    EXPECT_EQ(engine.startLength, 4410);
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_EQ(&GetSplitEngine(), &GetSplitEngine());
}
