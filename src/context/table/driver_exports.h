#pragma once

#include "context/table/runtime_interface.h"
#include "vek/wgl.h"

namespace vek {

/// The driver's own number for a context; never 0.
using DriverContextId = uint32_t;

enum class LoaderReason : uint32_t { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

}  // namespace vek

// The functions of libvekdrvgl.so that the runtime calls.
#pragma GCC visibility push(default)
extern "C" {

BOOL DllMain(void* instance, vek::LoaderReason reason, void* reserved);
BOOL DrvValidateVersion(uint32_t version);
PROC DrvGetProcAddress(const char* name);

int DrvDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor);
BOOL DrvSetPixelFormat(HDC dc, int format);
BOOL DrvDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT size, LAYERPLANEDESCRIPTOR* descriptor);
int DrvSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colors);
int DrvGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors);
BOOL DrvRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);

vek::DriverContextId DrvCreateContext(HDC dc);
vek::DriverContextId DrvCreateLayerContext(HDC dc, int layerPlane);
BOOL DrvDeleteContext(vek::DriverContextId context);
const vek::ProcTable* DrvSetContext(HDC dc, vek::DriverContextId context, vek::SetProcTableCallback setProcTable);
BOOL DrvReleaseContext(vek::DriverContextId context);
BOOL DrvCopyContext(vek::DriverContextId source, vek::DriverContextId destination, UINT attributeMask);
BOOL DrvShareLists(vek::DriverContextId source, vek::DriverContextId joining);

BOOL DrvSwapBuffers(HDC dc);
BOOL DrvSwapLayerBuffers(HDC dc, UINT planes);
}
#pragma GCC visibility pop
