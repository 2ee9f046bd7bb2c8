#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/vec4.h"
#include "device/program/program_window.h"
#include "device/resource/hw_resource.h"

namespace vek::device {

/// Shader constants, kept by the processor and written into the command stream: all of them when the array is bound or
/// a stream begins, and what changes while it is bound.
class ConstantArray final : public HwResource {
 public:
  static constexpr SurfaceFormat kFloatFormat = SurfaceFormat::Rgba32F;
  /// One word each: the bytes count, start and step.
  static constexpr SurfaceFormat kLoopFormat = SurfaceFormat::Rgbx8;
  static constexpr SurfaceFormat kBoolFormat = SurfaceFormat::Intensity8;

  /// All zero at first. Null for any other format.
  static Ref<ConstantArray> Create(uint32_t count, SurfaceFormat format = kFloatFormat);

  uint32_t count() const { return width(); }
  std::span<const std::byte> bytes() const;
  /// Constant `i` of a loop array as the integers {count, start, step, 0}; zeros for any other array.
  std::array<int32_t, 4> loopValues(uint32_t i) const;

  /// False, with nothing written, when the constants do not fit.
  bool write(HwContext& context, uint32_t first, std::span<const Vec4> values);
  bool writeLoops(HwContext& context, uint32_t first, std::span<const uint32_t> words);
  void sendAll(HwContext& context, HwStage stage) const { send(context, stage, 0, count()); }

  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
  std::byte* map(HwContext&, MapMode) override { return data(); }
  void unmap(HwContext& context) override { sendIfBound(context, 0, count()); }

 private:
  ConstantArray(uint32_t count, SurfaceFormat format);
  ~ConstantArray() override = default;

  std::byte* data();
  void sendIfBound(HwContext& context, uint32_t first, uint32_t count) const;
  void send(HwContext& context, HwStage stage, uint32_t first, uint32_t count) const;

  std::vector<float> floats_;
  std::vector<uint32_t> words_;  ///< For the other two formats.
};

}  // namespace vek::device
