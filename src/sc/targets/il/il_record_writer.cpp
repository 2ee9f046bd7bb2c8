/*
 * Turns a register-assigned IR graph into IL instruction records and hands them over as one
 * il::Program. The block hooks write the flow control records and pass the blocks' instructions to
 * emitInstructionList, which loads address registers before it dispatches each instruction. For
 * ALU work, recordFor combines a kForms row with setDest and sourceFor, and append then joins the
 * result to the previous record or pushes it. Whatever pushes to records_ directly clears
 * mayMerge_, so that the next record starts afresh. Literals and loop counts gather in pool_ and
 * constants_ while code is written, so writeProgram has to come last. An operation that has no
 * record form ends the compile with UnsupportedOperation.
 */
#include "sc/targets/il/il_record_writer.h"

#include <algorithm>

#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/exports.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using il::Opcode;
using il::RegisterType;

/// How an IR operation is written: its IL opcode and control, and what the record needs changed.
struct RecordForm {
  Opcode opcode = Opcode::Nop;
  il::Control control = 0;
  // recordFor applies the fixup after it has built all sources, so the positions named here are
  // those of the record's sources, in the order of the IR operation.
  enum Fixup : uint8_t { None, SwapFirstTwo, NegateSecond, SwapLastTwo } fixup = None;
};

// One Set or Cmp opcode serves several compares, and the relation in its control tells them apart:
// SETGT and SETGE both become Set, with Greater and GreaterEqual.
constexpr il::Control kEqual = il::CompareControl{il::Relation::Equal};
constexpr il::Control kNotEqual = il::CompareControl{il::Relation::NotEqual};
constexpr il::Control kGreater = il::CompareControl{il::Relation::Greater};
constexpr il::Control kGreaterEqual = il::CompareControl{il::Relation::GreaterEqual};
// What a logarithm, a reciprocal or a reciprocal square root gives for zero. RECIP_CLAMP, RECIP_FF
// and RECIP_IEEE share the opcode Rcp and differ only in this control.
constexpr il::Control kClampZero = il::ZeroControl{il::ZeroMode::FloatMax};
constexpr il::Control kZeroOfZero = il::ZeroControl{il::ZeroMode::Zero};
constexpr il::Control kInfinityOfZero = il::ZeroControl{il::ZeroMode::Infinity};

struct FormRow {
  Op op;
  RecordForm form;
};

