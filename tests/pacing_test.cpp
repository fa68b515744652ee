// Instruction pacing on a settable millisecond clock: the tick rule, the
// rate over long runs and across the counter's wrap, pause and single step.
#include <algorithm>
#include <cstring>
#include <vector>

#include "support.h"
#include "defined_clock.h"

namespace {

bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

Uint32 fakeNow = 0;
Uint32 fakeTicks() { return fakeNow; }
Uint32 zeroTicks() { return 0; }

class PacingTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Every word a no-op that is not a jump: each cycle moves PC by 2.
        for (unsigned a = programStart; a < unsigned(ramSize); a += 2) {
            mem(a) = 0x80;
            mem(a + 1) = 0x08;
        }
        inMenu = 0;
        startClockAt(0);
        lastTick = 0.0;
    }
    void TearDown() override
    {
        ticksSource = SDL_GetTicks;
        ScreenTest::TearDown();
    }

    // A newly handed-in source starts unwrapped, so a wrap seen by an
    // earlier test does not carry over.
    static void startClockAt(Uint32 ms)
    {
        ticksSource = zeroTicks;
        clockValue();
        ticksSource = fakeTicks;
        fakeNow = ms;
    }

    // One pacing step at the given time; true when it ticked.
    static bool stepAt(Uint32 ms)
    {
        fakeNow = ms;
        double before = lastTick;
        pacingStep();
        return lastTick != before;
    }

    static int cyclesSince(uint16_t pc) { return (PC - pc) / 2; }
};

