/* TrueType text for the device build over freetype: the SDL_ttf 2.0
 * functions of SDL_ttf.h, with SDL_ttf 2.0.11's metrics and drawing rules
 * (one glyph after another at whole pixels with the font's kerning, bold by
 * smearing each glyph to the right, the underline below the baseline). */
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_IDS_H

#include "SDL_ttf.h"

/* 26.6 fixed point to whole pixels. */
#define FT_FLOOR(x) (((x) & -64) / 64)
/* Masking before the division rounds toward plus infinity for negative values too, which plain
   integer division would not do in general: 65 gives 2 and -65 gives -1. */
#define FT_CEIL(x) ((((x) + 63) & -64) / 64)

/* One slot for each value of an unsigned char, so findGlyph can index the table with a text byte
   and needs no range check. */
enum { glyphCount = 256 };

typedef struct {
    int ready; /* metrics loaded */
    /* Index 0 stands for a character the font lacks; kerning skips it. */
    FT_UInt index;
    /* Whole pixels, x from the pen position and y upward from the baseline. yoffset instead counts
       surface rows down from the top of the line to the glyph's first row. */
    int minx, maxx, miny, maxy, yoffset, advance;
    /* Rendered coverage, one byte a pixel: 0 or 1 (bitmap), 0 to 255
     * (pixmap); null until needed. */
    Uint8 *bitmap, *pixmap;
    int width, rows, pitch;   /* of bitmap */
    int pwidth, prows, ppitch; /* of pixmap */
} Glyph;

struct _TTF_Font {
    FT_Face face;
    /* Freetype keeps a pointer to this stream while the face is open, so the font must stay at its
       address and outlive the face. */
    FT_StreamRec stream;
    SDL_RWops *src;
    int freesrc;
    int height, ascent, descent, lineskip;
    /* The offset is measured upward from the baseline, so an underline below it has a negative
       value. */
    int underlineOffset, underlineHeight;
    int overhang; /* extra pixels of a bold glyph */
    /* faceStyle is what the font file itself provides; style is what is in force and includes
       faceStyle. */
    int faceStyle, style;
    Glyph glyphs[glyphCount];
};

static FT_Library library;
/* Counts the successful TTF_Init calls; library is valid only while this is above 0. */
static int initCount;

int TTF_Init(void)
{
    /* Only the first call starts freetype. A failure leaves the count at 0, so a later call tries
       again. */
    if (initCount == 0 && FT_Init_FreeType(&library) != 0) {
        SDL_SetError("Couldn't init FreeType engine");
        return -1;
    }
    initCount++;
    return 0;
}

int TTF_WasInit(void) { return initCount; }

void TTF_Quit(void)
{
    /* Calls beyond the number of inits do nothing. Close the fonts before the last one, because
       FT_Done_FreeType also destroys the faces that are still open. */
    if (initCount > 0 && --initCount == 0)
        FT_Done_FreeType(library);
}

/* Freetype's read callback. A count of 0 asks for a seek only, and there the result 0 means
   success; otherwise the result is the number of bytes delivered. */
static unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char *buffer,
                                unsigned long count)
{
    SDL_RWops *src = (SDL_RWops *)stream->descriptor.pointer;
    SDL_RWseek(src, (int)offset, RW_SEEK_SET);
    if (count == 0)
        return 0;
    int got = SDL_RWread(src, buffer, 1, (int)count);
    /* A negative result would turn into a huge count when converted to unsigned long, so it is
       reported as nothing read. */
    return got < 0 ? 0 : (unsigned long)got;
}

static void flushGlyphs(TTF_Font *font)
{
    for (int c = 0; c < glyphCount; c++) {
        free(font->glyphs[c].bitmap);
        free(font->glyphs[c].pixmap);
    }
    /* Clears ready along with the freed pointers, so the next findGlyph loads the glyph afresh and
       a second flush frees nothing twice. */
    memset(font->glyphs, 0, sizeof font->glyphs);
}

/* True when bold is wanted but the face has no bold of its own; only then are glyphs smeared and
   widened by overhang. */
static int boldByHand(const TTF_Font *font)
{
    return (font->style & TTF_STYLE_BOLD) && !(font->faceStyle & TTF_STYLE_BOLD);
}

