// Test cases that skip, for the test of tools/skip-reasons: tools_test runs
// them through ctest as the suite's cases run.
#include <gtest/gtest.h>

TEST(Fixture, RomsFirst) { GTEST_SKIP() << "the published test ROMs are not here: /nowhere is missing"; }
TEST(Fixture, RomsSecond) { GTEST_SKIP() << "the published test ROMs are not here: /nowhere is missing"; }
TEST(Fixture, TwoLines) { GTEST_SKIP() << "no X server\nand no xdotool"; }
TEST(Fixture, NoReason) { GTEST_SKIP(); }
TEST(Fixture, Passes) {}
