// Internal to the screen: filling rectangles and repainting display cells
// outside a full pass.
#pragma once

#include <SDL.h>

extern bool displayShown;

// Fills *area (the clip rectangle when area is null) with one mapped colour,
// clipped to the target's clip rectangle and left clipped in *area, exactly
// as SDL_FillRect fills it. On a 16-bit surface the pixels are stored here,
// two at a time, with one pixel row written and copied down; other depths,
// and a surface that cannot be locked, go to SDL_FillRect.
void fillArea(SDL_Surface *target, SDL_Rect *area, Uint32 colour);

// Paints the cells of the given inclusive column and row ranges from
// `display` with one SDL_FillRect per cell: the reference for the pixels,
// and the way on screens that are not 16 bits per pixel.
void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow);

// The same pixels as paintCells for the same cells. On a 16-bit screen each
// cell's first pixel row is stored directly and the other pixel rows of a row
// of cells are copies of the first; elsewhere it is paintCells.
void repaintCells(int firstColumn, int lastColumn, int firstRow, int lastRow);
