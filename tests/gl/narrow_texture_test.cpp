// Textures narrower than the GPU's tiles: each width and texel size written by upload, by drawing and by copying,
// and read back by glGetTexImage, by sampling and by glReadPixels, against bytes made here.

#include <cstring>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kHeight = 16;
constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9};

struct TexelFormat {
  const char* name;
  GLenum internal, format, type;
  int clientBytes;  ///< Of a texel in client memory.
};

// Float texels hold multiples of 1/16 below 4, which both float sizes keep exactly.
constexpr TexelFormat kFormats[] = {
    {"alpha8", GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    {"luminanceAlpha8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
    {"rgba8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"rgba16f", GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT, 16},
    {"rgba32f", GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, 16},
};

/// Every texel differs from those beside and above it, so a column or a row out of place shows.
std::vector<uint8_t> Pattern(const TexelFormat& format, int width) {
  const size_t count = size_t(width) * kHeight * format.clientBytes;
  std::vector<uint8_t> bytes(count);
  if (format.type == GL_FLOAT) {
    for (size_t i = 0; i < count / 4; ++i) {
      const float value = float((i * 5 + i / 16) % 64) / 16;
      std::memcpy(&bytes[i * 4], &value, 4);
    }
  } else {
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 16 * 13 + 5);
  }
  return bytes;
}

class NarrowTextures : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }

  static GLuint NewTexture(GLenum internal, int width) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return texture;
  }

  static std::vector<uint8_t> Rgba8Of(GLuint texture, int width) {
    std::vector<uint8_t> read(size_t(width) * kHeight * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    return read;
  }

  /// Draws the texture one texel to a pixel, its first column at `x` of the target.
  static void DrawAtCorner(GLuint texture, int width, int x = 0) {
    glViewport(x, 0, width, kHeight);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord2i(x, y);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
  }
};

TEST_F(NarrowTextures, UploadedTexelsReadBackInEveryTexelSize) {
  for (const TexelFormat& format : kFormats) {
    for (const int width : kWidths) {
      const std::vector<uint8_t> image = Pattern(format, width);
      const GLuint texture = NewTexture(format.internal, width);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, kHeight, format.format, format.type, image.data());
      std::vector<uint8_t> read(image.size(), 0xEE);
      glGetTexImage(GL_TEXTURE_2D, 0, format.format, format.type, read.data());
      EXPECT_EQ(read, image) << format.name << ", " << width << " wide";
      glDeleteTextures(1, &texture);
    }
  }
}

TEST_F(NarrowTextures, SampledTexelsReachTheirPixels) {
  for (const int width : kWidths) {
    const std::vector<uint8_t> image = Pattern(kFormats[2], width);
    const GLuint texture = NewTexture(GL_RGBA8, width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ClearTo({0, 0, 0, 0});
    DrawAtCorner(texture, width);
    std::vector<uint8_t> read(image.size());
    glReadPixels(0, 0, width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(read, image) << width << " wide";
    glDeleteTextures(1, &texture);
  }
}

TEST_F(NarrowTextures, CopiedAndDrawnTexelsLandInTheirColumns) {
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  for (const int width : kWidths) {
    // Copied from the window, a column at a time from a picture of its own.
    const std::vector<uint8_t> image = Pattern(kFormats[2], width);
    glViewport(0, 0, options.width, options.height);
    glRasterPos2i(-1, -1);
    glDrawPixels(width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    const GLuint copied = NewTexture(GL_RGBA8, width);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, kHeight);
    EXPECT_EQ(Rgba8Of(copied, width), image) << "copied, " << width << " wide";

    // Drawn into: a clear, then each column's own colour by a line of its own.
    const GLuint drawn = NewTexture(GL_RGBA8, width);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, drawn, 0);
    glViewport(0, 0, width, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, kHeight, -1, 1);
    glBegin(GL_QUADS);
    std::vector<uint8_t> expected(size_t(width) * kHeight * 4);
    for (int x = 0; x < width; ++x) {
      const uint8_t red = static_cast<uint8_t>(255 - 20 * x), green = static_cast<uint8_t>(30 * x);
      glColor4ub(red, green, 0, 255);
      for (const auto& [cx, cy] : {std::pair{x, 0}, {x + 1, 0}, {x + 1, kHeight}, {x, kHeight}}) glVertex2i(cx, cy);
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* const texel = &expected[(size_t(y) * width + x) * 4];
        texel[0] = red, texel[1] = green, texel[2] = 0, texel[3] = 255;
      }
    }
    glEnd();
    glLoadIdentity();
    std::vector<uint8_t> read(expected.size());
    glReadPixels(0, 0, width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(read, expected) << "read from the drawn texture, " << width << " wide";
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    EXPECT_EQ(Rgba8Of(drawn, width), expected) << "drawn, " << width << " wide";

    // Sampled from the drawn one.
    ClearTo({0, 0, 0, 0});
    DrawAtCorner(drawn, width);
    std::vector<uint8_t> sampled(expected.size());
    glReadPixels(0, 0, width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, sampled.data());
    EXPECT_EQ(sampled, expected) << "sampled, " << width << " wide";
    glDeleteTextures(1, &copied);
    glDeleteTextures(1, &drawn);
  }
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
}

/// A texture drawn one texel to a pixel into another of its format, which the GPU moves as blocks of memory where the
/// vertices reach it as they are: from a narrow texture into columns of a wide one, and from those columns back.
TEST_F(NarrowTextures, TexelsDrawnIntoAnotherTextureKeepTheirColumns) {
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  // The wide ones take micro and macro tiles; the narrow one goes to an odd column or to a tile's edge.
  for (const int wideWidth : {16, 32, 64})
    for (const int at : {5, 8})
      for (const int width : kWidths) {
        if (at + width > wideWidth) continue;
        const std::vector<uint8_t> image = Pattern(kFormats[2], width);
        const GLuint narrow = NewTexture(GL_RGBA8, width);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        const std::vector<uint8_t> zeros(size_t(wideWidth) * kHeight * 4, 0);
        const GLuint wide = NewTexture(GL_RGBA8, wideWidth);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, wideWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
        GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, wide, 0);
        DrawAtCorner(narrow, width, at);
        std::vector<uint8_t> expected = zeros;
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(&expected[(size_t(y) * wideWidth + at) * 4], &image[size_t(y) * width * 4], size_t(width) * 4);
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        EXPECT_EQ(Rgba8Of(wide, wideWidth), expected)
            << "into one " << wideWidth << " wide at " << at << ", " << width << " wide";

        // And back: the wide texture's columns from at on into a fresh narrow one.
        const GLuint back = NewTexture(GL_RGBA8, width);
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
        GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, back, 0);
        DrawAtCorner(wide, wideWidth, -at);
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
        EXPECT_EQ(Rgba8Of(back, width), image)
            << "back from one " << wideWidth << " wide at " << at << ", " << width << " wide";
        const GLuint textures[] = {narrow, wide, back};
        glDeleteTextures(3, textures);
      }
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
}

}  // namespace
}  // namespace vek::test