static int underlined(const TTF_Font *font) { return (font->style & TTF_STYLE_UNDERLINE) != 0; }

/* The surface row where the underline starts. With ascent 12 and offset -2 this is 12 + 2 - 1 =
   13. */
static int underlineTop(const TTF_Font *font) { return font->ascent - font->underlineOffset - 1; }

/* With freesrc set the font owns src, and src is closed on failure as well. Without it the caller
   must keep src open until TTF_CloseFont, since glyphs are read from it on first use. */
TTF_Font *TTF_OpenFontRW(SDL_RWops *src, int freesrc, int ptsize)
{
    if (src == NULL)
        return NULL; /* SDL's error says why */
    if (initCount == 0) {
        SDL_SetError("Library not initialized");
        if (freesrc)
            SDL_RWclose(src);
        return NULL;
    }
    /* The zeroed memory lets TTF_CloseFont take a half-built font: a null face is skipped and null
       glyph buffers are free to release. */
    TTF_Font *font = (TTF_Font *)calloc(1, sizeof *font);
    if (font == NULL) {
        SDL_SetError("Out of memory");
        if (freesrc)
            SDL_RWclose(src);
        return NULL;
    }
    font->src = src;
    font->freesrc = freesrc;
    int start = SDL_RWseek(src, 0, RW_SEEK_CUR);
    int end = SDL_RWseek(src, 0, RW_SEEK_END);
    SDL_RWseek(src, start, RW_SEEK_SET);
    font->stream.descriptor.pointer = src;
    font->stream.read = readStream;
    font->stream.pos = (unsigned long)start;
    font->stream.size = (unsigned long)(end - start);

    FT_Open_Args args;
    memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    args.stream = &font->stream;
    /* The positions are tested first, so freetype never gets a size computed from a failed seek. */
    if (start < 0 || end < start || FT_Open_Face(library, &args, 0, &font->face) != 0) {
        SDL_SetError("Couldn't load font file");
        TTF_CloseFont(font);
        return NULL;
    }
    FT_Face face = font->face;
    /* Sizes are in 1/64 point, and a resolution of 0 means 72 dpi, so one point is one pixel. */
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        SDL_SetError("Couldn't set font size");
        TTF_CloseFont(font);
        return NULL;
    }
    /* Latin-1 is Unicode's first 256 code points. */
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    /* Turns font units into 1/64 pixels. With a scale of 0.5, an ascender of 1900 becomes 950 and
       rounds up to 15, a descender of -500 becomes -250 and rounds up to -3, and the height is 15
       + 3 + 1 = 19. */
    FT_Fixed scale = face->size->metrics.y_scale;
    font->ascent = FT_CEIL(FT_MulFix(face->ascender, scale));
    font->descent = FT_CEIL(FT_MulFix(face->descender, scale));
    font->height = font->ascent - font->descent + 1;
    font->lineskip = FT_CEIL(FT_MulFix(face->height, scale));
    font->underlineOffset = FT_FLOOR(FT_MulFix(face->underline_position, scale));
    font->underlineHeight = FT_FLOOR(FT_MulFix(face->underline_thickness, scale));
    /* A thin line rounds down to 0 rows and would vanish without this. */
    if (font->underlineHeight < 1)
        font->underlineHeight = 1;
    /* Integer division: 24 pixels per em give 2 extra pixels, and below 10 the result is 0, so
       bold by hand then changes nothing. */
    font->overhang = face->size->metrics.y_ppem / 10;
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        font->faceStyle |= TTF_STYLE_BOLD;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        font->faceStyle |= TTF_STYLE_ITALIC;
    font->style = font->faceStyle;
    return font;
}

TTF_Font *TTF_OpenFont(const char *file, int ptsize)
{
    return TTF_OpenFontRW(SDL_RWFromFile(file, "rb"), 1, ptsize);
}

void TTF_CloseFont(TTF_Font *font)
{
    if (font == NULL)
        return;
    /* The order matters: the face uses the stream inside font, which reads from src, so the face
       goes before both. */
    flushGlyphs(font);
    if (font->face != NULL)
        FT_Done_Face(font->face);
    if (font->freesrc)
        SDL_RWclose(font->src);
    free(font);
}

