/*
 * Readies a stage's current program for the interpreter and answers its texture instructions. The
 * constructor decodes and plans the program only when its revision has changed, keeping the
 * outcome in the caller's `PreparedProgram`, and then binds the textures that its samplers name.
 * States and batches are made from that shared code with the stage's constants. During a run,
 * `lookUp` works out gradients, bias or level for an instruction and passes them to the sampler's
 * texture.
 */
#include "swrast/shader/bound_program.h"

#include "base/truncate.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_back_end.h"
#include "il/validate.h"
#include "program/program_state.h"

namespace vek::swrast {

using program::ProgramStage;

namespace {

/// A vertex program adds its dot products as the vertex unit of the frame's GPU does, so that what it places meets
/// what the GPU placed; unless the processor places every vertex, for the GPU's draws too, or draws every frame.
DotOrder DotOrderOf(const context::ContextLinks& context, ProgramStage stage) {
  const config::SettingsRecord& settings = config::CurrentSettings;
  if (stage != ProgramStage::Vertex || settings.pickSoftwareICD) return DotOrder::FromFirst;
  if (settings.SoftVAP && context.hw->softVapPipeline()) return DotOrder::FromFirst;
  return context.hw->caps().vertexDotsFromLast ? DotOrder::FromLast : DotOrder::FromFirst;
}

}  // namespace

BoundProgram::BoundProgram(const context::ContextLinks& context, ProgramStage stage, PreparedProgram& prepared)
    : context_(context), stage_(stage), program_(context.programs->stages[stage].current.get()) {
  if (!program_) return;
  // A failed decode is remembered too: the revision is already stored, so the code stays empty,
  // and the program is not decoded again until its revision changes.
  if (StoreIfChanged(prepared.revision, program_->revision())) {
    prepared.batch = {};
    // The instruction buffer is moved into the decoder and taken back below on success, which
    // spares an allocation for the next program.
    auto decoded = il::DecodeAndValidate(program_->compiled().il, nullptr, std::move(prepared.decoding));
    if (!decoded) {
      prepared.code.reset();
    } else if (prepared.code) {
      prepared.code->remake(*decoded, program_->constants().slotCount);
    } else {
      prepared.code.emplace(*decoded, program_->constants().slotCount, DotOrderOf(context, stage));
    }
    if (decoded) prepared.decoding = std::move(decoded->instructions);
    if (prepared.code && stage == ProgramStage::Fragment)
      prepared.batch = PlanBatch(*prepared.code, kFragmentInputs, kFragmentResults);
  }
  // These point into `prepared`, which must therefore stay in place and unchanged for as long as
  // this object is used.
  if (prepared.code) code_ = &*prepared.code;
  batch_ = &prepared.batch;

  for (const unsigned sampler : SetBits(info().samplerMask)) {
    const int unit = program_->owner().samplerUnits[sampler];
    // A sampler without a usable unit keeps an empty entry, as does one whose texture is
    // incomplete; `lookUp` answers for both with 0, 0, 0, 1.
    if (unit < 0 || unit >= context::kMaxTextureImageUnits) continue;
    gl::TextureObject& texture = gl::Textures(context).bound(unit, info().samplers[sampler].target);
    if (texture.isComplete())
      textures_[sampler].emplace(context, texture, context.state->texture.imageUnits[unit].lodBias);
  }
}

SwShaderState BoundProgram::makeState() const { return {*code_, context_.programs->stages[stage_].constants.values()}; }

void BoundProgram::makeBatch(std::optional<ShaderBatch>& batch) const {
  // Without an accepted plan `batch` is left as it was, so the caller has to pass it empty to tell
  // the cases apart.
  if (batch_->accepted) batch.emplace(*code_, *batch_, context_.programs->stages[stage_].constants.values());
}

void BoundProgram::loadTextures() {
  for (std::optional<SwTexture>& texture : textures_)
    if (texture) texture->loadImages();
}

Vec4 BoundProgram::lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
                          const std::optional<Gradients>& implicit) {
  const unsigned sampler = il::SampleControl::from(instruction.control).unit;
  if (sampler >= textures_.size() || !textures_[sampler]) return {0, 0, 0, 1};

  SwTexture& texture = *textures_[sampler];
  const Vec4& at = sources[0];
  // A vertex has no gradients, and samples the base level.
  const std::optional<Gradients> gradients = instruction.opcode == il::Opcode::SampleGrad
                                                 ? Gradients{sources[1], sources[2]}
                                             : stage_ == ProgramStage::Fragment ? implicit
                                                                                : std::nullopt;
  const bool lodBias = instruction.opcode == il::Opcode::SampleLodBias;
  // The fourth component of the second source has two meanings. A value of 2 selects level 2 when
  // the control asks for an explicit level, and otherwise adds 2 to the computed level.
  const bool namesLevel = lodBias && il::SampleControl::from(instruction.control).explicitLod;
  const float bias = lodBias && !namesLevel ? sources[1][3] : 0;
  const float level = namesLevel ? sources[1][3] : 0;
  switch (instruction.opcode) {
    // A texel fetch carries integers in the bits of its float registers, so they are
    // reinterpreted, not converted. The multisample form below holds real floats, where 2.7
    // becomes texel 2.
    case il::Opcode::FetchTexel: return texture.fetch(std::bit_cast<std::array<int32_t, 4>>(at));
    case il::Opcode::SampleMs: return texture.fetch({TruncateToInt32(at[0]), TruncateToInt32(at[1])});
    case il::Opcode::Lod: {
      const float lambda = texture.levelOfDetail(at, gradients, 0);
      return {lambda, lambda, lambda, lambda};
    }
    default:
      return IsFilteredSample(instruction.opcode)
                 ? texture.sample(at, texture.levelOfDetail(at, gradients, bias, level))
                 : Vec4{};
  }
}

}  // namespace vek::swrast
