// The FX group: timers, key wait, beep, index arithmetic, digits, register blocks.
#include <SDL_mixer.h>

#include "machine/instructions.h"
#include "machine/machine.h"

Mix_Chunk *beep = nullptr;
int soundOn = 1;

void opGroupF()
{
    unsigned x = (OpCode >> 8) & 0xFu;
    switch (OpCode & 0xFFu) {
    case 0x07:
        V[x] = DTimer;
        break;
    case 0x0A:
        // No wait loop: without a key the word runs again on the next cycle.
        keyFound = 0;
        for (int i = 0; i < keypadKeys; i++) {
            if (key[i] == 1) {
                V[x] = uint8_t(i);
                keyFound = 1;
            }
        }
        if (keyFound == 0)
            PC = uint16_t(PC - 2);
        break;
    case 0x15:
        DTimer = V[x];
        break;
    case 0x18:
        STimer = V[x];
        if (STimer != 0 && soundOn == 1)
            Mix_PlayChannelTimed(-1, beep, 0, -1);
        break;
    case 0x1E:
        I = uint16_t(I + V[x]);
        break;
    case 0x29:
        I = uint16_t(5 * V[x]);
        break;
    case 0x30:
        I = uint16_t(10 * V[x]);
        break;
    case 0x33:
        mem(I) = uint8_t(V[x] / 100);
        mem(I + 1u) = uint8_t(V[x] / 10 % 10);
        mem(I + 2u) = uint8_t(V[x] % 10);
        break;
    case 0x55:
        for (unsigned k = 0; k <= x; k++)
            mem(I + k) = V[k];
        break;
    case 0x65:
        for (unsigned k = 0; k <= x; k++)
            V[k] = mem(I + k);
        break;
    default:
        break;
    }
}
