/*
 * Lists the pixel formats that a device offers, by trying combinations of color, accumulation,
 * samples, GDI use, buffering, stereo and level. `BuildConfigList` walks that space in a fixed
 * order and hands each point to `MakeDeviceConfig`, which has `FillDeviceConfig` write out the
 * attributes and then drops what cannot be offered. The order of the results is part of the
 * contract, since the formats' numbers follow from it. Configs leave here with `number` still 0.
 */
#include <optional>

#include "config/settings.h"
#include "device/device.h"
#include "device/device_properties.h"
#include "hw/state_layer.h"
#include "wp/config.h"

namespace vek::wp {

using config::DisplaySettings;
using device::DeviceSetting;
using device::HwDevice;

namespace {

using enum SurfaceFormat;

// `DoubleByCopy` counts as double buffered too: it sets both `doubleBuffered` and `swapByCopy`.
enum Buffering { Single, Double, DoubleByCopy };

/// One point of the space of configs.
struct Combination {
  SurfaceFormat color;
  bool accum = false;
  // 0 means no sample buffer at all, which differs from 1, a sample buffer with a single sample.
  int samples = 0;
  bool gdi = false;
  Buffering buffering = Single;
  bool stereo = false;
  // Any level but 0, the main plane, also marks the config as transparent.
  int level = 0;
};

// Must agree with the `Bgra16` accumulation format; the four channels together give an `accumSize`
// of 64.
constexpr int kAccumChannelBits = 16;

// Of the colors that `BuildConfigList` tries, just `Bgra8` passes. The device's `SrgbFramebuffer`
// setting must be on as well before a config is marked capable.
bool IsSrgbCapableFormat(SurfaceFormat format) {
  return format == Bgrx8 || format == Rgbx8 || format == Bgra8 || format == Rgba8 || format == Abgr8 ||
         format == SignedRgba8;
}

int ColorTypeOf(SurfaceFormat format) {
  if (format == Intensity8) return WpConfig::kColorIndex;
  if (format == Bgra16F || format == Bgra32F) return WpConfig::kFloatRgba;
  return format == R11FG11FB10F || format == Rgb9E5 ? WpConfig::kPackedFloat : WpConfig::kRgba;
}

// Describes the combination without judging it; the refusals are left to `MakeDeviceConfig`. Depth
// and stencil are 24 and 8 bits throughout, in step with the default `depthFormat`.
WpConfig FillDeviceConfig(const HwDevice& device, const Combination& c) {
  const auto setting = [&](DeviceSetting which) { return static_cast<int>(device::QueryDeviceSetting(device, which)); };
  const SurfaceFormatInfo& color = GetSurfaceFormatInfo(c.color);
  const auto& [red, green, blue, alpha] = color.components;
  WpConfig config{
      .colorType = ColorTypeOf(c.color),
      .bufferSize = static_cast<int>(color.bitsPerElement),
      .redSize = red.bits,
      .greenSize = green.bits,
      .blueSize = blue.bits,
      .alphaSize = alpha.bits,
      .redShift = red.position,
      .greenShift = green.position,
      .blueShift = blue.position,
      .alphaShift = alpha.position,
      .depthSize = 24,
      .stencilSize = 8,
      .sampleBuffers = c.samples > 0,
      .samples = c.samples,
      .doubleBuffered = c.buffering != Single,
      .swapByCopy = c.buffering == DoubleByCopy,
      .stereo = c.stereo,
      .level = c.level,
      .transparent = c.level != 0,
      .surfaceType = WpConfig::kPbuffer,
      .gdiRenderable = c.gdi,
      .srgbCapable = IsSrgbCapableFormat(c.color) && setting(DeviceSetting::SrgbFramebuffer) != 0,
      .bindToTextureRgb = 1,
      .bindToTextureRgba = 1,
      .maxPbufferWidth = setting(DeviceSetting::MaxViewportWidth),
      .maxPbufferHeight = setting(DeviceSetting::MaxViewportHeight),
      .colorFormat = c.color,
  };
  config.maxPbufferPixels = config.maxPbufferWidth * config.maxPbufferHeight;
  // A color-index config stays without accumulation, so the second accumulation pass adds it again
  // with equal attributes, and the two differ only in their place in the list.
  if (c.accum && config.colorType != WpConfig::kColorIndex) {
    config.accumFormat = Bgra16;
    config.accumSize = 4 * kAccumChannelBits;
    config.accumRedSize = config.accumGreenSize = config.accumBlueSize = config.accumAlphaSize = kAccumChannelBits;
  }
  return config;
}

// Float colors need the setting on and the capability bit clear, and packed floats are refused
// outright. A config refused here is still offered, but for pbuffers only.
bool CanDrawToWindow(const WpConfig& config, const DisplaySettings& settings) {
  if (config.colorType == WpConfig::kFloatRgba)
    return settings.FloatWindowConfigs && !(settings.VisualEnhancements_Capabilities & config::kVisualNoFloatWindows);
  return config.colorType != WpConfig::kPackedFloat;
}

std::optional<WpConfig> MakeDeviceConfig(const HwDevice& device, const DisplaySettings& settings,
                                         const Combination& c) {
  WpConfig config = FillDeviceConfig(device, c);
  const bool packed = config.colorType == WpConfig::kPackedFloat;
  // Only packed floats depend on the chip here; the other color types are taken as renderable
  // without asking.
  if (packed && !(hw::GetHwFormatCode(device.chipFamily(), c.color) & format_caps::kRenderable)) return std::nullopt;
  // `Bgra8` passes with 8 + 8 + 8 + 8 = 32 bits and `R11FG11FB10F` with 11 + 11 + 10 = 32, while
  // `Bgra16F` has 64 and so gets neither samples nor GDI.
  if ((c.samples > 0 || c.gdi) && config.channelBits() != 32) return std::nullopt;
  if (c.gdi && (c.samples > 0 || c.buffering != Single || packed)) return std::nullopt;
  if (CanDrawToWindow(config, settings)) config.surfaceType |= WpConfig::kWindow;
  return config;
}

// Starts with 0, so formats without a sample buffer exist on every device. A device with 2, 4 and
// 8 samples but without `Samples1` gives {0, 2, 4, 8}. The single-sample count comes last and has
// a setting of its own; reordering the counts would renumber formats.
std::vector<int> SampleCounts(const HwDevice& device) {
  std::vector<int> counts = {0};
  for (const int count : {2, 4, 6, 8, 1})
    if (count == 1 ? device::QueryDeviceSetting(device, DeviceSetting::Samples1) != 0
                   : device::IsSampleCountSupported(device, count))
      counts.push_back(count);
  return counts;
}

}  // namespace

std::vector<WpConfig> BuildConfigList(HwDevice& device, const DisplaySettings& settings) {
  std::vector<WpConfig> configs;
  const auto add = [&](const Combination& combination) {
    if (const auto config = MakeDeviceConfig(device, settings, combination)) configs.push_back(*config);
  };
  // The software renderer draws one sample to a pixel, so with it drawing everything no format has sample buffers.
  const std::vector<int> sampleCounts = settings.pickSoftwareICD ? std::vector<int>{0} : SampleCounts(device);
  // The flag serves as the upper bound of its loop: false gives one pass without GDI, true a
  // second one with it. Stereo works in the same way.
  const bool offersGdi = settings.GdiSingleBuffered && device.kernel().queryDisplayState() == 1;
  const bool offersStereo = device::QueryDeviceSetting(device, DeviceSetting::DisplayInUse) != 0 ||
                            (settings.VisualEnhancements_Capabilities & config::kVisualStereo);

  // The innermost loop varies fastest, so the list opens with single-buffered `Intensity8` at
  // levels -1, 0 and 1. With one sample count, no GDI and no stereo there are 2 * 5 * 3 * 3 = 90
  // combinations, of which 18 go if the packed format is not renderable.
  for (const bool accum : {false, true})
    for (const SurfaceFormat color : {Intensity8, Bgra8, Bgra16F, Bgra32F, R11FG11FB10F})
      for (const int samples : sampleCounts)
        for (int gdi = 0; gdi <= offersGdi; ++gdi)
          for (const Buffering buffering : {Single, Double, DoubleByCopy})
            for (int stereo = 0; stereo <= offersStereo; ++stereo)
              for (const int level : {-1, 0, 1}) add({color, accum, samples, gdi != 0, buffering, stereo != 0, level});

  // Appended after the rest, so that turning the setting on leaves the earlier positions as they
  // were.
  if (settings.OfferTenBitConfigs)
    for (const Buffering buffering : {Single, Double}) add({.color = A2Bgr10, .buffering = buffering});
  return configs;
}

}  // namespace vek::wp
