#include <cmath>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct ResolveCase {
  const char* name;
  int samples;
  const char* adapter = "yolt";
  const char* privateSettings = "";
  const char* registry = "";
  /// The filter reaches into the neighbouring pixels.
  bool spreads = false;
};

/// Only the first chips of the generation resolve under a mask.
constexpr const char* kMaskingChip = "70:2";

const ResolveCase kCases[] = {
    {"Two", 2},
    {"Four", 4},
    {"Eight", 8},
    {"Masked", 4, kMaskingChip},
    {"Unmasked", 4, kMaskingChip, "<ResolveFlags>0x400</ResolveFlags>"},
    {"ByProgram", 8, "yolt", "<ResolveFlags>0x800</ResolveFlags>"},
    {"NarrowTent", 2, "yolt", "", "ACE = text:1\nAAF = text:1\n", true},
    {"WideTent", 4, "yolt", "", "ACE = text:1\nAAF = text:2\n", true},
    {"MaskedWide", 4, kMaskingChip, "", "ACE = text:1\nAAF = text:3\n", true},
    {"VornBaseTwo", 2, "44:0"},
    {"VornBaseFour", 4, "44:0"},
    {"VornExtendedFour", 4, "56:1"},
    {"VornExtendedSix", 6, "56:1"},
    {"VornUnifiedTwo", 2, "60:4"},
    {"VornUnifiedFour", 4, "60:4"},
    {"VornUnifiedSix", 6, "60:4"},
};

/// White up to the middle of column 20 and to the top of row 39, as `DrawEdges` leaves it once resolved.
Colour EdgeMean(int x, int y) {
  const float level = x > 20 || y >= 40 ? 0 : x == 20 ? 0.5f : 1;
  return Colour{level, level, level, 1};
}

void DrawEdges() {
  ClearTo(kBlack);
  glOrtho(0, 64, 0, 64, -1, 1);
  glRectf(0, 0, 20.49f, 40);
}

class Resolve : public GlTest, public testing::WithParamInterface<ResolveCase> {
 protected:
  Resolve() {
    options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, GetParam().samples};
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().privateSettings;
    options.registry = GetParam().registry;
  }
};

TEST_P(Resolve, EdgesBecomeTheMeanOfTheirSamples) {
  DrawEdges();
  const auto mean = EdgeMean;
  EXPECT_TRUE(Shows(readBuffer(), mean));

  SwapBuffers(dc);
  glFinish();
  const Picture shown = readScreen();
  if (!GetParam().spreads) {
    EXPECT_TRUE(Shows(shown, mean));
    return;
  }
  for (const auto& [x, y] : {std::pair(0, 0), std::pair(18, 38), std::pair(22, 10), std::pair(63, 63)})
    EXPECT_TRUE(IsColour(shown.at(x, y), mean(x, y))) << x << " " << y;
  EXPECT_NEAR(shown.at(20, 10)[0], 0.5, 0.15);
  EXPECT_NEAR(shown.at(10, 39)[0], 0.8, 0.19);
  EXPECT_NEAR(shown.at(10, 40)[0], 0.2, 0.19);
}

/// A pbuffer of the multisampled format reads back resolved, as the window does.
TEST_P(Resolve, PbuffersResolveAsWindowsDo) {
  const int attributes[] = {0};
  const HPBUFFERARB pbuffer =
      Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 64, 64, attributes);
  ASSERT_NE(pbuffer, nullptr);
  ASSERT_TRUE(wglMakeCurrent(Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer), context));
  glViewport(0, 0, 64, 64);
  DrawEdges();
  EXPECT_TRUE(Shows(readBuffer(), EdgeMean));
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer));
}

/// Depth read from a multisampled window gives one value per pixel. The quad's edges lie on pixel edges, so every
/// sample of a pixel holds the same depth and the pixels along the edges have a defined value too.
TEST_P(Resolve, DepthReadsBackAsOneValuePerPixel) {
  glClearDepth(0.75);
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glOrtho(0, 64, 0, 64, -1, 1);
  glBegin(GL_QUADS);  // depth (1 - z) / 2 = 0.25 at z = 0.5
  for (const auto& [x, y] : {std::pair(8, 8), std::pair(40, 8), std::pair(40, 32), std::pair(8, 32)})
    glVertex3f(float(x), float(y), 0.5f);
  glEnd();
  glDisable(GL_DEPTH_TEST);

  std::vector<GLfloat> depths(64 * 64, -1);
  glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  const auto inQuad = [](int x, int y) { return x >= 8 && x < 40 && y >= 8 && y < 32; };
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float expected = inQuad(x, y) ? 0.25f : 0.75f;
      if (std::abs(depths[y * 64 + x] - expected) > 1e-4 && wrong++ < 4)
        ADD_FAILURE() << "depth at " << x << " " << y << " is " << depths[y * 64 + x] << ", not " << expected;
    }
  EXPECT_EQ(wrong, 0);
  // The colour buffer still resolves after the depth has been read.
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return inQuad(x, y) ? kWhite : kBlack; }));
}

INSTANTIATE_TEST_SUITE_P(Multisample, Resolve, testing::ValuesIn(kCases), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
