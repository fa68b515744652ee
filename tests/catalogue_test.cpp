// The ROM catalogue: scans of temporary directories, the entry filter, the
// name cuts, a failing reallocation and unreadable directories.
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The catalogue's allocator, wrapped: counts calls, can fail from a given
// call on, remembers the last block and size it handed out, and fills every
// newly grown byte with 0xAA so that an entry's NUL fill is really written.
struct ReallocLog {
    int calls = 0;
    int failFrom = 0; // 0: never fail
    size_t lastSize = 0;
    void *lastBlock = nullptr;
};
ReallocLog reallocLog;

void *loggingRealloc(void *block, size_t size)
{
    reallocLog.calls++;
    if (reallocLog.failFrom != 0 && reallocLog.calls >= reallocLog.failFrom)
        return nullptr;
    void *grown = realloc(block, size);
    if (grown != nullptr && size > reallocLog.lastSize)
        memset(static_cast<char *>(grown) + reallocLog.lastSize, 0xAA, size - reallocLog.lastSize);
    if (grown != nullptr) {
        reallocLog.lastSize = size;
        reallocLog.lastBlock = grown;
    }
    return grown;
}

void resetCatalogue(int failFrom = 0)
{
    free(romslist);
    romslist = nullptr;
    romCount = 0;
    reallocLog = ReallocLog();
    reallocLog.failFrom = failFrom;
    romsRealloc = loggingRealloc;
}

// Names in the order the directory listing returns them, "." and ".." included.
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::vector<std::string> catalogue()
{
    std::vector<std::string> texts;
    for (int n = 0; n < romCount; n++)
        texts.push_back(romEntry(n));
    return texts;
}

int openDescriptors() { return int(listing("/proc/self/fd").size()); }

enum Kind { Regular, Directory, LinkToRegular, LinkToDirectory, DanglingLink, Fifo };

// Links point at a target beside them, named by a relative path.
void make(const std::string &path, Kind kind)
{
    std::string base = path.substr(path.rfind('/') + 1);
    switch (kind) {
    case Regular: writeFile(path, "\x12\x34"); break;
    case Directory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case LinkToRegular:
        writeFile(path + ".target", "\x12\x34");
        ASSERT_EQ(symlink((base + ".target").c_str(), path.c_str()), 0);
        break;
    case LinkToDirectory:
        ASSERT_EQ(mkdir((path + ".dir").c_str(), 0755), 0);
        ASSERT_EQ(symlink((base + ".dir").c_str(), path.c_str()), 0);
        break;
    case DanglingLink: ASSERT_EQ(symlink("/nonexistent/velmora.ch8", path.c_str()), 0); break;
    case Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    }
}

// Each test runs in a fresh temporary working directory with an empty
// catalogue and a small machine memory for the loads it tries.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        enter();
        ram = static_cast<uint8_t *>(calloc(ramSize, 1));
    }
    void TearDown() override
    {
        leave();
        free(ram);
        ram = nullptr;
        resetCatalogue();
        romsRealloc = realloc;
    }
    void enter()
    {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        resetCatalogue();
    }
    void leave()
    {
        ASSERT_EQ(chdir(saved), 0);
        removeTree(dir);
    }
    // Listing order of `where`, kept to the names in `accepted`, with `prefix`.
    static std::vector<std::string> expected(const std::string &where, const std::set<std::string> &accepted,
                                             const std::string &prefix)
    {
        std::vector<std::string> texts;
        for (const std::string &name : listing(where))
            if (accepted.count(name))
                texts.push_back(prefix + name);
        return texts;
    }
    // After a scan the block holds the entries and at most one slot more,
    // grown once for every name the listing returned.
    static void expectBlockSize(size_t namesListed)
    {
        EXPECT_EQ(reallocLog.calls, int(namesListed));
        EXPECT_TRUE(reallocLog.lastSize == size_t(romCount) * romEntrySize ||
                    reallocLog.lastSize == size_t(romCount + 1) * romEntrySize)
            << "last size " << reallocLog.lastSize << " for " << romCount << " entries";
    }
    char saved[4096];
    std::string dir;
};

