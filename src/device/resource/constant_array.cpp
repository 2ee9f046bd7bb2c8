/*
 * Keeps shader constants in processor memory and copies them into the command stream for the
 * stages that use them. Writes and unmapping update the array first and then send the changed
 * range to each stage where it is bound. Floats live in one vector, loop and bool constants in
 * another, and the format decides which of the two is filled.
 */
#include "device/resource/constant_array.h"

#include <cstring>

#include "base/bits.h"
#include "device/state/render_state.h"

namespace vek::device {
namespace {

constexpr HwStage kStagesWithConstants[] = {HwStage::Fragment, HwStage::Vertex, HwStage::Aux};

const hw::ConstantEntries& ConstantEntriesOf(const hw::HwStateLayer& layer, HwStage stage) {
  if (stage == HwStage::Fragment) return layer.pixel.constants;
  return stage == HwStage::Vertex ? layer.vertex.constants : layer.stage3.constants;
}

}  // namespace

Ref<ConstantArray> ConstantArray::Create(uint32_t count, SurfaceFormat format) {
  if (format != kFloatFormat && format != kLoopFormat && format != kBoolFormat) return nullptr;
  return new ConstantArray(count, format);
}

ConstantArray::ConstantArray(uint32_t count, SurfaceFormat format) : HwResource({.kind = ResourceKind::Constants}, 1) {
  gpuMemory_ = false;
  copies_[0] = {.format = format, .width = count, .height = 1};
  storageSize_ = uint64_t{count} * GetSurfaceFormatInfo(format).bytesPerElement();
  if (format == kFloatFormat) {
    floats_.resize(storageSize_ / sizeof(float));
  } else {
    // Rounds up to whole words: five one-byte constants take 5 bytes and so two words. The resize
    // also sets them to zero.
    words_.resize(DivideRoundingUp(storageSize_, sizeof(uint32_t)));
  }
}

std::span<const std::byte> ConstantArray::bytes() const {
  // Cuts off the padding that rounding up to whole words added.
  return format() == kFloatFormat ? std::as_bytes(std::span(floats_))
                                  : std::as_bytes(std::span(words_)).first(storageSize_);
}

std::array<int32_t, 4> ConstantArray::loopValues(uint32_t i) const {
  if (format() != kLoopFormat || i >= count()) return {};
  // The count's high byte comes last, so that the low three bytes read as the hardware's count, start and step.
  const uint32_t word = words_[i];
  // For the word 0x01FF0203 the count is 0x103, or 259, the start is 2, and the step byte 0xFF is
  // read as signed, giving -1.
  const auto count = static_cast<int32_t>((word & 0xFF) | (word >> 24) << 8);
  return {count, static_cast<int32_t>(word >> 8 & 0xFF), static_cast<int8_t>(word >> 16 & 0xFF), 0};
}

std::byte* ConstantArray::data() { return const_cast<std::byte*>(bytes().data()); }

bool ConstantArray::write(HwContext& context, uint32_t first, std::span<const Vec4> values) {
  const RectUpload upload{.data = values.data(), .width = static_cast<uint32_t>(values.size()), .x = first};
  return format() == kFloatFormat && writeRect(context, upload) == ResourceResult::Ok;
}

bool ConstantArray::writeLoops(HwContext& context, uint32_t first, std::span<const uint32_t> words) {
  const RectUpload upload{.data = words.data(), .width = static_cast<uint32_t>(words.size()), .x = first};
  return format() == kLoopFormat && writeRect(context, upload) == ResourceResult::Ok;
}

ResourceResult ConstantArray::writeRect(HwContext& context, const RectUpload& upload) {
  // The sum is taken in 64 bits, so that a large start cannot wrap round and pass the test.
  if (uint64_t{upload.x} + upload.width > count()) return ResourceResult::Unsupported;
  if (upload.width == 0) return ResourceResult::Ok;
  const size_t stride = GetSurfaceFormatInfo(format()).bytesPerElement();
  // The source may overlap the array, as when the caller passes a pointer that it got from mapping
  // it.
  std::memmove(data() + upload.x * stride, upload.data, upload.width * stride);
  sendIfBound(context, upload.x, upload.width);
  return ResourceResult::Ok;
}

void ConstantArray::sendIfBound(HwContext& context, uint32_t first, uint32_t count) const {
  HwRenderState* state = context.boundState();
  if (!state) return;
  for (const HwStage stage : kStagesWithConstants) {
    const bool bound = state->constants(stage) == this || state->loopConstants(stage) == this;
    // A stage whose constants are already dirty is left to validation, so the range is not sent
    // twice.
    if (bound && !state->validation().dirty.any(ConstantsDirtyOf(stage))) send(context, stage, first, count);
  }
}

void ConstantArray::send(HwContext& context, HwStage stage, uint32_t first, uint32_t count) const {
  if (count == 0) return;
  const hw::ConstantEntries& entries = ConstantEntriesOf(context.layer(), stage);
  if (format() == kFloatFormat) {
    // A constant is four floats: first 2 and count 3 send floats 8 to 19. Bool arrays match
    // neither branch, so nothing is sent for them.
    entries.setAlu(context.layerContext(), first, std::span(floats_).subspan(4 * first, 4 * count));
  } else if (format() == kLoopFormat) {
    entries.setLoop(context.layerContext(), first, std::span(words_).subspan(first, count));
  }
}

}  // namespace vek::device
