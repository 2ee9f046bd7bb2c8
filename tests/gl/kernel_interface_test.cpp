// The two ways to the kernel driver draw alike: each draws every scene in a process of its own.

#include <dlfcn.h>
#include <sys/mman.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "context/table/driver_exports.h"
#include "gl/scene_runs.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr const char* kAlternative = "<AlternativeKernelInterface>1</AlternativeKernelInterface>";
/// The driver tears down at the end of the process only while it captures.
constexpr const char* kTeardown = "<OGL_ENABLE_PM4CAPTURE>1</OGL_ENABLE_PM4CAPTURE>";

/// What the escape service made, by the usage word of the request or by the mapping flags.
uint64_t Made(const char* kind, uint32_t word) {
  char name[48];
  std::snprintf(name, sizeof name, "%s:0x%X", kind, word);
  return vekHostCounter(name);
}

void DetachTheDriver() {
  wglMakeCurrent(nullptr, nullptr);
  void* driver = dlopen("libvekdrvgl.so", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<decltype(DllMain)*>(dlsym(driver, "DllMain"))(driver, context::LoaderReason::ProcessDetach, nullptr);
}

using KernelInterfaces = SceneRuns;

TEST_F(KernelInterfaces, DrawEveryYoltSceneToTheSameBytes) {
  ScenePictures pictures(2);
  ChildProcess usual = drawInChild([](GlOptions&) {}, pictures.run(0));
  ChildProcess alternative = drawInChild([](GlOptions& o) { o.privateSettings = kAlternative; }, pictures.run(1));
  EXPECT_EQ(usual.finish(), 0);
  EXPECT_EQ(alternative.finish(), 0);
  for (size_t i = 0; i < Scenes().size(); ++i)
    EXPECT_EQ(std::memcmp(pictures.picture(0, i), pictures.picture(1, i), ScenePictures::kPictureBytes), 0)
        << Scenes()[i].name;
}

TEST_F(KernelInterfaces, SubmissionsThatAreWaitedForDrawAsThoseThatAreNot) {
  constexpr const char* kSynchronous = "<SynchronousSubmit>1</SynchronousSubmit>";
  ScenePictures pictures(4);
  const std::string settings[] = {"", kSynchronous, kAlternative, std::string(kAlternative) + kSynchronous};
  for (size_t run = 0; run < std::size(settings); run += 2) {
    ChildProcess plain = drawInChild([&](GlOptions& o) { o.privateSettings = settings[run]; }, pictures.run(run));
    ChildProcess waited =
        drawInChild([&](GlOptions& o) { o.privateSettings = settings[run + 1]; }, pictures.run(run + 1));
    EXPECT_EQ(plain.finish(), 0) << settings[run];
    EXPECT_EQ(waited.finish(), 0) << settings[run + 1];
    for (size_t i = 0; i < Scenes().size(); ++i)
      EXPECT_EQ(std::memcmp(pictures.picture(run, i), pictures.picture(run + 1, i), ScenePictures::kPictureBytes), 0)
          << settings[run + 1] << ": " << Scenes()[i].name;
  }
}

TEST_F(KernelInterfaces, TheAlternativeOneGivesEverythingBackAtTeardown) {
  options.privateSettings = std::string(kAlternative) + kTeardown;
  open();
  const uint64_t submissions = vekHostCounter("submissions");
  ClearTo(kGreen);
  SwapBuffers(dc);
  EXPECT_GT(vekHostCounter("submissions"), submissions);
  EXPECT_TRUE(IsColor(readScreen().at(kSide / 2, kSide / 2), kGreen));
  DetachTheDriver();
  EXPECT_EQ(vekHostCounter("liveContexts"), 0u);
  EXPECT_EQ(vekHostCounter("liveAllocations"), 0u);
  context = nullptr;
}

TEST_F(KernelInterfaces, AFramebufferObjectTakesItsImagesAndPixelsTheirRasterDepth) {
  constexpr int kImage = 16;
  options.privateSettings = kAlternative;
  open();
  GLuint framebuffer = 0, depth = 0, textures[2] = {};
  glGenTextures(2, textures);
  for (const GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kImage, kImage, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(GenRenderbuffersEXT)(1, &depth);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, depth);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kImage, kImage);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
  const auto attach = [](GLuint texture) {
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  };
  attach(textures[0]);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GL_FRAMEBUFFER_COMPLETE_EXT);
  glViewport(0, 0, kImage, kImage);

  // The left half lies at window depth 0.25 (a z of -0.5 in the default range), the right half at the cleared 1.
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glColor4fv(kRed.data());
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{-1, -1}, {0, -1}, {0, 1}, {-1, 1}}) glVertex3f(x, y, -0.5f);
  glEnd();
  // Pixels drawn at a raster depth of 0.5 pass only where the depth is farther.
  std::vector<uint8_t> green(kImage * kImage * 4);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  glRasterPos3f(-1, -1, 0);
  glDrawPixels(kImage, kImage, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  glDisable(GL_DEPTH_TEST);
  const auto halves = [](int x, int) { return x < kImage / 2 ? kRed : kGreen; };
  EXPECT_TRUE(Shows(ReadPicture(kImage, kImage), halves));

  // Another image in the same place takes the next clear; the first keeps what it was given.
  attach(textures[1]);
  ClearTo(kBlue);
  EXPECT_TRUE(IsFilled(ReadPicture(kImage, kImage), kBlue));
  attach(textures[0]);
  EXPECT_TRUE(Shows(ReadPicture(kImage, kImage), halves));
  attach(0);
  EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT)
      << "the draw buffer names the colour image that went";

  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &depth);
  glDeleteTextures(2, textures);
}

