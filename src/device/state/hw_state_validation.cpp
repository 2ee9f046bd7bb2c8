/*
 * Brings the hardware in step with the bound render state just before a draw.
 * `ValidateHwStateForDraw` turns the draw down if a program or the framebuffer is missing, then
 * runs passes until no dirty group is left. Each pass takes the dirty bits out of the validation
 * block and handles the groups in a fixed order, in which programs come before the state that is
 * derived from them. A step may add groups whose turn is still to come, so the order of the steps
 * in `run` must not be changed lightly.
 */
#include "device/state/hw_state_validation.h"

#include "device/program/stage_programs.h"
#include "device/resource/constant_array.h"
#include "device/state/framebuffer.h"

namespace vek::device {

using hw::HwPrimitive;
using hw::HwStippleReset;

namespace {

using enum HwDirty;

// The flags of all dirty groups are joined, so that a single sync serves them; 0 means that none
// is needed.
uint32_t CacheFlushesFor(Flags<HwDirty> changed) {
  constexpr std::pair<HwDirty, uint32_t> kFlushes[] = {
      {FetchProgram, hw::sync_flags::kVertices},      {CopiesPending, hw::sync_flags::kAfterCopies},
      {Framebuffer, hw::sync_flags::kAfterRendering}, {DepthChange, hw::sync_flags::kDepthChange},
      {DmaPending, hw::sync_flags::k3dWaitsForDma},
  };
  uint32_t flags = 0;
  for (const auto& [group, flush] : kFlushes)
    if (changed.any(group)) flags |= flush;
  return flags;
}

// A surface that cannot be drawn into gives the default traits, and its levels are not read.
TargetTraits TraitsOf(const HwResource& surface) {
  if (!surface.isDrawable()) return {};
  return {true, surface.isWindowBuffer(), surface.supportsRotation(), surface.description().levels[0].tiling.packed()};
}

// The first piece of a line strip restarts the pattern with the draw; a later piece, with
// `continuesStrip` set, never does, so the pattern runs on across the seam. Triangles and other
// kinds restart with each draw.
HwStippleReset StippleResetOf(HwPrimitive primitive, bool continuesStrip) {
  if (primitive == HwPrimitive::Points) return HwStippleReset::Never;
  if (primitive == HwPrimitive::Lines) return HwStippleReset::EachPrimitive;
  // A polygon drawn in pieces goes on round its outline as a strip does.
  const bool strip =
      primitive == HwPrimitive::LineStrip || primitive == HwPrimitive::LineLoop || primitive == HwPrimitive::Polygon;
  return strip && continuesStrip ? HwStippleReset::Never : HwStippleReset::EachDraw;
}

/// One walk over the dirty groups. A step may add later groups to the walk; what it marks on the state, as a flush in
/// the middle does, is left for the next walk.
class ValidationPass {
 public:
  ValidationPass(HwRenderState& state, HwPrimitive primitive)
      : state_(state),
        context_(state.context()),
        layer_(context_.layer()),
        block_(state.validation()),
        primitive_(primitive) {}

  void run() {
    // Done before the bits are taken below, so that any group it marks still belongs to this walk.
    // The framebuffer is not null, as `CanDraw` has checked.
    if (block_.dirty.any(Framebuffer)) context_.setTargetTraits(TraitsOf(state_.framebuffer()->getReferenceSurface()));
    // The block is emptied at once, which keeps what the steps mark on the state apart from what
    // this walk has to do.
    todo_ = std::exchange(block_.dirty, {});
    const uint32_t flushes = CacheFlushesFor(todo_);
    if (flushes != 0) context_.emitCacheFlushSync(flushes);

    // Comes first because it may take the vertex program, fetch program and streams out of the
    // walk.
    if (block_.softwareVertexPath && todo_.any(VertexProgram | Streams)) bindSoftwareVertices();
    if (todo_.any(ReloadShadow)) layer_.core.emitContextControl(state_.layerContext());
    if (todo_.any(VertexProgram)) bindVertexProgram();
    if (todo_.any(VertexUnits)) EmitStageSamplers(state_, HwStage::Vertex);
    if (todo_.any(VertexConstants)) sendConstants(HwStage::Vertex);
    if (todo_.any(FragmentProgram)) bindFragmentProgram();
    if (todo_.any(FragmentConstants)) sendConstants(HwStage::Fragment);
    if (todo_.any(AuxConstants)) sendConstants(HwStage::Aux);
    // Needs the programs bound above, as the split is made after either of them changes.
    if (todo_.any(VertexProgram | FragmentProgram | AuxProgram))
      layer_.state.updateGprSplit(state_.layerContext(), context_.gprAdjustment, flushes);
    // Both program steps can ask for this one, so it follows them.
    if (todo_.any(InterpolatorControl)) emitInterpolatorControl();
    if (todo_.any(FetchProgram)) bindFetchProgram();
    if (todo_.any(Streams)) EmitVertexStreams(state_);
    if (todo_.any(FragmentUnits)) EmitStageSamplers(state_, HwStage::Fragment);
    // Follows the fragment program, which may add this group when its memory writes start or stop.
    if (todo_.any(Framebuffer)) emitFramebuffer();
    if (todo_.any(TargetDependent)) emitTargetDependentState();
    // Binding a fragment program adds this group without asking the filter, so the filter is
    // applied once more here.
    if ((todo_ & block_.dirtyFilter).any(EarlyDepth)) EmitEarlyZControl(state_, primitive_);
    if (todo_.any(HierarchicalDepth)) EmitHiZControl(state_);
    if (todo_.any(PixelUnitRestart)) layer_.state.emitPixelUnitRestart(state_.layerContext());

    // Notes the groups that were really walked, with those added on the way and without those that
    // the software path removed.
    if (context_.usesRegisterShadow() && layer_.core.isShadowLoaded(state_.layerContext()))
      block_.shadowedGroups.set(todo_);
  }

