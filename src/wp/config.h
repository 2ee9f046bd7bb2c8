#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "context/visual.h"

namespace vek::config {
struct DisplaySettings;
}  // namespace vek::config

namespace vek::device {
class HwDevice;
}  // namespace vek::device

namespace vek::wp {

/// A pixel format of a display, or the criteria by which some are chosen. Attributes are plain numbers so that tables
/// can name them and a criterion can be `kDontCare`.
struct WpConfig {
  static constexpr int kDontCare = -1;
  /// As the criterion of a size: the buffer or channel must be absent.
  static constexpr int kAbsent = -2;

  enum ColorType : int { kRgba, kColorIndex, kFloatRgba, kPackedFloat };
  enum SurfaceType : int { kPbuffer = 1, kBitmap = 2, kWindow = 4 };

  /// Criteria that accept every config of the main plane.
  static WpConfig Criteria();

  int number = 0;  ///< 1, 2, ... in the order in which the display got its configs.
  int colorType = kRgba;
  int bufferSize = 0;
  int redSize = 0, greenSize = 0, blueSize = 0, alphaSize = 0;
  int redShift = 0, greenShift = 0, blueShift = 0, alphaShift = 0;
  int accumSize = 0;
  int accumRedSize = 0, accumGreenSize = 0, accumBlueSize = 0, accumAlphaSize = 0;
  int depthSize = 0, stencilSize = 0;
  int sampleBuffers = 0, samples = 0;
  int doubleBuffered = 0, swapByCopy = 0, stereo = 0;
  int level = 0;
  int transparent = 0;
  int transparentRed = -1, transparentGreen = -1, transparentBlue = -1;
  int surfaceType = 0;
  int gdiRenderable = 0;
  int accelerated = 1;
  int srgbCapable = 0;
  int bindToTextureRgb = 0, bindToTextureRgba = 0;
  int maxPbufferWidth = 0, maxPbufferHeight = 0, maxPbufferPixels = 0;

  SurfaceFormat colorFormat = SurfaceFormat::Bgra8;
  SurfaceFormat depthFormat = SurfaceFormat::Depth24Stencil8;
  SurfaceFormat accumFormat = SurfaceFormat::Bgra8;

  int channelBits() const { return redSize + greenSize + blueSize + alphaSize; }

  /// Whether the two differ at most in buffering, stereo, level, samples and GDI use.
  bool hasSameFormats(const WpConfig& other) const;
};

using ConfigList = std::vector<const WpConfig*>;

/// The candidates that meet the criteria, the one with the fewest surplus bits first.
ConfigList RankConfigs(std::span<const WpConfig* const> candidates, const WpConfig& criteria);

/// Every combination of buffers that the device can draw to, in the order that fixes the formats' numbers.
std::vector<WpConfig> BuildConfigList(device::HwDevice& device, const config::DisplaySettings& settings);

/// Applies the live anti-aliasing settings.
context::VisualRecord ConfigToVisual(const WpConfig& config);

}  // namespace vek::wp
