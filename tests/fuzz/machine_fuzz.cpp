// libFuzzer target over the instruction cycle: arbitrary bytes become the
// machine's registers, return stack, timers, keypad, display scale and the
// program image, and a few thousand cycles run on the real screen surface
// under SDL's dummy video driver. The sanitizers catch any access outside
// the machine's arrays; the checks below catch state no instruction may
// leave behind.
//
// The registers, I, SP (0 to 16), the return slots, PC, the timers, two
// keypad states (one for each half of the run) and the scale (1 to 1024)
// are taken from the end of the input; the rest, from its start, is the
// program image at 0x200.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "headless.h"
#include "machine/machine.h"
#include "screen/screen.h"

namespace {

constexpr int cyclesPerInput = 3000;

void check(bool holds)
{
    if (!holds)
        abort();
}

void pressKeys(uint16_t pressed)
{
    for (int k = 0; k < keypadKeys; k++)
        key[k] = (pressed >> k) & 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    HeadlessSettings settings;
    settings.soundOn = 0;
    if (headlessUp(settings) != 0) {
        fprintf(stderr, "machine_fuzz: %s\n", headlessFailure());
        abort();
    }
    // CXNN seeds the generator from the clock on its first use; have that
    // done here, so that every input can be seeded alike below.
    OpCode = 0xC000;
    OpCodeTBL[0xC]();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    memset(ram, 0, ramSize);
    resetMachine();
    clearScreen();
    srand(1);

    for (int k = 0; k < 16; k++)
        V[k] = in.ConsumeIntegral<uint8_t>();
    I = in.ConsumeIntegral<uint16_t>();
    SP = in.ConsumeIntegralInRange<int32_t>(0, stackSlots);
    for (int k = 0; k < stackSlots; k++)
        Stack[k] = in.ConsumeIntegral<uint16_t>();
    PC = in.ConsumeIntegral<uint16_t>();
    DTimer = in.ConsumeIntegral<uint8_t>();
    STimer = in.ConsumeIntegral<uint8_t>();
    uint16_t firstKeys = in.ConsumeIntegral<uint16_t>();
    uint16_t secondKeys = in.ConsumeIntegral<uint16_t>();
    scaleX = scaleY = in.ConsumeIntegralInRange<int>(1, 1024);
    std::vector<uint8_t> image = in.ConsumeRemainingBytes<uint8_t>();
    if (!image.empty())
        memcpy(ram + programStart, image.data(),
               std::min(image.size(), size_t(ramSize - programStart)));

    for (int n = 0; n < cyclesPerInput; n++) {
        pressKeys(n < cyclesPerInput / 2 ? firstKeys : secondKeys);
        stepMachine();
        check(SP >= 0 && SP <= stackSlots);
    }
    for (int c = 0; c < displayCells; c++)
        check(display[c] == 0 || display[c] == 1);
    return 0;
}
