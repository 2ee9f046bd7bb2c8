/*
 * Gives a context its own copy of the device's default register image and takes the initial split
 * of the register file from it.
 */
#include "hw/yolt/core/yolt_layer_context.h"

namespace vek::yolt {

LayerContext::LayerContext(std::shared_ptr<const Device> owner)
    : device(*owner), traits(owner->traits), zeroMaskFlag(traits.zeroMaskFix), owner_(std::move(owner)) {
  const auto packets = device.defaultImage.dwords();
  image_.assign(packets.begin(), packets.end());
  // The scratch word for registers outside the image; `imagePackets` leaves it out.
  image_.push_back(0);

  const uint32_t split = image(reg::kRegisterSplit);
  gprSplit.enable = device.family != 13 && device.family != 19;
  gprSplit.total = reg::register_split::Pixel::get(split) + reg::register_split::Vertex::get(split);
}

}  // namespace vek::yolt
