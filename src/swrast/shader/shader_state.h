#pragma once

#include <optional>
#include <span>

#include "base/vec4.h"
#include "swrast/shader/sw_flow.h"

namespace vek::swrast {

/// What a running program asks of the world around it.
class ShaderEnvironment {
 public:
  /// Of `value`, which is the first source of the instruction at `step`.
  virtual Gradients gradients(uint32_t step, const Vec4& value) = 0;
  /// A texture instruction. `implicit` is empty where the instruction brings its own level or gradients.
  virtual Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
                      const std::optional<Gradients>& implicit) = 0;

 protected:
  ~ShaderEnvironment() = default;
};

/// One invocation of a program. Registers keep their values from one run to the next.
class SwShaderState {
 public:
  /// The program must outlive the state.
  SwShaderState(const SwProgram& program, std::span<const Vec4> constants);

  /// A register that the program does not have is ignored, and reads as (0, 0, 0, 1).
  void set(il::RegisterType type, uint32_t number, const Vec4& value);
  Vec4 get(il::RegisterType type, uint32_t number = 0) const;

  void run(ShaderEnvironment& environment);
  /// Every register, by its place in the program's array.
  std::vector<Vec4> registers() && { return std::move(registers_); }
  bool killed() const { return killed_; }

  // A neighbouring pixel runs only as far as derivatives need it, and past any `kill`.
  void restart();
  /// Goes on to the next time that `step` is due, and gives its first source. Nothing if the program ends before.
  std::optional<Vec4> advanceTo(uint32_t step, ShaderEnvironment& environment);

 private:
  using Step = SwProgram::Step;
  friend class SwFlow;

  bool running() const { return flow_.running(); }
  void execute(ShaderEnvironment& environment);
  void executeMatrix(const Step& step);
  void setDefaults(const Step& step);

  uint32_t indexOf(const SwProgram::Operand& operand, const il::Register& reg, int32_t row) const;
  Vec4 fetch(const Step& step, size_t source, int32_t row = 0) const;
  const Vec4& held(const Step& step, size_t source) const;
  void store(const Step& step, const Vec4& value, unsigned produced = il::kMaskXYZW, int32_t row = 0);

  const SwProgram& program_;
  std::vector<Vec4> registers_;
  SwFlow flow_;
  bool killed_ = false;
  /// `advanceTo` has given out the source of the step at the flow's next.
  bool paused_ = false;
};

}  // namespace vek::swrast
