/*
 * Reads a window's pixels into a heap buffer, makes them opaque and writes them as a PNG with
 * libpng, carrying one success flag through the steps.
 */
#include "save_window.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int SaveWindow(HWND window, int width, int height, const char* path) {
  png_image image = {.version = PNG_IMAGE_VERSION, .width = width, .height = height, .format = PNG_FORMAT_RGBA};
  unsigned char* pixels = malloc(PNG_IMAGE_SIZE(image));
  int saved = pixels && vekReadWindowPixels(window, pixels);

  /* A screen ignores alpha, but a picture viewer would not. */
  for (size_t alpha = 3; saved && alpha < PNG_IMAGE_SIZE(image); alpha += 4) pixels[alpha] = 255;
  /* A row stride of 0 tells libpng that the rows are tightly packed. */
  saved = saved && png_image_write_to_file(&image, path, 0, pixels, 0, NULL);
  if (!saved) fprintf(stderr, "cannot save %s: %s\n", path, image.message);
  free(pixels);
  return saved;
}
