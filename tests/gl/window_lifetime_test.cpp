#include <functional>
#include <future>
#include <thread>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

uint64_t VideoBytes() {
  glFinish();
  return vekHostCounter("videoBytesInUse");
}

/// The window's back buffer and its depth and stencil, of four bytes a pixel each, at the least.
constexpr int kSide = 256;
constexpr uint64_t kWindowBytes = uint64_t{2} * kSide * kSide * 4;

struct GoneWindowCase {
  const char* name;
  /// Whether the context still draws to the window when the window is destroyed.
  bool currentWhileDestroyed;
  /// What the application does after it, with no make-current of any context to another window.
  std::function<void(HDC dc, HGLRC& own)> after;

  friend std::ostream& operator<<(std::ostream& out, const GoneWindowCase& c) { return out << c.name; }
};

class GoneWindows : public GlTest, public testing::WithParamInterface<GoneWindowCase> {};

// A destroyed window's buffers come back as soon as no context can draw to them any more, though the application
// makes no context current again.
TEST_P(GoneWindows, GiveTheirBuffersBack) {
  const GoneWindowCase& c = GetParam();
  const HWND other = createWindow(200, 0, kSide, kSide);
  const HDC otherDc = GetDC(other);
  HGLRC own = wglCreateContext(otherDc);
  ASSERT_TRUE(wglMakeCurrent(otherDc, own));
  ClearTo(kRed);
  SwapBuffers(otherDc);
  const uint64_t with = VideoBytes();
  if (!c.currentWhileDestroyed) {
    ASSERT_TRUE(wglMakeCurrent(dc, own));
  }
  vekDestroyWindow(other);
  c.after(dc, own);
  EXPECT_GE(with, vekHostCounter("videoBytesInUse") + kWindowBytes);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  if (own) wglDeleteContext(own);
}

const GoneWindowCase kGoneWindowCases[] = {
    {"AtTheSwapOfAnotherWindow", false,
     [](HDC dc, HGLRC&) {
       ClearTo(kGreen);
       SwapBuffers(dc);
     }},
    {"WhenItsContextLetsGo", true, [](HDC, HGLRC&) { wglMakeCurrent(nullptr, nullptr); }},
    {"WhenItsContextIsDeleted", true, [](HDC, HGLRC& own) { wglDeleteContext(std::exchange(own, nullptr)); }},
    {"WhenAContextDeletedBeforeLetsGo", false,
     [](HDC, HGLRC& own) {
       wglMakeCurrent(nullptr, nullptr);
       wglDeleteContext(std::exchange(own, nullptr));
     }},
};

INSTANTIATE_TEST_SUITE_P(, GoneWindows, testing::ValuesIn(kGoneWindowCases),
                         [](const auto& info) { return info.param.name; });

// A window destroyed while another thread draws to it keeps its buffers until that thread lets go of it: the other
// thread's draws still run into them. They come back once the GPUs have run those draws, which glFinish waits for.
TEST_F(GoneWindows, KeepTheirBuffersWhileAnotherThreadDrawsToThem) {
  const HWND other = createWindow(200, 0, kSide, kSide);
  const HDC otherDc = GetDC(other);
  const HGLRC own = wglCreateContext(otherDc);
  std::promise<uint64_t> drawn;
  std::promise<void> destroyed;
  std::promise<void> checked;
  std::promise<void> released;
  std::thread drawer([&] {
    EXPECT_TRUE(wglMakeCurrent(otherDc, own));
    ClearTo(kRed);
    SwapBuffers(otherDc);
    ClearTo(kGreen);
    drawn.set_value(VideoBytes());
    destroyed.get_future().wait();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
    ClearTo(kBlue);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_PIXEL(4, 4, kBlue);
    EXPECT_PIXEL(20, 20, kGreen);
    checked.set_value();
    released.get_future().wait();
    wglMakeCurrent(nullptr, nullptr);
  });
  const uint64_t with = drawn.get_future().get();
  vekDestroyWindow(other);
  ClearTo(kGreen);
  SwapBuffers(dc);
  EXPECT_GE(vekHostCounter("videoBytesInUse") + kWindowBytes / 2, with) << "given back while a thread draws to it";
  destroyed.set_value();
  checked.get_future().wait();
  // Taken once both threads have drawn, so that what they made meanwhile is not counted as the window's.
  const uint64_t held = VideoBytes();
  released.set_value();
  drawer.join();
  EXPECT_GE(held, VideoBytes() + kWindowBytes);
  wglDeleteContext(own);
}

}  // namespace
}  // namespace vek::test
