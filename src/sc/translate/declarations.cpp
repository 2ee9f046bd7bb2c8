/*
 * Records one declaration at a time in the graph: interface records, arrays, resources and
 * program-wide settings. TranslateDeclaration builds a short-lived Declarer, whose run picks a
 * handler by opcode; handlers write into graph_ and, for indexable ranges, into operands_. Those
 * that fill interface records through interface() edit the instruction bound to a register. State
 * adds up across calls, so order can matter: a distance output picks its vector by what was
 * declared before it. Input that fails a check ends in raiseError, which does not return.
 */
#include "sc/translate/declarations.h"

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

using il::Opcode;

constexpr uint32_t kMaxArraySize = 4096;

/// The file of the second export that a vertex output of this usage has; none for most.
RegFile ForwardFileOf(InputUsage usage) {
  switch (usage) {
    case InputUsage::ClipDistance: return RegFile::ClipDistance;
    case InputUsage::CullDistance: return RegFile::CullDistance;
    case InputUsage::TargetIndex: return RegFile::TargetIndex;
    case InputUsage::ViewportIndex: return RegFile::ViewportIndex;
    default: return RegFile::None;
  }
}

class Declarer {
 public:
  Declarer(FlowGraph& graph, OperandTranslator& operands, const il::Instruction& declaration)
      : graph_(graph),
        operands_(operands),
        declaration_(declaration),
        reg_(declaration.dest.reg),
        control_(declaration.control) {}

  void run() {
    switch (declaration_.opcode) {
      case Opcode::DclInput:
      case Opcode::DclPixelParameter:
        // A vertex program's outputs are made by writing them.
        if (graph_.isPixel()) DeclarePixelInput(graph_, file(), reg_.number, il::InputControl::from(control_));
        return includeInRange();
      case Opcode::DclVertex: return includeInRange();
      case Opcode::DclPixelInput: return pixelInputByUsage();
      case Opcode::DclSystemInput: return graph_.isPixel() ? pixelSystemInput() : vertexSystemInput();
      // The two output forms differ in their sources: this one takes the index from the usage
      // control and the channels from the extension token, DclOutput takes the register number and
      // the destination mask.
      case Opcode::DclVertexOutput: return vertexOutput(il::UsageControl::from(control_).index, extensionChannels());
      case Opcode::DclOutput: return vertexOutput(reg_.number, declaredChannels());
      case Opcode::DclArray: return indexableRange();
      case Opcode::DclIndexedTemp: return tempArray();
      case Opcode::DclDefault: return defaultValues();
      case Opcode::DclResource: return resource(il::ResourceControl::from(control_));
      case Opcode::DclResourceFormat: return resourceFormat(il::ResourceFormatControl::from(control_));
      case Opcode::DclConstBuffer:
        // Without an extension token the words are ignored and the buffer keeps its contents.
        if (declaration_.extension) graph_.immediateBuffer.assign(declaration_.words.begin(), declaration_.words.end());
        return;
      default: return programSetting();
    }
  }

 private:
  RegFile file() const { return RegisterFileOf(graph_, reg_.type); }
  InputUsage usage() const { return InputUsageOf(il::UsageControl::from(control_).usage); }
  ChannelSet declaredChannels() const { return ChannelSet::fromBits(declaration_.dest.resultMask()); }
  // Ranges are kept per register type and outlive this object, so successive declarations of one
  // type share a range.
  void includeInRange() { operands_.indexableRanges[reg_.type].include(reg_.number); }

  /// The low byte of an extension token has two bits for each channel, like an input declaration.
  il::InputControl extensionComponents() const { return {static_cast<uint8_t>(declaration_.extension.value_or(0xFF))}; }
  // A channel whose two bits are zero is left out. Without a token the byte is 0xFF, so every code
  // is 3 and all channels are returned.
  ChannelSet extensionChannels() const {
    ChannelSet channels;
    for (int c = 0; c < kChannels; ++c) {
      if (extensionComponents().component(c)) channels.add(c);
    }
    return channels;
  }

  // Extends the indexable range as a side effect, then returns the record of the instruction bound
  // to the register, which is created if needed. The dereference is reached only with a bound
  // instruction, because raiseError does not return.
  InterfaceInfo& interface() {
    includeInRange();
    IRInst* bound = graph_.registers.findOrCreate(file(), reg_.number)->boundInstruction();
    if (!bound) graph_.context().raiseError(CompileError::UnmappedOperand);
    return bound->editIo();
  }