// "lt" and "ilt" test the reversed relation, so the greater-than compares exchange their sources; "iadd" subtracts
// with its second source negated; "cmov_logical" takes its first value where the condition is set.
constexpr FormRow kForms[] = {
    {Op::ADD_V, {Opcode::Add}},
    {Op::ADD, {Opcode::Add}},
    {Op::SUB, {Opcode::Sub}},
    {Op::MUL_V, {Opcode::Mul}},
    {Op::MUL, {Opcode::Mul}},
    {Op::MUL_IEEE, {Opcode::Mul, il::kIeeeProducts}},
    {Op::MULADD_V, {Opcode::Mad}},
    {Op::MAD, {Opcode::Mad}},
    {Op::MULADD, {Opcode::Mad}},
    {Op::MULADD_IEEE, {Opcode::Mad, il::kIeeeProducts}},
    {Op::FLOOR_V, {Opcode::RoundNegInf}},
    {Op::FLOOR, {Opcode::RoundNegInf}},
    {Op::CEIL, {Opcode::RoundPlusInf}},
    {Op::RNDNE, {Opcode::RoundNearest}},
    {Op::TRUNC_V, {Opcode::RoundZero}},
    {Op::TRUNC, {Opcode::RoundZero}},
    {Op::FRACT_V, {Opcode::Frc}},
    {Op::FRACT, {Opcode::Frc}},
    {Op::MAX_V, {Opcode::Max}},
    {Op::MAX, {Opcode::Max}},
    {Op::MAX_DX10, {Opcode::Max, il::kNumbersBeatNan}},
    {Op::MIN_V, {Opcode::Min}},
    {Op::MIN, {Opcode::Min}},
    {Op::MIN_DX10, {Opcode::Min, il::kNumbersBeatNan}},
    {Op::DOT3_V, {Opcode::Dp3}},
    {Op::DOT3_IEEE, {Opcode::Dp3, il::kIeeeProducts}},
    {Op::DOT4_V, {Opcode::Dp4}},
    {Op::DOT4_IEEE, {Opcode::Dp4, il::kIeeeProducts}},
    {Op::DOT2ADD_V, {Opcode::Dp2Add}},
    {Op::IR_DP3ADD, {Opcode::Dp3}},
    {Op::DST_V, {Opcode::Dst}},
    {Op::CNDE_V, {Opcode::Cmp, kEqual}},
    {Op::CNDGE_V, {Opcode::Cmp, kGreaterEqual}},
    {Op::CNDGT_V, {Opcode::Cmp, kGreater}},
    {Op::SETE_V, {Opcode::Set, kEqual}},
    {Op::SETGT_V, {Opcode::Set, kGreater}},
    {Op::SETGE_V, {Opcode::Set, kGreaterEqual}},
    {Op::SETNE_V, {Opcode::Set, kNotEqual}},
    {Op::SETE, {Opcode::Set, kEqual}},
    {Op::SETGT, {Opcode::Set, kGreater}},
    {Op::SETGE, {Opcode::Set, kGreaterEqual}},
    {Op::SETE_DX10, {Opcode::Eq}},
    {Op::SETGT_DX10, {Opcode::Lt, 0, RecordForm::SwapFirstTwo}},
    {Op::SETGE_DX10, {Opcode::Ge}},
    {Op::SETNE_DX10, {Opcode::Ne}},
    {Op::MOVA_RND_V, {Opcode::Mova, il::kMovaRounds}},
    {Op::MOVA_RND, {Opcode::Mova, il::kMovaRounds}},
    {Op::MOVA_FLR_V, {Opcode::Mova}},
    {Op::MOVA_FLOOR, {Opcode::Mova}},
    {Op::EXPORT_V, {Opcode::Mov}},
    {Op::MOV_V, {Opcode::Mov}},
    {Op::MOV, {Opcode::Mov}},
    {Op::LIT_V, {Opcode::Lit}},
    {Op::EXP, {Opcode::ExpVec}},
    {Op::LOG_CLAMP, {Opcode::Log, kClampZero}},
    {Op::LOG_IEEE, {Opcode::Log, kInfinityOfZero}},
    {Op::RECIP_CLAMP, {Opcode::Rcp, kClampZero}},
    {Op::RECIP_FF, {Opcode::Rcp, kZeroOfZero}},
    {Op::RECIP_IEEE, {Opcode::Rcp, kInfinityOfZero}},
    {Op::RECIPSQRT_CLAMP, {Opcode::Rsq, kClampZero}},
    {Op::RECIPSQRT_FF, {Opcode::Rsq, kZeroOfZero}},
    {Op::RECIPSQRT_IEEE, {Opcode::Rsq, kInfinityOfZero}},
    {Op::SQRT, {Opcode::SqrtVec}},
    {Op::SIN, {Opcode::SinVec}},
    {Op::COS, {Opcode::CosVec}},
    {Op::ANDi, {Opcode::And}},
    {Op::ORi, {Opcode::IOr}},
    {Op::XORi, {Opcode::IXor}},
    {Op::NOTi, {Opcode::INot}},
    {Op::ADDi, {Opcode::IAdd}},
    {Op::SUBi, {Opcode::IAdd, 0, RecordForm::NegateSecond}},
    {Op::MAXi, {Opcode::IMax}},
    {Op::MINi, {Opcode::IMin}},
    {Op::MAXui, {Opcode::UMax}},
    {Op::MINui, {Opcode::UMin}},
    {Op::SETEi, {Opcode::IEq}},
    {Op::SETGTi, {Opcode::ILt, 0, RecordForm::SwapFirstTwo}},
    {Op::SETGEi, {Opcode::IGe}},
    {Op::SETGTui, {Opcode::ULt, 0, RecordForm::SwapFirstTwo}},
    {Op::SETGEui, {Opcode::UGe}},
    {Op::SETNEi, {Opcode::INe}},
    {Op::FLT_TO_INT, {Opcode::FToI}},
    {Op::FLT_TO_UINT, {Opcode::FToU}},
    {Op::INT_TO_FLT, {Opcode::IToF}},
    {Op::UINT_TO_FLT, {Opcode::UToF}},
    {Op::ASHR_INT, {Opcode::IShr}},
    {Op::LSHR_INT, {Opcode::UShr}},
    {Op::USHR, {Opcode::UShr}},
    {Op::LSHL_INT, {Opcode::IShl}},
    {Op::MULLO_INT, {Opcode::IMul}},
    {Op::MULHI_INT, {Opcode::IMulHigh}},
    {Op::MULLO_UINT, {Opcode::UMul}},
    {Op::MULHI_UINT, {Opcode::UMulHigh}},
    {Op::CNDE_INT, {Opcode::CmovLogical, 0, RecordForm::SwapLastTwo}},
    {Op::UDIV, {Opcode::UDiv}},
    {Op::UMOD, {Opcode::UMod}},
    {Op::UMAD, {Opcode::UMad}},
    {Op::EMIT, {Opcode::Emit}},
    {Op::CUT, {Opcode::Cut}},
    {Op::EMIT_CUT, {Opcode::EmitThenCut}},
};

// An operation without a row gives nullopt, which recordFor and writePerChannel turn into a
// refusal. Adding an operation to the writer therefore starts with a row in kForms.
std::optional<RecordForm> FormOf(Op op) {
  for (const FormRow& row : kForms) {
    if (row.op == op) return row.form;
  }
  return std::nullopt;
}

struct FileRow {
  RegFile file;
  RegisterType type;
};

// Several files can share one record type. ConstByLoop and ConstByAddress both become ConstFloat,
// for example, and it is the relative index that sourceFor adds which keeps them apart from a
// plain FloatConst.
constexpr FileRow kFileTypes[] = {
    {RegFile::Temp, RegisterType::Temp},
    {RegFile::SecondTemp, RegisterType::Temp},
    {RegFile::FloatConst, RegisterType::ConstFloat},
    {RegFile::ConstByLoop, RegisterType::ConstFloat},
    {RegFile::ConstByAddress, RegisterType::ConstFloat},
    {RegFile::BoolConst, RegisterType::ConstBool},
    {RegFile::IntConst, RegisterType::ConstInt},
    {RegFile::Position, RegisterType::Pos},
    {RegFile::PointSize, RegisterType::Sprite},
    {RegFile::Depth, RegisterType::Depth},
    {RegFile::Color, RegisterType::PColor},
    {RegFile::Interpolant, RegisterType::Interp},
    {RegFile::Varying, RegisterType::Interp},
    {RegFile::TexCoord, RegisterType::TexCoord},
    {RegFile::PrimaryColor, RegisterType::PriColor},
    {RegFile::SecondaryColor, RegisterType::SecColor},
    {RegFile::Fog, RegisterType::Fog},
    {RegFile::VertexInput, RegisterType::Vertex},
    {RegFile::VertexByLoop, RegisterType::Vertex},
    {RegFile::VertexIndex, RegisterType::Index},
    {RegFile::Face, RegisterType::Face},
    {RegFile::SpriteCoord, RegisterType::SpriteCoord},
    {RegFile::WindowCoord, RegisterType::WinCoord},
    {RegFile::Barycentric, RegisterType::BarycentricCoord},
    {RegFile::PrimitiveIndex, RegisterType::PrimitiveIndex},
    {RegFile::QuadIndex, RegisterType::QuadIndex},
    {RegFile::Address, RegisterType::Addr},
    {RegFile::ScalarAddress, RegisterType::Addr},
    {RegFile::ClipDistance, RegisterType::Clip},
};

