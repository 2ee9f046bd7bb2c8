#include <algorithm>
#include <numbers>

#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/targets/vorn/pixel/asm/unified_assembler.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"
#include "sc/targets/vorn/pixel/vorn_pixel_compiler.h"

namespace vek::sc {
namespace {

/// Beyond this many records in either arm, running both arms for every pixel costs more than the jumps it saves.
constexpr int kMostFlattenedRecords = 5;

bool IsInline(const Literal& literal) {
  if (literal.type != LiteralType::Float) return false;
  const float value = literal.asFloat();
  return value == 0.0f || value == 0.5f || value == 1.0f;
}

/// The records that an arm of a simple diamond takes, and whether it samples.
struct ArmCost {
  int records = 0;
  bool samples = false;
};

ArmCost CostOf(const IRBlock* arm) {
  ArmCost cost;
  if (!arm) return cost;
  for (const IRInst* inst : arm->instructions()) {
    if (!TakesPixelRecord(*inst)) continue;
    ++cost.records;
    cost.samples |= IsPixelTextureInstruction(*inst);
  }
  return cost;
}

}  // namespace

VornPixelCompiler2::VornPixelCompiler2(CompilerContext& context) : VornPixelCompiler(context, DeviceClass::Vorn3) {
  limits_.instructions = kMaxInstructions;
  limits_.intConstants = 32;
  limits_.boolConstants = 32;
  limits_.loopDepth = 8;
  traits_.expandsTrigonometry = false;
  traits_.mergesPartialWrites = true;
  // A derivative moved into an arm would read neighbours that the arm left behind: the unit has no way to run a
  // block for the whole quad inside an if.
  options_.set(Option::PlaceDerivatives, false);
}

/// Each channel of an argument names 0, 0.5 or 1 on its own.
bool VornPixelCompiler2::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  if (read.empty()) return false;
  for (int c : read) {
    if (!IsInline(values[c])) return false;
  }
  for (int c = 0; c < kChannels; ++c) {
    if (!read.has(c)) values[c] = Literal::ofFloat(0.0f);
    // A negative zero reads as zero.
    if (values[c].asFloat() == 0.0f) values[c] = Literal::ofFloat(0.0f);
  }
  return true;
}

/// The unit's sine and cosine take turns.
float VornPixelCompiler2::scaleTrigArgument(float operand) const { return operand * 2 * std::numbers::pi_v<float>; }

IRInst* VornPixelCompiler2::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  const ChannelSet read = swizzle.positions();
  if (read.empty()) return nullptr;
  if (IRInst* inlined = graph.literals.findOrCreateInline(values, read)) {
    swizzle = Swizzle::inPlace(read);
    return inlined;
  }
  return graph.literals.findOrCreateKLiteral(values, read, swizzle);
}

/// The unit branches, so only short ifs are flattened; one that stays reaches the assembler as flow records.
void VornPixelCompiler2::afterPeephole(FlowGraph& graph) {
  if (context().flowControlMode() != FlowControlMode::NeverFlatten) ConvertIfsToSelects(graph);
}

bool VornPixelCompiler2::mayFlattenIf(const IfHeaderBlock& header) const {
  if (!IsFlattenableIf(header)) return false;
  if (context().flowControlMode() == FlowControlMode::AlwaysFlatten) return true;
  const ArmCost first = CostOf(header.firstArm), second = CostOf(header.secondArm);
  if (first.samples || second.samples) return false;
  return std::max(first.records, second.records) - 2 <= kMostFlattenedRecords;
}

std::unique_ptr<ShaderAssembler> VornPixelCompiler2::createAssembler(EmitContext& emit) {
  return std::make_unique<VornPixelAssembler2>(emit, *this);
}

}  // namespace vek::sc
