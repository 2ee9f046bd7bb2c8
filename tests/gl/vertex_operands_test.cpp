// Vertex programs whose operands the compiler may know before the draw, on a chip of each class, against the formulas
// of the language.

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

class VertexOperands : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  VertexOperands() { options.adapter = GetParam().adapter; }

  /// A quad over the window; every vertex carries `attribute` as its texture coordinate.
  static Colour DrawQuad(const std::array<float, 4>& attribute = {}) {
    ClearTo({0.5f, 0.5f, 0.5f, 0.5f});
    glBegin(GL_QUADS);
    glTexCoord4fv(attribute.data());
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
    glEnd();
    return ReadPixel(32, 32);
  }
};

void LoadVertexProgram(const std::string& text) {
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  GLint errorAt = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
  EXPECT_EQ(errorAt, -1) << text;
}

/// The lighting coefficients: y is x where x is positive, z the clamped y raised to the clamped w, and 0 to the power
/// 0 is 1.
Colour Lighting(const std::array<float, 4>& v) {
  const float x = std::max(v[0], 0.0f), y = std::max(v[1], 0.0f), w = std::clamp(v[3], -128.0f, 128.0f);
  return {1, x, x > 0 ? std::pow(y, w) : 0, 1};
}

/// LIT of an operand in each place that it may come from: a literal, a temporary moved from one, a local parameter
/// and an attribute. The first two the compiler knows before the draw.
TEST_P(VertexOperands, LitFollowsItsFormulaWhereverItsOperandComesFrom) {
  constexpr std::array<float, 4> kOperands[] = {
      {0.5f, 0.25f, 9, 2}, {0.25f, 0, 0, 0},       {0.75f, 0, 0, 2},       {0.5f, -0.5f, 0, 0},
      {-0.5f, 0.5f, 0, 1}, {0.5f, 0.81f, 0, 0.5f}, {0.875f, 0.5f, 0, 300}, {0, 0.5f, 0, 1},
  };
  constexpr const char* kForms[][2] = {
      {"literal", "LIT result.color, p;"},
      {"moved", "TEMP t; MOV t, p; LIT result.color, t;"},
      {"local", "LIT result.color, program.local[1];"},
      {"attribute", "LIT result.color, vertex.texcoord[0];"},
  };
  glEnable(GL_VERTEX_PROGRAM_ARB);
  for (const auto& v : kOperands) {
    GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, 1, v.data());
    for (const auto& [name, body] : kForms) {
      LoadVertexProgram(
          Format("!!ARBvp1.0\nPARAM p = {%.9g, %.9g, %.9g, %.9g};\nMOV result.position, "
                 "vertex.position;\n%s\nEND",
                 v[0], v[1], v[2], v[3], body));
      EXPECT_TRUE(IsColour(DrawQuad(v), Lighting(v)))
          << name << " (" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, VertexOperands, testing::ValuesIn(kChipClasses), ChipClassName);

}  // namespace
}  // namespace vek::test
