#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/vec4.h"
#include "program/program_parameters.h"
#include "shader/program_codes.h"

/// A shader of GL_VEK_fragment_shader, as the application has described it call by call.
namespace vek::program::fragment_shader {

inline constexpr int kRegisterCount = 6;

enum class Swizzle : uint8_t { Str, Stq, StrOverR, StqOverQ };

/// Brings a texel, or the coordinates themselves, into the register that has the texture unit's number.
struct TextureOp {
  bool samples = false;
  int destination = 0;
  /// A register, or from `kRegisterCount` on a texture-coordinate set.
  int coordinates = 0;
  Swizzle swizzle = Swizzle::Str;
};

/// Register n is `Register0` + n, and constant n is `Constant0` + n.
enum class Source : uint8_t {
  Register0,
  Constant0 = kRegisterCount,
  Zero = Constant0 + kFragmentShaderConstantCount,
  One,
  PrimaryColor,
  SecondaryColor,
};
enum class Replicate : uint8_t { None, Red, Green, Blue, Alpha };

struct Argument {
  Source source = Source::Register0;
  Replicate replicate = Replicate::None;
  // In the order in which they apply.
  bool complement = false;
  bool bias = false;
  bool twice = false;
  bool negate = false;
};

enum class Operation : uint8_t { Mov, Add, Mul, Sub, Dot3, Dot4, Mad, Lerp, Cnd, Cnd0, Dot2Add };
enum class Scale : uint8_t { None, Times2, Times4, Times8, Half, Quarter, Eighth };

struct ArithmeticOp {
  Operation operation = Operation::Mov;
  int destination = 0;
  /// For a colour op: bit 0 is red. 0 stands for all three.
  unsigned mask = 0;
  Scale scale = Scale::None;
  bool saturate = false;
  std::vector<Argument> arguments;
};

/// Both ops see the registers as they were before the pair.
struct OpPair {
  std::optional<ArithmeticOp> color;
  std::optional<ArithmeticOp> alpha;
};

struct Pass {
  std::vector<TextureOp> textureOps;
  std::vector<OpPair> pairs;
};

struct Definition {
  // Each returns false, and changes nothing, when the shader has no place for the op.
  bool addTextureOp(const TextureOp& op);
  bool addColorOp(ArithmeticOp op);
  bool addAlphaOp(ArithmeticOp op);

  bool samples(int unit) const;

  /// One or two.
  std::vector<Pass> passes{1};
  /// Those that the shader defines itself; it shares the others with the context.
  std::array<std::optional<Vec4>, kFragmentShaderConstantCount> constants;
};

/// The fixed-function state that still counts with such a shader.
struct Surroundings {
  std::array<shader::TextureTarget, kRegisterCount> targets{};
  bool colorSum = false;
  bool fog = false;
  bool fogPerFragment = false;
  shader::FogMode fogMode = shader::FogMode::Linear;
};

/// The text of an ARB fragment program; none when the first of two passes reads an interpolated colour.
std::optional<std::string> Translate(const Definition& shader, const Surroundings& state);

}  // namespace vek::program::fragment_shader
