#pragma once

#include <array>
#include <functional>
#include <map>

#include "base/vec4.h"
#include "il/program.h"

namespace vek::test {

using Bits4 = std::array<uint32_t, 4>;

/// A plain interpreter of one invocation, as the measure for everything else that runs IL. It shares no code with
/// them. Derivatives are zero, as they are when the neighbours have the same inputs.
class IlReference {
 public:
  /// Gets the instruction and the values of its sources.
  using Lookup = std::function<Vec4(const il::Instruction&, const std::array<Vec4, 3>&)>;

  void set(const il::Register& reg, const Vec4& value) { setBits(reg, std::bit_cast<Bits4>(value)); }
  void setBits(const il::Register& reg, const Bits4& bits) { registers_[keyOf(reg)] = bits; }
  /// Zero for a register that was never written.
  Bits4 bits(const il::Register& reg) const;
  Vec4 get(const il::Register& reg) const { return std::bit_cast<Vec4>(bits(reg)); }

  /// The program must be valid. Throws `std::runtime_error` at an instruction that has no meaning.
  void run(const il::Program& program);

  bool killed = false;
  Lookup lookup;
  /// Gets the stream and the vertex of a `vfetch`.
  std::function<Vec4(unsigned stream, int32_t vertex)> fetchVertex;

 private:
  using Key = std::tuple<il::RegisterType, int, int>;
  using Position = std::vector<il::Instruction>::const_iterator;
  enum class Leaving { No, Break, Continue, Return };

  Key keyOf(const il::Register& reg) const;
  Bits4 read(const il::Source& source, il::DataType type = il::DataType::Float, int row = 0) const;
  void write(const il::Dest& dest, Bits4 value, unsigned produced, int row = 0);
  bool holds(const il::Instruction& instruction) const;
  void compute(const il::Instruction& instruction);
  void computeMatrix(const il::Instruction& instruction);
  /// A register holds two doubles, each low word first: in x and y, and in z and w.
  void computeDoubles(const il::Instruction& instruction);

  Leaving runBlock(Position at);
  Leaving runLoop(Position start);
  Leaving runSwitch(Position start);
  void call(unsigned label);

  const il::Program* program_ = nullptr;
  std::map<Key, Bits4> registers_;
  int loopCounter_ = 0;
};

}  // namespace vek::test
