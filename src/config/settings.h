#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/option_groups.h"

namespace vek::config {

class ConfStore;

/// The C++ type of each kind of setting.
namespace setting_type {
using Switch = bool;
using Number = uint32_t;
using Hex = uint32_t;
using Float = float;
using Text = std::string;
}  // namespace setting_type

/// The GPU counters to sample, by the position of their block in the generation's list.
struct CounterSelection {
  static constexpr size_t kBlocks = 47;
  static constexpr size_t kCountersPerBlock = 8;
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  CounterSelection() {
    for (auto& block : blocks) block.fill(kNone);
  }

  std::array<std::array<uint32_t, kCountersPerBlock>, kBlocks> blocks;

  bool operator==(const CounterSelection&) const = default;
};

/// Every setting of the driver. A new record holds the built-in defaults; copies are independent. A member added
/// outside settings.def is added to `UpdateSettings` too.
struct SettingsRecord {
#define SETTING(kind, member, initial, ...) setting_type::kind member = initial;
#include "config/settings.def"
#undef SETTING

  CounterSelection CounterSelect;
  OptionGroups options;

  /// Asked for by the driver's registration with the system: glFinish goes to the runtime without its wrapper.
  bool FinishUnwrapped = false;

  /// From the application's profile.
  std::string ProfileName;
  uint32_t DuvexCaps = 0;

  /// The names of GL enums for the call trace; null unless the trace needs them.
  std::shared_ptr<const ConfStore> StringsConfStore;
};

/// The settings as one display applies them: the record, with what the device and the application add. A member
/// added is added to `UpdateSettings` too.
struct DisplaySettings : SettingsRecord {
  /// Windows draw where GDI does, on the screen surface itself.
  bool GdiSingleBuffered = false;
  bool GdiDoubleBuffered = false;
  /// The GPU cannot process vertices itself.
  bool WindowOptionWord = false;
  /// The GPU is of family 13, which queries must know.
  bool ContextDeviceFlag = false;

  /// Set by the application's adjuster alone.
  uint32_t AppSizeLimit = 0;
  bool AppSizeLimitEnable = false;
  bool AppSurfaceSwitch = false;
  bool AppTripleOption = false;
  bool AppTextureSwitchC = false;
  bool AppLargeSurfaces = false;
};

/// Writes `from` over `to` only when they differ.
template <class T>
void UpdateIfChanged(T& to, const T& from) {
  if (!(to == from)) to = from;
}

/// Copies `from` over `to`, writing only the settings and option groups that differ: contexts on other threads go on
/// reading what an update leaves as it was.
void UpdateSettings(SettingsRecord& to, const SettingsRecord& from);
void UpdateSettings(DisplaySettings& to, const DisplaySettings& from);

/// Values of `FullSceneAAMode`.
inline constexpr uint32_t kAntiAliasOff = 0;
inline constexpr uint32_t kAntiAliasByApplication = 1;
inline constexpr uint32_t kAntiAliasForced = 2;

/// Values of `ZentuMode`: how linked GPUs share the work. 0 is not at all.
inline constexpr uint32_t kAlternateFrames = 1;
inline constexpr uint32_t kCombinedFrames = 4;

/// Values of `SharedBufferMode0` and `SharedBufferMode1`.
inline constexpr uint32_t kSharedBufferOn = 0;
inline constexpr uint32_t kSharedBufferOff = 2;
inline constexpr uint32_t kSharedBufferByDevice = 0xFFFFFFFF;

/// Bits of `Capabilities`.
inline constexpr uint32_t kCapsNoGdiDoubleBuffering = 0x40;
inline constexpr uint32_t kCapsSwapByCopy = 0x1000;
inline constexpr uint32_t kCapsNoOverlayFormats = 0x2000;
inline constexpr uint32_t kCapsNoCaptureCache = 0x8000;

/// Bits of `CapabilitiesEx` and `CapabilitiesEx2`.
inline constexpr uint32_t kCapsExNoProfiles = 0x10000000;
inline constexpr uint32_t kCapsEx2MonitorOfFirstWindow = 0x1;

/// Bits of `VisualEnhancements_Capabilities`.
inline constexpr uint32_t kVisualStereo = 0x4;
inline constexpr uint32_t kVisualTenBit = 0x40;
inline constexpr uint32_t kVisualNoFloatWindows = 0x100;

/// Bits of `TeskSpare`.
inline constexpr uint32_t kSpareGpuSelection = 0x8;
inline constexpr uint32_t kSpareForcePlacement = 0x100;
inline constexpr uint32_t kSparePbufferOnAllGpus = 0xC000;
inline constexpr uint32_t kSpareCombinedFrames = 0x10000;
/// The engine's games log how many of their depth-writing draws each frame were hidden.
inline constexpr uint32_t kSpareOcclusionLog = 0x40000000;
inline constexpr uint32_t kSpareTwoGpus = 0x80000000;

/// What displays are opened and updated from. It changes only under the exported functions' lock.
extern SettingsRecord& LiveSettings;

/// The settings of the display that opened or updated its device last, as the application's adjuster left them. This is
/// what the driver reads at run time: a word without a lock, but a text only through `CurrentOptionText`, since a text
/// may move while an update on another thread rewrites it.
extern DisplaySettings& CurrentSettings;

/// Writes `from` over `CurrentSettings`, as `UpdateSettings` does, under the lock that its texts are read under.
void UpdateCurrentSettings(const DisplaySettings& from);

/// The text of the first member of a group of `CurrentSettings` that is on, copied under the lock; nothing when it is
/// off.
std::optional<std::string> CurrentOptionText(Option option);

/// A copy of the whole of `CurrentSettings`, taken under the same lock, for a reader of its texts that may run beside
/// an update.
DisplaySettings CopyCurrentSettings();

}  // namespace vek::config
