#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/desktop.h"
#include "platform/screen.h"
#include "support/gl_fixture.h"
#include "support/own_process.h"

namespace vek::test {
namespace {

constexpr Color kNothing = {0, 0, 0, 0};

/// Blue, with the lower left 8 x 4 pixels in `corner`: it shows which way up the image is.
void DrawFlag(const Color& corner) {
  ClearTo(kBlue);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 8, 4);
  ClearTo(corner);
  glDisable(GL_SCISSOR_TEST);
}

testing::AssertionResult IsFlag(const Picture& picture, const Color& corner) {
  return Shows(picture, [&](int x, int y) { return x < 8 && y < 4 ? corner : kBlue; });
}

using Present = GlTest;
using PresentWith = ManualGlTest;

TEST_F(Present, ShowsAFrameOnlyAtTheSwapAndOnlyInItsWindow) {
  DrawFlag(kRed);
  glFinish();
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
  ASSERT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFlag(readScreen(), kRed));
  const Picture around = ReadWindow(vekCreateWindow("", options.x - 1, options.y - 1, 66, 66));
  for (int i = 0; i < 66; ++i)
    for (const Color& edge : {around.at(i, 0), around.at(i, 65), around.at(0, i), around.at(65, i)})
      ASSERT_EQ(edge, kNothing);
}

TEST_F(Present, FollowsTheWindow) {
  const platform::Rect places[] = {
      {300, 200, 364, 264}, {10, 500, 110, 530}, {700, 5, 720, 205}, {1260, 1000, 1280, 1024}};
  for (const platform::Rect& place : places) {
    SwapBuffers(dc);
    platform::MoveWindow(window, place);
    DrawFlag(kGreen);
    SwapBuffers(dc);
    EXPECT_TRUE(IsFlag(readScreen(), kGreen)) << place.left;
  }
  DrawFlag(kRed);
  vekMoveWindow(window, 500, 500, 20, 24);
  SwapBuffers(dc);
  EXPECT_TRUE(IsFlag(readScreen(), kRed)) << "moved between the drawing and the swap";

  for (const bool minimized : {true, false}) {
    platform::MinimizeWindow(window, minimized);
    DrawFlag(kWhite);
    SwapBuffers(dc);
  }
  EXPECT_TRUE(IsFlag(readScreen(), kWhite));
}

struct DrawAfterResize {
  const char* name;
  /// White over the lower left 32 x 32 pixels of the 64 x 64 viewport.
  void (*draw)();

  friend std::ostream& operator<<(std::ostream& out, const DrawAfterResize& d) { return out << d.name; }
};

const DrawAfterResize kDrawsAfterResize[] = {
    {"Rect",
     [] {
       glColor4f(1, 1, 1, 1);
       glRecti(-1, -1, 0, 0);
     }},
    {"Arrays",
     [] {
       static constexpr float kCorners[] = {-1, -1, 0, -1, 0, 0, -1, 0};
       glColor4f(1, 1, 1, 1);
       glVertexPointer(2, GL_FLOAT, 0, kCorners);
       glEnableClientState(GL_VERTEX_ARRAY);
       glDrawArrays(GL_QUADS, 0, 4);
       glDisableClientState(GL_VERTEX_ARRAY);
     }},
    {"Pixels",
     [] {
       const std::vector<uint8_t> white(32 * 32 * 4, 255);
       glRasterPos2i(-1, -1);
       glDrawPixels(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
     }},
};

class DrawsAfterAResize : public GlTest, public testing::WithParamInterface<DrawAfterResize> {};

// What the application draws once it has resized its window shows at the next swap, though the frame began at the
// old size and the viewport stays as it was. What it drew before the resize may be lost with the old buffers.
TEST_P(DrawsAfterAResize, ShowAtTheNextSwap) {
  for (const auto& [width, height] : {std::pair(96, 80), std::pair(48, 40)}) {
    DrawFlag(kRed);
    SwapBuffers(dc);
    ClearTo(kBlue);
    vekMoveWindow(window, options.x, options.y, width, height);
    GetParam().draw();
    SwapBuffers(dc);
    const Picture shown = readScreen();
    ASSERT_EQ(shown.width, width);
    EXPECT_TRUE(Shows(shown, [&](int x, int y) { return x < 32 && y < 32 ? kWhite : shown.at(x, y); })) << width;
  }
}

INSTANTIATE_TEST_SUITE_P(, DrawsAfterAResize, testing::ValuesIn(kDrawsAfterResize),
                         [](const auto& info) { return info.param.name; });

TEST_F(Present, TheFrontBufferShowsAtAFlushAndStartsFromTheScreen) {
  DrawFlag(kRed);
  SwapBuffers(dc);
  glDrawBuffer(GL_FRONT);
  glEnable(GL_SCISSOR_TEST);
  ClearTo(kGreen);
  glFlush();
  EXPECT_TRUE(IsFlag(readScreen(), kGreen));

  glDisable(GL_SCISSOR_TEST);
  glDrawBuffer(GL_BACK);
  DrawFlag(kWhite);
  SwapBuffers(dc);
  EXPECT_TRUE(IsFlag(readScreen(), kWhite));
  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(IsFlag(readBuffer(), kWhite));
}

// A flush shows what was drawn to the front since the last, and with nothing new neither copies nor presents again;
// what was drawn stays on the screen.
TEST_F(Present, AFlushWithNothingNewDrawnToTheFrontShowsNothingAgain) {
  glDrawBuffer(GL_FRONT);
  for (const Color& corner : {kGreen, kRed}) {
    DrawFlag(corner);
    const uint64_t presents = vekHostCounter("presents");
    glFlush();
    EXPECT_GE(vekHostCounter("presents"), presents + 1);
    EXPECT_TRUE(IsFlag(readScreen(), corner));
    for (const char* counter : {"presents", "blockCopies", "draws"})
      EXPECT_EQ(CounterDuring(counter, [] { glFlush(), glFlush(); }), 0u) << counter;
    EXPECT_TRUE(IsFlag(readScreen(), corner));
  }
}

// Reads of a few pixels each after a swap: on linked GPUs the first of them fetches the frame from the GPU that drew
// it, and every later one finds the whole frame there too, not just the pixels that the first read.
TEST_F(Present, EachSmallReadOfTheFrontAfterASwapSeesTheFrame) {
  DrawFlag(kRed);
  ASSERT_TRUE(SwapBuffers(dc));
  glReadBuffer(GL_FRONT);
  for (const auto& [x, y] : {std::pair{40, 40}, {2, 1}, {63, 63}, {7, 3}})
    EXPECT_PIXEL(x, y, x < 8 && y < 4 ? kRed : kBlue);
  EXPECT_TRUE(IsFlag(readBuffer(), kRed));
}

// Frames that end in glFinish and never swap, drawn to the front: each one shows in the window as it is then, whether
// the window moved, changed its size or stayed where it was since the last.
TEST_F(Present, FramesEndedByAFinishFollowTheWindow) {
  glDrawBuffer(GL_FRONT);
  const platform::Rect places[] = {{300, 200, 364, 264}, {300, 200, 364, 264}, {40, 60, 80, 90}, {10, 500, 110, 530}};
  const Color corners[] = {kGreen, kRed, kWhite, kGreen};
  for (size_t i = 0; i < std::size(places); ++i) {
    platform::MoveWindow(window, places[i]);
    glViewport(0, 0, places[i].right - places[i].left, places[i].bottom - places[i].top);
    DrawFlag(corners[i]);
    glFinish();
    EXPECT_TRUE(IsFlag(readScreen(), corners[i])) << places[i].left << ", " << places[i].top;
  }
}

TEST_F(Present, ASwapHintLimitsOneSwap) {
  ClearTo(kBlue);
  SwapBuffers(dc);
  ClearTo(kRed);
  GL_PROC(AddSwapHintRectWIN)(0, 0, 2, 2);
  GL_PROC(AddSwapHintRectWIN)(6, 1, 2, 3);
  SwapBuffers(dc);
  EXPECT_TRUE(IsFlag(readScreen(), kRed));
  // What the back buffer holds after a swap is undefined, and on linked GPUs it is another GPU's.
  ClearTo(kRed);
  SwapBuffers(dc);
  EXPECT_TRUE(IsFilled(readScreen(), kRed));
}

TEST_F(Present, AWindowThatIsNotCurrentCanBeSwapped) {
  DrawFlag(kRed);
  ASSERT_TRUE(wglMakeCurrent(GetDC(createWindow(200, 0, 16, 16)), context));
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFlag(readScreen(), kRed));
  ClearTo(kGreen);
  EXPECT_PIXEL(15, 15, kGreen);
}

