// c8asm: a small two-pass CHIP-8 assembler for the demo ROMs.
//
// Source, one statement a line:
//   label:                      a name for the address of what follows
//   NAME equ value              a constant (defined before it is used)
//   mnemonic operand, ...       an instruction (CLS, RET, SYS, JP, CALL, SE,
//                               SNE, LD, ADD, OR, AND, XOR, SUB, SHR, SUBN,
//                               SHL, RND, DRW, SKP, SKNP)
//   db value, ...               data bytes;  dw value, ...  data words
//   ; text                      a comment, to the end of the line
// Mnemonics, registers (V0-VF) and the operand words I, DT, ST, K, F, B and
// [I] are read in any letter case; labels and constants keep their case.
// Values are decimal, 0x hexadecimal or 0b binary numbers, labels and
// constants, joined with + and -; they are 64-bit signed on every machine,
// and a number or a sum beyond that range is an error. The program is
// placed at 0x200.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AsmError {
    int line;            // 1-based line of the source
    std::string message;
};

struct AsmResult {
    std::vector<uint8_t> bytes; // the program, empty when there are errors
    std::vector<AsmError> errors;
};

AsmResult assemble(const std::string &source);
