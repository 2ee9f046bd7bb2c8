#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "hw/chip/isa/packing.h"
#include "hw/chip/program_record.h"
#include "hw/chip/vorn/vorn_instructions.h"

/// The vertex programs of a Vorn GPU, as the vertex compilers write them, the hardware layer loads them and the GPU
/// runs them: four-word instructions and seven-word flow records. docs/gpu.md says what the words do.
namespace vek::vorn::vertex {

/// Where an instruction's result goes (operation word bits 8-11).
enum class DestinationType : uint8_t {
  Temporary = 0,
  KillResult = 1,       ///< A vertex has nothing to kill: the result goes nowhere.
  Output = 2,           ///< Also what the compilers write for the address register, which only the MOVA opcodes write.
  OutputAlternate = 3,  ///< Counted as an output by the layer's scan; the compilers do not write it.
  SecondBank = 4,
  Input = 5,
};

/// Where a source is read from (source word bits 0-2; a packed scalar operation has bits 0-1 only).
enum class SourceType : uint8_t { Temporary = 0, Input = 1, Constant = 2, SecondBank = 3 };

/// A channel select of a source word.
enum class Select : uint8_t { X = 0, Y = 1, Z = 2, W = 3, Zero = 4, One = 5 };
using Selects = std::array<Select, 4>;
inline constexpr Selects kSelectXyzw = {Select::X, Select::Y, Select::Z, Select::W};

/// The register banks. The second bank's registers are numbered from its base in the words.
inline constexpr unsigned kTemporaries = 32;
inline constexpr unsigned kSecondBankRegisters = 20;
inline constexpr unsigned kSecondBankBase = 32;
/// A packed scalar operation writes one of the first four registers of the second bank.
inline constexpr unsigned kPackedDestinations = 4;
inline constexpr unsigned kFloatConstants = 256;
inline constexpr unsigned kLoopConstants = 32;
/// The most instructions that the unit goes through for one vertex before it gives the program up as one that does
/// not end. A loop runs every round even when each vertex has left it, so this bounds what its rounds may take.
inline constexpr uint64_t kMostStepsPerVertex = uint64_t{1} << 22;
inline constexpr unsigned kBooleanConstants = 32;

/// Word 0 of an instruction.
struct OperationWord {
  static constexpr size_t kWords = 1;
  uint8_t opcode = 0;  ///< A `VectorOp`, or a `MathOp` with `math`.
  bool math = false;
  bool macro = false;
  DestinationType destinationType = DestinationType::Temporary;
  bool destinationIndexed = false;  ///< An output whose number adds the loop counter.
  uint8_t destinationRegister = 0;
  uint8_t writeMask = 0;  ///< Bit c: channel c (x, y, z, w) is written.
  bool clampVector = false;
  bool clampMath = false;  ///< Also the packed scalar operation's clamp.
  bool predicated = false;
  bool runsWhereTrue = false;  ///< With `predicated`: runs where the predicate is true, else where it is false.
  bool packed = false;         ///< Source word 3 is a `ScalarWord`.

  static constexpr void fields(auto& self, auto field) {
    field(self.opcode, 0, 0, 6);
    field(self.math, 0, 6, 1);
    field(self.macro, 0, 7, 1);
    field(self.destinationType, 0, 8, 4);
    field(self.destinationIndexed, 0, 12, 1);
    field(self.destinationRegister, 0, 13, 7);
    field(self.writeMask, 0, 20, 4);
    field(self.clampVector, 0, 24, 1);
    field(self.clampMath, 0, 25, 1);
    field(self.predicated, 0, 26, 1);
    field(self.runsWhereTrue, 0, 27, 1);
    field(self.packed, 0, 28, 1);
  }
};

/// Source words 1, 2 and 3. A math-unit instruction reads its first operand from word 1's w select and its second
/// from word 2's x select; the compilers replicate each into all four.
struct SourceWord {
  static constexpr size_t kWords = 1;
  SourceType type = SourceType::Temporary;
  bool addressRelative = false;  ///< A constant read that adds a channel of the address register.
  uint8_t registerNumber = 0;
  Selects selects = kSelectXyzw;
  uint8_t negates = 0;  ///< Bit c negates result channel c.
  uint8_t addressComponent = 0;
  bool loopRelative = false;  ///< A constant or input read that adds the loop counter.

