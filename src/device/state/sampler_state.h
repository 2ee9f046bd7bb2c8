#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ref.h"
#include "device/memory/gpu_surface.h"
#include "device/resource/hw_resource.h"
#include "hw/entries/texture_entries.h"

namespace vek::hw {
struct HwLayerCaps;
}

namespace vek::device {

/// A texture with its sampling parameters, kept packed for the hardware. Made with `MakeRef`.
///
/// A sampler that contexts share, such as a texture object's, is never changed once it has been handed out: each
/// preparation of the texture makes a new one, which another context takes when it binds the texture again, while it
/// may go on emitting the old one without a lock. So that the old one never names freed memory, a sampler keeps the
/// surface that owns its texture's storage. A context's own samplers may be changed in place, and every change
/// reaches the units of the bound render state that hold them.
class HwSamplerState final : public RefCounted {
 public:
  explicit HwSamplerState(HwContext& context);

  const hw::SamplerParameterBlock& parameters() const { return parameters_; }
  void setParameters(HwContext& context, const hw::SamplerParameterBlock& parameters);
  /// For one of them: `sampler.setParameter(context, &SamplerParameterBlock::lodBias, 1.0f)`.
  template <class T>
  void setParameter(HwContext& context, T hw::SamplerParameterBlock::*parameter, const std::type_identity_t<T>& value) {
    parameters_.*parameter = value;
    changed(context);
  }

  /// Null detaches. `owner`, when given, is the surface whose storage the texture lies in: it lives as long as the
  /// sampler.
  void bindTexture(HwContext& context, HwResource* texture, const GpuSurface* owner = nullptr);
  HwResource* texture() const { return texture_.get(); }

  /// The parameters as the hardware gets them: a filter without mip-mapping is pinned to the base level.
  hw::SamplerParameterBlock packWords() const;
  /// The packed record, packed again if the texture has moved or the layer's settings have changed since; null without
  /// a texture that has storage. Safe to call from several contexts at once on a sampler that is no longer changed.
  hw::TextureResourceRecord* currentRecord(HwContext& context);

  float priority = 1;

 private:
  ~HwSamplerState() override = default;
  void changed(HwContext& context);
  void pack(HwContext& context, hw::TextureResourceRecord& record) const;
  void packMoved(HwContext& context, uint64_t address, uint32_t settings);

  hw::SamplerParameterBlock parameters_;
  Ref<HwResource> texture_;
  Ref<const GpuSurface> owner_;
  bool changed_ = true;  ///< Only the context that owns a sampler changes it, so only that one sees this set.

  std::atomic<hw::TextureResourceRecord*> record_;
  std::atomic<uint64_t> packedAddress_ = 0;
  /// The serial of the layer's settings that the record was packed under: they may change its sampler words.
  std::atomic<uint32_t> packedSettings_ = 0;
  /// Guards the records: when the texture moves, the last of them is the one that draws take, and the ones before it
  /// stay, since a context on another thread may be emitting them.
  std::mutex packing_;
  std::vector<std::unique_ptr<hw::TextureResourceRecord>> records_;
};

/// The share of a lookup's LOD bias, its texture's and its unit's together, that the texture unit adds: within the
/// limit of GL's sum and within what the chip's bias field holds. A program that adds a bias of its own brings the
/// whole sum within the limit itself.
float UnitLodBias(const hw::HwLayerCaps& caps, float bias);

}  // namespace vek::device
