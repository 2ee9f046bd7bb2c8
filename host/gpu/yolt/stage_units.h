#pragma once

#include <map>

#include "gpu/pipeline/sampler.h"
#include "gpu/yolt/shader/shader_bindings.h"
#include "gpu/yolt/yolt_register_file.h"
#include "gpu/yolt/yolt_surface_mapper.h"

namespace vek::gpu {

/// The textures and buffers of one program stage during one draw. A descriptor is decoded when it is first used.
class StageUnits final : public TextureUnit, public VertexFetchUnit {
 public:
  /// Stage 0 is the pixel stage, 1 the vertex stage.
  StageUnits(const RegisterFile& registers, Gpu& gpu, SurfaceMapper& surfaces, uint32_t stage)
      : registers_(registers), gpu_(gpu), surfaces_(surfaces), stage_(stage) {}

  bool sample(const TextureRequest& request, LaneVector& result) override;
  /// The texture of a unit and the sampler that reads it, decoded as a sample would; null where the unit has no
  /// texture or its descriptor cannot be decoded.
  const Texture* texture(unsigned resource);
  SamplerState sampler(unsigned number, unsigned resource) const;
  bool fetch(const yolt::VertexFetch& fetch, const LaneRow& indices, LaneMask lanes, LaneVector& result) override;

 private:
  yolt::ResourceWords resource(unsigned number) const;
  bool decodeTexture(const yolt::ResourceWords& words, Texture& texture);
  bool mapLevels(const yolt::ResourceWords& words, Texture& texture);
  SamplerState decodeSampler(unsigned number, const yolt::ResourceWords& words, const Texture& texture) const;

  const RegisterFile& registers_;
  Gpu& gpu_;
  SurfaceMapper& surfaces_;
  uint32_t stage_;
  std::map<unsigned, Texture> textures_;
};

}  // namespace vek::gpu
