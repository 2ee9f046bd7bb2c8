// How a translated program is reshaped for the way in which Yolt delivers inputs and takes outputs.

#include <set>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/yolt/yolt_compiler.h"
#include "sc/translate/finishing.h"

namespace vek::sc {
namespace {

/// The driver-supplied values that move the window position's x and y.
constexpr uint32_t kWindowOffsetX = 11;
constexpr uint32_t kWindowOffsetY = 12;

/// Calls `change` for each operand that reads the register now.
template <class Change>
void ForEachRead(IRRegister* reg, Change change) {
  for (IRInst* user : std::vector(reg->users().begin(), reg->users().end())) {
    for (int i = 1; i <= user->lastSource(); ++i) {
      if (user->source(i).reg() == reg) change(*user, i);
    }
  }
}

/// Whoever has read the register so far reads the returned temporary instead.
IRRegister* Substitute(FlowGraph& graph, IRRegister* reg) {
  IRRegister* temp = graph.registers.newTemp();
  ForEachRead(reg, [&](IRInst& user, int i) { user.setSourceRegister(i, temp); });
  return temp;
}

IRInst* Compute(FlowGraph& graph, Op op, IRRegister* to, ChannelSet mask, std::initializer_list<IROperand> sources) {
  IRInst* inst = graph.newValue(op, sources, mask);
  inst->setDestRegister(to);
  return inst;
}

/// An input of one value, which lies in this channel and which the program sees in all four.
void PlaceSingleValue(IRRegister* input, int channel, InputUsage usage) {
  if (!input) return;
  input->boundInstruction()->editIo().channels[channel].usage = usage;
  ForEachRead(input, [&](IRInst& user, int i) { user.source(i).swizzle = Swizzle::replicate(channel); });
}

/// One generated input carries both: the type in the signs of y and z, the coordinates in the magnitude of z and in w
/// as it comes. w carries no part of the type and runs on past the primitive's side where it is 0, into the quad's
/// pixels that only help find how it changes; its magnitude would turn back there and give that quad the wrong
/// difference.
void LowerPrimitiveInputs(FlowGraph& graph) {
  IRRegister* coordinates = graph.registers.find(RegFile::PrimitiveCoord, 0);
  IRRegister* type = graph.registers.find(RegFile::PrimitiveType, 0);
  IRRegister* generated = coordinates ? coordinates : type;
  if (!generated) return;
  generated->boundInstruction()->editIo().declareAll(InputUsage::PixelCoverage, 0, ChannelImport::Undefined);
  if (coordinates) {
    IRRegister* lowered = Substitute(graph, coordinates);
    graph.entry()->append(
        Compute(graph, Op::MOV_V, lowered, ChannelSet("x"), {IROperand(generated, Swizzle("zzzz")).absolute()}));
    graph.entry()->append(Compute(graph, Op::MOV_V, lowered, ChannelSet("y"), {IROperand(generated, Swizzle("wwww"))}));
  }
  if (type) {
    IRRegister* lowered = Substitute(graph, type);
    const IROperand signBit = graph.literals.operandFor(Splat(Literal::ofInt(INT32_MIN)));
    graph.entry()->append(Compute(graph, Op::ANDi, lowered, ChannelSet("xy"), {{generated, Swizzle("yzzz")}, signBit}));
    if (coordinates) type->boundInstruction()->remove();
  }
}

void LowerFog(FlowGraph& graph, const YoltStageSettings& settings) {
  if (!settings.fogInput) return;
  if (IRInst* color = graph.exports.firstColor; color && settings.fogBlend) {
    IRRegister* value = color->source(1).reg();
    graph.exit()->insertBefore(color, Compute(graph, Op::COLOR_FOG, value, ChannelSet::all(), {value}));
  }
  PlaceSingleValue(graph.registers.find(RegFile::Fog, 0), kX, InputUsage::Fog);
}

void LowerWindowPosition(FlowGraph& graph) {
  IRRegister* input = graph.registers.find(RegFile::WindowCoord, 0);
  if (!input) return;
  const Flags<Interpolation> options = input->boundInstruction()->io().interpolation;
  if (!options.any(Interpolation::BiasPosition | Interpolation::InvertY | Interpolation::CenterAtZero)) return;

  IRRegister* position = Substitute(graph, input);
  const auto step = [&](Op op, std::string_view mask, std::initializer_list<IROperand> sources) {
    graph.entry()->append(Compute(graph, op, position, ChannelSet(mask), sources));
  };
  step(Op::MOV_V, "xyzw", {input});
  if (options.any(Interpolation::BiasPosition)) {
    const Literal x = Literal::ofState(kWindowOffsetX, 0), y = Literal::ofState(kWindowOffsetY, 0);
    step(Op::ADD_V, "xy", {position, graph.literals.operandFor({x, y, x, y})});
  }
  if (options.any(Interpolation::InvertY)) step(Op::MOV_V, "y", {IROperand(position).negated()});
  if (options.any(Interpolation::CenterAtZero)) step(Op::ADD_V, "xy", {position, graph.literals.operandFor(-0.5f)});
}

/// A value that the hardware generates cannot share an input with interpolated ones, and comes in a channel of its own.
void GiveOwnInput(FlowGraph& graph, InputUsage usage, int channel) {
  for (IRInst* shared : graph.entry()->instructions()) {
    for (int c = 0; c < kChannels && shared->is(Op::IR_LOAD_INTERP); ++c) {
      if (shared->io().channels[c].usage != usage) continue;
      IRInst* own = graph.newValue(Op::IR_LOAD_INTERP, {});
      own->editIo().file = shared->io().file;
      own->editIo().number = own->dest.number;
      own->editIo().channels[channel] = {shared->io().channels[c].import, usage, 0};
      own->editIo().interpolation = shared->io().interpolation & Interpolation::Center;
      shared->editIo().channels[c].usage = InputUsage::Generic;
      graph.entry()->placeDeclaration(own);
      graph.entry()->append(Compute(graph, Op::MOV_V, shared->destRegister(), ChannelSet::only(c),
                                    {graph.resultOf(own, Swizzle::replicate(channel))}));
      return;
    }
  }
}

void ExportPrimitiveId(FlowGraph& graph) {
  int number = 0;
  while (graph.registers.find(RegFile::Varying, number)) ++number;
  IRRegister* output = graph.registers.findOrCreate(RegFile::Varying, number);
  const IROperand id(graph.registers.findOrCreate(RegFile::PrimitiveIndex, 0), Swizzle::replicate(kX));
  graph.emitInstruction(Compute(graph, Op::MOV_V, output, ChannelSet::only(kX), {id}), graph.entry());
  output->boundInstruction()->editIo().channels[kX] = {ChannelImport::Unused, InputUsage::PrimitiveId,
                                                       static_cast<uint16_t>(number)};
}

/// The ring and the output streams know an output by the number that it was declared with. The others get the lowest
/// free elements of a vertex in the ring.
void NumberVertexOutputs(FlowGraph& graph) {
  const auto declaredNumber = [&](const IRInst& inst) {
    return inst.io().file == RegFile::Varying     ? inst.io().number
           : inst.io().file == RegFile::Position  ? graph.registers.positionAlias
           : inst.io().file == RegFile::PointSize ? graph.registers.pointSizeAlias
                                                  : -1;
  };
  std::set<int> taken;
  for (const IRInst* inst : graph.exit()->instructions()) taken.insert(declaredNumber(*inst));
  for (IRInst* inst : graph.exit()->instructions()) {
    int& element = inst->editMemory().element = declaredNumber(*inst);
    if (element >= 0) {
      inst->editIo().number = element;
      continue;
    }
    while (taken.contains(element)) ++element;
    taken.insert(element);
  }
}

struct ExportPart {
  IRInst** slot;
  int channel;
};

/// Single values that leave in the channels of one vector: the first export that exists takes them all.
void MergeExports(FlowGraph& graph, std::vector<ExportPart> parts) {
  std::erase_if(parts, [](const ExportPart& part) { return !*part.slot || (*part.slot)->writtenChannels().empty(); });
  if (parts.size() < 2) return;

  IRInst* kept = *parts.front().slot;
  IRRegister* vector = graph.registers.newTemp();
  ChannelSet channels;
  for (const auto& [slot, channel] : parts) {
    IRInst* single = *slot;
    const int from = single->writtenChannels().first();
    const IROperand value = single->source(1).swizzled(Swizzle::replicate(from));
    graph.exit()->insertBefore(kept, Compute(graph, Op::MOV_V, vector, ChannelSet::only(channel), {value}));
    kept->editIo().channels[channel] = single->io().channels[from];
    channels.add(channel);
    if (single != kept) single->remove();
    *slot = kept;
  }
  kept->setSource(1, vector);
  kept->dest.mask = channels;
}

}  // namespace

void YoltCompiler::afterTranslate(FlowGraph& graph) {
  if (graph.isOptionEnabled(Option::GroupIndexedFetches)) GroupIndexedFetches(graph);
  ExportRecords& exports = graph.exports;
  if (graph.isVertex()) {
    if (settings().linkedMode == LinkedMode::ReplicatedOutputs && !exportsToRing())
      graph.flags.set(GraphFlag::LinkedReplicatedOutputs);
    if (settings().vertexOutput == VertexOutputMode::RasterizerWithPrimitiveId) ExportPrimitiveId(graph);
    NumberVertexOutputs(graph);
    MergeExports(graph, {{&exports.targetIndex, kZ}, {&exports.viewportIndex, kW}});
  } else if (graph.isPixel()) {
    LowerPrimitiveInputs(graph);
    LowerFog(graph, settings());
    LowerWindowPosition(graph);
    PlaceSingleValue(graph.registers.find(RegFile::Face, 0), kW, InputUsage::Face);
    if (settings().primitiveIdInput) GiveOwnInput(graph, InputUsage::PrimitiveId, kX);
    MergeExports(graph, {{&exports.depth, kX}, {&exports.stencil, kY}, {&exports.coverageMask, kZ}});
    GiveOwnInput(graph, InputUsage::SampleIndex, kW);
  }
}

void YoltCompiler::finishVertexOutputs(FlowGraph& graph) {
  if (!graph.isVertex() || exportsToRing()) return;
  // The hardware waits for a position, so a program without one gets any.
  if (!graph.exports.position) {
    IRRegister* position = graph.registers.findOrCreate(RegFile::Position, 0);
    graph.emitInstruction(Compute(graph, Op::MOV_V, position, ChannelSet::all(), {graph.literals.operandFor(1.0f)}),
                          graph.entry());
  }
  TargetCompiler::finishVertexOutputs(graph);
}

void YoltCompiler::renumberColorExports() {
  if (!isSecondGeneration()) return;
  int number = 0;
  for (IRInst* color : stage.colorExports) {
    if (!color) continue;
    color->dest.number = color->editIo().number = number;
    for (ChannelDeclaration& channel : color->editIo().channels) channel.index = static_cast<uint16_t>(number);
    ++number;
  }
}

}  // namespace vek::sc
