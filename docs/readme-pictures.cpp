// readme-pictures DIR: the pictures of the README, taken from the real
// program in a private X server with the real-window tests' harness.
//
//   DIR/menu.png      the ROM menu listing the demo ROMs
//   DIR/running.png   the title demo running at scale 4, paused, with the
//                     debugger panel
//   DIR/running-320x240.png
//                     the same as a handheld whose framebuffer is fixed at
//                     320x240 shows it, filled by the rule of the device's
//                     SDL (e2e::filled)
//
// The first two are the program's 400x240 window, pixel for pixel.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "e2e/harness.h"

namespace {

using e2e::Session;
using e2e::Shot;

constexpr double titleSpelledSeconds = 4.0; // the title demo has spelled its word by then

int failed(const std::string &why)
{
    fprintf(stderr, "readme-pictures: %s\n", why.c_str());
    return 1;
}

bool writePng(const Shot &shot, const std::string &path)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, png_uint_32(shot.width()), png_uint_32(shot.height()), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        const std::vector<uint8_t> &rgb = shot.pixels();
        for (int y = 0; y < shot.height(); y++)
            png_write_row(png, &rgb[size_t(y) * size_t(shot.width()) * 3]);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(out) == 0 && written;
}

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Escape in the menu ends the program; it acts on its press.
bool quitFromMenu(Session &session)
{
    session.keyDown("Escape");
    int status = -1;
    return session.waitExit(status);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return failed("usage: readme-pictures DIR");
    const std::string outDir = argv[1];
    std::string missing = e2e::missingTools();
    if (!missing.empty())
        return failed("missing " + missing);

    std::vector<std::string> roms = e2e::listedRoms(VELMORA_RUN_DIR "/roms");
    if (roms.empty())
        return failed("no demo ROMs in " VELMORA_RUN_DIR "/roms (build the run_assets target)");

    Session session;
    std::string why;
    if (!session.prepare(why))
        return failed(why);
    for (const std::string &name : roms)
        session.writeRom(name, fileBytes(VELMORA_RUN_DIR "/roms/" + name));

    // The menu with every demo ROM.
    if (!session.startProgram({}, why))
        return failed(why);
    Shot menu;
    if (!session.waitSteady(0, 0, 400, 240, &menu))
        return failed("the menu did not settle");
    if (!writePng(menu, outDir + "/menu.png"))
        return failed("cannot write " + outDir + "/menu.png");
    if (!quitFromMenu(session))
        return failed("velmora did not end from the menu");

    // The title demo alone in the menu, so Return starts it.
    for (const std::string &name : roms) {
        if (name != "title.ch8")
            unlink((session.runDir() + "/roms/" + name).c_str());
    }
    if (!session.startProgram({}, why))
        return failed(why);
    if (!session.waitSteady(0, 0, 400, 240))
        return failed("the menu did not settle");
    session.key("Return");
    session.key("F2"); // zoom out one step: at scale 4 the display ends above the panel
    session.key("F6");
    e2e::nap(titleSpelledSeconds);
    session.key("Return"); // pause: the picture and the panel hold still
    Shot running;
    if (!session.waitSteady(0, 0, 400, 240, &running))
        return failed("the paused demo did not settle");
    if (!writePng(running, outDir + "/running.png"))
        return failed("cannot write " + outDir + "/running.png");
    if (!writePng(e2e::filled(running, 320, 240), outDir + "/running-320x240.png"))
        return failed("cannot write " + outDir + "/running-320x240.png");
    session.stop();
    printf("readme-pictures: wrote %s/menu.png, %s/running.png and %s/running-320x240.png\n", outDir.c_str(),
           outDir.c_str(), outDir.c_str());
    return 0;
}
