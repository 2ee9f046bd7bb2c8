#pragma once

#include <variant>

#include "hw/chip/isa/packing.h"
#include "hw/chip/isa/yolt_instructions.h"

namespace vek::yolt {

enum class JumpCondition : uint8_t { NoneActive, AnyActive, BooleanFalse, BooleanTrue };

constexpr unsigned kMaxClauseFetches = 8;
constexpr unsigned kMaxClauseUnits = 128;
constexpr unsigned kMaxPopCount = 7;
/// The shader core follows no flow section longer than this.
constexpr size_t kMaxFlowWords = size_t{1} << 16;
/// An ALU clause's address keeps this many bits; a longer program would wrap round to its start.
constexpr unsigned kAluAddressBits = 19;

/// The fields that every flow instruction but an ALU clause has.
constexpr void FlowTailFields(auto& w, auto& field) {
  field(w.endOfProgram, 1, 21, 1);
  field(w.op, 1, 23, 7);
  field(w.barrier, 1, 31, 1);
}

/// Branches, loops, calls and the starts of fetch clauses.
struct ControlWord {
  FlowOp op = FlowOp::Nop;
  uint32_t address = 0;
  uint8_t popCount = 0;
  uint8_t constant = 0;  ///< The loop or boolean constant.
  JumpCondition condition = JumpCondition::NoneActive;
  uint8_t lastFetch = 0;  ///< A fetch clause's length less one.
  uint8_t callCount = 0;
  bool endOfProgram = false;
  bool validPixelMode = false;
  bool wholeQuad = false;
  bool barrier = true;

  static constexpr size_t kWords = 2;
  static constexpr void fields(auto& w, auto field) {
    field(w.address, 0, 0, 32);
    field(w.popCount, 1, 0, 3);
    field(w.constant, 1, 3, 5);
    field(w.condition, 1, 8, 2);
    field(w.lastFetch, 1, 10, 3);
    field(w.callCount, 1, 13, 6);
    field(w.validPixelMode, 1, 22, 1);
    field(w.wholeQuad, 1, 30, 1);
    FlowTailFields(w, field);
  }
};

constexpr unsigned kCacheLineConstants = 16;

/// The part of a constant buffer that an ALU clause sees through one bank of the constant cache.
struct CacheWindow {
  uint8_t buffer = 0;
  uint8_t firstLine = 0;
  uint8_t lineCount = 0;  ///< 0 to 2.

  bool operator==(const CacheWindow&) const = default;
};

struct AluClauseWord {
  AluClauseOp op = AluClauseOp::Plain;
  uint32_t address = 0;
  uint8_t lastUnit = 0;  ///< The clause's length less one.
  std::array<CacheWindow, 2> windows{};
  bool usesRelativeAddressing = false;
  bool wholeQuad = false;
  bool barrier = true;

  static constexpr size_t kWords = 2;
  static constexpr void fields(auto& w, auto field) {
    field(w.address, 0, 0, 22);
    field(w.windows[0].buffer, 0, 22, 4);
    field(w.windows[1].buffer, 0, 26, 4);
    field(w.windows[0].lineCount, 0, 30, 2);
    field(w.windows[1].lineCount, 1, 0, 2);
    field(w.windows[0].firstLine, 1, 2, 8);
    field(w.windows[1].firstLine, 1, 10, 8);
    field(w.lastUnit, 1, 18, 7);
    field(w.usesRelativeAddressing, 1, 25, 1);
    field(w.op, 1, 26, 4);
    field(w.wholeQuad, 1, 30, 1);
    field(w.barrier, 1, 31, 1);
  }
};

enum class ExportType : uint8_t { Pixel, Position, Parameter };

/// Export targets. Colours and parameters count from 0.
namespace target {
constexpr uint16_t kPosition = 60;
constexpr uint16_t kPointSize = 61;  ///< In x; z and w hold the layer and the viewport.
constexpr uint16_t kDepth = 61;      ///< In x; y and z hold the stencil value and the coverage mask.
constexpr unsigned kPositionCount = 4;
constexpr unsigned kColorCount = 8;
constexpr unsigned kParameterCount = 48;
}  // namespace target

constexpr void TransferFields(auto& w, auto& field) {
  field(w.base, 0, 0, 13);
  field(w.type, 0, 13, 2);
  field(w.dataRegister, 0, 15, 7);
  field(w.burst, 1, 17, 4);
  FlowTailFields(w, field);
}

struct ExportWord {
  FlowOp op = FlowOp::Export;
  ExportType type = ExportType::Pixel;
  uint16_t base = 0;
  uint8_t dataRegister = 0;
  Selects selects = kSelectXyzw;
  uint8_t burst = 0;  ///< This many further registers go to the targets that follow.
  bool endOfProgram = false;
  bool barrier = true;

  static constexpr size_t kWords = 2;
  static constexpr void fields(auto& w, auto field) {
    TransferFields(w, field);
    SelectFields(w.selects, field, 1, 0);
  }
};

/// In the narrow layout the two read types are writes that `FlowOp::WaitForWrites` can wait for.
enum class MemoryAccess : uint8_t { Write, WriteIndexed, Read, ReadIndexed };

/// Scratch, ring, stream-out and scatter transfers.
struct MemoryWord {
  FlowOp op = FlowOp::Scratch;
  MemoryAccess type = MemoryAccess::Write;
  uint16_t base = 0;
  uint8_t dataRegister = 0;
  uint8_t indexRegister = 0;
  uint8_t lastElementWord = 0;  ///< An element's length in words less one.
  uint16_t arraySize = 0;       ///< For scratch memory, the last element's number.
  uint8_t channelMask = 0xF;
  uint8_t burst = 0;
  bool endOfProgram = false;
  bool barrier = true;

  constexpr bool indexed() const { return type == MemoryAccess::WriteIndexed || type == MemoryAccess::ReadIndexed; }

  static constexpr size_t kWords = 2;
  static constexpr void fields(auto& w, auto field) {
    TransferFields(w, field);
    field(w.indexRegister, 0, 23, 7);
    field(w.lastElementWord, 0, 30, 2);
    field(w.arraySize, 1, 0, 12);
    field(w.channelMask, 1, 12, 4);
  }
};

using FlowInstruction = std::variant<ControlWord, AluClauseWord, ExportWord, MemoryWord>;

Words<2> PackFlow(const FlowInstruction& instruction);
FlowInstruction UnpackFlow(const Words<2>& words);

bool EndsProgram(const FlowInstruction& instruction);

/// Whether the address of a control word with this opcode is that of another flow instruction.
inline bool HasFlowTarget(FlowOp op) {
  const OpInfo<FlowOp>* info = Lookup(op);
  return info && info->has(OpFlag::HasTarget);
}

}  // namespace vek::yolt
