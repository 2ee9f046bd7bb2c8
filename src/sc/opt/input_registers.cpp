/*
 * Prepares the values that a pixel program reads from the interpolators. One pass merges narrow
 * inputs so that several share a register, and the other gives each input its physical register
 * and declares it to the target. Both start from the interpolant loads in the entry block. Packing
 * has to come before assignment: a merged input starts out without a temporary register and
 * undeclared, and only assignment supplies both.
 */
#include "sc/opt/input_registers.h"

#include <algorithm>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

// Returns a list of its own, so callers can sort it, or add and rewrite entry instructions while
// they walk it.
std::vector<IRInst*> Interpolants(const FlowGraph& graph) {
  std::vector<IRInst*> inputs;
  for (IRInst* inst : graph.entry()->instructions()) {
    if (inst->is(Category::LoadInterp)) inputs.push_back(inst);
  }
  return inputs;
}

/// The hardware appends these to the interpolated inputs, in this order.
int AssignmentRank(const IRInst& input) {
  switch (input.io().file) {
    case RegFile::Fog: return 1;
    case RegFile::PrimitiveCoord:
    case RegFile::PrimitiveType: return 2;
    case RegFile::PixelIndex: return 3;
    default: return 0;
  }
}

// Face and window position rank 0, so they are named here: they get a register among the ordinary
// inputs but no declaration.
bool IsGenerated(const IRInst& input) {
  return AssignmentRank(input) > 0 || input.io().file == RegFile::Face || input.io().file == RegFile::WindowCoord;
}

/// The four colours share one usage: front primary and secondary, then back primary and secondary.
int HardwareUsageIndex(const IRInst& input, const ChannelDeclaration& channel) {
  const bool isColor = channel.usage == InputUsage::PrimaryColor || channel.usage == InputUsage::SecondaryColor;
  if (!isColor || channel.index > 1 || MapRegFileToInputClass(input.io().file) != RegFile::PrimaryColor)
    return channel.index;
  // The register file, not the usage, picks the odd slot: index 1 in the secondary file gives 2 *
  // 1 + 1 = 3.
  return 2 * channel.index + (input.io().file == RegFile::SecondaryColor);
}

void Declare(const IRInst& input) {
  const auto& channels = input.io().channels;
  ChannelSet left;
  for (int c = 0; c < kChannels; ++c) {
    if (channels[c].import != ChannelImport::Unused) left.add(c);
  }
  // One register can carry channels of several usages after packing, and each usage and index pair
  // needs its own declaration. If x and y come from index 2 and z from index 5, the same register
  // is declared twice, for {x, y} and for {z}.
  while (!left.empty()) {
    const ChannelDeclaration& first = channels[left.first()];
    ChannelSet group;
    for (int c : left) {
      if (channels[c].usage == first.usage && channels[c].index == first.index) group.add(c);
    }
    left -= group;
    input.graph().target().declareInput({.reg = input.dest.number,
                                         .usage = MapInputUsageCode(first.usage),
                                         .usageIndex = HardwareUsageIndex(input, first),
                                         .channels = group,
                                         .swizzle = input.fetch().resultSwizzle,
                                         .interpolation = input.io().interpolation,
                                         .number = input.io().number,
                                         .defaults = input.io().defaultSelects()});
  }
}

/// Replaces the inputs by moves from one new input that has all their channels.
void MergeInterpolants(FlowGraph& graph, const std::vector<IRInst*>& inputs) {
  IRInst* packed = graph.newInst(Op::IR_LOAD_INTERP);
  packed->editIo() = inputs.front()->io();
  packed->editIo().channels = {};
  packed->setDest(packed->io().file, packed->io().number);
  graph.entry()->placeDeclaration(packed);

  // `next` runs on across the inputs. If the first writes x and y and the second x, the second
  // lands in z: the packed load fetches its x there, and its move reads z back into x. The caller
  // keeps the sum of widths within four channels.
  int next = 0;
  for (IRInst* input : inputs) {
    Swizzle from = Swizzle::unused();
    for (int c : input->writtenChannels()) {
      packed->editFetch().resultSwizzle.set(next, c);
      packed->editIo().channels[next] = input->io().channels[c];
      packed->editIo().channels[next].import = ChannelImport::Undefined;
      from.set(c, next++);
    }
    // Rebuilding in place keeps the readers of the input valid; they now read the move.
    input->rebuildAs(Op::MOV_V, {{packed, from}});
    input->setNewTempDest(input->dest.mask);
    input->editIo() = {};
    graph.entry()->placeDeclaration(input);
  }
}

}  // namespace

void AssignPixelInputRegisters(FlowGraph& graph) {
  std::vector<IRInst*> inputs = Interpolants(graph);
  // Registers are taken in this order, and the stable sort keeps entry order among inputs of equal
  // rank.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const IRInst* a, const IRInst* b) { return AssignmentRank(*a) < AssignmentRank(*b); });
  for (IRInst* input : inputs) {
    if (input->dest.file != RegFile::Temp) {
      const int reg = graph.physicalRegisters.takeFirstFree(RegisterBank::General);
      if (reg < 0) graph.context().raiseError(CompileError::TooManyInputs);
      input->setDest(RegFile::Temp, reg, input->dest.mask);
    }
    graph.highestPixelInput = std::max(graph.highestPixelInput, input->dest.number);
    if (!IsGenerated(*input)) Declare(*input);
  }
}

void PackPartialInterpolants(FlowGraph& graph) {
  std::vector<IRInst*> candidates = Interpolants(graph);
  const auto width = [](const IRInst* input) { return input->writtenChannels().count(); };
  // Inputs that are read by index must keep their registers side by side.
  std::erase_if(candidates, [&](const IRInst* input) {
    const bool packable = input->io().file == RegFile::Varying || input->io().file == RegFile::TexCoord;
    return !packable || width(input) == 0 || width(input) == kChannels ||
           graph.ranges.varyings.active.contains(input->io().number);
  });
  // Widest first leaves the narrow inputs to fill gaps: widths 3, 2, 2, 1 pack as 3+1 and 2+2,
  // while 1, 2, 2, 3 would need three registers.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const IRInst* a, const IRInst* b) { return width(a) > width(b); });

  while (!candidates.empty()) {
    const InterfaceInfo first = candidates.front()->io();
    std::vector<IRInst*> gathered;
    int channels = 0;
    // The front candidate always matches itself and fits, so each round removes at least one. File
    // and interpolation must agree because the merged input has only one of each.
    std::erase_if(candidates, [&](IRInst* input) {
      if (input->io().file != first.file || input->io().interpolation != first.interpolation) return false;
      if (channels + width(input) > kChannels) return false;
      channels += width(input);
      gathered.push_back(input);
      return true;
    });
    if (gathered.size() > 1) MergeInterpolants(graph, gathered);
  }
}

}  // namespace vek::sc
