#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek::test {

struct GlslType {
  enum Base { kFloat, kInt, kBool, kStruct };
  Base base = kFloat;
  int rows = 1;
  int columns = 1;
  /// 0 for what is no array.
  int length = 0;

  bool operator==(const GlslType&) const = default;
};

/// A random GLSL shader of version 110 or 120, together with its meaning, worked out without any of the driver's code.
/// All its values are small whole numbers, so every correct way to run it gives the same result.
///
/// The built-in uniforms that it reads hold GL's state as it starts, but for a model-view matrix that moves by (1, 2,
/// 3), a matrix of texture unit 1 that moves by (4, 5, 6), a diffuse colour (2, 3, 4, 5) of light 0 and a fog end of 5.
struct GeneratedGlsl {
  struct Uniform {
    std::string name;
    /// A scalar, a vector or a matrix, or an array of them that is set at once.
    GlslType type;
    std::vector<float> values;
  };

  /// Defines `vec4 run(vec2 place)`, whose argument and result are whole numbers from 0 to 15 and from 0 to 255.
  std::string text;
  /// Further shaders, for the stage that runs `text` and for the other one, that declare some of its globals and
  /// uniforms again: with their sizes, or with the values that they start with.
  std::vector<std::string> sameStage, otherStage;
  std::vector<Uniform> uniforms;
  /// Nothing when the fragment is discarded.
  std::function<std::optional<std::array<float, 4>>(float x, float y)> run;
};

GeneratedGlsl GenerateGlsl(uint32_t seed, bool mayDiscard, int version = 120);

}  // namespace vek::test
