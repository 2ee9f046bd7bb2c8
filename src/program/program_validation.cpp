/*
 * Turns the dirty marks on a ProgramStateRecord into the programs and constants of the next draw.
 * ChoosePrograms takes in changed textures, asks each stage's builder for a program, and then
 * connects the samplers of both stages. UpdateStage installs what was chosen, gathers constants
 * into the slots that the program's layout names, and uploads them. The steps hand work on through
 * dirty bits, and an earlier step may set bits that a later one takes, so their order matters.
 * Choosing and uploading both run inside a NamespaceSection.
 */
#include "program/program_validation.h"

#include <bit>
#include <utility>

#include "base/bits.h"
#include "context/names/object_lock.h"
#include "context/state/punt_state.h"
#include "device/state/render_state.h"
#include "program/builders.h"
#include "program/keys/key_setters.h"
#include "program/state_calls.h"
#include "program/tracked/tracked_setters.h"

namespace vek::program {

using context::PuntBit;

namespace {

/// By `ProgramSource`.
constexpr ProgramObject* (*kBuilders[kProgramSourceCount])(ProgramStateRecord&, ProgramStage) = {
    BuildFixedFunctionProgram, BuildExtensionProgram, BuildArbProgram, BuildGlslProgram};

/// The coordinates that the emulation texture takes when the compiler has not chosen any.
constexpr int kDefaultPatternSlot = 7;

/// Brings in what programs need to know of the textures that have changed.
void ValidateProgramTextures(ProgramStateRecord& programs) {
  // The answer covers only what changed since the last call, so it has to be served in full here;
  // a change that is dropped is not reported again.
  const TextureClassChanges changes = StateCalls().collectTextureClassChanges(programs.links);
  for (int t = 0; t < shader::kDepthTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    for (int unit : SetBits(changes.units[t])) {
      const ProgramTextureState texture = StateCalls().describeProgramTexture(programs.links, unit, target);
      // A texture whose depth state equals the stored one does not by itself send the stages back
      // to their builders.
      if (StoreIfChanged(programs.keys.fragment.options.shadows[unit][t], texture.depth)) {
        MarkProgramState(programs, ProgramStage::Fragment);
        if (programs.stages.vertex.source == ProgramSource::Glsl) MarkProgramState(programs, ProgramStage::Vertex);
      }
      // The compare-fail value is a constant and not part of the key, so it is passed on even when
      // the depth state has stayed the same.
      SetTrackedStateEntry(programs, shader::TrackedEntry(shader::TrackedGroup::ShadowAmbient, unit, t),
                           {texture.compareFailValue});
      if (target == shader::TextureTarget::Rectangle)
        SetTexelSizeTrackedEntry(programs, unit, texture.width, texture.height);
    }
  }
  if (!changes.anyBaseFormat) return;
  // This bit is set whatever the source is and waits for the fixed-function builder, so the key is
  // brought up to date even if the stage returns to fixed function much later.
  programs.dirty.set(ProgramDirty::FixedFragmentTextures);
  if (programs.stages.fragment.source == ProgramSource::FixedFunction)
    MarkProgramState(programs, ProgramStage::Fragment);
}

/// What the fragment program reads becomes part of the vertex key.
void ApplyFragmentProgramBinding(ProgramStateRecord& programs, const shader::ShaderInfoRecord& info) {
  const shader::FragmentInputs& inputs = info.fragmentInputs;
  FragmentInterface interface = {.readsPrimaryColor = inputs.primaryColor,
                                 .readsSecondaryColor = inputs.secondaryColor,
                                 .readsFogCoord = inputs.fogCoordinate,
                                 .texCoordMask = static_cast<uint8_t>(inputs.texCoordMask),
                                 .fogSlot = inputs.fogSlot.value_or(kNoSlot),
                                 .positionSlot = inputs.positionSlot.value_or(kNoSlot)};
  if (info.usesPattern) {
    const int slot = info.patternSlot < 0 ? kDefaultPatternSlot : info.patternSlot;
    // The slot's own bit is masked out before asking whether other coordinates are read. With slot
    // 7, a texCoordMask of 0x81 leaves 0x01 and gives true; 0x80 leaves 0 and gives true only if
    // fog or position has a slot.
    interface.patternSlot = static_cast<uint8_t>(slot);
    interface.patternBesideOtherCoords =
        (inputs.texCoordMask & ~(1u << slot)) != 0 || inputs.fogSlot.has_value() || inputs.positionSlot.has_value();
    StateCalls().configureAuxTexture(*programs.links.state, info.patternSampler, slot);
  }
  SetVertexKey(programs, &VertexProgramKey::fragment, interface);
}

// Called only when the vertex program has changed, and not with null, so the clip setting and the
// inputs of the last program stay in force while the stage has none.
void ApplyVertexProgramBinding(ProgramStateRecord& programs, const ProgramObject& program) {
  const ProgramSource source = programs.stages.vertex.source;
  const bool isAssembly = source == ProgramSource::Arb || source == ProgramSource::Extension;
  // An ARB or extension program allows hardware clipping only if it is position invariant; fixed
  // function and GLSL always allow it.
  StateCalls().setHwClipAllowed(programs.links, !isAssembly || program.info().positionInvariant);

  VertexProgramInputs inputs = DescribeVertexInputs(program);
  // Equal layouts are enough to skip the update only when neither the old nor the new inputs have
  // corners, since the corners themselves are not compared.
  if (inputs.layout == programs.vertexInputs.layout && !inputs.corners && !programs.vertexInputs.corners) return;
  programs.vertexInputs = std::move(inputs);
  StateCalls().setVertexProgramInputs(*programs.links.driver, programs.vertexInputs);
}

// Runs the builder of the stage's source and compares the result with what is in use. A new result
// becomes `current` and leaves Apply and Samplers set; the hardware binding itself waits for
// InstallProgram.
void ChooseProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  ProgramObject* program = kBuilders[ToUnderlying(state.source)](programs, stage);
  if (program && !program->isLoaded()) program = nullptr;
  // Cleared last: what the builder does to the key needs no second round.
  state.dirty.clear(StageDirty::Program);
  // The flag is taken, so each refusal is reported once. The Program bit is set again after the
  // clear above; the other way round, the retry at the next draw would be lost.
  if (std::exchange(state.loadRefused, false)) {
    state.dirty.set(StageDirty::Program);
    StateCalls().requestProgramValidation(*programs.links.driver);
    StateCalls().reportOutOfMemory(programs.links);
  }
  // Revisions are compared rather than pointers, so a program that was loaded again in place
  // counts as new. 0 stands for no program. This relies on no two programs sharing a revision and
  // on no loaded one having 0.
  if (!StoreIfChanged(state.currentRevision, program ? program->revision() : 0)) return;

