#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "il/program.h"

namespace vek::il {

/// An opcode with its control field: `Opcode::Add`, or `{Opcode::Set, Relation::Less}`.
struct Operation {
  Opcode opcode;
  Control control = 0;

  constexpr Operation(Opcode op, Control bits = 0) : opcode(op), control(bits) {}
  constexpr Operation(Opcode op, Relation relation) : opcode(op), control(CompareControl{relation}) {}
};

/// Writes a program. Declarations may be made at any time: they all end up in front of the code.
///
///     builder.emit(Opcode::Mul, Temp(0).masked(kMaskXY), Temp(1).swizzled("yx"), -Constant(2));
class Builder {
 public:
  explicit Builder(Stage stage) : stage_(stage) {}
  /// Writes into the room of `storage`, whose instructions are dropped: for a caller that keeps the storage of one
  /// program for the next.
  Builder(Stage stage, std::vector<Instruction> storage) : stage_(stage), code_(std::move(storage)) { code_.clear(); }

  void append(Instruction instruction);

  template <class... Sources>
  void emit(Operation operation, const Dest& dest, const Sources&... sources) {
    appendChecked(operation, &dest, {Source(sources)...});
  }
  /// An instruction without a destination: flow control or `kill`.
  template <class... Sources>
  void flow(Operation operation, const Sources&... sources) {
    appendChecked(operation, nullptr, {Source(sources)...});
  }
  void mov(const Dest& dest, const Source& source) { emit(Opcode::Mov, dest, source); }
  void call(unsigned label);
  void function(unsigned label);

  void declareInput(const Register& input, InputControl control = {});
  void declareVertexInput(unsigned number);
  void declareResource(ResourceControl resource);
  void declareResourceFormat(ResourceFormatControl resource, ResourceFormat format);
  /// Gives a float constant its value.
  void define(unsigned slot, const std::array<float, 4>& values);
  /// Gives a float constant, an integer constant or a literal register its bits.
  void defineBits(const Register& constant, const std::array<uint32_t, 4>& bits);

  /// Makes room for about `count` instructions, declarations and code together, with a margin for the few that a
  /// translation adds, so that a long program is written without regrowing its storage.
  void reserve(size_t count) { code_.reserve(count + count / 16 + 64); }

  Program program() const&;
  /// Hands the instructions over in the code's own storage, without a copy; the builder is left empty.
  Program program() &&;
  Tokens tokens() const;

 private:
  void appendChecked(Operation operation, const Dest* dest, std::initializer_list<Source> sources);

  Stage stage_;
  std::vector<Instruction> declarations_;
  std::vector<Instruction> code_;
};

}  // namespace vek::il
