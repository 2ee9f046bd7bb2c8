#pragma once

#include <cstdint>

#include "base/flags.h"

namespace vek {

/// One row of a generation's instruction table: an operation, by the enumerator of its opcode field, and what it is.
/// `Word`, `Unit` and `Flag` are the generation's own.
template <class Op, class Word, class Unit, class Flag>
struct InstructionInfo {
  Op op;
  const char* name;  ///< The mnemonic that the printers show.
  Word word;
  uint8_t sourceCount;
  Unit unit;
  Flags<Flag> flags;

  constexpr bool has(Flag flag) const { return flags.any(flag); }
};

}  // namespace vek
