#pragma once

// The tables of a shader binary. All but `SymbolRecord` are stored as they lie in memory.

#include <array>
#include <cstdint>
#include <string>

#include "base/vec4.h"

namespace vek::shader {

/// Where a constant register's value comes from.
enum class ParameterKind : uint32_t {
  Literal,
  /// An entry of the program object's own array: a local parameter or a uniform, with its initial value.
  Local,
  /// An environment parameter or, from `kFirstTrackedBindingCode` on, tracked GL state.
  State,
};

struct ConstantRecord {
  ParameterKind kind = ParameterKind::Literal;
  uint32_t index = 0;
  uint32_t slot = 0;
  Vec4 value{};
};

/// One component of a constant register.
struct ScalarConstantRecord {
  ParameterKind kind = ParameterKind::Literal;
  uint32_t index = 0;
  uint32_t sourceComponent = 0;
  uint32_t slot = 0;
  uint32_t component = 0;
  float value = 0;  ///< Of a literal.
};

enum class InputKind : uint32_t {
  /// `index` is the location, `slot` the IL's input register.
  VertexAttribute,
  /// `index` 0 is the primary colour, 1 the secondary, 2 the fog value.
  Color,
  Unassigned,
  TexCoord,
  Sampler,
  Buffer,
};

struct InputRecord {
  InputKind kind = InputKind::VertexAttribute;
  uint32_t index = 0;
  uint32_t slot = 0;
  std::array<uint32_t, 4> swizzle{0, 1, 2, 3};
};

/// The index of a vertex program's colour is its face; a fragment program's colours are all `Color`.
enum class OutputKind : uint32_t { Position, PointSize, Color, SecondaryColor, TexCoord, Depth };

struct OutputRecord {
  OutputKind kind = OutputKind::Position;
  uint32_t index = 0;
  uint32_t slot = 0;
};

/// One element of a fetch program, as it was described.
struct FetchInputRecord {
  uint32_t slot = 0;
  uint32_t stride = 0;
  uint32_t normalized = 0;
  uint32_t components = 0;
  uint32_t type = 0;  ///< A `FetchDataType`.
  uint32_t softwareOnly = 0;
};

/// What the device layer needs to know of the machine code without decoding it.
struct HwProgramInfo {
  uint32_t inputCount = 0;  ///< Of a fetch program, its elements.
  uint32_t outputCount = 0;
  uint32_t constantCount = 0;
  uint32_t instructionCount = 0;
  uint32_t temporaryCount = 0;
  uint32_t textureIndirections = 0;
  uint32_t killCount = 0;
  uint32_t aluInstructions = 0;
  uint32_t textureInstructions = 0;
  uint32_t flowInstructions = 0;
  std::array<uint32_t, 2> reserved1{};
  int32_t patternSlot = -1;
  /// The IL input register that holds the position.
  int32_t positionInput = -1;
  /// Of a fragment program, the texture sets in which it reads where it lies in a point sprite.
  uint32_t spriteCoordinateSets = 0;
  uint32_t writesMemory = 0;
  uint32_t reserved3 = 0;
  std::array<uint32_t, 8> statistics{};
  uint32_t writesStencil = 0;
  uint32_t reserved4 = 0;
};
static_assert(sizeof(HwProgramInfo) == 27 * 4);

/// Texture coordinate n is `TexCoord0` + n, generic attribute n `Generic0` + n.
enum class SymbolKind : uint32_t {
  Uniform,
  Position,
  Normal,
  Color,
  SecondaryColor,
  FogCoord,
  TexCoord0,
  Generic0 = 14,
  VertexId = 46,
};

constexpr SymbolKind operator+(SymbolKind first, unsigned n) { return SymbolKind(static_cast<uint32_t>(first) + n); }

// clang-format off
enum class SymbolType : uint32_t {
  Unknown, Bool, Int, Float, Vec2, Vec3, Vec4, BVec2, BVec3, BVec4, IVec2, IVec3, IVec4,
  Mat2, Mat2x3, Mat2x4, Mat3x2, Mat3, Mat3x4, Mat4x2, Mat4x3, Mat4,
  Sampler1D, Sampler2D, Sampler2DRect, Sampler3D, SamplerCube, Sampler1DShadow, Sampler2DShadow, Sampler2DRectShadow,
  SamplerBuffer,
};
// clang-format on

constexpr bool IsSampler(SymbolType type) { return type >= SymbolType::Sampler1D; }

/// A matrix takes one register for each column.
constexpr int RegisterCountOf(SymbolType type) {
  if (type < SymbolType::Mat2 || type > SymbolType::Mat4) return 1;
  return 2 + (static_cast<int>(type) - static_cast<int>(SymbolType::Mat2)) / 3;
}

/// Where one stage keeps a symbol: a parameter slot, an attribute's location or a sampler's number.
struct SymbolPlace {
  static constexpr int32_t kUnused = -1;
  /// A built-in uniform, which the application cannot set.
  static constexpr int32_t kBuiltIn = -2;

  int32_t slot = kUnused;
  uint32_t component = 0;

  bool operator==(const SymbolPlace&) const = default;
};

/// An attribute or a uniform. Each element of an array has a record of its own.
struct SymbolRecord {
  SymbolKind kind = SymbolKind::Uniform;
  SymbolType type = SymbolType::Unknown;
  SymbolPlace vertex = {};
  SymbolPlace fragment = {};
  uint32_t arraySize = 1;
  std::string name = {};
  /// Empty unless the symbol is an element of an array.
  std::string arrayName = {};

  bool operator==(const SymbolRecord&) const = default;
};

}  // namespace vek::shader