TEST_F(Present, TheSwapIntervalPacesFrames) {
  platform::StepVerticalBlank(0);
  ASSERT_TRUE(Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(3));
  EXPECT_EQ(Proc<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT")(), 3);
  SwapBuffers(dc);
  const uint32_t start = platform::VerticalBlankCount();
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    SwapBuffers(dc);
    EXPECT_EQ(platform::VerticalBlankCount() - start, 3 * frame);
  }
  platform::StepVerticalBlank(10);
  SwapBuffers(dc);
  EXPECT_EQ(platform::VerticalBlankCount() - start, 19u) << "a late frame does not wait";
}

/// A swap on a thread of its own that waits inside its present for a blank, which is held back until `letGo`. The
/// thread keeps its context current until `end`, so that its own calls touch the window no more once the swap is over.
class HeldSwap {
 public:
  static constexpr std::chrono::seconds kPatience{20};

  HeldSwap(HDC dc, HGLRC context, const Color& corner) {
    platform::StepVerticalBlank(0);
    platform::HoldVerticalBlanks(true);
    thread_ = std::thread([=, this] {
      ASSERT_TRUE(wglMakeCurrent(dc, context));
      Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(2);
      SwapBuffers(dc);  // The first frame of an interval waits for no blank.
      DrawFlag(corner);
      EXPECT_TRUE(SwapBuffers(dc));
      ended_.wait(false);
      wglMakeCurrent(nullptr, nullptr);
    });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!isHeld() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(isHeld()) << "the swap never waited in its present";
  }
  ~HeldSwap() {
    letGo();
    end();
  }