std::optional<RegisterType> TypeOfFile(RegFile file) {
  for (const FileRow& row : kFileTypes) {
    if (row.file == file) return row.type;
  }
  return std::nullopt;
}

/// The outputs share one file: each kind of output starts at its own number there.
struct OutputBase {
  RegisterType type;
  // The row covers base up to base + count - 1 in the shared file: PriColor, with base 3 and count
  // 2, holds numbers 3 and 4.
  int base;
  int count;
};

// TexCoord and Interp overlap on numbers 8 to 15, so the way back from a number is decided by row
// order: 11 reads as TexCoord 3, because that row comes first.
constexpr OutputBase kOutputBases[] = {
    {RegisterType::Fog, 1, 1},      {RegisterType::Sprite, 2, 1},   {RegisterType::PriColor, 3, 2},
    {RegisterType::SecColor, 5, 2}, {RegisterType::TexCoord, 8, 8}, {RegisterType::Interp, 8, 8},
    {RegisterType::Pos, 99, 1},
};

// Codes below kChannels name a channel and map straight across. Of the rest, kOne gives One and
// any other code gives Zero.
il::Select SelectOf(int code) {
  if (code < kChannels) return static_cast<il::Select>(code);
  return code == Swizzle::kOne ? il::Select::One : il::Select::Zero;
}

constexpr il::Shift ShiftOf(int shift) {
  switch (shift) {
    case 1: return il::Shift::Times2;
    case 2: return il::Shift::Times4;
    case 3: return il::Shift::Times8;
    case -1: return il::Shift::Half;
    case -2: return il::Shift::Quarter;
    case -3: return il::Shift::Eighth;
    default: return il::Shift::None;
  }
}

// The integer equality shares Equal with the float one. The default covers both kinds of
// inequality, so a new compare kind needs its own case or it will be written as NotEqual.
il::Relation RelationOf(CompareKind kind) {
  switch (kind) {
    case CompareKind::Equal:
    case CompareKind::IntEqual: return il::Relation::Equal;
    case CompareKind::Greater: return il::Relation::Greater;
    case CompareKind::GreaterEqual: return il::Relation::GreaterEqual;
    case CompareKind::Less: return il::Relation::Less;
    case CompareKind::LessEqual: return il::Relation::LessEqual;
    default: return il::Relation::NotEqual;
  }
}

/// Reads 0.0 in every component.
il::Source ZeroForm() {
  // The register is a placeholder: with each select at Zero, nothing of temporary 0 reaches the
  // operation.
  il::Source source = il::Temp(0);
  source.swizzle.fill(il::Select::Zero);
  return source;
}

// Both conditions count: a literal constant whose destination lies in another file, such as an
// ordinary constant register, is read by sourceFor as a register and not through the literal pool.
bool IsLiteralDefinition(const IRInst& def) {
  return def.isLiteralConst() && (def.dest.file == RegFile::Literal || def.dest.file == RegFile::IntLiteral ||
                                  def.dest.file == RegFile::FloatLiteral || def.dest.file == RegFile::InlineConst ||
                                  def.dest.file == RegFile::CachedConst);
}

/// The position of the source's swizzle that a scalar operation reads it at.
constexpr int kScalarReadPosition[] = {kW, kX, kZ};

// Compares type and number but not channels, so a read of r1.w counts as a read of r1 even where
// only r1.x is written.
bool ReadsRegister(const il::Source& source, const il::Register& reg) {
  return source.reg.type == reg.type && source.reg.number == reg.number;
}

/// Whether `record` may join `into`: the two differ only in the selects of the channel that `record` writes, which
/// `into` does not write.
bool MayJoin(const il::Instruction& into, const il::Instruction& record) {
  // Only lanewise operations compute a channel from the same channel of their sources. A dot
  // product reads several channels for one result, so its selects can't be divided among the
  // written channels.
  if (il::Info(record.opcode).kind != il::OpcodeKind::Lanewise) return false;
  if (into.dest.maskOf(il::WriteMode::Write) & record.dest.maskOf(il::WriteMode::Write)) return false;
  il::Instruction left = into, right = record;
  // With write modes and swizzles blanked, the comparison covers all the rest: opcode, control,
  // saturate, shift, destination register, and the sources' registers, negation and absolute
  // value. "add r1.x, r2.x, r3.x" and "add r1.y, r2.z, r3.y" pass; a negated r3 in just one of
  // them fails.
  left.dest.modes = right.dest.modes = {};
  for (size_t i = 0; i < left.source.size(); ++i) left.source[i].swizzle = right.source[i].swizzle = {};
  return left == right;
}

// Takes over, for each channel that the record writes, its write mode and that channel's select in
// every source. Joining "mov r1.y, r2.z" into "mov r1.x, r2.x" gives r1.xy with the selects x and
// z. MayJoin must have accepted the pair, since nothing is checked here.
void Join(il::Instruction& into, const il::Instruction& record) {
  for (int c = 0; c < kChannels; ++c) {
    if (record.dest.modes[c] != il::WriteMode::Write) continue;
    into.dest.modes[c] = il::WriteMode::Write;
    for (size_t i = 0; i < into.source.size(); ++i) into.source[i].swizzle[c] = record.source[i].swizzle[c];
  }
}

}  // namespace

// Maps a typed output to its number in the shared file: SecColor 1 becomes 6. A type without a
// row, or a number outside the row's count such as TexCoord 8, gives nullopt, and setDest then
// refuses the program.
std::optional<int> RecordOutputNumber(RegisterType type, int number) {
  for (const OutputBase& row : kOutputBases) {
    if (row.type == type && number >= 0 && number < row.count) return row.base + number;
  }
  return std::nullopt;
}

