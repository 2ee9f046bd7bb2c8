#pragma once

#include <array>
#include <map>

#include "il/program.h"

namespace vek::sc {

class CompilerContext;
class FlowGraph;

/// The constant registers whose values are known at compile time, from the IL's definitions or from the request.
class KnownConstants {
 public:
  using Bits = std::array<uint32_t, 4>;

  KnownConstants(const CompilerContext& context, const il::Program& program);

  /// Null for a register of unknown value, as a relatively addressed one always is.
  const Bits* find(const il::Register& reg) const;

  /// Tells the definitions of the registers that the program has read.
  void attachTo(FlowGraph& graph) const;

 private:
  std::map<std::pair<il::RegisterType, int>, Bits> values_;
};

}  // namespace vek::sc
