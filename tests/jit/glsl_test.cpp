/*
 * Takes GLSL vertex shaders through compiling, linking and the jit, and compares their outputs
 * with the IL reference. Each is linked with a fragment shader that writes one constant colour,
 * and the linked vertex stage supplies the IL. The records of the jit's stage then decide the
 * rest: which inputs get values and which outputs are compared, vertex by vertex.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "glsl/compiler.h"
#include "il/disassemble.h"
#include "jit/output_map.h"
#include "jit_fixture.h"
#include "support/il_cases.h"
#include "support/il_reference.h"

namespace vek::test {
namespace {

using glsl::Language;

// The first shader branches on an input inside a loop, so vertices of one batch take different
// arms. The second returns early from a function and divides integers.
constexpr const char* kShaders[] = {
    "attribute vec4 p; attribute vec4 q; varying vec4 t;"
    "void main() { vec4 s = vec4(0.0);"
    "  for (int i = 0; i < 4; ++i) { if (p.x > float(i)) s += q * float(i); else s -= q.yzwx; }"
    "  t = normalize(s + vec4(1.0, 2.0, 3.0, 4.0)); gl_Position = vec4(p.xyz * 2.0, 1.0) + s;"
    "  gl_FrontColor = clamp(q, 0.0, 1.0); }",
    "attribute vec4 p; varying vec2 t;"
    "vec2 f(vec2 v) { if (v.x < 0.0) return -v; return v * 0.5; }"
    "void main() { int n = int(p.y * 4.0); ivec2 k = ivec2(n, n / 3); t = f(p.xy) + vec2(k);"
    "  gl_Position = vec4(reflect(p.xyz, vec3(0.0, 1.0, 0.0)), 1.0); }",
};

/// Every output that the program's records name, as il's register.
std::vector<il::Register> OutputsOf(const jit::JitStageProgram& stage) {
  std::vector<il::Register> outputs;
  for (const il::RegisterType type : {il::RegisterType::Pos, il::RegisterType::PriColor, il::RegisterType::SecColor,
                                      il::RegisterType::TexCoord, il::RegisterType::VOutput}) {
    // The range is used without a test, so every type in the list above must have one.
    const jit::JitOutputRange range = *jit::OutputRange(type);
    for (uint32_t n = 0; n < range.count; ++n) {
      // Asking the records about each number in turn lists an output once, however many records
      // name it, and orders the list by type and number.
      const bool written = std::ranges::any_of(
          stage.outputs, [&](const jit::JitOutputRecord& record) { return record.source.index() == range.first + n; });
      if (written) outputs.push_back({type, int(n)});
    }
  }
  return outputs;
}

// Vertex shaders as the driver compiles them for Yolt run on the interpreter as the IL reference runs them.
TEST(JitGlsl, ShadersMatchTheReference) {
  static const glsl::FrontEnd frontEnd({.maxTextureCoords = 8, .maxDrawBuffers = 4}, glsl::Extension::TextureRectangle);
  const glsl::CompileOptions options = {.code = {.integerInstructions = true, .transformByColumns = false}};
  for (const char* source : kShaders) {
    glsl::TVEKCompiler vertex(frontEnd, Language::Vertex, options), fragment(frontEnd, Language::Fragment, options);
    // The version line is a string of its own, in front of the source, so the shaders above can
    // leave it out.
    const std::string_view vertexText[] = {"#version 120\n", source};
    const std::string_view fragmentText[] = {"#version 120\nvoid main() { gl_FragColor = vec4(1.0); }"};
    ASSERT_TRUE(vertex.compile(vertexText)) << vertex.infoLog();
    ASSERT_TRUE(fragment.compile(fragmentText));
    glsl::InfoSink log;
    const glsl::TVEKCompiler* compilers[] = {&vertex, &fragment};
    const auto linked = glsl::LinkCompiledShaders(compilers, {}, log);
    ASSERT_TRUE(linked && linked->stages[Language::Vertex]);
    // This refers into the linked result, which has to stay alive as long as the program is used.
    const il::Program& program = linked->stages[Language::Vertex]->program;
    JitProgramRun run(program);
    constexpr uint32_t kVertices = 6;
    // For register 0, x runs from -2.5 to 2.5 over the six vertices, so it has both signs.
    // Compared with the loop counts 0 to 3, an x of 0.5 passes the first test and fails the other
    // three.
    const auto value = [](uint32_t reg, uint32_t vertex) {
      return Vec4{float(vertex) - 2.5f + reg, 0.5f * vertex, 0.25f - reg, 1.0f + vertex};
    };
    std::vector<uint32_t> inputs;
    for (const jit::JitInputUse& use : run.stage().inputs) inputs.push_back(use.reg.index());
    // The stage may list an input more than once. Neighbouring repeats are dropped, and a repeat
    // further on would be given the same values again.
    inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
    for (uint32_t reg : inputs) {
      std::vector<Vec4> values;
      for (uint32_t v = 0; v < kVertices; ++v) values.push_back(value(reg, v));
      run.setInput(reg, values);
    }
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << il::Disassemble(program);
    const std::vector<il::Register> outputs = OutputsOf(run.stage());
    // Without this check a stage with no recorded outputs would pass with nothing compared.
    ASSERT_FALSE(outputs.empty());
    for (uint32_t v = 0; v < kVertices; ++v) {
      IlReference reference;
      for (uint32_t reg : inputs) reference.set({il::RegisterType::Vertex, int(reg)}, value(reg, v));
      reference.run(program);
      for (const il::Register& output : outputs) {
        // The search cannot fail, because the outputs were gathered from these same records; that
        // is why the result is used without a test.
        const auto record = std::ranges::find_if(run.stage().outputs, [&](const jit::JitOutputRecord& r) {
          return r.source.index() == jit::OutputRange(output.type)->first + uint32_t(output.number);
        });
        // Colour outputs are left out of the float comparison, so what the first shader writes to
        // gl_FrontColor is not compared here.
        if (record->kind == jit::JitOutputKind::Color) continue;
        EXPECT_TRUE(NearlyEqual(run.output(output, v), reference.get(output))) << source << "\nvertex " << v << "\n"
                                                                               << il::Disassemble(program);
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