// The way back from RecordOutputNumber. Numbers that no row covers, such as 0 or 7, give nullopt,
// and a number from 8 to 15 comes back as TexCoord even if it was made from Interp.
std::optional<il::Register> RecordOutputRegister(int number) {
  for (const OutputBase& row : kOutputBases) {
    if (number >= row.base && number < row.base + row.count) return il::Register{row.type, number - row.base};
  }
  return std::nullopt;
}

IlRecordWriter::IlRecordWriter(EmitContext& emit)
    : ShaderAssembler(emit),
      graph_(emit.graph),
      records_(emit.context.irArena()),
      constants_(emit.context.irArena()),
      pool_(emit.context.irArena()) {}

// Callers use an optional right after "if (!x) refuse();", so they depend on this not returning.
[[noreturn]] void IlRecordWriter::refuse() const { emit_.context.raiseError(CompileError::UnsupportedOperation); }

// Finds or adds one 32-bit value and returns its literal register and channel. Values are compared
// as bits, so 0.0 and -0.0 are different entries, while a float and an integer with equal bits
// share one.
std::pair<int, int> IlRecordWriter::poolLiteral(uint32_t bits) {
  for (size_t n = 0; n < pool_.size(); ++n) {
    // Only the newest node can still have free channels, and poolUsed_ counts its taken ones. Its
    // free channels must not match, because a later value may overwrite them.
    const int used = n + 1 == pool_.size() ? poolUsed_ : kChannels;
    for (int c = 0; c < used; ++c) {
      if (pool_[n].bits[c] == bits) return {pool_[n].reg, c};
    }
  }
  // A full newest node opens another. This branch also has to make the first node, so while the
  // pool is empty poolUsed_ must equal kChannels; otherwise back() below would have no element.
  if (poolUsed_ == kChannels) {
    pool_.push_back({kFirstLiteralRecordRegister + static_cast<int>(pool_.size())});
    poolUsed_ = 0;
  }
  pool_.back().bits[poolUsed_] = bits;
  return {pool_.back().reg, poolUsed_++};
}

// Gives one register that holds all the values, because a source names a single register and its
// swizzle can pick only among that register's channels. Empty entries are ignored and duplicates
// count once, so there are at most four values to place.
int IlRecordWriter::poolVector(const std::array<std::optional<uint32_t>, 4>& values) {
  std::vector<uint32_t> wanted;
  for (const std::optional<uint32_t>& value : values) {
    if (value && std::find(wanted.begin(), wanted.end(), *value) == wanted.end()) wanted.push_back(*value);
  }
  // A single value fits in any node with a free channel, so it takes the simpler path and doesn't
  // open a node needlessly.
  if (wanted.size() == 1) return poolLiteral(wanted[0]).first;
  const auto holds = [&](size_t n, uint32_t bits) {
    const auto used = pool_[n].bits.begin() + (n + 1 == pool_.size() ? poolUsed_ : kChannels);
    return std::find(pool_[n].bits.begin(), used, bits) != used;
  };
  // Any node that already holds every value will do, and this costs no new channel.
  for (size_t n = 0; n < pool_.size(); ++n) {
    if (std::all_of(wanted.begin(), wanted.end(), [&](uint32_t bits) { return holds(n, bits); })) return pool_[n].reg;
  }
  // What the newest node lacks goes into its free channels when it all fits there; else the values take a new node.
  std::vector<uint32_t> missing = wanted;
  if (!pool_.empty()) std::erase_if(missing, [&](uint32_t bits) { return holds(pool_.size() - 1, bits); });
  // If the newest node holds A and B, a request for B, C and D lacks two values; 2 + 2 fits, and
  // the node is filled up. A request for C, D and E lacks three; 2 + 3 doesn't fit, so all three
  // go into a new node and the old one gets no further values.
  if (pool_.empty() || poolUsed_ + std::ssize(missing) > kChannels) {
    pool_.push_back({kFirstLiteralRecordRegister + static_cast<int>(pool_.size())});
    poolUsed_ = 0;
    missing = wanted;
  }
  for (uint32_t bits : missing) pool_.back().bits[poolUsed_++] = bits;
  return pool_.back().reg;
}

// The register must come from this pool and hold the value. Node n has register
// kFirstLiteralRecordRegister + n, hence the subtraction. Searching all four channels is enough,
// since taken channels precede free ones and the first match is thus a taken one.
int IlRecordWriter::poolChannelOf(int reg, uint32_t bits) const {
  const PoolNode& node = pool_[static_cast<size_t>(reg - kFirstLiteralRecordRegister)];
  return static_cast<int>(std::find(node.bits.begin(), node.bits.end(), bits) - node.bits.begin());
}

