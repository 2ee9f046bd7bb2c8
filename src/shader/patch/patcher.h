#pragma once

#include <optional>
#include <vector>

#include "il/builder.h"
#include "shader/il_program_info.h"
#include "shader/patch/patch.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader {

/// Rebuilds a program between a prologue and an epilogue, which the stage supplies. The prologue redirects the inputs
/// and outputs that it cares for to temporaries.
class IlPatcher {
 public:
  IlPatcher(const CompilerChipInfo& chip, const ProgramCompileRecord& options, StageProgram& program,
            ShaderInfoRecord& result);
  virtual ~IlPatcher() = default;

  ProgramStatus patch(IlStorage& storage);

 protected:
  virtual void emitPrologue() = 0;
  virtual void emitEpilogue() = 0;
  /// Sees each instruction and declaration of the program, with its registers redirected, and writes it out.
  virtual void copy(il::Instruction instruction);

  il::Register allocateTemporary();
  il::Register literal(const Vec4& values);
  il::Register stateConstant(uint32_t trackedEntry);
  /// From here on the program's own code uses a temporary in place of `reg`.
  il::Register redirect(const il::Register& reg);
  /// Also gives the components that the program never writes the values (0, 0, 0, 1).
  il::Register redirectOutput(const il::Register& output);
  /// The share of a colour that the fog leaves at the distance in x, in all four components.
  il::Source emitFogFactor(FogMode mode, const il::Source& distance);
  /// The first failure counts. The patch goes on, but its result is dropped.
  void fail(ProgramStatus status);

  bool isYolt() const;
  uint8_t hardwareUnitOf(unsigned sampler) const;

  const CompilerChipInfo& chip_;
  const ProgramCompileRecord& options_;
  StageProgram& program_;
  ShaderInfoRecord& result_;
  const IlProgramInfo info_;
  il::Builder out_;

 private:
  il::Register allocateConstant();
  void copyAll(std::span<const il::Instruction> instructions, bool asSubroutine);
  void applyRedirection(il::Register& reg) const;
  void copySample(il::Instruction sample);
  /// The texture unit adds its own and its texture's LOD bias to a program's without a limit, where GL limits the sum
  /// of the three: the program's bias becomes the one that brings the sum within that limit.
  il::Source limitedLodBias(const il::Source& bias, int unit, TextureTarget target);
  il::Source shadowReference(il::Source coordinate);
  il::Source compareDepth(const il::Source& reference, const il::Source& depth, ShadowFunction function,
                          uint32_t failValueEntry);
  /// No Vorn texture unit takes unnormalised coordinates: the unified class's compiler would sample them as they are.
  bool scalesRectangles() const { return !isYolt(); }

  std::vector<std::pair<il::Register, il::Register>> redirections_;
  std::optional<il::Register> lodBiasLimits_;
  std::bitset<256> freeConstants_;
  int nextTemporary_;
  ProgramStatus status_ = ProgramStatus::Compiled;
};

}  // namespace vek::shader