  bool isHeld() const { return platform::ThreadsAwaitingHeldBlank() == 1; }
  void letGo() { platform::HoldVerticalBlanks(false); }
  void end() {
    ended_ = true;
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

/// Makes `context` current on another thread, which it then tells through `bound`, draws a flag of `corner` and swaps.
std::future<void> DrawAndSwapElsewhere(HDC dc, HGLRC context, const Color& corner, std::atomic<bool>* bound = nullptr) {
  return std::async(std::launch::async, [=] {
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    if (bound) *bound = true;
    Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(0);
    DrawFlag(corner);
    EXPECT_TRUE(SwapBuffers(dc));
    wglMakeCurrent(nullptr, nullptr);
  });
}

/// Two windows, each with a context of its own, which go with this.
struct TwoWindows {
  TwoWindows(HWND first, HWND second)
      : windows{first, second},
        dcs{GetDC(windows[0]), GetDC(windows[1])},
        contexts{wglCreateContext(dcs[0]), wglCreateContext(dcs[1])} {}
  TwoWindows(const TwoWindows&) = delete;
  TwoWindows& operator=(const TwoWindows&) = delete;
  ~TwoWindows() {
    for (const HGLRC made : contexts) wglDeleteContext(made);
  }

  HWND windows[2];
  HDC dcs[2];
  HGLRC contexts[2];
};

/// Whether the other thread ended while the swap was still held; then lets the swap go, waits for both threads, and
/// checks that the held swap's window shows its red frame.
bool OtherEndedWhileHeld(HeldSwap& held, std::future<void>& other, HWND heldWindow) {
  const bool ended = other.wait_for(HeldSwap::kPatience) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the other thread waited for the held swap";
  const bool stillHeld = held.isHeld();
  held.letGo();
  held.end();
  other.wait();
  EXPECT_TRUE(IsFlag(ReadWindow(heldWindow), kRed));
  return ended && stillHeld;
}

// While one thread's swap waits in its present, another thread with a context and a window of its own makes its
// context current, draws and swaps, and its window shows the frame. The first shows its own once the blank comes.
TEST_F(Present, ASwapWaitingInItsPresentHoldsUpNoOtherThread) {
  const TwoWindows two(createWindow(200, 0, 16, 16), createWindow(300, 0, 16, 16));
  HeldSwap held(two.dcs[0], two.contexts[0], kRed);
  std::future<void> other = DrawAndSwapElsewhere(two.dcs[1], two.contexts[1], kGreen);
  EXPECT_TRUE(OtherEndedWhileHeld(held, other, two.windows[0])) << "the first swap is still in its present";
  EXPECT_TRUE(IsFlag(ReadWindow(two.windows[1]), kGreen));
}

// While one thread's swap waits out its interval, another thread whose context shares objects with it, current on a
// window of its own, makes, fills and draws with a texture of the group.
TEST_F(Present, ASwapIntervalsWaitHoldsUpNoOtherThreadOfItsShareGroup) {
  const TwoWindows two(createWindow(200, 0, 16, 16), createWindow(300, 0, 16, 16));
  ASSERT_TRUE(wglShareLists(two.contexts[0], two.contexts[1]));
  std::atomic<bool> bound = false, held = false;
  std::future<void> other = std::async(std::launch::async, [&] {
    EXPECT_TRUE(wglMakeCurrent(two.dcs[1], two.contexts[1]));
    bound = true;
    bound.notify_one();
    held.wait(false);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLubyte green[] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
    glFinish();
    EXPECT_PIXEL(8, 8, kGreen);
    wglMakeCurrent(nullptr, nullptr);
  });
  bound.wait(false);
  HeldSwap swap(two.dcs[0], two.contexts[0], kRed);
  held = true;
  held.notify_one();
  EXPECT_TRUE(OtherEndedWhileHeld(swap, other, two.windows[0])) << "the first swap is still in its interval";
}

// A thread that makes its context current on a window that another thread is presenting waits until that present
// has ended, and then draws and shows a frame of its own.
TEST_F(Present, BindingToAWindowWaitsForItsPresentOnAnotherThread) {
  const HWND shared = createWindow(200, 0, 16, 16);
  const HDC sharedDc = GetDC(shared);
  const HGLRC contexts[] = {wglCreateContext(sharedDc), wglCreateContext(sharedDc)};
  HeldSwap held(sharedDc, contexts[0], kRed);
  std::atomic<bool> bound = false;
  std::future<void> other = DrawAndSwapElsewhere(sharedDc, contexts[1], kGreen, &bound);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(bound) << "bound to the window in the middle of its present";
  EXPECT_TRUE(held.isHeld());
  held.letGo();
  other.wait();
  held.end();
  EXPECT_TRUE(IsFlag(ReadWindow(shared), kGreen));
  for (const HGLRC made : contexts) wglDeleteContext(made);
}

// Two threads with their own contexts current on `shared` at once: each draws, flushes, reads the front, swaps and
// binds again, while the window changes size between their frames. Neither thread's calls may touch the window's
// buffers while the other's present or bind works on them, and a context that stayed current follows buffers that the
// other made again. `dc` and `context` are the test's own, current again at the end.
void ExpectTwoThreadsOnOneWindowToDrawFlushSwapAndBindAtOnce(HWND shared, HDC dc, HGLRC context) {
  const HDC sharedDc = GetDC(shared);
  const HGLRC contexts[] = {wglCreateContext(sharedDc), wglCreateContext(sharedDc)};
  constexpr int kFrames = 40;
  std::atomic<int> framesLeft = 2 * kFrames;
  const auto drawFrames = [&](HGLRC made, const Color& corner) {
    return std::async(std::launch::async, [&, made, corner] {
      EXPECT_TRUE(wglMakeCurrent(sharedDc, made));
      for (int frame = 0; frame < kFrames; ++frame) {
        DrawFlag(corner);
        glFlush();
        glReadBuffer(GL_FRONT);
        GLubyte pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_TRUE(SwapBuffers(sharedDc));
        if (frame % 8 == 7) {
          EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr) && wglMakeCurrent(sharedDc, made));
        }
        --framesLeft;
      }
    });
  };
  std::future<void> threads[] = {drawFrames(contexts[0], kRed), drawFrames(contexts[1], kGreen)};
  for (int size = 16; framesLeft > 0; size = size == 16 ? 24 : 16) {
    vekMoveWindow(shared, 200, 0, size, size);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::future<void>& thread : threads) thread.wait();
  vekMoveWindow(shared, 200, 0, 16, 16);

  // One context stays current on its thread while the other, here, draws to the window at a new size.
  std::promise<void> resized;
  std::atomic<bool> bound = false;
  std::future<void> stays = std::async(std::launch::async, [&] {
    EXPECT_TRUE(wglMakeCurrent(sharedDc, contexts[0]));
    DrawFlag(kRed);
    EXPECT_TRUE(SwapBuffers(sharedDc));
    bound = true;
    resized.get_future().wait();
    glViewport(0, 0, 24, 20);
    DrawFlag(kWhite);
    EXPECT_TRUE(SwapBuffers(sharedDc));
    wglMakeCurrent(nullptr, nullptr);
  });
  while (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(wglMakeCurrent(sharedDc, contexts[1]));
  vekMoveWindow(shared, 200, 0, 24, 20);
  glViewport(0, 0, 24, 20);
  DrawFlag(kGreen);
  EXPECT_TRUE(SwapBuffers(sharedDc));
  EXPECT_TRUE(IsFlag(ReadWindow(shared), kGreen));
  resized.set_value();
  stays.wait();
  EXPECT_TRUE(IsFlag(ReadWindow(shared), kWhite)) << "the context that stayed current drew where the window was";
  wglMakeCurrent(dc, context);
  for (const HGLRC made : contexts) wglDeleteContext(made);
}

TEST_F(Present, TwoThreadsWithOneWindowCurrentDrawFlushSwapAndBindAtOnce) {
  ExpectTwoThreadsOnOneWindowToDrawFlushSwapAndBindAtOnce(createWindow(200, 0, 16, 16), dc, context);
}

// The same on linked GPUs that take turns at the window's frames, with the vertices placed by the processor, whose
// draws send the stream as they go: a read of the front on one thread goes on the GPU of the frame it reads while the
// other thread presents, and sees the frame that the other GPU wrote.
class PresentOnLinkedGpusWithProcessorVertices : public GlTest {
 protected:
  PresentOnLinkedGpusWithProcessorVertices() {
    options.adapter = "60:4*2";
    options.privateSettings =
        "<SoftVAP>1</SoftVAP><MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
  }
};

TEST_F(PresentOnLinkedGpusWithProcessorVertices, TwoThreadsWithOneWindowCurrentDrawFlushSwapAndBindAtOnce) {
  ExpectTwoThreadsOnOneWindowToDrawFlushSwapAndBindAtOnce(createWindow(200, 0, 16, 16), dc, context);
}

// Threads with windows side by side present at once, each frame counted once, and each window shows its own last
// frame; where two windows overlap, the screen shows the later present, whichever window it came from.
TEST_F(Present, WindowsSideBySideShowTheirOwnFramesAndOverlappingOnesTheLaterPresent) {
  constexpr Color kCorners[] = {kRed, kGreen, kWhite, kBlack};
  std::vector<HWND> windows;
  std::vector<HDC> dcs;
  std::vector<HGLRC> contexts;
  for (int i = 0; i < 4; ++i) {
    windows.push_back(createWindow(200 + 24 * i, 0, 16, 16));
    dcs.push_back(GetDC(windows.back()));
    contexts.push_back(wglCreateContext(dcs.back()));
  }
  const uint64_t presents = vekHostCounter("presents");
  std::vector<std::future<void>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::async(std::launch::async, [&, i] {
      EXPECT_TRUE(wglMakeCurrent(dcs[i], contexts[i]));
      for (int frame = 0; frame < 12; ++frame) {
        DrawFlag(frame == 11 ? kCorners[i] : kCorners[(i + 1) % 4]);
        EXPECT_TRUE(SwapBuffers(dcs[i]));
      }
      wglMakeCurrent(nullptr, nullptr);
    }));
  }
  for (std::future<void>& thread : threads) thread.wait();
  EXPECT_EQ(vekHostCounter("presents") - presents, 4u * 12);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsFlag(ReadWindow(windows[i]), kCorners[i])) << i;

  // The first window lies over the second's upper right, its corner inside the second at x 4 to 11, y 8 to 11.
  vekMoveWindow(windows[1], 200, 8, 16, 16);
  vekMoveWindow(windows[0], 204, 0, 16, 16);
  for (const int i : {0, 1, 0}) {
    ASSERT_TRUE(wglMakeCurrent(dcs[i], contexts[i]));
    DrawFlag(kCorners[i]);
    EXPECT_TRUE(SwapBuffers(dcs[i]));
  }
  EXPECT_TRUE(IsFlag(ReadWindow(windows[0]), kRed)) << "shown over by the window presented before it";
  EXPECT_TRUE(Shows(ReadWindow(windows[1]), [](int x, int y) {
    if (x >= 4 && y >= 8) return x < 12 && y < 12 ? kRed : kBlue;
    return x < 8 && y < 4 ? kGreen : kBlue;
  })) << "the later present shows over the earlier";
  wglMakeCurrent(dc, context);
  for (const HGLRC made : contexts) wglDeleteContext(made);
}

