#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr GLbitfield kAllBuffers = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

/// One unit to a pixel, with z as the depth.
void UseWindowCoordinates() {
  glOrtho(0, 64, 0, 64, 0, -1);
  ClearTo(kBlack, kAllBuffers);
}

void Rectangle(float left, float right, float depth, const Colour& colour) {
  glColor4fv(colour.data());
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair(left, 0.0f), {right, 0.0f}, {right, 64.0f}, {left, 64.0f}})
    glVertex3f(x, y, depth);
  glEnd();
}

struct FallbackWindow {
  const char* name;
  const char* adapter;
  int samples;
};

/// A buffer with one sample is locked; one with several is read and written through the GPU, or its depth by the
/// processor where the layer reaches every sample: the older generation's plain and large layouts.
constexpr FallbackWindow kFallbackWindows[] = {{"singleSample", "yolt", 1},
                                               {"multisampled", "yolt", 4},
                                               {"multisampledVornBase", "44:0", 4},
                                               {"multisampledVornExtended", "56:1", 4},
                                               {"multisampledVornUnified", "60:4", 4}};

class Fallback : public GlTest, public testing::WithParamInterface<FallbackWindow> {
 protected:
  Fallback() {
    options.adapter = GetParam().adapter;
    if (const int samples = GetParam().samples; samples > 1)
      options.format = {WGL_SAMPLES_ARB, samples, WGL_DEPTH_BITS_ARB, 24, WGL_STENCIL_BITS_ARB, 8};
  }
};

/// A texture with a border, which only the software renderer samples: draws with it enabled go there. Only the border
/// is white, and the coordinates lie on it, so the texture leaves the colour as it is.
void BindBorderedTexture() {
  std::array<uint8_t, 16> texels;
  texels.fill(255);
  texels[5] = texels[6] = texels[9] = texels[10] = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexCoord2f(-1, 0.5f);
}

TEST_P(Fallback, InterleavesWithTheGpuOnOneDepthBuffer) {
  BindBorderedTexture();
  UseWindowCoordinates();
  glEnable(GL_DEPTH_TEST);
  Rectangle(0, 16, 0.25f, kRed);
  glPixelStorei(GL_PACK_SKIP_ROWS, 1000);
  glPixelTransferf(GL_DEPTH_SCALE, 0);
  glReadBuffer(GL_FRONT);
  glEnable(GL_TEXTURE_2D);
  Rectangle(8, 32, 0.5f, kGreen);
  glDisable(GL_TEXTURE_2D);
  Rectangle(0, 48, 0.75f, kBlue);
  glFinish();

  GLint readBuffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  EXPECT_EQ(readBuffer, GL_FRONT);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(Shows(this->readBuffer(), [](int x, int) {
    return x < 16 ? kRed : x < 32 ? kGreen : x < 48 ? kBlue : kBlack;
  }));
}

TEST_P(Fallback, LeavesEveryPixelThatItDoesNotDraw) {
  // The GPU's slanted edges leave pixels whose samples differ, which a second pass over them shows.
  const auto gpuTriangle = [](const Colour& colour) {
    glColor4fv(colour.data());
    glBegin(GL_TRIANGLES), glVertex2f(16, 3), glVertex2f(48, 20), glVertex2f(24, 61), glEnd();
  };
  UseWindowCoordinates();
  gpuTriangle(kBlue);
  gpuTriangle(kRed);
  const Picture gpuAlone = readBuffer();

  // Two bars in software on either side of the triangle, in the rows that it crosses.
  ClearTo(kBlack, kAllBuffers);
  gpuTriangle(kBlue);
  BindBorderedTexture();
  glEnable(GL_TEXTURE_2D);
  glColor4fv(kGreen.data());
  glBegin(GL_QUADS);
  for (const float left : {4.0f, 52.0f})
    for (const auto& [x, y] : {std::pair(left, 9.0f), {left + 8, 9.0f}, {left + 8, 51.0f}, {left, 51.0f}})
      glVertex2f(x, y);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  gpuTriangle(kRed);

  EXPECT_TRUE(Shows(
      readBuffer(),
      [&](int x, int y) {
        const bool inBar = y >= 9 && y < 51 && ((x >= 4 && x < 12) || (x >= 52 && x < 60));
        return inBar ? kGreen : gpuAlone.at(x, y);
      },
      0));
}

