// Where an operand lives in the register-file image that the interpreter and generated code work on.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace vek::jit {

struct JitState;

/// The image's register files are numbered as il numbers its register types, but for three of the JIT's own.
enum JitFile : uint32_t {
  kConstBoolFile = 0,
  kConstFloatFile = 1,
  kConstIntFile = 2,
  kAddressFile = 3,
  kTempFile = 4,
  kVertexFile = 5,
  /// Loop counters: eight words each, the current value first. il's own type 6, the vertex index, reaches the program
  /// as a system value in a vertex register.
  kLoopCounterFile = 6,
  kOutputFile = 11,
  kConstBufferFile = 31,
  kLiteralFile = 32,
  kLookupTableFile = 35,
  kConstantPoolFile = 45,
  /// Not a file: the index is the value.
  kImmediateFile = 46,
};
inline constexpr unsigned kJitFileCount = 47;

/// An operand as the JIT addresses it: index, file, component and bank in one word, as generated code needs it.
struct JitOperandWord {
  using Index = BitField<0, 16>;
  using File = BitField<16, 6>;
  using Component = BitField<22, 2>;
  using Bank = BitField<24, 3>;
  static constexpr uint32_t kNone = 0x1A0000;

  uint32_t bits = kNone;

  static constexpr JitOperandWord Make(uint32_t file, uint32_t index, uint32_t component = 0, uint32_t bank = 0) {
    return {Index::encode(index) | File::encode(file) | Component::encode(component) | Bank::encode(bank)};
  }
  constexpr uint32_t index() const { return Index::get(bits); }
  constexpr uint32_t file() const { return File::get(bits); }
  constexpr uint32_t component() const { return Component::get(bits); }
  constexpr uint32_t bank() const { return Bank::get(bits); }
  constexpr bool none() const { return bits == kNone; }
  constexpr JitOperandWord withIndex(uint32_t index) const {
    JitOperandWord copy = *this;
    Index::set(copy.bits, index);
    return copy;
  }
  constexpr JitOperandWord withComponent(uint32_t component) const {
    JitOperandWord copy = *this;
    Component::set(copy.bits, component);
    return copy;
  }
  constexpr bool operator==(const JitOperandWord&) const = default;
};

/// Byte offset of the operand in a work block's image; for the immediate file, the index itself.
uint32_t JitDecodeOperand(const JitState& state, JitOperandWord operand);
/// How many registers the operand's file holds.
uint32_t JitFileSize(const JitState& state, uint32_t file);
/// The operand with its index clamped into its file.
JitOperandWord JitClampOperandIndex(const JitState& state, JitOperandWord operand);

/// Files whose registers hold one value per component for all lanes.
constexpr bool IsSharedValueFile(uint32_t file) {
  return file == kConstFloatFile || file == kConstIntFile || file == kConstBufferFile || file == kLiteralFile ||
         file == kLookupTableFile;
}

/// Files that have no storage in the image: reads give nothing and writes are dropped.
constexpr bool HasNoStorage(uint32_t file) { return file == 30 || file == 33 || file == 34; }

}  // namespace vek::jit
