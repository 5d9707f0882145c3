// The peer libraries, set up once for 8-bit memory pictures: Allegro 4.4
// without a display driver, and SDL2 surfaces that share one palette (so
// that SDL copies 8-bit pixels unchanged between them).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#define ALLEGRO_NO_COMPATIBILITY
#define ALLEGRO_NO_FIX_ALIASES
#define ALLEGRO_NO_KEY_DEFINES
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

namespace peers {

void allegro_up();

// New pictures holding w x h pixels (rows back to back), or all 0.
BITMAP *allegro_picture(int w, int h, const uint8_t *pixels = nullptr);
SDL_Surface *sdl_picture(int w, int h, const uint8_t *pixels = nullptr);

// The pixels of a picture, rows back to back.
std::vector<uint8_t> pixels_of(BITMAP *b);
std::vector<uint8_t> pixels_of(SDL_Surface *s);

// Overwrites a picture's pixels.
void set_pixels(BITMAP *b, const uint8_t *pixels);
void set_pixels(SDL_Surface *s, const uint8_t *pixels);

}  // namespace peers
