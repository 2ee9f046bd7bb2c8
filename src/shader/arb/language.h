#pragma once

// The words of the two assembly languages.

#include <optional>
#include <string_view>

#include "il/builder.h"
#include "shader/program_codes.h"

namespace vek::shader::arb {

/// What follows a mnemonic. D is a destination, V a vector source and S a scalar source.
enum class Shape : uint8_t {
  Vector,       ///< D, then as many V as the IL opcode has sources.
  Scalar,       ///< The same with S.
  Swizzle,      ///< D, a register, four selectors.
  AddressLoad,  ///< An address register, S.
  Texture,      ///< D, V, a texture unit, a target.
  Multisample,  ///< D, V, a texture unit, the sample's number.
  Buffer,       ///< D, V, a buffer unit.
  Kill,         ///< V.
};

/// What has to happen to the first source on its way into the IL instruction.
enum class SourceRule : uint8_t { AsWritten, OneInW, Magnitude, ReducedAngle, LightingTerms, Projected };

struct Mnemonic {
  std::string_view name;
  bool inVertex;
  bool inFragment;
  Shape shape;
  il::Operation operation;
  SourceRule rule = SourceRule::AsWritten;
  bool hasSaturatingForm = true;

  /// These count against the texture-instruction limit.
  constexpr bool isTextureGroup() const { return shape >= Shape::Texture; }
};

struct MnemonicMatch {
  const Mnemonic* mnemonic;
  bool saturate;
};
std::optional<MnemonicMatch> FindMnemonic(il::Stage stage, std::string_view word);

enum class Option : uint8_t {
  FogExp = 1 << 0,
  FogExp2 = 1 << 1,
  FogLinear = 1 << 2,
  PrecisionFastest = 1 << 3,
  PrecisionNicest = 1 << 4,
  Shadow = 1 << 5,
  DrawBuffers = 1 << 6,
  PositionInvariant = 1 << 7,
};
std::optional<Option> FindOption(il::Stage stage, std::string_view word);

/// How a program addresses a texture unit.
struct Target {
  TextureTarget texture = TextureTarget::Texture1D;
  bool shadow = false;
  bool multisample = false;

  bool operator==(const Target&) const = default;
};
std::optional<Target> FindTarget(il::Stage stage, std::string_view word);

/// Whether the word can never be a variable's name. The lower-case property words can.
bool IsKeyword(il::Stage stage, std::string_view word);

}  // namespace vek::shader::arb
