#ifndef SAVE_WINDOW_H
#define SAVE_WINDOW_H

#include "vek/window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes what the screen shows in a window of this size as a PNG file. Returns 0, after a message, on failure. */
int SaveWindow(HWND window, int width, int height, const char* path);

#ifdef __cplusplus
}
#endif

#endif
