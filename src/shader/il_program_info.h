#pragma once

#include <array>
#include <bitset>

#include "il/program.h"
#include "shader/program_codes.h"

namespace vek::shader {

/// What a program declares, reads and writes. Sets of registers are masks of their numbers, of which 32 are recorded.
class IlProgramInfo {
 public:
  static constexpr int kRecordedRegisters = 32;

  explicit IlProgramInfo(const il::Program& program);

  uint32_t declared(il::RegisterType type) const { return files_[static_cast<size_t>(type)].declared; }
  uint32_t read(il::RegisterType type) const { return files_[static_cast<size_t>(type)].read; }
  uint32_t written(il::RegisterType type) const { return files_[static_cast<size_t>(type)].written; }
  /// The components of an output that some instruction changes.
  unsigned writtenComponents(const il::Register& output) const;

  /// The registers that the program neither defines nor reads directly.
  std::bitset<256> freeFloatConstants, freeIntConstants, freeBoolConstants;
  /// The first number from which on all are unused.
  int temporaryCount = 0;
  unsigned labelCount = 0;

  uint32_t textureUnits = 0;
  std::array<TextureTarget, kProgramTextureUnits> textureTargets{};
  /// The resources that hold buffers.
  uint32_t bufferUnits = 0;

  int aluInstructions = 0;
  int textureInstructions = 0;
  int kills = 0;
  int flowInstructions = 0;
  bool hasRelativeDestination = false;
  bool usesNoise = false;

 private:
  struct File {
    uint32_t declared = 0, read = 0, written = 0;
    std::array<uint8_t, kRecordedRegisters> components{};
  };

  void addDeclaration(const il::Instruction& declaration);
  void addInstruction(const il::Instruction& instruction);
  void addResource(unsigned id, il::Dimension dimension, bool unnormalized);
  void use(const il::Register& first, int count);
  File& fileOf(const il::Register& reg) { return files_[static_cast<size_t>(reg.type)]; }

  std::array<File, il::kRegisterTypeCount> files_{};
};

}  // namespace vek::shader
