#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "shader/binary/records.h"

namespace vek::shader {

/// A compiled program in its container, a 32-bit little-endian ELF file.
using ShaderBinary = std::vector<std::byte>;

enum class BinaryStage : uint32_t { Fragment = 1, Vertex = 2, Fetch = 4 };

enum class BinaryMachine : uint16_t { None = 0, Vorn52 = 120, Vorn56, Vorn60, Yolt70, Yolt81 };

/// The software vertex path's prepared form of a program: two sets of equally many groups, at most three.
struct SoftwareVertexDescription {
  static constexpr size_t kMaxGroups = 3;
  struct Group {
    std::vector<std::byte> head;  ///< Of one size in every group.
    std::vector<std::byte> body;
  };
  std::array<std::vector<Group>, 2> sets;
};

/// All that a container holds. Each stage stores only the members that it has a use for.
struct ShaderContents {
  BinaryStage stage = BinaryStage::Vertex;
  BinaryMachine machine = BinaryMachine::None;
  /// The program record and the machine code, as the hardware layer takes them.
  std::vector<std::byte> code;
  HwProgramInfo info;

  std::vector<FetchInputRecord> fetchInputs;

  std::vector<InputRecord> inputs;
  std::vector<OutputRecord> outputs;
  std::vector<ConstantRecord> constants;
  std::vector<ConstantRecord> loopConstants;
  std::vector<ScalarConstantRecord> scalarConstants;
  std::vector<SymbolRecord> symbols;
  std::vector<uint32_t> il;

  // For the software vertex path.
  std::vector<uint32_t> patchedIl;
  SoftwareVertexDescription softwareVertex;
  std::vector<InputRecord> softwareInputMap;
  /// The hardware program that passes the software path's vertices on.
  std::vector<std::byte> passThroughCode;
};

/// The tokens that the software vertex path runs for a vertex program: the patched program where there is one.
inline const std::vector<uint32_t>& SoftwareVertexIl(const ShaderContents& contents) {
  return contents.patchedIl.empty() ? contents.il : contents.patchedIl;
}

ShaderBinary WriteShaderBinary(const ShaderContents& contents);

/// Nothing when the header is not ours, or when any offset, size or kind is out of range.
std::optional<ShaderContents> ReadShaderBinary(std::span<const std::byte> binary);

}  // namespace vek::shader
