#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>

#include "platform/desktop.h"
#include "platform/process.h"
#include "runtime/driver_library.h"

using namespace vek;
using namespace vek::runtime;

namespace {

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40 && sizeof(LAYERPLANEDESCRIPTOR) == 32);

constexpr PIXELFORMATDESCRIPTOR GenericFormat(uint32_t flags, uint8_t depthBits) {
  return {.nSize = sizeof(PIXELFORMATDESCRIPTOR),
          .nVersion = 1,
          .dwFlags = flags | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT,
          .iPixelType = PFD_TYPE_RGBA,
          .cColorBits = 32,
          .cRedBits = 8,
          .cRedShift = 16,
          .cGreenBits = 8,
          .cGreenShift = 8,
          .cBlueBits = 8,
          .cDepthBits = depthBits,
          .cStencilBits = 8};
}

constexpr PIXELFORMATDESCRIPTOR kGenericFormats[] = {
    GenericFormat(PFD_SUPPORT_GDI | PFD_DRAW_TO_BITMAP, 32),
    GenericFormat(PFD_DOUBLEBUFFER | PFD_SWAP_COPY, 32),
    GenericFormat(PFD_DOUBLEBUFFER | PFD_SWAP_COPY, 16),
};

/// How far a format is from what was asked for; the worst kind of difference comes first.
using Distance = std::tuple<bool, int, int, int, int>;

std::optional<Distance> DistanceOf(const PIXELFORMATDESCRIPTOR& offered, const PIXELFORMATDESCRIPTOR& wanted) {
  constexpr uint32_t kRequired = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  if ((wanted.dwFlags & kRequired & ~offered.dwFlags) || offered.iPixelType != wanted.iPixelType) return std::nullopt;

  const auto differs = [&](uint32_t flag, uint32_t dontCare) {
    return !(wanted.dwFlags & dontCare) && ((wanted.dwFlags ^ offered.dwFlags) & flag);
  };
  const int wrongBuffering =
      2 * differs(PFD_DOUBLEBUFFER, PFD_DOUBLEBUFFER_DONTCARE) + differs(PFD_STEREO, PFD_STEREO_DONTCARE);
  int missingBuffers = 0;
  int missingBits = 0;
  int spareBits = 0;
  using Format = PIXELFORMATDESCRIPTOR;
  for (const auto bits : {&Format::cColorBits, &Format::cAlphaBits, &Format::cAccumBits, &Format::cDepthBits,
                          &Format::cStencilBits, &Format::cAuxBuffers}) {
    if (bits == &Format::cDepthBits && (wanted.dwFlags & PFD_DEPTH_DONTCARE)) continue;
    missingBuffers += wanted.*bits > 0 && offered.*bits == 0;
    missingBits += std::max(wanted.*bits - offered.*bits, 0);
    if (wanted.*bits > 0 || bits == &Format::cAccumBits) spareBits += std::max(offered.*bits - wanted.*bits, 0);
  }
  return Distance{offered.dwFlags & PFD_GENERIC_FORMAT, wrongBuffering, missingBuffers, missingBits, spareBits};
}

}  // namespace

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* descriptor) {
  const DriverLibrary* driver = DriverFor(dc);
  if (!driver) return 0;
  PIXELFORMATDESCRIPTOR described{};
  const int driverCount = driver->DrvDescribePixelFormat(dc, format, sizeof described, &described);
  const int count = driverCount + static_cast<int>(std::size(kGenericFormats));
  if (!descriptor) return count;
  if (format < 1 || format > count) return Fail(platform::kErrorInvalidPixelFormat);
  if (format > driverCount) described = kGenericFormats[format - driverCount - 1];
  std::memcpy(descriptor, &described, std::min<size_t>(size, sizeof described));
  return count;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted) {
  if (!wanted) return Fail(platform::kErrorInvalidData);
  const int count = DescribePixelFormat(dc, 0, 0, nullptr);
  if (count == 0) return 0;
  int best = 0;
  Distance bestDistance;
  for (int format = 1; format <= count; ++format) {
    PIXELFORMATDESCRIPTOR offered{};
    DescribePixelFormat(dc, format, sizeof offered, &offered);
    const std::optional<Distance> distance = DistanceOf(offered, *wanted);
    if (!distance || (best != 0 && *distance >= bestDistance)) continue;
    best = format;
    bestDistance = *distance;
  }
  return best ? best : Fail(platform::kErrorInvalidPixelFormat);
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  PIXELFORMATDESCRIPTOR described{};
  if (!DescribePixelFormat(dc, format, sizeof described, &described)) return FALSE;
  const bool accepted = (described.dwFlags & PFD_GENERIC_FORMAT) || Driver()->DrvSetPixelFormat(dc, format);
  return (accepted && platform::SetDcPixelFormat(dc, format)) || Fail(platform::kErrorInvalidPixelFormat);
}

int GetPixelFormat(HDC dc) {
  const int format = platform::GetDcPixelFormat(dc);
  return format ? format : Fail(platform::kErrorInvalidPixelFormat);
}

BOOL wglDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT size, LAYERPLANEDESCRIPTOR* descriptor) {
  if (size < sizeof *descriptor) return Fail(platform::kErrorInvalidData);
  const DriverLibrary* driver = DriverFor(dc);
  return driver && driver->DrvDescribeLayerPlane(dc, format, layerPlane, size, descriptor);
}

int wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colors) {
  const DriverLibrary* driver = DriverFor(dc);
  return driver ? driver->DrvSetLayerPaletteEntries(dc, layerPlane, start, count, colors) : 0;
}

int wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors) {
  const DriverLibrary* driver = DriverFor(dc);
  return driver ? driver->DrvGetLayerPaletteEntries(dc, layerPlane, start, count, colors) : 0;
}

BOOL wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize) {
  const DriverLibrary* driver = DriverFor(dc);
  return driver && driver->DrvRealizeLayerPalette(dc, layerPlane, realize);
}