// Both interfaces read the same video memory size, which the largest texture size follows on a small board; a
// size of 4 GiB or more is no small board on either.
TEST_F(KernelInterfaces, ReadTheSameVideoMemorySizeAtFourGibibytesAndPast) {
  constexpr uint64_t kGibibyte = uint64_t{1} << 30;
  constexpr uint64_t kBudgets[] = {kGibibyte / 8, 4 * kGibibyte, 4 * kGibibyte + kGibibyte / 16, 6 * kGibibyte};
  constexpr const char* kHalving = "<HalveTextureSizeOnSmallBoards>1</HalveTextureSizeOnSmallBoards>";
  auto* sizes = static_cast<GLint*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  for (size_t b = 0; b < std::size(kBudgets); ++b)
    for (const bool alternative : {false, true}) {
      ChildProcess child(root, [&] {
        options.privateSettings = std::string(kHalving) + (alternative ? kAlternative : "");
        vekSetMemoryBudget(kBudgets[b], uint64_t{1} << 40);
        open();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &sizes[b * 2 + alternative]);
      });
      EXPECT_EQ(child.finish(), 0);
    }
  for (size_t b = 0; b < std::size(kBudgets); ++b) {
    EXPECT_EQ(sizes[b * 2 + 1], sizes[b * 2]) << kBudgets[b] << " bytes";
    if (b > 0) {
      EXPECT_EQ(sizes[b * 2], sizes[0] * 2) << kBudgets[b] << " bytes";
    }
  }
  munmap(sizes, 4096);
}

/// The memory that the escape service makes, by its usage word or mapping flags, and what in GL makes it.
struct Kind {
  const char* name;
  const char* counter;
  uint32_t word;
  bool vornOnly = false;
  /// Made only where the road offers renderbuffers with samples.
  bool multisampled = false;
};
constexpr Kind kKinds[] = {
    {"pool 0: visible video memory", "serviceMemory", 0x10021},
    {"pool 1: hidden video memory", "serviceMemory", 0x26},
    {"the first system pool", "serviceMemory", 0x27},
    {"behind a shared window's depth and back buffers", "serviceMemory", 0x10921},
    {"behind an overlay plane", "serviceMemory", 0x4000A21},
    {"a buffer, before it is mapped", "serviceMemory", 0x601, true},
    {"a hierarchical depth buffer", "serviceMaps", 0x1200000, true},
    {"a multisampled colour target, registered beside its alignment", "serviceMemory", 0x626, true, true},
};

/// A workstation board shares its window buffers with the desktop and offers overlay planes, so a GL program on it
/// reaches every kind of display surface.
class AlternativeMemory : public ManualGlTest, public testing::WithParamInterface<const char*> {
 protected:
  AlternativeMemory() {
    options.adapter = GetParam();
    options.privateSettings = std::string(kAlternative) + kTeardown + WorkstationBoardSettings();
  }

