// velmora_bench: the hot paths on the real SDL software screen, each figure
// also printed as a multiple of a floor measured in the same run (one
// full-screen fill, one 192,000-byte memset), since absolute times on shared
// machines say little.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "machine/machine.h"
#include "rig.h"
#include "roms/roms.h"
#include "screen/screen.h"

namespace {

// Two bytes a pixel. The benchmark name memset192000 and the text of the ratio report both spell
// out 192,000, so they hold only while width times height is 96,000.
constexpr size_t screenBytes = size_t(screenWidth) * screenHeight * 2;

void fullScreenFill(benchmark::State &state)
{
    // The colour is mapped once, outside the loop, so the floor times the fill alone.
    Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    for (auto _ : state)
        SDL_FillRect(screen, nullptr, black);
}

void memsetScreenBytes(benchmark::State &state)
{
    std::vector<unsigned char> block(screenBytes);
    int value = 0;
    for (auto _ : state) {
        memset(block.data(), value, block.size());
        // Nothing reads the block, so these two calls keep the compiler from dropping the memset
        // as dead work.
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        // The byte flips between 0 and 0xFF, so each pass changes the whole block.
        value ^= 0xFF;
    }
}

void stepNonDrawing(benchmark::State &state)
{
    rigNonDrawingProgram();
    for (auto _ : state)
        stepMachine();
    // One item is one stepMachine call, so the items per second in the table are instructions per
    // second.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void dxynWithPresentation(benchmark::State &state)
{
    scaleX = scaleY = int(state.range(0));
    clearScreen();
    rigDrawingProgram();
    for (auto _ : state) {
        // Rewound before each step, so that every iteration runs the instruction at programStart
        // and not whatever follows it.
        PC = programStart;
        stepMachine();
    }
    // The scale is global: left at 10, it would change what later benchmarks measure.
    scaleX = scaleY = 5;
}

void clearWholeScreen(benchmark::State &state)
{
    for (auto _ : state)
        clearScreen();
}

// A frame with the selection moved on its page (range 0) or the page
// turned (range 1), which draws the whole menu.
void romMenu(benchmark::State &state)
{
    rigMenu();
    unsigned n = 0;
    for (auto _ : state) {
        if (state.range(0) == 0)
            rigMenuMove(n++);
        else
            rigMenuPage(n++);
        drawRomMenu();
    }
}

// The panel as it is redrawn while a program runs: PC and OpCode change at
// every tick and one register now and then.
void debuggerRunning(benchmark::State &state)
{
    rigEmulation(true);
    unsigned n = 0;
    for (auto _ : state)
        rigRunningPanel(++n);
}

// The panel while the program is paused: the same lines at every tick.
void debuggerSteady(benchmark::State &state)
{
    rigEmulation(true);
    for (auto _ : state)
        drawDebugger();
}

void textSameLine(benchmark::State &state)
{
    for (auto _ : state)
        rigSameTextLine();
}

// A line that was not drawn in the last 4,096 calls.
void textNewLine(benchmark::State &state)
{
    unsigned n = 0;
    for (auto _ : state)
        rigNewTextLine(n++);
}

void emulationIteration(benchmark::State &state)
{
    bool tick = state.range(0) != 0;
    bool panel = state.range(1) != 0;
    rigEmulation(panel);
    rigClock(tick);
    for (auto _ : state)
        mainLoopIteration();
    // The pacing clock is global too, so SDL's own goes back in before another benchmark runs the
    // main loop.
    ticksSource = SDL_GetTicks;
}

// Every tick runs a DXYN, with the panel on: the dearest emulation iteration.
void emulationIterationDrawing(benchmark::State &state)
{
    rigEmulation(true);
    rigDrawingProgram();
    rigClock(true);
    for (auto _ : state) {
        PC = programStart;
        mainLoopIteration();
    }
    ticksSource = SDL_GetTicks;
}

void menuIteration(benchmark::State &state)
{
    rigMenu();
    for (auto _ : state)
        mainLoopIteration();
}

void presentScreen(benchmark::State &state)
{
    // In SDL 1.2 four zeros mean the whole screen.
    for (auto _ : state)
        SDL_UpdateRect(screen, 0, 0, 0, 0);
}

// scanRoms takes no path, so the benchmark changes into the rig's directory for the scan and back
// afterwards. The working directory and the ROM catalogue are both shared by the whole process.
void scanRomDirectory(benchmark::State &state)
{
    int files = int(state.range(0));
    std::string root = rigRomDirectory(files);
    char here[4096];
    // The current directory is saved before the change; if any of the three steps fails, the
    // process is still where it was and the catalogue is untouched.
    if (root.empty() || getcwd(here, sizeof here) == nullptr || chdir(root.c_str()) != 0) {
        state.SkipWithError("no ROM directory");
        return;
    }
    for (auto _ : state) {
        // Each pass drops the last pass's list and starts from an empty catalogue. The free is
        // inside the loop and so counts in the time.
        free(romslist);
        romslist = nullptr;
        romCount = 0;
        scanRoms();
    }
    state.counters["entries"] = romCount;
    if (chdir(here) != 0)
        state.SkipWithError("cannot return to the working directory");
    // The loop has replaced the global catalogue, so the rig sets up one of 30 for whatever runs
    // next.
    rigCatalogue(30);
}

// The names are also keys: the library appends the argument, giving "dxyn/scale/5" or
// "scanRoms/files/10000", and printRatios looks up those exact strings. After a rename here alone,
// the ratios or a budget line silently disappear.
void registerAll()
{
    benchmark::RegisterBenchmark("floor/fullScreenFill", fullScreenFill);
    benchmark::RegisterBenchmark("floor/memset192000", memsetScreenBytes);
    benchmark::RegisterBenchmark("stepMachine/nonDrawing", stepNonDrawing);
    benchmark::RegisterBenchmark("dxyn/scale", dxynWithPresentation)->Arg(1)->Arg(5)->Arg(10);
    benchmark::RegisterBenchmark("clearScreen", clearWholeScreen);
    benchmark::RegisterBenchmark("drawRomMenu/marker", romMenu)->Arg(0);
    benchmark::RegisterBenchmark("drawRomMenu/page", romMenu)->Arg(1);
    benchmark::RegisterBenchmark("drawDebugger/running", debuggerRunning);
    benchmark::RegisterBenchmark("drawDebugger/steady", debuggerSteady);
    benchmark::RegisterBenchmark("drawText/sameLine", textSameLine);
    benchmark::RegisterBenchmark("drawText/newLine", textNewLine);
    benchmark::RegisterBenchmark("iteration/emulation", emulationIteration)
        ->ArgNames({"tick", "panel"})
        ->Args({0, 0})
        ->Args({0, 1})
        ->Args({1, 0})
        ->Args({1, 1});
    benchmark::RegisterBenchmark("iteration/emulation/dxynTick/panel", emulationIterationDrawing);
    benchmark::RegisterBenchmark("iteration/menu", menuIteration);
    benchmark::RegisterBenchmark("SDL_UpdateRect/dummy", presentScreen);
    benchmark::RegisterBenchmark("scanRoms/files", scanRomDirectory)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
}

// Keeps the CPU time per operation of every run (the median when runs are
// repeated) and prints them as multiples of the floor at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // The adjusted time is in the run's own unit and the multiplier is units per second:
            // 250 ms / 1e3 * 1e9 = 2.5e8 ns.
            double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            std::string name = run.run_name.str();
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Single runs overwrite each other until a median arrives, which then stays; means,
            // deviations and other aggregates are skipped.
            if (!median && (run.run_type != Run::RT_Iteration || medians_.count(name) != 0))
                continue;
            // The map sorts by name, so the order of first appearance is kept apart for the table.
            if (times_.count(name) == 0)
                order_.push_back(name);
            times_[name] = ns;
            if (median)
                medians_[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        // Gives 0 for a benchmark that did not run, for example one left out by a filter; the
        // callers test for that before dividing or printing a budget.
        auto find = [this](const char *name) {
            auto at = times_.find(name);
            return at == times_.end() ? 0.0 : at->second;
        };
        double fill = find("floor/fullScreenFill");
        double memsetNs = find("floor/memset192000");
        if (fill <= 0 || memsetNs <= 0) {
            printf("\nThe floor was not measured in this run: no ratios.\n");
            return;
        }
        printf("\nCPU time per operation as multiples of the floor measured in this run\n");
        printf("(fill: one full-screen SDL_FillRect, %.0f ns; memset: 192,000 bytes, %.0f ns)\n\n",
               fill, memsetNs);
        printf("%-44s %14s %10s %10s\n", "benchmark", "ns/op", "x fill", "x memset");
        for (const std::string &name : order_) {
            double ns = times_.at(name);
            printf("%-44s %14.1f %10.3f %10.3f\n", name.c_str(), ns, ns / fill, ns / memsetNs);
        }
        double dxyn5 = find("dxyn/scale/5");
        // With a fill of 20,000 ns, a DXYN of 50,000 ns prints 2.50 and is met, the limit being
        // 60,000 ns.
        if (dxyn5 > 0)
            printf("\nbudget: DXYN with presentation at scale 5 = %.2f x fill (at most 3): %s\n",
                   dxyn5 / fill, dxyn5 <= 3 * fill ? "met" : "NOT met");
        double scan = find("scanRoms/files/10000");
        if (scan > 0)
            printf("budget: scan of 10,000 ROM files = %.1f ms (under 1000 ms): %s\n", scan / 1e6,
                   scan < 1e9 ? "met" : "NOT met");
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

} // namespace

// Initialize comes first because it takes the library's flags out of argv, so whatever remains is
// an error. The rig must be up before any benchmark runs, and the ratios can only be printed once
// all runs have been reported.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!rigUp())
        return 1;
    printf("background: %s\n", rigBackgroundSource());
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    rigDown();
    return 0;
}
