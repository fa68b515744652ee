// The demo ROMs' assembler: every instruction form, labels, data, and its errors.
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "c8asm.h"
#include "support.h"

// Each table row is assembled as a program of its own, so a failing row can't disturb the next,
// and the resulting bytes must be exactly the one expected word.
TEST(C8asm, EveryInstructionFormEncodes)
{
    struct Case {
        const char *line;
        uint16_t word;
    };
    // Rows mix letter case and spacing on purpose: "ld st, va" and "[ I ]" must encode like their
    // plain spellings. With one operand, SHR and SHL leave the second register digit 0, so SHR V1
    // gives 0x8106 while SHR V1, V2 gives 0x8126. A negative byte is stored in two's complement:
    // ADD V1, -1 becomes 0x71FF.
    const Case cases[] = {
        {"CLS", 0x00E0},          {"ret", 0x00EE},          {"SYS 0x123", 0x0123},
        {"JP 0xABC", 0x1ABC},     {"JP V0, 0x300", 0xB300}, {"CALL 0x2F0", 0x22F0},
        {"SE V3, 0x42", 0x3342},  {"SE v3, vA", 0x53A0},    {"SNE VE, 255", 0x4EFF},
        {"SNE V1, V2", 0x9120},   {"LD V5, 0b1010", 0x650A}, {"LD V5, V6", 0x8560},
        {"LD I, 0xFFF", 0xAFFF},  {"LD V7, DT", 0xF707},    {"LD V8, K", 0xF80A},
        {"LD DT, V9", 0xF915},    {"ld st, va", 0xFA18},    {"LD F, VB", 0xFB29},
        {"LD B, VC", 0xFC33},     {"LD [I], VD", 0xFD55},   {"LD VE, [ I ]", 0xFE65},
        {"ADD V1, 1", 0x7101},    {"ADD V1, -1", 0x71FF},   {"ADD V1, V2", 0x8124},
        {"ADD I, VF", 0xFF1E},    {"OR V1, V2", 0x8121},    {"AND V1, V2", 0x8122},
        {"XOR V1, V2", 0x8123},   {"SUB V1, V2", 0x8125},   {"SHR V1", 0x8106},
        {"SHR V1, V2", 0x8126},   {"SUBN V1, V2", 0x8127},  {"SHL V1", 0x810E},
        {"SHL V1, V2", 0x812E},   {"RND V4, 0x0F", 0xC40F}, {"DRW V1, V2, 15", 0xD12F},
        {"SKP V3", 0xE39E},       {"SKNP V3", 0xE3A1},      {"dw 0x1234", 0x1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        AsmResult r = assemble(c.line);
        // The streamed text is evaluated only when the assertion fails, so errors[0] is never read
        // from an empty list.
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
        EXPECT_EQ(r.bytes, romBytes({c.word}));
    }
}

TEST(C8asm, LabelsConstantsDataAndCommentsPlaceTheProgramAt0x200)
{
    // The three data bytes put main at an odd address, which shows that instructions are not
    // padded to even ones. Both main and end are used before they are defined.
    const char *source = "; a program that jumps over its data\n"
                         "SPEED equ 3\n"
                         "start: JP main    ; forward reference\n"
                         "dot:   db 0b10000000, 0x7F, 255 ; odd length on purpose\n"
                         "main:\n"
                         "  LD I, dot\n"
                         "  ADD V0, SPEED + 1\n"
                         "  JP start\n"
                         "  JP main - 2\n"
                         "  LD I, end - dot\n"
                         "end:\n";
    AsmResult r = assemble(source);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].line << ": " << r.errors[0].message;
    // Traced from 0x200: the jump takes two bytes, so dot is 0x202 and main is 0x205, giving 12
    // 05. SPEED + 1 is 4, giving 70 04. main - 2 is 0x203, giving 12 03. The last instruction
    // starts at 0x20D, so end is 0x20F and end - dot is 0x0D, giving A0 0D.
    std::vector<uint8_t> expected = {0x12, 0x05, 0x80, 0x7F, 0xFF, 0xA2, 0x02, 0x70, 0x04,
                                     0x12, 0x00, 0x12, 0x03, 0xA0, 0x0D};
    EXPECT_EQ(r.bytes, expected);
}

