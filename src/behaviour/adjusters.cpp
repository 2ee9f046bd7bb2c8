/*
 * Changes display settings in place for one application profile at a time. Each profile is a
 * constant row, which `Adjust` applies; the public functions bind a row to it and return the
 * settings that they were given, apart from `AdjustSettingsNoDraw`, which only adds a capability
 * and has no row. The size limit is written for every row, and the multi-GPU mode too unless
 * frames are combined, while the other columns act only when set. Applying a second row therefore
 * does not undo all of the first.
 */
#include "behaviour/adjusters.h"

#include <optional>

#include "base/flags.h"
#include "config/settings.h"

namespace vek::behaviour {

using config::DisplaySettings;

namespace {

constexpr uint32_t kSmallUploads = 65536;
constexpr uint32_t kLargeUploads = 1048576;

/// What some rows do beyond the columns that all rows have.
enum class Extra : uint32_t {
  /// Smooth wide lines fall back to software whenever the software vertex path may be used.
  WideLinesOnSoftVap = 1 << 0,
  /// A GPU that cannot process vertices gets the texture back end's third option.
  TripleOptionWithoutVertexUnit = 1 << 1,
  LongQueueSegments = 1 << 2,
  /// Stretched textures, no triple buffering, and the texture switch while behaviours are standard.
  EtqwTextures = 1 << 3,
  /// Textures keep their own sizes.
  NoStretchedTextures = 1 << 4,
};
VEK_FLAGS(Extra);

// A column left at its default means that the setting is left alone, except for `sizeLimit` and
// `multiGpuMode`, whose defaults are written too.
struct AdjusterRow {
  uint32_t sizeLimit = kSmallUploads;
  bool captureCacheOff = false;
  // Three states: no value keeps the setting, while true and false both overwrite it.
  std::optional<bool> surfaceSwitch;
  bool sizeLimitEnable = false;
  bool largeSurfaces = false;
  uint32_t multiGpuMode = 0;
  Flags<Extra> extras;
};

constexpr uint32_t kQueueSegmentBytes = 2000000;

// Still changes two settings: the size limit becomes 65536 and the multi-GPU mode 0, the latter
// unless frames are combined.
constexpr AdjusterRow kDefaultRow = {};
constexpr AdjusterRow kSharedRow = {.surfaceSwitch = true, .sizeLimitEnable = true};
constexpr AdjusterRow kMayaRow = {.extras = Extra::WideLinesOnSoftVap};
// Differs from `kMayaRow` only in `captureCacheOff`.
constexpr AdjusterRow kMayaBatchRow = {.captureCacheOff = true, .extras = Extra::WideLinesOnSoftVap};
constexpr AdjusterRow kQuake4Row = {.sizeLimit = kLargeUploads,
                                    .captureCacheOff = true,
                                    .surfaceSwitch = true,
                                    .sizeLimitEnable = true,
                                    .largeSurfaces = true,
                                    .multiGpuMode = config::kAlternateFrames};
constexpr AdjusterRow kSbzEngineRow = {.sizeLimit = kLargeUploads,
                                       .captureCacheOff = true,
                                       .surfaceSwitch = true,
                                       .sizeLimitEnable = true,
                                       .multiGpuMode = config::kAlternateFrames,
                                       .extras = Extra::TripleOptionWithoutVertexUnit};
// `kSbzEngineRow` with `largeSurfaces` added.
constexpr AdjusterRow kPreyRow = {.sizeLimit = kLargeUploads,
                                  .captureCacheOff = true,
                                  .surfaceSwitch = true,
                                  .sizeLimitEnable = true,
                                  .largeSurfaces = true,
                                  .multiGpuMode = config::kAlternateFrames,
                                  .extras = Extra::TripleOptionWithoutVertexUnit};
// Sets no `multiGpuMode`, so the mode becomes 0 where the other rows with `kLargeUploads` ask for
// alternate frames.
constexpr AdjusterRow kQuake3Row = {.sizeLimit = kLargeUploads,
                                    .captureCacheOff = true,
                                    .surfaceSwitch = true,
                                    .sizeLimitEnable = true,
                                    .largeSurfaces = true,
                                    .extras = Extra::TripleOptionWithoutVertexUnit | Extra::LongQueueSegments};
// The only row that turns the surface switch off; the empty optional of `kDefaultRow` would leave
// it as found.
constexpr AdjusterRow kSeriousSamRow = {.sizeLimit = kLargeUploads,
                                        .captureCacheOff = true,
                                        .surfaceSwitch = false,
                                        .sizeLimitEnable = true,
                                        .multiGpuMode = config::kAlternateFrames,
                                        .extras = Extra::TripleOptionWithoutVertexUnit};
constexpr AdjusterRow kEtqwRow = {.sizeLimit = kLargeUploads,
                                  .captureCacheOff = true,
                                  .surfaceSwitch = true,
                                  .sizeLimitEnable = true,
                                  .largeSurfaces = true,
                                  .multiGpuMode = config::kAlternateFrames,
                                  .extras = Extra::EtqwTextures};
// `kPreyRow` with `NoStretchedTextures` added.
constexpr AdjusterRow kDoom3Row = {.sizeLimit = kLargeUploads,
                                   .captureCacheOff = true,
                                   .surfaceSwitch = true,
                                   .sizeLimitEnable = true,
                                   .largeSurfaces = true,
                                   .multiGpuMode = config::kAlternateFrames,
                                   .extras = Extra::TripleOptionWithoutVertexUnit | Extra::NoStretchedTextures};
// Adds only `captureCacheOff` to the defaults, so the size limit is still 65536.
constexpr AdjusterRow kWowRow = {.captureCacheOff = true};

// The row is a template argument, so each profile gets its own instantiation, in which the columns
// are constants. What was switched on before stays on: after `kQuake4Row`, `kDefaultRow` puts the
// limit back to 65536 but leaves `AppLargeSurfaces` true.
template <const AdjusterRow& Row>
DisplaySettings& Adjust(DisplaySettings& settings) {
  settings.AppSizeLimit = Row.sizeLimit;
  if (Row.captureCacheOff) settings.Capabilities |= config::kCapsNoCaptureCache;
  if (Row.surfaceSwitch) settings.AppSurfaceSwitch = *Row.surfaceSwitch;
  if (Row.sizeLimitEnable) settings.AppSizeLimitEnable = true;
  if (Row.largeSurfaces) settings.AppLargeSurfaces = true;
  // Combined frames win over the row. Any other mode is replaced, even by 0, so alternate frames
  // set earlier do not survive `kDefaultRow`.
  if (settings.ZentuMode != config::kCombinedFrames) settings.ZentuMode = Row.multiGpuMode;

  // This extra and the next depend on settings read here, so `SoftVAPPunt` and `WindowOptionWord`
  // must have their final values before the call.
  if (Row.extras.any(Extra::WideLinesOnSoftVap) && settings.SoftVAPPunt) settings.WideAALinePuntEnable = true;
  if (Row.extras.any(Extra::TripleOptionWithoutVertexUnit) && settings.WindowOptionWord)
    settings.AppTripleOption = true;
  if (Row.extras.any(Extra::LongQueueSegments)) settings.MtSegmentSize = kQueueSegmentBytes;
  if (Row.extras.any(Extra::NoStretchedTextures)) settings.SimulateNPOT = false;
  // Comes after `NoStretchedTextures`, so it would win if a row had both; none does.
  if (Row.extras.any(Extra::EtqwTextures)) {
    settings.SimulateNPOT = true;
    // Only the value 1 turns this switch on; otherwise it keeps what it had.
    if (settings.BrevikAI == 1) settings.AppTextureSwitchC = true;
    settings.OGLEnableTripleBuffering = false;
  }
  return settings;
}

}  // namespace

DisplaySettings& AdjustSettingsDefault(DisplaySettings& settings) { return Adjust<kDefaultRow>(settings); }
DisplaySettings& AdjustSettingsShared(DisplaySettings& settings) { return Adjust<kSharedRow>(settings); }
DisplaySettings& AdjustSettingsMaya(DisplaySettings& settings) { return Adjust<kMayaRow>(settings); }
DisplaySettings& AdjustSettingsMayaBatch(DisplaySettings& settings) { return Adjust<kMayaBatchRow>(settings); }
DisplaySettings& AdjustSettingsDoom(DisplaySettings& settings) { return Adjust<kDoom3Row>(settings); }
DisplaySettings& AdjustSettingsQuake4(DisplaySettings& settings) { return Adjust<kQuake4Row>(settings); }
DisplaySettings& AdjustSettingsSbzEngine(DisplaySettings& settings) { return Adjust<kSbzEngineRow>(settings); }
DisplaySettings& AdjustSettingsPrey(DisplaySettings& settings) { return Adjust<kPreyRow>(settings); }
DisplaySettings& AdjustSettingsQuake3(DisplaySettings& settings) { return Adjust<kQuake3Row>(settings); }
DisplaySettings& AdjustSettingsSeriousSam(DisplaySettings& settings) { return Adjust<kSeriousSamRow>(settings); }
DisplaySettings& AdjustSettingsEtqw(DisplaySettings& settings) { return Adjust<kEtqwRow>(settings); }
DisplaySettings& AdjustSettingsWow(DisplaySettings& settings) { return Adjust<kWowRow>(settings); }

// Unlike `kWowRow`, which adds the same capability, this leaves the size limit and the multi-GPU
// mode alone.
DisplaySettings& AdjustSettingsNoDraw(DisplaySettings& settings) {
  settings.Capabilities |= config::kCapsNoCaptureCache;
  return settings;
}

}  // namespace vek::behaviour
