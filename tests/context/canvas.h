#pragma once

#include <array>
#include <vector>

#include "gl/driver_context.h"
#include "headless.h"

namespace vek::test {

/// Red in the lowest byte.
using Pixel = uint32_t;
inline constexpr Pixel kBlack = 0xFF000000, kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000;
inline constexpr Pixel kWhite = 0xFFFFFFFF;

/// A context that draws into a small framebuffer object, with one unit to a pixel.
class Canvas : public Headless {
 protected:
  static constexpr int kSize = 32;
  using Image = std::vector<Pixel>;

  void SetUp() override {
    using enum context::Slot;
    // A board that asks for draws to be combined.
    displaySettings.TeskASICType = 2;
    Headless::SetUp();
    context = Use(create()).driver;
    ASSERT_TRUE(context->emission.limits.combinesDraws);
    PrepareCanvas();
    takeImage();
  }

  /// Gives the current context the framebuffer and the projection of a canvas.
  static void PrepareCanvas() {
    using enum context::Slot;
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
    Gl<BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 1);
    Gl<RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, kSize, kSize);
    Gl<FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
    Gl<Viewport>(0, 0, kSize, kSize);
    Gl<Ortho>(0, kSize, 0, kSize, -1, 1);
    Gl<ClearColor>(0, 0, 0, 1);
  }

  /// Returns what has been drawn, bottom row first, and clears it.
  Image takeImage() {
    Image image(kSize * kSize);
    Gl<context::Slot::ReadPixels>(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Gl<context::Slot::Clear>(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
    return image;
  }

  /// By how much a counter of the GPU grows through `draw`.
  template <class Draw>
  static uint64_t CountOf(const char* counter, Draw draw) {
    Gl<context::Slot::Finish>();
    const uint64_t before = Counter(counter);
    draw();
    Gl<context::Slot::Finish>();
    return Counter(counter) - before;
  }

  /// In place of what the device prefers.
  void setCombining(bool on) {
    context->emission.limits.combinesDraws = on;
    context->emission.setLimits(context->emission.limits);
  }

  /// Makes the device seem to take only 120 indices at once, and so shrinks the stream blocks to 480 bytes.
  void useSmallLimits() {
    Gl<context::Slot::Finish>();
    gl::DrawLimits limits = context->emission.limits;
    limits.maxVertices = limits.maxIndices16 = limits.maxIndices32 = 120;
    context->emission.setLimits(limits);
  }

  template <class T>
  static void Upload(GLenum target, GLuint name, const std::vector<T>& data) {
    Gl<context::Slot::BindBuffer>(target, name);
    Gl<context::Slot::BufferData>(target, data.size() * sizeof(T), data.data(), GL_STATIC_DRAW);
  }

  gl::DriverContext* context = nullptr;
};

}  // namespace vek::test
