/*
 * Turns the IR's output writes into export words, or into ring writes when the compiler exports to
 * the ring. emitExport picks the type, target and default selects from the destination's register
 * file, and addExport either lengthens the burst before it or appends a word. addExport also
 * records each type it sees, and completeExports reads that record to add what is lacking, so it
 * has to run after the program's own exports. Parameter numbers are handed out in the order in
 * which the exports arrive.
 */
#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/targets/yolt/asm/stream_out.h"
#include "sc/targets/yolt/asm/yolt_assembler.h"
#include "sc/targets/yolt/legalize.h"

namespace vek::sc {
namespace {

using namespace yolt;

// A burst counts the registers after the first, so 15 stands for sixteen registers in one word.
constexpr unsigned kMaxBurst = 15;

constexpr Selects kZeros = {Select::Zero, Select::Zero, Select::Zero, Select::Zero};
constexpr Selects kOriginWithOne = {Select::Zero, Select::Zero, Select::Zero, Select::One};

// What a parameter's channel reads as when the program does not write it. The answer depends on
// the channel only in the default case, where x, y and z read as zero and w as one.
Select ParameterDefault(InputUsage usage, int channel) {
  switch (usage) {
    case InputUsage::PrimaryColor: return Select::One;
    case InputUsage::SecondaryColor: return Select::Zero;
    case InputUsage::Color: return Select::Skip;
    default: return kOriginWithOne[channel];
  }
}

/// The four colours share one usage: front primary and secondary, then back primary and secondary.
int HardwareIndex(const ChannelDeclaration& channel) {
  // Back secondary has index 1, which gives 2 * 1 + 1 = 3. Colours with a higher index, like other
  // usages, keep their own.
  const bool isColor = channel.usage == InputUsage::PrimaryColor || channel.usage == InputUsage::SecondaryColor;
  return isColor && channel.index <= 1 ? 2 * channel.index + (channel.usage == InputUsage::SecondaryColor)
                                       : channel.index;
}

}  // namespace

// One register may carry channels of several outputs, so each distinct pair of usage and index
// gets its own declaration for the same slot. With xy of one output and zw of another, the first
// pass takes xy and the second zw. The group contains at least the first channel left, so the loop
// ends.
void YoltAssembler::declareOutputs(const IRInst& inst, int slot) {
  for (ChannelSet left = inst.writtenChannels(); !left.empty();) {
    const ChannelDeclaration first = inst.io().channels[left.first()];
    ChannelSet group;
    for (int c : left) {
      if (inst.io().channels[c].usage == first.usage && inst.io().channels[c].index == first.index) group.add(c);
    }
    left -= group;
    compiler_.declareInput(
        {.reg = slot, .usage = MapInputUsageCode(first.usage), .usageIndex = HardwareIndex(first), .channels = group});
  }
}

/// Exports that go from consecutive registers to consecutive targets become one burst.
void YoltAssembler::addExport(ExportWord word) {
  // Closed first, so that the instructions that compute the value come before the export in the
  // flow.
  clauses_.close();
  compiler_.stage.exportTypes.set(ToUnderlying(word.type));
  // A path that jumps here has not run the word before, so an export at a jump target must not be
  // folded into it.
  ExportWord* before = code_.isJumpTarget() ? nullptr : code_.last<ExportWord>();
  // The number of registers the earlier word covers. A word at base 2 with burst 1 covers 2 and 3,
  // so only an export to base 4 can join it, and its data register must lie just as far on.
  const int span = before ? before->burst + 1 : 0;
  if (before && has(Option::GroupExports) && before->type == word.type && before->selects == word.selects &&
      before->base + span == word.base && before->dataRegister + span == word.dataRegister &&
      before->burst < kMaxBurst) {
    ++before->burst;
    return;
  }
  // Only the first of a row of exports waits for earlier work.
  word.barrier = !before;
  addFlow(word);
}

void YoltAssembler::emitExport(IRInst& inst) {
  if (compiler_.exportsToRing()) return emitRingExport(inst);
  if (graph_.kind() == ProgramKind::Geometry) return;

  YoltStageState& stage = compiler_.stage;
  // Preset for the point size vector with nothing selected; the cases below change only what
  // differs.
  ExportWord word{.type = ExportType::Position, .base = target::kPointSize, .selects = kSelectNothing};
  const int number = inst.dest.number;
  switch (inst.dest.file) {
    case RegFile::Position:
      word.base = target::kPosition;
      word.selects = kOriginWithOne;
      break;
    case RegFile::PointSize:
      compiler_.declareInput({.usage = ToUnderlying(Usage::PointSize), .channels = ChannelSet("x")});
      break;
    case RegFile::TargetIndex:
    case RegFile::ViewportIndex: word.selects = kZeros; break;
    case RegFile::ClipDistance:
    case RegFile::CullDistance:
      // The distance vectors come after the point size vector when that one is in use, and
      // otherwise take its place. The second register's channels go to the upper half of the mask:
      // x and y of register 1 give 0b0011 << 4, which is 0x30.
      word.base += (number != 0) + stage.usesMiscVector;
      (inst.dest.file == RegFile::ClipDistance ? stage.clipMask : stage.cullMask) |= inst.writtenChannels().bits()
                                                                                     << (number ? 4 : 0);
      break;
    case RegFile::Depth:
    case RegFile::Stencil:
    case RegFile::CoverageMask: word.type = ExportType::Pixel; break;
    case RegFile::Color:
      word.type = ExportType::Pixel;
      word.base = static_cast<uint16_t>(number);
      break;
    case RegFile::PixelFog:
    case RegFile::MemoryExport:
    case RegFile::Memory: return;
    default:
      // An output without written channels returns before it can use up a parameter number.
      if (inst.writtenChannels().empty()) return;
      if (stage.parameterCount == target::kParameterCount) emit_.context.raiseError(CompileError::TooManyInputs);
      word.type = ExportType::Parameter;
      word.base = static_cast<uint16_t>(stage.parameterCount++);
      for (int c = 0; c < kChannels; ++c) word.selects[c] = ParameterDefault(inst.io().channels[c].usage, c);
      declareOutputs(inst, word.base);
  }

  word.dataRegister = static_cast<uint8_t>(SourceRegister(inst, 1));
  // An undefined source selects no register channel, so the defaults chosen above are what is
  // exported.
  const bool defined = !inst.sourceDef(1)->is(Category::Undefined);
  for (int c : defined ? inst.writtenChannels() : ChannelSet())
    word.selects[c] = ToSelect(inst.source(1).swizzle[c], word.selects[c]);
  addExport(word);
  // Only the register is handed on, not the swizzle, so the value has to lie in place there.
  if (graph_.isVertex() && !inst.io().noStreamOut) {
    EmitStreamOut(code_, clauses_, compiler_.settings().streamOut, inst.io().number, word.dataRegister);
  }
}

/// The hardware waits for a position and a parameter from every vertex, and for something from every pixel.
void YoltAssembler::completeExports() {
  const auto lacks = [&](ExportType type) { return !compiler_.stage.exportTypes[ToUnderlying(type)]; };
  if (graph_.isPixel() && lacks(ExportType::Pixel)) addExport({.selects = kSelectNothing});
  if (!compiler_.forwardsInputs()) return;
  if (lacks(ExportType::Position))
    addExport({.type = ExportType::Position, .base = target::kPosition, .selects = kZeros});
  if (lacks(ExportType::Parameter)) addExport({.type = ExportType::Parameter, .selects = kSelectNothing});
}

// Writes one output of a vertex to its element of the ring. A vertex program declares the output
// under that element, not under a parameter number.
void YoltAssembler::emitRingExport(IRInst& inst) {
  const int offset = inst.memory().element;
  if (graph_.isVertex()) declareOutputs(inst, offset);
  const int vertexSize = compiler_.maxInputSlot();
  // Vertices lie one after another: with a vertex size of 5, element 3 of the third vertex is at 2
  // * 5 + 3 = 13.
  MemoryWord word{.op = FlowOp::Ring,
                  .base = static_cast<uint16_t>(emittedVertices_ * vertexSize + offset),
                  .dataRegister = static_cast<uint8_t>(SourceRegister(inst, 1)),
                  .lastElementWord = 3,
                  .channelMask = static_cast<uint8_t>(inst.writtenChannels().bits())};
  // A second source is an element index, which replaces the count of emitted vertices. A constant
  // one is folded into the base.
  if (inst.numSources() > 1) {
    const auto element = ConstantElementIndex(inst);
    word.base = static_cast<uint16_t>(offset + element.value_or(0));
    if (!element) {
      word.type = MemoryAccess::WriteIndexed;
      word.indexRegister = static_cast<uint8_t>(SourceRegister(inst, 2));
      // The highest index that stays in the ring, counted from the base. Four vertices of size 5
      // and offset 3 give 4 * 5 - 3 - 1 = 16, and 3 + 16 is the last of the 20 elements.
      word.arraySize = static_cast<uint16_t>(graph_.geometry.maxOutputVertices * vertexSize - offset - 1);
    }
  }
  clauses_.close();
  const auto* emitted = code_.last<ControlWord>();
  auto* written = code_.isJumpTarget() ? nullptr : code_.last<MemoryWord>();
  if (written && has(Option::PairRingExports) && written->op == FlowOp::Ring && !written->indexed() &&
      !word.indexed() && written->channelMask == word.channelMask && written->burst < kMaxBurst &&
      written->base + written->burst + 1 == word.base &&
      written->dataRegister + written->burst + 1 == word.dataRegister) {
    ++written->burst;
    return;
  }
  // Looked up again without the jump target test, which matters for merging but not for the
  // barrier.
  written = code_.last<MemoryWord>();
  word.barrier = !(emitted && emitted->op == FlowOp::EmitVertex) && !(written && written->op == FlowOp::Ring);
  addFlow(word);
}

}  // namespace vek::sc