// A window that covers the screen shows its frames by flipping. Once its context has gone to another window, that
// window's frames show over it as they were drawn, whichever of the flipped buffers was shown last; and the full
// window shows its own again at its next swap.
TEST_F(Present, AWindowPresentedAfterAFullScreenOneShowsOverIt) {
  const platform::Rect screen = platform::Monitors().front().bounds;
  const HWND full = createWindow(0, 0, screen.width(), screen.height());
  const HDC fullDc = GetDC(full);
  const HGLRC fullContext = wglCreateContext(fullDc);
  for (const int fullFrames : {0, 1, 2}) {
    ASSERT_TRUE(wglMakeCurrent(fullDc, fullContext));
    for (int frame = 0; frame < fullFrames; ++frame) {
      ClearTo(kGreen);
      EXPECT_TRUE(SwapBuffers(fullDc));
    }
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    DrawFlag(kRed);
    ASSERT_TRUE(SwapBuffers(dc));
    EXPECT_TRUE(IsFlag(readScreen(), kRed)) << "after " << fullFrames << " frames of the full window";
  }
  ASSERT_TRUE(wglMakeCurrent(fullDc, fullContext));
  ClearTo(kGreen);
  EXPECT_TRUE(SwapBuffers(fullDc));
  EXPECT_TRUE(IsFilled(ReadWindow(full), kGreen));
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(fullContext);
  vekDestroyWindow(full);
}

// The older generation's display reaches only so far into memory: full-screen windows made one after another take
// buffers ever further in, and a window whose buffers lie beyond the display's reach shows its frames by copy.
TEST_F(PresentWith, FullScreenWindowsShowTheirFramesWhereverTheirBuffersLie) {
  options.adapter = "44:0";
  open();
  const platform::Rect screen = platform::Monitors().front().bounds;
  for (int made = 0; made < 32; ++made) {
    const HWND full = createWindow(0, 0, screen.width(), screen.height());
    const HDC fullDc = GetDC(full);
    const HGLRC fullContext = wglCreateContext(fullDc);
    ASSERT_TRUE(wglMakeCurrent(fullDc, fullContext));
    ClearTo(made % 2 ? kGreen : kRed);
    EXPECT_TRUE(SwapBuffers(fullDc));
    glFinish();
    platform::StepVerticalBlank(1);
    ASSERT_TRUE(IsFilled(ReadWindow(full), made % 2 ? kGreen : kRed)) << "window " << made;
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    wglDeleteContext(fullContext);
    vekDestroyWindow(full);
  }
}

TEST_F(Present, RefusedSwapsSayWhyAndChangeNothing) {
  const auto setInterval = Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  const auto interval = Proc<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT");
  ASSERT_TRUE(setInterval(2));
  SetLastError(0);
  EXPECT_FALSE(setInterval(-1));
  EXPECT_EQ(GetLastError(), 13u) << "ERROR_INVALID_DATA";
  EXPECT_EQ(interval(), 2);
  EXPECT_TRUE(setInterval(0));
  EXPECT_EQ(interval(), 0);

  const HWND unformatted = vekCreateWindow("", 200, 0, 16, 16);
  DrawFlag(kRed);
  SetLastError(0);
  EXPECT_FALSE(SwapBuffers(GetDC(unformatted)));
  EXPECT_EQ(GetLastError(), 2000u) << "ERROR_INVALID_PIXEL_FORMAT";
  EXPECT_TRUE(IsFilled(ReadWindow(unformatted), kNothing));
  EXPECT_TRUE(IsFilled(readScreen(), kNothing));
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(IsFlag(readScreen(), kRed));
}

/// The settings of a road through which the window's frames reach the screen.
struct PresentRoad {
  const char* name;
  const char* privateSettings;
};

class PresentOn : public ManualGlTest, public testing::WithParamInterface<PresentRoad> {};

// A window whose buffers do not fit cannot be made current, and one that cannot have buffers of its new size draws
// nothing, shows nothing and says why its swap fails; each works as soon as there is memory again.
TEST_P(PresentOn, AWindowThatRanOutOfMemoryWorksOnceThereIsMemoryAgain) {
  // The memory in use must be this test's alone: blocks that earlier tests left for reuse would make up the shortage.
  options.privateSettings = GetParam().privateSettings;
  open();
  constexpr uint32_t kNotEnoughMemory = 8;
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  const auto shortOfMemory = [] {
    glFinish();
    // No room in any heap: a budget of the bytes in use would leave room in the heap that holds less than its share.
    vekSetMemoryBudget(0, 0);
  };
  const HWND other = createWindow(200, 0, 96, 80);
  const HDC otherDc = GetDC(other);
  shortOfMemory();
  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(otherDc, context));
  EXPECT_EQ(GetLastError(), kNotEnoughMemory);
  vekSetMemoryBudget(kAmple, kAmple);
  ASSERT_TRUE(wglMakeCurrent(otherDc, context));
  DrawFlag(kRed);
  EXPECT_TRUE(SwapBuffers(otherDc));
  EXPECT_TRUE(IsFlag(ReadWindow(other), kRed));

  shortOfMemory();
  vekMoveWindow(other, 200, 0, 160, 120);
  DrawFlag(kGreen);
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
  glRecti(-1, -1, 1, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
  SetLastError(0);
  EXPECT_FALSE(SwapBuffers(otherDc));
  EXPECT_EQ(GetLastError(), kNotEnoughMemory);
  vekSetMemoryBudget(kAmple, kAmple);
  DrawFlag(kGreen);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  SetLastError(0);
  EXPECT_TRUE(SwapBuffers(otherDc)) << "error " << GetLastError();
  const Picture shown = ReadWindow(other);
  EXPECT_EQ(shown.width, 160);
  EXPECT_TRUE(IsFlag(shown, kGreen));
}

