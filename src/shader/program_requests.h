#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek::shader {

enum class ProgramType : uint8_t { ArbVertex, ArbFragment, GlslVertex, GlslFragment, IlVertex, IlFragment, Fetch };

/// The types of vertex data. Only those up to `Half` can be fetched.
enum class FetchDataType : uint32_t {
  Byte,
  UnsignedByte,
  Short,
  UnsignedShort,
  Int,
  UnsignedInt,
  Float,
  Half,
  Double,
  None = 0xFFFFFFFF,
};

/// One attribute of a vertex layout.
struct FetchElementDescription {
  /// Only the software vertex path reads it, as it does the edge flag.
  bool softwareOnly = false;
  uint32_t components = 4;
  FetchDataType type = FetchDataType::Float;
  bool normalized = false;
  uint32_t stride = 0;
  uint32_t stream = 0;
  /// The vertex input that it fills.
  uint32_t slot = 0;
  uint32_t offset = 0;
};

/// What to compile. The type says which of the other members counts; all stay the caller's.
struct CompileRequest {
  ProgramType type = ProgramType::ArbVertex;
  std::string_view text = {};
  std::span<const std::string> sources = {};
  std::span<const uint32_t> tokens = {};
  std::span<const FetchElementDescription> elements = {};
};

/// For each attached shader, its source strings.
struct LinkRequest {
  std::vector<std::vector<std::string>> fragmentShaders;
  std::vector<std::vector<std::string>> vertexShaders;
};

}  // namespace vek::shader
