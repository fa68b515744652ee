// Loading ROM files into machine memory at 0x200.
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t before = 0x5A; // every memory byte before a load
constexpr uint8_t guard = 0xC3;  // the bytes just past the 4096-byte memory
constexpr int guardBytes = 4096;

// Gives a repeatable pattern in which byte k is (7k + seed) mod 253, so seed 3 starts 3, 10, 17.
// It repeats after 253 bytes, not after a power of two, so data shifted by a block of 256 or 512
// bytes does not match.
std::string romBytes(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; k++)
        bytes[k] = char((k * 7 + size_t(seed)) % 253);
    return bytes;
}

// The machine memory sits at the start of a larger block whose tail is a
// guard zone, so a write past 0xFFF shows.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = static_cast<uint8_t *>(malloc(ramSize + guardBytes));
        memset(block, before, ramSize);
        memset(block + ramSize, guard, guardBytes);
        // The code under test sees only the first 4096 bytes through ram; block stays the owner
        // and is what gets freed.
        ram = block;
        // loadRom refuses to load while the catalogue is empty, so the tests need a count above
        // zero.
        romCount = 1;
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        // The global pointer is cleared before the block is freed, so it never points to released
        // memory.
        ram = nullptr;
        free(block);
        romCount = 0;
        removeTree(dir);
    }
    // Memory holds `loaded` from 0x200 on and `before` everywhere else; the
    // guard zone is untouched.
    void expectMemory(const std::string &loaded) const
    {
        for (int a = 0; a < ramSize; a++) {
            // Below 0x200 this subtraction wraps to a huge value; the comparison with programStart
            // on the next line comes first and keeps k from being used there.
            size_t k = size_t(a - programStart);
            uint8_t want = a >= programStart && k < loaded.size() ? uint8_t(loaded[k]) : before;
            ASSERT_EQ(block[a], want) << "address " << a;
        }
        for (int k = 0; k < guardBytes; k++)
            ASSERT_EQ(block[ramSize + k], guard) << "past the memory by " << k;
    }
    uint8_t *block = nullptr;
    std::string dir;
};

TEST_F(LoadTest, ResultsAndMemoryForEachKindOfFile)
{
    enum Kind { File, Missing, Directory, Fifo, Device, LinkToFile };
    struct Row {
        const char *why;
        Kind kind;
        size_t size;
        // 0 means that the load succeeded and 1 that the file was refused; a refusal must leave
        // memory unchanged.
        int result;
        size_t loaded;
    };
    const Row rows[] = {
        {"3584 bytes fill 0x200 to 0xFFF", File, 3584, 0, 3584},
        {"3585 bytes load their first 3584", File, 3585, 0, 3584},
        {"a file twice the memory loads 3584", File, 8192, 0, 3584},
        {"100 bytes fill 0x200 to 0x263", File, 100, 0, 100},
        {"one byte", File, 1, 0, 1},
        {"an empty file loads nothing and succeeds", File, 0, 0, 0},
        {"a deleted file is refused", Missing, 0, 1, 0},
        {"a directory is refused", Directory, 0, 1, 0},
        {"a FIFO is refused without waiting for a writer", Fifo, 0, 1, 0},
        {"a device (a link to /dev/zero) is refused", Device, 0, 1, 0},
        {"a link to a file loads the file", LinkToFile, 100, 0, 100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        memset(block, before, ramSize);
        std::string path = dir + "/rom.ch8";
        std::string bytes = romBytes(row.size, 3);
        // The directory is emptied and made again for each row, so the path can be a file in one
        // row and a FIFO in the next. A Missing row creates nothing.
        removeTree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        if (row.kind == File)
            writeFile(path, bytes);
        if (row.kind == Directory) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        if (row.kind == Fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (row.kind == Device) {
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        }
        if (row.kind == LinkToFile) {
            writeFile(dir + "/target", bytes);
            ASSERT_EQ(symlink("target", path.c_str()), 0);
        }

        // Neither result is -1, so a load that never came back cannot be taken for a success or a
        // refusal.
        int result = -1;
        // Opening a FIFO for reading normally blocks until something opens it for writing, so a
        // plain call could hang the whole test run.
        EXPECT_TRUE(returnsWithoutAWriter(path, [&] { result = loadRom(path.c_str()); }))
            << "the load waited for a writer";
        EXPECT_EQ(result, row.result);
        // Only the part that fits is expected: of 3585 bytes, the first 3584 land in 0x200 to
        // 0xFFF and the last is dropped.
        expectMemory(bytes.substr(0, row.loaded));
    }
}

// Loading does not clear memory first: the short file covers 0x200 to 0x263, and from 0x264 on the
// longer one remains.
TEST_F(LoadTest, AShorterRomLeavesTheTailOfTheLongerOne)
{
    std::string longer = romBytes(200, 1), shorter = romBytes(100, 100);
    writeFile(dir + "/long.ch8", longer);
    writeFile(dir + "/short.ch8", shorter);
    ASSERT_EQ(loadRom((dir + "/long.ch8").c_str()), 0);
    // 0x2C7 is offset 199, the last byte of the longer ROM, so a program's own writes survive the
    // second load too.
    ram[0x2C7] = 0xEE; // something the longer program stored
    ASSERT_EQ(loadRom((dir + "/short.ch8").c_str()), 0);
    std::string expected = shorter + longer.substr(100);
    expected[0x2C7 - programStart] = char(0xEE);
    expectMemory(expected);
}

// The file is a good one that would load with a count of 1; the count alone makes the load fail,
// and memory stays untouched.
TEST_F(LoadTest, AnEmptyCatalogueRefusesEveryLoad)
{
    writeFile(dir + "/rom.ch8", romBytes(64, 5));
    romCount = 0;
    EXPECT_EQ(loadRom((dir + "/rom.ch8").c_str()), 1);
    expectMemory("");
}

} // namespace
