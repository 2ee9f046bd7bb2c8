// Shading-language program objects through GL: what a link that fails leaves in use, and which uniforms take
// several values.

#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr const char* kPassPosition = "#version 120\nvoid main() { gl_Position = gl_Vertex; }";

// The compile status is left unread, so a test can pass text that is meant not to compile and
// still get a shader to attach.
GLuint CompiledShader(GLenum type, const std::string& text) {
  const GLuint shader = GL_PROC(CreateShader)(type);
  const char* strings[] = {text.c_str()};
  // With null for the lengths GL reads up to the terminating zero, and it copies the text, so
  // `text` need not outlive this call.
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
    // A program in use would only be marked for deletion and live on, so it is taken out of use
    // first.
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
    GlTest::TearDown();
  }

  // Gives -1 for a name that is no active uniform. On a program that is not linked it also raises
  // GL_INVALID_OPERATION, which stays pending until glGetError reads it.
  GLint uniform(const char* name) const { return GL_PROC(GetUniformLocation)(program, name); }

  /// Links the program from a shader that passes the vertices on and the fragment shader `text`.
  void link(const char* text) const {
    const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, kPassPosition);
    const GLuint fragment = CompiledShader(GL_FRAGMENT_SHADER, text);
    GL_PROC(AttachShader)(program, vertex);
    GL_PROC(AttachShader)(program, fragment);
    // An attached shader is only marked here; it goes away once the program that holds it is
    // deleted.
    GL_PROC(DeleteShader)(vertex);
    GL_PROC(DeleteShader)(fragment);
    GL_PROC(LinkProgram)(program);
  }

  /// What the program in use, or the fixed function, draws over a few pixels in the current colour.
  static Color drawn() {
    // The rectangle spans clip space from -1 to 1, so it fills the viewport. Its yellow differs
    // from the clear colour and from the tint that the first test uses, so one pixel tells whether
    // the shader, the fixed function or nothing drew.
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
  // Both good shaders are kept by name through the loop, since each round detaches one of them and
  // attaches it again.
  const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, kPassPosition);
  const GLuint fragment =
      CompiledShader(GL_FRAGMENT_SHADER, "#version 120\nuniform vec4 tint; void main() { gl_FragColor = tint; }");
  GL_PROC(AttachShader)(program, vertex);
  GL_PROC(AttachShader)(program, fragment);
  constexpr Color kTint = {0, 0.5f, 1, 1};
  for (const auto& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    // The round before ended with a failed link, so this one needs a new executable. Linking also
    // sets uniforms back to zero, which is why the tint is looked up and set again.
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
    // Both start at 1, so a query that writes nothing cannot pass for the expected zeros.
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
    // `tint` is the location from before the failed link; asking the name again would only give
    // -1.
    GL_PROC(GetUniformfv)(program, tint, value);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

    // Once another program is in use, it cannot be used again until it links.
    GL_PROC(UseProgram)(0);
    // The call before let go of the old executable. This one is refused and leaves program 0 in
    // use, so the fixed function draws in the yellow of glColor4f.
    GL_PROC(UseProgram)(program);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    EXPECT_TRUE(IsColor(drawn(), {1, 1, 0, 1})) << "drawn by the fixed function";

    GL_PROC(DetachShader)(program, broken);
    GL_PROC(DeleteShader)(broken);
    // Makes the set of shaders whole again, so that the next round's first link succeeds.
    GL_PROC(AttachShader)(program, replaced);
  }
  GL_PROC(DeleteShader)(vertex);
  GL_PROC(DeleteShader)(fragment);
}

