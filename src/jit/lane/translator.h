// The lane translator: it turns a stage's IL instructions into instruction records for code that runs four vertices
// at once, one vertex per lane of a vector register, and one IL component per register.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "il/opcode.h"
#include "jit/fetch_format.h"
#include "jit/jit_instruction.h"
#include "jit/jit_memory.h"
#include "jit/lane/lane_registers.h"
#include "jit/x86/constant_pool.h"
#include "jit/x86/x86_emitter.h"

namespace vek::jit {

struct JitStageProgram;
struct JitTranslator;

using LaneHandler = void (*)(JitTranslator& t, const IlInstruction& instruction);
using FetchGenerator = void (*)(JitTranslator& t, const AttribFetch& input);
using OutputWriter = void (*)(JitTranslator& t, const JitOutputRecord& output);

/// The operation generators of a template set, by slot.
enum class OpGenerator : uint8_t {
  Prologue,
  Epilogue,
  VectorOutput,
  ColorOutput,
  ScalarGather,
  ScalarBroadcast,
  VectorGather,
  AddressLoad,
  ExponentSplit,
  LogarithmSplit,
  Reciprocal,
  ReciprocalSqrt,
  Fraction,
  CompareMask,
  BatchStep,
  MatrixFast,
  LaneMaskToGpr,
  SwizzleSelect,
  kCount,
};

/// Where a routine's output goes, which the stage being built decides.
enum class OutputMode : uint8_t {
  /// The whole staged group is copied on.
  CopyGroup = 0,
  Neither = 1,
  /// Only the vertices that assembly flagged are copied.
  Indexed = 2,
  /// Every output slot advances by a group in place.
  InPlace = 8,
};

/// The generators of one template set: what differs between processor generations.
struct GeneratorSet {
  std::array<FetchGenerator, kVertexFetchFormatCount> fetch{};
  // Each operation generator has its own arguments; the set names them one by one.
  void (*prologue)(JitTranslator& t) = nullptr;
  /// The answer is the label that the group step's skip branch must reach; 0 when there is none.
  uint16_t (*epilogue)(JitTranslator& t, std::span<const uint8_t> advancedSlots) = nullptr;
  void (*vectorOutput)(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) = nullptr;
  void (*colorOutput)(JitTranslator& t, const JitOutputRecord& output, std::array<LaneOperand, 4>& xyzw) = nullptr;
  /// Loads one constant component and repeats it in every lane of `into`.
  void (*scalarBroadcast)(JitTranslator& t, LaneOperand& into, x86::Operand from) = nullptr;
  /// Turns each lane of `value` into an address-register value in place: its floor (of the value plus a half when
  /// it rounds) as a clamped integer.
  void (*addressLoad)(JitTranslator& t, LaneOperand& value, bool rounds) = nullptr;
  /// `value` becomes 2^floor(value), its exponent clamped to [-127, 127], and `fraction` value - floor(value).
  void (*exponentSplit)(JitTranslator& t, LaneOperand& value, LaneOperand& fraction) = nullptr;
  /// Of a magnitude that is neither zero, denormal nor special: `value` becomes its unbiased exponent as a float and
  /// `mantissa` the mantissa with the exponent of 1.0.
  void (*logarithmSplit)(JitTranslator& t, LaneOperand& value, LaneOperand& mantissa) = nullptr;
  void (*reciprocal)(JitTranslator& t, LaneOperand& value) = nullptr;
  void (*reciprocalSqrt)(JitTranslator& t, LaneOperand& value) = nullptr;
  /// x - floor(x), in place.
  void (*fraction)(JitTranslator& t, LaneOperand& value) = nullptr;
  /// `a` becomes the mask of lanes where a relates to b.
  void (*compareMask)(JitTranslator& t, LaneOperand& a, const LaneOperand& b, il::Relation relation) = nullptr;
  /// The answer is the group step's skip branch, or 0 when the mode has no step.
  uint16_t (*batchStep)(JitTranslator& t) = nullptr;
  /// `into` gets the sign bit of each lane of `mask`, lane l in bit l; `mask` keeps its value.
  void (*laneMask)(JitTranslator& t, const LaneOperand& mask, x86::Gpr into) = nullptr;
  /// True when it handled the instruction.
  bool (*matrixFast)(JitTranslator& t, const IlInstruction& instruction) = nullptr;
  bool (*swizzleSelect)(JitTranslator& t, const IlInstruction& instruction) = nullptr;
};

/// The translator's flags word.
enum TranslatorFlag : uint32_t {
  /// For one instruction: sources leave their negations pending.
  kLazySign = 0x1,
  kRefinedReciprocal = 0x2,
  /// Float outputs also go to the processed-vertex buffer.
  kAlsoToVertexBuffer = 0x10,
  /// Sources are never folded to known constant values.
  kNoConstantFolding = 0x20,
  kAccumulateBounds = 0x40,
  kOutputModeShift = 8,
  kOutputModeMask = 0xF00,
  kTranslatorOption = 0x80000000,
};

/// One entry of the translation's flow stacks: a key (a subroutine id, the kind of a loop entry, an if's tag) and an
/// instruction-record index.
struct FlowEntry {
  uint32_t key = 0;
  uint32_t record = 0;
};

/// A stack of flow entries in one of the emitter's work buffers. Its room is fixed when a stage begins; a push that
/// finds none answers false, and the caller refuses the stage, whose flow could not be translated soundly.
class FlowStack {
 public:
  void attach(JitBuffer& buffer) {
    buffer_ = &buffer;
    buffer.used = 0;
  }
  [[nodiscard]] bool push(FlowEntry entry);
  void pop() { buffer_->used -= sizeof(FlowEntry); }
  uint32_t size() const { return buffer_ ? buffer_->used / sizeof(FlowEntry) : 0; }
  bool empty() const { return size() == 0; }
  FlowEntry at(uint32_t i) const;
  void set(uint32_t i, FlowEntry entry);
  FlowEntry back() const { return at(size() - 1); }
  /// The first entry with this key, or null.
  bool find(uint32_t key, FlowEntry* found = nullptr) const;

