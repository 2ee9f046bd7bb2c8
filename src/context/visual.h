#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/surface_format.h"

namespace vek::context {

/// The colours of a layer plane's indexes.
struct PaletteRecord {
  PaletteRecord() { entries.fill(0xFFFFFFFF); }

  std::array<uint32_t, 256> entries;
  uint32_t changeSerial = 1;
};

/// The buffers of a pixel format, as contexts and surfaces are told of them.
struct VisualRecord {
  bool doubleBuffered = false;
  bool swapByCopy = false;
  bool stereo = false;
  int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  int accumRedBits = 0, accumGreenBits = 0, accumBlueBits = 0, accumAlphaBits = 0;
  int depthBits = 0;
  int stencilBits = 0;
  /// 0 for the main plane, 1 for the overlay, -1 for the underlay.
  int level = 0;
  int samples = 0;
  bool hasSampleBuffer = false;
  /// Anti-aliasing that the settings force on the application; holds over `samples` from 2 up.
  int forcedSamples = 0;
  SurfaceFormat colorFormat = SurfaceFormat::Bgra8;
  SurfaceFormat depthFormat = SurfaceFormat::Depth24Stencil8;
  SurfaceFormat accumFormat = SurfaceFormat::Bgra8;
  /// The pixel format's GL_FRAMEBUFFER_SRGB_CAPABLE_EXT: an eight-bit colour format on a device that writes sRGB.
  bool srgbCapable = false;

  /// Adaptive anti-aliasing; off unless there are samples.
  bool adaptiveAlphaTested = false;
  bool adaptiveBlended = false;
  uint32_t adaptiveDivisor = 1;

  /// Of a pbuffer.
  bool mipmapped = false;
  int width = 0, height = 0;
  /// Of a surface.
  const PaletteRecord* palette = nullptr;
};

}  // namespace vek::context
