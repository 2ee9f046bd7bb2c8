/*
 * Draws images, copies and bitmaps through the classic pixel path and compares what is read back
 * with colours worked out on the processor. The fixture clears the window to blue before each
 * test, so a pixel that a draw leaves alone shows blue. The zoom tests share one image, the ramp,
 * and one inverse mapping from window pixel to image texel. The other tests work out by hand the
 * bytes or colours they expect. Transfer state also acts on reads, so it has to be put back before
 * the result is read.
 */
#include <algorithm>
#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class SoftwarePixels : public GlTest {
 protected:
  SoftwarePixels() { options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>"; }

  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure or a skip in the base SetUp only returns from that function, so it is tested
    // here before any GL call.
    if (HasFatalFailure() || IsSkipped()) return;
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  /// An image in which every pixel differs.
  static Color ramp(int x, int y) { return {static_cast<float>(x) / 16, static_cast<float>(y) / 16, 0, 1}; }
  static std::vector<Color> rampImage(int side) {
    std::vector<Color> image;
    // Rows run from the bottom up, as glDrawPixels takes them: for side 8, n = 9 is ramp(1, 1).
    for (int n = 0; n < side * side; ++n) image.push_back(ramp(n % side, n / side));
    return image;
  }

  /// What an 8 x 8 ramp at this corner and zoom shows over `behind`.
  static auto zoomedRamp(int left, int bottom, float zoomX, float zoomY, std::function<Color(int, int)> behind) {
    return [=](int x, int y) {
      // Maps the pixel's centre back into the image. With left 20 and zoom -2, x = 19 gives 0.25,
      // column 0, and x = 20 gives -0.25, which floor takes to -1, outside. A bare cast would
      // round that to column 0.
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
  // The cases start outside the window, run past its far edge, mirror, shrink and stretch
  // enormously. At a vertical zoom of 0.375 the eight rows become three, showing rows 1, 4 and 6.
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
  // The source covers columns 10 to 17 and the target columns 8 to 23 from row 12 up, so a copy
  // that wrote as it read would pick up its own output.
  glCopyPixels(10, 10, 8, 8, GL_COLOR);
  EXPECT_TRUE(Shows(readBuffer(), zoomedRamp(8, 12, 2, 3, zoomedRamp(10, 10, 1, 1, background))));

  // The part of the source that lies outside still takes its room.
  GL_PROC(WindowPos2i)(40, 40);
  glPixelZoom(1, 1);
  // Source column 11 is the fourteenth, so it lands at 40 + 13 = 53. Row 10 still holds the first
  // ramp row, as the zoomed copy began at row 12.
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
  // Three bytes a row pad to four at the default alignment, so reading starts at 1 + 2 * 4 + 1 =
  // 10: the bytes 255 and 51. Doubled green clamps to 1 for the first and gives 0.4 for the
  // second.
  glDrawPixels(2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(1));
  // The second row would start at byte 13, just past the end of the buffer. The draw must fail
  // whole, leaving the two pixels from before.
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
  // The raster position takes the current colour when it is set, so the colour comes first.
  glColor3f(1, 0, 0);
  GL_PROC(WindowPos2i)(1, 5);
  // Skipping three bits leaves columns 0, 2 and 8 in the lower row and column 1 in the upper. The
  // origin moves the corner to (-1, 4), so column 0 falls outside and the others land at x = 1, 7
  // and 0.
  glBitmap(9, 2, 2, 1, 0, 0, bits);
  EXPECT_TRUE(Shows(readBuffer(),
                    [](int x, int y) { return (y == 4 && (x == 1 || x == 7)) || (y == 5 && x == 0) ? kRed : kBlue; }));
}

TEST_F(SoftwarePixels, DepthAndStencilImagesReachTheirBuffers) {
  const auto depthStencilAt = [](int x) {
    GLuint packed = 0;
    PresentBeforeTheFirstRead();
    glReadPixels(x, 0, 1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &packed);
    return packed;
  };
  const GLuint depth = 0x40000000, both = 0x12345678;
  const GLushort stencil = 0x1F7;
  glEnable(GL_DEPTH_TEST);
  glColor3f(0, 1, 0);
  GL_PROC(WindowPos2i)(0, 0);
  // Depth pixels are fragments with the raster colour, hence the green pixel. The depth test must
  // be on for them to be stored.
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
  glStencilMask(0x3F);
  // The mask keeps the low six bits of 0x1F7, which is 0x37.
  glDrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, &stencil);
  glStencilMask(0xFF);
  EXPECT_EQ(depthStencilAt(0), 0x40000037u);
  EXPECT_PIXEL(0, 0, kGreen);

  GL_PROC(WindowPos2i)(1, 0);
  glDrawPixels(1, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &both);
  EXPECT_EQ(depthStencilAt(1), both);
  EXPECT_PIXEL(1, 0, kBlue);
  GL_PROC(WindowPos2i)(2, 0);
  // Only the stencil 0x78 is copied; the depth stays at its cleared value.
  glCopyPixels(1, 0, 1, 1, GL_STENCIL);
  EXPECT_EQ(depthStencilAt(2), 0xFFFFFF78u);
}

// The scales and biases after the colour matrix act on the colours that leave the colour maps, and only the clamp that
// follows limits them. The image is read back without them, since glReadPixels applies them too.
TEST_F(SoftwarePixels, PostColorMatrixScalesAndBiasesReachThePixels) {
  const GLubyte color[] = {200, 100, 60, 255};
  const auto drawnWith = [&](int channel, const std::function<void()>& set) {
    ClearTo(kBlue);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    set();
    GL_PROC(WindowPos2i)(3, 4);
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, color);
    glPopAttrib();
    GLubyte got[4] = {};
    PresentBeforeTheFirstRead();
    glReadPixels(3, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got);
    return int{got[channel]};
  };
  const auto expected = [](double in, double scale, double bias) {
    return static_cast<int>(std::lround(std::clamp(in / 255 * scale + bias, 0.0, 1.0) * 255));
  };
  const float kValues[] = {0.5f, 1.75f, -0.25f, 0.125f};
  for (int channel = 0; channel < 4; ++channel) {
    for (const bool isBias : {false, true}) {
      // The four scale names are consecutive, as are the four bias names, so the channel can be
      // added.
      const GLenum name = (isBias ? GL_POST_COLOR_MATRIX_RED_BIAS : GL_POST_COLOR_MATRIX_RED_SCALE) + channel;
      for (const float value : kValues) {
        GLfloat got = 0;
        const int pixel = drawnWith(channel, [&] {
          glPixelTransferf(name, value);
          // Queried here because drawnWith restores the state before it returns.
          glGetFloatv(name, &got);
        });
        EXPECT_EQ(got, value) << std::hex << name;
        // Within one step: some of these land half way between two bytes.
        EXPECT_NEAR(pixel, isBias ? expected(color[channel], 1, value) : expected(color[channel], value, 0), 1)
            << std::hex << name << " " << value;
      }
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

  // After the first scale and the colour map: red is 200 * 0.25 = 50, map entry 0 of 2 gives 0.5, then halved.
  EXPECT_EQ(drawnWith(0,
                      [] {
                        // Without this scale, 200 / 255 would round to map entry 1 and the result
                        // would be 128 instead of 64.
                        glPixelTransferf(GL_RED_SCALE, 0.25f);
                        glPixelTransferi(GL_MAP_COLOR, true);
                        const GLfloat map[] = {0.5f, 1};
                        glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, map);
                        glPixelTransferf(GL_POST_COLOR_MATRIX_RED_SCALE, 0.5f);
                      }),
            expected(255 * 0.5, 0.5, 0));

  // A NaN scale is kept, and the clamp decides what the buffer gets; the other channels are untouched.
  const auto nanScale = [] { glPixelTransferf(GL_POST_COLOR_MATRIX_RED_SCALE, std::nanf("")); };
  EXPECT_EQ(drawnWith(1, nanScale), color[1]);
  EXPECT_EQ(drawnWith(3, nanScale), color[3]);
  // Set again because drawnWith has popped it.
  nanScale();
  GLfloat got = 0;
  glGetFloatv(GL_POST_COLOR_MATRIX_RED_SCALE, &got);
  EXPECT_TRUE(std::isnan(got));
}

}  // namespace
}  // namespace vek::test