TEST_F(GlslPrograms, SeveralValuesGoOnlyToAnArray) {
  link(
      "#version 120\nstruct S { float f; };"
      "uniform float f; uniform float a[2]; uniform mat2 m; uniform S s; uniform sampler2D t; uniform ivec2 k[3];"
      "void main() { gl_FragColor = vec4(f + a[0] + a[1] + m[1][1] + s.f + float(k[2].y), texture2D(t, vec2(0)).rg, 1);"
      "}");
  GL_PROC(UseProgram)(program);

  // The rows share one link, so their order matters: `f` must still be 0 after its refused call,
  // before the next row sets it to 0.5.
  const struct {
    const char* what;
    const char* name;
    /// Through glUniform1fv, glUniformMatrix2fv, glUniform1iv or glUniform2iv.
    const char* command;
    // Counts elements, not numbers. Three floats for `a` store 0.5 and 0.25 and drop 0.125; two
    // vectors from `k[2]` on store (1, 2) and drop (3, 4), which lies past the end.
    GLsizei count;
    GLenum error;
    /// The first and the last value that the uniform holds afterwards.
    float first, last;
  } kCases[] = {
      {"two floats for a float", "f", "1fv", 2, GL_INVALID_OPERATION, 0, 0},
      {"one float for a float", "f", "1fv", 1, GL_NO_ERROR, 0.5f, 0.5f},
      {"two matrices for a matrix", "m", "Matrix2fv", 2, GL_INVALID_OPERATION, 0, 0},
      {"two floats for a member of a structure", "s.f", "1fv", 2, GL_INVALID_OPERATION, 0, 0},
      {"two units for a sampler", "t", "1iv", 2, GL_INVALID_OPERATION, 0, 0},
      {"three floats for an array of two", "a", "1fv", 3, GL_NO_ERROR, 0.5f, 0.25f},
      {"two vectors from the last element on", "k[2]", "2iv", 2, GL_NO_ERROR, 1, 2},
  };
  // Long enough for the largest read, two 2x2 matrices.
  const float values[8] = {0.5f, 0.25f, 0.125f, 0.75f, 1, 2, 3, 4};
  const GLint integers[6] = {1, 2, 3, 4, 5, 6};
  const auto set = [&](const std::string& command, GLint location, GLsizei count) {
    if (command == "1fv") GL_PROC(Uniform1fv)(location, count, values);
    if (command == "Matrix2fv") GL_PROC(UniformMatrix2fv)(location, count, GL_FALSE, values);
    if (command == "1iv") GL_PROC(Uniform1iv)(location, count, integers);
    if (command == "2iv") GL_PROC(Uniform2iv)(location, count, integers);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const GLint location = uniform(c.name);
    // GL silently ignores location -1, so a missing uniform would otherwise show up only as a
    // wrong error or value.
    ASSERT_GE(location, 0) << c.name;
    set(c.command, location, c.count);
    EXPECT_EQ(glGetError(), c.error);
    // An array's last value is that of its last element.
    const std::string array(c.name);
    const GLint last = array == "a" ? uniform("a[1]") : location;
    // Room for the four numbers of `m`, the largest uniform read here. Integers come back
    // converted to floats.
    float first[4] = {}, final[4] = {};
    GL_PROC(GetUniformfv)(program, location, first);
    GL_PROC(GetUniformfv)(program, last, final);
    EXPECT_EQ(first[0], c.first);
    // `k[2]` holds two numbers, so its last value is the second component, 2.
    EXPECT_EQ(final[array == "k[2]" ? 1 : 0], c.last);
  }
}

TEST_F(GlslPrograms, AValueArrayIsReadOnlyWhereItsValuesAreStored) {
  link(
      "#version 120\nuniform vec4 v[2]; uniform mat4 m; uniform int k;"
      "void main() { gl_FragColor = v[1] + m[3] + vec4(float(k)); }");

  // The first two rows make the same calls with location -1 and differ only in whether a program
  // is in use, so the error of the first comes from that alone.
  const struct {
    const char* what;
    bool inUse;
    /// The uniform whose location the calls take; none for location -1.
    const char* name;
    GLsizei count;
    GLenum error;
  } kCases[] = {
      {"no program in use", false, nullptr, 2, GL_INVALID_OPERATION},
      {"location -1", true, nullptr, 2, GL_NO_ERROR},
      {"a count of 0", true, "v", 0, GL_NO_ERROR},
      {"values to store", true, "v", 1, GL_INVALID_VALUE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GL_PROC(UseProgram)(c.inUse ? program : 0);
    // `name` also decides for the matrix and the integer: null gives all three calls location -1.
    const GLint vector = c.name ? uniform(c.name) : -1;
    const GLint matrix = c.name ? uniform("m") : -1;
    const GLint integer = c.name ? uniform("k") : -1;
    GL_PROC(Uniform4fv)(vector, c.count, nullptr);
    EXPECT_EQ(glGetError(), c.error) << "glUniform4fv";
    // `m` and `k` are no arrays, so a count of 2 is cut to 1 to keep the count from being a reason
    // for an error; 0 and 1 pass unchanged.
    GL_PROC(UniformMatrix4fv)(matrix, c.count > 1 ? 1 : c.count, GL_TRUE, nullptr);
    EXPECT_EQ(glGetError(), c.error) << "glUniformMatrix4fv";
    GL_PROC(Uniform1iv)(integer, c.count > 1 ? 1 : c.count, nullptr);
    EXPECT_EQ(glGetError(), c.error) << "glUniform1iv";
  }
}

}  // namespace
}  // namespace vek::test
