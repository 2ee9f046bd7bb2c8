#pragma once

#include <array>
#include <functional>
#include <map>

#include "base/vec4.h"
#include "sc/ir/flow_graph.h"

namespace vek::test {

/// Runs one invocation of a graph in register or SSA form, with arithmetic of its own. What a
/// program reads without having written it is a NaN. Derivatives are zero.
struct IrMachine {
  using Bits = std::array<uint32_t, 4>;
  using Place = std::pair<sc::RegFile, int>;

  void set(sc::RegFile file, int number, const Vec4& value) { values[{file, number}] = std::bit_cast<Bits>(value); }
  Vec4 output(sc::RegFile file, int number = 0) { return std::bit_cast<Vec4>(outputs[{file, number}]); }
  /// Throws `std::runtime_error` at an instruction that it does not know.
  void run(const sc::FlowGraph& graph);

  /// Inputs and constants; what is missing is zero.
  std::map<Place, Bits> values;
  /// By buffer and element.
  std::map<std::pair<int, int>, Bits> constantBuffers;
  std::function<Vec4(const sc::IRInst& fetch, const Vec4& coordinate)> lookup;

  std::map<Place, Bits> outputs;
  /// Of a program that also computes further vertices: what each of them reads and writes, by vertex and place.
  std::map<std::pair<int, Place>, Bits> vertexInputs;
  std::map<std::pair<int, Place>, Bits> vertexOutputs;
  /// What the stores left in memory, by array and index.
  std::map<std::pair<int, int>, Bits> memory;
  bool killed = false;
};

}  // namespace vek::test
