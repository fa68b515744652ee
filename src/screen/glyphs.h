// Internal to the screen: solid text lines put together from measured glyphs.
#pragma once

#include <SDL.h>

// Draws a solid line in the font's current style onto `screen` exactly as
// rendering it whole and blitting it at (x, y) would, from the glyphs and
// the glyph-to-glyph offsets measured and proven before; *drawn is then the
// blit's rectangle. False, with nothing drawn, where it cannot: another
// depth than 16 bits, an offset that could not be proven, more than one
// blank between two glyphs, a line that starts or ends with a blank, and
// the like.
bool drawGlyphLine(const char *text, int x, int y, SDL_Rect *drawn);

// Forgets every measured glyph and offset; they belong to one font.
void dropGlyphs();
