#pragma once

#include <cstdint>
#include <span>

#include "platform/desktop_geometry.h"
#include "vek/window.h"

namespace vek::platform {

/// Reads an area of the desktop as 0xAARRGGBB pixels, top row first. What no monitor shows reads as 0.
bool ReadScreenPixels(Rect area, std::span<uint32_t> pixels);

/// Reads what the screen shows in the window as R, G, B, A bytes, top row first.
bool ReadWindowPixels(HWND window, uint8_t* rgba);

/// Draws 0xAARRGGBB pixels, bottom row first and `stride` pixels to a row, into `area` of a DC, clipped to the DC.
bool SetDibitsToDevice(HDC dc, Rect area, const uint32_t* pixels, int stride);

/// The number of vertical blanks so far; it wraps. It follows the real clock at 60 Hz until it is first stepped.
uint32_t VerticalBlankCount();

/// Adds blanks, and takes the counter off the real clock for good: from now on only steps and waits advance it.
void StepVerticalBlank(uint32_t blanks);

/// Returns once the next blank has begun. A stepped counter advances by one instead of sleeping.
void WaitForVerticalBlank();

/// While held, no blank begins for those who wait for one: each waits until the hold is let go, as on a display that
/// has stopped scanning out, and then goes on as it would have. Keeps a swap that waits for a blank inside its present.
void HoldVerticalBlanks(bool hold);

/// The threads that wait for a held blank.
int ThreadsAwaitingHeldBlank();

}  // namespace vek::platform
