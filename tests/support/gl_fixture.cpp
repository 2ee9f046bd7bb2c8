#include "support/gl_fixture.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "config/settings_table.h"
#include "kernel/general_requests.h"
#include "kernel/memory_manager.h"
#include "platform/desktop.h"
#include "platform/screen.h"
#include "support/own_process.h"
#include "support/roads.h"

namespace vek::test {
namespace {

/// Over every fixture's list of windows: a test may make its windows on several threads at once.
std::mutex gWindowsLock;

void WritePng(const Picture& picture, const std::string& path) {
  png_image image{.version = PNG_IMAGE_VERSION,
                  .width = static_cast<png_uint_32>(picture.width),
                  .height = static_cast<png_uint_32>(picture.height),
                  .format = PNG_FORMAT_RGBA};
  png_image_write_to_file(&image, path.c_str(), 0, picture.bytes.data(), -4 * picture.width, nullptr);
}

/// Fails the current test if the GPU model recorded a fault since the last clear, however right its pictures came out,
/// and clears them for the next test.
void ExpectNoFaults() {
  if (const uint64_t count = vekHostCounter("faults"); count != 0) {
    std::string lines;
    for (unsigned i = 0; const char* fault = vekHostFault(i); ++i) lines += std::string("\n  ") + fault;
    ADD_FAILURE() << "faults that the GPU model recorded: " << count << lines;
  }
  vekClearFaults();
}

Picture BlankPicture(int width, int height) {
  return {width, height, std::vector<uint8_t>(4 * size_t(width) * size_t(height))};
}

/// What the driver reads once a process: the adapter, its register answers, the settings and the registry, and the
/// class of the window that is active when it loads.
std::string SettingsReadOnce(const GlOptions& options) {
  std::string text = options.adapter + '\n' + options.windowClass + '\n' + options.publicSettings + '\n' +
                     options.privateSettings + '\n' + options.registry + '\n';
  for (const GlOptions::RegisterAnswer& answer : options.registerAnswers)
    text += std::to_string(answer.indexRegister) + ':' + std::to_string(answer.index) + '=' +
            std::to_string(answer.value) + '\n';
  return text;
}

/// The monitors as text, to tell whether a test has plugged in others.
std::string MonitorsText(const std::vector<platform::Monitor>& monitors) {
  std::string text;
  for (const platform::Monitor& monitor : monitors)
    text += std::to_string(monitor.bounds.left) + ',' + std::to_string(monitor.bounds.top) + ',' +
            std::to_string(monitor.bounds.right) + ',' + std::to_string(monitor.bounds.bottom) + ' ' +
            std::to_string(monitor.bitsPerPixel) + ' ' + monitor.deviceName + ' ' + std::to_string(monitor.adapter) +
            '\n';
  return text;
}

/// Gives `options` what the driver of a process of several tests reads: the defaults. The window too, whose size the
/// test may have chosen for an adapter of its own that the process's adapter refuses.
void TakeSharedSettings(GlOptions& options) {
  const GlOptions defaults;
  options.adapter = defaults.adapter;
  options.x = defaults.x;
  options.y = defaults.y;
  options.width = defaults.width;
  options.height = defaults.height;
  options.windowClass = defaults.windowClass;
  options.publicSettings = defaults.publicSettings;
  options.privateSettings = defaults.privateSettings;
  options.registry = defaults.registry;
  options.registerAnswers = defaults.registerAnswers;
}

/// Whether the road's settings link the GPUs of `adapter` to take turns at frames.
bool RoadLinksGpusToTakeTurns(const std::string& adapter) {
  return adapter.ends_with("*2") &&
         std::string_view(CurrentRoad().settings).find("<MultiGpuCombine>1") != std::string_view::npos;
}

/// The format that is `format` but for swapping by copy; `format` where there is none.
int SwappingByCopy(HDC dc, int format) {
  PIXELFORMATDESCRIPTOR chosen{}, other{};
  const int count = DescribePixelFormat(dc, format, sizeof chosen, &chosen);
  const auto sizes = [](const PIXELFORMATDESCRIPTOR& d) {
    return std::tuple(d.iPixelType, d.cColorBits, d.cAlphaBits, d.cAccumBits, d.cDepthBits, d.cStencilBits,
                      d.cAuxBuffers, d.dwFlags & ~decltype(d.dwFlags){PFD_SWAP_COPY});
  };
  for (int candidate = 1; candidate <= count; ++candidate)
    if (DescribePixelFormat(dc, candidate, sizeof other, &other) && (other.dwFlags & PFD_SWAP_COPY) &&
        sizes(other) == sizes(chosen))
      return candidate;
  return format;
}

/// Set while the current test has not yet read what it drew; with the frames presented when its window was made, and
/// that window's DC, which the first read presents whatever DC is current then. A test's other threads read pixels
/// too, so all three are atomic.
std::atomic<bool> presentsBeforeItsFirstRead = false;
std::atomic<uint64_t> presentsAtTheStart = 0;
std::atomic<HDC> presentedDc = nullptr;

/// Leaves the screens as a new process finds them, for the tests that come after this one.
void BlankScreens() {
  for (const platform::Monitor& monitor : platform::Monitors()) {
    const platform::Rect area{0, 0, monitor.bounds.width(), monitor.bounds.height()};
    const std::vector<uint32_t> blank(size_t(area.width()) * size_t(area.height()));
    if (const platform::OwnedDc dc(monitor.deviceName); dc)
      platform::SetDibitsToDevice(dc.get(), area, blank.data(), area.width());
  }
}

}  // namespace

Picture ReadPng(const std::string& path) {
  png_image image{.version = PNG_IMAGE_VERSION};
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  Picture picture = BlankPicture(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), -4 * picture.width, nullptr)) return {};
  return picture;
}

