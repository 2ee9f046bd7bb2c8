#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/vec4.h"

/// GL_EXT_vertex_shader: the symbols of a context, and a shader as the application describes it call by call.
namespace vek::program::vertex_shader {

/// The ids up to this one are the outputs: the position, two colours, 32 coordinate sets and the fog coordinate.
inline constexpr uint32_t kLastOutput = 36;

enum class DataType : uint8_t { Scalar, Vector, Matrix };
enum class Storage : uint8_t { Variant, Invariant, LocalConstant, Local, Binding };

/// A generated matrix is four of these, with consecutive ids: one for each row.
struct Symbol {
  DataType type = DataType::Vector;
  Storage storage = Storage::Binding;
  /// As it stands in the text; empty for a binding that programs cannot read.
  std::string name;
  /// Of a variant or an invariant.
  uint32_t environmentIndex = 0;
  /// Of a local constant.
  std::optional<Vec4> value = {};
};
using Symbols = std::map<uint32_t, Symbol>;

enum class Operation : uint8_t {
  // One argument.
  Negate,
  Mov,
  Frac,
  Floor,
  Round,
  Exp2,
  Log2,
  Recip,
  RecipSqrt,
  // Two arguments.
  Index,
  Dot3,
  Dot4,
  Mul,
  Add,
  Max,
  Min,
  SetGe,
  SetLt,
  Power,
  Sub,
  CrossProduct,
  MultiplyMatrix,
  // Three arguments.
  Madd,
  Clamp,
  // One argument, and `components`.
  WriteMask,
  Swizzle,
  Extract,
};

struct Op {
  Operation operation;
  uint32_t result;
  std::vector<uint32_t> arguments;
  /// For a write mask four flags. For a swizzle, x, y, z, w, their negations, 0, 1 and -1, counted from 0. For an
  /// extraction, the first is the number of the component.
  std::array<uint8_t, 4> components{};
};

struct Definition {
  Symbols locals;
  std::vector<Op> ops;
};

/// The variants, invariants and bindings. They last as long as the context, and no id is ever given twice.
class SymbolTable {
 public:
  /// Returns the first id, or 0 when there is no room. Locals and local constants go into `open`, and need one.
  uint32_t generate(DataType type, Storage storage, uint32_t count, Definition* open);
  /// The same id for the same GL enum and texture unit.
  uint32_t bind(uint32_t state, int unit, std::string name);

  const Symbols& globals() const { return globals_; }

 private:
  Symbols globals_;
  std::map<std::pair<uint32_t, int>, uint32_t> bindings_;
  uint32_t nextId_ = kLastOutput + 1;
  uint32_t nextEnvironmentIndex_ = 0;
};

/// The text of an ARB vertex program; none when an op names a symbol that does not exist or cannot be read.
std::optional<std::string> Translate(const Definition& shader, const Symbols& globals);

}  // namespace vek::program::vertex_shader