INSTANTIATE_TEST_SUITE_P(, PresentOn,
                         testing::Values(PresentRoad{"Direct", ""}, PresentRoad{"WorkerThread", "<zap0>1</zap0>"}),
                         [](const auto& info) { return info.param.name; });

struct WindowKind {
  const char* name;
  bool doubleBuffered;
  std::vector<int> format;
  std::string publicSettings;
  std::string privateSettings;
  bool fullScreen = false;
};

class Windows : public ManualGlTest, public testing::WithParamInterface<WindowKind> {};

TEST_P(Windows, ShowEveryFrameBeforeAndAfterAResize) {
  const WindowKind& kind = GetParam();
  options.doubleBuffered = kind.doubleBuffered;
  options.format = kind.format;
  options.publicSettings = kind.publicSettings;
  options.privateSettings = kind.privateSettings;
  if (kind.fullScreen) {
    platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
    options.x = options.y = 0;
    options.width = 256;
  }
  open();
  for (const bool resized : {false, true}) {
    if (resized) vekMoveWindow(window, 20, 10, 40, 50);
    for (const Color& corner : {kRed, kGreen, kWhite, kBlack}) {
      DrawFlag(corner);
      EXPECT_PIXEL(7, 3, corner);
      SwapBuffers(dc);
      // A flip that waits for the blank shows from the next one.
      platform::StepVerticalBlank(1);
      ASSERT_TRUE(IsFlag(readScreen(), corner)) << resized;
    }
    EXPECT_EQ(vekHostCounter("flips") >= 4, kind.fullScreen);
  }
}

const std::string kTriple =
    "<OGLEnableTripleBuffering>1</OGLEnableTripleBuffering><OGLWaitVerticalSync>3</OGLWaitVerticalSync>";
const std::string kShared = "<SharedBufferMode0>0</SharedBufferMode0><SharedBufferMode1>0</SharedBufferMode1>";
/// One GPU presented as two linked ones, and the driver handing the frames from one to the other.
const std::string kStandInForTwo = "<TeskSpare>80000000</TeskSpare>";
const std::string kTakingTurns = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";

INSTANTIATE_TEST_SUITE_P(, Windows,
                         testing::Values(WindowKind{"Single", false},
                                         WindowKind{"Multisampled", true, {WGL_SAMPLES_ARB, 4}},
                                         WindowKind{"SingleMultisampled", false, {WGL_SAMPLES_ARB, 2}},
                                         WindowKind{"SwapByCopy", true, {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB}},
                                         WindowKind{"SharedSingle", false, {}, "", kShared},
                                         WindowKind{"SharedDouble", true, {}, "", kShared},
                                         WindowKind{"TwoGpus", true, {}, "", kStandInForTwo},
                                         WindowKind{"TwoGpusTakingTurns", true, {}, "", kStandInForTwo + kTakingTurns},
                                         WindowKind{"Flipping", true, {}, "", "", true},
                                         WindowKind{"FlippingTriple", true, {}, kTriple, "", true},
                                         WindowKind{"FlippingMultisampled", true, {WGL_SAMPLES_ARB, 4}, "", "", true}),
                         [](const auto& info) { return info.param.name; });

struct PacingCase {
  const char* name;
  std::string publicSettings;
  bool fullScreen;
  int interval;
  uint32_t blanksPerSwap;
};

class SwapIntervals : public ManualGlTest, public testing::WithParamInterface<PacingCase> {};

TEST_P(SwapIntervals, TenSwapsSpanTheirBlanks) {
  const PacingCase& pacing = GetParam();
  options.publicSettings = pacing.publicSettings;
  if (pacing.fullScreen) {
    platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
    options.x = options.y = 0;
    options.width = 256;
  }
  open();
  platform::StepVerticalBlank(0);
  Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(pacing.interval);
  SwapBuffers(dc);
  glFinish();
  const uint32_t start = platform::VerticalBlankCount();
  const uint64_t presents = vekHostCounter("presents");
  for (int frame = 0; frame < 10; ++frame) {
    DrawFlag(frame % 2 ? kRed : kGreen);
    SwapBuffers(dc);
  }
  glFinish();
  EXPECT_EQ(platform::VerticalBlankCount() - start, 10 * pacing.blanksPerSwap);
  platform::StepVerticalBlank(1);
  EXPECT_TRUE(IsFlag(readScreen(), kRed));
  // A full-screen window flips to its frames; any other has each one presented.
  if (pacing.fullScreen) {
    EXPECT_GE(vekHostCounter("flips"), 10u);
  } else {
    EXPECT_EQ(vekHostCounter("presents") - presents, 10u);
  }
}

const std::string kAlwaysWait = "<OGLWaitVerticalSync>3</OGLWaitVerticalSync>";