  static constexpr void fields(auto& self, auto field) {
    field(self.type, 0, 0, 3);
    field(self.addressRelative, 0, 4, 1);
    field(self.registerNumber, 0, 5, 8);
    yolt::SelectFields(self.selects, field, 0, 13);
    field(self.negates, 0, 25, 4);
    field(self.addressComponent, 0, 29, 2);
    field(self.loopRelative, 0, 31, 1);
  }
};

/// Source word 3 of a packed instruction: a math operation on one register, whose result goes to one channel of one
/// of the first four registers of the second bank.
struct ScalarWord {
  static constexpr size_t kWords = 1;
  SourceType type = SourceType::Temporary;
  bool opcodeHigh = false;  ///< Bit 4 of the math opcode.
  bool absolute = false;    ///< Of the first operand.
  uint8_t registerNumber = 0;
  Select firstSelect = Select::X;
  Select secondSelect = Select::X;
  uint8_t destinationRegister = 0;  ///< From the second bank's base.
  uint8_t opcodeLow = 0;
  bool negateFirst = false;
  bool negateSecond = false;
  uint8_t destinationChannel = 0;

  constexpr MathOp opcode() const { return static_cast<MathOp>(opcodeLow | (opcodeHigh ? 16 : 0)); }
  constexpr void setOpcode(MathOp op) {
    opcodeLow = static_cast<uint8_t>(static_cast<uint8_t>(op) & 15);
    opcodeHigh = static_cast<uint8_t>(op) >= 16;
  }

  static constexpr void fields(auto& self, auto field) {
    field(self.type, 0, 0, 2);
    field(self.opcodeHigh, 0, 2, 1);
    field(self.absolute, 0, 3, 1);
    field(self.registerNumber, 0, 5, 8);
    field(self.firstSelect, 0, 13, 3);
    field(self.secondSelect, 0, 16, 3);
    field(self.destinationRegister, 0, 19, 2);
    field(self.opcodeLow, 0, 21, 4);
    field(self.negateFirst, 0, 25, 1);
    field(self.negateSecond, 0, 26, 1);
    field(self.destinationChannel, 0, 27, 2);
  }
};

/// A packed move is written as this pattern merged into the scalar word, after `kPackedMoveCleared` is cleared: a
/// multiply by the constant 1.0.
inline constexpr uint32_t kPackedMove = 0x1450000;
inline constexpr uint32_t kPackedMoveCleared = 1u << 17 | 1u << 21 | 1u << 23;

template <class Word>
constexpr Word Decode(uint32_t word) {
  return yolt::Unpack<Word>({word});
}
template <class Word>
constexpr uint32_t Encode(const Word& fields) {
  return yolt::Pack(fields)[0];
}

/// One instruction: the operation word, then the three source words. An instruction with fewer sources repeats its
/// last source word.
struct Instruction {
  uint32_t operation = 0;
  std::array<uint32_t, 3> sources{};

  constexpr bool isFiller() const { return (operation & 0xFF) == 0; }
};
static_assert(sizeof(Instruction) == 16);

/// Fillers keep the flow records' boundaries apart. The layer pads a program shorter than three instructions with
/// `kPadding`.
inline constexpr Instruction kFiller{};
inline constexpr Instruction kPadding{0, {2, 2, 2}};
inline constexpr unsigned kLeastInstructions = 3;

enum class FlowKind : uint32_t { StaticBranch = 53, Loop = 62 };

/// A static branch or a loop. Indices count instructions from the program's first.
///
/// A body starts at `first + 1`. A branch is skipped when its boolean constant equals `condition`: it then goes on at
/// `elseStart + 1` when it has an else part (`elseStart` is then the last instruction of the then part), else at
/// `end`, the first instruction after it; `elseStart` equals `first` without an else part, and the then part, when it
/// runs, ends by going on at `end`. A loop runs its body, whose last instruction is `end`, as often as its integer
/// constant's count says.
struct FlowRecord {
  uint32_t condition = 0;  ///< A byte: the value of the constant that skips a branch.
  uint32_t loopFlag = 0;
  FlowKind kind = FlowKind::StaticBranch;
  uint32_t constant = 0;  ///< The boolean constant tested, or the integer constant that counts the loop.
  uint32_t first = 0;
  uint32_t elseStart = 0;
  uint32_t end = 0;
};
static_assert(sizeof(FlowRecord) == 28);

/// A compiled program has at most 16 records; the block that holds them has room for 32.
inline constexpr unsigned kMaxProgramFlowRecords = 16;
inline constexpr unsigned kFlowBlockRecords = 32;

/// The flow block that the assembler fills: the record count, then the records in the order they were made.
struct FlowBlock {
  uint32_t count = 0;
  std::array<FlowRecord, kFlowBlockRecords> records{};

