/*
 * Answers the system's questions about pixel formats, layer planes and layer palettes. The format
 * functions find the list of the DC's display through formatsOf and number formats from 1, as that
 * list does. The palette functions go to the surface of the DC's plane instead, which is made if
 * it does not exist yet. Work on driver state runs inside WithIcd, so a detached driver answers
 * zero or false.
 */
#include <algorithm>
#include <cstring>

#include "context/table/driver_exports.h"
#include "icd/icd.h"
#include "platform/process.h"
#include "wp/surface_object.h"

using namespace vek;
using namespace vek::icd;

namespace {

// With size 20, the first 20 bytes of a 40-byte descriptor are written; with size 100, just the 40
// that exist. The nSize inside still gives the full size.
template <class Descriptor>
void WriteAtMost(UINT size, const Descriptor& descriptor, Descriptor* out) {
  std::memcpy(out, &descriptor, std::min<size_t>(size, sizeof descriptor));
}

template <class Color, class Access>
int AccessPalette(HDC dc, int layerPlane, int start, int count, Color* colors, Access access) {
  // Checked before the span is made, where a count of -1 would turn into a huge unsigned length.
  if (start < 0 || count < 0 || !colors) return FailWith(platform::kErrorInvalidData);
  return WithIcd([&](icd::IcdGlobalRecord& icd) {
    wp::WpSurfaceObject* surface = icd.drawables.findOrCreate(icd, dc, layerPlane).object();
    return surface ? (surface->*access)(start, std::span(colors, count)) : 0;
  });
}

}  // namespace

int DrvDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor) {
  return icd::WithIcd([&](icd::IcdGlobalRecord& icd) {
    const icd::PixelFormatList* formats = icd.loadedSettings.pickSoftwareMicrosoft ? nullptr : icd.formatsOf(dc);
    if (!formats) return 0;
    // An out-of-range format has a null main config, so nothing is written, yet the count is still
    // returned. A null descriptor thus serves to ask for the count alone.
    if (descriptor && formats->entry(format).main)
      WriteAtMost(size, icd::DescribeFormat(formats->entry(format)), descriptor);
    return formats->windowFormatCount();
  });
}

// Stores nothing: the surface takes its format from the DC later, in Drawables::findOrCreate. The
// limit is count(), so off-screen formats beyond the window formats pass too.
BOOL DrvSetPixelFormat(HDC dc, int format) {
  return icd::WithIcd([&](icd::IcdGlobalRecord& icd) {
    const icd::PixelFormatList* formats = icd.formatsOf(dc);
    return formats && format <= formats->count();
  });
}

BOOL DrvDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT size, LAYERPLANEDESCRIPTOR* descriptor) {
  return icd::WithIcd([&](icd::IcdGlobalRecord& icd) {
    const icd::PixelFormatList* formats = icd.formatsOf(dc);
    const wp::WpConfig* config = formats ? formats->config(format, layerPlane) : nullptr;
    if (config && descriptor) WriteAtMost(size, icd::DescribePlane(*config, layerPlane), descriptor);
    // FailWith returns 0, so this sets the thread's error and yields false when the format has no
    // such plane.
    return config || icd::FailWith(platform::kErrorInvalidPixelFormat);
  });
}

int DrvSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colors) {
  return AccessPalette(dc, layerPlane, start, count, colors, &wp::WpSurfaceObject::setPaletteEntries);
}

int DrvGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors) {
  return AccessPalette(dc, layerPlane, start, count, colors, &wp::WpSurfaceObject::getPaletteEntries);
}

// A palette takes effect at the plane's next swap.
BOOL DrvRealizeLayerPalette(HDC, int, BOOL) { return TRUE; }
