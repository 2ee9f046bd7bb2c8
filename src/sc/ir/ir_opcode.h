#pragma once

#include <array>
#include <cstdint>

#include "sc/ir/channels.h"
#include "sc/ir/op_classes.h"

namespace vek::sc {

class TargetCompiler;

enum class Op : uint16_t {
#define OPCODE(name, ...) name,
#include "sc/ir/ir_opcodes.def"
#undef OPCODE
};
inline constexpr int kOpcodeCount = static_cast<int>(Op::UMOD_PREVN) + 1;

/// The shape of an operation: how many sources it has, and which emitter takes it.
enum class Category : uint8_t {
  None = 0,
  Alloc = 1,
  Return = 2,
  LoopIndex = 3,
  LoopStart = 4,
  WhileStart = 5,
  AddressLoad = 6,
  ScalarKill = 7,
  Branch = 8,  ///< IR_CMP1D: compares one value with zero.
  Scatter = 9,
  RegDefine = 10,
  Kill = 11,
  StaticBranch = 12,   ///< IR_CMP1S: tests a boolean constant.
  CompareBranch = 13,  ///< IR_CMP2: compares two values.
  RingExport = 14,
  Unary = 15,
  Ternary = 16,
  EightSource = 17,
  Export = 18,
  Binary = 19,
  Derivative = 20,
  Move = 21,
  Nullary = 22,
  Phi = 23,
  Mix = 24,
  UnaryPresub = 25,
  BinaryPresub = 26,
  Projection = 27,
  Merge = 28,
  BlockStart = 29,
  BlockEnd = 30,
  Undefined = 31,
  LoadConst = 32,
  LoadInterp = 33,
  LoadVertex = 34,
  LoadTemp = 35,
  GradientTexture = 36,
  Texture = 37,
  BufferFetch = 38,
  Store = 39,
  RegisterStore = 40,  ///< STORE on a target that keeps arrays in registers.
  Load = 41,
  RegisterLoad = 42,  ///< LOAD on such a target.
  MemoryRead = 43,    ///< LOAD on a target that reads memory through its fetch unit.
  ImmediateBuffer = 44,
  MemInit = 45,
  CalleeDef = 46,
  MemIndex = 47,
  ShareLoad = 48,
  ShareStore = 49,
  Barrier = 50,
};

/// Which positions of its sources an operation reads; see `IRInst::sourceChannelUse`.
enum class ChannelUse : uint8_t {
  PerChannel,
  Scalar,  ///< Source 1 at w, source 2 at x, source 3 at z; the result goes to every written channel.
  Lit,
  Dot2Add,
  Dot3,
  Dot4,
  Ring,
  Dot3Add,
  TextureKill,
  Coordinate,
  Address,
  Mix,
  Load,
  Store,
  Derivative,
  Double,
  ShareLoad,
  ShareStore,
  Barrier,
  Scatter,
  All,
};

/// Whether an operation reads a texture, and whether it takes the level from its neighbours.
enum class Sampling : uint8_t { None, Explicit, Implicit };

/// What an opcode is for the current target.
struct IROpcode {
  static constexpr int kVariable = -1;

  Op op = Op::NONE;
  Category category = Category::None;
  ChannelUse channelUse = ChannelUse::PerChannel;
  bool samplesTexture = false;
  bool usesDerivatives = false;
  /// A product or a multiply-add of vectors, which the users lists of its operands count (`UseList::products`).
  bool vectorProduct = false;
  int8_t fixedSources = kVariable;
};

using OpcodeTable = std::array<IROpcode, kOpcodeCount>;
OpcodeTable BuildOpcodeTable(const TargetCompiler& target);

const char* OpcodeName(Op op);
OpClass ClassOf(Op op);
bool IsConditionalSelect(Op op);
/// Fetches whose last source is a texel offset.
bool TakesOffsetSource(Op op);
/// Coordinate channels that a fetch reads beyond the dimensions of its resource.
ChannelSet ExtraCoordChannels(Op op);
/// Compares that give 1.0 or 0.0, and compares that give all bits or none.
bool YieldsFloatBool(Op op);
bool YieldsIntBool(Op op);

/// The test of a branch, or the relation that a compare computes.
enum class CompareKind : uint8_t {
  Equal,
  NotEqual,
  Greater,
  GreaterEqual,
  Less,
  LessEqual,
  IntEqual,
  IntNotEqual,
  None
};
CompareKind InverseOf(CompareKind kind);
/// a against b by a float relation: a NaN passes only not-equal, and the integer kinds and `None` never hold.
bool CompareHolds(CompareKind kind, float a, float b);

}  // namespace vek::sc
