#pragma once

#include <array>
#include <map>
#include <span>
#include <vector>

#include "il/builder.h"

namespace vek::glsl {

/// The constants of a stage, packed into as few registers as their order allows.
class LiteralPool {
 public:
  /// One to four components. `type` is `ConstFloat` or `Literal`, and the registers of each count from 0.
  il::Source operand(il::RegisterType type, std::span<const uint32_t> bits);

  int floatRegisterCount() const { return static_cast<int>(floats_.registers.size()); }
  size_t registerCount() const { return floats_.registers.size() + literals_.registers.size(); }
  void define(il::Builder& out, int firstFloatRegister) const;

 private:
  struct File {
    std::vector<std::vector<uint32_t>> registers;
    /// The first register that received each set of values, and each single value.
    std::map<std::vector<uint32_t>, size_t> holders;

    size_t place(const std::vector<uint32_t>& values);
  };

  File floats_;
  File literals_;
};

}  // namespace vek::glsl