// Gives each position an inline 0.0 or 1.0 where it can and puts the remaining values together
// into one pool register. A negated -1.0 becomes the select One and takes no pool space; a negated
// 2.0 is pooled as -2.0.
void IlRecordWriter::readLiteral(il::Source& source, const IRInst& def, const IROperand& operand) {
  // A float's negation goes into the value; the record then reads it as it stands.
  const auto valueAt = [&](int position) -> std::optional<uint32_t> {
    const int code = operand.swizzle[position];
    if (code >= kChannels) return std::nullopt;
    const Literal value = def.literal()[code];
    if (value.type == LiteralType::Float) return operand.applyModifiers(value.bits);
    return value.bits;
  };
  const auto isFloat = [&](int position) {
    const int code = operand.swizzle[position];
    return code < kChannels && def.literal()[code].type == LiteralType::Float;
  };
  const bool anyFloat = isFloat(kX) || isFloat(kY) || isFloat(kZ) || isFloat(kW);
  // The modifiers are already folded into the float values, so leaving them on the source would
  // apply them a second time. If no position reads a float, the source keeps its modifiers.
  if (anyFloat) {
    source.negate = 0;
    source.absolute = false;
  }
  source.reg = {RegisterType::Literal, 0};
  const auto inlineSelect = [&](int position) -> std::optional<il::Select> {
    const std::optional<uint32_t> bits = valueAt(position);
    // No value means that the swizzle itself asks for a constant at this position, which a select
    // can express directly.
    if (!bits) return SelectOf(operand.swizzle[position]);
    if (!isFloat(position)) return std::nullopt;
    // The test is on bits, so -0.0 isn't taken for 0.0 and goes to the pool with its sign.
    if (*bits == std::bit_cast<uint32_t>(0.0f)) return il::Select::Zero;
    if (*bits == std::bit_cast<uint32_t>(1.0f)) return il::Select::One;
    return std::nullopt;
  };
  std::array<std::optional<uint32_t>, 4> pooled{};
  bool needsPool = false;
  for (int p = 0; p < kChannels; ++p) {
    if (inlineSelect(p)) continue;
    pooled[p] = valueAt(p);
    needsPool = true;
  }
  // All pooled positions are placed in one call, so that they land in the same register. When
  // every position is inline, the register is never read and temporary 0 merely fills the field.
  source.reg = needsPool ? il::Register{RegisterType::Literal, poolVector(pooled)} : il::Temp(0);
  for (int p = 0; p < kChannels; ++p)
    source.swizzle[p] =
        pooled[p] ? static_cast<il::Select>(poolChannelOf(source.reg.number, *pooled[p])) : *inlineSelect(p);
}

// Builds the record's view of source i, counted from 1. An undefined value reads as 0.0, a literal
// goes through readLiteral, and anything else is a register whose file must have a row in
// kFileTypes. For a constant read by address, loadAddresses must already have run for this same
// instruction.
il::Source IlRecordWriter::sourceFor(IRInst& inst, int i) {
  const IROperand& operand = inst.source(i);
  IRInst* def = operand.def();
  il::Source source;
  const bool scalar = inst.desc().has(OpFlag::Scalar);
  for (int p = 0; p < kChannels; ++p) {
    // A scalar operation reads one position, which depends on the source: w for the first, x for
    // the second, z for the third. Its select is repeated in all four places, so the value is
    // there whichever channel is written.
    const int code = scalar ? operand.swizzle[kScalarReadPosition[std::min(i, 3) - 1]] : operand.swizzle[p];
    source.swizzle[p] = SelectOf(code);
  }
  source.negate = operand.neg ? il::kMaskXYZW : 0;
  source.absolute = operand.abs;
  if (!def || def->is(Category::Undefined)) return ZeroForm();
  if (IsLiteralDefinition(*def)) {
    IROperand read = operand;
    if (scalar) read.swizzle = Swizzle::replicate(operand.swizzle[kScalarReadPosition[std::min(i, 3) - 1]]);
    readLiteral(source, *def, read);
    return source;
  }
  const std::optional<RegisterType> type = TypeOfFile(def->dest.file);
  if (!type) refuse();
  source.reg.type = *type;
  switch (def->dest.file) {
    case RegFile::Temp:
    case RegFile::SecondTemp: source.reg.number = MapDestToPhysicalRegister(*def); break;
    case RegFile::ConstByAddress: {
      // The slot in addressLoads_ is the component of the address register that holds the index: a
      // definition in slot 1 is read through y. The tag supplies the fixed part of the constant's
      // number.
      const auto loaded = std::find(addressLoads_.begin(), addressLoads_.end(), def);
      if (loaded == addressLoads_.end()) emit_.context.raiseError(CompileError::Internal);
      source.reg.number = def->dest.tag;
      source.reg.relative = il::RelativeIndex{.component = static_cast<il::Select>(loaded - addressLoads_.begin())};
      break;
    }
    case RegFile::ConstByLoop:
    case RegFile::VertexByLoop:
      source.reg.number = def->dest.tag;
      source.reg.relative = il::RelativeIndex{.from = il::RelativeIndex::From::LoopCounter};
      break;
    default: source.reg.number = def->dest.number; break;
  }
  return source;
}

// Fills in the destination for channel c alone, or for all written channels when c is negative.
// Channels not written are kept, so the register's other values survive.
void IlRecordWriter::setDest(il::Instruction& record, IRInst& inst, int c) {
  record.dest.modes.fill(il::WriteMode::Keep);
  if (c >= 0) {
    record.dest.modes[c] = il::WriteMode::Write;
  } else {
    for (int w : inst.writtenChannels()) record.dest.modes[w] = il::WriteMode::Write;
  }
  record.dest.saturate = inst.clamp;
  record.dest.shift = ShiftOf(inst.resultShift);
  // An export goes to the shared output file under the number that RecordOutputNumber gives:
  // position 0 becomes VOutput 99. It returns early because the instruction's own destination
  // register isn't used then.
  if (WritesExportRegister(inst)) {
    const std::optional<RegisterType> type = TypeOfFile(inst.io().file);
    const std::optional<int> number = type ? RecordOutputNumber(*type, inst.io().number) : std::nullopt;
    if (!number) refuse();
    record.dest.reg = {RegisterType::VOutput, *number};
    return;
  }
  const std::optional<RegisterType> type = TypeOfFile(inst.dest.file);
  if (!type) refuse();
  record.dest.reg.type = *type;
  // The records know one address register, so its number is fixed at 0, and only the channels tell
  // the indices in it apart.
  record.dest.reg.number = *type == RegisterType::Addr ? 0 : MapDestToPhysicalRegister(inst);
}

