#pragma once

#include <array>
#include <vector>

#include "base/bits.h"
#include "il/program.h"
#include "swrast/shader/sw_arithmetic.h"
#include "swrast/shader/sw_operands.h"

namespace vek::swrast {

/// A program made ready for the interpreter: all its registers lie in one array, and every jump knows its target.
class SwProgram {
 public:
  /// The part of that array which one register file, constant buffer or indexed temporary takes.
  struct Range {
    uint32_t first = 0;
    uint32_t count = 0;
  };

  struct Operand {
    Range range;
    int32_t number = 0;
  };

  /// What running a step comes to.
  enum class Kind : uint8_t { Flow, Declaration, Derivative, Texture, Kill, Matrix, Compute, Inert };

  struct Step {
    il::Instruction instruction;
    Operand dest;
    std::array<Operand, 3> sources;
    /// For an opening or dividing instruction, the next one that divides or closes its block; for `endloop`, the
    /// opening one; for a call, the subroutine.
    uint32_t target = 0;

    // Decoded once, for every run.
    Kind kind = Kind::Inert;
    uint8_t sourceCount = 0;
    /// The step asks for the gradients of its first source.
    bool needsGradients = false;
    std::array<SourceRead, 3> reads = {};
    DestWrite write;
    /// For `Kind::Compute`: the computation, whether it is a plain move, and the components that it gives, unless
    /// they depend on the first source.
    ComputeFunction compute = nullptr;
    bool moves = false;
    std::optional<uint8_t> produced;
  };

  struct Definition {
    uint32_t index;
    std::array<uint32_t, 4> bits;
  };

  /// The program must be valid. `constantCount` is how many constants the caller will supply; its dot products add
  /// their products in `order`.
  SwProgram(const il::Program& program, uint32_t constantCount, DotOrder order = DotOrder::FromFirst);
  /// Becomes the form of another program, made in the storage that this one holds. A stage's next program thus
  /// takes over the steps of its last one, and a long program does not map and clear its steps anew each time.
  void remake(const il::Program& program, uint32_t constantCount);

  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<Definition>& definitions() const { return definitions_; }
  uint32_t registerCount() const { return registerCount_; }
  Range file(il::RegisterType type) const { return files_[ToUnderlying(type)]; }
  /// Bit n stands for register n of the file.
  uint32_t readMask(il::RegisterType type) const { return read_[ToUnderlying(type)]; }
  uint32_t writeMask(il::RegisterType type) const { return written_[ToUnderlying(type)]; }

 private:
  SwProgram(const il::Program& program, uint32_t constantCount, DotOrder order, std::vector<Step> room);
  void placeRegisters(const il::Program& program, uint32_t constantCount);
  void linkJumps();

  std::vector<Step> steps_;
  std::vector<Definition> definitions_;
  uint32_t registerCount_ = 0;
  std::array<Range, il::kRegisterTypeCount> files_;
  std::array<uint32_t, il::kRegisterTypeCount> read_{};
  std::array<uint32_t, il::kRegisterTypeCount> written_{};
  DotOrder order_ = DotOrder::FromFirst;
};

}  // namespace vek::swrast