INSTANTIATE_TEST_SUITE_P(Windows, Fallback, testing::ValuesIn(kFallbackWindows),
                         [](const auto& info) { return std::string(info.param.name); });

class SoftwareRenderer : public GlTest {
 protected:
  SoftwareRenderer() { options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>"; }
};

TEST_F(SoftwareRenderer, AMeshCoversEachPixelOnce) {
  UseWindowCoordinates();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(0.25f, 0, 0, 0);
  // The hub lies on a pixel's centre, and every triangle is clipped.
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(20.5f, 30.5f);
  for (int i = 0; i <= 104; ++i)
    glVertex2d(20.5 + 90 * std::cos(i % 104 * M_PI / 52), 30.5 + 90 * std::sin(i % 104 * M_PI / 52));
  glEnd();
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 140; ++i) glVertex2f(i / 2 - 2.5f, i % 2 * 64);
  glEnd();
  EXPECT_TRUE(IsFilled(readBuffer(), {0.5f, 0, 0, 1}));
}

TEST_F(SoftwareRenderer, SmoothPrimitivesHaveTheirCoverage) {
  UseWindowCoordinates();
  for (const GLenum smoothing : {GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH}) glEnable(smoothing);
  glBegin(GL_POINTS), glVertex2f(5.5f, 5.5f), glEnd();
  glBegin(GL_LINES), glVertex2f(10, 20.25f), glVertex2f(30, 20.25f), glEnd();
  glBegin(GL_TRIANGLES), glVertex2f(40.5f, 10), glVertex2f(60, 30), glVertex2f(40.5f, 50), glEnd();
  EXPECT_PIXEL(5, 5, {1, 1, 1, 0.75f});
  EXPECT_PIXEL(15, 20, {1, 1, 1, 0.75f});
  EXPECT_PIXEL(15, 19, {1, 1, 1, 0.25f});
  EXPECT_PIXEL(40, 30, {1, 1, 1, 0.5f});
  EXPECT_PIXEL(45, 30, kWhite);
}

TEST_F(SoftwareRenderer, AnOutlineHasNoSeamAndKeepsItsEdgeFlags) {
  UseWindowCoordinates();
  glPolygonMode(GL_FRONT, GL_LINE);
  glBegin(GL_POLYGON);
  for (int i = 0; i < 50; ++i) glVertex2f(8.5f + i, 8.5f);
  glEdgeFlag(GL_FALSE), glVertex2f(57.5f, 40.5f);
  glEdgeFlag(GL_TRUE), glVertex2f(8.5f, 40.5f);
  glEnd();
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    const bool drawn = (y == 8 && x >= 8 && x <= 57) || (x == 57 && y >= 8 && y < 40) || (x == 8 && y >= 8 && y <= 40);
    return drawn ? kWhite : kBlack;
  }));
}

TEST_F(SoftwareRenderer, HostileVerticesAndIndicesHarmNothing) {
  const float vertices[] = {NAN, 0, 0, 1,      1e38f,    -1e38f, 0, 1, 0,  0,    0, 0,
                            1,   1, 0, 1e-38f, INFINITY, 1,      0, 1, -1, 0.5f, 0, 1};
  const uint32_t indices[] = {0, 1, 2, 3, 4, 5, 1, 3, 5, 2, 100'000, 5};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glVertexPointer(4, GL_FLOAT, 0, nullptr);
  glTexCoordPointer(4, GL_FLOAT, 0, nullptr);
  for (const GLenum array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY}) glEnableClientState(array);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, indices);
  glEnable(GL_TEXTURE_2D);
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode)
    glDrawElements(mode, std::size(indices), GL_UNSIGNED_INT, indices);
  ClearTo(kGreen);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
}

}  // namespace
}  // namespace vek::test
