#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "context/table/command.h"
#include "platform/desktop.h"
#include "support/scratch_root.h"
#include "vek/gl.h"
#include "vek/inspect.h"
#include "vek/wgl.h"

/// A function that the runtime does not export itself: `GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1)`.
#define GL_PROC(name) ::vek::test::Proc<::vek::context::SignatureOf<::vek::context::Slot::name>*>("gl" #name)

/// Compares a pixel of the read buffer, counted from the lower left: `EXPECT_PIXEL(3, 4, {1, 0, 0, 1})`, with an
/// optional tolerance after the colour.
#define EXPECT_PIXEL(x, y, ...) EXPECT_TRUE(::vek::test::IsColor(::vek::test::ReadPixel(x, y), __VA_ARGS__))

namespace vek::test {

/// Red, green, blue and alpha, from 0 to 1.
using Color = std::array<float, 4>;

inline constexpr Color kBlack = {0, 0, 0, 1}, kWhite = {1, 1, 1, 1};
inline constexpr Color kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1};
inline constexpr float kTolerance = 1.5f / 255;

/// R, G, B, A bytes, the bottom row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Color at(int x, int y) const;
  bool operator==(const Picture& other) const { return width == other.width && bytes == other.bytes; }
  friend std::ostream& operator<<(std::ostream& out, const Picture& p) {
    return out << p.width << " x " << p.height << " picture";
  }
};

testing::AssertionResult IsColor(const Color& got, const Color& expected, float tolerance = kTolerance);
/// Whether every pixel is as `expected` (x, y) says; names the first that is not.
testing::AssertionResult Shows(const Picture& picture, const std::function<Color(int, int)>& expected,
                               float tolerance = kTolerance);
testing::AssertionResult IsFilled(const Picture& picture, const Color& expected, float tolerance = kTolerance);

/// Whether the frames of the current context take turns on linked GPUs: the road's settings link the GPUs of `adapter`
/// to take turns, and the driver runs its streams on the second one too. The service interface tells the driver of
/// the first GPU of a linked board alone, which then draws every frame.
bool FramesTakeTurns(const std::string& adapter);

/// On linked GPUs that take turns at frames, presents the test's window once before the test's first read of what it
/// drew, so that the read runs on the GPU that did not draw, also where it reads a pbuffer; elsewhere, and after the
/// first read, it does nothing. A test that calls glReadPixels itself, into memory or a pixel pack buffer, calls this
/// just before.
void PresentBeforeTheFirstRead();

/// Through glReadPixels, with the pack state as it is.
Color ReadPixel(int x, int y);
Picture ReadPicture(int width, int height);

/// What the screen shows in a window.
Picture ReadWindow(HWND window);

/// How far the host counter `name` (see "vek/inspect.h") moves while `work` is done, with the GPU finished before and
/// after.
uint64_t CounterDuring(const char* name, const std::function<void()>& work);
/// A picture file as the pictures that fail tests are written; an empty picture where it cannot be read.
Picture ReadPng(const std::string& path);

void ClearTo(const Color& color, GLbitfield buffers = GL_COLOR_BUFFER_BIT);

template <class Pointer>
Pointer Proc(const char* name) {
  const PROC function = wglGetProcAddress(name);
  if (!function) throw std::runtime_error(std::string("no function ") + name);
  return reinterpret_cast<Pointer>(function);
}

/// Settings for `privateSettings` that make the driver take the adapter for a workstation board, which combines draws
/// and keeps the commands of display lists.
std::string WorkstationBoardSettings();

/// The adapter of a test that names none: VEK_TEST_ADAPTER ("60:4") runs a suite on another chip, the road's else.
std::string DefaultTestAdapter();
/// Whether the chip of `DefaultTestAdapter` is a Yolt: "yolt", or a chip ID from 70 on ("75:19"); Vorn's run from 26
/// to 65.
bool OnYolt();

struct GlOptions {
  /// As `VEK_ADAPTER` takes it.
  std::string adapter = DefaultTestAdapter();
  /// Elements for the sections OpenGL and OpenGL:Private of vekogl.conf: "<SoftVAP>1</SoftVAP>". The road's settings
  /// go before the private ones, so that these win.
  std::string publicSettings;
  std::string privateSettings;
  /// Lines for the driver's key of the registry: "ACE = text:1\n".
  std::string registry;