 private:
  JitBuffer* buffer_ = nullptr;
};

/// The kinds of `JitFlowTranslation::loops` entries. A loop's entries lie together: the branches that skip it, its
/// top, then the early exits of its breaks and continues.
enum class LoopEntry : uint32_t { Skip = 0, Exit = 1, CountedTop = 3, WhileTop = 4 };

/// The flow blocks open at the instruction being translated, and the labels that calls and the program's end need.
struct JitFlowTranslation {
  /// The pending skip branch of each open if.
  FlowStack ifs;
  FlowStack loops;
  uint32_t openLoops = 0;
  /// {subroutine id, first record}.
  FlowStack labels;
  /// Branches whose label is not placed yet: calls that came before their subroutine, and, under `kProgramEnd`, the
  /// branches to the code after the program, where the outputs are written.
  FlowStack pending;
  /// The subroutines that a lane may enter disabled.
  FlowStack divergentSubroutines;
  static constexpr uint32_t kProgramEnd = ~0u;
  bool inFunction = false;
  /// Some lanes of the main program have returned: its later stores keep their values.
  bool returnInMain = false;
  /// The subroutine being translated may be entered with lanes disabled, or has had lanes return apart.
  bool functionDivergent = false;
};

/// How far a stage could be translated: a stage that the translator cannot take keeps the interpreter.
enum class TranslateStatus : uint8_t { Ok, NoHandler, Refused };

inline constexpr unsigned kLaneHandlerSlots = 217;

struct JitTranslator {
  GeneratorSet generators;
  std::array<OutputWriter, 4> outputWriters{};
  std::array<LaneHandler, kLaneHandlerSlots> handlers{};
  uint32_t flags = 0;
  JitRegisterAllocator* allocator = nullptr;
  x86::JitEmitter* emitter = nullptr;
  const JitState* state = nullptr;
  /// The stage being translated, and what its code may not do.
  const JitStageProgram* program = nullptr;
  TranslateStatus status = TranslateStatus::Ok;
  /// The program option of the context: NaN-aware minimum and maximum, NaN for 0 / 0.
  bool nanAware = false;
  /// Lanes may be disabled by divergent flow: register-file stores keep the disabled lanes' values.
  uint32_t divergentDepth = 0;
  JitFlowTranslation flow;
  /// The instruction being translated.
  const IlInstruction* current = nullptr;
  /// Constants read through an address register and gathered whole: entry n's components are cached under keys of
  /// their own while a register holds them, and forgotten when an address register is written.
  struct GatheredConstant {
    bool active = false;
    JitSource source;
  };
  std::array<GatheredConstant, 16> gathers{};
  uint32_t nextGather = 0;
  /// The per-lane register offsets and the in-range mask of relative reads, by the source they were formed for
  /// (its component aside): each is formed once and cached like the gathered constants, under keys of its own.
  std::array<GatheredConstant, 16> offsetRows{};
  uint32_t nextOffsetRow = 0;
  /// The loop head that the epilogue's loop branch goes back to.
  uint16_t loopHead = 0;

