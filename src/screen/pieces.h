// Internal to the screen: solid text lines put together from kept glyphs.
#pragma once

#include <SDL.h>

// Draws a solid line in the font's current style as the renderer would draw
// it whole, from the glyphs and the glyph-to-glyph offsets it has measured
// and proven before, and sets `rect` as the blit of the whole line would.
// False, with nothing drawn, where it cannot: another depth than 16 bits, an
// offset that could not be proven, more than one blank between two glyphs,
// a line that starts with a blank, and the like.
bool drawComposedLine(const char *text, int x, int y);

// A record of what composed lines store: between begin and end, every line
// composed whole notes its glyphs' pixels, and for the glyphs that reach
// into keepArea (none where it is null) what they covered. end says how
// many lines went in whole (-1: not all their pixels could be noted, or the
// glyphs changed since). erase then puts back what they covered, the last
// stored first, or stores colour where nothing was kept; false, with
// nothing done, where the record does not fit the screen any more. A record
// is erased once.
void beginTextRecord(const SDL_Rect *keepArea);
int endTextRecord();
bool eraseTextRecord(Uint16 colour);
// Where a pass has painted `area` (the record's keepArea) over the record's
// lines on a screen that is black beside it but for them: stores colour
// where they may have lit pixels outside the area; false, with nothing done,
// where erase would be, or where the areas differ.
bool eraseTextRecordAround(const SDL_Rect &area, Uint16 colour);

// Forgets every kept glyph and offset; they belong to one font.
void dropPieces();
