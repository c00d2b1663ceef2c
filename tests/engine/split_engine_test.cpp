/*
 * Checks the values a new SplitEngine starts with, and that GetSplitEngine hands out one shared
 * engine.
 */
#include "split_engine.h"

#include <gtest/gtest.h>

TEST(SplitEngineTest, NewEngineHasItsDefaults) {
    SplitEngine engine;
    // sampleBits starts at 16 although the format's bitsPerSample is 0 until a file sets it.
    EXPECT_EQ(engine.sampleBits, 16);
    EXPECT_EQ(engine.startThresholdDb, -96.0f);
    EXPECT_EQ(engine.endThresholdDb, -96.0f);
    EXPECT_EQ(engine.startLength, 4410);
    EXPECT_EQ(engine.endLength, 4410);
    EXPECT_EQ(engine.wave.format.formatTag, 0);
    EXPECT_EQ(engine.wave.format.channels, 0);
    EXPECT_EQ(engine.wave.format.sampleRate, 0u);
    EXPECT_EQ(engine.wave.format.byteRate, 0u);
    EXPECT_EQ(engine.wave.format.blockAlign, 0);
    EXPECT_EQ(engine.wave.format.bitsPerSample, 0);
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_TRUE(engine.regions.empty());
    EXPECT_FALSE(engine.cancelRequested);
    EXPECT_EQ(engine.pumpHook, nullptr);
    EXPECT_EQ(engine.fileSavedHook, nullptr);
    EXPECT_EQ(engine.console, stdout);
}

TEST(SplitEngineTest, GetSplitEngineAlwaysGivesTheSameEngine) {
    SplitEngine& first = GetSplitEngine();
    // Written through one reference and read through the other. The value is not put back, so it
    // stays in the shared engine after this test.
    first.startLength = 1234;
    SplitEngine& second = GetSplitEngine();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.startLength, 1234);
}
