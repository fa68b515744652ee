// Groups 0 to E of the instruction set, group 8 included.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/app.h"
#include "machine/instructions.h"
#include "machine/machine.h"
#include "screen/screen.h"

namespace {

unsigned fieldX() { return (OpCode >> 8) & 0xFu; }
unsigned fieldY() { return (OpCode >> 4) & 0xFu; }
uint8_t fieldNN() { return uint8_t(OpCode & 0xFFu); }
uint16_t fieldNNN() { return uint16_t(OpCode & 0xFFFu); }

void skip() { PC = uint16_t(PC + 2); }

// Group 8 operations that report a flag: the result goes to VX first and the
// flag to VF last, both computed from the operands as they were when the
// instruction started, so VF always ends as the flag, also when X or Y is F.
void setResultAndFlag(unsigned result, bool flag)
{
    V[fieldX()] = uint8_t(result);
    V[15] = flag ? 1 : 0;
}

} // namespace

void opNothing() {}

void opGroup0()
{
    switch (fieldNN()) {
    case 0xE0:
        clearScreen();
        clearDisplay();
        break;
    case 0xEE:
        // A return with no call on the stack does nothing.
        if (SP <= 0)
            break;
        SP--;
        PC = uint16_t(Stack[SP] + 2);
        break;
    case 0xFF:
        printOut("Mode SCHIP non \xE9mul\xE9.");
        break;
    default:
        break;
    }
}

void opJump() { PC = fieldNNN(); }

void opCall()
{
    // A call with all sixteen slots in use does nothing.
    if (SP >= stackSlots)
        return;
    Stack[SP] = uint16_t(PC - 2);
    SP++;
    PC = fieldNNN();
}

void opSkipEqual()
{
    if (V[fieldX()] == fieldNN())
        skip();
}

void opSkipNotEqual()
{
    if (V[fieldX()] != fieldNN())
        skip();
}

void opSkipRegsEqual()
{
    if (V[fieldX()] == V[fieldY()])
        skip();
}

void opLoad() { V[fieldX()] = fieldNN(); }

void opAdd() { V[fieldX()] = uint8_t(V[fieldX()] + fieldNN()); }

void opGroup8() { OpCodeMathTBL[OpCode & 0xFu](); }

void opSkipRegsDiffer()
{
    if (V[fieldX()] != V[fieldY()])
        skip();
}

void opLoadIndex() { I = fieldNNN(); }

void opJumpOffset() { PC = uint16_t(fieldNNN() + V[0]); }

void opRandom()
{
    static bool seeded = false;
    if (!seeded) {
        srand(unsigned(time(nullptr)));
        seeded = true;
    }
    V[fieldX()] = uint8_t(unsigned(rand()) & 0xFFu & fieldNN());
}

void opGroupE()
{
    // Key numbers of 16 and above name no key: never pressed.
    unsigned k = V[fieldX()];
    bool pressed = k < keypadKeys && key[k] == 1;
    if (fieldNN() == 0x9E ? pressed : !pressed)
        skip();
}

void opMove() { V[fieldX()] = V[fieldY()]; }
void opOr() { V[fieldX()] = V[fieldX()] | V[fieldY()]; }
void opAnd() { V[fieldX()] = V[fieldX()] & V[fieldY()]; }
void opXor() { V[fieldX()] = V[fieldX()] ^ V[fieldY()]; }

void opAddCarry()
{
    unsigned sum = unsigned(V[fieldX()]) + V[fieldY()];
    setResultAndFlag(sum, sum >= 256);
}

void opSub()
{
    uint8_t vx = V[fieldX()], vy = V[fieldY()];
    setResultAndFlag(unsigned(vx - vy), vx >= vy);
}

void opSubReverse()
{
    uint8_t vx = V[fieldX()], vy = V[fieldY()];
    setResultAndFlag(unsigned(vy - vx), vy >= vx);
}

void opShiftRight()
{
    uint8_t vx = V[fieldX()];
    setResultAndFlag(vx >> 1, vx & 0x01);
}

void opShiftLeft()
{
    uint8_t vx = V[fieldX()];
    setResultAndFlag(unsigned(vx) << 1, vx & 0x80);
}