  std::string windowClass = "test";
  int x = 40, y = 30, width = 64, height = 64;
  bool doubleBuffered = true;
  bool accum = false;
  /// More pairs for wglChoosePixelFormatARB: {WGL_SAMPLES_ARB, 4}.
  std::vector<int> format;
  /// What the kernel answers for the adapter's registers, as `vekSetIndexedRegisterAnswer` takes them; an index
  /// register of 0 answers the register itself, as `vekSetRegisterAnswer`.
  struct RegisterAnswer {
    unsigned indexRegister, index, value;
  };
  std::vector<RegisterAnswer> registerAnswers;
};

/// A window under forced anti-aliasing, through the control panel's values of the registry.
struct ForcedSamples {
  const char* name;
  const char* adapter;
  int forced;
  int asked;  ///< By the pixel format; 0 asks for none.
  int drawn;  ///< What the window draws with.

  /// The options of such a window, with more lines for the registry.
  void configure(GlOptions& options, const std::string& registry = "") const;
};

/// The fixture of every test through the API: a root folder of its own, a window with depth and stencil, and a current
/// context, on the road that VEK_TEST_ROAD names ("support/roads.h"). A test fails if it leaves a GL error unread or
/// the GPU model records a fault, however right its pictures are; a test that provokes faults on purpose (hostile
/// input, scripted kernel answers) checks those itself and then calls vekClearFaults. A failed test writes its
/// window's picture to NAME.png in the working directory.
///
/// For other options, change `options` in the constructor of a derived fixture, or derive from `ManualGlTest` and call
/// `open` in the test.
///
/// The driver reads its settings and picks its adapter once a process. So a process that runs several tests keeps to
/// the default options, and a test with others runs again alone in a new process of this program; here it is skipped
/// with that run's result and its body is left out, though `open` still makes a context, under the defaults. A derived
/// fixture whose set-up goes on after opening returns there when `IsSkipped()` or `HasFatalFailure()`: the rest of it
/// belongs to the other process, and here would draw on the wrong adapter or settings.
class GlTest : public testing::Test {
 protected:
  GlTest();
  void SetUp() override { open(); }
  void TearDown() override;

  /// Writes the settings and picks the adapter, without loading the driver; or runs the test in a process of its own.
  void configure();
  /// Configures, and makes `window`, `dc` and the current `context`.
  void open();

  /// Another window with the first one's pixel format. The fixture destroys it after the test, with its buffers.
  HWND createWindow(int x, int y, int width, int height);
  /// The best format with these attribute pairs, or 0. Needs a current context.
  int chooseFormat(std::vector<int> attributes);

  Picture readBuffer() const { return ReadPicture(options.width, options.height); }
  Picture readScreen() const { return ReadWindow(window); }

  GlOptions options;
  ScratchRoot root;
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
  int pixelFormat = 0;

  /// Runs this test alone in a new process, and takes its result.
  void runInNewProcess();
  /// A `ManualGlTest`, whose windows the fixture leaves as the test makes them.
  bool opensItsOwnWindows_ = false;

 private:
  /// As the test found them, and as it leaves them.
  std::vector<platform::Monitor> monitors_;
  /// Every window that `createWindow` made, the test's own among them.
  std::vector<HWND> windows_;
  bool configured_ = false;
  bool ranElsewhere_ = false;
};

/// A test that opens the driver itself, perhaps with other options, more than once or in a child process: in a process
/// of several tests it runs in a process of its own.
class ManualGlTest : public GlTest {
 protected:
  void SetUp() override;
};

/// Runs `body` in a child process while the one that makes it goes on: a test that draws the same work two ways can
/// draw both at once. The child writes its settings in a root folder of its own, so each of the two opens the driver
/// with its own options. Made before the test opens the driver. The child fails where the GPU model recorded a fault.
class ChildProcess {
 public:
  ChildProcess(ScratchRoot& root, const std::function<void()>& body);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { finish(); }

  /// Waits for the child to end, and tells how as waitpid does: 0 where its body had no failure.
  int finish();

 private:
  int pid_;
  int status_ = -1;
};

}  // namespace vek::test
