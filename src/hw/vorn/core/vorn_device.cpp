/*
 * Maps a chip family to its row of traits and builds the data that all contexts of a device share.
 * The constructor decodes the adapter's readback values once; contexts then copy the image and
 * hold a reference to the device.
 */
#include "hw/vorn/core/vorn_device.h"

#include "hw/vorn/core/vorn_layer_context.h"

namespace vek::vorn {
namespace {

constexpr FamilyTraits kEarly{};
constexpr FamilyTraits kMiddle{.later = true, .counters = CounterClass::Middle, .pipeUnitsFollowClass = true};
// Differs from `kMiddle` in one field: pipe units do not follow the class, so a context gets two
// whatever the class is.
constexpr FamilyTraits kFamily8{.later = true, .counters = CounterClass::Middle};
constexpr FamilyTraits kWide{
    .later = true, .wide = true, .wideStream = true, .counters = CounterClass::Wide, .pipeUnitsFollowClass = true};
constexpr FamilyTraits kFamily14{
    .later = true, .wideStream = true, .depthTilesOnly = true, .bypassInImage = true, .pipeUnitsFollowClass = true};
constexpr FamilyTraits kFamily15{.depthTilesOnly = true, .bypassInImage = true};

}  // namespace

const FamilyTraits& TraitsOf(ChipFamily family) {
  switch (family) {
    case 4:
    case 5:
    case 6:
    case 7: return kMiddle;
    case 8: return kFamily8;
    case 9:
    case 10:
    case 11:
    case 12: return kWide;
    case 14: return kFamily14;
    case 15: return kFamily15;
    default: return kEarly;
  }
}

uint32_t PipeClassOf(uint32_t pipeConfig) {
  constexpr uint8_t kClasses[] = {1, 1, 1, 2, 2, 2, 3, 4};
  // The mask keeps the index within the eight entries. 0x6 gives index 3 and class 2; 0xE gives
  // index 7 and class 4.
  return kClasses[pipeConfig >> 1 & 7];
}

Device::Device(ChipFamily family, const hw::DeviceAdapterRecord& adapter, const hw::OverrideBlock& overrides)
    : hw::HwLayerDevice(family, adapter, overrides),
      traits(TraitsOf(family)),
      pipeClass(PipeClassOf(readback(Readback::PipeConfig))),
      image(BuildRegisterImage(family)),
      defaults(BuildRegisterDefaults(family, readback(Readback::PipeConfig))),
      formats(BuildFormatTable(family)) {}

std::unique_ptr<hw::HwLayerContext> Device::createContext() const {
  // `shared_from_this` needs a device that a `shared_ptr` already owns. The context keeps that
  // pointer, so the device outlives it.
  return std::make_unique<LayerContext>(std::static_pointer_cast<const Device>(shared_from_this()));
}

}  // namespace vek::vorn