il::Instruction IlRecordWriter::recordFor(IRInst& inst, int c) {
  const std::optional<RecordForm> form = FormOf(inst.op());
  if (!form) refuse();
  il::Instruction record;
  record.opcode = form->opcode;
  record.control = form->control;
  setDest(record, inst, c);
  // The opcode can take fewer sources than the IR operation has. IR_DP3ADD is written as Dp3,
  // which leaves its third source for the add that writePerChannel appends.
  const int sources = std::min<int>(il::Info(form->opcode).sourceCount, inst.numSources());
  for (int i = 1; i <= sources; ++i) record.source[i - 1] = sourceFor(inst, i);
  // With numbers: SETGTi of 5 and 3 becomes "ilt 3, 5", and SUBi of 7 and 3 becomes "iadd 7, -3".
  // The negation is toggled and not set, since the second source may be negated already and must
  // then be read plainly.
  switch (form->fixup) {
    case RecordForm::SwapFirstTwo: std::swap(record.source[0], record.source[1]); break;
    case RecordForm::NegateSecond: record.source[1].negate ^= il::kMaskXYZW; break;
    case RecordForm::SwapLastTwo: std::swap(record.source[1], record.source[2]); break;
    case RecordForm::None: break;
  }
  return record;
}

/// A record of another instruction joins the one before only when it reads nothing that the one before writes.
bool IlRecordWriter::mergeIntoPrevious(const il::Instruction& record) {
  // mayMerge_ is clear after any record that was pushed directly, such as flow control or an
  // address load, so nothing joins across one.
  if (!mayMerge_ || records_.empty() || !MayJoin(records_.back(), record)) return false;
  // MayJoin has shown that both records write the same register, so this finds reads of what the
  // previous one writes. After "add r1.x, r1.x, r2.x", the record "add r1.y, r1.x, r2.y" needs the
  // new r1.x; in a joined record it would read the old one.
  for (const il::Source& source : record.sources()) {
    if (ReadsRegister(source, record.dest.reg)) return false;
  }
  Join(records_.back(), record);
  return true;
}

// The one place that allows merging again: the record pushed here is an ordinary one, which the
// next may extend.
void IlRecordWriter::append(il::Instruction record) {
  if (mergeIntoPrevious(record)) return;
  records_.push_back(std::move(record));
  mayMerge_ = true;
}

/// The channels of one instruction read its sources before any of them is written, so they become one record; an
/// operation that gives one value to every channel is written whole.
void IlRecordWriter::writePerChannel(IRInst& inst) {
  const std::optional<RecordForm> form = FormOf(inst.op());
  if (!form) refuse();
  // One value goes to every written channel here, so there is nothing to build channel by channel.
  if (il::Info(form->opcode).kind != il::OpcodeKind::Lanewise) {
    writeWhole(inst);
  } else {
    std::optional<il::Instruction> joined;
    for (int c : inst.writtenChannels()) {
      il::Instruction record = recordFor(inst, c);
      if (!joined) {
        joined = std::move(record);
      } else if (MayJoin(*joined, record)) {
        Join(*joined, record);
      } else {
        // The channels of one instruction share everything but their selects, so a failed join
        // means a broken assumption in the writer and not an unsupported program.
        emit_.context.raiseError(CompileError::Internal);
      }
    }
    if (joined) append(std::move(*joined));
  }
  if (!inst.is(Op::IR_DP3ADD)) return;
  // The dot product is in place; each written channel adds the third source's w to it.
  il::Instruction add;
  add.opcode = Opcode::Add;
  setDest(add, inst, -1);
  // Reads back the dot product that was just written, so this record must directly follow that
  // one. It is pushed without append to keep it separate.
  add.source[0] = add.dest.reg;
  add.source[1] = sourceFor(inst, 3);
  add.source[1].swizzle.fill(add.source[1].swizzle[kW]);
  mayMerge_ = false;
  records_.push_back(std::move(add));
}

void IlRecordWriter::writeWhole(IRInst& inst) { append(recordFor(inst, -1)); }

void IlRecordWriter::emitAlu(IRInst& inst) {
  // An instruction that writes no channel has no result and is dropped. The three geometry
  // operations write none either but act by themselves, so they must get past this test.
  if (inst.writtenChannels().empty() && !inst.is(Op::EMIT, Op::CUT, Op::EMIT_CUT)) return;
  switch (inst.desc().group) {
    case OpGroup::Fog: return writeWhole(inst);
    case OpGroup::Ordinary:
    case OpGroup::Dot2Add:
    case OpGroup::Dot3:
    case OpGroup::Reduction:
    case OpGroup::ScalarOnly:
    case OpGroup::Dot3Add:
      // These three have rows in kForms, which is why the optional can be read unchecked.
      if (inst.is(Op::EMIT, Op::CUT, Op::EMIT_CUT)) return writeControl(FormOf(inst.op())->opcode);
      return writePerChannel(inst);
    default: refuse();
  }
}

/// An element of an array of temporaries, at the index that source i gives: a known one, or a register's.
il::Register IlRecordWriter::arrayElement(IRInst& inst, int i, int array) {
  il::Register element{RegisterType::IndexedTemp, array};
  const IROperand& index = inst.source(i);
  const IRInst* def = index.def();
  const int component = index.swizzle[kX];
  // The index has to be a real channel of a defined value; a constant select or a missing
  // definition is refused.
  if (!def || component >= kChannels) refuse();
  // A literal index is stored as the element number itself. For an index in a temporary the
  // element is 0 and the whole index comes from the register at run time.
  if (def->isLiteralConst()) {
    element.element = def->literal()[component].bits;
    return element;
  }
  if (def->dest.file != RegFile::Temp) refuse();
  element.element = 0;
  element.relative = il::RelativeIndex{.from = il::RelativeIndex::From::Temp,
                                       .number = static_cast<uint16_t>(MapDestToPhysicalRegister(*def)),
                                       .component = static_cast<il::Select>(component)};
  return element;
}

void IlRecordWriter::emitStore(IRInst& inst) {
  il::Instruction record;
  record.opcode = Opcode::Mov;
  record.dest.reg = arrayElement(inst, 2, inst.dest.number);
  // A store without a write mask is taken to write all four channels.
  const ChannelSet written = inst.writtenChannels().empty() ? ChannelSet::all() : inst.writtenChannels();
  record.dest.modes.fill(il::WriteMode::Keep);
  for (int c : written) record.dest.modes[c] = il::WriteMode::Write;
  record.source[0] = sourceFor(inst, 1);
  records_.push_back(std::move(record));
  mayMerge_ = false;
}

