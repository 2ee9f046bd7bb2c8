// GL state that ARB vertex and fragment programs read through their state bindings, against the values GL gives it.

#include <string>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ArbStateBindings = GlTest;

/// Loads a program of one stage that writes `color` as the result colour; the other stage stays fixed.
testing::AssertionResult LoadWritingColor(GLenum target, const std::string& color) {
  const bool vertex = target == GL_VERTEX_PROGRAM_ARB;
  const std::string text =
      vertex ? "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, " + color + ";\nEND\n"
             : "!!ARBfp1.0\nMOV result.color, " + color + ";\nEND\n";
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  GLint errorAt = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
  if (glGetError() == GL_NO_ERROR && errorAt == -1) return testing::AssertionSuccess();
  return testing::AssertionFailure() << text << "refused at " << errorAt << ": "
                                     << reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
}

/// state.depth.range is (near, far, far - near, 1) in both languages, and follows glDepthRange between draws.
TEST_F(ArbStateBindings, BothStagesReadTheDepthRange) {
  const struct {
    double zNear, zFar;
    const char* color;
    Color expected;
  } kCases[] = {
      {0.25, 0.75, "state.depth.range", {0.25f, 0.75f, 0.5f, 1}},
      {0.5, 0.125, "state.depth.range", {0.5f, 0.125f, 0, 1}},
      {0.5, 0.125, "-state.depth.range.z", {0.375f, 0.375f, 0.375f, 0.375f}},
  };
  for (const GLenum target : {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}) {
    glEnable(target);
    for (const auto& c : kCases) {
      ASSERT_TRUE(LoadWritingColor(target, c.color));
      glDepthRange(c.zNear, c.zFar);
      ClearTo({});
      glRectf(-1, -1, 1, 1);
      EXPECT_PIXEL(32, 32, c.expected) << c.color << " in the "
                                       << (target == GL_VERTEX_PROGRAM_ARB ? "vertex" : "fragment")
                                       << " program, range " << c.zNear << " to " << c.zFar;
    }
    glDisable(target);
  }
}

}  // namespace
}  // namespace vek::test
