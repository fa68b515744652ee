// chip8run ROM CYCLES [--key K@FROM-TO]... [--poke ADDR=VALUE]...
//
//   --key K@FROM-TO   keypad key K (0-F) is held from cycle FROM up to, but
//                     not including, cycle TO (cycles count from 0)
//   --poke ADDR=VALUE memory byte ADDR is set to VALUE before the first cycle
//
// Keys are hexadecimal digits; other numbers are decimal or 0x-prefixed
// hexadecimal. Prints the display after the last cycle, 32 lines of 64
// characters, '#' on and '.' off. The screen is the real 400x240x16 surface
// under SDL's dummy video driver, so DXYN presents as it does in the
// program; the beep is off.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chip8run.h"
#include "headless.h"
#include "machine/machine.h"

namespace {

[[noreturn]] void usage(const char *problem)
{
    fprintf(stderr, "chip8run: %s\n"
                    "usage: chip8run ROM CYCLES [--key K@FROM-TO]... [--poke ADDR=VALUE]...\n",
            problem);
    exit(2);
}

// Reads one number from *text that ends at `terminator` (or at the end of the
// text when it is '\0') and steps *text past the terminator; base 0 takes
// decimal or 0x-prefixed hexadecimal.
unsigned long number(const char **text, char terminator, const char *what, int base = 0)
{
    char *end = nullptr;
    unsigned long value = strtoul(*text, &end, base);
    if (end == *text || *end != terminator)
        usage(what);
    *text = terminator == '\0' ? end : end + 1;
    return value;
}

KeyHold parseHold(const char *text)
{
    const char *bad = "bad --key, want K@FROM-TO";
    KeyHold hold;
    hold.key = unsigned(number(&text, '@', bad, 16));
    hold.from = number(&text, '-', bad);
    hold.to = number(&text, '\0', bad);
    if (hold.key >= unsigned(keypadKeys))
        usage("key numbers go from 0 to 0xF");
    return hold;
}

Poke parsePoke(const char *text)
{
    const char *bad = "bad --poke, want ADDR=VALUE";
    unsigned long address = number(&text, '=', bad);
    unsigned long value = number(&text, '\0', bad);
    if (address >= unsigned(ramSize) || value > 0xFF)
        usage("--poke wants an address below 0x1000 and a byte value");
    return Poke{unsigned(address), uint8_t(value)};
}

RunScript parse(int argc, char **argv)
{
    if (argc < 3)
        usage("a ROM and a cycle count are needed");
    RunScript script;
    const char *text = argv[2];
    script.cycles = number(&text, '\0', "bad cycle count");
    for (int a = 3; a < argc; a += 2) {
        if (a + 1 >= argc)
            usage("an option lacks its value");
        if (strcmp(argv[a], "--key") == 0)
            script.holds.push_back(parseHold(argv[a + 1]));
        else if (strcmp(argv[a], "--poke") == 0)
            script.pokes.push_back(parsePoke(argv[a + 1]));
        else
            usage("unknown option");
    }
    return script;
}

} // namespace

int main(int argc, char **argv)
{
    RunScript script = parse(argc, argv);

    HeadlessSettings settings;
    settings.soundOn = 0;
    if (headlessUp(settings) != 0) {
        fprintf(stderr, "chip8run: %s\n", headlessFailure());
        return 1;
    }

    int status = 0;
    if (runRom(argv[1], script)) {
        fputs(displayPicture().c_str(), stdout);
    } else {
        fprintf(stderr, "chip8run: cannot read %s\n", argv[1]);
        status = 1;
    }
    headlessDown();
    return status;
}
