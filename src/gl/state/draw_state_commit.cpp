#include "gl/state/draw_state_commit.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/bits.h"
#include "context/names/object_lock.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/state/render_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/clip_planes.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/state/validation.h"
#include "gl/texture/texture_back_end.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/program_hooks.h"
#include "program/builders.h"
#include "program/keys/key_setters.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {

using program::ConstantBinding;
using program::FragmentInterface;
using program::ProgramDirty;
using program::ProgramObject;
using program::ProgramSource;
using program::ProgramStage;
using program::ProgramStateRecord;
using program::StageConstants;
using program::StageDirty;
using program::StageState;
using program::VertexProgramInputs;

namespace {

// The program keys and the choice of programs.

/// By `ProgramSource`.
constexpr ProgramObject* (*kBuilders[program::kProgramSourceCount])(ProgramStateRecord&, ProgramStage) = {
    program::BuildFixedFunctionProgram, program::BuildExtensionProgram, program::BuildArbProgram,
    program::BuildGlslProgram};

/// The coordinates that the emulation texture takes when the compiler has not chosen any.
constexpr int kDefaultPatternSlot = 7;

/// Brings in what programs need to know of the textures that have changed.
void CommitProgramTextures(ProgramStateRecord& programs) {
  const program::TextureClassChanges changes = Textures(programs.links).collectClassChanges();
  for (int t = 0; t < shader::kDepthTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    for (int unit : SetBits(changes.units[t])) {
      const program::ProgramTextureState texture = DescribeProgramTexture(programs.links, unit, target);
      if (StoreIfChanged(programs.keys.fragment.options.shadows[unit][t], texture.depth)) {
        MarkProgramState(programs, ProgramStage::Fragment);
        if (programs.stages.vertex.source == ProgramSource::Glsl) MarkProgramState(programs, ProgramStage::Vertex);
      }
      SetTrackedStateEntry(programs, shader::TrackedEntry(shader::TrackedGroup::ShadowAmbient, unit, t),
                           {texture.compareFailValue});
      if (target == shader::TextureTarget::Rectangle)
        SetTexelSizeTrackedEntry(programs, unit, texture.width, texture.height);
    }
  }
  if (!changes.anyBaseFormat) return;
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
                                 .fogSlot = inputs.fogSlot.value_or(program::kNoSlot),
                                 .positionSlot = inputs.positionSlot.value_or(program::kNoSlot)};
  if (info.usesPattern) {
    const int slot = info.patternSlot < 0 ? kDefaultPatternSlot : info.patternSlot;
    interface.patternSlot = static_cast<uint8_t>(slot);
    interface.patternBesideOtherCoords =
        (inputs.texCoordMask & ~(1u << slot)) != 0 || inputs.fogSlot.has_value() || inputs.positionSlot.has_value();
    programs.links.state->auxTexture.configure(info.patternSampler, slot);
  }
  SetVertexKey(programs, &program::VertexProgramKey::fragment, interface);
}

// The vertex inputs.

constexpr uint32_t kCornerCount = 3;

/// The location of gl_BarycentricCoord. The linker gives it the first location, ahead of the corners, but only
/// when the shader reads it.
std::optional<uint32_t> BarycentricLocation(std::span<const shader::SymbolRecord> symbols) {
  for (const shader::SymbolRecord& symbol : symbols)
    if (symbol.name == "gl_BarycentricCoord" && symbol.vertex.slot >= 0) return symbol.vertex.slot;
  return std::nullopt;
}