// Source 1 names the array, through a definition in the scratch file, and source 2 gives the
// index. The record is a move from the array element to the ordinary destination.
void IlRecordWriter::emitLoad(IRInst& inst) {
  const IRInst* memory = inst.sourceDef(1);
  if (!memory || memory->dest.file != RegFile::Scratch) refuse();
  il::Instruction record;
  record.opcode = Opcode::Mov;
  setDest(record, inst, -1);
  record.source[0] = arrayElement(inst, 2, memory->dest.number);
  records_.push_back(std::move(record));
  mayMerge_ = false;
}

void IlRecordWriter::emitTexture(IRInst&) { refuse(); }
void IlRecordWriter::emitVertexFetch(IRInst&) { refuse(); }

void IlRecordWriter::emitInstructionList(IRBlock& block) {
  const InstRange range = block.instructions();
  for (IRInst* inst = range.begin() == range.end() ? nullptr : *range.begin(); inst && !inst->isMarker();
       inst = inst->next()) {
    // Phis and branches yield no record of their own here: the block hooks write the flow control.
    if (!inst->isLive() || !HasCode(*inst) || inst->isPhi() || inst->isBranch()) continue;
    // A partial write must find the channels that it keeps in its own register.
    inst = FixGroupPartialWrites(emit_, inst);
    if (inst->is(Category::MemoryRead)) refuse();
    // Must come before dispatch, because sourceFor looks up the address component in
    // addressLoads_. Any instruction that FixGroupPartialWrites puts in place is the one to load
    // for, so it must also come after that call.
    loadAddresses(*inst);
    dispatch(*inst);
  }
}

/// Each index that the instruction reads constants through goes into its own channel of the address register.
void IlRecordWriter::loadAddresses(IRInst& inst) {
  // The slots hold for one instruction only. Two sources that share an index definition share a
  // slot; with two different ones, the first is loaded into x and the second into y. An
  // instruction with more distinct indices than slots is refused.
  addressLoads_.fill(nullptr);
  for (int i = 1; i <= inst.numSources(); ++i) {
    IRInst* def = inst.sourceDef(i);
    if (!def || def->dest.file != RegFile::ConstByAddress) continue;
    const auto end = addressLoads_.end();
    if (std::find(addressLoads_.begin(), end, def) != end) continue;
    const auto free = std::find(addressLoads_.begin(), end, nullptr);
    if (free == end) refuse();
    *free = def;
    il::Instruction load;
    load.opcode = Opcode::Mova;
    load.dest.reg = {RegisterType::Addr, 0};
    load.dest.modes.fill(il::WriteMode::Keep);
    load.dest.modes[static_cast<size_t>(free - addressLoads_.begin())] = il::WriteMode::Write;
    // The index is the first source of the constant's definition, read at its x position.
    // Spreading that select delivers it to whichever address channel is written.
    load.source[0] = sourceFor(*def, 1);
    load.source[0].swizzle.fill(load.source[0].swizzle[kX]);
    records_.push_back(std::move(load));
    mayMerge_ = false;
  }
}

void IlRecordWriter::writeControl(Opcode opcode) {
  il::Instruction record;
  record.opcode = opcode;
  records_.push_back(std::move(record));
  // Later code must not join a record from before this point, as the two may run under different
  // conditions.
  mayMerge_ = false;
}

/// The condition compares its first source with its second, or with zero when it has one.
void IlRecordWriter::writeCondition(const IRInst& condition, Opcode opcode) {
  il::Instruction record;
  record.opcode = opcode;
  // The relation comes from the instruction's compare kind and not from its opcode, so IfC, BreakC
  // and ContinueC can all share this method. The values compared must already have been written,
  // which is why callers emit the header's instructions first.
  record.control = il::CompareControl{RelationOf(condition.compareKind)};
  IRInst& test = const_cast<IRInst&>(condition);
  record.source[0] = sourceFor(test, 1);
  record.source[1] = condition.numSources() >= 2 ? sourceFor(test, 2) : ZeroForm();
  for (il::Source& source : std::span(record.source).first(2)) {
    if (source.reg.type != RegisterType::Literal && source.reg != il::Temp(0)) source.swizzle.fill(source.swizzle[kX]);
  }
  records_.push_back(std::move(record));
  mayMerge_ = false;
}

void IlRecordWriter::emitIfHeader(IfHeaderBlock& header) {
  emitInstructionList(header);
  writeCondition(*header.condition, Opcode::IfC);
}

void IlRecordWriter::emitIfFooter(IfFooterBlock& footer) {
  // The footer's instructions run after either arm, so the if has to be closed before them.
  writeControl(Opcode::EndIf);
  emitInstructionList(footer);
}

void IlRecordWriter::writeStaticIf(int constant) {
  il::Instruction record;
  record.opcode = Opcode::IfNz;
  record.source[0] = il::Register{RegisterType::ConstBool, constant};
  records_.push_back(std::move(record));
  mayMerge_ = false;
}

/// A static if that runs its first arm where the boolean constant is clear puts that arm behind an else; its second
/// arm then takes an if of its own on the same constant, which nothing changes while the program runs.
int IlRecordWriter::emitStaticBranch(bool skipWhen, int constant) {
  // With skipWhen set, the records so far read "if_nz b, else", and the first arm that follows
  // runs where b is clear. The entry in staticIfs_ tells emitElse and emitIfFooterS which shape
  // was opened; the result is its index.
  writeStaticIf(constant);
  if (skipWhen) writeControl(Opcode::Else);
  staticIfs_.push_back({constant, skipWhen});
  return static_cast<int>(staticIfs_.size()) - 1;
}