TEST_F(CatalogueTest, FilterKeepsVisibleRomFilesInListingOrderWithThePrefix)
{
    struct Row {
        const char *name;
        Kind kind;
        bool accepted;
        const char *why;
    };
    const Row rows[] = {
        {"plain.ch8", Regular, true, "lower-case .ch8"},
        {"game.c8", Regular, true, "lower-case .c8"},
        {"UPPER.C8", Regular, true, "upper-case .C8"},
        {"Mixed.Ch8", Regular, true, "mixed-case .Ch8"},
        {"linked.ch8", LinkToRegular, true, "symbolic link to a regular file"},
        {"x.c8.bak", Regular, false, "suffix not at the end"},
        {"notes.txt", Regular, false, "other suffix"},
        {"ch8", Regular, false, "no dot before the suffix"},
        {"a.c8", Directory, false, "directory with a ROM name"},
        {"folder.ch8", LinkToDirectory, false, "link to a directory"},
        {"dangling.ch8", DanglingLink, false, "dangling symbolic link"},
        {".x.ch8", Regular, false, "hidden file"},
        {".c8", Regular, false, "hidden file that is only the suffix"},
        {"p.ch8", Fifo, false, "fifo"},
    };
    ASSERT_EQ(mkdir("roms", 0755), 0);
    std::set<std::string> accepted;
    for (const Row &row : rows) {
        make(std::string("roms/") + row.name, row.kind);
        if (row.accepted)
            accepted.insert(row.name);
    }
    writeFile("beside.ch8", "\x01"); // the working directory is not listed when ./roms opens

    scanRoms();

    std::vector<std::string> texts = catalogue();
    EXPECT_EQ(texts, expected("roms", accepted, "./roms/"));
    std::set<std::string> stored(texts.begin(), texts.end());
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.why);
        EXPECT_EQ(stored.count(std::string("./roms/") + row.name), row.accepted ? 1u : 0u);
    }
    for (int n = 0; n < romCount; n++) {
        const char *entry = romEntry(n);
        for (size_t k = strlen(entry); k < size_t(romEntrySize); k++)
            ASSERT_EQ(entry[k], 0) << entry << " byte " << k;
    }
    expectBlockSize(listing("roms").size());
    EXPECT_EQ(loadRom(romEntry(0)), 0) << "an accepted entry opens by its stored text";
}

TEST_F(CatalogueTest, WithoutARomDirectoryTheWorkingDirectoryIsListedWithBareNames)
{
    struct Row {
        const char *why;
        Kind roms; // what "roms" is in the working directory, Fifo meaning absent
    };
    const Row rows[] = {
        {"no roms entry at all", Fifo},
        {"roms is a regular file", Regular},
        {"roms is a dangling link", DanglingLink},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        leave();
        enter();
        if (row.roms != Fifo)
            make("roms", row.roms);
        for (const char *name : {"beep.wav", "font.ttf", "velmora.bmp", "pong.ch8", "Tetris.C8"})
            writeFile(name, "\x00\xE0");
        make("sub.c8", Directory);

        scanRoms();

        EXPECT_EQ(catalogue(), expected(".", {"pong.ch8", "Tetris.C8"}, ""));
        expectBlockSize(listing(".").size());
        if (romCount > 0) {
            EXPECT_EQ(loadRom(romEntry(0)), 0) << "a bare name opens relative to the working directory";
        }
    }
}

TEST_F(CatalogueTest, ARomDirectoryWithoutRomsGivesAnEmptyCatalogue)
{
    ASSERT_EQ(mkdir("roms", 0755), 0);
    writeFile("roms/readme.txt", "x");
    writeFile("outside.ch8", "x");
    scanRoms();
    EXPECT_EQ(romCount, 0);
    EXPECT_EQ(loadRom("outside.ch8"), 1);
}

