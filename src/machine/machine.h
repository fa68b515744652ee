// The CHIP-8 machine: memory, registers, return stack, timers, keypad,
// the instruction cycle and its two dispatch tables.
#pragma once

#include <cstdint>

struct Mix_Chunk;

constexpr int ramSize = 4096;        // bytes of machine memory, 0x000 to 0xFFF
constexpr uint16_t programStart = 0x200;
constexpr int stackSlots = 16;
constexpr int keypadKeys = 16;

extern uint8_t *ram;           // the machine memory block (ramSize bytes), owned by the shell
extern uint8_t V[16];          // V0 to VF; VF is also the flag register
extern uint16_t I;             // index register
extern uint16_t PC;            // address of the next instruction to fetch
extern int32_t SP;             // occupied return slots = index of the next free slot
extern uint16_t Stack[stackSlots]; // return slots
extern uint8_t DTimer;         // delay timer, counted down by the instruction cycle
extern uint8_t STimer;         // sound timer, written by FX18 and the reset only
extern uint8_t key[keypadKeys];  // keypad states: 1 pressed, 0 released
extern uint16_t OpCode;        // the instruction word fetched last
extern int32_t keyFound;       // set while FX0A scans the keypad

extern Mix_Chunk *beep;        // "beep.wav", played by FX18; loaded by start-up
extern int soundOn;            // 1: FX18 plays the beep

extern const uint8_t fontSprites[80]; // the 16 hexadecimal digit sprites, 5 bytes each

using OpHandler = void (*)();
extern const OpHandler OpCodeTBL[16];     // indexed by OpCode >> 12
extern const OpHandler OpCodeMathTBL[16]; // group 8, indexed by OpCode & 0xF

// Every memory access goes through here: addresses wrap to 12 bits, so
// nothing outside the 4096-byte block is ever read or written, whatever
// 16-bit value PC or I holds.
inline uint8_t &mem(unsigned address) { return ram[address & 0xFFFu]; }

// Power-on state: registers, keypad and display cleared, font copied to 0x000,
// PC at 0x200. I, Stack, OpCode and memory from 0x050 upward are kept.
void resetMachine();

// One instruction cycle: counts the delay timer down, or fetches and runs one word.
void stepMachine();
