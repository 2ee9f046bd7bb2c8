/*
 * Turns what a Yolt compile has gathered into the record stored beside the program's code, and
 * marks where memory reads must wait for stores. Interface declarations fill the lists of pixel
 * inputs or of outputs in the compiler's stage state, along with the highest slot. A pass over the
 * lowered graph sets wait and acknowledge flags on its instructions. Storing the program has to
 * come last, because the writer copies code sizes, costs and masks that the assembler leaves in
 * the same stage state; the program kind decides which form of record it builds.
 */
#include <algorithm>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

using namespace yolt;

// A channel that is present maps to its own position, so x and z together give 0, absent, 2,
// absent.
ChannelPlaces PlacesOf(ChannelSet channels) {
  ChannelPlaces places;
  for (uint8_t c = 0; c < kChannels; ++c) places[c] = channels.has(c) ? c : kAbsentChannel;
  return places;
}

// Only three patterns are told apart; any other swizzle, "0000" included, counts as Zero.
InputDefault DefaultOf(Swizzle defaults) {
  if (defaults == Swizzle("0001")) return InputDefault::ZeroWithOneInW;
  if (defaults == Swizzle("1110")) return InputDefault::OneWithZeroInW;
  return defaults == Swizzle("1111") ? InputDefault::One : InputDefault::Zero;
}

bool IsColor(Usage usage) { return usage == Usage::Color || usage == Usage::BackColor; }

// Builds the record of one finished program. It holds references to the graph, the compiler and
// the compiler's stage state, so it must not outlive them, and it sees the state as it stands when
// a record is asked for.
class RecordWriter {
 public:
  RecordWriter(FlowGraph& graph, YoltCompiler& compiler)
      : graph_(graph), compiler_(compiler), stage_(compiler.stage), settings_(compiler.settings()) {}

  VertexStageRecord vertex() const {
    VertexStageRecord record;
    describeCode(record.head);
    describeOutputs(record);
    record.inputs = vertexInputs();
    // The slot count is the highest slot plus one, at 16 bytes each: highest slot 2 gives 3 slots
    // and 48 bytes, and -1 gives 0.
    record.ringItemBytes = 16 * compiler_.maxInputSlot();
    // In rasterizer mode the destination keeps its default unless one of two linked modes replaces
    // it. Otherwise the ring is chosen for the Ring mode alone.
    if (settings_.vertexOutput == VertexOutputMode::Rasterizer) {
      record.geometryMode = ToUnderlying(settings_.linkedMode);
      record.hasGeometryPrologue = settings_.linkedMode == LinkedMode::PackedInput;
      if (settings_.linkedMode == LinkedMode::FirstForm) record.destination = VertexDestination::GeometryWithoutRing;
      if (settings_.linkedMode == LinkedMode::ReplicatedOutputs)
        record.destination = VertexDestination::GeometryWithoutRingB;
    } else {
      record.destination = compiler_.exportsToRing() ? VertexDestination::Ring : VertexDestination::GeometryWithoutRing;
    }
    // Must follow describeOutputs, which has filled this word; a program that exports to the ring
    // hands on no output control.
    if (compiler_.exportsToRing()) record.outputControl = 0;
    return record;
  }

  // The order matters: describeInterpolation goes through the copied inputs and tests the
  // generated-coordinate bits that describeInputsAndResults sets, so both must be in place before
  // it runs.
  PixelStageRecord pixel() const {
    PixelStageRecord record;
    describeCode(record.head);
    record.inputs = stage_.pixelInputs;
    // One more than the counted groups, so a program without any still costs 1.
    record.aluCost = stage_.aluGroups + 1;
    record.fetchCost = stage_.fetches;
    describeInputsAndResults(record);
    describeInterpolation(record);
    return record;
  }

  GeometryStageRecord geometry() const {
    GeometryStageRecord record;
    describeCode(record.head);
    describeOutputs(record);
    record.copyProgram = stage_.copyProgram;
    record.outputTopology = graph_.geometry.outputTopology;
    record.maxOutputVertices = graph_.geometry.maxOutputVertices;
    // The same measure as ringItemBytes of the vertex record, but in words: 3 slots are 12 words,
    // or 48 bytes.
    record.ringItemWords = 4 * compiler_.maxInputSlot();
    // Set as a side effect when YoltCompiler::systemValueSlot is asked for the primitive index.
    record.readsPrimitiveId = stage_.readsQuadIndex;
    record.emitMode = stage_.emitMode;
    record.sharedFetchMask = stage_.constantFlagQueue;
    return record;
  }