TEST(C8asm, ValuesUpToSixtyFourBitsAddUpExactlyOnEveryWordSize)
{
    struct Case {
        const char *source;
        uint16_t word;
    };
    // Operands are far wider than a word, but each result fits one, so only the final value is
    // held to the 16-bit range. Terms must be added left to right: in the third row, adding 0x1234
    // to the second operand first would overflow. The lowest 64-bit value is reached as
    // -0x7FFFFFFFFFFFFFFF - 1.
    const Case cases[] = {
        {"dw 0xFFFFFFFF - 0xFFFF0000", 0xFFFF},
        {"dw 9223372036854775807 - 9223372036854775806", 1},
        {"dw 0x7FFFFFFFFFFFFFFF - 0x7FFFFFFFFFFFFFFF + 0x1234", 0x1234},
        {"low equ -0x7FFFFFFFFFFFFFFF - 1\ndw low - low + 0xABC", 0xABC},
        {"dw 0b111111111111111111111111111111111111111111111111111111111111111 - 0x7FFFFFFFFFFFFF00 + 1", 0x100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        AsmResult r = assemble(c.source);
        ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
        EXPECT_EQ(r.bytes, romBytes({c.word}));
    }
}

TEST(C8asm, ErrorsNameTheirLineAndLeaveNoProgram)
{
    struct Case {
        const char *source;
        int line;
        const char *message;
    };
    const Case cases[] = {
        {"CLS\nFOO V1", 2, "unknown mnemonic 'FOO'"},
        {"JP nowhere", 1, "unknown label 'nowhere'"},
        {"a: CLS\n\na: RET", 3, "'a' is defined twice"},
        {"LD V1, 256", 1, "value 256 ('256') does not fit in a byte"},
        {"ADD V1, -129", 1, "does not fit in a byte"},
        {"JP 0x1000", 1, "does not fit in an address"},
        {"DRW V1, V2, 16", 1, "does not fit in a nibble"},
        {"db 1, 300", 1, "does not fit in a data byte"},
        {"LD DT, 5", 1, "LD does not take the operands 'DT, 5'"},
        {"SKP", 1, "SKP does not take the operands ''"},
        {"JP V1, 0x300", 1, "JP does not take the operands 'V1, 0x300'"},
        {"LD V1, 12z", 1, "cannot read the number '12z'"},
        {"LD V1, 2 * 3", 1, "cannot read the value '2 * 3'"},
        {"X equ Y\nY equ 1", 1, "'Y' is not defined above"},
        {"k: CLS", 1, "'k' is a reserved word"},
        {"db", 1, "DB needs at least one value"},
        {"big EQU 0x7FFFFFFFFFFFFFFF + 0x7FFFFFFFFFFFFFFF", 1, "value out of range in '0x7FFFFFFFFFFFFFFF +"},
        {"CLS\nx EQU -0x7FFFFFFFFFFFFFFF - 2", 2, "value out of range"},
        {"low equ -0x7FFFFFFFFFFFFFFF - 1\nLD V1, -low", 2, "value out of range"},
        {"LD V1, 0x10000000000000000", 1, "value out of range in '0x10000000000000000'"},
        {"dw 99999999999999999999", 1, "value out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        AsmResult r = assemble(c.source);
        // Exactly one error is required, so a bad line must not set off follow-up messages;
        // stopping here also protects the errors[0] reads below.
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].line, c.line);
        EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos) << r.errors[0].message;
        // No bytes may remain even when earlier lines were valid, as with the CLS before FOO.
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST(C8asm, AProgramLargerThanTheMemoryFromTheStartAddressIsRefused)
{
    std::string source;
    // 1792 two-byte instructions make 3584 bytes, exactly the room from 0x200 up to 0x1000. This
    // must still assemble, and the single extra data byte below makes 3585.
    for (int i = 0; i < 1792; i++)
        source += "CLS\n";
    EXPECT_TRUE(assemble(source).errors.empty());
    AsmResult r = assemble(source + "db 0\n");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].message.find("3585 bytes, more than the 3584"), std::string::npos) << r.errors[0].message;
}

TEST(C8asm, TheToolReportsFileAndLineAndFailsWithoutWritingTheRom)
{
#ifndef C8ASM_BINARY
    GTEST_SKIP() << "the assembler runs on the build machine only";
#else
    std::string dir = makeTempDir();
    std::string source = dir + "/bad.c8s", rom = dir + "/bad.ch8";
    writeFile(source, "CLS\nJP missing\n");
    CommandResult r = runCommand(std::string(C8ASM_BINARY) + " " + source + " " + rom);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, source + ":2: error: unknown label 'missing'\n");
    EXPECT_EQ(r.out, "");
    // The ROM must not exist after a failed run. This holds only while the successful run, which
    // writes the same path, comes last.
    EXPECT_NE(access(rom.c_str(), F_OK), 0);

    writeFile(source, "CLS\nbig EQU 0x7FFFFFFFFFFFFFFF + 1\n");
    r = runCommand(std::string(C8ASM_BINARY) + " " + source + " " + rom);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, source + ":2: error: value out of range in '0x7FFFFFFFFFFFFFFF + 1' (values are 64-bit signed)\n");
    EXPECT_NE(access(rom.c_str(), F_OK), 0);

    writeFile(source, "CLS\nJP 0x200\n");
    r = runCommand(std::string(C8ASM_BINARY) + " " + source + " " + rom);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(rom, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The explicit length is needed because the first byte is NUL; without it the expected string
    // would be empty.
    EXPECT_EQ(bytes, std::string("\x00\xE0\x12\x00", 4));
    removeTree(dir);
#endif
}
