// The FX group: timers, the key wait, the beep, index arithmetic, digit
// sprites, decimal digits and the register blocks.
#include "support.h"

#include <SDL_mixer.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

using FxTest = ScreenTest;

// Everything an instruction could change besides PC and OpCode.
struct MachineState {
    std::vector<uint8_t> memory, registers, keys;
    std::vector<uint16_t> stack, cells;
    uint16_t index;
    int32_t sp;
    uint8_t delay, sound;

    // The initialisers must follow the order of the fields above. The vectors are copies, so a
    // snapshot keeps its values while the machine runs on.
    static MachineState now()
    {
        return {std::vector<uint8_t>(ram, ram + ramSize),
                std::vector<uint8_t>(V, V + 16),
                std::vector<uint8_t>(key, key + keypadKeys),
                std::vector<uint16_t>(Stack, Stack + stackSlots),
                std::vector<uint16_t>(display, display + displayCells),
                I, SP, DTimer, STimer};
    }
    // A field added to the struct must be added here too, or a change to it goes unnoticed by the
    // tests that compare snapshots.
    bool operator==(const MachineState &o) const
    {
        return memory == o.memory && registers == o.registers && keys == o.keys &&
               stack == o.stack && cells == o.cells && index == o.index && sp == o.sp &&
               delay == o.delay && sound == o.sound;
    }
};

// Puts one FX word at 0x200 with V0..VF = 0xA0..0xAF and I = `index`.
void prepare(uint16_t word, uint16_t index)
{
    loadProgram({word});
    // Each register gets a value of its own, so a result shows which one was used: 0xA3 in memory
    // can only have come from V3.
    for (int k = 0; k < 16; k++)
        V[k] = uint8_t(0xA0 + k);
    I = index;
}

} // namespace

// Each case runs one word and compares the index, PC, both timers and all sixteen registers with
// the table. None of these words may write to memory.
TEST_F(FxTest, TimersKeyWaitAndIndexWords)
{
    // X is 5 in every word; the other registers keep 0xA0 + k.
    struct Case {
        const char *what;
        uint16_t word;
        // Start value of V5; vxAfter is its value after the step and differs only for FX07 and for
        // a key wait that finds a key.
        uint8_t vx;
        uint16_t index;
        const char *keys; // the state of key k is digit k
        uint8_t vxAfter;
        // For the digit words indexAfter is VX times the sprite size: 0x1A is 26, and 26 * 5 =
        // 130; for the large digits 0xFF * 10 = 2550. FX1E gives 0xFFFF + 2 = 0x10001, cut to
        // 0x0001. pcAfter is 0x200 where the key wait must run the same word again.
        uint16_t indexAfter, pcAfter;
        uint8_t delayAfter, soundAfter;
    } cases[] = {
        {"FX07 reads 0: words run only once the timer is out", 0xF507, 0x55, 0x300,
         "0000000000000000", 0x00, 0x300, 0x202, 0, 0x11},
        {"FX0A keys 3 and 7: the highest", 0xF50A, 0x55, 0x300, "0001000100000000",
         0x07, 0x300, 0x202, 0, 0x11},
        {"FX0A key 3 pressed, key 7 in state 2", 0xF50A, 0x55, 0x300, "0001000200000000",
         0x03, 0x300, 0x202, 0, 0x11},
        {"FX0A no key: back onto the word", 0xF50A, 0x55, 0x300, "0000000000000000",
         0x55, 0x300, 0x200, 0, 0x11},
        {"FX0A state 2 is not pressed", 0xF50A, 0x55, 0x300, "0000000002000000",
         0x55, 0x300, 0x200, 0, 0x11},
        {"FX15 sets the delay timer", 0xF515, 0x09, 0x300, "0000000000000000",
         0x09, 0x300, 0x202, 9, 0x11},
        {"FX18 sets the sound timer", 0xF518, 0x20, 0x300, "0000000000000000",
         0x20, 0x300, 0x202, 0, 0x20},
        {"FX18 with 0", 0xF518, 0x00, 0x300, "0000000000000000", 0x00, 0x300, 0x202, 0, 0x00},
        {"FX1E wraps at 16 bits", 0xF51E, 0x02, 0xFFFF, "0000000000000000",
         0x02, 0x0001, 0x202, 0, 0x11},
        {"FX29 digit A", 0xF529, 0x0A, 0x300, "0000000000000000", 0x0A, 50, 0x202, 0, 0x11},
        {"FX29 uses all of VX", 0xF529, 0x1A, 0x300, "0000000000000000", 0x1A, 130, 0x202, 0, 0x11},
        {"FX30 large digit 1", 0xF530, 0x01, 0x300, "0000000000000000", 0x01, 10, 0x202, 0, 0x11},
        {"FX30 uses all of VX", 0xF530, 0xFF, 0x300, "0000000000000000",
         0xFF, 2550, 0x202, 0, 0x11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.word, c.index);
        // Must follow prepare, which has just put 0xA5 into V5.
        V[5] = c.vx;
        // A non-zero start shows that words other than FX18 leave the sound timer alone, and that
        // FX18 with 0 really writes it.
        STimer = 0x11;
        // The digit 2 becomes state 2, neither released nor pressed; the key wait must count only
        // state 1.
        for (int k = 0; k < 16; k++)
            key[k] = uint8_t(c.keys[k] - '0');
        std::vector<uint8_t> memory(ram, ram + ramSize);
        stepMachine();
        EXPECT_EQ(I, c.indexAfter);
        EXPECT_EQ(PC, c.pcAfter);
        EXPECT_EQ(DTimer, c.delayAfter);
        EXPECT_EQ(STimer, c.soundAfter);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(V[k], k == 5 ? c.vxAfter : 0xA0 + k) << "V" << k;
        EXPECT_TRUE(memory == std::vector<uint8_t>(ram, ram + ramSize));
    }
}

