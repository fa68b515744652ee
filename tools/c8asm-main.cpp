// c8asm: assembles one CHIP-8 source file into a ROM.
//
//   c8asm <source.c8s> <rom.ch8>
//
// Errors go to standard error as "source:line: error: message"; on any
// error nothing is written and the exit status is 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "c8asm.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: c8asm <source.c8s> <rom.ch8>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "c8asm: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AsmResult result = assemble(source);
    for (const AsmError &e : result.errors)
        std::fprintf(stderr, "%s:%d: error: %s\n", argv[1], e.line, e.message.c_str());
    if (!result.errors.empty())
        return 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(result.bytes.data()), std::streamsize(result.bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "c8asm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
