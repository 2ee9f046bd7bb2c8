/*
 * Gives state tests a fixture whose set-up makes a context, derives its state from a fixed visual,
 * binds it to a drawable rectangle and then applies the state groups. Tests issue commands through
 * GL, and read results back through the gets or straight from the records.
 */
#pragma once

#include <vector>

#include "context/headless.h"
#include "context/visual.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/visual_state.h"
#include "program/program_state.h"

/// GL(Enable, GL_FOG) is glEnable(GL_FOG).
#define GL(command, ...) ::vek::test::Gl<::vek::context::Slot::command>(__VA_ARGS__)

namespace vek::test {

/// A current context in the state of one that is bound to a double-buffered window of 640 x 480 with a stencil buffer.
class StateContext : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // A fatal assertion leaves only the function it stands in, so without this a failed base
    // set-up would carry on here.
    if (HasFatalFailure()) return;
    root = &Use(create());
    gl::DeriveVisualState(state(), {.doubleBuffered = true, .depthBits = 24, .stencilBits = 8});
    gl::BindStateToDrawable(state(), {0, 0, 640, 480});
    gl::ApplyAllStateGroups(state());
  }

  gl::GLStateRecord& state() { return *root->state; }
  program::ProgramStateRecord& programs() { return *root->programs; }
  void validate() { gl::ValidateDirtyState(state()); }

  /// Every parameter of the gets, less the draw buffers that the device lacks.
  std::vector<GLenum> parameterNames() {
    std::vector<GLenum> names = gl::GetParameterNames();
    // With 8 draw buffers, the names from GL_DRAW_BUFFER8 to GL_DRAW_BUFFER15 go; with 16, none
    // do.
    const GLenum firstMissing = GL_DRAW_BUFFER0 + state().limits.maxDrawBuffers;
    std::erase_if(names, [&](GLenum name) { return name >= firstMissing && name <= GL_DRAW_BUFFER15; });
    return names;
  }

  // The count must cover all that the get writes: GL_VIEWPORT needs 4.
  static std::vector<GLint> Integers(GLenum pname, size_t count = 1) {
    std::vector<GLint> values(count);
    GL(GetIntegerv, pname, values.data());
    return values;
  }
  static GLint Integer(GLenum pname) { return Integers(pname)[0]; }
  // Room for four values at most, so not for a matrix; those that the get leaves unwritten stay 0.
  static Vec4 Floats(GLenum pname) {
    Vec4 values{};
    GL(GetFloatv, pname, values.data());
    return values;
  }

  context::ContextRoot* root = nullptr;
};

inline testing::AssertionResult IsNear(const Vec4& actual, const Vec4& expected) {
  for (size_t i = 0; i < actual.size(); ++i) {
    // Negated so that a NaN, which fails every comparison, counts as a difference.
    if (!(std::abs(actual[i] - expected[i]) <= 1e-5f))
      return testing::AssertionFailure() << testing::PrintToString(actual) << " is not "
                                         << testing::PrintToString(expected);
  }
  return testing::AssertionSuccess();
}

}  // namespace vek::test
