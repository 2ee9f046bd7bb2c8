#include <dlfcn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "context/table/driver_exports.h"
#include "gl/perf_tool_fixture.h"
#include "support/capture_streams.h"
#include "support/gl_fixture.h"
#include "support/own_process.h"

namespace vek::test {
namespace {

/// The exit codes with which the program below reports what it found as the process ended.
constexpr int kFaultRecorded = 3, kCaptureCut = 4, kDriverLoadedEarly = 5, kUnknownState = 6;
constexpr uint32_t kEndRecord = 5;
constexpr char kStateVariable[] = "VEK_TEST_END_STATE";

/// Draws a quad over the whole target, so that the GPU has work for each call.
void DrawQuad(float shade) {
  glColor4f(shade, 1 - shade, 0.5f, 1);
  glRectf(-1, -1, 1, 1);
}

/// Many draws without a flush, so that packets stand queued when the process ends.
void DrawWithoutFlushing(int draws) {
  for (int i = 0; i < draws; ++i) DrawQuad(float(i % 7) / 7);
}

/// Holds the process's threads, once each has reached its state, until the process ends under them.
struct Gate {
  std::atomic<int> reached = 0;
  void wait(int threads) const {
    while (reached.load() < threads) std::this_thread::yield();
  }
};

std::string_view StateName() {
  const char* name = std::getenv(kStateVariable);
  return name ? name : "";
}

class ProgramEnd : public GlTest {
 protected:
  void SetUp() override {
    // Registered before the driver loads, so that this runs after the driver's own handler at the end.
    if (dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD)) std::_Exit(kDriverLoadedEarly);
    std::atexit(CheckWhatTheEndLeft);
    if (StateName() == "Capture") options.privateSettings = "<OGL_ENABLE_PM4CAPTURE>1</OGL_ENABLE_PM4CAPTURE>";
    if (StateName() == "ToolConnected") {
      UseOwnPorts();
      options.registry = ToolSwitches{.apiLogger = 1, .counterServer = 1}.text();
    }
    GlTest::SetUp();
  }

  /// Another window of the fixture's format, with a context of its own that the returned thread keeps current and
  /// drawing until the process ends; with a swap interval of 0 or more, it presents each frame at that interval.
  std::thread drawOnAnotherThread(Gate& gate, int x, int swapInterval = -1) {
    const HDC otherDc = GetDC(createWindow(x, 0, 32, 32));
    const HGLRC other = wglCreateContext(otherDc);
    if (!other) std::abort();
    return std::thread([=, &gate] {
      if (!wglMakeCurrent(otherDc, other)) std::abort();
      if (swapInterval >= 0) Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(swapInterval);
      for (int frame = 0;; ++frame) {
        DrawWithoutFlushing(8);
        if (swapInterval >= 0) SwapBuffers(otherDc);
        if (frame == 0) gate.reached.fetch_add(1);
      }
    });
  }