 private:
  // If the units in use go from 0b0011 to 0b0110, both of the new ones are marked dirty, not just
  // the one that was added. Must be called before the sampler step of the same stage, or the group
  // would be added too late for this walk.
  void noteUnitsOf(HwStage stage, HwDirty group) {
    ValidationBlock::Stage& units = block_.stages[static_cast<size_t>(stage)];
    const uint32_t used = state_.program(stage)->units().all();
    if (std::exchange(units.unitsUsed, used) == used) return;
    units.unitDirty |= used;
    todo_.set(group);
  }

  void bindSoftwareVertices() {
    // Gets the groups as they stand, before the lines below remove those that the hardware path
    // must not handle again.
    ValidateSoftwareVertexPath(state_, todo_);
    todo_.clear(FetchProgram | Streams);
    if (context_.pathFlags.any(VertexPath::AlwaysSoftware | VertexPath::PassThroughProgram)) todo_.clear(VertexProgram);
    // Needed here too, because `bindVertexProgram` does not run if its group was just cleared.
    noteUnitsOf(HwStage::Vertex, VertexUnits);
  }

  void bindVertexProgram() {
    // A draw that the processor's path gave back to the GPU follows draws whose vertices passed the unit by.
    if (!block_.softwareVertexPath && std::exchange(block_.vertexUnitBypassed, false))
      layer_.vertex.setBypassBit(state_.layerContext(), false);
    state_.program(HwStage::Vertex)->bind(context_);
    // The control is computed from the outputs of the program, which may differ now.
    todo_.set(InterpolatorControl);
    noteUnitsOf(HwStage::Vertex, VertexUnits);
  }

  void bindFragmentProgram() {
    // The cast relies on the fragment slot holding nothing but fragment programs.
    auto& program = static_cast<HwFragmentProgram&>(*state_.program(HwStage::Fragment));
    block_.writesDepth = program.writesDepth();
    block_.kills = program.info().killCount > 0;
    // The framebuffer is emitted with this value as its single mode, so a change means sending the
    // targets again.
    if (StoreIfChanged(block_.writesMemory, program.info().writesMemory == 1)) todo_.set(Framebuffer);
    if (program.info().writesStencil == 1) todo_.set(InterpolatorControl);
    if (StoreIfChanged(block_.spriteCoordinateSets, program.info().spriteCoordinateSets))
      todo_.set(InterpolatorControl);

    program.bind(context_);
    // Both depend on the program just bound, whose depth writes and kills were stored above; their
    // steps come later in this walk.
    todo_.set(EarlyDepth | HierarchicalDepth);
    if (block_.writesMemory) todo_.set(PixelUnitRestart);
    noteUnitsOf(HwStage::Fragment, FragmentUnits);
  }

  void bindFetchProgram() {
    state_.program(HwStage::Fetch)->bind(context_);
    // The streams are sent again after a new fetch program, so the shared base starts from 0.
    block_.sharedBase = 0;
    todo_.set(Streams);
  }

  void sendConstants(HwStage stage) {
    // Either array may be null, for a stage that has no such constants.
    for (const ConstantArray* constants : {state_.constants(stage), state_.loopConstants(stage)})
      if (constants) constants->sendAll(context_, stage);
  }

  void emitInterpolatorControl() {
    const auto& program = static_cast<const HwVertexProgram&>(*state_.program(HwStage::Vertex));
    layer_.vertex.setInterpolatorControl(state_.layerContext(), program.outputs(), InterpolatorControlOf(state_));
  }

