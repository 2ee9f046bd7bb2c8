/*
 * Turns the opcode list into a table for one target and answers questions about single opcodes.
 * BuildOpcodeTable starts from an opcode's row, lets the target's traits change its category, then
 * derives channel use and source count from the result. The lookups and range tests below it
 * ignore the target and depend on the order of the list.
 */
#include "sc/ir/ir_opcode.h"

#include <cmath>

#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

struct OpcodeRow {
  const char* name;
  Category category;
  ChannelUse channelUse;
  Sampling sampling;
  OpClass opClass;
};

// Built from the same list as the enum Op, so the row at index n describes the opcode with value
// n; the lookups here rely on that.
constexpr OpcodeRow kOpcodes[] = {
#define OPCODE(name, category, channelUse, sampling, opClass) \
  {#name, Category::category, ChannelUse::channelUse, Sampling::sampling, OpClass::opClass},
#include "sc/ir/ir_opcodes.def"
#undef OPCODE
};

int SourcesOf(Category category) {
  using enum Category;
  switch (category) {
    case Nullary:
    case BlockStart:
    case BlockEnd: return 0;
    case LoopStart:
    case AddressLoad:
    case ScalarKill:
    case Branch:
    case StaticBranch:
    case Unary:
    case Export:
    case RingExport:
    case Derivative:
    case Move:
    case UnaryPresub:
    case Projection:
    case Texture:
    case BufferFetch: return 1;
    case Kill:
    case CompareBranch:
    case Binary:
    case BinaryPresub:
    case Store:
    case RegisterStore:
    case Load:
    case RegisterLoad:
    case MemoryRead:
    case ShareLoad:
    case ShareStore:
    case Barrier: return 2;
    case Ternary:
    case GradientTexture: return 3;
    case EightSource: return 8;
    // kVariable is -1: the category does not fix the count, as for Phi or Merge.
    default: return IROpcode::kVariable;
  }
}

/// A few operations take another shape on some targets.
Category CategoryOn(const TargetTraits& traits, Op op, Category usual) {
  switch (op) {
    case Op::LIT_V: return traits.litHasOneSource ? Category::Unary : usual;
    case Op::PRED_SETE:
    case Op::PRED_SETNE: return traits.twoSourcePredicateSets ? Category::Binary : usual;
    case Op::STORE: return traits.arraysInRegisters ? Category::RegisterStore : usual;
    case Op::LOAD:
      if (traits.arraysInRegisters) return Category::RegisterLoad;
      return traits.loadsThroughFetchUnit ? Category::MemoryRead : usual;
    default: return usual == Category::Derivative && traits.derivativesInAlu ? Category::Binary : usual;
  }
}

// Needs opcode.op and opcode.category already set. Special uses pass through unchanged; only
// PerChannel, and Derivative where the target has made the category Binary, are settled by whether
// the target marks the operation as scalar.
ChannelUse ChannelUseOn(const TargetCompiler& target, const IROpcode& opcode, ChannelUse usual) {
  if (usual == ChannelUse::Derivative && opcode.category == Category::Derivative) return ChannelUse::PerChannel;
  if (usual != ChannelUse::PerChannel && usual != ChannelUse::Derivative) return usual;
  return target.describe(opcode.op).has(OpFlag::Scalar) ? ChannelUse::Scalar : ChannelUse::PerChannel;
}

}  // namespace

OpcodeTable BuildOpcodeTable(const TargetCompiler& target) {
  OpcodeTable table;
  for (int n = 0; n < kOpcodeCount; ++n) {
    const OpcodeRow& row = kOpcodes[n];
    IROpcode& opcode = table[n];
    opcode.op = static_cast<Op>(n);
    opcode.category = CategoryOn(target.traits(), opcode.op, row.category);
    opcode.channelUse = ChannelUseOn(target, opcode, row.channelUse);
    opcode.samplesTexture = row.sampling != Sampling::None;
    // Reads the row's category, not the target's, because a derivative turned into Binary still
    // depends on its neighbours.
    opcode.usesDerivatives = row.sampling == Sampling::Implicit || row.category == Category::Derivative;
    opcode.vectorProduct = row.opClass == OpClass::VectorMul || row.opClass == OpClass::VectorMulAdd;
    // The bool adds one for the texel offset: a Texture fetch that takes one gets 1 + 1 = 2
    // sources. SAMPLEINFO ends up with zero whatever its category.
    const int sources = SourcesOf(opcode.category) + TakesOffsetSource(opcode.op);
    opcode.fixedSources = static_cast<int8_t>(opcode.op == Op::SAMPLEINFO ? 0 : sources);
  }
  return table;
}

const char* OpcodeName(Op op) { return kOpcodes[static_cast<size_t>(op)].name; }

OpClass ClassOf(Op op) { return kOpcodes[static_cast<size_t>(op)].opClass; }

// Compares opcode numbers, so an opcode inserted into the list between the ends of a range becomes
// a select too.
bool IsConditionalSelect(Op op) {
  using enum Op;
  return (op >= CNDE_V && op <= CNDGT_V) || op == IR_CND05_V || (op >= CNDE && op <= CNDGT) ||
         (op >= CNDE_INT && op <= CNDGE_INT) || (op >= CNDE_Y && op <= CNDGE_Y);
}

bool TakesOffsetSource(Op op) { return op >= Op::SAMPLE_CA && op <= Op::FETCH4_CA && op != Op::FETCH4; }

ChannelSet ExtraCoordChannels(Op op) { return ClassRow(ClassOf(op)).extraCoordChannels; }

bool YieldsFloatBool(Op op) { return ClassRow(ClassOf(op)).compareResult == CompareResult::Float; }

bool YieldsIntBool(Op op) { return ClassRow(ClassOf(op)).compareResult == CompareResult::AllBits; }

// The array follows the order of CompareKind. With a NaN operand the inverse is not the negation
// under CompareHolds: Greater and LessEqual both fail on it.
CompareKind InverseOf(CompareKind kind) {
  using enum CompareKind;
  constexpr CompareKind kInverse[] = {NotEqual, Equal,       LessEqual, Less, GreaterEqual,
                                      Greater,  IntNotEqual, IntEqual,  None};
  return kInverse[static_cast<size_t>(kind)];
}

bool CompareHolds(CompareKind kind, float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return kind == CompareKind::NotEqual;
  switch (kind) {
    case CompareKind::Equal: return a == b;
    case CompareKind::NotEqual: return a != b;
    case CompareKind::Greater: return a > b;
    case CompareKind::GreaterEqual: return a >= b;
    case CompareKind::Less: return a < b;
    case CompareKind::LessEqual: return a <= b;
    default: return false;
  }
}

}  // namespace vek::sc