  /// A window of a format with an overlay plane, in place of the fixture's.
  void useOverlayFormat() {
    PIXELFORMATDESCRIPTOR format{};
    const int count = DescribePixelFormat(dc, 1, sizeof format, &format);
    for (int f = 1; f <= count && !overlayFormat; ++f)
      if (DescribePixelFormat(dc, f, sizeof format, &format) && format.bReserved && format.cDepthBits != 0 &&
          (format.dwFlags & (PFD_DOUBLEBUFFER | PFD_SWAP_COPY)) == PFD_DOUBLEBUFFER)
        overlayFormat = f;
    ASSERT_NE(overlayFormat, 0);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    vekDestroyWindow(window);
    pixelFormat = overlayFormat;
    window = createWindow(options.x, options.y, options.width, options.height);
    dc = GetDC(window);
    context = wglCreateContext(dc);
    ASSERT_TRUE(context && wglMakeCurrent(dc, context));
  }

  int overlayFormat = 0;
};

TEST_P(AlternativeMemory, EveryKindThatGlMakesIsGivenBackAtTeardown) {
  open();
  ASSERT_NO_FATAL_FAILURE(useOverlayFormat());
  const bool vorn = std::string_view(GetParam()) != "yolt";

  // The shared window's buffers are the kernel's: they show what was drawn, and a new size gives the old ones back.
  glEnable(GL_DEPTH_TEST);
  ClearTo(kGreen, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SwapBuffers(dc);
  EXPECT_TRUE(IsColor(readScreen().at(kSide / 2, kSide / 2), kGreen));
  const uint64_t live = vekHostCounter("liveAllocations");
  for (const int side : {48, kSide}) {
    vekMoveWindow(window, options.x, options.y, side, side);
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers(dc);
    glFinish();
    EXPECT_TRUE(IsColor(readScreen().at(side / 2, side / 2), kBlue)) << side;
  }
  EXPECT_EQ(vekHostCounter("liveAllocations"), live);

  const HGLRC overlay = wglCreateLayerContext(dc, 1);
  ASSERT_TRUE(overlay && wglMakeCurrent(dc, overlay));
  glClearIndex(3);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_OVERLAY1));
  ASSERT_TRUE(wglMakeCurrent(dc, context));

  // A buffer object's mapping is a range of its memory, and rows read to where the GPU can write them are the
  // application's own memory, lent to the kernel.
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
  auto* mapped = static_cast<uint8_t*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  ASSERT_NE(mapped, nullptr);
  std::fill_n(mapped, 4096, uint8_t{7});
  EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
  std::vector<uint8_t> rows(kSide * kSide * 4 + 4096);
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rows.data()) + 4095) & ~uintptr_t{4095});
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, aligned);
  EXPECT_EQ(aligned[2], 255);
  EXPECT_GT(vekHostCounter("serviceClientMemory"), 0u);
  GLint mostSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &mostSamples);
  if (mostSamples >= 4) {
    GLuint multisampled = 0;
    GL_PROC(GenRenderbuffersEXT)(1, &multisampled);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, multisampled);
    GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, 4, GL_RGBA8, kSide, kSide);
    GL_PROC(DeleteRenderbuffersEXT)(1, &multisampled);
  }

  for (const Kind& kind : kKinds)
    EXPECT_TRUE(Made(kind.counter, kind.word) > 0 || (kind.vornOnly && !vorn) || (kind.multisampled && mostSamples < 4))
        << kind.name;
  EXPECT_EQ(vekHostCounter("faults"), 0u) << vekHostFault(0);

  wglDeleteContext(overlay);
  DetachTheDriver();
  EXPECT_EQ(vekHostCounter("liveContexts"), 0u);
  EXPECT_EQ(vekHostCounter("liveAllocations"), 0u);
  context = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Chips, AlternativeMemory, testing::Values("yolt", "60:4"),
                         [](const auto& info) { return std::string(info.param) == "yolt" ? "Yolt" : "Vorn"; });

}  // namespace
}  // namespace vek::test
