// Internal to the screen: one text line onto the screen.
#pragma once

#include <SDL.h>

// Draws the line as drawText does, without noting the drawing in the
// screen's history; returns the blit's rectangle (empty when nothing was
// rendered or nothing shows), and in *lit the box of the pixels it may
// have changed (within the blit's). panelLine: a line of the debugger panel.
SDL_Rect drawLine(const char *text, int x, int y, int style, int blended, bool panelLine, SDL_Rect *lit);