/// Each sampler's three corners lie at consecutive locations, in the order of their corners, after the barycentric
/// coordinate if the shader reads it. A corner that the shader never reads has no input.
VertexProgramInputs GroupInputs(std::span<const shader::ProgramInput> inputs, std::span<const int> groupAttributes,
                                std::optional<uint32_t> barycentric) {
  shader::FetchStreamTable corners = {
      .tessellated = 1, .cornerCount = kCornerCount, .indexRegister = shader::FetchStreamTable::kUnused};
  const uint32_t firstCorner = barycentric ? *barycentric + 1 : 0;
  uint32_t groupCount = 1;
  for (const shader::ProgramInput& input : inputs) {
    if (input.location == barycentric) {
      corners.indexRegister = input.inputRegister;
      continue;
    }
    if (input.location < firstCorner) continue;
    const uint32_t group = (input.location - firstCorner) / kCornerCount;
    if (group >= corners.streams.size()) continue;
    corners.streams[group].registers[(input.location - firstCorner) % kCornerCount] = input.inputRegister;
    groupCount = std::max(groupCount, group + 1);
  }

  shader::VertexInputLayout layout;
  for (uint32_t group = 0; group < groupCount; ++group) {
    layout.inputs.push_back({group, group});
    if (group >= groupAttributes.size() || groupAttributes[group] < 0) continue;
    layout.locations[shader::VertexInputLayout::kGeneric0 + groupAttributes[group]] = static_cast<int>(group);
    if (groupAttributes[group] == 0) layout.locations[shader::VertexInputLayout::kPosition] = static_cast<int>(group);
  }
  return {std::move(layout), corners};
}

/// What the vertex fetch must deliver for `program`.
VertexProgramInputs DescribeVertexInputs(const ProgramObject& program) {
  const shader::VertexInputLayout& layout = program.compiled().inputLayout;
  if (!program.info().groupedInputs || layout.inputs.empty()) return {layout, std::nullopt};
  return GroupInputs(layout.inputs, program.owner().groupAttributes, BarycentricLocation(program.compiled().symbols));
}

void ApplyVertexProgramBinding(ProgramStateRecord& programs, const ProgramObject& program) {
  const ProgramSource source = programs.stages.vertex.source;
  const bool isAssembly = source == ProgramSource::Arb || source == ProgramSource::Extension;
  SetProgramHwFlag(programs.links, !isAssembly || program.info().positionInvariant);

  VertexProgramInputs inputs = DescribeVertexInputs(program);
  if (inputs.layout == programs.vertexInputs.layout && !inputs.corners && !programs.vertexInputs.corners) return;
  programs.vertexInputs = std::move(inputs);
  SetVertexProgramInputs(*programs.links.driver, programs.vertexInputs);
}

void ChooseProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  ProgramObject* program = kBuilders[ToUnderlying(state.source)](programs, stage);
  if (program && !program->isLoaded()) program = nullptr;
  // Cleared last: what the builder does to the key needs no second round.
  state.dirty.clear(StageDirty::Program);
  if (std::exchange(state.loadRefused, false)) {
    state.dirty.set(StageDirty::Program);
    programs.links.driver->pendingValidation.set(Validation::Programs);
    RecordGLError(programs.links, GL_OUT_OF_MEMORY);
  }
  if (!StoreIfChanged(state.currentRevision, program ? program->revision() : 0)) return;

  state.current = program;
  state.dirty.set(StageDirty::Apply);
  programs.dirty.set(ProgramDirty::Samplers);
  programs.links.punt->pendingUpdates.set(context::PuntUpdate::Programs);
  if (!program) return;
  if (stage == ProgramStage::Fragment) return ApplyFragmentProgramBinding(programs, program->info());
  ApplyVertexProgramBinding(programs, *program);
}

// Their textures.