  ComputeStageRecord compute() const {
    constexpr int kWaveThreads = 64;
    const ComputeInfo& info = graph_.compute;
    // A partly filled wave counts as a whole one: 100 threads need 2 waves.
    const int waves = DivideRoundingUp(info.threadCount, kWaveThreads);
    ComputeStageRecord record;
    describeCode(record.head);
    record.inputs = vertexInputs();
    record.sharedRegisters = info.sharedRegisters;
    // With a barrier template the wave multiple is divided among the waves of a group: a multiple
    // of 16 over 2 waves adds 8 registers. The test of waves keeps a thread count of 0 from
    // dividing by zero.
    record.totalSharedRegisters =
        info.sharedRegisters + (info.barrierTemplate && waves > 0 ? info.waveMultiple / waves : 0);
    // A share mode of 0 leaves the choice to the option; a set mode decides by itself, with 2
    // relative and any other value not.
    record.shareRelativeToGroup =
        info.shareMode ? info.shareMode == 2 : graph_.isOptionEnabled(Option::NativeThreadIds);
    record.threadsPerGroup = info.threadCount;
    record.shareWordsPerThread = info.shareSize;
    record.wavesPerProcessor = info.waveMultiple;
    return record;
  }

 private:
  void describeCode(ProgramHead& head) const {
    head.codeBytes = stage_.head.codeBytes;
    head.sectionEnds = stage_.head.sectionEnds;
    // Registers are numbered from 0, so the count is the highest one plus one, and it never drops
    // below 1.
    const int registers = std::max(graph_.physicalRegisters.highestTaken(RegisterBank::General) + 1, 1);
    // The stack is sized in units of four entries, with two entries added to the depth and the sum
    // rounded up: depth 1 gives 6 / 4 = 1, depth 3 gives 8 / 4 = 2. Depth 0 is kept apart because
    // the formula would make 1 of it.
    head.resources = program_resources::RegisterCount::encode(registers) |
                     program_resources::StackSize::encode(stage_.stackDepth ? (stage_.stackDepth + 5) / 4 : 0);
    head.scratchElements = graph_.tempArrays.totalSize();
    head.pairedBuffers = stage_.pairedBuffers;
  }

  /// In the order of their registers; one that holds no input has an entry without channels.
  RecordList<VertexInput, 32> vertexInputs() const {
    RecordList<VertexInput, 32> inputs;
    for (const IRInst* input : graph_.entry()->instructions()) {
      if (!input->is(Category::LoadVertex)) continue;
      // Inputs start at register 1, so register 3 is slot 2.
      const auto slot = static_cast<uint8_t>(input->dest.number - compiler_.limits().firstVertexInputRegister);
      // Loads may come in any order, so the list is first padded up to the slot with entries that
      // have no channels. A first load of slot 2 adds entries 0, 1 and 2 and then fills the last.
      while (inputs.size() <= slot) {
        const VertexInput gap{.index = UINT8_MAX, .slot = static_cast<uint8_t>(inputs.size())};
        // The loop counts on raiseError not returning, since a full list would never reach the
        // slot.
        if (!inputs.add(gap)) graph_.context().raiseError(CompileError::TooManyInputs);
      }
      inputs.entries[slot].index = static_cast<uint8_t>(input->io().number);
      inputs.entries[slot].channelMask = static_cast<uint8_t>(input->writtenChannels().bits());
    }
    return inputs;
  }