  void pixelInputByUsage() {
    constexpr uint32_t kCentroid = 0x100, kFlat = 0x200, kLinear = 0x400;
    // A missing token counts as 0 here but as 0xFF for the channels, so it means center
    // interpolation on all channels. A token of 0x2FF adds Flat to that, while 0x1FF clears Center
    // instead.
    const uint32_t options = declaration_.extension.value_or(0);
    InterfaceInfo& io = interface();
    io.interpolation.set(Interpolation::Center, !(options & kCentroid));
    io.interpolation.set(Interpolation::Flat, options & kFlat);
    io.interpolation.set(Interpolation::Linear, options & kLinear);
    for (int c : extensionChannels()) {
      io.channels[c] = {static_cast<ChannelImport>(extensionComponents().component(c)), usage(),
                        il::UsageControl::from(control_).index};
    }
  }

  void pixelSystemInput() {
    using enum Interpolation;
    constexpr Flags<Interpolation> kModes[] = {
        Center, Center | Flat, Center, {}, Center | Linear, Linear, Center | PerSample, Center | PerSample | Linear};
    InterfaceInfo& io = interface();
    // Replaces the whole set of modes, where pixelInputByUsage changes single flags. The remainder
    // keeps the index inside the eight entries: 9 picks entry 1, Center with Flat, and 3 picks the
    // empty set.
    io.interpolation = kModes[il::UsageControl::from(control_).index % std::size(kModes)];
    for (int c : declaredChannels())
      io.channels[c] = {ChannelImport::DefaultZero, usage(), static_cast<uint16_t>(reg_.number)};
  }

  /// The vertex's index and its instance arrive in x and w of the first register; other inputs are fetched.
  void vertexSystemInput() {
    if (!reg_.secondNumber) includeInRange();
    const il::Usage declared = il::UsageControl::from(control_).usage;
    // Depends on the order of il::Usage: only the usages from VertexId to PrimitiveId get a value
    // written. For the others the range is all that can change.
    if (declared < il::Usage::VertexId || declared > il::Usage::PrimitiveId) return;
    const Value value = declared == il::Usage::PrimitiveId
                            ? Value(RegFile::PrimitiveIndex, 0)[kX]
                            : Value(RegFile::SourceIndex, 0)[declared == il::Usage::VertexId ? kX : kW];
    operands_.write(declaration_.dest, declaredChannels(), value);
  }

  void vertexOutput(int index, ChannelSet channels) {
    // Outside vertex programs only the range is recorded, with no interface record or alias.
    if (!graph_.isVertex()) return includeInRange();
    if (usage() == InputUsage::Position) graph_.registers.positionAlias = reg_.number;
    if (usage() == InputUsage::PointSize) graph_.registers.pointSizeAlias = reg_.number;
    InterfaceInfo& io = interface();
    for (int c : channels) io.channels[c] = {ChannelImport::Unused, usage(), static_cast<uint16_t>(index)};

    // Distances fill two vectors, in the order of their declarations.
    const RegFile forward = ForwardFileOf(usage());
    // The bool serves as the vector number: 0 while register 0 of the forward file does not exist,
    // 1 once an earlier declaration has made it.
    const int vector = graph_.registers.find(forward, 0) != nullptr;
    if (IRInst* second = graph_.registers.find(file(), reg_.number)->forwardExport(forward, vector)) {
      second->dest.mask = second->dest.mask.enabled(channels);
      // Copies the records, so it has to come after the loop that fills io.channels.
      second->editIo().channels = io.channels;
    }
  }

  void indexableRange() {
    // Each source names a register that the range must take in, so sources numbered 4 and 9
    // include both. All of them count toward the type of the first source.
    for (const il::Source& end : declaration_.sources()) {
      operands_.indexableRanges[declaration_.source[0].reg.type].include(end.reg.number);
    }
  }

  void tempArray() {
    const il::Register& array = declaration_.source[0].reg;
    // Array numbers run from 0 to kIlArrayCount - 1. A size of 4096 is still accepted and 4097
    // raises the error; a missing size counts as 0.
    if (array.number < 0 || array.number >= kIlArrayCount || array.element.value_or(0) > kMaxArraySize) {
      graph_.context().raiseError(CompileError::UnmappedOperand);
    }
    graph_.tempArrays.use(array.number, static_cast<int>(array.element.value_or(0)));
  }

  void defaultValues() {
    for (int c = 0; c < kChannels; ++c) {
      // Codes above 2 are clamped, so a code of 3 is stored as 2.
      graph_.defaultValues[c] = static_cast<DefaultValue>(std::min(il::DefaultValueCode(control_, c), 2u));
    }
  }

