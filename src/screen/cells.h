// Internal to the screen: repainting display cells outside a full pass.
#pragma once

extern bool displayShown;

// Paints the cells of the given inclusive column and row ranges from `display`.
void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow);

// The same pixels as paintCells for the same cells, written directly where
// the screen has 16 bits per pixel: for repairing small areas, where a fill
// per cell costs more than the pixels it writes.
void repaintCells(int firstColumn, int lastColumn, int firstRow, int lastRow);