Color Picture::at(int x, int y) const {
  Color color;
  for (size_t c = 0; c < 4; ++c) color[c] = bytes.at(4 * size_t(y * width + x) + c) / 255.0f;
  return color;
}

testing::AssertionResult IsColor(const Color& got, const Color& expected, float tolerance) {
  for (size_t c = 0; c < 4; ++c)
    if (!(std::abs(got[c] - expected[c]) <= tolerance))
      return testing::AssertionFailure() << testing::PrintToString(got) << " instead of "
                                         << testing::PrintToString(expected);
  return testing::AssertionSuccess();
}

testing::AssertionResult Shows(const Picture& picture, const std::function<Color(int, int)>& expected,
                               float tolerance) {
  if (picture.bytes.empty()) return testing::AssertionFailure() << "there is no picture";
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (auto result = IsColor(picture.at(x, y), expected(x, y), tolerance); !result)
        return result << " at " << x << ", " << y;
  return testing::AssertionSuccess();
}

testing::AssertionResult IsFilled(const Picture& picture, const Color& expected, float tolerance) {
  return Shows(
      picture, [&](int, int) { return expected; }, tolerance);
}

bool FramesTakeTurns(const std::string& adapter) {
  if (!RoadLinksGpusToTakeTurns(adapter)) return false;
  glFinish();
  return vekHostCounter("gpu1:packets") != 0;
}

void PresentBeforeTheFirstRead() {
  if (!presentsBeforeItsFirstRead.exchange(false) || vekHostCounter("presents") != presentsAtTheStart) return;
  if (const HDC window = presentedDc.load()) SwapBuffers(window);
}

Color ReadPixel(int x, int y) {
  Color color = {NAN, NAN, NAN, NAN};
  PresentBeforeTheFirstRead();
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, color.data());
  return color;
}

Picture ReadPicture(int width, int height) {
  Picture picture = BlankPicture(width, height);
  PresentBeforeTheFirstRead();
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bytes.data());
  return picture;
}

uint64_t CounterDuring(const char* name, const std::function<void()>& work) {
  glFinish();
  const uint64_t before = vekHostCounter(name);
  work();
  glFinish();
  return vekHostCounter(name) - before;
}

