#pragma once

#include <array>
#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/pipeline/sampler.h"
#include "gpu/vorn/vorn_register_file.h"
#include "gpu/vorn/vorn_surface_mapper.h"

namespace vek::gpu::vorn {

/// The sixteen texture units of a Vorn chip during one draw. Every unit that the draw samples is decoded before it
/// starts, so that a setting the model cannot read skips the draw instead of drawing part of it; after that the
/// workers only read, and may sample at once.
class TextureUnits final : public TextureUnit {
 public:
  explicit TextureUnits(Gpu& gpu, SurfaceMapper& surfaces);

  /// Decodes the units of `units`. A unit that is not enabled reads as opaque black. False after a fault.
  bool decode(const RegisterFile& registers, uint32_t units);

  /// A cube map's coordinates are a direction, which picks the face; the others go to the shared sampler as given.
  bool sample(const TextureRequest& request, LaneVector& result) override;

  /// What the last decode made of unit `unit`, for the tests.
  const Texture* texture(unsigned unit) const { return units_[unit].bound ? &units_[unit].texture : nullptr; }
  const SamplerState& sampler(unsigned unit) const { return units_[unit].sampler; }

 private:
  struct Unit {
    bool bound = false;
    Texture texture;
    SamplerState sampler;
  };

  bool decodeUnit(const RegisterFile& registers, unsigned unit, Unit& into);
  bool mapLevels(const RegisterFile& registers, unsigned unit, Texture& texture);

  Gpu& gpu_;
  SurfaceMapper& surfaces_;
  bool wideTiles_;
  std::array<Unit, reg::kTextureUnits> units_;
};

}  // namespace vek::gpu::vorn
