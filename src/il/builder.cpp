/*
 * Collects instructions in two lists, declarations and code, and joins them with the declarations
 * in front when the program is taken. The helpers shape an instruction and end in `append`, which
 * picks the list; `emit` and `flow` get there through `appendChecked`. The result is either
 * copied, leaving the builder as it was, or moved out of an expiring builder.
 */
#include "il/builder.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/assert.h"
#include "il/codec.h"

namespace vek::il {

void Builder::append(Instruction instruction) {
  (instruction.isDeclaration() ? declarations_ : code_).push_back(std::move(instruction));
}

// The opcode's info decides whether a destination is needed and how many sources there must be; a
// null `dest` means none.
void Builder::appendChecked(Operation operation, const Dest* dest, std::initializer_list<Source> sources) {
  Instruction instruction{operation.opcode, operation.control};
  VEK_ASSERT(instruction.info().hasDest == (dest != nullptr) && instruction.info().sourceCount == sources.size());
  if (dest) instruction.dest = *dest;
  std::copy(sources.begin(), sources.end(), instruction.source.begin());
  append(std::move(instruction));
}

void Builder::call(unsigned label) { append({.opcode = Opcode::Call, .words = {label}}); }

void Builder::function(unsigned label) { append({.opcode = Opcode::Func, .words = {label}}); }

void Builder::declareInput(const Register& input, InputControl control) { emit({Opcode::DclInput, control}, input); }

void Builder::declareVertexInput(unsigned number) {
  emit({Opcode::DclVertex, static_cast<Control>(number & 0x3F)},
       Register{RegisterType::Vertex, static_cast<int>(number)});
}

void Builder::declareResource(ResourceControl resource) { append({Opcode::DclResource, resource}); }

void Builder::declareResourceFormat(ResourceFormatControl resource, ResourceFormat format) {
  append({.opcode = Opcode::DclResourceFormat, .control = resource, .words = {static_cast<Token>(format)}});
}

// The floats are passed on as bit patterns, so negative zero and NaN payloads are kept.
void Builder::define(unsigned slot, const std::array<float, 4>& values) {
  defineBits(Constant(static_cast<int>(slot)), std::bit_cast<std::array<uint32_t, 4>>(values));
}

void Builder::defineBits(const Register& constant, const std::array<uint32_t, 4>& bits) {
  append({.opcode = constant.type == RegisterType::Literal ? Opcode::DefLiteral : Opcode::Def,
          .dest = constant,
          .words = {bits.begin(), bits.end()}});
}

Program Builder::program() const& {
  Program program{stage_, {}};
  program.instructions.reserve(declarations_.size() + code_.size());
  program.instructions.insert(program.instructions.end(), declarations_.begin(), declarations_.end());
  program.instructions.insert(program.instructions.end(), code_.begin(), code_.end());
  return program;
}

Program Builder::program() && {
  // Grown to the exact size, not doubled, where the room that the builder was given is short.
  if (code_.capacity() < declarations_.size() + code_.size()) code_.reserve(declarations_.size() + code_.size());
  // Existing code shifts back by the number of declarations: with 3 of them, the first code
  // instruction moves from index 0 to 3.
  code_.insert(code_.begin(), std::make_move_iterator(declarations_.begin()),
               std::make_move_iterator(declarations_.end()));
  declarations_.clear();
  return {stage_, std::exchange(code_, {})};
}

// In a const method `program()` picks the copying overload, so the builder can still be written to
// afterwards.
Tokens Builder::tokens() const { return Encode(program()); }

}  // namespace vek::il
