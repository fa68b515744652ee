// Internal to the screen: the one record of what was painted where. Every
// drawing on `screen` notes here the area it painted (as clipped), so that
// the drawings can ask whether an area has been painted over since they
// left it, and the present hands SDL only the areas whose pixels may differ
// from what the display shows.
//
// The record keeps the screen as tiles of 16x8 pixels: for each, the stamp
// of the last painting over it, whether it is known to be all black, and
// whether it has been painted since the last present. The present compares
// the painted tiles with its own image of what the display shows.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "screen/screen.h"

// Notes that area (cut to the screen here) was painted with anything.
void notePainted(const SDL_Rect &area);

// Notes that area (cut to the screen here) was filled with one mapped
// colour: where that is the screen's black, tiles that were all black and
// stay so are unchanged, and tiles it covers whole become all black.
void noteFilled(const SDL_Rect &area, Uint32 colour);

// Whether a tile that area touches has been painted after `stamp` (see
// paintingStamp).
bool paintedSince(const SDL_Rect &area, unsigned stamp);

// The display cells at the current scale, a bit a column, whose pixels in
// the screen rows [top, bottom) are all known to be black.
uint64_t cellsOnBlack(int top, int bottom);

// Fills the whole screen with black where the record does not know it to be
// black already (the clip rectangle must be the whole screen), but for
// *keep where it is given.
void fillUnknownBlack(const SDL_Rect *keep = nullptr);
