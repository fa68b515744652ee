// Internal to the screen: the glyphs of the font measured once, and lines
// laid out from them.
#pragma once

#include <SDL.h>
#include <cstdint>

// One horizontal run of lit pixels of a glyph rendered alone: row, and
// columns [from, to).
struct Run {
    uint8_t row, from, to;
};

struct Piece {
    bool ready = false;  // measured (successfully or not)
    bool usable = false; // rendered, and small enough for runs of bytes
    Run *runs = nullptr; // none for a blank
    int count = 0;
    int w = 0, h = 0; // of the glyph rendered alone
    // The box of its lit pixels, [litLeft, litRight) x [litTop, litBottom);
    // empty for a blank.
    int litLeft = 0, litRight = 0, litTop = 0, litBottom = 0;
    // Its lit pixels as byte offsets from its top-left corner on a screen
    // whose rows are spotPitch bytes apart (0: not made): a line that
    // nothing clips is a store per lit pixel.
    uint16_t *spots = nullptr;
    int spotCount = 0;
    int spotPitch = 0;
    // Where each glyph sits after this one with no blank or one space
    // between them (at [spaced * 256 + glyph]), relative to where each sits
    // alone: an offset, or a mark of not measured or not proven; made when
    // first needed.
    int8_t *after = nullptr;
};

constexpr int longestLine = 255;
constexpr int maxLineRows = 31; // the underline's bits stop there

// A glyph of the line being composed: its runs and how far it sits from
// where it sits alone.
struct Placed {
    Piece *piece;
    int offset;
};

// A line laid out glyph after glyph.
struct Layout {
    Placed placed[longestLine];
    int count = 0;               // glyphs placed
    int offset = 0;              // of the last of them
    int tallest = 0;             // of all its characters
    bool spaced = false;         // a space after the last glyph
    const Piece *last = nullptr; // the last glyph
    bool spotted = false;        // every glyph has its spots for the pitch
};

// Lays out the characters of text in one of the two glyph styles (0
// plain, 1 bold), with the glyphs' spots for rows `pitch` bytes apart where
// they can be made; false where the line cannot be composed: a glyph that
// could not be measured, an offset that could not be proven, more than one
// blank between two glyphs, a line that starts with a blank.
bool layOut(const unsigned char *text, int length, int glyphStyle, int pitch, Layout &line);

// The rows an underlined blank lights across its whole width, as a bit per
// row, and that blank's height; 1 alone where no underline could be made out.
uint32_t underlineOf(int glyphStyle, int &height);

// Forgets every measured glyph and offset; they belong to one font.
void dropGlyphs();
