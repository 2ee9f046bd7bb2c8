#pragma once

#include <optional>
#include <vector>

#include "program/program_object.h"
#include "swrast/shader/shader_batch.h"
#include "swrast/texture/sw_texture.h"

namespace vek::swrast {

/// The interpreter's form of the program that a stage last ran, kept from one operation to the next.
struct PreparedProgram {
  uint64_t revision = 0;
  std::optional<SwProgram> code;
  /// The room that the last program was decoded into, for the next one.
  std::vector<il::Instruction> decoding;
  /// For a fragment program.
  BatchPlan batch;
};

/// The program that a stage draws with, with its constants and textures. By itself it has no neighbours, and so no
/// derivatives. Needs a `NamespaceSection` for all its life.
class BoundProgram final : public ShaderEnvironment {
 public:
  BoundProgram(const context::ContextLinks& context, program::ProgramStage stage, PreparedProgram& prepared);

  /// False when the stage has nothing that can run; nothing else may be called then.
  bool isValid() const { return code_ != nullptr; }
  const SwProgram& code() const { return *code_; }
  const shader::ShaderInfoRecord& info() const { return program_->info(); }
  SwShaderState makeState() const;
  /// Makes a fragment program's batch, unless its fragments must each run alone.
  void makeBatch(std::optional<ShaderBatch>& batch) const;
  /// Copies every image of the textures, after which lookups only read and can come from several threads.
  void loadTextures();

  Gradients gradients(uint32_t, const Vec4&) override { return {}; }
  Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
              const std::optional<Gradients>& implicit) override;

 private:
  const context::ContextLinks& context_;
  program::ProgramStage stage_;
  const program::ProgramObject* program_;
  const SwProgram* code_ = nullptr;
  const BatchPlan* batch_ = nullptr;
  /// By sampler. Empty for an incomplete texture.
  std::array<std::optional<SwTexture>, shader::kProgramTextureUnits> textures_;
};

}  // namespace vek::swrast