Picture ReadWindow(HWND window) {
  const platform::Rect client = platform::GetWindowInfo(window).value_or(platform::WindowInfo{}).client;
  Picture topDown = BlankPicture(client.width(), client.height());
  if (!vekReadWindowPixels(window, topDown.bytes.data())) return {};
  Picture picture{topDown.width, topDown.height};
  for (auto row = topDown.bytes.end(); row != topDown.bytes.begin(); row -= 4 * picture.width)
    picture.bytes.insert(picture.bytes.end(), row - 4 * picture.width, row);
  return picture;
}

void ClearTo(const Color& color, GLbitfield buffers) {
  glClearColor(color[0], color[1], color[2], color[3]);
  glClear(buffers);
}

std::string DefaultTestAdapter() {
  const char* adapter = std::getenv("VEK_TEST_ADAPTER");
  return adapter && *adapter ? adapter : CurrentRoad().adapter;
}

void ForcedSamples::configure(GlOptions& options, const std::string& registry) const {
  options.adapter = adapter;
  options.registry =
      "ACE = text:1\nAntiAlias = text:2\nAntiAliasSamples = text:" + std::to_string(forced) + "\n" + registry;
  if (asked) options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, asked};
}

bool OnYolt() {
  const std::string adapter = DefaultTestAdapter();
  return adapter.starts_with("yolt") || std::atoi(adapter.c_str()) >= 70;
}

std::string WorkstationBoardSettings() {
  char key[16];
  std::snprintf(key, sizeof key, "%x", config::TeskVersionHash());
  return std::string("<TeskASICType>2</TeskASICType><trnkey>") + key + "</trnkey>";
}

void GlTest::runInNewProcess() {
  ranElsewhere_ = true;
  RunInOwnProcess();
}

void ManualGlTest::SetUp() {
  opensItsOwnWindows_ = true;
  if (SharesItsProcess()) runInNewProcess();
}

GlTest::GlTest() : monitors_(platform::Monitors()) {}

void GlTest::configure() {
  // Decided at the first configuration: a test that opens the driver again goes on where it began. The monitors too
  // are read as the driver loads.
  if (!std::exchange(configured_, true) && !ranElsewhere_ && SharesItsProcess() &&
      (SettingsReadOnce(options) != SettingsReadOnce(GlOptions{}) ||
       MonitorsText(platform::Monitors()) != MonitorsText(monitors_))) {
    runInNewProcess();
    TakeSharedSettings(options);
    platform::SetMonitors(monitors_);
  }
  // Refused only where an earlier test of this process has opened the adapter.
  vekSelectAdapter(options.adapter.c_str());
  for (const GlOptions::RegisterAnswer& answer : options.registerAnswers)
    if (answer.indexRegister == 0)
      vekSetRegisterAnswer(answer.index, answer.value);
    else
      vekSetIndexedRegisterAnswer(answer.indexRegister, answer.index, answer.value);
  root.write("C:\\Windows\\vekogl.conf", "<OpenGL>" + options.publicSettings + "<Private>" + CurrentRoad().settings +
                                             options.privateSettings + "</Private></OpenGL>");
  root.writeRegistry("[HKLM\\" + std::string(kernel::kDeviceRegistryKey) + "\\OpenGL]\n" + options.registry);
}

