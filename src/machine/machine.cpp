// Machine state, reset, and the instruction cycle with its dispatch tables.
#include "machine/machine.h"
#include "machine/instructions.h"
#include "screen/screen.h"

uint8_t *ram = nullptr;
uint8_t V[16];
uint16_t I;
uint16_t PC;
int32_t SP;
uint16_t Stack[stackSlots];
uint8_t DTimer;
uint8_t STimer;
uint8_t key[keypadKeys];
uint16_t OpCode;
int32_t keyFound;

const uint8_t fontSprites[80] = {
    0xF0, 0x90, 0x90, 0x90, 0xF0, // 0
    0x20, 0x60, 0x20, 0x20, 0x70, // 1
    0xF0, 0x10, 0xF0, 0x80, 0xF0, // 2
    0xF0, 0x10, 0xF0, 0x10, 0xF0, // 3
    0x90, 0x90, 0xF0, 0x10, 0x10, // 4
    0xF0, 0x80, 0xF0, 0x10, 0xF0, // 5
    0xF0, 0x80, 0xF0, 0x90, 0xF0, // 6
    0xF0, 0x10, 0x20, 0x40, 0x40, // 7
    0xF0, 0x90, 0xF0, 0x90, 0xF0, // 8
    0xF0, 0x90, 0xF0, 0x10, 0xF0, // 9
    0xF0, 0x90, 0xF0, 0x90, 0x90, // A
    0xE0, 0x90, 0xE0, 0x90, 0xE0, // B
    0xF0, 0x80, 0x80, 0x80, 0xF0, // C
    0xE0, 0x90, 0x90, 0x90, 0xE0, // D
    0xF0, 0x80, 0xF0, 0x80, 0xF0, // E
    0xF0, 0x80, 0xF0, 0x80, 0x80, // F
};

const OpHandler OpCodeTBL[16] = {
    opGroup0, opJump,      opCall,    opSkipEqual,
    opSkipNotEqual, opSkipRegsEqual, opLoad, opAdd,
    opGroup8, opSkipRegsDiffer, opLoadIndex, opJumpOffset,
    opRandom, opDraw,      opGroupE,  opGroupF,
};

const OpHandler OpCodeMathTBL[16] = {
    opMove, opOr,    opAnd,   opXor,
    opAddCarry, opSub, opShiftRight, opSubReverse,
    opNothing, opNothing, opNothing, opNothing,
    opNothing, opNothing, opShiftLeft, opNothing,
};

void resetMachine()
{
    for (int i = 0; i < 16; i++) {
        V[i] = 0;
        key[i] = 0;
    }
    for (int i = 0; i < 80; i++)
        ram[i] = fontSprites[i];
    clearDisplay();
    PC = programStart;
    SP = 0;
    DTimer = 0;
    STimer = 0;
}

void stepMachine()
{
    if (DTimer != 0) {
        DTimer--;
        return;
    }
    OpCode = uint16_t(mem(PC) << 8 | mem(PC + 1u));
    PC = uint16_t(PC + 2);
    OpCodeTBL[OpCode >> 12]();
}