  /// Runs as the process ends, after the driver's teardown: a failed expectation, a fault that the GPU model recorded,
  /// or a capture file that stops inside a record or lacks its end, fails the program.
  static void CheckWhatTheEndLeft() {
    if (testing::UnitTest::GetInstance()->current_test_info()->result()->Failed()) std::_Exit(1);
    if (const char* fault = vekHostFault(0)) {
      std::fprintf(stderr, "fault: %s\n", fault);
      std::_Exit(kFaultRecorded);
    }
    if (StateName() != "Capture") return;
    for (const char* name : {"pm4_is", "pm4_cs", "pm4_ms"}) {
      const CaptureStream stream = ReadCaptureStream(name);
      if (!stream.wellFormed || stream.records.empty() || stream.records.back().kind != kEndRecord) {
        std::fprintf(stderr, "the capture's stream %s is cut short\n", name);
        std::_Exit(kCaptureCut);
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("VEK_ROOT"), ignored);
  }
};

/// Makes the states in which the program below ends, on the fixture's current context and on threads of its own.
class ProgramEndStates : public ProgramEnd {
 public:
  static void ContextsCurrentOnThreads(ProgramEndStates& test, Gate& gate, std::vector<std::thread>& threads) {
    for (int i = 0; i < 3; ++i) threads.push_back(test.drawOnAnotherThread(gate, 100 + 40 * i));
    gate.wait(3);
  }
  static void PresentsOnThreads(ProgramEndStates& test, Gate& gate, std::vector<std::thread>& threads) {
    // One thread waits out a swap interval of 2 at each present while another presents at once.
    threads.push_back(test.drawOnAnotherThread(gate, 100, 2));
    threads.push_back(test.drawOnAnotherThread(gate, 140, 0));
    gate.wait(2);
    SwapBuffers(test.dc);
  }
  static void BuffersMappedAndQueriesOpen(ProgramEndStates&, Gate&, std::vector<std::thread>&) {
    GLuint buffers[2], queries[2];
    GL_PROC(GenBuffers)(2, buffers);
    for (const GLuint buffer : buffers) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STREAM_DRAW);
      auto* words = static_cast<uint32_t*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
      if (!words) std::abort();
      words[0] = 1;
    }
    GL_PROC(GenQueries)(2, queries);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries[0]);
    DrawWithoutFlushing(20);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries[1]);
    DrawWithoutFlushing(20);
  }
  static void InsideANewList(ProgramEndStates&, Gate&, std::vector<std::thread>&) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    DrawWithoutFlushing(50);
  }
  static void PbufferBoundAsTexture(ProgramEndStates& test, Gate&, std::vector<std::thread>&) {
    const int attributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
                              0};
    const HPBUFFERARB pbuffer =
        Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(test.dc, test.pixelFormat, 16, 16, attributes);
    if (!pbuffer) std::abort();
    const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
    const HGLRC pbufferContext = wglCreateContext(pbufferDc);
    if (!pbufferContext || !wglMakeCurrent(pbufferDc, pbufferContext)) std::abort();
    DrawQuad(0.25f);
    wglMakeCurrent(test.dc, test.context);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (!Proc<PFNWGLBINDTEXIMAGEARBPROC>("wglBindTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB)) std::abort();
    glEnable(GL_TEXTURE_2D);
    DrawWithoutFlushing(10);
  }
  static void MemoryShort(ProgramEndStates&, Gate&, std::vector<std::thread>&) {
    // Textures that together pass the video memory left, so that some stand evicted as the process ends.
    constexpr int kSide = 256, kTextures = 12;
    vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + 4 * kSide * kSide * kTextures / 3, 64u << 20);
    const std::vector<uint32_t> texels(kSide * kSide, 0xff00ff00u);
    glEnable(GL_TEXTURE_2D);
    for (int i = 0; i < kTextures; ++i) {
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      DrawQuad(0.5f);
    }
    glGetError();
  }
  static void Capture(ProgramEndStates& test, Gate& gate, std::vector<std::thread>& threads) {
    threads.push_back(test.drawOnAnotherThread(gate, 100, 1));
    gate.wait(1);
    DrawWithoutFlushing(20);
  }
  static void ToolConnected(ProgramEndStates& test, Gate& gate, std::vector<std::thread>& threads) {
    // The servers listen from the first frame; the tools stay connected, asking, as the process ends.
    SwapBuffers(test.dc);
    static const ToolClient logger(kLoggerPort), counters(kCounterPort);
    if (!logger.connected() || !counters.connected()) std::abort();
    logger.sendHeader(kLoggerRequestHeader, 2);
    SwapBuffers(test.dc);
    threads.push_back(test.drawOnAnotherThread(gate, 100, 0));
    gate.wait(1);
  }
  static void LoadedAgain(ProgramEndStates& test, Gate&, std::vector<std::thread>&) {
    // The driver let go of and taken up again as a library that is freed and loaded again is: what the process made
    // before stays unused, and a new context draws.
    DrawWithoutFlushing(10);
    wglMakeCurrent(nullptr, nullptr);
    void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
    const auto dllMain = reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"));
    if (!dllMain(driver, context::LoaderReason::ProcessDetach, nullptr) ||
        !dllMain(driver, context::LoaderReason::ProcessAttach, nullptr))
      std::abort();
    dlclose(driver);
    const HDC otherDc = GetDC(test.createWindow(100, 0, 16, 16));
    const HGLRC other = wglCreateContext(otherDc);
    if (!other || !wglMakeCurrent(otherDc, other)) std::abort();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_PIXEL(3, 3, kGreen);
    test.context = other;
    test.dc = otherDc;
  }
  static void WindowsNeverReleased(ProgramEndStates& test, Gate&, std::vector<std::thread>&) {
    for (int i = 0; i < 3; ++i) {
      const HDC otherDc = GetDC(test.createWindow(100 + 40 * i, 0, 16, 16));
      const HGLRC other = wglCreateContext(otherDc);
      if (!other || !wglMakeCurrent(otherDc, other)) std::abort();
      DrawWithoutFlushing(5);
      SwapBuffers(otherDc);
    }
    wglMakeCurrent(test.dc, test.context);
  }

  static void ContextsMadeOverAndOverOnThreads(ProgramEndStates& test, Gate& gate, std::vector<std::thread>& threads) {
    // Each thread makes a context, draws with it and deletes it, again and again, so that the process ends while
    // some are inside wglCreateContext or wglDeleteContext.
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i) {
      const HDC otherDc = GetDC(test.createWindow(100 + 20 * i, 0, 16, 16));
      threads.emplace_back([otherDc, &gate] {
        for (bool first = true;; first = false) {
          const HGLRC other = wglCreateContext(otherDc);
          if (!other || !wglMakeCurrent(otherDc, other)) {
            // Once the process has begun to end, the driver may turn new contexts down.
            if (first) std::abort();
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
          }
          if (first) DrawQuad(0.5f);
          wglMakeCurrent(nullptr, nullptr);
          wglDeleteContext(other);
          if (first) gate.reached.fetch_add(1);
        }
      });
    }
    gate.wait(kThreads);
  }

  using Make = void (*)(ProgramEndStates&, Gate&, std::vector<std::thread>&);
  struct Row {
    const char* name;
    Make make;
  };
  static constexpr Row kStates[] = {
      {"ContextsCurrentOnThreads", ContextsCurrentOnThreads},
      {"PresentsOnThreads", PresentsOnThreads},
      {"BuffersMappedAndQueriesOpen", BuffersMappedAndQueriesOpen},
      {"InsideANewList", InsideANewList},
      {"PbufferBoundAsTexture", PbufferBoundAsTexture},
      {"MemoryShort", MemoryShort},
      {"Capture", Capture},
      {"ToolConnected", ToolConnected},
      {"LoadedAgain", LoadedAgain},
      {"WindowsNeverReleased", WindowsNeverReleased},
      {"ContextsMadeOverAndOverOnThreads", ContextsMadeOverAndOverOnThreads},
  };
};

