#pragma once

#include <cstdint>
#include <string>

#include "config/option_groups.h"
#include "hw/override_block.h"

namespace vek::config {

struct DisplaySettings;

/// What steers the kernel interface and the device as a whole. Fixed when the device is created.
struct DeviceOptionRecord {
  bool alternativeInterface = false;
  uint32_t asicType = 0;  ///< 1 and 2 force the device's placement word to 0 and 1.
  bool softVap = false;
  bool svpOfflineCompile = false;
  bool svpClipRoutines = true;
  bool softVapPunt = false;
  bool loadBalance = false;
  bool twoGpus = false;  ///< Present the adapter as two linked GPUs.
  bool knownApplication = false;
  bool vcamMode = false;
  bool stateShadow = false;
  bool syncVariant = false;  ///< One application needs the stricter form of the hardware's waits.
};

/// The device's share of the settings. Brought up to date by `UpdateSettings` when the settings are applied again,
/// which lists every member.
struct DeviceSettingsRecord {
  std::string packetLogFileName;
  bool synchronousSubmit = false;
  uint32_t companionUseMask = 0;  ///< Tested against the GPU's capability bits when a companion buffer is cleared.
  uint32_t pm4Capture = 0;        ///< The capture log's mode; 0 is off.
  bool forcePlacement = false;    ///< Put every allocation into system memory.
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

DeviceOptionRecord DeriveDeviceOptions(const DisplaySettings& settings);
DeviceSettingsRecord DeriveDeviceSettings(const DisplaySettings& settings);
/// Writes only the members that differ, as contexts on other threads read the others meanwhile.
void UpdateSettings(DeviceSettingsRecord& to, const DeviceSettingsRecord& from);

/// A few switches, then an {enabled, value} pair for the enable switch and each member of the device's groups.
hw::OverrideBlock DeriveHwOverrideBlock(const DeviceSettingsRecord& settings, const DeviceOptionRecord& options);

}  // namespace vek::config