int TTF_GetFontStyle(const TTF_Font *font) { return font->style; }

void TTF_SetFontStyle(TTF_Font *font, int style)
{
    int before = font->style;
    /* A style the face has by itself cannot be switched off: a bold face stays bold under
       TTF_STYLE_NORMAL, and no flush follows. */
    font->style = style | font->faceStyle;
    /* The glyphs change with bold only. */
    if ((font->style & TTF_STYLE_BOLD) != (before & TTF_STYLE_BOLD))
        flushGlyphs(font);
}

int TTF_FontHeight(const TTF_Font *font) { return font->height; }
int TTF_FontAscent(const TTF_Font *font) { return font->ascent; }
int TTF_FontDescent(const TTF_Font *font) { return font->descent; }
int TTF_FontLineSkip(const TTF_Font *font) { return font->lineskip; }

/* Copies the rendered glyph, one byte a pixel, widened for bold. */
static Uint8 *copyRendered(const TTF_Font *font, const FT_Bitmap *src, int mono, int *width,
                           int *rows, int *pitch)
{
    int bump = boldByHand(font) ? font->overhang : 0;
    *width = (int)src->width + bump;
    *rows = (int)src->rows;
    *pitch = *width > 0 ? *width : 1;
    /* At least one byte is allocated, so a blank glyph such as the space still gets a buffer. Null
       therefore means out of memory, and findGlyph does not render blanks again and again. */
    Uint8 *out = (Uint8 *)calloc((size_t)*pitch * (size_t)(*rows > 0 ? *rows : 1), 1);
    if (out == NULL)
        return NULL;
    for (int y = 0; y < *rows; y++) {
        const unsigned char *in = src->buffer + y * src->pitch;
        Uint8 *line = out + y * *pitch;
        for (unsigned x = 0; x < src->width; x++) {
            /* The source's own format decides how it is read, since a font's embedded bitmap can
               be one bit deep even when grey was asked for. */
            if (src->pixel_mode == FT_PIXEL_MODE_MONO) {
                /* Eight pixels to a byte, the leftmost in the highest bit: x = 10 is byte 1,
                   shifted right by 5. */
                int on = (in[x / 8] >> (7 - x % 8)) & 1;
                line[x] = (Uint8)(mono ? on : on * 255);
            } else {
                line[x] = mono ? (in[x] >= 0x80) : in[x];
            }
        }
        /* Bold: each pass smears the row one pixel to the right. */
        for (int pass = 0; pass < bump; pass++) {
            /* Runs from right to left so that line[x - 1] still holds its value from before this
               pass. Two passes turn 100 0 0 into 100 100 0 and then 100 200 100. */
            for (int x = *width - 1; x > 0; x--) {
                int sum = line[x] + line[x - 1];
                line[x] = (Uint8)(mono ? (line[x] | line[x - 1]) : (sum > 255 ? 255 : sum));
            }
        }
    }
    return out;
}

/* The glyph of Latin-1 character c with its metrics, and its bitmap (mono)
 * or pixmap when render says so; null after a freetype failure. */
static Glyph *findGlyph(TTF_Font *font, unsigned char c, int render, int mono)
{
    Glyph *glyph = &font->glyphs[c];
    FT_Face face = font->face;
    /* Rendering needs the glyph in the face's single slot, which may hold another character by
       now. So it is loaded again even when its metrics are already known. */
    if (!glyph->ready || (render && (mono ? glyph->bitmap : glyph->pixmap) == NULL)) {
        glyph->index = FT_Get_Char_Index(face, c);
        if (FT_Load_Glyph(face, glyph->index, FT_LOAD_DEFAULT) != 0) {
            SDL_SetError("Couldn't find glyph");
            return NULL;
        }
        const FT_Glyph_Metrics *m = &face->glyph->metrics;
        glyph->minx = FT_FLOOR(m->horiBearingX);
        glyph->maxx = glyph->minx + FT_CEIL(m->width);
        glyph->maxy = FT_FLOOR(m->horiBearingY);
        glyph->miny = glyph->maxy - FT_CEIL(m->height);
        /* With ascent 12 and maxy 9 the glyph starts at row 3. */
        glyph->yoffset = font->ascent - glyph->maxy;
        glyph->advance = FT_CEIL(m->horiAdvance);
        if (boldByHand(font))
            glyph->maxx += font->overhang;
        glyph->ready = 1;
    }
    /* The same condition made the block above run, so the slot holds this character here. */
    if (render && (mono ? glyph->bitmap : glyph->pixmap) == NULL) {
        if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
            SDL_SetError("Couldn't render glyph");
            return NULL;
        }
        if (mono)
            glyph->bitmap = copyRendered(font, &face->glyph->bitmap, 1, &glyph->width, &glyph->rows,
                                         &glyph->pitch);
        else
            glyph->pixmap = copyRendered(font, &face->glyph->bitmap, 0, &glyph->pwidth,
                                         &glyph->prows, &glyph->ppitch);
        if ((mono ? glyph->bitmap : glyph->pixmap) == NULL) {
            SDL_SetError("Out of memory");
            return NULL;
        }
    }
    return glyph;
}