INSTANTIATE_TEST_SUITE_P(, SwapIntervals,
                         testing::Values(PacingCase{"IntervalOne", "", false, 1, 1},
                                         PacingCase{"IntervalTwo", "", false, 2, 2},
                                         PacingCase{"IntervalZero", "", false, 0, 0},
                                         PacingCase{"AlwaysWaitAtIntervalZero", kAlwaysWait, false, 0, 1},
                                         PacingCase{"FlippingIntervalOne", "", true, 1, 1},
                                         PacingCase{"FlippingIntervalThree", "", true, 3, 3},
                                         PacingCase{"FlippingIntervalZero", "", true, 0, 0},
                                         PacingCase{"FlippingTripleAlwaysWait", kTriple, true, 0, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PresentWith, AFlipAtTheBlankShowsTheFormerFrameUntilThen) {
  platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
  options.x = options.y = 0;
  options.width = 256;
  options.publicSettings = kTriple;
  open();
  platform::StepVerticalBlank(0);
  DrawFlag(kRed);
  SwapBuffers(dc);
  platform::StepVerticalBlank(1);
  ASSERT_TRUE(IsFlag(readScreen(), kRed));
  DrawFlag(kGreen);
  SwapBuffers(dc);
  glFinish();
  EXPECT_TRUE(IsFlag(readScreen(), kRed)) << "the flip waits for the blank";
  platform::StepVerticalBlank(1);
  EXPECT_TRUE(IsFlag(readScreen(), kGreen));
}

/// A full-screen window that stops flipping goes on showing the frame that it showed last, though that frame lies in
/// the screen's own buffer: when its context lets it go, and when it starts drawing to the front.
class FlipEnds : public ManualGlTest, public testing::WithParamInterface<int> {
 protected:
  void openFullScreen() {
    platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
    options.x = options.y = 0;
    options.width = 256;
    if (GetParam() > 1) options.format = {WGL_SAMPLES_ARB, GetParam()};
    open();
  }

  /// Four frames of flags, each stopped in the middle by `interrupt`: what was drawn before stays in the back buffer,
  /// and each frame shows at its swap.
  void drawFramesInterrupted(const std::function<void(int frame)>& interrupt) {
    const uint64_t flips = vekHostCounter("flips");
    for (int frame = 0; frame < 4; ++frame) {
      DrawFlag(kCorners[frame]);
      interrupt(frame);
      EXPECT_TRUE(IsFlag(readBuffer(), kCorners[frame])) << "frame " << frame;
      SwapBuffers(dc);
      platform::StepVerticalBlank(1);
      EXPECT_TRUE(IsFlag(readScreen(), kCorners[frame])) << "frame " << frame;
    }
    EXPECT_GE(vekHostCounter("flips") - flips, 4u);
  }

  static constexpr Color kCorners[] = {kRed, kGreen, kWhite, kBlack};
};

/// A pbuffer with a context of its own, such as an application makes current in the middle of a window's frame.
struct PbufferContext {
  PbufferContext(HDC windowDc, int pixelFormat) {
    const int attributes[] = {0};
    pbuffer = Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(windowDc, pixelFormat, 8, 8, attributes);
    if (pbuffer) dc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
    if (dc) context = wglCreateContext(dc);
  }
  ~PbufferContext() {
    if (context) wglDeleteContext(context);
    if (dc) Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, dc);
    if (pbuffer) Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  }
  /// Draws into the pbuffer and waits for the GPU to finish it.
  [[nodiscard]] bool drawOnce() const {
    if (!context || !wglMakeCurrent(dc, context)) return false;
    ClearTo(kWhite);
    glFinish();
    return true;
  }

  HPBUFFERARB pbuffer = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
};

TEST_P(FlipEnds, ShowTheLastFrame) {
  openFullScreen();
  const auto drawTwoFrames = [&] {
    const uint64_t flips = vekHostCounter("flips");
    for (const Color& corner : {kRed, kGreen}) {
      DrawFlag(corner);
      SwapBuffers(dc);
      platform::StepVerticalBlank(1);
    }
    EXPECT_GE(vekHostCounter("flips") - flips, 2u);
  };
  drawTwoFrames();
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(IsFlag(readScreen(), kGreen)) << "the context let the window go";

  ASSERT_TRUE(wglMakeCurrent(dc, context));
  drawTwoFrames();
  glDrawBuffer(GL_FRONT);
  glReadBuffer(GL_FRONT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(8, 0, 8, 4);
  ClearTo(kWhite);
  glDisable(GL_SCISSOR_TEST);
  glFlush();
  const auto expected = [](int x, int y) { return y >= 4 || x >= 16 ? kBlue : x < 8 ? kGreen : kWhite; };
  EXPECT_TRUE(Shows(readBuffer(), expected));
  EXPECT_TRUE(Shows(readScreen(), expected));
}

/// Another context that an application makes current in the middle of a frame, such as one that draws into a
/// pbuffer, stops the window flipping: what the window's context drew before stays in its back buffer, and the screen
/// shows the last frame until the swap.
TEST_P(FlipEnds, KeepTheFrameBeingDrawnWhileAnotherContextIsCurrent) {
  openFullScreen();
  const PbufferContext other(dc, pixelFormat);
  drawFramesInterrupted([&](int frame) {
    ASSERT_TRUE(other.drawOnce());
    if (frame > 0) {
      EXPECT_TRUE(IsFlag(readScreen(), kCorners[frame - 1])) << "frame " << frame;
    }
    ASSERT_TRUE(wglMakeCurrent(dc, context));
  });
}

/// The kernel stops the flips when it answers that the drawable changed, as at a change of display mode that leaves
/// the window as it was: the frame being drawn stays.
TEST_P(FlipEnds, KeepTheFrameBeingDrawnWhenTheKernelSaysTheDrawableChanged) {
  openFullScreen();
  drawFramesInterrupted([](int) {
    vekScriptSubmitAnswer(VEK_ANSWER_DRAWABLE_CHANGED);
    glFlush();
  });
}

/// The frame's depth stays with it too: what is drawn after the other context hides behind what was drawn before, and
/// covers what was only cleared.
TEST_P(FlipEnds, KeepTheDepthOfTheFrameBeingDrawn) {
  openFullScreen();
  const PbufferContext other(dc, pixelFormat);
  glEnable(GL_DEPTH_TEST);
  for (int frame = 0; frame < 4; ++frame) {
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4fv(kRed.data());
    glRectf(-1, -1, 0, 1);
    ASSERT_TRUE(other.drawOnce());
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glColor4fv(kGreen.data());
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex3f(float(x), float(y), 0.5f);
    glEnd();
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 128 ? kRed : kGreen; })) << "frame " << frame;
    SwapBuffers(dc);
    platform::StepVerticalBlank(1);
  }
}

/// A stereo window's frame keeps both eyes: each eye reads back what was drawn into it before another context was made
/// current, and the screen shows the left eye at the swap.
TEST_P(FlipEnds, KeepBothEyesOfTheFrameBeingDrawn) {
  options.publicSettings = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
  platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
  options.x = options.y = 0;
  options.width = 256;
  options.format = {WGL_STEREO_ARB, TRUE};
  if (GetParam() > 1) options.format.insert(options.format.end(), {WGL_SAMPLES_ARB, GetParam()});
  open();
  const PbufferContext other(dc, pixelFormat);
  const uint64_t flips = vekHostCounter("flips");
  for (int frame = 0; frame < 4; ++frame) {
    const Color right = {0.25f * float(frame), 1 - 0.25f * float(frame), 0.5f, 1};
    glDrawBuffer(GL_BACK_RIGHT);
    ClearTo(right);
    glDrawBuffer(GL_BACK_LEFT);
    DrawFlag(kCorners[frame]);
    ASSERT_TRUE(other.drawOnce());
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glReadBuffer(GL_BACK_RIGHT);
    EXPECT_TRUE(IsFilled(readBuffer(), right)) << "frame " << frame;
    glReadBuffer(GL_BACK_LEFT);
    EXPECT_TRUE(IsFlag(readBuffer(), kCorners[frame])) << "frame " << frame;
    SwapBuffers(dc);
    platform::StepVerticalBlank(1);
    EXPECT_TRUE(IsFlag(readScreen(), kCorners[frame])) << "frame " << frame;
  }
  EXPECT_GE(vekHostCounter("flips") - flips, 4u);
}