void GlTest::open() {
  configure();
  // On linked GPUs that take turns at frames, the window of a test keeps its back buffer over a swap, and the test's
  // first read of what it drew presents once, unless the test has presented itself: the read, and whatever the test
  // draws after it, run on the other GPU, which must see what the first one made. A test that opens the driver
  // itself, or asks for a pixel format of its own, keeps its window as it made it.
  const bool turns = RoadLinksGpusToTakeTurns(options.adapter) && !opensItsOwnWindows_ && options.doubleBuffered &&
                     options.format.empty();
  // Thrown, so that neither the rest of a fixture's set-up nor the test goes on calling GL with no context current.
  const auto makeWindowAndContext = [&] {
    if (pixelFormat == 0) throw std::runtime_error("there is no pixel format for the test's window");
    window = createWindow(options.x, options.y, options.width, options.height);
    dc = GetDC(window);
    context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context))
      throw std::runtime_error("the test's context could not be made current: error " + std::to_string(GetLastError()));
    presentsBeforeItsFirstRead = turns && FramesTakeTurns(options.adapter);
    presentsAtTheStart = vekHostCounter("presents");
    presentedDc = dc;
  };
  // The driver looks at the active window's class when it is loaded.
  const HWND first = vekCreateWindow(options.windowClass.c_str(), 0, 0, 1, 1);
  const PIXELFORMATDESCRIPTOR wanted{
      .nSize = sizeof wanted,
      .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (options.doubleBuffered ? PFD_DOUBLEBUFFER : 0u),
      .cColorBits = 32,
      .cAlphaBits = 8,
      .cAccumBits = uint8_t(options.accum ? 64 : 0),
      .cDepthBits = 24,
      .cStencilBits = 8};
  pixelFormat = ChoosePixelFormat(GetDC(first), &wanted);
  if (turns) pixelFormat = SwappingByCopy(GetDC(first), pixelFormat);
  vekDestroyWindow(first);
  makeWindowAndContext();
  // This process's adapter may have no format of the test's own.
  if (options.format.empty() || ranElsewhere_) return;

  std::vector<int> attributes = {WGL_DRAW_TO_WINDOW_ARB, TRUE,
                                 WGL_DOUBLE_BUFFER_ARB,  options.doubleBuffered,
                                 WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,
                                 WGL_ACCUM_BITS_ARB,     wanted.cAccumBits};
  attributes.insert(attributes.end(), options.format.begin(), options.format.end());
  pixelFormat = chooseFormat(attributes);
  wglDeleteContext(context);
  vekDestroyWindow(window);
  makeWindowAndContext();
}

HWND GlTest::createWindow(int x, int y, int width, int height) {
  const HWND created = vekCreateWindow(options.windowClass.c_str(), x, y, width, height);
  {
    const std::lock_guard held(gWindowsLock);
    windows_.push_back(created);
  }
  EXPECT_TRUE(SetPixelFormat(GetDC(created), pixelFormat, nullptr));
  return created;
}

int GlTest::chooseFormat(std::vector<int> attributes) {
  attributes.insert(attributes.begin(), {WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB});
  attributes.push_back(0);
  int format = 0;
  UINT count = 0;
  Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB")(dc, attributes.data(), nullptr, 1, &format, &count);
  return format;
}

ChildProcess::ChildProcess(ScratchRoot& root, const std::function<void()>& body) : pid_(fork()) {
  if (pid_ != 0) return;
  root.renew();
  // What the body throws must end the child here, not unwind into the rest of its parent's test.
  try {
    body();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  if (wglGetCurrentContext()) glFinish();
  ExpectNoFaults();
  root.removeFolder();
  std::fflush(stdout);
  _exit(testing::Test::HasFailure());
}

int ChildProcess::finish() {
  if (pid_ > 0 && waitpid(std::exchange(pid_, -1), &status_, 0) < 0) status_ = -1;
  return status_;
}

void GlTest::TearDown() {
  presentsBeforeItsFirstRead = false;
  presentedDc = nullptr;
  if (wglGetCurrentContext() && !ranElsewhere_) {
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "the test left a GL error";
    glFinish();
  }
  if (HasFailure() && !ranElsewhere_ && context && wglGetCurrentDC() == dc && SwapBuffers(dc)) {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test.test_suite_name()) + '.' + test.name() + ".png";
    std::replace(name.begin(), name.end(), '/', '.');
    WritePng(readScreen(), name);
  }
  if (context) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
  }
  // The kernel and the desktop outlive the test: what it changed of them goes back as a new process finds them. A
  // window left standing would keep its buffers in video memory, where the next test counts what is in use.
  for (const HWND made : windows_) vekDestroyWindow(made);
  vekDeferExecution(0);
  const kernel::MemoryBudget budget;
  vekSetMemoryBudget(budget.videoBytes, budget.systemBytes);
  if (MonitorsText(platform::Monitors()) != MonitorsText(monitors_)) platform::SetMonitors(monitors_);
  BlankScreens();
  // A test that ran in a process of its own still opened a context here under the defaults, which faults as little.
  ExpectNoFaults();
}

}  // namespace vek::test
