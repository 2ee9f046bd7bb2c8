#pragma once

#include <array>
#include <string>
#include <vector>

#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "headless.h"
#include "mt/drain.h"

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
    Pixel* const rows = readRows_.data() + kReadOffset;
    Gl<context::Slot::ReadPixels>(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    Gl<context::Slot::Clear>(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
    return Image(rows, rows + kSize * kSize);
  }

  /// By how much a counter of the GPU grows through `draw`, on one GPU. Each of a board's linked GPUs runs every
  /// command of these contexts, so each must count alike.
  template <class Draw>
  static uint64_t CountOf(const char* counter, Draw draw) {
    const uint32_t gpus = context::CurrentContextRoot()->hw->gpuCount();
    const auto counts = [&] {
      std::vector<uint64_t> values;
      for (uint32_t gpu = 0; gpu < gpus; ++gpu)
        values.push_back(Counter(("gpu" + std::to_string(gpu) + ":" + counter).c_str()));
      return values;
    };
    Gl<context::Slot::Finish>();
    const std::vector<uint64_t> before = counts();
    draw();
    Gl<context::Slot::Finish>();
    const std::vector<uint64_t> after = counts();
    for (uint32_t gpu = 1; gpu < gpus; ++gpu)
      EXPECT_EQ(after[gpu] - before[gpu], after[0] - before[0]) << counter << " of GPU " << gpu;
    return after[0] - before[0];
  }

  // These two change the context's records behind the queue, so the worker must first have run every call before
  // them. A glFinish does not promise that: some applications' profiles make it return at once.

  /// In place of what the device prefers.
  void setCombining(bool on) {
    mt::DrainCurrentQueue();
    context->emission.limits.combinesDraws = on;
    context->emission.setLimits(context->emission.limits);
  }

  /// Makes the device seem to take only 120 indices at once, and so shrinks the stream blocks to 480 bytes.
  void useSmallLimits() {
    mt::DrainCurrentQueue();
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

 private:
  /// The GPU writes the rows of a read in place where their address suits it, and through staging memory of the
  /// driver's elsewhere. Rows 16 bytes past a 256-byte boundary suit neither generation, so that every read takes the
  /// same road, and needs the same memory, wherever the heap puts an image.
  static constexpr size_t kReadOffset = 16 / sizeof(Pixel);
  alignas(256) std::array<Pixel, kReadOffset + kSize * kSize> readRows_;
};

}  // namespace vek::test
