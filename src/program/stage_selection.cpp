/*
 * Decides which source each stage draws with and notes changes to the programs bound there.
 * Enables and holds meet in ChooseSource, which marks both stages when the outcome differs; binds,
 * reloads and a context's return mark what the next validation must look at again. Whether draws
 * are allowed is worked out separately, by RefreshProgramReadiness.
 */
#include "program/stage_selection.h"

#include "base/bits.h"
#include "context/names/object_lock.h"
#include "program/glsl/program_in_use.h"
#include "program/keys/key_setters.h"
#include "program/state_calls.h"

namespace vek::program {
namespace {

ProgramSource EnabledSource(const StageState& state) {
  // The highest bit set wins: with fixed function and ARB enabled the bits are 0b0101, and
  // FloorLog2 gives 2, `Arb`. At least one bit must be set; bit 0 is from the start.
  return static_cast<ProgramSource>(FloorLog2(state.enabledSources));
}

bool CanDraw(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  const ProgramSource source = EnabledSource(state);
  if (source == ProgramSource::FixedFunction) return true;
  const ProgramObject* program = state.bound(source).get();
  // `glslProgram` is followed without a null check, so a program bound for GLSL requires one in
  // use.
  return program && program->isLoaded() && (source != ProgramSource::Glsl || programs.glslProgram->samplersValid);
}

void ChooseSource(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  // Enabling a source below the one that draws ends here: adding ARB to 0b1001 gives 0b1101, still
  // `Glsl`, and nothing is marked.
  if (!StoreIfChanged(state.source, state.heldToFixedFunction ? ProgramSource::FixedFunction : EnabledSource(state)))
    return;
  // How a stage is compiled also depends on the other stage's source.
  for (ProgramStage each : kProgramStages) MarkProgramState(programs, each);
  UpdateDerivedKeyFields(programs);
  // So does where the size of points comes from.
  StateCalls().markAuxTextureChanged(*programs.links.state);
}

}  // namespace

void SetProgramSourceEnable(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source, bool enabled) {
  StageState& state = programs.stages[stage];
  state.enabledSources = static_cast<uint8_t>(InsertBits(state.enabledSources, ToUnderlying(source), 1, enabled));
  ChooseSource(programs, stage);
}

void HoldStageToFixedFunction(ProgramStateRecord& programs, ProgramStage stage, bool held) {
  // The application's enables go on being recorded while the stage is held, so releasing it picks
  // the source they select by then.
  programs.stages[stage].heldToFixedFunction = held;
  ChooseSource(programs, stage);
}

void BindProgramToStage(ProgramStateRecord& programs, ProgramStage stage, ProgramSource source,
                        ProgramObject* program) {
  StageState& state = programs.stages[stage];
  state.bound(source) = program ? program : state.defaultPrograms[ToUnderlying(source)].get();
  // A bind to a source that does not draw is only recorded; ChooseSource marks the stage once that
  // source takes over.
  if (source != state.source) return;
  // Binding the same program again is how an application picks up what another context did to it.
  MarkProgramState(programs, stage);
  // Needed besides the program mark: if the revision is unchanged, ChooseProgram stops early and
  // local parameters set by another context would not be gathered.
  MarkProgramConstants(programs, stage);
}

void NoteProgramChanged(ProgramStateRecord& programs, ProgramObject& program) {
  StageState& state = programs.stages[program.stage()];
  // Variants go even if the program is not bound now, since they were made from its former
  // contents and could be found again after a later bind.
  state.variants.dropVariantsOf(program);
  if (state.bound(state.source) == &program) MarkProgramState(programs, program.stage());
}

void RefreshSharedPrograms(ProgramStateRecord& programs) {
  // Nothing records what other contexts did meanwhile, so everything is marked without comparing.
  for (ProgramStage stage : kProgramStages) {
    MarkProgramState(programs, stage);
    MarkProgramConstants(programs, stage);
  }
  MarkProgramTextures(programs);
  const context::NamespaceSection section(*programs.links.names);
  InstallGlslProgram(programs);
}

void RefreshProgramReadiness(ProgramStateRecord& programs) {
  // Pending enables are sent on first, because CanDraw judges by `enabledSources`.
  StateCalls().validateProgramEnables(*programs.links.state);
  const context::NamespaceSection section(*programs.links.names);
  const bool ready = CanDraw(programs, ProgramStage::Fragment) && CanDraw(programs, ProgramStage::Vertex);
  StateCalls().setInvalidProgram(*programs.links.driver, !ready);
}

}  // namespace vek::program
