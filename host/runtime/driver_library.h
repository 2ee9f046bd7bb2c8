#pragma once

#include "context/table/driver_exports.h"

namespace vek::runtime {

// clang-format off
#define VEK_DRIVER_FUNCTIONS(X) \
  X(DllMain) X(DrvValidateVersion) X(DrvGetProcAddress) X(DrvDescribePixelFormat) \
  X(DrvSetPixelFormat) X(DrvDescribeLayerPlane) X(DrvSetLayerPaletteEntries) X(DrvGetLayerPaletteEntries) \
  X(DrvRealizeLayerPalette) X(DrvCreateLayerContext) X(DrvDeleteContext) X(DrvSetContext) \
  X(DrvReleaseContext) X(DrvCopyContext) X(DrvShareLists) X(DrvSwapBuffers) \
  X(DrvSwapLayerBuffers)
// clang-format on

struct DriverLibrary {
#define VEK_MEMBER(name) decltype(&::name) name = nullptr;
  VEK_DRIVER_FUNCTIONS(VEK_MEMBER)
#undef VEK_MEMBER
};

/// The driver, loaded and attached on first use. Null if that failed, which one line on standard error has reported.
const DriverLibrary* Driver();

/// As `Driver`, but also null, with the thread's error set, when the DC does not exist.
const DriverLibrary* DriverFor(HDC dc);

/// Sets the thread's error and gives the zero that a failing function returns.
int Fail(uint32_t error);

}  // namespace vek::runtime
