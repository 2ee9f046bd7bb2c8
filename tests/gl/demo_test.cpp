// The demo, an ordinary program of its own, drawn on the older generation's unified chip against the software
// renderer.

#include <cstdlib>
#include <string>
#include <thread>

#include "gl/renderer_test.h"
#include "support/sanitizer.h"

namespace vek::test {
namespace {

// Under a sanitizer the software renderer takes minutes over the demo's frame; a quarter of the pixels keeps the
// comparison well inside the test's time.
#ifdef VEK_UNDER_A_SANITIZER
constexpr const char* kWindowSize = " --width 320 --height 240";
#else
constexpr const char* kWindowSize = "";
#endif

/// Draws the demo's first frame below `root` with one sample to a pixel, which is what the software renderer takes.
Picture DrawDemo(const ScratchRoot& root, const char* adapter) {
  const std::string picture = root.path() + "/demo.png";
  const std::string command = "VEK_ROOT='" + root.path() + "' VEK_ADAPTER=" + adapter +
                              " '" VEK_DEMO "' --samples 1 --frames 1" + kWindowSize + " '" + picture + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadPng(picture);
}

TEST(Demo, DrawsOnVornAsTheSoftwareRendererDoes) {
  const ScratchRoot hardware;
  // The last root made is the one whose files the platform layer reads here.
  const ScratchRoot software;
  software.write("C:\\Windows\\vekogl.conf", std::string("<OpenGL><Private>") + kLogFallbacks +
                                                 "<pickSoftwareICD>1</pickSoftwareICD></Private></OpenGL>");
  // The two are processes of their own, and draw at the same time.
  Picture drawn;
  std::thread onTheChip([&] { drawn = DrawDemo(hardware, "vorn"); });
  const Picture expected = DrawDemo(software, "vorn");
  onTheChip.join();
  EXPECT_TRUE(FellBack(software));
  ASSERT_GT(drawn.width, 0);
  ASSERT_EQ(drawn.width, expected.width);
  ASSERT_EQ(drawn.height, expected.height);
  // The scene table lets 8 of 64 x 64 pixels differ more, where the renderers' rules of coverage part.
  const int strays = 8 * drawn.width * drawn.height / (64 * 64);
  EXPECT_TRUE(Agree(drawn.bytes.data(), expected.bytes.data(), drawn.width, drawn.height, 3, strays));
}

}  // namespace
}  // namespace vek::test
