// The device build's SDL_ttf functions (device/ttf/) under names of
// their own, so that a test links them beside SDL_ttf itself.
#pragma once

#define TTF_Init deviceTTF_Init
#define TTF_Quit deviceTTF_Quit
#define TTF_WasInit deviceTTF_WasInit
#define TTF_OpenFont deviceTTF_OpenFont
#define TTF_OpenFontRW deviceTTF_OpenFontRW
#define TTF_CloseFont deviceTTF_CloseFont
#define TTF_GetFontStyle deviceTTF_GetFontStyle
#define TTF_SetFontStyle deviceTTF_SetFontStyle
#define TTF_FontHeight deviceTTF_FontHeight
#define TTF_FontAscent deviceTTF_FontAscent
#define TTF_FontDescent deviceTTF_FontDescent
#define TTF_FontLineSkip deviceTTF_FontLineSkip
#define TTF_SizeText deviceTTF_SizeText
#define TTF_RenderText_Solid deviceTTF_RenderText_Solid
#define TTF_RenderText_Blended deviceTTF_RenderText_Blended
#define _TTF_Font DeviceTTFFont
#define TTF_Font DeviceTTFFont