  state.current = program;
  state.dirty.set(StageDirty::Apply);
  programs.dirty.set(ProgramDirty::Samplers);
  // ValidateProgramsForDraw stops after the choice, so this request is what brings the new program
  // and its constants to the hardware later.
  programs.links.punt->pendingUpdates.set(context::PuntUpdate::Programs);
  if (!program) return;
  if (stage == ProgramStage::Fragment) return ApplyFragmentProgramBinding(programs, program->info());
  ApplyVertexProgramBinding(programs, *program);
}

void InstallSamplerUnitMap(ProgramStateRecord& programs) {
  program::SamplerUnitMap map;
  for (ProgramStage stage : kProgramStages) {
    const ProgramObject* program = programs.stages[stage].current.get();
    if (!program) continue;
    const shader::ShaderInfoRecord& info = program->info();
    for (int sampler : SetBits(info.samplerMask)) {
      const shader::SamplerBinding binding = info.samplers[sampler];
      // The emulation texture is bound on the unit of its sampler's own number.
      const bool isPattern = info.usesPattern && sampler == info.patternSampler;
      // Units are looked up in the owner, because `current` may be a variant of the program that
      // the application set them on.
      const int unit = isPattern ? sampler : program->owner().samplerUnits[sampler];
      if (unit < 0 || unit >= context::kMaxTextureImageUnits) continue;
      map.hardwareUnits |= 1u << binding.hardwareUnit;
      if (stage == ProgramStage::Vertex && program->needsSoftwareVertexPath())
        map.processorUnits |= 1u << binding.hardwareUnit;
      map.sources[binding.hardwareUnit] = {static_cast<uint8_t>(unit), binding.target};
    }
  }
  StateCalls().bindProgramTextureUnits(programs.links, map);
}

void ChoosePrograms(ProgramStateRecord& programs) {
  if (programs.dirty.take(ProgramDirty::Textures)) ValidateProgramTextures(programs);
  // Fragment comes first: choosing it can change the vertex key, and the vertex stage's dirty bits
  // are read only after that, in the same pass.
  for (ProgramStage stage : kProgramStages) {
    const StageState& state = programs.stages[stage];
    // Another context that shares the program may have loaded it again without setting any bit
    // here; only the revision shows it.
    const bool reloadedElsewhere = state.current && state.current->revision() != state.currentRevision;
    if (state.dirty.any(StageDirty::Program) || reloadedElsewhere) ChooseProgram(programs, stage);
  }
  // Taken after the loop because ChooseProgram sets this bit for either stage; one map then serves
  // both.
  if (programs.dirty.take(ProgramDirty::Samplers)) InstallSamplerUnitMap(programs);
}

void InstallProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  const ProgramObject* program = state.current.get();
  programs.links.renderState->bindProgram(ToHwStage(stage), program ? program->hardware() : nullptr);

