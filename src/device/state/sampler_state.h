#pragma once

#include <memory>

#include "base/ref.h"
#include "device/resource/hw_resource.h"
#include "hw/entries/texture_entries.h"

namespace vek {

/// A texture with its sampling parameters, kept packed for the hardware. Every change reaches the units of the bound
/// render state that hold this sampler. Made with `MakeRef`.
class HwSamplerState final : public RefCounted {
 public:
  explicit HwSamplerState(HwContext& context);

  const SamplerParameterBlock& parameters() const { return parameters_; }
  void setParameters(HwContext& context, const SamplerParameterBlock& parameters);
  /// For one of them: `sampler.setParameter(context, &SamplerParameterBlock::lodBias, 1.0f)`.
  template <class T>
  void setParameter(HwContext& context, T SamplerParameterBlock::*parameter, const std::type_identity_t<T>& value) {
    parameters_.*parameter = value;
    changed(context);
  }

  /// Null detaches.
  void bindTexture(HwContext& context, HwResource* texture);
  HwResource* texture() const { return texture_.get(); }

  /// The parameters as the hardware gets them: a filter without mip-mapping is pinned to the base level.
  SamplerParameterBlock packWords() const;
  /// The packed record, rebuilt if the texture has moved; null without a texture that has storage.
  TextureResourceRecord* currentRecord(HwContext& context);

  float priority = 1;

 private:
  ~HwSamplerState() override = default;
  void changed(HwContext& context);
  void rebuild(HwContext& context);

  SamplerParameterBlock parameters_;
  Ref<HwResource> texture_;
  std::unique_ptr<TextureResourceRecord> record_;
  uint64_t packedAddress_ = 0;
};

}  // namespace vek
