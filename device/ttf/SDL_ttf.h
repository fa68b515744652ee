/* The part of SDL_ttf 2.0's interface velmora uses, for the device build
 * when Debian's SDL_ttf source cannot be had (see device/device-bundle):
 * TrueType text through freetype, rendered the way SDL_ttf 2.0.11 renders
 * it. Text is Latin-1. */
#ifndef VELMORA_DEVICE_SDL_TTF_H
#define VELMORA_DEVICE_SDL_TTF_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TTF_STYLE_NORMAL 0x00
#define TTF_STYLE_BOLD 0x01
#define TTF_STYLE_ITALIC 0x02
#define TTF_STYLE_UNDERLINE 0x04
#define TTF_STYLE_STRIKETHROUGH 0x08

typedef struct _TTF_Font TTF_Font;

int TTF_Init(void);
void TTF_Quit(void);
int TTF_WasInit(void);

/* NULL with SDL's error set when the file cannot be opened or read. */
TTF_Font *TTF_OpenFont(const char *file, int ptsize);
TTF_Font *TTF_OpenFontRW(SDL_RWops *src, int freesrc, int ptsize);
void TTF_CloseFont(TTF_Font *font);

/* Only bold and underline change the drawing; italic and strikethrough are
 * kept in the style and ignored. */
int TTF_GetFontStyle(const TTF_Font *font);
void TTF_SetFontStyle(TTF_Font *font, int style);

int TTF_FontHeight(const TTF_Font *font);
int TTF_FontAscent(const TTF_Font *font);
int TTF_FontDescent(const TTF_Font *font);
int TTF_FontLineSkip(const TTF_Font *font);
int TTF_SizeText(TTF_Font *font, const char *text, int *w, int *h);

/* Solid: an 8-bit surface, colour 1 the text and colour 0 its key. Blended:
 * a 32-bit ARGB surface, the text colour with the glyphs' coverage as
 * alpha. NULL for a text of no width. */
SDL_Surface *TTF_RenderText_Solid(TTF_Font *font, const char *text, SDL_Color fg);
SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg);

#define TTF_SetError SDL_SetError
#define TTF_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