  context::PuntState& punt = *programs.links.punt;
  // Refused implies in software, but not the reverse: a program may need the software vertex path
  // without having been refused. Both conditions are also written for a null program, which clears
  // those of its predecessor.
  const bool refused = program && program->readiness() == ProgramReadiness::Software;
  const bool inSoftware = refused || (program && program->needsSoftwareVertexPath());
  if (stage == ProgramStage::Vertex) {
    punt.setCondition(context::PuntBit::VertexProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::VertexProgramRefused, refused);
  } else {
    punt.setCondition(context::PuntBit::FragmentProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::ReadsFragmentPosition, program && program->info().fragmentInputs.readsPosition);
  }
  if (!program) return;

  const ConstantLayout& layout = program->constants();
  // The registers must exist before any `set`, which indexes them unchecked.
  state.constants.reserve(layout.slotCount);
  state.constants.setLoops(layout.loops);
  for (const auto& [slot, value] : layout.literals) state.constants.set(slot, value);
  // The new layout may put other values in the same slots, so both kinds are gathered again even
  // if none of them has changed.
  state.dirty.set(StageDirty::Parameters | StageDirty::TrackedState);
}

void Gather(StageConstants& constants, std::span<const ConstantBinding> bindings, std::span<const Vec4> values) {
  // A program's local parameters may be fewer than its bindings expect: with 4 stored, a binding
  // to index 9 gets a default Vec4, as GetProgramLocalParam would report.
  for (const auto& [slot, index] : bindings) constants.set(slot, index < values.size() ? values[index] : Vec4{});
}

void UpdateStage(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  // Apply has to be served first, since InstallProgram sets the two bits that are taken below.
  if (state.dirty.take(StageDirty::Apply)) InstallProgram(programs, stage);
  const ProgramObject* program = state.current.get();
  // Without a program the remaining bits stay set.
  if (!program || state.dirty.none()) return;

  const ConstantLayout& layout = program->constants();
  if (state.dirty.take(StageDirty::Parameters)) {
    Gather(state.constants, layout.environment, programs.parameters.environment(stage, state.source));
    Gather(state.constants, layout.locals, program->owner().parameters);
  }
  if (state.dirty.take(StageDirty::TrackedState))
    for (const auto& [slot, entry] : layout.tracked) state.constants.set(slot, programs.tracked.value(entry));
  state.constants.upload(*programs.links.renderState, stage);
}

}  // namespace

void ValidateProgramsForDraw(ProgramStateRecord& programs) {
  const context::NamespaceSection section(*programs.links.names);
  ChoosePrograms(programs);
}

void ValidateProgramStateForDraw(ProgramStateRecord& programs) {
  const context::NamespaceSection section(*programs.links.names);
  ChoosePrograms(programs);
  // Done before the stages are updated, so that a changed entry is gathered for this draw.
  UpdateRasterToWindowEntry(programs, programs.links.renderState->drawsTopDown());
  for (ProgramStage stage : kProgramStages) UpdateStage(programs, stage);
  // Cleared last, because ChooseProgram may have set the same request during this call.
  programs.links.punt->pendingUpdates.clear(context::PuntUpdate::Programs);
}

void ValidateProgramStateForSoftwareDraw(ProgramStateRecord& programs) {
  const Flags<shader::PatternUse> patternUses = programs.keys.fragment.options.patternUses;
  SetFragmentKeyOptions(programs, {});
  // Fog at the vertices is the patchers' work, and the software renderer runs unpatched programs.
  SetFogHintProgramState(programs, GL_NICEST);
  ValidateProgramStateForDraw(programs);
  // The hint and the pattern uses go back only after validation, so `current` and `constants` keep
  // the software renderer's choice until the next validation.
  SetFogHintProgramState(programs, StateCalls().fogHint(*programs.links.state));
  SetFragmentKeyOptions(programs, patternUses);
}

}  // namespace vek::program