void InstallSamplerUnitMap(ProgramStateRecord& programs) {
  program::SamplerUnitMap map;
  for (ProgramStage stage : program::kProgramStages) {
    const ProgramObject* program = programs.stages[stage].current.get();
    if (!program) continue;
    const shader::ShaderInfoRecord& info = program->info();
    for (int sampler : SetBits(info.samplerMask)) {
      const shader::SamplerBinding binding = info.samplers[sampler];
      // The emulation texture is bound on the unit of its sampler's own number.
      const bool isPattern = info.usesPattern && sampler == info.patternSampler;
      const int unit = isPattern ? sampler : program->owner().samplerUnits[sampler];
      if (unit < 0 || unit >= context::kMaxTextureImageUnits) continue;
      map.hardwareUnits |= 1u << binding.hardwareUnit;
      if (stage == ProgramStage::Vertex && program->needsSoftwareVertexPath())
        map.processorUnits |= 1u << binding.hardwareUnit;
      map.sources[binding.hardwareUnit] = {static_cast<uint8_t>(unit), binding.target};
    }
  }
  Textures(programs.links).bindProgramUnits(map);
}

void ChoosePrograms(ProgramStateRecord& programs) {
  if (programs.dirty.take(ProgramDirty::Textures)) CommitProgramTextures(programs);
  for (ProgramStage stage : program::kProgramStages) {
    const StageState& state = programs.stages[stage];
    const bool reloadedElsewhere = state.current && state.current->revision() != state.currentRevision;
    if (state.dirty.any(StageDirty::Program) || reloadedElsewhere) ChooseProgram(programs, stage);
  }
  if (programs.dirty.take(ProgramDirty::Samplers)) InstallSamplerUnitMap(programs);
}

// The stage constants.

void InstallProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  const ProgramObject* program = state.current.get();
  programs.links.renderState->bindProgram(ToHwStage(stage), program ? program->hardware() : nullptr);

  context::PuntState& punt = *programs.links.punt;
  const bool refused = program && program->readiness() == program::ProgramReadiness::Software;
  const bool inSoftware = refused || (program && program->needsSoftwareVertexPath());
  if (stage == ProgramStage::Vertex) {
    punt.setCondition(context::PuntBit::VertexProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::VertexProgramRefused, refused);
  } else {
    punt.setCondition(context::PuntBit::FragmentProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::ReadsFragmentPosition, program && program->info().fragmentInputs.readsPosition);
  }
  if (!program) return;

  const program::ConstantLayout& layout = program->constants();
  state.constants.reserve(layout.slotCount);
  state.constants.setLoops(layout.loops);
  for (const auto& [slot, value] : layout.literals) state.constants.set(slot, value);
  state.dirty.set(StageDirty::Parameters | StageDirty::TrackedState);
}

void Gather(StageConstants& constants, std::span<const ConstantBinding> bindings, std::span<const Vec4> values) {
  for (const auto& [slot, index] : bindings) constants.set(slot, index < values.size() ? values[index] : Vec4{});
}

void UpdateStage(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  if (state.dirty.take(StageDirty::Apply)) InstallProgram(programs, stage);
  const ProgramObject* program = state.current.get();
  if (!program || state.dirty.none()) return;

  const program::ConstantLayout& layout = program->constants();
  if (state.dirty.take(StageDirty::Parameters)) {
    Gather(state.constants, layout.environment, programs.parameters.environment(stage, state.source));
    Gather(state.constants, layout.locals, program->owner().parameters);
  }
  if (state.dirty.take(StageDirty::TrackedState))
    for (const auto& [slot, entry] : layout.tracked) state.constants.set(slot, programs.tracked.value(entry));
  state.constants.upload(*programs.links.renderState, stage);
}

}  // namespace

void DrawStateCommit::forDraw() {
  DriverContext& context = *links_.driver;
  if (LayerUpdatePending(context)) takeLayerUpdates();
  Flags<Validation>& pending = context.pendingValidation;
  if (pending.any(Validation::State | Validation::Programs)) FlushPendingWork(context);
  // Each step may ask for the later ones.
  if (pending.any(Validation::State)) {
    ValidateDirtyState(*links_.state);
    pending.clear(Validation::State);
  }
  if (pending.any(Validation::Programs)) {
    // Cleared first: a program that found no memory asks for the next draw's round.
    pending.clear(Validation::Programs);
    choosePrograms();
  }
  if (pending.any(Validation::Arrays)) {
    pending.clear(Validation::Arrays);
    ValidateVertexArrays(context);
  }
}

