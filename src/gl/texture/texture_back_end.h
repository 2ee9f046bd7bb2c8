#pragma once

#include "context/state/limits.h"
#include "gl/texture/image_target.h"
#include "gl/texture/texture_object.h"
#include "program/state_calls.h"

namespace vek::gl {

/// A context's texture bindings. Whoever uses them holds a `NamespaceSection`.
struct TextureBackEnd {
  explicit TextureBackEnd(const context::ContextLinks& links) : links_(links) {}
  void create();
  void destroy();

  TextureObject& bound(int unit, shader::TextureTarget target) const { return *bindings_[unit][ToUnderlying(target)]; }
  /// What draws sample: the bound texture, unless one is lent in its place.
  TextureObject& sampled(int unit, shader::TextureTarget target) const;
  /// The proxy, or the texture bound to the active unit.
  TextureObject& active(const ImageTarget& target) const;

  /// Null binds the target's default texture. Also sets the name that the application can query.
  void bind(int unit, shader::TextureTarget target, TextureObject* texture);
  void unbindEverywhere(TextureObject& texture);
  /// Makes draws sample one of the driver's own textures on a unit, unseen by the application. Null ends that.
  void lend(int unit, TextureObject* texture);

  /// Makes draws sample the window's front surface, which is the screen, on a unit in place of its textures, with the
  /// bound texture's sampling parameters.
  void showFrontSurface(int unit, bool on);

  /// The texture's images or parameters have changed, so that draws must look at it again.
  void noteChanged(const TextureObject& texture);
  /// Other contexts may have changed any texture.
  void noteAllChanged();

  void bindProgramUnits(const program::SamplerUnitMap& map);
  /// After glTexEnv changed the LOD bias of GL unit `unit`: to every hardware unit that samples it.
  void sendUnitLodBias(int unit);
  program::TextureClassChanges collectClassChanges();

 private:
  template <class T>
  using PerTarget = std::array<T, shader::kTextureTargetCount>;

  void markUnit(int unit, shader::TextureTarget target);
  /// A sampler keeps its texture's memory, so the hardware units that sampled what was bound let go of it at once
  /// rather than at the next draw.
  void releaseHardwareUnits(int unit, shader::TextureTarget target);
  device::HwSamplerState* dummySampler();
  device::HwSamplerState* frontSurfaceSampler(const device::HwSamplerState* texture);

  const context::ContextLinks& links_;
  PerTarget<context::ObjectRef<TextureObject>> defaults_;
  PerTarget<context::ObjectRef<TextureObject>> proxies_;
  std::array<PerTarget<context::ObjectRef<TextureObject>>, context::kMaxTextureImageUnits> bindings_;
  context::ObjectRef<TextureObject> lent_;
  int lentUnit_ = 0;

  /// The units changed, and each one's base format, since `collectClassChanges` last looked.
  PerTarget<uint32_t> changedUnits_{};
  std::array<PerTarget<context::BaseFormat>, context::kMaxTextureImageUnits> seenFormats_{};

  /// One opaque black texel, which stands in for a texture that cannot be sampled.
  device::GpuSurfaceRef dummySurface_;
  Ref<device::HwSamplerState> dummySampler_;

  uint32_t frontSurfaceUnits_ = 0;
  Ref<device::HwSamplerState> frontSurfaceSampler_;

  /// Where the hardware units' samplers came from.
  program::SamplerUnitMap hardwareUnits_;
};

TextureBackEnd& Textures(const context::ContextLinks& context);

/// Makes a pbuffer's colour buffer the image of the texture bound to the active unit, which it gives.
context::ObjectRef<TextureObject> BindTexImageBackEnd(const context::ContextLinks& context,
                                                      shader::TextureTarget target, device::GpuSurfaceRef surface);
void ReleaseTexImageBackEnd(const context::ContextLinks& context, TextureObject& texture);

}  // namespace vek::gl
