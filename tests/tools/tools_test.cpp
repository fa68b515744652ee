// The commands the README names, run as a user runs them: tools/run on a
// machine without a display, the skip lines tools/test ends with
// (tools/skip-reasons after a ctest run), and the progress lines of the
// device scripts' steps (device/lib.sh).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string source = VELMORA_SOURCE_DIR;

TEST(ToolsRun, WithoutADisplaySaysWhatItNeedsAndStops)
{
    // No X server, no framebuffer console (no terminal at all), no driver
    // chosen: SDL would fall back to ASCII art in the terminal.
    CommandResult run = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + source +
                                   "/tools/run' </dev/null");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("tools/run: velmora needs a display", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("    xvfb-run tools/run\n"), std::string::npos) << run.err;
    // It stops before installing or building anything.
    EXPECT_EQ(run.out, "");
}

// A folder of ctest tests that run the fixture's cases, as
// gtest_discover_tests writes them.
void writeCtestFolder(const std::string &dir, const std::vector<std::string> &cases)
{
    std::string file;
    for (const std::string &name : cases) {
        file += "add_test([=[" + name + "]=] \"" VELMORA_SKIP_FIXTURE "\" \"--gtest_filter=Fixture." + name +
                "\")\n";
        file += "set_tests_properties([=[" + name +
                "]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n";
    }
    writeFile(dir + "/CTestTestfile.cmake", file);
}

struct SkipCase {
    const char *what;
    std::vector<std::string> cases;
    const char *lines;
};

const SkipCase skipCases[] = {
    {"one line for each reason, in the order met, with its count",
     {"RomsFirst", "Passes", "TwoLines", "RomsSecond"},
     "2 tests skipped: the published test ROMs are not here: /nowhere is missing\n"
     "1 test skipped: no X server and no xdotool\n"},
    {"a skip without a message", {"NoReason"}, "1 test skipped: no reason given\n"},
    {"nothing skipped, nothing said", {"Passes"}, ""},
};

TEST(ToolsSkipReasons, SayWhyTheLastRunSkippedTests)
{
    for (const SkipCase &row : skipCases) {
        SCOPED_TRACE(row.what);
        std::string dir = makeTempDir();
        writeCtestFolder(dir, row.cases);
        CommandResult ctest = runCommand("'" VELMORA_CTEST "' --test-dir '" + dir + "' -j2");
        EXPECT_EQ(ctest.status, 0) << ctest.out << ctest.err;
        CommandResult reasons = runCommand("'" + source + "/tools/skip-reasons' '" + dir + "'");
        EXPECT_EQ(reasons.status, 0) << reasons.err;
        EXPECT_EQ(reasons.out, row.lines);
        removeTree(dir);
    }
}

TEST(ToolsSkipReasons, SayNothingBeforeAnyRun)
{
    std::string dir = makeTempDir();
    CommandResult reasons = runCommand("'" + source + "/tools/skip-reasons' '" + dir + "'");
    EXPECT_EQ(reasons.status, 0);
    EXPECT_EQ(reasons.out + reasons.err, "");
    removeTree(dir);
}

// Steps say what starts before it starts, with the time it took the last
// time where a log of a finished run is there to say it.
TEST(DeviceStep, SaysWhatStartsWithTheTimeItTookTheLastTime)
{
    std::string dir = makeTempDir();
    CommandResult run = runCommand("me=test; . '" + source + "/device/lib.sh'; log='" + dir +
                                   "/work.log'; step work \"$log\" true; step work \"$log\" true; " +
                                   "(step work \"$log\" false) || :; step work \"$log\" true");
    EXPECT_EQ(run.status, 0) << run.err;
    // A time as the step prints it: digits, a point, one digit.
    auto timeOf = [](const std::string &line, const std::string &prefix) {
        if (line.size() < prefix.size() + 5 || line.compare(0, prefix.size(), prefix) != 0 ||
            line.compare(line.size() - 2, 2, " s") != 0)
            return std::string();
        std::string time = line.substr(prefix.size(), line.size() - prefix.size() - 2);
        size_t point = time.find('.');
        bool digits = point != std::string::npos && point > 0 && point + 2 == time.size();
        for (size_t k = 0; digits && k < time.size(); k++)
            digits = k == point || (time[k] >= '0' && time[k] <= '9');
        return digits ? time : std::string();
    };
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(run.out.substr(from, end - from));
    ASSERT_EQ(lines.size(), 7u) << run.out;
    std::string first = timeOf(lines[1], "test: work ");
    std::string second = timeOf(lines[3], "test: work ");
    EXPECT_EQ(lines[0], "test: work starts") << run.out;
    EXPECT_NE(first, "") << run.out;
    EXPECT_EQ(lines[2], "test: work starts (" + first + " s the last time)") << run.out;
    EXPECT_NE(second, "") << run.out;
    EXPECT_EQ(lines[4], "test: work starts (" + second + " s the last time)") << run.out;
    // The failed run left no time in the log.
    EXPECT_EQ(lines[5], "test: work starts") << run.out;
    EXPECT_NE(timeOf(lines[6], "test: work "), "") << run.out;
    EXPECT_NE(run.err.find("test: work failed"), std::string::npos) << run.err;
    removeTree(dir);
}

} // namespace
