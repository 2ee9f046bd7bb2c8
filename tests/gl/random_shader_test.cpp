// Random GLSL programs on each renderer. VEK_TEST_SEEDS and VEK_TEST_FIRST_SEED ask for a longer or another run.

#include <cstdlib>

#include "base/text.h"
#include "glsl_generator.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr int kWidth = 8, kHeight = 4;
constexpr Colour kBackground = {0.2f, 0.4f, 0.6f, 0.8f};

/// A vertex is a pixel's number across and up.
constexpr const char* kPosition = "gl_Position = vec4((gl_Vertex.xy + 0.5) / vec2(4, 2) - 1.0, 0, 1);";

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text ? static_cast<uint32_t>(std::stoul(text)) : otherwise;
}

void SetUniform(GLuint program, const GeneratedGlsl::Uniform& uniform) {
  const GLint location = GL_PROC(GetUniformLocation)(program, uniform.name.c_str());
  const auto [base, rows, columns, length] = uniform.type;
  if (columns > 1) {
    const std::string shape = columns == rows ? Format("%d", rows) : Format("%dx%d", columns, rows);
    const auto set = Proc<SignatureOf<Slot::UniformMatrix2fv>*>(("glUniformMatrix" + shape + "fv").c_str());
    set(location, 1, GL_FALSE, uniform.values.data());
  } else if (base == GlslType::kInt) {
    const std::vector<GLint> integers(uniform.values.begin(), uniform.values.end());
    Proc<SignatureOf<Slot::Uniform1iv>*>(Format("glUniform%div", rows).c_str())(location, 1, integers.data());
  } else {
    Proc<SignatureOf<Slot::Uniform1fv>*>(Format("glUniform%dfv", rows).c_str())(location, 1, uniform.values.data());
  }
}

testing::AssertionResult Draws(GLuint program, const GeneratedGlsl& shader, bool inFragments, bool onGpu) {
  const std::string head = "varying vec4 passed;\nvoid main() {\n";
  const std::string vertex =
      (inFragments ? head + "passed = gl_Vertex;" : shader.text + head + "passed = run(gl_Vertex.xy);");
  const std::string fragment = inFragments
                                   ? shader.text + head + "gl_FragColor = run(floor(passed.xy + 0.5)) / 255.0; }"
                                   : head + "gl_FragColor = passed / 255.0; }";
  if (auto linked = LinkShaders(program, vertex + kPosition + "}", fragment); !linked) return linked;
  GL_PROC(UseProgram)(program);
  for (const GeneratedGlsl::Uniform& uniform : shader.uniforms) SetUniform(program, uniform);

  ClearTo(kBackground);
  glFinish();
  const uint64_t verticesBefore = vekHostCounter("vertices");
  if (inFragments) {
    glBegin(GL_TRIANGLE_STRIP);
    for (float x : {-0.5f, 2.5f, kWidth - 0.5f})
      for (float y : {-0.5f, kHeight - 0.5f}) glVertex2f(x, y);
    glEnd();
  } else {
    glBegin(GL_POINTS);
    for (int i = 0; i < kWidth * kHeight; ++i) glVertex2i(i % kWidth, i / kWidth);
    glEnd();
  }
  glFinish();
  // The software renderer leaves the GPU no more than the rectangle that carries its pixels back.
  if ((vekHostCounter("vertices") > verticesBefore + 4) != onGpu)
    return testing::AssertionFailure() << "the other renderer drew";
  const auto expected = [&](int x, int y) {
    std::optional<Colour> colour = shader.run(static_cast<float>(x), static_cast<float>(y));
    if (!colour) return kBackground;
    for (float& channel : *colour) channel /= 255;
    return *colour;
  };
  return Shows(ReadPicture(kWidth, kHeight), expected, 0.25f / 255);
}

using RandomShaders = RendererTest;

TEST_P(RandomShaders, DrawWhatTheirTextMeans) {
  glViewport(0, 0, kWidth, kHeight);
  const uint32_t first = FromEnvironment("VEK_TEST_FIRST_SEED", 0);
  for (uint32_t seed = first; seed < first + FromEnvironment("VEK_TEST_SEEDS", 24); ++seed) {
    const bool inFragments = seed % 3 != 0;
    const GeneratedGlsl shader = GenerateGlsl(seed, inFragments);
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(Draws(program, shader, inFragments, GetParam().isGpu)) << "seed " << seed << "\n" << shader.text;
    GL_PROC(DeleteProgram)(program);
  }
}

INSTANTIATE_TEST_SUITE_P(Glsl, RandomShaders, testing::ValuesIn(kRenderers), RendererName);

}  // namespace
}  // namespace vek::test