  // Serves the vertex and the geometry record, which share these fields. It assigns outputControl
  // as a whole, so a caller that changes the word has to do so afterwards.
  void describeOutputs(auto& record) const {
    using namespace output_control;
    const auto has = [&](Usage usage) {
      return std::any_of(stage_.outputs.begin(), stage_.outputs.end(),
                         [&](auto& output) { return output.usage == usage; });
    };
    // Clip and cull distances share two vectors of four. A clip mask of 0x03 and a cull mask of
    // 0x10 combine to 0x13, which touches the low vector through bits 0 and 1 and the high one
    // through bit 4.
    const unsigned distances = stage_.clipMask | stage_.cullMask;
    record.outputControl = ClipDistances::encode(stage_.clipMask) | CullDistances::encode(stage_.cullMask) |
                           LowDistanceVector::encode(distances & 0x0F) | HighDistanceVector::encode(distances & 0xF0) |
                           MiscVector::encode(stage_.usesMiscVector) |
                           Layer::encode(graph_.exports.targetIndex || has(Usage::Layer)) |
                           Viewport::encode(graph_.exports.viewportIndex || has(Usage::Viewport));
    record.outputs = stage_.outputs;
    // At least one parameter is declared, even when none was counted.
    record.parameterCount = std::max(stage_.parameterCount, 1);
    record.packingMode = settings_.matchSemanticsByVector ? 2 : 1;
    record.streamOut = settings_.streamOut;
  }

  /// The system inputs that the interpolations of the entry read and the results that the program exports, in one
  /// walk of the program.
  void describeInputsAndResults(PixelStageRecord& record) const {
    // Starts from the highest declared slot, so an input that is declared but not loaded still
    // counts; loads can only raise it.
    int highestSlot = stage_.highestInputSlot;
    PixelResults results;
    for (IRBlock* block : graph_.blocks()) {
      ListRunAhead ahead(*block);
      for (const IRInst* inst : block->instructions()) {
        ahead.step();
        // Only loads in the entry block are examined, while kills and exports are looked for in
        // all blocks.
        if (block == graph_.entry() && inst->is(Category::LoadInterp)) describeSystemInput(record, *inst, highestSlot);
        describePixelResult(record, *inst, results);
      }
    }
    // Slots start at 0, so a highest slot of -1 gives a count of 0.
    pixel_input_control::InterpolatedCount::set(record.inputControl, highestSlot + 1);
    finishPixelResults(record, results);
  }

  // Goes channel by channel because the channels of one load can differ in usage. Flags and
  // registers are ORed in, and repeating them for further channels of the same load changes
  // nothing.
  void describeSystemInput(PixelStageRecord& record, const IRInst& input, int& highestSlot) const {
    namespace control = pixel_input_control;
    namespace system = pixel_system_inputs;
    const int reg = input.dest.number;
    for (int c : input.writtenChannels()) {
      const InputUsage declared = input.io().channels[c].usage;
      // A channel declared Generic takes its usage from the register file instead.
      switch (declared == InputUsage::Generic ? InputDeclClassOfUsage(input.io().file) : declared) {
        case InputUsage::Position:
        case InputUsage::WindowCoord:
          record.inputControl |=
              control::Position::kMask | control::PositionRegister::encode(reg) |
              control::PositionCentroid::encode(!input.io().interpolation.any(Interpolation::Center));
          // Reading only x, y or w of the position does not make the program depend on depth.
          record.readsDepth |= c == kZ;
          break;
        case InputUsage::SampleIndex:
          record.systemInputs |= system::FixedPosition::kMask | system::FixedPositionRegister::encode(reg);
          break;
        case InputUsage::Face:
        case InputUsage::FrontFace:
          record.systemInputs |= system::Face::kMask | system::FaceRegister::encode(reg);
          // The field is replaced rather than ORed, since two channel numbers would mix: 1 and 2
          // would give 3.
          system::FaceChannel::set(record.systemInputs, c);
          break;
        case InputUsage::PixelCoverage:
          // The mode picks one of four bits: mode 2 gives 1 << 2 = 4.
          record.inputControl |= control::Generated::encode(1u << settings_.generatedCoordinateMode % 4) |
                                 control::GeneratedRegister::encode(reg);
          break;
        case InputUsage::Fog:
          // Without the setting the input leaves no trace in the record; in neither case does it
          // raise the highest slot.
          if (settings_.fogInput) system::FogRegister::set(record.systemInputs, reg);
          break;
        default:
          if (input.io().file == RegFile::PixelIndex) {
            record.systemInputs |= system::PixelIndex::kMask | system::PixelIndexRegister::encode(reg);
          } else {
            highestSlot = std::max(highestSlot, reg);
          }
      }
    }
  }