void DrawStateCommit::forDevice(GLenum primitive) {
  // Each step may ask for the later ones.
  const Flags<context::PuntUpdate>& pending = links_.punt->pendingUpdates;
  if (pending.any(context::PuntUpdate::AuxTexture)) links_.state->auxTexture.update(primitive);
  if (pending.any(context::PuntUpdate::Programs)) commitProgramsToHardware();
  if (pending.any(context::PuntUpdate::ClipPlanesAndMasks)) UpdateClipPlanesForHw(*links_.state);
}

void DrawStateCommit::programsForDevice() {
  if (links_.punt->pendingUpdates.any(context::PuntUpdate::Programs)) commitProgramsToHardware();
}

void DrawStateCommit::programsForSoftwareDraw() {
  ProgramStateRecord& programs = *links_.programs;
  const Flags<shader::PatternUse> patternUses = programs.keys.fragment.options.patternUses;
  SetFragmentKeyOptions(programs, {});
  // Fog at the vertices is the patchers' work, and the software renderer runs unpatched programs.
  SetFogHintProgramState(programs, GL_NICEST);
  commitProgramsToHardware();
  SetFogHintProgramState(programs, links_.state->hints.fog);
  SetFragmentKeyOptions(programs, patternUses);
}

void DrawStateCommit::choosePrograms() {
  const context::NamespaceSection section(*links_.names);
  ChoosePrograms(*links_.programs);
}

/// Serves `PuntUpdate::Programs`, and clears it: the programs are chosen again if they must be, and then they and
/// their constants go to the hardware, and the punt key learns which stages run in software.
void DrawStateCommit::commitProgramsToHardware() {
  ProgramStateRecord& programs = *links_.programs;
  const context::NamespaceSection section(*links_.names);
  ChoosePrograms(programs);
  UpdateRasterToWindowEntry(programs, links_.renderState->drawsTopDown());
  for (ProgramStage stage : program::kProgramStages) UpdateStage(programs, stage);
  links_.punt->pendingUpdates.clear(context::PuntUpdate::Programs);
}

void DrawStateCommit::takeLayerUpdates() {
  DriverContext& context = *links_.driver;
  FlushPendingWork(context);
  context.hw->takeLayerUpdates();
  Textures(context).noteAllChanged();
  context.renderState->markUnitsDirty();
  ResendHardwareState(*context.state);
}

program::ProgramTextureState DescribeProgramTexture(const context::ContextLinks& context, int unit,
                                                    shader::TextureTarget target) {
  TextureObject& texture = Textures(context).sampled(unit, target);
  const TextureParameters& parameters = texture.parameters();
  program::ProgramTextureState state{.format = texture.baseFormat(),
                                     .compareFailValue = parameters.compareFailValue,
                                     .width = static_cast<uint32_t>(texture.baseExtent().width),
                                     .height = static_cast<uint32_t>(texture.baseExtent().height)};
  if (texture.baseFormat() == context::BaseFormat::Depth)
    state.depth = {parameters.compare, parameters.compareFunction, parameters.depthMode};
  return state;
}

bool LayerUpdatePending(const DriverContext& context) { return context.hw->layerUpdatePending(); }

void TakePendingLayerUpdates(DriverContext& context) {
  if (LayerUpdatePending(context)) DrawStateCommit(context).takeLayerUpdates();
}

bool RevalidateBlockedCommand(DriverContext& context, Flags<DrawBlock> reasons) {
  DrawStateCommit(context).forDraw();
  if (!context.drawBlocks.any(reasons)) return true;
  const bool incomplete = context.drawBlocks.any(DrawBlock::IncompleteFramebuffer);
  RecordGLError(context, incomplete ? GL_INVALID_FRAMEBUFFER_OPERATION_EXT : GL_INVALID_OPERATION);
  return false;
}

}  // namespace vek::gl