/// The body of the test below, in a process of its own: it makes the state that the environment names, then ends
/// the process in the way that it names, with draws still queued on this thread.
TEST_F(ProgramEndStates, DISABLED_MakeTheStateAndEnd) {
  const std::string_view state = StateName();
  const bool fromAnotherThread = std::getenv("VEK_TEST_END_ELSEWHERE") != nullptr;
  Gate gate;
  std::vector<std::thread> threads;
  bool known = false;
  for (const Row& row : kStates)
    if (state == row.name) row.make(*this, gate, threads), known = true;
  if (!known) std::_Exit(kUnknownState);
  if (!fromAnotherThread) {
    DrawWithoutFlushing(30);
    std::exit(0);
  }
  // The thread that ends the process does so while this one draws and waits for the GPU.
  std::atomic<bool> drawing = false;
  std::thread([&] {
    while (!drawing.load()) std::this_thread::yield();
    std::exit(0);
  }).detach();
  for (;;) {
    DrawWithoutFlushing(10);
    drawing.store(true);
    glFinish();
  }
}

struct Case {
  const char* state;
  bool fromAnotherThread;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.state << (c.fromAnotherThread ? ", ended by another thread" : ", ended by its own exit");
}

class ProgramEnds : public testing::TestWithParam<Case> {};

/// However the process ends, and in whatever state, it ends promptly as a success, with no fault recorded and any
/// capture file whole.
TEST_P(ProgramEnds, AsASuccessInEachState) {
  std::vector<std::string> variables = {std::string(kStateVariable) + '=' + GetParam().state};
  if (GetParam().fromAnotherThread) variables.push_back("VEK_TEST_END_ELSEWHERE=1");
  const int status = RunTestsInChildProcess("ProgramEndStates.DISABLED_MakeTheStateAndEnd", variables);
  ASSERT_NE(status, -1) << "could not start the program";
  ASSERT_FALSE(WIFSIGNALED(status)) << "the program ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "exit codes: 1 a failure above, " << kFaultRecorded << " a GPU fault, "
                                    << kCaptureCut << " a capture cut short";
}

/// The process ends while other threads make and delete contexts, in many runs, since one run ends in the middle of a
/// context's making only now and then. With one thread running the GPU model the end comes soonest after the threads
/// start.
TEST(ProgramEndsWhileContextsAreMade, AsASuccessInEveryRun) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::seconds(4);
  const std::vector<std::string> variables = {std::string(kStateVariable) + "=ContextsMadeOverAndOverOnThreads",
                                              "VEK_GPU_WORKERS=1"};
  for (int run = 0; run == 0 || Clock::now() < until; ++run) {
    const int status = RunTestsInChildProcess("ProgramEndStates.DISABLED_MakeTheStateAndEnd", variables);
    ASSERT_NE(status, -1) << "could not start the program";
    ASSERT_FALSE(WIFSIGNALED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const auto& row : ProgramEndStates::kStates)
    for (const bool elsewhere : {false, true}) cases.push_back({row.name, elsewhere});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, ProgramEnds, testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.state) + (info.param.fromAnotherThread ? "EndedByAnotherThread" : "");
});

}  // namespace
}  // namespace vek::test