  void describeInterpolation(PixelStageRecord& record) const {
    using namespace pixel_input_control;
    // Centroid inputs are counted against the number of entries, to tell at the end whether a
    // single sampling place is enough.
    size_t entries = record.inputs.size(), centroids = 0;
    for (const PixelInput& input : record.inputs) {
      centroids += input.centroid;
      record.runsPerSample |= input.perSample;
      // A flat input needs no interpolation mode, except a colour: declareInput marks every colour
      // flat, so without the exception colours would turn on neither mode.
      if (!input.flat || IsColor(input.usage)) record.inputControl |= input.linear ? Linear::kMask : Perspective::kMask;
      if (input.perSample)
        record.inputControl |= input.usage == Usage::Position ? PositionPerSample::kMask : InputsPerSample::kMask;
    }
    // Generated coordinates are known from the bits that the walk has set, not from the list of
    // inputs. Modes 0 and 1 are perspective, higher ones linear, and odd ones take the centroid.
    if (Generated::get(record.inputControl)) {
      record.inputControl |= settings_.generatedCoordinateMode < 2 ? Perspective::kMask : Linear::kMask;
      centroids += settings_.generatedCoordinateMode % 2;
    }
    // Of 3 entries, 1 at the centroid calls for both places, 3 for the centroid alone, and 0
    // leaves everything at the centre.
    record.inputControl |= centroids == 0 ? AllAtCenter::kMask : CenterAndCentroid::encode(centroids < entries);
  }

  /// What the walk over the program counts of the colour exports.
  struct PixelResults {
    // A last target of -1 means that no colour is exported, which makes the width of the mask in
    // finishPixelResults 0.
    int colors = 0, lastTarget = -1;
    bool writesDepthVector = false;
  };

  static void describePixelResult(PixelStageRecord& record, const IRInst& inst, PixelResults& results) {
    using namespace pixel_shader_control;
    // Tested before the return below, as a kill need not be an export.
    if (inst.is(Category::Kill)) record.shaderControl |= Kills::kMask;
    if (!inst.isExport()) return;
    if (inst.dest.file == RegFile::Color) {
      // Counts export instructions, so two exports to the same target count twice.
      ++results.colors;
      results.lastTarget = std::max(results.lastTarget, inst.dest.number);
      record.targetsWritten |= 1u << inst.dest.number;
      // Each target owns four bits here and one above: target 2 sets 0xF00 and 0x4.
      record.colorExportMask |= 0xFu << 4 * inst.dest.number;
    } else if (inst.dest.file == RegFile::Depth || inst.dest.file == RegFile::Stencil ||
               inst.dest.file == RegFile::CoverageMask) {
      results.writesDepthVector = true;
      // Depth, stencil and coverage mask travel in one vector, in x, y and z. The written channels
      // tell which of them are present, whichever of the three register files the export names.
      record.shaderControl |=
          ExportsDepth::encode(inst.writesChannel(kX)) | ExportsStencil::encode(inst.writesChannel(kY));
      if (inst.writesChannel(kZ)) record.shaderControl |= ExportsMask::kMask | NoAlphaToMask::kMask;
    }
  }

  void finishPixelResults(PixelStageRecord& record, const PixelResults& results) const {
    using namespace pixel_shader_control;
    // On the second generation the mask has no gaps up to the last target: exports to targets 0
    // and 2 give 0xFFF instead of 0xF0F.
    if (compiler_.isSecondGeneration()) record.colorExportMask = LowMask(4 * (results.lastTarget + 1));
    record.exports =
        pixel_exports::ColorCount::encode(results.colors) | pixel_exports::Depth::encode(results.writesDepthVector);
    constexpr uint32_t kEarlyThenLate = 1;
    // The order is the same for every pixel program, whether or not it kills or exports depth.
    DepthOrder::set(record.shaderControl, kEarlyThenLate);
  }

  FlowGraph& graph_;
  YoltCompiler& compiler_;
  const YoltStageState& stage_;
  const YoltStageSettings& settings_;
};

}  // namespace

