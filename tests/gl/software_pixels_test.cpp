#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class SoftwarePixels : public GlTest {
 protected:
  SoftwarePixels() { options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>"; }

  void SetUp() override {
    GlTest::SetUp();
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  /// An image in which every pixel differs.
  static Color ramp(int x, int y) { return {static_cast<float>(x) / 16, static_cast<float>(y) / 16, 0, 1}; }
  static std::vector<Color> rampImage(int side) {
    std::vector<Color> image;
    for (int n = 0; n < side * side; ++n) image.push_back(ramp(n % side, n / side));
    return image;
  }

  /// What an 8 x 8 ramp at this corner and zoom shows over `behind`.
  static auto zoomedRamp(int left, int bottom, float zoomX, float zoomY, std::function<Color(int, int)> behind) {
    return [=](int x, int y) {
      const auto column = static_cast<int>(std::floor((static_cast<float>(x - left) + 0.5f) / zoomX));
      const auto row = static_cast<int>(std::floor((static_cast<float>(y - bottom) + 0.5f) / zoomY));
      return column >= 0 && column < 8 && row >= 0 && row < 8 ? ramp(column, row) : behind(x, y);
    };
  }
  static Color background(int, int) { return kBlue; }
};

TEST_F(SoftwarePixels, ImagesAreZoomedAndClipped) {
  const struct {
    int x, y;
    float zoomX, zoomY;
  } kCases[] = {{10, 20, 1, 1},   {-3, -5, 1, 2},        {60, 50, 3, 3},
                {20, 30, -2, -1}, {5, 5, 0.75f, 0.375f}, {5, 5, 1e9f, 1}};
  for (const auto& c : kCases) {
    ClearTo(kBlue);
    GL_PROC(WindowPos2i)(c.x, c.y);
    glPixelZoom(c.zoomX, c.zoomY);
    glDrawPixels(8, 8, GL_RGBA, GL_FLOAT, rampImage(8).data());
    EXPECT_TRUE(Shows(readBuffer(), zoomedRamp(c.x, c.y, c.zoomX, c.zoomY, background))) << c.x << " " << c.y;
  }
}

TEST_F(SoftwarePixels, AnOverlappingZoomedCopyReadsBeforeItWrites) {
  GL_PROC(WindowPos2i)(10, 10);
  glDrawPixels(8, 8, GL_RGBA, GL_FLOAT, rampImage(8).data());
  GL_PROC(WindowPos2i)(8, 12);
  glPixelZoom(2, 3);
  glCopyPixels(10, 10, 8, 8, GL_COLOR);
  EXPECT_TRUE(Shows(readBuffer(), zoomedRamp(8, 12, 2, 3, zoomedRamp(10, 10, 1, 1, background))));

  // The part of the source that lies outside still takes its room.
  GL_PROC(WindowPos2i)(40, 40);
  glPixelZoom(1, 1);
  glCopyPixels(-2, 10, 14, 1, GL_COLOR);
  EXPECT_PIXEL(53, 40, ramp(1, 0));
}

TEST_F(SoftwarePixels, UnpackStateAndTransferApplyToABufferToo) {
  const GLubyte image[] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 51, 0};
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof image, image, GL_STATIC_DRAW);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
  glPixelTransferf(GL_GREEN_SCALE, 2);
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(1));
  glDrawPixels(2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  glPixelTransferf(GL_GREEN_SCALE, 1);
  EXPECT_PIXEL(0, 0, kWhite);
  EXPECT_PIXEL(1, 0, {0.2f, 0.4f, 0.2f, 1});
}

TEST_F(SoftwarePixels, BitmapsHonourTheirOriginAndBitOrder) {
  const GLubyte bits[] = {0b00101000, 0b00001000, 0, 0, 0b00010000, 0, 0, 0};
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
  glColor3f(1, 0, 0);
  GL_PROC(WindowPos2i)(1, 5);
  glBitmap(9, 2, 2, 1, 0, 0, bits);
  EXPECT_TRUE(Shows(readBuffer(),
                    [](int x, int y) { return (y == 4 && (x == 1 || x == 7)) || (y == 5 && x == 0) ? kRed : kBlue; }));
}

TEST_F(SoftwarePixels, DepthAndStencilImagesReachTheirBuffers) {
  const auto depthStencilAt = [](int x) {
    GLuint packed = 0;
    glReadPixels(x, 0, 1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &packed);
    return packed;
  };
  const GLuint depth = 0x40000000, both = 0x12345678;
  const GLushort stencil = 0x1F7;
  glEnable(GL_DEPTH_TEST);
  glColor3f(0, 1, 0);
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
  glStencilMask(0x3F);
  glDrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, &stencil);
  glStencilMask(0xFF);
  EXPECT_EQ(depthStencilAt(0), 0x40000037u);
  EXPECT_PIXEL(0, 0, kGreen);

  GL_PROC(WindowPos2i)(1, 0);
  glDrawPixels(1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &both);
  EXPECT_EQ(depthStencilAt(1), both);
  EXPECT_PIXEL(1, 0, kBlue);
  GL_PROC(WindowPos2i)(2, 0);
  glCopyPixels(1, 0, 1, 1, GL_STENCIL);
  EXPECT_EQ(depthStencilAt(2), 0xFFFFFF78u);
}

}  // namespace
}  // namespace vek::test
