/*
 * Runs a canvas test as one chosen game, so that the engine's behaviour object exists on its
 * context. The id and the setting are in place before the canvas is set up and go back only after
 * it is torn down. Tests then load programs, draw, and judge the centre pixel.
 */
#pragma once

#include <string_view>
#include <utility>

#include "behaviour/engine/engine_hook_object.h"
#include "config/application.h"
#include "config/settings.h"
#include "context/canvas.h"

namespace vek::test {

/// A canvas on a context of one of the engine's games.
template <config::Application Id>
class EngineGame : public Canvas {
 protected:
  void SetUp() override {
    config::ApplicationId = Id;
    displaySettings.BrevikAI = 1;
    behaviours_ = std::exchange(config::CurrentSettings.BrevikAI, 1);
    Canvas::SetUp();
    object = behaviour::EngineObject(*context);
    ASSERT_TRUE(object);
  }
  void TearDown() override {
    Canvas::TearDown();
    config::ApplicationId = config::Application::None;
    config::CurrentSettings.BrevikAI = behaviours_;
  }

  // Leaves the program bound but does not enable the target; the caller does that.
  static void LoadProgram(GLuint name, std::string_view text) {
    Gl<context::Slot::BindProgramARB>(GL_FRAGMENT_PROGRAM_ARB, name);
    Gl<context::Slot::ProgramStringARB>(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                                        text.data());
  }

  /// The engine's draw: elements over the whole canvas. The pixel at its centre.
  Pixel drawElements() {
    // Static, because the vertex pointer still refers to it after the return.
    static constexpr GLfloat kQuad[] = {0, 0, kSize, 0, kSize, kSize, 0, kSize};
    static constexpr GLubyte kIndices[] = {0, 1, 2, 0, 2, 3};
    Gl<context::Slot::EnableClientState>(GL_VERTEX_ARRAY);
    Gl<context::Slot::VertexPointer>(2, GL_FLOAT, 0, static_cast<const void*>(kQuad));
    Gl<context::Slot::DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, static_cast<const void*>(kIndices));
    // With a side of 32 this is index 528: row 16, column 16.
    return takeImage()[kSize * kSize / 2 + kSize / 2];
  }

  // The same area without DrawElements, to show what the engine's draw hook changes.
  Pixel drawRect() {
    Gl<context::Slot::Rectf>(0, 0, kSize, kSize);
    return takeImage()[kSize * kSize / 2 + kSize / 2];
  }

  behaviour::EngineHookObject* object = nullptr;

 private:
  uint32_t behaviours_ = 0;
};

}  // namespace vek::test
