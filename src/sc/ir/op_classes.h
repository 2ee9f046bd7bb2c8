#pragma once

#include <cstdint>

namespace vek::sc {

class IRInst;

/// The behaviours that opcodes share. Every opcode belongs to one class, and the class's row
/// says how the opcode's instructions are set up.
enum class OpClass : uint8_t {
#define OP_CLASS(name, ...) name,
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

struct OpClassRow {
  /// Gives a new instruction its flags and marks, and answers how many sources it starts with.
  int (*setUp)(IRInst& inst);
};

const OpClassRow& ClassRow(OpClass opClass);

}  // namespace vek::sc
