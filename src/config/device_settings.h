#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/option_groups.h"

namespace vek {

struct DisplaySettings;

/// What steers the kernel interface and the device as a whole. Fixed when the device is created.
struct DeviceOptionRecord {
  bool alternativeInterface = false;
  uint32_t asicType = 0;  ///< 1 and 2 force the device's placement word to 0 and 1.
  bool softVap = false;
  bool svpOfflineCompile = false;
  bool softVapPunt = false;
  bool loadBalance = false;
  bool twoGpus = false;  ///< Present the adapter as two linked GPUs.
  bool knownApplication = false;
  bool vcamMode = false;
  bool stateShadow = false;
  bool syncVariant = false;  ///< One application needs the stricter form of the hardware's waits.
};

/// The device's share of the settings. Replaced when the settings are applied again.
struct DeviceSettingsRecord {
  std::string packetLogFileName;
  bool synchronousSubmit = false;
  uint32_t companionUseMask = 0;  ///< Tested against the GPU's capability bits when a companion buffer is cleared.
  bool pm4Capture = false;
  bool forcePlacement = false;  ///< Put every allocation into system memory.
  bool tuneShaderSequencer = false;
  bool plainPixelProgramState = false;
  uint32_t spare = 0;
  bool appLargeSurfaces = false;
  bool appTextureSwitch = false;
  bool emulator = false;
  bool forceAsicId = false;
  uint32_t forcedAsicId = 0;
  OptionGroups options;
};

/// The groups from this one on are the device's; those before it are read by the GL code.
inline constexpr Option kFirstDeviceOption = Option::SpecialTarget;

/// The words that the hardware layer reads by position: a few switches, then an {enabled, value} pair for the enable
/// switch and each member of the device's option groups.
struct HwOverrideBlock {
  static constexpr uint32_t kTuneShaderSequencer = 0;
  static constexpr uint32_t kAlternativeInterface = 3;
  static constexpr uint32_t kPlainPixelProgramState = 8;
  static constexpr uint32_t kSpare = 10;
  static constexpr uint32_t kAlphaOverrideExtended = 11;
  static constexpr uint32_t kSamplerQualityOverride = 12;
  static constexpr uint32_t kFirstGroupWord = 13;
  static constexpr uint32_t kTwoGpus = 1366;
  static constexpr uint32_t kKnownApplication = 1367;
  static constexpr uint32_t kEmulator = 1368;
  static constexpr uint32_t kSyncVariant = 1369;
  static constexpr uint32_t kWordCount = 1370;

  uint32_t operator[](size_t word) const { return words[word]; }

  std::array<uint32_t, kWordCount> words = {};
};

DeviceOptionRecord DeriveDeviceOptions(const DisplaySettings& settings);
DeviceSettingsRecord DeriveDeviceSettings(const DisplaySettings& settings);
HwOverrideBlock DeriveHwOverrideBlock(const DeviceSettingsRecord& settings, const DeviceOptionRecord& options);

}  // namespace vek
