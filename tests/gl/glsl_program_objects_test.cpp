// Shading-language program objects through GL: what a link that fails leaves in use.

#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr const char* kPassPosition = "#version 120\nvoid main() { gl_Position = gl_Vertex; }";

GLuint CompiledShader(GLenum type, const std::string& text) {
  const GLuint shader = GL_PROC(CreateShader)(type);
  const char* strings[] = {text.c_str()};
  GL_PROC(ShaderSource)(shader, 1, strings, nullptr);
  GL_PROC(CompileShader)(shader);
  return shader;
}

class GlslPrograms : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    program = GL_PROC(CreateProgram)();
  }
  void TearDown() override {
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
    GlTest::TearDown();
  }

  GLint uniform(const char* name) const { return GL_PROC(GetUniformLocation)(program, name); }

  /// What the program in use, or the fixed function, draws over a few pixels in the current colour.
  static Color drawn() {
    glViewport(0, 0, 2, 2);
    ClearTo({0, 0, 0, 0});
    glColor4f(1, 1, 0, 1);
    glRectf(-1, -1, 1, 1);
    return ReadPixel(0, 0);
  }

  GLuint program = 0;
};

TEST_F(GlslPrograms, ARelinkThatFailsLeavesTheLastExecutableInUseUntilAnotherProgramIs) {
  const struct {
    const char* name;
    GLenum type;
    const char* text;
  } kFailures[] = {
      {"a fragment shader that does not compile", GL_FRAGMENT_SHADER,
       "#version 120\nvoid main() { gl_FragColor = vec4(1) }"},
      {"a vertex shader that calls a function that no shader defines", GL_VERTEX_SHADER,
       "#version 120\nvec4 place(); void main() { gl_Position = place(); }"},
  };
  const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, kPassPosition);
  const GLuint fragment =
      CompiledShader(GL_FRAGMENT_SHADER, "#version 120\nuniform vec4 tint; void main() { gl_FragColor = tint; }");
  GL_PROC(AttachShader)(program, vertex);
  GL_PROC(AttachShader)(program, fragment);
  constexpr Color kTint = {0, 0.5f, 1, 1};
  for (const auto& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    GL_PROC(LinkProgram)(program);
    GL_PROC(UseProgram)(program);
    const GLint tint = uniform("tint");
    GL_PROC(Uniform4fv)(tint, 1, kTint.data());
    ASSERT_TRUE(IsColor(drawn(), kTint));

    // The broken shader takes the place of the good one of its stage.
    const GLuint broken = CompiledShader(failure.type, failure.text);
    const GLuint replaced = failure.type == GL_VERTEX_SHADER ? vertex : fragment;
    GL_PROC(DetachShader)(program, replaced);
    GL_PROC(AttachShader)(program, broken);
    GL_PROC(LinkProgram)(program);
    GLint linked = 1, uniforms = 1;
    GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
    GL_PROC(GetProgramiv)(program, GL_ACTIVE_UNIFORMS, &uniforms);
    EXPECT_EQ(linked, GL_FALSE);
    EXPECT_EQ(uniforms, 0);
    EXPECT_TRUE(IsColor(drawn(), kTint)) << "drawn by the executable in use";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    // Its own queries answer as for any program that did not link.
    EXPECT_EQ(uniform("tint"), -1);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    float value[4] = {};
    GL_PROC(GetUniformfv)(program, tint, value);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

    // Once another program is in use, it cannot be used again until it links.
    GL_PROC(UseProgram)(0);
    GL_PROC(UseProgram)(program);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_TRUE(IsColor(drawn(), {1, 1, 0, 1})) << "drawn by the fixed function";

    GL_PROC(DetachShader)(program, broken);
    GL_PROC(DeleteShader)(broken);
    GL_PROC(AttachShader)(program, replaced);
  }
  GL_PROC(DeleteShader)(vertex);
  GL_PROC(DeleteShader)(fragment);
}

}  // namespace
}  // namespace vek::test