TEST_F(CatalogueTest, LongNamesAreCutSoTheEntryEndsWithNul)
{
    struct Row {
        bool romDirectory;
        size_t nameLength;
        size_t storedNameLength;
    };
    const Row rows[] = {
        {true, 250, 247}, {true, 248, 247}, {true, 247, 247}, {true, 246, 246},
        {false, 255, 254}, {false, 254, 254}, {false, 253, 253},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.romDirectory ? "./roms, " : "working directory, ") + std::to_string(row.nameLength) +
                     " characters");
        leave();
        enter();
        std::string name = std::string(row.nameLength - 4, 'r') + ".ch8";
        std::string where = row.romDirectory ? "roms/" : "";
        if (row.romDirectory) {
            ASSERT_EQ(mkdir("roms", 0755), 0);
        }
        writeFile(where + name, "\x12\x34");

        scanRoms();

        ASSERT_EQ(romCount, 1);
        std::string text = (row.romDirectory ? "./roms/" : "") + name.substr(0, row.storedNameLength);
        EXPECT_EQ(std::string(romEntry(0)), text);
        EXPECT_LE(text.size(), size_t(romEntrySize - 1));
        for (size_t k = text.size(); k < size_t(romEntrySize); k++)
            ASSERT_EQ(romEntry(0)[k], 0) << "byte " << k;
        bool cut = row.storedNameLength < row.nameLength;
        EXPECT_EQ(loadRom(romEntry(0)), cut ? 1 : 0) << "a cut entry names a file that is not there";
    }
}

// The allocator fails from call N on, for every N the scan can meet: the
// entries accepted before stay, the block stays (freed by the fixture, so a
// double free would abort) and the directory is closed.
TEST_F(CatalogueTest, AFailingReallocationStopsTheScanAndKeepsWhatItHas)
{
    ASSERT_EQ(mkdir("roms", 0755), 0);
    const std::set<std::string> accepted = {"a.ch8", "b.ch8", "c.c8", "d.ch8", "e.C8"};
    for (const std::string &name : accepted)
        writeFile("roms/" + name, "\x12\x34");
    writeFile("roms/skip.txt", "x");
    writeFile("roms/skip.bin", "x");
    const std::vector<std::string> names = listing("roms");

    for (int failFrom = 1; failFrom <= int(names.size()) + 1; failFrom++) {
        SCOPED_TRACE("reallocation fails from call " + std::to_string(failFrom));
        resetCatalogue(failFrom);
        std::vector<std::string> kept;
        for (int k = 0; k < failFrom - 1 && k < int(names.size()); k++)
            if (accepted.count(names[k]))
                kept.push_back("./roms/" + names[k]);
        int before = openDescriptors();

        scanRoms();

        EXPECT_EQ(openDescriptors(), before) << "the directory is closed";
        EXPECT_EQ(catalogue(), kept);
        EXPECT_EQ(reallocLog.calls, std::min(failFrom, int(names.size())));
        if (reallocLog.lastBlock != nullptr) {
            EXPECT_EQ(static_cast<void *>(romslist), reallocLog.lastBlock) << "the grown block is kept";
        }
    }
}

// The child leaves its working directory unreadable and, when it runs as
// root (whom permission bits do not stop), becomes the user nobody first.
TEST_F(CatalogueTest, NeitherDirectoryReadableLeavesTheCatalogueEmpty)
{
    ASSERT_EQ(mkdir("roms", 0755), 0);
    writeFile("roms/a.ch8", "x");
    writeFile("b.ch8", "x");
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chmod(".", 0) != 0)
            _exit(10);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        if (DIR *d = opendir("./")) {
            closedir(d);
            _exit(78);
        }
        scanRoms();
        if (romCount != 0)
            _exit(1);
        _exit(loadRom("b.ch8") == 1 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "running as root and cannot drop to another user, so no directory is unreadable";
    if (WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "permission bits do not stop opendir here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: entries listed, 2: a load was not refused, 10: chmod failed";
}

} // namespace