void IlRecordWriter::emitElse(IfHeaderBlock& header) {
  // Ordinary ifs and static ifs in the usual order need just an else. In the reversed shape the
  // else is already used, so the sequence becomes "if_nz b, else, first arm, endif, if_nz b,
  // second arm, endif".
  if (!header.isStatic() || !staticIfs_.back().runsWhenClear) return writeControl(Opcode::Else);
  writeControl(Opcode::EndIf);
  writeStaticIf(staticIfs_.back().constant);
  // Remembers the record count right after the second if, so that the footer can tell whether the
  // second arm added anything.
  staticIfs_.back().reopenedAt = records_.size();
}

/// A second if with nothing in it goes again.
void IlRecordWriter::emitIfFooterS(IfFooterBlock&) {
  // An equal count means that the second arm is empty: its if is the last record and is removed,
  // and the endif before it already closes the first. The count is reliable because writeStaticIf
  // clears mayMerge_, so the arm's first record can't vanish into an earlier one.
  if (staticIfs_.back().reopenedAt == records_.size()) {
    records_.pop_back();
  } else {
    writeControl(Opcode::EndIf);
  }
  staticIfs_.pop_back();
  emit_.staticBranches.pop_back();
}

void IlRecordWriter::emitLoopHeader(LoopHeaderBlock& header) {
  // These instructions stand ahead of the loop record, so they run once, before the first pass.
  emitInstructionList(header);
  il::Instruction record;
  // A while loop has no count and ends through its breaks. The other forms read an integer
  // constant register, whose definition may have to travel with the records.
  if (header.form == LoopForm::While) {
    record.opcode = Opcode::WhileLoop;
  } else {
    record.opcode = Opcode::Loop;
    record.control = header.form == LoopForm::Repeat ? il::kLoopRepeats : 0;
    record.source[0] = il::Register{RegisterType::ConstInt, header.loopStartRegister()};
    defineMadeConstant(header.start->sourceDef(1));
  }
  records_.push_back(std::move(record));
  mayMerge_ = false;
}

/// A count that the compiler put in a register that the program left free is known only to the records: they define
/// it, ahead of the code.
void IlRecordWriter::defineMadeConstant(const IRInst* count) {
  // Only a literal count qualifies. The range test comes first because it guards the lookup in
  // freeIntConstants, and a register that isn't marked free there gets no definition.
  if (!count || !count->isLiteralConst() || count->dest.file != RegFile::IntLiteral) return;
  const int number = count->dest.number;
  if (number < 0 || number >= kConstantPoolSize || !emit_.context.input().freeIntConstants.test(number)) return;
  const il::Register reg{RegisterType::ConstInt, number};
  // Loops that share a count register need one definition between them.
  if (std::any_of(constants_.begin(), constants_.end(),
                  [&](const il::Instruction& def) { return def.dest.reg == reg; }))
    return;
  il::Instruction def;
  def.opcode = Opcode::Def;
  def.dest = reg;
  for (const Literal& value : count->literal()) def.words.push_back(value.bits);
  constants_.push_back(std::move(def));
}

void IlRecordWriter::emitLoopFooter(LoopFooterBlock& footer) { emitInstructionList(footer); }

void IlRecordWriter::emitPostLoopFooter(PostLoopFooterBlock& footer) {
  // The loop closes first, so that the instructions of this block run once after it and not on
  // each pass.
  writeControl(Opcode::EndLoop);
  emitInstructionList(footer);
}

void IlRecordWriter::emitBreak(JumpBlock& jump) {
  emitInstructionList(jump);
  writeControl(Opcode::Break);
}

/// A continue leaves for the end of the loop, past the footer, which the continue's edge runs in the graph: the
/// footer's code goes in front of it too.
void IlRecordWriter::emitContinue(JumpBlock& jump) {
  // The loop's footer is thus written once for each such continue and again by emitLoopFooter at
  // the end of the body.
  emitInstructionList(jump);
  if (jump.loop && jump.loop->footer) emitInstructionList(*jump.loop->footer);
  writeControl(Opcode::Continue);
}

/// An if that only breaks or continues becomes one conditional jump on its condition.
bool IlRecordWriter::emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) {
  // A false result comes before anything is written, so the caller can still emit the if in its
  // ordinary form. The jump block must be empty, as a conditional jump has no room for
  // instructions, and a static if has no compare to use.
  if (header.firstArm != &jump || !jump.isEmpty() || header.isStatic()) return false;
  // A footer with code has to run before the continue, and only where the condition holds, which a
  // single conditional jump can't express.
  if (jump.is(BlockKind::Continue) && jump.loop && jump.loop->footer && !jump.loop->footer->isEmpty()) return false;
  emitInstructionList(header);
  writeCondition(*header.condition, jump.is(BlockKind::Continue) ? Opcode::ContinueC : Opcode::BreakC);
  return true;
}

void IlRecordWriter::writeProgram(ShaderCompileOutput& output) {
  il::Program program;
  // Every program that isn't a pixel program is marked as a vertex one.
  program.stage = graph_.isPixel() ? il::Stage::Fragment : il::Stage::Vertex;
  program.instructions.reserve(constants_.size() + pool_.size() + records_.size());
  // Integer constants and pooled literals go ahead of the code that reads them. The pool is
  // complete only now, because any instruction may have added to it.
  for (il::Instruction& def : constants_) program.instructions.push_back(std::move(def));
  for (const PoolNode& node : pool_) {
    il::Instruction literal;
    literal.opcode = Opcode::DefLiteral;
    literal.dest = il::Register{RegisterType::Literal, node.reg};
    // All four words are written, including channels of a node that no value took.
    literal.words.assign(node.bits.begin(), node.bits.end());
    program.instructions.push_back(std::move(literal));
  }
  for (il::Instruction& record : records_) program.instructions.push_back(std::move(record));
  records_.clear();
  constants_.clear();
  output.record = std::move(program);
}

}  // namespace vek::sc