INSTANTIATE_TEST_SUITE_P(, FlipEnds, testing::Values(1, 4),
                         [](const auto& info) { return info.param > 1 ? "multisampled" : "singleSampled"; });

TEST_F(PresentWith, InterleavedStereoEachEyeHasEveryOtherColumn) {
  options.publicSettings = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
  options.privateSettings = "<InterleavedStereo>1</InterleavedStereo>";
  options.format = {WGL_STEREO_ARB, TRUE};
  open();
  for (const int left : {40, 141}) {
    // Each frame is drawn whole, as the back buffers are undefined after a swap.
    glDrawBuffer(GL_BACK_LEFT);
    ClearTo(kRed);
    glDrawBuffer(GL_BACK_RIGHT);
    ClearTo(kGreen);
    vekMoveWindow(window, left, 30, 64, 64);
    SwapBuffers(dc);
    EXPECT_TRUE(Shows(readScreen(), [&](int x, int) { return (left + x) % 2 == 0 ? kRed : kGreen; })) << left;
  }
}

/// A window that covers a small screen, so that it flips.
void CoverTheScreen(GlOptions& options) {
  platform::SetMonitors({{.bounds = {0, 0, 256, 64}, .deviceName = "small"}});
  options.x = options.y = 0;
  options.width = 256;
}

// On one screen only the left eye is shown. While the window flips, the right eye keeps a back buffer of its own to
// draw and read.
TEST_F(PresentWith, AFlippingStereoWindowDrawsAndReadsBothEyes) {
  CoverTheScreen(options);
  options.publicSettings = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
  options.format = {WGL_STEREO_ARB, TRUE};
  open();
  for (const Color& left : {kRed, kGreen, kWhite, kBlack}) {
    glDrawBuffer(GL_BACK_RIGHT);
    ClearTo(kWhite);
    glDrawBuffer(GL_BACK_LEFT);
    DrawFlag(left);
    glReadBuffer(GL_BACK_RIGHT);
    EXPECT_TRUE(IsFilled(readBuffer(), kWhite)) << "right eye under " << left[0] << left[1] << left[2];
    glReadBuffer(GL_BACK_LEFT);
    EXPECT_TRUE(IsFlag(readBuffer(), left));
    SwapBuffers(dc);
    platform::StepVerticalBlank(1);
    EXPECT_TRUE(IsFlag(readScreen(), left));
  }
  EXPECT_GE(vekHostCounter("flips"), 4u);
}

/// A stereo window on one screen has four buffers, whether it is shown in a window or covers the screen and flips: its
/// right eye is shown nowhere, but its front buffer is read, drawn to and given each frame at the swap as the left's.
class StereoOnOneScreen : public ManualGlTest, public testing::WithParamInterface<bool> {};