  x86::JitEmitter& e() { return *emitter; }
  JitRegisterAllocator& regs() { return *allocator; }
  /// Each lane register holds a component of two vertices (an MMX register), not of four.
  bool twoLanes() const { return allocator->kind == x86::RegKind::Mmx; }
  unsigned lanes() const { return twoLanes() ? 2 : 4; }
  /// The mask of every lane, as `laneMask` gives it.
  uint32_t allLanes() const { return twoLanes() ? 0x3 : 0xF; }
  /// A lane register's image in memory, at any alignment.
  x86::Op unalignedMove() const { return twoLanes() ? x86::Op::MovqMmx : x86::Op::Movups; }
  OutputMode outputMode() const { return static_cast<OutputMode>((flags & kOutputModeMask) >> kOutputModeShift); }
  /// Marks the stage as beyond this road; the builder then leaves it to the interpreter.
  void refuse() {
    if (status == TranslateStatus::Ok) status = TranslateStatus::Refused;
  }
};

/// 0, or 2 when the emitter has no template set that the translator can use.
JitResult InitLaneTranslator(JitTranslator& t, JitRegisterAllocator& allocator, x86::JitEmitter& emitter,
                             const JitState& state, bool option);
void InstallLaneHandlers(JitTranslator& t);

/// Operand of a constant-pool entry: [EBX + offset].
x86::Operand Pool(const JitTranslator& t, x86::PoolEntry entry);
LaneOperand PoolOperand(const JitTranslator& t, x86::PoolEntry entry, ConstKind kind = ConstKind::Ordinary);
/// The register-file location of an operand component: [EBX + offset].
x86::Operand RegFile(const JitTranslator& t, JitOperandWord operand);

/// Move-type opcodes, whose results are never flushed as denormals.
bool FlushExemptOpcode(il::Opcode opcode);
/// Opcodes whose results are integers: their constant one is the integer 1.
bool IntegerResultOpcode(il::Opcode opcode);

/// Loads stream s's stride into EAX and its current vertex address into EDX.
void GenLoadStreamBase(JitTranslator& t, uint32_t stream);

// The operand operations every handler works through.
enum class DataKind : uint8_t { Float = 1, Integer = 2 };

/// Source `s` of the instruction at selector place `place`; false when the translator cannot read it (the stage is
/// then refused).
bool LoadLaneSource(JitTranslator& t, const IlInstruction& instruction, unsigned s, unsigned place, LaneOperand& out,
                    DataKind kind = DataKind::Float);
void ApplyPendingNegate(JitTranslator& t, LaneOperand& operand, DataKind kind = DataKind::Float);
/// Makes `first` a private lane register the handler may overwrite; with `secondInRegister` the second operand is
/// brought into a register too.
void BindLaneDestination(JitTranslator& t, LaneOperand& first, LaneOperand* second = nullptr,
                         bool secondInRegister = false);
/// Writes the result to each destination component in the mask, by its mode.
void StoreLaneResult(JitTranslator& t, const IlInstruction& instruction, LaneOperand& result, uint32_t mask);
/// The destination's scale and saturation, on a private register.
void ApplyDestModifiers(JitTranslator& t, const IlInstruction& instruction, LaneOperand& value);
void StoreLaneConstant(JitTranslator& t, const IlInstruction& instruction, bool one, unsigned place);
/// FLT_MAX, 0.0 or +infinity by the instruction's zero-operand mode; true when no fix-up is needed.
bool LoadZeroOpConstant(JitTranslator& t, const IlInstruction& instruction, LaneOperand& out);
/// A fresh private scratch register.
LaneOperand ScratchLane(JitTranslator& t);
void Release(JitTranslator& t, const LaneOperand& operand);
/// Several scratch registers, given back in the order named.
template <class... More>
void Release(JitTranslator& t, const LaneOperand& first, const LaneOperand& second, const More&... more) {
  Release(t, first);
  Release(t, second);
  (Release(t, more), ...);
}
/// The end of every handler: no register stays in use.
void EndInstruction(JitTranslator& t);
/// The destination's modes, as a handler walks its components.
il::WriteMode DestComponentMode(const IlInstruction& instruction, unsigned c);

/// One vector operation of the set in use on two lane operands.
void LaneOp(JitTranslator& t, x86::VecOp op, const LaneOperand& dst, const LaneOperand& src);
void LaneOp(JitTranslator& t, x86::VecOp op, const LaneOperand& dst, x86::Operand src);
/// One fixed template on two lane operands.
void Emit(JitTranslator& t, x86::Op op, const LaneOperand& dst, const LaneOperand& src, uint32_t imm = 0);
void Emit(JitTranslator& t, x86::Op op, const LaneOperand& dst, x86::Operand src, uint32_t imm = 0);
/// `value` keeps its lanes where `mask` is all ones and takes `other` in the rest; the mask is spent.
void KeepWhere(JitTranslator& t, const LaneOperand& value, const LaneOperand& mask, const LaneOperand& other);
void KeepWhere(JitTranslator& t, const LaneOperand& value, const LaneOperand& mask, x86::Operand other);
/// 1.0 with the sign of each lane, in place.
void SignedOne(JitTranslator& t, const LaneOperand& value);

/// One integer operation on four lanes of words: with SSE2 the instruction itself; with SSE alone its MMX form on two
/// lanes at a time, through the pool's transfer entries. Operations that MMX has no form of are emitted as they are,
/// which gives the stage up without SSE2.
void IntOp(JitTranslator& t, x86::Op op, x86::Operand dst, x86::Operand src, uint32_t imm = 0);
void IntOp(JitTranslator& t, x86::Op op, const LaneOperand& dst, x86::Operand src, uint32_t imm = 0);
void IntOp(JitTranslator& t, x86::Op op, const LaneOperand& dst, const LaneOperand& src, uint32_t imm = 0);

/// The handler skeleton: each component whose mode writes a value gets `compute(c)`, which answers the result
/// operand; the other modes store their constants.
template <class Compute>
void ForEachWrittenComponent(JitTranslator& t, const IlInstruction& instruction, Compute&& compute) {
  for (unsigned c = 0; c < 4; ++c) {
    switch (DestComponentMode(instruction, c)) {
      case il::WriteMode::Keep: break;
      case il::WriteMode::Zero: StoreLaneConstant(t, instruction, false, c); break;
      case il::WriteMode::One: StoreLaneConstant(t, instruction, true, c); break;
      case il::WriteMode::Write: {
        LaneOperand result;
        if (!compute(c, result)) break;
        StoreLaneResult(t, instruction, result, 1u << c);
        Release(t, result);
        break;
      }
    }
  }
  EndInstruction(t);
}

/// Scalar handlers: `compute(r)` turns the first source's w place into the value that every written component gets.
template <class Compute>
void ForTheWPlace(JitTranslator& t, const IlInstruction& instruction, Compute&& compute) {
  LaneOperand r;
  if (LoadLaneSource(t, instruction, 0, 3, r)) {
    compute(r);
    StoreLaneResult(t, instruction, r, 0xF);
  }
  EndInstruction(t);
}

/// Each written component is `compute(r)` of the same component of the first source, in place.
template <class Compute>
void ForEachSourceComponent(JitTranslator& t, const IlInstruction& instruction, Compute&& compute) {
  ForEachWrittenComponent(t, instruction, [&](unsigned c, LaneOperand& r) {
    if (!LoadLaneSource(t, instruction, 0, c, r)) return false;
    compute(r);
    return true;
  });
}

// The families of handlers, each installing its own slots.
void InstallArithmeticHandlers(JitTranslator& t);
void InstallDotHandlers(JitTranslator& t);
void InstallFloatHandlers(JitTranslator& t);
void InstallRoundingHandlers(JitTranslator& t);
void InstallOutputWriters(JitTranslator& t);
void InstallFlowHandlers(JitTranslator& t);
void InstallIntegerHandlers(JitTranslator& t);
void InstallTranscendentalHandlers(JitTranslator& t);

/// Each group of a stage with flow starts with every lane running; the end of the program comes after the last
/// subroutine.
void BeginLaneFlow(JitTranslator& t, const JitStageProgram& stage);
void EndLaneFlow(JitTranslator& t);
/// The innermost loop's counter in every lane of `into` (uses EAX and ECX).
void LoadLoopCounterLanes(JitTranslator& t, const LaneOperand& into);

}  // namespace vek::jit