  std::span<const FlowRecord> used() const { return std::span(records).first(std::min<size_t>(count, records.size())); }
};
static_assert(sizeof(FlowBlock) == 900);

/// An integer constant, one word: from the lowest byte the iteration count, the loop counter's start, its signed
/// step, and the count's high byte.
namespace loop_constant {
using CountLow = BitField<0, 8>;
using Start = BitField<8, 8>;
using Step = BitField<16, 8>;
using CountHigh = BitField<24, 8>;
constexpr uint32_t Count(uint32_t word) { return CountLow::get(word) | CountHigh::get(word) << 8; }
constexpr int32_t StepOf(uint32_t word) { return SignExtend(Step::get(word), 8); }
}  // namespace loop_constant

/// What the assembler tells the host about a program. The instructions and the flow block live in the compile's
/// memory.
struct VertexStageRecord {
  uint32_t maximumInstructions = 0;
  std::span<const Instruction> instructions;
  const FlowBlock* flow = nullptr;
  bool relativeAddressing = false;
  uint32_t instructionCount = 0;
  uint32_t temporaries = 0;          ///< The highest temporary written + 1.
  uint32_t secondBankRegisters = 0;  ///< The highest second-bank register written + 1.
  uint32_t positionWrite = 0;        ///< Moved past every construct that holds it.
  uint32_t inputRead = 0;            ///< The last instruction that reads an input, moved likewise.
  uint32_t relativeConstants = 0;    ///< The highest relatively addressed constant + 1.
};

/// A declaration of the stored program, twelve bytes as the shader binary keeps it.
struct Declaration {
  uint8_t usage = 0;
  uint8_t usageIndex = 0;
  uint8_t value = 0;
  uint8_t maskAndValid = 0;  ///< Bits 0-3 the channel mask, bit 7 valid.
  std::array<uint8_t, 4> registers{};
  std::array<uint8_t, 4> swizzles{};

  constexpr uint8_t channelMask() const { return maskAndValid & 15; }
  constexpr bool valid() const { return (maskAndValid & 0x80) != 0; }
  constexpr void setMaskAndValid(uint8_t mask, bool isValid) {
    maskAndValid = static_cast<uint8_t>((mask & 15) | (isValid ? 0x80 : 0));
  }
};
static_assert(sizeof(Declaration) == 12);

/// The program as the compiler stores it for the shader binary: the vertex inputs, the other declarations, the code
/// and the assembler's figures.
struct VertexStoredProgram {
  yolt::RecordList<Declaration, 64> inputs;
  yolt::RecordList<Declaration, 48> declarations;
  std::span<const Instruction> instructions;
  const FlowBlock* flow = nullptr;
  bool relativeAddressing = false;
  uint32_t instructionCount = 0;
  uint32_t temporaries = 0;
  uint32_t secondBankRegisters = 0;
  uint32_t positionWrite = 0;
  uint32_t inputRead = 0;
  uint32_t relativeConstants = 0;
};

/// The code section that the layer loads: a head of four dwords whose first 16 bits are the instruction count, the
/// instructions, then the flow block: its record count and its records. A section that ends after the instructions
/// has no records.
struct CodeImage {
  static constexpr size_t kHeadBytes = 16;
  std::span<const std::byte> instructions;
  std::span<const std::byte> flowRecords;

  size_t instructionCount() const { return instructions.size() / sizeof(Instruction); }
  size_t flowRecordCount() const { return flowRecords.size() / sizeof(FlowRecord); }
  Instruction instruction(size_t i) const {
    Instruction out;
    std::memcpy(&out, instructions.data() + i * sizeof out, sizeof out);
    return out;
  }
  FlowRecord flowRecord(size_t i) const {
    FlowRecord out;
    std::memcpy(&out, flowRecords.data() + i * sizeof out, sizeof out);
    return out;
  }

  /// Nothing when the section is shorter than its head and counts say, or holds more records than a block.
  static std::optional<CodeImage> Read(std::span<const std::byte> bytes) {
    if (bytes.size() < kHeadBytes) return std::nullopt;
    uint16_t count;
    std::memcpy(&count, bytes.data(), sizeof count);
    const size_t code = size_t{count} * sizeof(Instruction);
    if (bytes.size() - kHeadBytes < code) return std::nullopt;
    CodeImage image{bytes.subspan(kHeadBytes, code), {}};
    const auto rest = bytes.subspan(kHeadBytes + code);
    if (rest.size() < sizeof(uint32_t)) return image;
    uint32_t records;
    std::memcpy(&records, rest.data(), sizeof records);
    if (records > kFlowBlockRecords || rest.size() - sizeof records < records * sizeof(FlowRecord)) return std::nullopt;
    image.flowRecords = rest.subspan(sizeof records, records * sizeof(FlowRecord));
    return image;
  }
};

}  // namespace vek::vorn::vertex