TEST_F(PacingTest, TicksOnlyWhenMoreThanOneMillisecondOfClockHasPassed)
{
    struct Case {
        const char *name;
        Uint32 lastAt, now;
        bool ticks;
    } cases[] = {
        {"last tick at 300, now 301: q grew by 16", 300, 301, false},
        {"last tick at 300, now 302: q grew by 33", 300, 302, true},
        {"last tick at 301, now 302: q grew by 17", 301, 302, true},
        {"same millisecond as the last tick", 302, 302, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeNow = c.lastAt;
        lastTick = clockValue();
        uint16_t pc = PC;
        EXPECT_EQ(stepAt(c.now), c.ticks);
        EXPECT_EQ(cyclesSince(pc), c.ticks ? 1 : 0);
    }
}

TEST_F(PacingTest, RateStaysNearTheDesignedValueOverLongRunsAndTheCounterWrap)
{
    // One main-loop iteration per millisecond over one simulated second.
    struct Case {
        const char *name;
        Uint32 start;
        int minTicks, maxTicks;
    } cases[] = {
        {"first minutes", 1000, 666, 667},
        {"past 8 minutes, single-precision rounding", 500000, 590, 610},
        {"across the end of the 32-bit product", 2147000, 570, 610},
        {"36 minutes", 2160000, 666, 667},
        {"across the wrap of the 32-bit counter", 0xFFFFFFFFu - 499u, 666, 667},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startClockAt(c.start);
        lastTick = clockValue();
        PC = programStart;
        int ticks = 0, longestGap = 0, sinceTick = 0;
        double previous = clockValue();
        for (Uint32 ms = 1; ms <= 1000; ms++) {
            Uint32 now = c.start + ms; // wraps with the counter
            if (stepAt(now)) {
                ticks++;
                sinceTick = 0;
            } else {
                longestGap = std::max(longestGap, ++sinceTick + 1);
            }
            double value = clockValue();
            ASSERT_GE(value, previous) << "clock went back at " << now;
            previous = value;
        }
        EXPECT_GE(ticks, c.minTicks);
        EXPECT_LE(ticks, c.maxTicks);
        EXPECT_LE(longestGap, 2) << "a tick came more than 2 ms after the last";
        EXPECT_EQ(cyclesSince(programStart), ticks);
    }
}

TEST_F(PacingTest, AMenuLeftOpenAcrossTheCounterWrapDoesNotStopTheTicks)
{
    // 40 days of play, the menu until day 66 (the counter wraps at day 49.7),
    // then one second of play; the main loop runs at least once an hour.
    constexpr uint64_t hour = 3600000, day = 24 * hour;
    auto runUntil = [](uint64_t from, uint64_t to, uint64_t every) {
        for (uint64_t ms = from; ms <= to; ms += every) {
            fakeNow = Uint32(ms); // the counter wraps at 2^32
            mainLoopIteration();
        }
    };
    runUntil(0, 40 * day, hour);
    inMenu = 1;
    runUntil(40 * day + hour, 66 * day, hour);
    inMenu = 0;
    EXPECT_NEAR(clockValue(), double(66 * day) / 60, 0.01) << "the clock after the menu";
    uint16_t pc = PC;
    double before = lastTick;
    int ticks = 0;
    for (uint64_t ms = 66 * day + 1; ms <= 66 * day + 1000; ms++) {
        fakeNow = Uint32(ms);
        before = lastTick;
        mainLoopIteration();
        ticks += lastTick != before;
    }
    EXPECT_GE(ticks, 666);
    EXPECT_LE(ticks, 667);
    EXPECT_EQ(cyclesSince(pc), ticks);
}

TEST_F(PacingTest, ClockKeepsGrowingAcrossTheEndOfTheThirtyTwoBitProduct)
{
    fakeNow = 2147482;
    double a = clockValue();
    fakeNow = 2147483;
    double b = clockValue();
    fakeNow = 2147484;
    double c = clockValue();
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    EXPECT_NEAR(c, 2147484 / 60.0, 0.01);
    // The single-precision clock runs a little ahead of t / 60, so the first
    // wide value is only 0.013 above the last narrow one: the tick after one
    // taken at the last narrow millisecond comes 2 ms later, never later still.
    fakeNow = 2147483;
    lastTick = clockValue();
    EXPECT_FALSE(stepAt(2147484));
    EXPECT_TRUE(stepAt(2147485));
}

// The clock is computed without floating-point instructions; every value
// must still be the float arithmetic's. bench/clockproof checks all 2^32
// counts; here all counts of the single-precision part and a dense sample of
// the rest, with every place where the value's exponent changes.
TEST(PacingClock, EqualsTheFloatArithmeticToTheBit)
{
    auto check = [](int64_t t) {
        double want = definedClock(t), got = clockAt(t);
        if (!sameBits(got, want))
            ADD_FAILURE() << "at " << t << " ms: " << got << ", defined " << want;
        return sameBits(got, want);
    };
    for (int64_t t = 0; t <= 2200000; t++)
        if (!check(t))
            return;
    for (int64_t t = 2200000; t < (int64_t(1) << 32); t += 4093)
        if (!check(t))
            return;
    for (int power = 0; power <= 27; power++) {
        int64_t edge = (int64_t(60000) << power) / 1000; // clock value 2^power
        for (int64_t t = std::max<int64_t>(0, edge - 3000); t <= edge + 3000; t++)
            if (!check(t))
                return;
    }
    EXPECT_TRUE(check((int64_t(1) << 32) - 1));
    // Past the counter's first wrap the clock is computed in floating point.
    EXPECT_TRUE(check(int64_t(1) << 32));
    EXPECT_TRUE(check(int64_t(3) << 33));
}

// The tick decision compares the clock with lastTick as the double
// subtraction and comparison do, near the threshold too: for last ticks taken
// all over the counter's range, the steps 1, 2 and 3 ms later.
TEST_F(PacingTest, TicksExactlyWhenTheDoubleDifferenceExceedsTheThreshold)
{
    const double threshold = double(1.0f / 60.0f);
    std::vector<int64_t> starts;
    for (int64_t t = 0; t < 2300000; t += 7)
        starts.push_back(t);
    for (int64_t t = 2300000; t < (int64_t(1) << 32) - 4; t += 104729)
        starts.push_back(t);
    for (int64_t t = 2147470; t < 2147490; t++)
        starts.push_back(t);
    for (int64_t start : starts) {
        for (int gap = 1; gap <= 3; gap++) {
            startClockAt(Uint32(start));
            lastTick = definedClock(start);
            bool due = definedClock(start + gap) - lastTick > threshold;
            if (stepAt(Uint32(start + gap)) != due) {
                ADD_FAILURE() << "last tick at " << start << " ms, now " << start + gap;
                return;
            }
            if (due && !sameBits(lastTick, definedClock(start + gap))) {
                ADD_FAILURE() << "lastTick after the tick at " << start + gap;
                return;
            }
        }
    }
}

// A last tick that is no clock value of the counter's range, as only a test
// can set it, is compared in floating point.
TEST_F(PacingTest, LastTicksOutsideTheClocksValuesAreComparedAsDoubles)
{
    struct Case {
        const char *name;
        double last;
        bool ticks;
    } cases[] = {
        {"negative", -1.0, true},
        {"far ahead", 1e300, false},
        {"between two units of the clock", 16.0 + 0x1p-40, true},
        {"the clock value now less 2^-40", definedClock(1002) - 0x1p-40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startClockAt(1000);
        lastTick = c.last;
        EXPECT_EQ(stepAt(1002), c.ticks);
    }
}

TEST_F(PacingTest, PauseAndStepRequests)
{
    struct Case {
        const char *name;
        int paused, stepRequests;
        int cycles;
    } cases[] = {
        {"paused without a step request: tick, no cycle", 1, 0, 0},
        {"paused with one step request: one cycle", 1, 1, 1},
        {"paused with two step requests: still one cycle", 1, 2, 1},
        {"running with a step request: no extra cycle", 0, 1, 1},
    };
    Uint32 now = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        paused = c.paused;
        stepReq = 0;
        for (int n = 0; n < c.stepRequests; n++) {
            event.type = SDL_KEYUP;
            event.key.keysym.sym = SDLK_F5;
            handleEvent();
        }
        fakeNow = now;
        lastTick = clockValue();
        uint16_t pc = PC;
        ASSERT_TRUE(stepAt(now += 2));
        EXPECT_EQ(cyclesSince(pc), c.cycles);
        EXPECT_EQ(stepReq, 0);
        // Ticks keep coming while paused; still no cycle without a request.
        pc = PC;
        ASSERT_TRUE(stepAt(now += 2));
        EXPECT_EQ(cyclesSince(pc), c.paused ? 0 : 1);
    }
}

TEST_F(PacingTest, PausedPanelIsRedrawnOnEveryTickAndOnlyOnATick)
{
    paused = 1;
    debugOn = 1;
    ASSERT_TRUE(stepAt(1000));
    int drawn = litPixels(0, 170, screenWidth, screenHeight - 170);
    ASSERT_GT(drawn, 0);

    // Blacked out behind the panel's back: an iteration without a tick
    // (and its present) leaves it so, the next tick draws it again.
    clearScreen();
    EXPECT_FALSE(stepAt(1000));
    presentScreen();
    EXPECT_EQ(litPixels(0, 170, screenWidth, screenHeight - 170), 0);
    ASSERT_TRUE(stepAt(1002));
    EXPECT_EQ(litPixels(0, 170, screenWidth, screenHeight - 170), drawn);
    EXPECT_EQ(PC, programStart);
}

} // namespace
