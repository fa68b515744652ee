// Internal to the screen: repainting display cells outside a full pass.
#pragma once

extern bool displayShown;

// Paints the cells of the given inclusive column and row ranges from `display`.
void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow);
