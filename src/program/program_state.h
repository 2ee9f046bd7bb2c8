#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/flags.h"
#include "context/context_links.h"
#include "program/keys/program_keys.h"
#include "program/program_cache.h"
#include "program/program_parameters.h"
#include "program/stage_constants.h"
#include "program/tracked/tracked_state_cache.h"
#include "program/vertex_inputs.h"

namespace vek::program {

class GlslProgram;
struct ExtensionShaderState;

/// What the next validation must do for one stage.
enum class StageDirty : uint8_t {
  /// The source, the bound program or the key has changed: ask the builder which program draws.
  Program = 1 << 0,
  /// `current` is not yet the hardware's.
  Apply = 1 << 1,
  /// Environment parameters, local parameters or uniforms.
  Parameters = 1 << 2,
  TrackedState = 1 << 3,
};
VEK_FLAGS(StageDirty);

enum class ProgramDirty : uint8_t {
  /// Textures have been bound, or have changed in a way that programs may depend on.
  Textures = 1 << 0,
  /// The units' formats and targets in the fragment key are out of date. Taken by the fixed-function builder.
  FixedFragmentTextures = 1 << 1,
  /// The samplers must be connected to their textures again.
  Samplers = 1 << 2,
};
VEK_FLAGS(ProgramDirty);

/// Which program a stage draws with, and how it came to that.
struct StageState {
  context::ObjectRef<ProgramObject>& bound(ProgramSource which) { return boundPrograms[static_cast<int>(which)]; }

  /// What the application has bound for each source. Only GLSL and fixed function can have none.
  std::array<context::ObjectRef<ProgramObject>, kProgramSourceCount> boundPrograms;
  /// What name 0 stands for.
  std::array<context::ObjectRef<ProgramObject>, kProgramSourceCount> defaultPrograms;
  /// One bit for each `ProgramSource`.
  uint8_t enabledSources = 1 << static_cast<int>(ProgramSource::FixedFunction);
  /// While the driver draws for itself and has no use for what the stage computes, the fixed function stands in for
  /// every source; see `HoldStageToFixedFunction`.
  bool heldToFixedFunction = false;
  /// The source that draws.
  ProgramSource source = ProgramSource::FixedFunction;

  /// What the source's builder made of the bound program and the key: that program, a variant, or a generated one.
  /// Null when it has nothing that can run.
  context::ObjectRef<ProgramObject> current;
  uint64_t currentRevision = 0;
  Flags<StageDirty> dirty = StageDirty::Program;
  /// The builder's program found no memory: the program is chosen again at the next draw.
  bool loadRefused = false;

  ProgramCache generated;
  ProgramCache variants;
  StageConstants constants;
};

/// A context's programs: which are bound, which draw, and the state that shapes and feeds them.
struct ProgramStateRecord {
  explicit ProgramStateRecord(const context::ContextLinks& contextLinks);
  ~ProgramStateRecord();
  void create();
  void destroy();

  const context::ContextLinks& links;
  PerStage<StageState> stages;
  Flags<ProgramDirty> dirty = ProgramDirty::Textures | ProgramDirty::FixedFragmentTextures;
  ProgramKeys keys;
  TrackedStateCache tracked;
  ProgramParameterStore parameters;
  std::unique_ptr<ExtensionShaderState> extensionShaders;

  /// Of the current vertex program.
  VertexProgramInputs vertexInputs;
  /// The one in use, if any.
  context::ObjectRef<GlslProgram> glslProgram;
};

// A mark also asks for the validation that serves it.
void MarkProgramState(ProgramStateRecord& programs, ProgramStage stage);
void MarkProgramConstants(ProgramStateRecord& programs, ProgramStage stage);
void MarkTrackedState(ProgramStateRecord& programs);
/// A texture was bound, or one that may be bound has changed.
void MarkProgramTextures(ProgramStateRecord& programs);
/// A sampler reads another unit now.
void MarkProgramSamplers(ProgramStateRecord& programs);

}  // namespace vek::program
