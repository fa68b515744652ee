// Internal to the screen: solid text lines put together from measured glyphs.
#pragma once

#include <SDL.h>

// Draws a solid line in the font's current style (fontStyle, as
// TTF_GetFontStyle gives it) onto `screen` exactly as
// rendering it whole and blitting it at (x, y) would, from the glyphs and
// the glyph-to-glyph offsets measured and proven before; *drawn is then the
// blit's rectangle, and *lit the box of the pixels it lit (within *drawn). False, with nothing drawn, where it cannot: another
// depth than 16 bits, a line that cannot be laid out from its glyphs, one
// that ends with a blank, and the like.
bool drawGlyphLine(const char *text, int x, int y, int fontStyle, SDL_Rect *drawn, SDL_Rect *lit);
