/*
 * Declares the C interface through which the runtime drives the driver: loading, pixel formats,
 * layer palettes, contexts and buffer swaps. Contexts cross it as numbers, not as pointers.
 * `DrvSetContext` returns a table of entries and is also given a callback that makes a table the
 * calling thread's.
 */
#pragma once

#include "context/table/runtime_interface.h"
#include "vek/wgl.h"

namespace vek::context {

/// The driver's own number for a context; never 0.
using DriverContextId = uint32_t;

// The values are part of the binary interface: they arrive as the `reason` of `DllMain`, so
// neither they nor the 32-bit width may change.
enum class LoaderReason : uint32_t { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

}  // namespace vek::context

// The functions of libvekdrvgl.so that the runtime calls.
#pragma GCC visibility push(default)
extern "C" {

// C linkage and default visibility keep these names plain and exported, so that they can be looked
// up in the loaded library.
BOOL DllMain(void* instance, vek::context::LoaderReason reason, void* reserved);
BOOL DrvValidateVersion(uint32_t version);
PROC DrvGetProcAddress(const char* name);

int DrvDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor);
BOOL DrvSetPixelFormat(HDC dc, int format);
BOOL DrvDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT size, LAYERPLANEDESCRIPTOR* descriptor);
int DrvSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colors);
int DrvGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors);
BOOL DrvRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);

vek::context::DriverContextId DrvCreateContext(HDC dc);
vek::context::DriverContextId DrvCreateLayerContext(HDC dc, int layerPlane);
BOOL DrvDeleteContext(vek::context::DriverContextId context);
const vek::context::ProcTable* DrvSetContext(HDC dc, vek::context::DriverContextId context,
                                             vek::context::SetProcTableCallback setProcTable);
BOOL DrvReleaseContext(vek::context::DriverContextId context);
BOOL DrvCopyContext(vek::context::DriverContextId source, vek::context::DriverContextId destination,
                    UINT attributeMask);
BOOL DrvShareLists(vek::context::DriverContextId source, vek::context::DriverContextId joining);

BOOL DrvSwapBuffers(HDC dc);
BOOL DrvSwapLayerBuffers(HDC dc, UINT planes);
}
#pragma GCC visibility pop
