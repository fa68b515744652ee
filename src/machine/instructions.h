// The instruction handlers that the dispatch tables point at. Internal to the
// machine; the sprite instruction opDraw belongs to the screen.
#pragma once

void opNothing();
void opGroup0();
void opJump();
void opCall();
void opSkipEqual();
void opSkipNotEqual();
void opSkipRegsEqual();
void opLoad();
void opAdd();
void opGroup8();
void opSkipRegsDiffer();
void opLoadIndex();
void opJumpOffset();
void opRandom();
void opGroupE();
void opGroupF();

void opMove();
void opOr();
void opAnd();
void opXor();
void opAddCarry();
void opSub();
void opShiftRight();
void opSubReverse();
void opShiftLeft();

void opDraw(); // DXYN, defined by the screen
