#pragma once

#include <optional>
#include <span>

#include "base/vec4.h"
#include "swrast/shader/sw_program.h"

namespace vek::swrast {

/// How a value changes from one pixel to the next, to the right and upwards.
struct Gradients {
  Vec4 x{};
  Vec4 y{};
};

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
  bool killed() const { return killed_; }

  // A neighbouring pixel runs only as far as derivatives need it, and past any `kill`.
  void restart();
  /// Goes on to the next time that `step` is due, and gives its first source. Nothing if the program ends before.
  std::optional<Vec4> advanceTo(uint32_t step, ShaderEnvironment& environment);

 private:
  using Step = SwProgram::Step;

  /// An open loop or switch.
  struct Block {
    uint32_t end;
    bool isLoop;
    int64_t remaining = 0;
    int32_t counter = 0;
    int32_t counterStep = 0;
  };
  struct Call {
    uint32_t returnTo;
    size_t blockCount;
  };

  bool running() const { return next_ < program_.steps().size(); }
  void execute(ShaderEnvironment& environment);
  void executeFlow(const Step& step);
  void executeMatrix(const Step& step);
  void setDefaults(const Step& step);
  bool conditionHolds(const Step& step) const;
  void enterLoop(const Step& step);
  void enterSwitch(const Step& step);
  void leave();

  uint32_t indexOf(const SwProgram::Operand& operand, const il::Register& reg, int32_t row) const;
  Vec4 fetch(const Step& step, size_t source, int32_t row = 0) const;
  void store(const Step& step, Vec4 value, unsigned produced = il::kMaskXYZW, int32_t row = 0);

  const SwProgram& program_;
  std::vector<Vec4> registers_;
  uint32_t next_ = 0;
  std::vector<Block> blocks_;
  std::vector<Call> calls_;
  uint64_t rounds_ = 0;
  bool killed_ = false;
  /// `advanceTo` has given out the source of the step at `next_`.
  bool paused_ = false;
};

}  // namespace vek::swrast