  void resource(il::ResourceControl declared) {
    // Indexed by the declared coordinates, so the order must match il::Coordinates; values 0 and 3
    // both leave the choice to the sampler.
    constexpr CoordinateKind kKinds[] = {CoordinateKind::FromSampler, CoordinateKind::Normalised,
                                         CoordinateKind::Unnormalised, CoordinateKind::FromSampler};
    const auto type = static_cast<ResourceType>(declared.dimension);
    if (type > ResourceType::CubeArray) graph_.context().raiseError(CompileError::UnmappedOperand);
    // Overwrites the whole record, so a later declaration of the same id replaces the earlier one.
    ResourceAt(graph_, declared.id) = {type, kKinds[static_cast<size_t>(declared.coordinates)], true};
  }

  // Rewritten as a plain resource declaration, so both forms share the checks on dimension and id.
  void resourceFormat(il::ResourceFormatControl declared) {
    resource({declared.id, declared.dimension,
              declared.unnormalized ? il::Coordinates::Unnormalized : il::Coordinates::Normalized});
  }

  // Each setting is a plain overwrite, so the last declaration wins. Opcodes without a case are
  // ignored without an error.
  void programSetting() {
    const auto& words = declaration_.words;
    switch (declaration_.opcode) {
      case Opcode::DclInputPrimitive: graph_.geometry.inputPrimitive = control_; break;
      case Opcode::DclMaxVertices: graph_.geometry.maxOutputVertices = control_; break;
      case Opcode::DclOutputTopology: graph_.geometry.outputTopology = control_; break;
      case Opcode::DclSharedTemps: graph_.compute.sharedRegisters = declaration_.source[0].reg.number; break;
      case Opcode::DclThreads:
        graph_.compute.threadCount = words.empty() ? 0 : static_cast<uint16_t>(words.front());
        break;
      case Opcode::DclThreadGroups:
        // Takes the last word where DclThreads takes the first; with no words both store 0.
        graph_.compute.waveMultiple = words.empty() ? 0 : static_cast<uint16_t>(words.back());
        break;
      case Opcode::DclLocalShareSize: graph_.compute.shareSize = control_; break;
      case Opcode::DclLocalShareMode: graph_.compute.shareMode = control_; break;
      default: break;
    }
  }

  FlowGraph& graph_;
  OperandTranslator& operands_;
  const il::Instruction& declaration_;
  const il::Register& reg_;
  il::Control control_;
};

}  // namespace

InputUsage InputUsageOf(il::Usage usage) {
  using enum InputUsage;
  // Indexed by the numeric value of il::Usage, so entries must keep their places: 0 and 21 give
  // Position, 17 gives TargetIndex. Codes past the last entry, from 22 on, become Generic.
  constexpr InputUsage kUsages[] = {Position,      PointSize,    Color,        BackColor,   Fog,     PixelCoverage,
                                    Generic,       ClipDistance, CullDistance, PrimitiveId, Generic, Generic,
                                    FrontFace,     Generic,      Generic,      Generic,     Generic, TargetIndex,
                                    ViewportIndex, Generic,      SampleIndex,  Position};
  const auto code = static_cast<size_t>(usage);
  return code < std::size(kUsages) ? kUsages[code] : Generic;
}

void TranslateDeclaration(FlowGraph& graph, OperandTranslator& operands, const il::Instruction& declaration) {
  Declarer(graph, operands, declaration).run();
}

// Accepts only files of the Input class. It rewrites the record of every channel, including those
// whose component code is 0, and leaves the indexable range to the caller.
void DeclarePixelInput(FlowGraph& graph, RegFile file, int number, il::InputControl control) {
  if (Describe(file).registerClass != RegisterClass::Input) graph.context().raiseError(CompileError::UnmappedOperand);
  InterfaceInfo& io = graph.registers.findOrCreate(file, number)->boundInstruction()->editIo();
  for (int c = 0; c < kChannels; ++c) {
    io.channels[c] = {static_cast<ChannelImport>(control.component(c)), InputDeclClassOfUsage(file),
                      static_cast<uint16_t>(number)};
  }
  // Sets these four flags one by one, so others such as Flat or Linear keep their state.
  io.interpolation.set(Interpolation::Center, control.center);
  io.interpolation.set(Interpolation::BiasPosition, control.biasPosition);
  io.interpolation.set(Interpolation::InvertY, control.invertY);
  io.interpolation.set(Interpolation::CenterAtZero, control.centerAtZero);
}

// Returns a reference into the graph's own table, so assigning through it, as resource() does,
// updates the graph. An id equal to the table's size is already out of range.
ResourceRecord& ResourceAt(FlowGraph& graph, int id) {
  if (id >= std::ssize(graph.resources)) graph.context().raiseError(CompileError::TextureStageOutOfRange);
  return graph.resources[id];
}

}  // namespace vek::sc