TEST_P(StereoOnOneScreen, HasFourBuffersToDrawAndRead) {
  if (GetParam()) CoverTheScreen(options);
  options.publicSettings = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
  options.format = {WGL_STEREO_ARB, TRUE};
  open();
  constexpr GLenum kBuffers[] = {GL_FRONT_LEFT, GL_FRONT_RIGHT, GL_BACK_LEFT, GL_BACK_RIGHT};
  constexpr Color kOwn[] = {kRed, kGreen, kBlue, kWhite};
  const auto read = [&](GLenum buffer) {
    glReadBuffer(buffer);
    return readBuffer();
  };
  for (int frame = 0; frame < 2; ++frame) {
    glDrawBuffer(GL_BACK_LEFT);
    ClearTo(kOwn[frame]);
    glDrawBuffer(GL_BACK_RIGHT);
    ClearTo(kOwn[frame + 1]);
    SwapBuffers(dc);
    platform::StepVerticalBlank(1);
    EXPECT_TRUE(IsFilled(read(GL_FRONT_LEFT), kOwn[frame])) << "frame " << frame;
    EXPECT_TRUE(IsFilled(read(GL_FRONT_RIGHT), kOwn[frame + 1])) << "frame " << frame;
  }

  struct Selection {
    GLenum name;
    std::array<bool, 4> writes;
  };
  constexpr Selection kSelections[] = {
      {GL_FRONT_RIGHT, {0, 1, 0, 0}}, {GL_FRONT, {1, 1, 0, 0}}, {GL_RIGHT, {0, 1, 0, 1}},
      {GL_LEFT, {1, 0, 1, 0}},        {GL_BACK, {0, 0, 1, 1}},  {GL_FRONT_AND_BACK, {1, 1, 1, 1}},
  };
  constexpr Color kPaint = {0.5f, 0.25f, 0.75f, 1};
  for (const Selection& selection : kSelections) {
    for (const bool cleared : {true, false}) {
      for (int i = 0; i < 4; ++i) {
        glDrawBuffer(kBuffers[i]);
        ClearTo(kOwn[i]);
      }
      glDrawBuffer(selection.name);
      if (cleared) {
        ClearTo(kPaint);
      } else {
        glColor4fv(kPaint.data());
        glRecti(-1, -1, 1, 1);
      }
      for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(IsFilled(read(kBuffers[i]), selection.writes[i] ? kPaint : kOwn[i]))
            << std::hex << "drawn to 0x" << selection.name << (cleared ? " by a clear" : " by a draw") << ", read 0x"
            << kBuffers[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, StereoOnOneScreen, testing::Bool(),
                         [](const auto& info) { return info.param ? "flipping" : "windowed"; });

struct StereoSwapCase {
  const char* name;
  bool flipping;
  int samples;
  /// Another context is made current in the middle of each frame, which stops a flipping window's flips.
  bool interrupted = false;
};

/// A stereo window, with or without samples, in a window or covering the screen.
class StereoSwaps : public ManualGlTest, public testing::WithParamInterface<StereoSwapCase> {};

// After each swap both front buffers hold the eyes of the frame just shown, whichever GPU of a linked pair drew it:
// on linked GPUs that take turns, every other frame is the second GPU's, and is read on the first.
TEST_P(StereoSwaps, TheFrontBuffersHoldBothEyesOfTheFrameShown) {
  if (GetParam().flipping) CoverTheScreen(options);
  options.publicSettings = "<VisualEnhancements_Capabilities>4</VisualEnhancements_Capabilities>";
  options.format = {WGL_STEREO_ARB, TRUE};
  if (GetParam().samples > 1) options.format.insert(options.format.end(), {WGL_SAMPLES_ARB, GetParam().samples});
  open();
  const PbufferContext other(dc, pixelFormat);
  const uint64_t secondGpuDraws = vekHostCounter("gpu1:draws");
  const auto read = [&](GLenum buffer) {
    glReadBuffer(buffer);
    return readBuffer();
  };
  for (int frame = 0; frame < 4; ++frame) {
    const Color left = {1, 0.25f * float(frame), 0, 1}, right = {0, 0.25f * float(frame), 1, 1};
    glDrawBuffer(GL_BACK_LEFT);
    ClearTo(left);
    glDrawBuffer(GL_BACK_RIGHT);
    ClearTo(right);
    if (GetParam().interrupted) {
      ASSERT_TRUE(other.drawOnce());
      ASSERT_TRUE(wglMakeCurrent(dc, context));
    }
    SwapBuffers(dc);
    platform::StepVerticalBlank(1);
    EXPECT_TRUE(IsFilled(read(GL_FRONT_LEFT), left)) << "frame " << frame;
    EXPECT_TRUE(IsFilled(read(GL_FRONT_RIGHT), right)) << "frame " << frame;
  }
  if (FramesTakeTurns(options.adapter)) {
    EXPECT_GT(vekHostCounter("gpu1:draws"), secondGpuDraws) << "the second GPU drew no frame";
  }
}

INSTANTIATE_TEST_SUITE_P(, StereoSwaps,
                         testing::Values(StereoSwapCase{"windowed", false, 1}, StereoSwapCase{"flipping", true, 1},
                                         StereoSwapCase{"windowedMultisampled", false, 4},
                                         StereoSwapCase{"flippingMultisampled", true, 4},
                                         StereoSwapCase{"flippingInterrupted", true, 1, true},
                                         StereoSwapCase{"flippingMultisampledInterrupted", true, 4, true}),
                         [](const auto& info) { return info.param.name; });

/// Where the kernel moves video memory while a full-screen window flips: before the frame is drawn, or at the
/// submission of its flip.
struct MovingMemory {
  const char* name;
  const char* adapter;  ///< Empty for the road's.
  bool atTheFlip;
  const char* settings = "";
};

/// Linked boards whose frames take turns, where the second GPU draws every other frame in its own memory.
constexpr char kLinkedTurns[] = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";

class FlipsInMovingMemory : public ManualGlTest, public testing::WithParamInterface<MovingMemory> {};

// Large buffers made after the window's lie further into memory, so that each move takes the window's buffers past
// them; the older display reaches only part of memory, and frames whose buffers lie beyond it go by copy.
TEST_P(FlipsInMovingMemory, ShowEveryFrame) {
  CoverTheScreen(options);
  if (*GetParam().adapter) options.adapter = GetParam().adapter;
  options.privateSettings += GetParam().settings;
  open();
  constexpr GLsizeiptr kLarge = 64 << 20;
  const std::vector<std::byte> some(4096);
  GLuint buffers[5];
  GL_PROC(GenBuffers)(5, buffers);
  for (const GLuint buffer : buffers) {
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, kLarge, nullptr, GL_STATIC_DRAW);
    GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(some.size()), some.data());
  }
  const Color corners[] = {kRed, kGreen, kWhite, kBlack};
  for (int frame = 0; frame < 32; ++frame) {
    const Color& corner = corners[frame % 4];
    if (!GetParam().atTheFlip) vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
    DrawFlag(corner);
    glFinish();
    if (GetParam().atTheFlip) vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
    ASSERT_TRUE(SwapBuffers(dc));
    platform::StepVerticalBlank(1);
    glFinish();
    ASSERT_TRUE(IsFlag(readScreen(), corner)) << "frame " << frame;
  }
  GL_PROC(DeleteBuffers)(5, buffers);
}

INSTANTIATE_TEST_SUITE_P(, FlipsInMovingMemory,
                         testing::Values(MovingMemory{"BeforeTheFrame", "", false}, MovingMemory{"AtTheFlip", "", true},
                                         MovingMemory{"OlderDisplayBeforeTheFrame", "44:0", false},
                                         MovingMemory{"OlderDisplayAtTheFlip", "44:0", true},
                                         MovingMemory{"LinkedOlderDisplaysBeforeTheFrame", "44:0*2", false,
                                                      kLinkedTurns},
                                         MovingMemory{"LinkedOlderDisplaysAtTheFlip", "44:0*2", true, kLinkedTurns}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PresentWith, SamplesAnEdgeIsBlended) {
  options.format = {WGL_SAMPLES_ARB, 4};
  open();
  ClearTo(kBlack);
  glRectf(-1, -1, 1.0f / 64, 1);
  SwapBuffers(dc);
  EXPECT_TRUE(Shows(readScreen(), [](int x, int) {
    return x < 32 ? kWhite : x > 32 ? kBlack : Color{0.5f, 0.5f, 0.5f, 1};
  }));
}

/// On a workstation board a window draws into the desktop's own buffers, unless it is multisampled. Where GPUs are
/// linked, the frames take turns between them, or each GPU draws every frame and their images are averaged.
struct WorkstationWindow {
  const char* name;
  const char* registry;
};

constexpr WorkstationWindow kWorkstationWindows[] = {{"FramesAsTheRoadSharesThem", ""},
                                                     {"EachFrameOnEveryGpu", "ACE = text:1\nZentu = text:2\n"}};

class WorkstationWindows : public ManualGlTest, public testing::WithParamInterface<WorkstationWindow> {};

// Each frame moves its edge and changes its colour, so that a frame shown late, or shown before it is resolved,
// cannot pass.
TEST_P(WorkstationWindows, EachMultisampledFrameShowsItsEdgeBlended) {
  options.privateSettings = WorkstationBoardSettings();
  options.registry = GetParam().registry;
  options.format = {WGL_SAMPLES_ARB, 4};
  open();
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const int edge = 20 + 8 * frame;
    const Color color = {1, 0.25f * static_cast<float>(frame), 1 - 0.25f * static_cast<float>(frame), 1};
    ClearTo(kBlack);
    glColor4fv(color.data());
    glRectf(-1, -1, (static_cast<float>(edge) + 0.5f) / 32 - 1, 1);
    SwapBuffers(dc);
    EXPECT_TRUE(Shows(readScreen(), [&](int x, int) {
      if (x == edge) return Color{color[0] / 2, color[1] / 2, color[2] / 2, 1};
      return x < edge ? color : kBlack;
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(, WorkstationWindows, testing::ValuesIn(kWorkstationWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
