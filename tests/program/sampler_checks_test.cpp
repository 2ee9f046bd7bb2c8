// The sampler checks of a shading-language program: on symbol tables made by hand, and on a program linked through
// GL, whose samplers all start at unit 0.

#include "context/names/object_lock.h"
#include "program/glsl/glsl_objects.h"
#include "support/state_context.h"

namespace vek::test {
namespace {

using program::GlslProgram;
using program::GlslSymbol;
using shader::SymbolType;

// Fills a sampler's vertex or fragment slot when that stage does not use it.
constexpr int kNoSlot = shader::SymbolPlace::kUnused;
constexpr const char* kPassed = "Validation successful. \n";
constexpr const char* kNotAllSet = "Validation failed - not all sampler values have been set. \n";
constexpr const char* kBadVertexUnit = "Validation failed - Invalid sampler value in vertex shader. \n";
constexpr const char* kBadFragmentUnit = "Validation failed - Invalid sampler value in fragment shader. \n";
constexpr const char* kTypesShareUnit =
    "Validation failed - samplers of different types are bound to the same texture image unit. \n";

struct Sampler {
  SymbolType type;
  int vertexSlot, fragmentSlot, unit;
};

struct SamplerCase {
  const char* name;
  std::vector<Sampler> samplers;
  const char* log;
};

// The slots decide which stage's checks a row meets. A 2D and a cube sampler share unit 2 and pass
// with one in the vertex stage and the other in the fragment stage, but fail on unit 0 when both
// are fragment samplers. A sampler with no slot in either stage gives kNotAllSet, although its
// unit is 0 and the sampler beside it is in order.
const SamplerCase kCases[] = {
    {"one type on one unit", {{SymbolType::Sampler2D, kNoSlot, 0, 3}, {SymbolType::Sampler2D, kNoSlot, 1, 3}}, kPassed},
    {"two types on one unit in different stages",
     {{SymbolType::Sampler2D, 0, kNoSlot, 2}, {SymbolType::SamplerCube, kNoSlot, 0, 2}},
     kPassed},
    {"a vertex fetch sampler beside a texture",
     {{SymbolType::SamplerBuffer, 0, kNoSlot, 0}, {SymbolType::Sampler3D, 1, kNoSlot, 0}},
     kPassed},
    {"a sampler of neither stage",
     {{SymbolType::Sampler2D, kNoSlot, 0, 1}, {SymbolType::SamplerCube, kNoSlot, kNoSlot, 0}},
     kNotAllSet},
    {"unit 16 in the vertex shader", {{SymbolType::Sampler2D, 0, kNoSlot, 16}}, kBadVertexUnit},
    {"unit -1 in the fragment shader",
     {{SymbolType::Sampler2D, 0, 0, 1}, {SymbolType::Sampler1D, kNoSlot, 1, -1}},
     kBadFragmentUnit},
    {"2D and cube on unit 0",
     {{SymbolType::Sampler2D, kNoSlot, 0, 0}, {SymbolType::SamplerCube, kNoSlot, 1, 0}},
     kTypesShareUnit},
};

using SamplerChecks = StateContext;

TEST_F(SamplerChecks, GiveTheFirstFailureOrSuccess) {
  // Declared first and so destroyed last, after every program made in this test.
  const context::NamespaceSection section(*root->names);
  for (const SamplerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GlslProgram program(*root);
    // Nothing is linked here, so the flag is set by hand; without it validate() leaves the log
    // alone, as the unlinked program below shows.
    program.linked = true;
    for (const Sampler& sampler : c.samplers) {
      GlslSymbol& symbol = program.symbols.emplace_back();
      symbol.type = sampler.type;
      symbol.vertex.slot = sampler.vertexSlot;
      symbol.fragment.slot = sampler.fragmentSlot;
      symbol.unit = sampler.unit;
    }
    program.validate();
    // Compares addresses, not text. It works because the passing rows are initialised from kPassed
    // itself, so a new row must name the constant and not repeat its words.
    const bool passed = c.log == kPassed;
    EXPECT_EQ(program.validationLog, c.log);
    EXPECT_EQ(program.validated, passed);
    EXPECT_EQ(program.samplersValid, passed);
  }

  GlslProgram unlinked(*root);
  // Running the checks would replace this text, so finding it afterwards shows that validate()
  // stopped before them.
  unlinked.validationLog = "kept";
  unlinked.symbols.emplace_back().type = SymbolType::Sampler2D;
  unlinked.validate();
  EXPECT_FALSE(unlinked.validated);
  EXPECT_EQ(unlinked.validationLog, "kept");
}

TEST_F(SamplerChecks, TwoTypesOnUnitZeroAfterALinkFailUntilTheyAreSetApart) {
  const char* source =
      "uniform sampler2D picture; uniform samplerCube sky;"
      "void main() { gl_FragColor = texture2D(picture, vec2(0.5)) + textureCube(sky, vec3(1.0)); }";
  const GLuint shader = GL(CreateShader, GL_FRAGMENT_SHADER), program = GL(CreateProgram);
  GL(ShaderSource, shader, 1, &source, nullptr);
  GL(CompileShader, shader);
  GL(AttachShader, program, shader);
  GL(LinkProgram, program);
  const auto status = [&](GLenum name) {
    // Neither GL_TRUE nor GL_FALSE, so a query that writes nothing cannot pass for an answer.
    GLint value = -1;
    GL(GetProgramiv, program, name, &value);
    return value;
  };
  const auto validate = [&] {
    char log[256] = "";
    GL(ValidateProgram, program);
    GL(GetProgramInfoLog, program, GLsizei{sizeof log}, nullptr, log);
    return std::pair(status(GL_VALIDATE_STATUS), std::string(log));
  };
  auto [valid, log] = validate();
  // Tested after the first validation so that a failed link can print the log, and fatal because
  // the verdicts below only mean something for a linked program.
  ASSERT_EQ(status(GL_LINK_STATUS), GL_TRUE) << log;
  EXPECT_EQ(valid, GL_FALSE);
  // Only the end is compared, which leaves room for other text in front of the verdict.
  EXPECT_TRUE(log.ends_with(kTypesShareUnit)) << log;

  // Uniform1i writes to the program in use, so this must come first. Moving sky to unit 1 leaves
  // picture alone on unit 0.
  GL(UseProgram, program);
  GL(Uniform1i, GL(GetUniformLocation, program, "sky"), 1);
  std::tie(valid, log) = validate();
  EXPECT_EQ(valid, GL_TRUE);
  EXPECT_TRUE(log.ends_with(kPassed)) << log;
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
