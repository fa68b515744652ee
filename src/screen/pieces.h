// Internal to the screen: solid text lines put together from kept glyphs.
#pragma once

// Draws a solid line in the font's current style as the renderer would draw
// it whole, from the glyphs and the glyph-to-glyph offsets it has measured
// and proven before, and sets `rect` as the blit of the whole line would.
// False, with nothing drawn, where it cannot: another depth than 16 bits, an
// offset that could not be proven, more than one blank between two glyphs,
// a line that starts with a blank, and the like.
bool drawComposedLine(const char *text, int x, int y);

// Forgets every kept glyph and offset; they belong to one font.
void dropPieces();