  void emitFramebuffer() {
    HwFramebuffer& framebuffer = *state_.framebuffer();
    const RenderShadow& values = state_.values();
    // The clear value is sent for the format of the reference surface, so a new framebuffer needs
    // it again even if the colour is the same.
    if (values.sendsClearColor)
      layer_.surface.setColorClearValue(state_.layerContext(), framebuffer.getReferenceSurface().format(),
                                        values.clearColor);
    block_.emittedFramebuffer = framebuffer.serial();
    framebuffer.emit(context_, block_.writesMemory);
    // Both steps lie further down in `run`, so they see the new targets in this same walk.
    todo_.set(HierarchicalDepth | TargetDependent);
  }

  void emitTargetDependentState() {
    constexpr Flags<HwDirty> kDoneInThisPass = DepthChange | EarlyDepth | HierarchicalDepth;
    state_.emitTargetDependentState();
    // The state marks its groups on the block, which would cost another pass. The depth groups
    // have their steps still ahead, so they move into this walk; other groups stay for the next
    // one.
    todo_.set(block_.dirty & kDoneInThisPass);
    block_.dirty.clear(kDoneInThisPass);
  }

  HwRenderState& state_;
  HwContext& context_;
  const hw::HwStateLayer& layer_;
  ValidationBlock& block_;
  HwPrimitive primitive_;
  Flags<HwDirty> todo_;
};

// The software path does without a fetch program, but still needs the vertex and fragment programs
// and a framebuffer.
bool CanDraw(HwRenderState& state) {
  const auto loaded = [&](HwStage stage) { return state.program(stage) && state.program(stage)->isLoaded(); };
  return state.framebuffer() && loaded(HwStage::Fragment) && loaded(HwStage::Vertex) &&
         (loaded(HwStage::Fetch) || state.validation().softwareVertexPath);
}

// While neither stippling nor the emulation unit is on, the stored class is left alone and so
// keeps matching the mode that was last set. Must run before the dirty bits are filtered and
// walked, since a change between lines and other primitives marks a group.
void NotePrimitive(HwRenderState& state, HwPrimitive primitive) {
  ValidationBlock& block = state.validation();
  if (state.values().emulationUnitActive || state.values().lineStippleEnable) {
    const HwStippleReset reset = StippleResetOf(primitive, block.continuesStrip);
    if (std::exchange(block.primitiveClass, reset) != reset)
      state.context().layer().state.setStippleResetMode(state.layerContext(), reset);
  }
  if (StoreIfChanged(block.linePrimitive, hw::IsLinePrimitive(primitive))) block.dirty.set(EarlyDepth);
}

/// Apart from the walk, so that a draw with nothing dirty keeps a small frame.
[[gnu::noinline]] void RunValidationPasses(HwRenderState& state, ValidationBlock& block, HwPrimitive primitive) {
  while (block.dirty) ValidationPass(state, primitive).run();
}

}  // namespace

uint32_t InterpolatorControlOf(const HwRenderState& state) {
  using namespace hw::interpolator_flags;
  const RenderShadow& values = state.values();
  const uint32_t sprites = values.pointSprites ? state.validation().spriteCoordinateSets : 0;
  // The flag starts t at the top of the picture whichever way the target's rows run, where the range of t runs
  // the other way on a target that lies bottom up.
  // A state that has no target yet draws as a window does, top down.
  const bool topDown = !state.framebuffer() || state.drawsTopDown();
  // With a fourth sprite value of 1 the flag is set on a top-down target and clear on a bottom-up
  // one; with 0 it is the other way round.
  const bool startsAtTop = (values.spriteCoords[3] >= 1) == topDown;
  return values.coordReplaceMask | sprites | (values.emulationUnitActive ? kEmulationUnit : 0) |
         (startsAtTop ? kSpriteOriginFlipped : 0);
}

// False means that nothing was validated and the draw must not be sent; the kernel context is
// marked active even then.
bool ValidateHwStateForDraw(HwContext& context, HwPrimitive primitive) {
  HwRenderState& state = context.state();
  ValidationBlock& block = state.validation();
  context.kernelContext().markActive();
  if (!CanDraw(state)) return false;
  // The framebuffer names its targets only when it is sent; every draw may write them.
  if (const HwFramebuffer* framebuffer = state.framebuffer()) framebuffer->noteDrawnInto();

  NotePrimitive(state, primitive);
  // A base left by an earlier draw has to go once sharing is ruled out, and only sending the
  // streams again removes it. On the software path the streams are marked for every draw, which
  // brings each draw to `bindSoftwareVertices` unless the filter excludes them.
  const bool dropsSharedBase = block.noSharedBase && (block.sharedBase != 0 || block.sharedBaseIndex != 0);
  if (block.softwareVertexPath || dropsSharedBase) block.dirty.set(Streams);

  // Groups outside the filter lose their bits here rather than being put off, so whoever widens
  // the filter has to mark them again.
  block.dirty &= block.dirtyFilter;
  if (block.dirty) RunValidationPasses(state, block, primitive);
  return true;
}

}  // namespace vek::device