static int kerning(const TTF_Font *font, FT_UInt previous, FT_UInt index)
{
    FT_Vector delta;
    /* An index of 0 is the start of the text or a missing glyph, neither of which forms a pair. */
    if (!FT_HAS_KERNING(font->face) || previous == 0 || index == 0)
        return 0;
    if (FT_Get_Kerning(font->face, previous, index, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return (int)(delta.x >> 6);
}

/* Measures from metrics alone, without rendering. A glyph failure returns -1 and leaves w and h
   unwritten; an empty text gives width 0. */
int TTF_SizeText(TTF_Font *font, const char *text, int *w, int *h)
{
    int x = 0, minx = 0, maxx = 0, miny = 0;
    FT_UInt previous = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c != 0; c++) {
        Glyph *glyph = findGlyph(font, *c, 0, 0);
        if (glyph == NULL)
            return -1;
        x += kerning(font, previous, glyph->index);
        if (x + glyph->minx < minx)
            minx = x + glyph->minx;
        if (boldByHand(font))
            x += font->overhang;
        /* Takes the farther of advance and ink, so a trailing space counts and an overhanging
           glyph is not cut: at x = 20, advance 7 and maxx 9 give 29. */
        int right = x + (glyph->advance > glyph->maxx ? glyph->advance : glyph->maxx);
        if (right > maxx)
            maxx = right;
        x += glyph->advance;
        if (glyph->miny < miny)
            miny = glyph->miny;
        previous = glyph->index;
    }
    if (w != NULL)
        *w = maxx - minx;
    if (h != NULL) {
        *h = font->ascent - miny;
        if (*h < font->height)
            *h = font->height;
        /* The underline may lie lower than any glyph, so the surface grows to hold its rows. */
        if (underlined(font) && *h < underlineTop(font) + font->underlineHeight)
            *h = underlineTop(font) + font->underlineHeight;
    }
    return 0;
}

/* Lays the glyphs of text onto surface, whose pixels are bytes (Solid) or
 * 32-bit words (Blended); put writes one pixel of coverage. */
typedef void (*PutPixel)(SDL_Surface *surface, int x, int y, Uint8 coverage, Uint32 colour);

/* Coverage is 0 or 1 and serves as the palette index. Or-ing keeps pixels that an overlapping
   neighbour has already set. */
static void putSolid(SDL_Surface *s, int x, int y, Uint8 coverage, Uint32 colour)
{
    (void)colour;
    ((Uint8 *)s->pixels)[y * s->pitch + x] |= coverage;
}

/* The surface is already filled with colour, so the or changes alpha only; overlapping glyphs
   merge their coverage bits, 0x80 and 0x40 giving 0xC0. */
static void putBlended(SDL_Surface *s, int x, int y, Uint8 coverage, Uint32 colour)
{
    ((Uint32 *)((Uint8 *)s->pixels + y * s->pitch))[x] |= colour | ((Uint32)coverage << 24);
}

static int layGlyphs(TTF_Font *font, const char *text, SDL_Surface *surface, int mono,
                     PutPixel put, Uint32 colour)
{
    int xstart = 0, first = 1;
    FT_UInt previous = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c != 0; c++) {
        Glyph *glyph = findGlyph(font, *c, 1, mono);
        if (glyph == NULL)
            return -1;
        const Uint8 *pixels = mono ? glyph->bitmap : glyph->pixmap;
        int rows = mono ? glyph->rows : glyph->prows;
        int pitch = mono ? glyph->pitch : glyph->ppitch;
        int width = mono ? glyph->width : glyph->pwidth;
        /* The rendered bitmap can be wider than the box from the metrics, which is what
           TTF_SizeText measured. */
        if (width > glyph->maxx - glyph->minx)
            width = glyph->maxx - glyph->minx;
        xstart += kerning(font, previous, glyph->index);
        /* Shifts the whole text right when the first glyph reaches left of the pen: minx -2 starts
           the pen at 2, so its first column lands at x = 0. */
        if (first && glyph->minx < 0)
            xstart -= glyph->minx;
        first = 0;
        for (int row = 0; row < rows; row++) {
            int y = row + glyph->yoffset;
            if (y < 0 || y >= surface->h)
                continue;
            for (int col = 0; col < width; col++) {
                int x = xstart + glyph->minx + col;
                /* Kerning and negative bearings can still carry a pixel past an edge, and put
                   itself checks nothing. */
                if (x >= 0 && x < surface->w)
                    put(surface, x, y, pixels[row * pitch + col], colour);
            }
        }
        xstart += glyph->advance;
        if (boldByHand(font))
            xstart += font->overhang;
        previous = glyph->index;
    }
    return 0;
}

