#pragma once

#include <map>
#include <string>
#include <vector>

#include "glsl/codegen/literal_pool.h"
#include "glsl/types/constant.h"
#include "il/program.h"

namespace vek::glsl {

enum class SymbolKind : uint8_t {
  Global,
  /// The code writes a temporary in its place, which the linker copies out at the end.
  Output,
  Uniform,
  Attribute,
  Varying,
  Sampler,
  VertexSampler,
};

/// A variable that outlives a function. The shaders of a stage share it by its name.
struct VEKSymbol {
  std::string name;
  SymbolKind kind;
  TType type;
  Constants initialValues = {};
  /// Of a sampler array: the highest element that is looked up, plus one.
  int32_t elementsUsed = 0;
  /// Where the linker has put it.
  il::Register reg = {};
  uint8_t component = 0;
};

/// The operand that stands for a symbol's first register until the linker has placed it. Its number counts from there.
inline il::Register SymbolRegister(il::RegisterType type, size_t symbol) {
  return {.type = type, .secondNumber = static_cast<uint32_t>(symbol)};
}
inline std::optional<uint32_t> SymbolOf(const il::Register& reg) { return reg.secondNumber; }

/// An instruction whose control field still lacks the sampler's number.
struct SamplerUse {
  size_t instruction;
  size_t symbol;
  int32_t element;
};

/// The code of one stage with every call expanded, before the linker has given the symbols their registers.
struct StageCode {
  std::vector<il::Instruction> instructions;
  std::vector<VEKSymbol> symbols;
  /// The variables' symbols, and apart from them the samplers', which may be members of a uniform.
  std::map<std::string, size_t, std::less<>> variables;
  std::map<std::string, size_t, std::less<>> samplers;
  std::vector<SamplerUse> samplerUses;
  LiteralPool literals;
  int32_t tempCount = 1;
  bool hasLoop = false;
  bool tessellated = false;
};

/// The global that holds -1 once the fragment is discarded.
inline constexpr std::string_view kKillRegister = "__killReg";

/// Thrown when a stage outgrows what the IL can number, or the effort that one shader deserves.
struct ProgramTooLarge {};

}  // namespace vek::glsl