TEST_F(FxTest, DecimalDigitsAndStoresWriteOnlyTheirBytes)
{
    struct Case {
        const char *what;
        uint16_t word;
        // Goes into register X of the word. For the FX55 cases it equals what prepare stored
        // there, so the registers still hold 0xA0 + k.
        uint8_t vx;
        uint16_t index;
        // Address and value pairs, with addresses already wrapped to 12 bits: from I = 0xFFFE the
        // third byte is at 0x10000, which becomes 0x000.
        std::vector<std::pair<unsigned, uint8_t>> written;
    } cases[] = {
        {"FX33 254", 0xF333, 254, 0x300, {{0x300, 2}, {0x301, 5}, {0x302, 4}}},
        {"FX33 7", 0xF333, 7, 0x300, {{0x300, 0}, {0x301, 0}, {0x302, 7}}},
        {"FX33 wraps past 0xFFF", 0xF333, 123, 0x0FFE, {{0xFFE, 1}, {0xFFF, 2}, {0x000, 3}}},
        {"FX55 X=0 stores V0 only", 0xF055, 0xA0, 0x300, {{0x300, 0xA0}}},
        {"FX55 X=F stores VF too", 0xFF55, 0xAF, 0x300,
         {{0x300, 0xA0}, {0x301, 0xA1}, {0x302, 0xA2}, {0x303, 0xA3}, {0x304, 0xA4},
          {0x305, 0xA5}, {0x306, 0xA6}, {0x307, 0xA7}, {0x308, 0xA8}, {0x309, 0xA9},
          {0x30A, 0xAA}, {0x30B, 0xAB}, {0x30C, 0xAC}, {0x30D, 0xAD}, {0x30E, 0xAE},
          {0x30F, 0xAF}}},
        {"FX55 with I past memory wraps", 0xF355, 0xA3, 0xFFFE,
         {{0xFFE, 0xA0}, {0xFFF, 0xA1}, {0x000, 0xA2}, {0x001, 0xA3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.word, c.index);
        // X is the second hex digit of the word: 0xF355 >> 8 is 0xF3, and its low four bits give
        // 3.
        V[(c.word >> 8) & 0xF] = c.vx;
        // The filler makes a written 0 visible, as in the leading digits of 7, and covers the 16
        // bytes after the longest store, where one byte too many would show.
        for (unsigned a = 0x300; a < 0x320; a++)
            mem(a) = 0xEE;
        MachineState expected = MachineState::now();
        for (const auto &byte : c.written)
            expected.memory[byte.first] = byte.second;
        stepMachine();
        EXPECT_TRUE(MachineState::now() == expected);
        EXPECT_EQ(PC, 0x202);
    }
}

TEST_F(FxTest, LoadsFillOnlyTheirRegisters)
{
    struct Case {
        const char *what;
        uint16_t word;
        uint16_t index;
        int lastLoaded;
    } cases[] = {
        {"FX65 X=0 loads V0 only", 0xF065, 0x300, 0},
        {"FX65 X=F loads VF too", 0xFF65, 0x300, 15},
        {"FX65 with I near the end wraps", 0xF765, 0x0FFC, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.word, c.index);
        // Sixteen bytes are laid out even when fewer are loaded, so a register too many would take
        // a value unlike its 0xA0 + k. For I = 0xFFC the byte for V4 is at 0x1000, which must wrap
        // to 0x000.
        for (unsigned k = 0; k < 16; k++)
            mem(c.index + k) = uint8_t(0x10 + k);
        MachineState expected = MachineState::now();
        for (int k = 0; k <= c.lastLoaded; k++)
            expected.registers[k] = uint8_t(0x10 + k);
        stepMachine();
        EXPECT_TRUE(MachineState::now() == expected);
        EXPECT_EQ(PC, 0x202);
    }
}

// Runs the 246 FX words that have no meaning, all with X = 5; each must only move PC on.
TEST_F(FxTest, OtherLowBytesChangeNothing)
{
    const uint8_t defined[] = {0x07, 0x0A, 0x15, 0x18, 0x1E, 0x29, 0x30, 0x33, 0x55, 0x65};
    for (unsigned nn = 0; nn < 256; nn++) {
        if (std::find(std::begin(defined), std::end(defined), nn) != std::end(defined))
            continue;
        SCOPED_TRACE(nn);
        prepare(uint16_t(0xF500 | nn), 0x300);
        // With a key down, a word wrongly taken for the key wait would put 3 into V5 instead of
        // just waiting.
        key[3] = 1;
        MachineState before = MachineState::now();
        stepMachine();
        EXPECT_TRUE(MachineState::now() == before);
        EXPECT_EQ(PC, 0x202);
        // OpCode and PC are not part of the snapshot, so they are checked on their own.
        EXPECT_EQ(OpCode, 0xF500 | nn);
    }
}

// The beep is heard through SDL's disk audio driver, which writes the mixed
// samples to a file.
TEST_F(FxTest, SoundTimerWordPlaysTheBeepOnlyWhenEnabledAndNonZero)
{
    const char *beepPath = VELMORA_RUN_DIR "/beep.wav";
    struct stat info;
    if (stat(beepPath, &info) != 0)
        GTEST_SKIP() << beepPath << " is missing: build the run_assets target";

    struct Case {
        const char *what;
        int sound;
        uint8_t vx;
        int words; // FX18 words in a row
        // Number of mixer channels that must be busy after the words have run.
        int playing;
    } cases[] = {
        {"sound on, non-zero", 1, 0x10, 1, 1},
        {"twice in a row: two channels", 1, 0x10, 2, 2},
        {"sound off", 0, 0x10, 1, 0},
        {"value 0", 1, 0x00, 1, 0},
    };
    std::string dir = makeTempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string samplesPath = dir + "/samples.raw";
        // SDL reads these variables when the audio device is opened, so they are set before that
        // in each case.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", samplesPath.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096), 0) << Mix_GetError();
        // The device must be open first, because SDL_mixer converts the sound to the device's
        // format while loading.
        beep = Mix_LoadWAV(beepPath);
        ASSERT_NE(beep, nullptr) << Mix_GetError();

        soundOn = c.sound;
        std::vector<uint16_t> words(size_t(c.words), uint16_t(0xF318));
        loadProgram(words);
        V[3] = c.vx;
        // Size of the output before the beep, 0 if there is no file yet; the wait below counts
        // from here.
        long mixedBefore = stat(samplesPath.c_str(), &info) == 0 ? long(info.st_size) : 0;
        // The beep fits in one mixer buffer: held off until the channels are
        // counted, the mixer cannot finish it first on a slow machine.
        SDL_LockAudio();
        for (int n = 0; n < c.words; n++)
            stepMachine();
        // The timer is set even with the sound off; the setting mutes only the beep.
        EXPECT_EQ(STimer, c.vx);
        EXPECT_EQ(Mix_Playing(-1), c.playing);
        SDL_UnlockAudio();

        // Let the mixer write four more buffers of 4096 stereo 16-bit frames;
        // give up waiting after 10 s.
        const long enough = mixedBefore + 4 * 4096 * 4;
        // Running out of time is not reported here but by the size check after the file is read.
        for (int waited = 0; waited < 10000; waited += 5) {
            if (stat(samplesPath.c_str(), &info) == 0 && info.st_size >= enough)
                break;
            SDL_Delay(5);
        }
        // The channels stop before their chunk is freed, and the device is closed before the file
        // is read, so that it is complete.
        Mix_HaltChannel(-1);
        Mix_FreeChunk(beep);
        beep = nullptr;
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);

        std::ifstream in(samplesPath, std::ios::binary);
        std::vector<char> samples((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        ASSERT_GE(long(samples.size()), enough);
        // Silence in signed 16-bit samples is all zero bytes, so a non-zero byte means sound.
        long loud = std::count_if(samples.begin(), samples.end(), [](char b) { return b != 0; });
        if (c.playing > 0)
            EXPECT_GT(loud, 1000) << "the beep is in the mixed samples";
        else
            EXPECT_EQ(loud, 0) << "nothing but silence";
        // Otherwise the next case would take this file's size as its starting point.
        remove(samplesPath.c_str());
    }
    removeTree(dir);
}