/* The underline's rows, as far as the surface reaches. */
static void drawUnderline(const TTF_Font *font, SDL_Surface *surface, Uint32 value)
{
    if (!underlined(font))
        return;
    for (int y = underlineTop(font); y < underlineTop(font) + font->underlineHeight; y++) {
        if (y < 0 || y >= surface->h)
            continue;
        Uint8 *line = (Uint8 *)surface->pixels + y * surface->pitch;
        for (int x = 0; x < surface->w; x++) {
            /* value is a palette index on the 8-bit surface and a whole ARGB word on the 32-bit
               one. It replaces the pixel, glyph or not. */
            if (surface->format->BytesPerPixel == 1)
                line[x] = (Uint8)value;
            else
                ((Uint32 *)line)[x] = value;
        }
    }
}

static SDL_Surface *newTextSurface(TTF_Font *font, const char *text, int depth, Uint32 r, Uint32 g,
                                   Uint32 b, Uint32 a)
{
    int width, height;
    if (TTF_SizeText(font, text, &width, &height) < 0 || width == 0) {
        SDL_SetError("Text has zero width");
        return NULL;
    }
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, r, g, b, a);
}

SDL_Surface *TTF_RenderText_Solid(TTF_Font *font, const char *text, SDL_Color fg)
{
    SDL_Surface *surface = newTextSurface(font, text, 8, 0, 0, 0, 0);
    if (surface == NULL)
        return NULL;
    SDL_Color *colours = surface->format->palette->colors;
    /* The key colour is the inverse of fg, and 255 - x never equals x, so the two palette entries
       differ in every channel. */
    colours[0].r = (Uint8)(255 - fg.r);
    colours[0].g = (Uint8)(255 - fg.g);
    colours[0].b = (Uint8)(255 - fg.b);
    colours[1].r = fg.r;
    colours[1].g = fg.g;
    colours[1].b = fg.b;
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY, 0);
    if (layGlyphs(font, text, surface, 1, putSolid, 0) < 0) {
        SDL_FreeSurface(surface);
        return NULL;
    }
    drawUnderline(font, surface, 1);
    return surface;
}

SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg)
{
    SDL_Surface *surface =
        newTextSurface(font, text, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (surface == NULL)
        return NULL;
    /* Alpha stays 0 here, and the layout matches the masks above: red 255, green 128, blue 0 give
       0x00FF8000. */
    Uint32 colour = ((Uint32)fg.r << 16) | ((Uint32)fg.g << 8) | fg.b;
    SDL_FillRect(surface, NULL, colour); /* the text colour at no coverage */
    if (layGlyphs(font, text, surface, 0, putBlended, colour) < 0) {
        SDL_FreeSurface(surface);
        return NULL;
    }
    drawUnderline(font, surface, colour | 0xFF000000);
    return surface;
}
