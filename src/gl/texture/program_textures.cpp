/*
 * Connects programs to the context's texture state: passes on the sampler unit map, collects
 * texture class changes, and describes the texture that a unit samples.
 */
#include "gl/texture/program_textures.h"

#include "gl/texture/texture_back_end.h"

namespace vek::gl {

using context::ContextLinks;

void BindProgramTextureUnits(const ContextLinks& context, const program::SamplerUnitMap& map) {
  Textures(context).bindProgramUnits(map);
}

program::TextureClassChanges CollectTextureClassChanges(const ContextLinks& context) {
  return Textures(context).collectClassChanges();
}

program::ProgramTextureState DescribeProgramTexture(const ContextLinks& context, int unit,
                                                    shader::TextureTarget target) {
  // The texture is looked up by unit and target together, and its format and size are those of its
  // base level.
  TextureObject& texture = Textures(context).sampled(unit, target);
  const TextureParameters& parameters = texture.parameters();
  program::ProgramTextureState state{.format = texture.baseFormat(),
                                     .compareFailValue = parameters.compareFailValue,
                                     .width = static_cast<uint32_t>(texture.baseExtent().width),
                                     .height = static_cast<uint32_t>(texture.baseExtent().height)};
  // The comparison state is filled in only for depth textures; for others state.depth keeps its
  // defaults, whatever the texture's parameters say.
  if (texture.baseFormat() == context::BaseFormat::Depth)
    state.depth = {parameters.compare, parameters.compareFunction, parameters.depthMode};
  return state;
}

}  // namespace vek::gl