// Despite the name, only a pixel program's declarations are inputs here; those of any other kind
// go to the list of outputs.
void YoltCompiler::declareInput(const InterfaceDeclaration& declaration) {
  const auto usage = static_cast<Usage>(declaration.usage);
  const auto index = static_cast<uint8_t>(declaration.usageIndex), slot = static_cast<uint8_t>(declaration.reg);
  bool added;
  if (stage.kind == ProgramKind::Pixel) {
    // A colour is flat whenever the shade model is.
    const Flags<Interpolation> mode = declaration.interpolation;
    added = stage.pixelInputs.add({.usage = usage,
                                   .index = index,
                                   .slot = slot,
                                   .defaultValue = DefaultOf(declaration.defaults),
                                   .flat = mode.any(Interpolation::Flat) || IsColor(usage),
                                   .centroid = !mode.any(Interpolation::Center),
                                   .linear = mode.any(Interpolation::Linear),
                                   .perSample = mode.any(Interpolation::PerSample),
                                   .channels = PlacesOf(declaration.channels)});
  } else {
    stage.usesMiscVector |= usage == Usage::PointSize || usage == Usage::Layer || usage == Usage::Viewport;
    // Fog is listed with an empty channel set, so all its places are absent whatever was declared.
    added =
        stage.outputs.add({usage, index, slot, 0, PlacesOf(usage == Usage::Fog ? ChannelSet() : declaration.channels)});
  }
  // The same error also reports a full list of outputs.
  if (!added) context().raiseError(CompileError::TooManyInputs);
  // A vertex program that does not export to the ring leaves the slot alone. For the others it
  // later sizes the ring item or the count of interpolated inputs.
  if (!forwardsInputs()) stage.highestInputSlot = std::max(stage.highestInputSlot, declaration.reg);
}

void YoltCompiler::storeProgram(FlowGraph& graph, ShaderCompileOutput& output) {
  const RecordWriter writer(graph, *this);
  switch (stage.kind) {
    case ProgramKind::Vertex: output.record = writer.vertex(); break;
    case ProgramKind::Pixel: output.record = writer.pixel(); break;
    case ProgramKind::Geometry: output.record = writer.geometry(); break;
    case ProgramKind::Compute: output.record = writer.compute(); break;
  }
}

/// On the second generation a read can overtake a store, so the first read behind stores waits for them. A program
/// that never had a store or a read of memory is not walked.
void YoltCompiler::afterLowering(FlowGraph& graph) {
  if (!isSecondGeneration() || !graph.flags.any(GraphFlag::HasMemoryAccess)) return;
  const bool blockByBlock = graph.isOptionEnabled(Option::BlockLocalStoreWaits);
  // Indexed by block id: whether a store can still be ahead of the next read when the block ends.
  std::vector<bool> pendingAtEnd(graph.blockIdLimit());
  // Repeats until no end state changes, because a loop's back edge can come from a block later in
  // the list. Entries only ever turn true, so the rounds come to an end and flags set in an
  // earlier one stay right.
  for (bool changed = true; changed;) {
    changed = false;
    for (IRBlock* block : graph.blocks()) {
      bool pending = std::any_of(block->predecessors.begin(), block->predecessors.end(),
                                 [&](IRBlock* from) { return pendingAtEnd[from->id()]; });
      IRInst* lastStore = nullptr;
      for (IRInst* inst : block->instructions()) {
        if (inst->isStoreOp()) {
          lastStore = inst;
          pending = true;
        } else if (inst->isMemoryAccessNoCb() && std::exchange(pending, false)) {
          // Only the first read waits: the exchange has cleared pending, so later reads go ahead
          // until another store comes.
          inst->flags.set(InstFlag::WaitForStores);
          // Of several stores before the read only the last is acknowledged. There is none to flag
          // when the stores lie in a predecessor, which flags its own at its end.
          if (lastStore) std::exchange(lastStore, nullptr)->flags.set(InstFlag::Acknowledge);
        }
      }
      // A store with no read behind it in its block is acknowledged if a successor might read. The
      // option extends this to blocks without successors.
      if (lastStore && (blockByBlock || block->numSuccessors() > 0)) lastStore->flags.set(InstFlag::Acknowledge);
      // Has to be worked out before the entry is set, or no change would be seen and the rounds
      // would stop after the first.
      changed |= pending && !pendingAtEnd[block->id()];
      if (pending) pendingAtEnd[block->id()] = true;
    }
  }
}

}  // namespace vek::sc
