#include <algorithm>
#include <cmath>
#include <functional>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

using Image = std::vector<Color>;

Color TexelAt(int x, int y) { return {x % 16 / 15.0f, y % 16 / 15.0f, (x + 2 * y) % 16 / 15.0f, (x + y) % 2 * 1.0f}; }

Image MakeImage(int width, int height, const std::function<Color(int, int)>& texel = TexelAt) {
  Image image;
  for (int i = 0; i < width * height; ++i) image.push_back(texel(i % width, i / width));
  return image;
}

Image Filled(int width, int height, const Color& color) { return Image(width * height, color); }

Picture ReadLevel(GLenum target, int level) {
  Picture picture;
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &picture.width);
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &picture.height);
  picture.bytes.resize(4 * picture.width * picture.height);
  glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, picture.bytes.data());
  return picture;
}

/// The type of each component of a level, as `InternalFormatsShowTheirChannels` writes it.
std::string LevelTypes(GLenum target, int level) {
  std::string types;
  for (GLenum name = GL_TEXTURE_RED_TYPE_ARB; name <= GL_TEXTURE_DEPTH_TYPE_ARB; ++name) {
    GLint type = -1;
    glGetTexLevelParameteriv(target, level, name, &type);
    types += type == GL_FLOAT ? 'f' : type == GL_UNSIGNED_NORMALIZED_ARB ? 'u' : type == GL_NONE ? '-' : '?';
  }
  return types;
}

class Texture : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  Texture() {
    options.adapter = GetParam().adapter;
    options.format = {WGL_ALPHA_BITS_ARB, 8};
  }

  static void bind(GLenum target, GLuint name, GLenum minFilter = GL_NEAREST) {
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  static void define(GLenum target, int level, int width, const Image& image, GLenum format = GL_RGBA8) {
    glTexImage2D(target, level, format, width, image.size() / width, 0, GL_RGBA, GL_FLOAT, image.data());
  }

  using Coordinates = std::function<std::array<float, 3>(float s, float t)>;
  static std::array<float, 3> Flat(float s, float t) { return {s, t, 0}; }

  /// The bound texture, drawn over so many pixels.
  static Picture sample(GLenum target, int width, int height, const Coordinates& at = Flat) {
    glViewport(0, 0, width, height);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(target);
    glBegin(GL_QUADS);
    for (const auto& [s, t] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord3fv(at(s, t).data());
      glVertex2i(2 * s - 1, 2 * t - 1);
    }
    glEnd();
    glDisable(target);
    return ReadPicture(width, height);
  }

  /// Unit 0 perturbs, with the bump map bound to it, the coordinates of unit 1, whose texels are red, green along s,
  /// and blue, white above them.
  static void setUpBumpMap() {
    const Color target[] = {kRed, kGreen, kBlue, kWhite};
    GL_PROC(ActiveTexture)(GL_TEXTURE1);
    bind(GL_TEXTURE_2D, 2);
    define(GL_TEXTURE_2D, 0, 2, Image(std::begin(target), std::end(target)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
    bind(GL_TEXTURE_2D, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_BUMP_ENVMAP_VEK);
    glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_VEK, GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
  }

  /// Four pixels square, with the bump map read at its centre and the target at its first texel.
  static Picture drawBumped() {
    glViewport(0, 0, 4, 4);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      GL_PROC(MultiTexCoord2f)(GL_TEXTURE0, 0.5f, 0.5f);
      GL_PROC(MultiTexCoord2f)(GL_TEXTURE1, 0.25f, 0.25f);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
    return ReadPicture(4, 4);
  }

  static std::array<float, 3> NegativeZFace(float s, float t) { return {1 - 2 * s, 1 - 2 * t, -1}; }

  static void defineCube(int side, const std::function<Image(GLenum)>& face) {
    for (GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X; target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++target)
      define(target, 0, side, face(target));
  }
};

TEST_P(Texture, InternalFormatsShowTheirChannels) {
  // For each channel, that of the source which it shows ('R' red decoded from sRGB); and for red, green, blue, alpha,
  // luminance, intensity and depth, the type that the level reports: 'f' float, 'u' unsigned normalized, '-' none.
  const struct {
    GLenum format;
    std::string_view sampled, read, types;
    int bits;
    /// Without it the format is unknown, as on a chip that cannot sample it.
    const char* extension = nullptr;
  } cases[] = {
      {GL_ALPHA8, "111a", "000a", "---u---", 8},
      {GL_ALPHA16, "111a", "000a", "---u---", 8},
      {GL_LUMINANCE8, "rrr1", "r001", "----u--", 8},
      {GL_LUMINANCE8_ALPHA8, "rrra", "r00a", "---uu--", 8},
      {GL_LUMINANCE16_ALPHA16, "rrra", "r00a", "---uu--", 8},
      {GL_INTENSITY8, "rrrr", "r001", "-----u-", 8},
      {GL_SLUMINANCE8, "RRR1", "r001", "----u--", 6},
      {GL_SLUMINANCE8_ALPHA8, "RRRa", "r00a", "---uu--", 6},
      {GL_R3_G3_B2, "rgb1", "rgb1", "uuu----", 2},
      {GL_RGB5, "rgb1", "rgb1", "uuu----", 5},
      {GL_RGB8, "rgb1", "rgb1", "uuu----", 8},
      {GL_RGBA4, "rgba", "rgba", "uuuu---", 4},
      {GL_RGB5_A1, "rgba", "rgba", "uuuu---", 5},
      {GL_RGB10_A2, "rgba", "rgba", "uuuu---", 8},
      {GL_RGBA16, "rgba", "rgba", "uuuu---", 8},
      {GL_RGBA16F_ARB, "rgba", "rgba", "ffff---", 8},
      {GL_RGB32F_ARB, "rgb1", "rgb1", "fff----", 8},
      {GL_LUMINANCE_ALPHA32F_ARB, "rrra", "r00a", "---ff--", 8},
      {GL_INTENSITY16F_ARB, "rrrr", "r001", "-----f-", 8},
      {GL_R11F_G11F_B10F_EXT, "rgb1", "rgb1", "fff----", 5, "GL_EXT_packed_float"},
      {GL_RGB9_E5_EXT, "rgb1", "rgb1", "fff----", 7, "GL_EXT_texture_shared_exponent"},
  };
  const std::string_view extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  GLuint name = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    if (c.extension && extensions.find(c.extension) == std::string_view::npos) {
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.format), 1, 1, 0, GL_RGB, GL_FLOAT, nullptr);
      EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
      continue;
    }
    const auto showing = [](std::string_view channels) {
      return [channels](int x, int y) {
        const Color texel = TexelAt(x, y);
        const float r = texel[0];
        const float decoded = r <= 0.04045f ? r / 12.92f : std::pow((r + 0.055f) / 1.055f, 2.4f);
        const float choices[] = {texel[0], texel[1], texel[2], texel[3], 0, 1, decoded};
        Color color;
        for (int i = 0; i < 4; ++i) color[i] = choices[std::string_view("rgba01R").find(channels[i])];
        return color;
      };
    };
    const float tolerance = 1.1f / ((1 << c.bits) - 1);
    bind(GL_TEXTURE_2D, ++name);
    define(GL_TEXTURE_2D, 0, 37, MakeImage(37, 21), c.format);
    EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 37, 21), showing(c.sampled), tolerance));
    EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_2D, 0), showing(c.read), tolerance));
    EXPECT_EQ(LevelTypes(GL_TEXTURE_2D, 0), c.types);
  }
  // A level that holds nothing has no types, and depth is a fraction of its range.
  EXPECT_EQ(LevelTypes(GL_TEXTURE_2D, 1), "-------");
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  EXPECT_EQ(LevelTypes(GL_TEXTURE_2D, 0), "------u");
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_P(Texture, EachTargetIsSampled) {
  bind(GL_TEXTURE_1D, 1);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 16, 0, GL_RGBA, GL_FLOAT, MakeImage(16, 1).data());
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_1D, 16, 1), TexelAt));

  bind(GL_TEXTURE_RECTANGLE_ARB, 2);
  define(GL_TEXTURE_RECTANGLE_ARB, 0, 19, MakeImage(19, 7));
  EXPECT_TRUE(
      Shows(sample(GL_TEXTURE_RECTANGLE_ARB, 19, 7, [](float s, float t) { return Flat(19 * s, 7 * t); }), TexelAt));

  bind(GL_TEXTURE_3D, 3);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 32, 4, 8, 0, GL_RGBA, GL_FLOAT, MakeImage(32, 4 * 8).data());
  for (const int slice : {0, 5}) {
    const Picture picture = sample(GL_TEXTURE_3D, 32, 4, [&](float s, float t) {
      return std::array{s, t, (slice + 0.5f) / 8};
    });
    EXPECT_TRUE(Shows(picture, [&](int x, int y) { return TexelAt(x, 4 * slice + y); })) << slice;
  }

  Picture slices{32, 4 * 8, std::vector<uint8_t>(32 * 4 * 8 * 4)};
  GL_PROC(TexSubImage3D)(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_FLOAT, TexelAt(0, 0).data());
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, slices.bytes.data());
  EXPECT_TRUE(Shows(slices, TexelAt));

  bind(GL_TEXTURE_CUBE_MAP, 4);
  defineCube(64, [](GLenum face) {
    return face == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? MakeImage(64, 64) : Filled(64, 64, kRed);
  });
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_CUBE_MAP, 64, 64, NegativeZFace), TexelAt));
  EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0), TexelAt));
}

TEST_P(Texture, ChangesAfterADrawKeepTheOtherTexels) {
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 64, MakeImage(64, 64));
  sample(GL_TEXTURE_2D, 64, 64);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 40, 5, 2, GL_RGBA, GL_FLOAT, Filled(5, 2, kGreen).data());
  const auto patched = [](int x, int y) { return x >= 3 && x < 8 && y >= 40 && y < 42 ? kGreen : TexelAt(x, y); };
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 64, 64), patched));

  for (int level = 1; level <= 6; ++level)
    define(GL_TEXTURE_2D, level, 64 >> level, Filled(64 >> level, 64 >> level, {level / 6.0f, 0, 0, 1}));
  bind(GL_TEXTURE_2D, 1, GL_NEAREST_MIPMAP_NEAREST);
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 64, 64), patched));
  for (int level = 1; level <= 6; ++level)
    EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 64 >> level, 64 >> level), {level / 6.0f, 0, 0, 1})) << level;

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
  EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 64, 64), {2 / 6.0f, 0, 0, 1}));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 64, 64), patched));

  const uint64_t draws = vekHostCounter("draws");
  sample(GL_TEXTURE_2D, 64, 64);
  EXPECT_LE(vekHostCounter("draws") - draws, 2u) << "the quad and its read-back, but no upload";
}

// Each way of writing a texture's texels, after a draw has sampled them: the next draw shows what was written, also
// where a renderer keeps what it sampled for later draws. A mipmapped texture is sampled at its third level, by the
// pixels and, where the chip has vertex texture units, by a vertex program that reads a texel for each point.
TEST_P(Texture, ShowsEveryChangeAfterADrawSampledIt) {
  constexpr int kSide = 16;
  GLint vertexUnits = 0;
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vertexUnits);
  const GLuint pointProgram = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(pointProgram,
                          "uniform sampler2D image; uniform float level; void main() { gl_Position = gl_Vertex;"
                          " gl_FrontColor = texture2DLod(image, gl_MultiTexCoord0.xy, level); }",
                          "void main() { gl_FragColor = gl_Color; }"));
  const auto sampleAtTheVertices = [&](int side, int level) {
    glViewport(0, 0, side, side);
    GL_PROC(UseProgram)(pointProgram);
    GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(pointProgram, "level"), static_cast<float>(level));
    glBegin(GL_POINTS);
    for (int i = 0; i < side * side; ++i) {
      const float s = (static_cast<float>(i % side) + 0.5f) / static_cast<float>(side);
      const float t = (static_cast<float>(i / side) + 0.5f) / static_cast<float>(side);
      glTexCoord2f(s, t);
      glVertex2f(2 * s - 1, 2 * t - 1);
    }
    glEnd();
    GL_PROC(UseProgram)(0);
    return ReadPicture(side, side);
  };
  const auto green = [] { return Filled(kSide, kSide, kGreen); };
  const auto drawInto = [](GLenum point, const std::function<void()>& draw) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, 1, 0);
    if (point == GL_DEPTH_ATTACHMENT_EXT) glDrawBuffer(GL_NONE), glReadBuffer(GL_NONE);
    glViewport(0, 0, kSide, kSide);
    draw();
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  };
  const auto greenQuad = [] {
    glColor4fv(kGreen.data());
    glRectf(-1, -1, 1, 1);
    glColor4fv(kWhite.data());
  };
  const auto inAnotherContext = [&](const std::function<void()>& work) {
    const HGLRC other = wglCreateContext(dc);
    ASSERT_TRUE(wglShareLists(context, other));
    ASSERT_TRUE(wglMakeCurrent(dc, other));
    glBindTexture(GL_TEXTURE_2D, 1);
    work();
    glFinish();
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    wglDeleteContext(other);
  };
  const auto subImage = [&] {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_FLOAT, green().data());
  };
  const auto depthQuarter = [] {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex3f(x, y, -0.5f);
    glEnd();
    glDisable(GL_DEPTH_TEST);
  };

  struct Change {
    const char* name;
    std::function<void()> write;
    /// A depth texture, black before the change; else red.
    bool depth = false;
    bool mipmapped = false;
    Color after = kGreen;
  };
  const Change changes[] = {
      {"subImage", subImage},
      {"imageAgain", [&] { define(GL_TEXTURE_2D, 0, kSide, green()); }},
      {"copyFromTheWindow",
       [] {
         ClearTo(kGreen);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSide, kSide);
       }},
      {"drawnIntoThroughAFramebuffer", [&] { drawInto(GL_COLOR_ATTACHMENT0_EXT, greenQuad); }},
      {"clearedThroughAFramebuffer", [&] { drawInto(GL_COLOR_ATTACHMENT0_EXT, [] { ClearTo(kGreen); }); }},
      {.name = "depthDrawnThroughAFramebuffer",
       .write = [&] { drawInto(GL_DEPTH_ATTACHMENT_EXT, depthQuarter); },
       .depth = true,
       .after = {0.25f, 0.25f, 0.25f, 1}},
      {"deletedAndMadeAgain",
       [&] {
         const GLuint name = 1;
         glDeleteTextures(1, &name);
         bind(GL_TEXTURE_2D, 1);
         define(GL_TEXTURE_2D, 0, kSide, green());
       }},
      {"subImageInASharingContext", [&] { inAnotherContext(subImage); }},
      {"drawnIntoInASharingContext", [&] { inAnotherContext([&] { drawInto(GL_COLOR_ATTACHMENT0_EXT, greenQuad); }); }},
      {.name = "levelsGeneratedAgain",
       .write =
           [&] {
             subImage();
             EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, kSide / 4, kSide / 4), kRed)) << "before the levels are made";
             GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
           },
       .mipmapped = true},
      {.name = "levelsThatFollowTheBase",
       .write =
           [&] {
             glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
             subImage();
           },
       .mipmapped = true},
  };
  for (const bool atTheVertices : {false, true}) {
    if (atTheVertices && vertexUnits == 0) break;
    for (const Change& change : changes) {
      SCOPED_TRACE(testing::Message() << change.name << (atTheVertices ? " at the vertices" : ""));
      const GLuint name = 1;
      glDeleteTextures(1, &name);
      GL_PROC(DeleteFramebuffersEXT)(1, &name);
      bind(GL_TEXTURE_2D, 1, change.mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
      if (change.depth) {
        const std::vector<float> near(kSide * kSide, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kSide, kSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     near.data());
      } else {
        define(GL_TEXTURE_2D, 0, kSide, Filled(kSide, kSide, kRed));
      }
      if (change.mipmapped) GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
      const int side = change.mipmapped ? kSide / 4 : kSide;
      const auto look = [&] {
        return atTheVertices ? sampleAtTheVertices(side, change.mipmapped ? 2 : 0) : sample(GL_TEXTURE_2D, side, side);
      };
      ASSERT_TRUE(IsFilled(look(), change.depth ? kBlack : kRed));
      change.write();
      glBindTexture(GL_TEXTURE_2D, 1);
      EXPECT_TRUE(IsFilled(look(), change.after));
    }
  }
}

TEST_P(Texture, GeneratedLevelsAreBoxFiltered) {
  const auto meanOf = [](int side) {
    return [side](int x, int y) {
      Color mean{};
      for (int i = 0; i < side * side; ++i)
        for (int c = 0; c < 4; ++c) mean[c] += TexelAt(side * x + i % side, side * y + i / side)[c] / (side * side);
      return mean;
    };
  };
  bind(GL_TEXTURE_2D, 1, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  define(GL_TEXTURE_2D, 0, 64, MakeImage(64, 32));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 8), meanOf(4), 0.01f));
  EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_2D, 5), meanOf(32), 0.015f));

  // Levels of float images are means as well, also on a chip that does not filter them.
  for (const GLenum format : {GL_RGBA16F_ARB, GL_RGBA32F_ARB}) {
    bind(GL_TEXTURE_2D, 4, GL_NEAREST_MIPMAP_NEAREST);
    define(GL_TEXTURE_2D, 0, 64, MakeImage(64, 32), format);
    GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
    EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_2D, 2), meanOf(4), 0.01f)) << std::hex << format;
  }

  bind(GL_TEXTURE_CUBE_MAP, 2, GL_NEAREST_MIPMAP_NEAREST);
  defineCube(32, [](GLenum face) {
    return face == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? MakeImage(32, 32) : Filled(32, 32, kRed);
  });
  GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_CUBE_MAP);
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_CUBE_MAP, 8, 8, NegativeZFace), meanOf(4), 0.01f));
  EXPECT_TRUE(IsFilled(ReadLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 3), kRed));

  // Each level of a bordered image keeps a blue border of one texel around its halved interior.
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  bind(GL_TEXTURE_2D, 3, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  const auto framed = [](int width, int height, const std::function<Color(int, int)>& inside) {
    return [=](int x, int y) {
      return x == 0 || y == 0 || x == width - 1 || y == height - 1 ? kBlue : inside(x - 1, y - 1);
    };
  };
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 18, 10, 1, GL_RGBA, GL_FLOAT,
               MakeImage(18, 10, framed(18, 10, TexelAt)).data());
  const Picture second = ReadLevel(GL_TEXTURE_2D, 2);
  EXPECT_EQ(std::pair(second.width, second.height), std::pair(6, 4));
  EXPECT_TRUE(Shows(second, framed(6, 4, meanOf(4)), 0.015f));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 4, 2), meanOf(4), 0.01f));
}

TEST_P(Texture, CompressedBlocksAreSampledAndReplaced) {
  // Red and blue end points; the columns of the first block use the four indices in turn, the second is all blue.
  const uint8_t blocks[] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                            0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
  const Color columns[] = {kRed, kBlue, {2 / 3.0f, 0, 1 / 3.0f, 1}, {1 / 3.0f, 0, 2 / 3.0f, 1}};
  constexpr GLenum kFormat = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  bind(GL_TEXTURE_2D, 1);
  GL_PROC(CompressedTexImage2D)(GL_TEXTURE_2D, 0, kFormat, 8, 4, 0, sizeof blocks, blocks);
  EXPECT_TRUE(Shows(
      sample(GL_TEXTURE_2D, 8, 4), [&](int x, int) { return x < 4 ? columns[x] : kBlue; }, 0.02f));
  GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 4, 0, 4, 4, kFormat, 8, blocks);
  const auto repeated = [&](int x, int) { return columns[x % 4]; };
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 8, 4), repeated, 0.02f));
  EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_2D, 0), repeated, 0.02f));

  bind(GL_TEXTURE_2D, 2, GL_NEAREST_MIPMAP_NEAREST);
  for (int level = 0; level <= 6; ++level) {
    const int side = 64 >> level;
    define(GL_TEXTURE_2D, level, side, Filled(side, side, {0, 1, 0, level / 6.0f}), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  }
  for (int level = 0; level <= 6; ++level)
    EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 64 >> level, 64 >> level), {0, 1, 0, level / 6.0f}, 0.02f)) << level;

  // The two-channel blocks hold a luminance-alpha image, whose luminance a colour image gives as its red.
  const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (extensions.find("GL_VEK_texture_compression_qvc ") == std::string::npos) return;
  bind(GL_TEXTURE_2D, 3);
  define(GL_TEXTURE_2D, 0, 8, Filled(8, 8, {0.5f, 0.25f, 0.75f, 0.375f}), GL_COMPRESSED_LUMINANCE_ALPHA_QVC_VEK);
  GLint compressed = GL_FALSE;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  EXPECT_TRUE(compressed);
  EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 8, 8), {0.5f, 0.5f, 0.5f, 0.375f}, 0.02f));
}

TEST_P(Texture, BumpMapsMoveTheCoordinatesOfTheUnitTheyTarget) {
  setUpBumpMap();
  // A perturbation of 64 / 127 moves the target's coordinates from the first texel to the second.
  const struct {
    int8_t du, dv;
    std::array<float, 4> matrix;
    Color shown;
  } cases[] = {
      {0, 0, {1, 0, 0, 1}, kRed},     {64, 0, {1, 0, 0, 1}, kGreen}, {0, 64, {1, 0, 0, 1}, kBlue},
      {64, 64, {1, 0, 0, 1}, kWhite}, {64, 0, {0, 0, 1, 0}, kBlue},  {-64, 0, {-1, 0, 0, 1}, kGreen},
  };
  for (const auto& c : cases) {
    const int8_t dudv[] = {c.du, c.dv};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DU8DV8_VEK, 1, 1, 0, GL_DUDV_VEK, GL_BYTE, dudv);
    GL_PROC(TexBumpParameterfvVEK)(GL_BUMP_ROT_MATRIX_VEK, c.matrix.data());
    EXPECT_TRUE(IsFilled(drawBumped(), c.shown)) << int{c.du} << ", " << int{c.dv} << " by " << c.matrix[0] << " "
                                                 << c.matrix[1] << " " << c.matrix[2] << " " << c.matrix[3];
  }
}

// A unit's bump-map target and rotation are texture state: changed after glPushAttrib(GL_TEXTURE_BIT), they are back
// after the pop, and the perturbation moves the target's coordinates as before.
TEST_P(Texture, BumpMapsComeBackWithTheTextureAttributeGroup) {
  setUpBumpMap();
  // 64 / 127 along du moves the target's coordinates from the first texel to the second.
  const int8_t dudv[] = {64, 0};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DU8DV8_VEK, 1, 1, 0, GL_DUDV_VEK, GL_BYTE, dudv);
  const std::array<GLfloat, 4> identity = {1, 0, 0, 1}, reversed = {-1, 0, 0, 1};
  GL_PROC(TexBumpParameterfvVEK)(GL_BUMP_ROT_MATRIX_VEK, identity.data());
  const std::function<void()> changes[] = {
      [&] {
        GL_PROC(TexBumpParameterfvVEK)
        (GL_BUMP_ROT_MATRIX_VEK, reversed.data());
      },
      [] { glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_VEK, GL_TEXTURE2); },
  };
  for (const auto& change : changes) {
    glPushAttrib(GL_TEXTURE_BIT);
    change();
    glPopAttrib();
    std::array<GLfloat, 4> matrix{};
    GL_PROC(GetTexBumpParameterfvVEK)(GL_BUMP_ROT_MATRIX_VEK, matrix.data());
    EXPECT_EQ(matrix, identity);
    EXPECT_TRUE(IsFilled(drawBumped(), kGreen));
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_P(Texture, CopiesColorAndDepthFromTheWindow) {
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 32, MakeImage(32, 32));
  sample(GL_TEXTURE_2D, 32, 32);
  bind(GL_TEXTURE_2D, 2);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 5, 16, 8, 0);
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 8), [](int x, int y) { return TexelAt(x + 3, y + 5); }));

  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 10, 7);
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  GLuint name = 2;
  for (const GLenum format : {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32}) {
    bind(GL_TEXTURE_2D, ++name);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, format, 3, 5, 16, 8, 0);
    const auto depths = [](int x, int y) { return x < 7 && y < 2 ? Color{0.25f, 0.25f, 0.25f, 1} : kWhite; };
    EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 8), depths)) << std::hex << format;
  }
}

/// Copies the read framebuffer's lower left depths into depth texture `name` of `format`, with glCopyTexImage2D or,
/// with `sub`, into an image made first; then reads that texture through framebuffer object 1.
void CopyDepthsAndAttach(GLuint name, GLenum format, bool sub, int width, int height) {
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  if (sub) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
  } else {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, format, 0, 0, width, height, 0);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, name, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
}

// A depth texture copied from the window holds the window's depths step for step, where a float between the two
// would move a 24-bit step to the next one. The image is read as the window is, through a framebuffer object.
TEST_P(Texture, ACopyOfDepthsKeepsEveryStep) {
  constexpr int kWidth = 16, kHeight = 8;
  std::vector<GLuint> words;
  for (int i = 0; i < kWidth * kHeight; ++i) words.push_back(0x9E3779B9u * (i + 1));
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words.data());
  const auto readDepths = [] {
    std::vector<GLuint> depths(kWidth * kHeight);
    PresentBeforeTheFirstRead();
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depths.data());
    return depths;
  };
  const std::vector<GLuint> window = readDepths();

  GLuint name = 1;
  for (const GLenum format : {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT}) {
    for (const bool sub : {false, true}) {
      CopyDepthsAndAttach(++name, format, sub, kWidth, kHeight);
      EXPECT_EQ(readDepths(), window) << std::hex << format << (sub ? " by glCopyTexSubImage2D" : "");
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// A copy into a depth texture of another size of step converts each depth as GL does, d = w / (2^n - 1) and then
// round(d * (2^m - 1)), from the window's 24 bits and from a 16-bit object, into 16 and 24 bits. A read of 24-bit
// depths passes through a float that cannot tell every step, so the copy is read beside an object of its size that
// holds the steps computed here, and the two reads must agree.
TEST_P(Texture, ACopyOfDepthsIntoOtherStepsRounds) {
  constexpr int kWidth = 16, kHeight = 8;
  const auto wordsOf = [](const std::vector<GLuint>& steps, int bits) {
    std::vector<GLuint> words;
    for (const GLuint step : steps)
      words.push_back(static_cast<GLuint>(std::llround(double(step) / ((1u << bits) - 1) * 0xFFFFFFFFu)));
    return words;
  };
  const auto read = [] {
    std::vector<GLuint> depths(kWidth * kHeight);
    PresentBeforeTheFirstRead();
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depths.data());
    return depths;
  };
  /// Framebuffer object `name` with a depth buffer of `bits` that holds `words`.
  const auto depthObject = [](GLuint name, int bits, const std::vector<GLuint>& words) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, name);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, name);
    GL_PROC(RenderbufferStorageEXT)
    (GL_RENDERBUFFER_EXT, bits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24, kWidth, kHeight);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, name);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    GL_PROC(WindowPos2i)(0, 0);
    glDrawPixels(kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words.data());
  };
  std::vector<GLuint> steps24;
  for (int i = 0; i < kWidth * kHeight; ++i) steps24.push_back((0x9E3779B9u * (i + 1)) >> 8);
  std::vector<GLuint> steps16;
  for (const GLuint step : steps24) steps16.push_back(step >> 8);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, wordsOf(steps24, 24).data());

  struct Source {
    const char* name;
    GLuint framebuffer;
    int bits;
    const std::vector<GLuint>* steps;
  };
  GLuint name = 10;
  for (const Source source : {Source{"the window", 0, 24, &steps24}, Source{"a 16-bit object", 2, 16, &steps16}}) {
    if (source.framebuffer) depthObject(source.framebuffer, source.bits, wordsOf(*source.steps, source.bits));
    for (const int bits : {16, 24}) {
      std::vector<GLuint> expected;
      for (const GLuint step : *source.steps)
        expected.push_back(
            static_cast<GLuint>(std::llround(double(step) / ((1u << source.bits) - 1) * ((1u << bits) - 1))));
      depthObject(3, bits, wordsOf(expected, bits));
      const std::vector<GLuint> reference = read();
      for (const bool sub : {false, true}) {
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, source.framebuffer);
        const GLenum format = bits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
        CopyDepthsAndAttach(++name, format, sub, kWidth, kHeight);
        EXPECT_EQ(read(), reference) << "from " << source.name << " into " << bits << " bits"
                                     << (sub ? " by glCopyTexSubImage2D" : "");
      }
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// A copy with a border takes the border from the pixels around the interior, as an image given with one would have it.
TEST_P(Texture, CopiesWithABorderTakeItFromTheWindow) {
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 32, MakeImage(32, 32));
  sample(GL_TEXTURE_2D, 32, 32);
  const struct {
    GLenum target;
    int x, y, width, height;
  } cases[] = {{GL_TEXTURE_1D, 2, 7, 10, 1}, {GL_TEXTURE_2D, 3, 5, 18, 10}};
  GLuint name = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target);
    bind(c.target, ++name);
    if (c.target == GL_TEXTURE_1D) glCopyTexImage1D(c.target, 0, GL_RGBA8, c.x, c.y, c.width, 1);
    if (c.target == GL_TEXTURE_2D) glCopyTexImage2D(c.target, 0, GL_RGBA8, c.x, c.y, c.width, c.height, 1);
    GLint width = 0, border = 0;
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_BORDER, &border);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(border, 1);
    EXPECT_TRUE(Shows(ReadLevel(c.target, 0), [&](int x, int y) { return TexelAt(c.x + x, c.y + y); }));
    const int inner = c.target == GL_TEXTURE_1D ? 1 : c.height - 2;
    const int row = c.target == GL_TEXTURE_1D ? c.y : c.y + 1;
    EXPECT_TRUE(
        Shows(sample(c.target, c.width - 2, inner), [&](int x, int y) { return TexelAt(c.x + 1 + x, row + y); }));
  }

  // A region that reaches into the border, from the texel before the interior.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, -1, -1, 20, 22, 2, 2);
  EXPECT_TRUE(Shows(ReadLevel(GL_TEXTURE_2D, 0),
                    [](int x, int y) { return x < 2 && y < 2 ? TexelAt(20 + x, 22 + y) : TexelAt(3 + x, 5 + y); }));
}

TEST_P(Texture, ShowsWhatWasRenderedIntoIt) {
  const auto renderInto = [](const std::function<void()>& attach) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    attach();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 5, 3);
    glClearDepth(0);
    ClearTo(kGreen, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  };
  const auto attach2D = [](GLenum point, GLenum target, GLuint name, int level) {
    return [=] { GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, target, name, level); };
  };
  const auto corner = [](const Color& inside, const Color& outside) {
    return [=](int x, int y) { return x < 5 && y < 3 ? inside : outside; };
  };

  bind(GL_TEXTURE_2D, 1, GL_NEAREST_MIPMAP_NEAREST);
  for (int level = 0; level <= 5; ++level)
    define(GL_TEXTURE_2D, level, 32 >> level, Filled(32 >> level, 32 >> level, kRed));
  renderInto(attach2D(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 1, 1));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 16), corner(kGreen, kRed)));
  EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 32, 32), kRed));

  bind(GL_TEXTURE_CUBE_MAP, 2);
  defineCube(16, [](GLenum) { return Filled(16, 16, kRed); });
  renderInto(attach2D(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 2, 0));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_CUBE_MAP, 16, 16, NegativeZFace), corner(kGreen, kRed)));

  bind(GL_TEXTURE_3D, 3);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 16, 16, 4, 0, GL_RGBA, GL_FLOAT, Filled(16, 64, kRed).data());
  renderInto([] {
    GL_PROC(FramebufferTexture3DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D, 3, 0, 2);
  });
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_3D, 16, 16,
                           [](float s, float t) {
                             return std::array{s, t, 0.6f};
                           }),
                    corner(kGreen, kRed)));

  bind(GL_TEXTURE_2D, 4);
  const std::vector<float> far(16 * 16, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 16, 16, 0, GL_DEPTH_COMPONENT, GL_FLOAT, far.data());
  renderInto(attach2D(GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 4, 0));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 16), corner(kBlack, kWhite)));
  std::vector<float> depths(far.size());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  EXPECT_EQ(depths[2 * 16 + 4], 0);
  EXPECT_NEAR(depths[2 * 16 + 5], 1, 1e-6);
}

/// A level that the texture's storage cannot hold where its chain runs, past the chain or of a size that the chain
/// does not give, leaves the framebuffer unsupported and draws nowhere; once the chain starts at that level it is
/// drawn to and sampled.
TEST_P(Texture, ALevelOutsideItsChainIsUnsupportedUntilTheChainHoldsIt) {
  const struct {
    const char* name;
    int level;
    int side;
  } kCases[] = {{"past the chain", 7, 2}, {"of a size that the chain does not give", 2, 16}};
  GLuint name = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bind(GL_TEXTURE_2D, ++name);
    define(GL_TEXTURE_2D, 0, 32, Filled(32, 32, kRed));
    define(GL_TEXTURE_2D, c.level, c.side, Filled(c.side, c.side, kBlue));
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, name, c.level);
    EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_UNSUPPORTED_EXT});
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 32, 32), kRed));

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.level);
    EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, c.side, c.side), kBlue));
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    glViewport(0, 0, c.side, c.side);
    ClearTo(kGreen);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, c.side, c.side), kGreen));
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
}

TEST_P(Texture, TakesImagesFromAnUnpackBufferWithinItsBounds) {
  std::vector<uint8_t> bytes;
  for (const Color& texel : MakeImage(64, 4))
    for (const float channel : texel) bytes.push_back(std::lround(255 * channel));
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 64, Filled(64, 4, kRed));
  sample(GL_TEXTURE_2D, 64, 4);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, bytes.size(), bytes.data(), GL_STATIC_DRAW);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 4, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(1));
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_2D, 64, 4), kRed));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 64, 4), TexelAt));
}

// An empty image reads nothing from the unpack buffer, so an offset past its end is no fault: the image calls still
// make their level empty, and the sub-image calls change nothing. An offset that starts no element stays refused.
TEST_P(Texture, TakesEmptyImagesFromAnyOffsetIntoAnUnpackBuffer) {
  const auto at = [](uintptr_t offset) { return reinterpret_cast<const void*>(offset); };
  const struct {
    const char* call;
    GLenum target;
    std::function<void()> run;
    GLint width;
    GLenum error;
  } cases[] = {
      {"glTexImage2D 0 by 0", GL_TEXTURE_2D,
       [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(64)); }, 0, GL_NO_ERROR},
      {"glTexImage2D 0 by 5", GL_TEXTURE_2D,
       [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(64)); }, 0, GL_NO_ERROR},
      {"glTexImage1D 0 wide", GL_TEXTURE_1D,
       [&] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(4096)); }, 0, GL_NO_ERROR},
      {"glTexImage3D 2 by 2 by 0", GL_TEXTURE_3D,
       [&] {
         GL_PROC(TexImage3D)
         (GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(64));
       },
       0, GL_NO_ERROR},
      {"glTexSubImage2D 5 by 0", GL_TEXTURE_2D,
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(64)); }, 8, GL_NO_ERROR},
      {"glTexSubImage3D 2 by 2 by 0", GL_TEXTURE_3D,
       [&] {
         GL_PROC(TexSubImage3D)
         (GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, at(64));
       },
       8, GL_NO_ERROR},
      {"glTexSubImage2D 0 by 0 at an offset that starts no float", GL_TEXTURE_2D,
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GL_RGBA, GL_FLOAT, at(66)); }, 8, GL_INVALID_OPERATION},
  };
  const std::vector<uint8_t> bytes(16, 0x55);
  for (const auto& c : cases) {
    bind(c.target, 1);
    if (c.target == GL_TEXTURE_3D)
      GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else if (c.target == GL_TEXTURE_1D)
      glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
    GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, bytes.size(), bytes.data(), GL_STATIC_DRAW);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    c.run();
    EXPECT_EQ(glGetError(), c.error) << c.call;
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
    GLint width = -1;
    glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, c.width) << c.call;
    const GLuint name = 1;
    glDeleteTextures(1, &name);
  }
}

/// Bytes for a rectangle of `width` by `height` pixels of `channels` bytes each, in rows `rowLength` pixels apart after
/// `skipRows` rows and `skipPixels` pixels; byte i of pixel (x, y) is ByteOf(x, y, i).
std::vector<uint8_t> RowsOf(int width, int height, int channels, int rowLength, int skipPixels, int skipRows,
                            size_t offset = 0) {
  std::vector<uint8_t> bytes(offset + size_t(rowLength) * channels * (skipRows + height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < channels; ++i)
        bytes[offset + ((y + skipRows) * rowLength + x + skipPixels) * channels + i] = (x * 40 + y * 70 + i * 20) % 256;
  return bytes;
}
uint8_t ByteOf(int x, int y, int i) { return (x * 40 + y * 70 + i * 20) % 256; }

// Once an image lives on the GPU alone, bytes of one channel or of three go there unchanged, and the GPU places them.
TEST_P(Texture, TakesOneOrThreeChannelsIntoAnImageOnTheGpu) {
  struct Case {
    GLenum format;
    int channels;
    /// For each channel of the texel, which client byte it takes; -1 for 0 and -2 for 255.
    std::array<int, 4> from;
  };
  constexpr Case kCases[] = {{GL_RED, 1, {0, -1, -1, -2}},
                             {GL_GREEN, 1, {-1, 0, -1, -2}},
                             {GL_BLUE, 1, {-1, -1, 0, -2}},
                             {GL_RGB, 3, {0, 1, 2, -2}},
                             {GL_BGR, 3, {2, 1, 0, -2}}};
  constexpr int kX = 2, kY = 1, kWidth = 5, kHeight = 3, kRowLength = 7, kSkipPixels = 1, kSkipRows = 1;
  for (const GLenum internal : {GL_RGBA8, GL_RGB8}) {
    for (const Case& c : kCases) {
      bind(GL_TEXTURE_2D, 1);
      define(GL_TEXTURE_2D, 0, 16, Filled(16, 8, kWhite), internal);
      sample(GL_TEXTURE_2D, 16, 8);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, kRowLength);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, kSkipPixels);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, kSkipRows);
      const std::vector<uint8_t> bytes = RowsOf(kWidth, kHeight, c.channels, kRowLength, kSkipPixels, kSkipRows);
      glTexSubImage2D(GL_TEXTURE_2D, 0, kX, kY, kWidth, kHeight, c.format, GL_UNSIGNED_BYTE, bytes.data());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);

      const Picture level = ReadLevel(GL_TEXTURE_2D, 0);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
          const bool inside = x >= kX && x < kX + kWidth && y >= kY && y < kY + kHeight;
          for (int channel = 0; channel < 4; ++channel) {
            const int from = c.from[channel];
            const int expected = !inside || from == -2 ? 255 : from == -1 ? 0 : ByteOf(x - kX, y - kY, from);
            ASSERT_EQ(level.bytes[(y * 16 + x) * 4 + channel], expected)
                << c.format << " into " << internal << " at " << x << "," << y << " channel " << channel;
          }
        }
      }
    }
  }
}

// Before any draw the level is kept in memory, and converted rows are written into it in place: each at its own
// offset, and read again both from there and, after a draw, from the GPU.
TEST_P(Texture, ConvertsRowsIntoTheImageItKeepsInMemory) {
  struct Case {
    GLenum format;
    int channels;
    /// For each channel of the texel, which client byte it takes; -2 for 255.
    std::array<int, 4> from;
  };
  constexpr Case kCases[] = {
      {GL_BGRA, 4, {2, 1, 0, 3}}, {GL_RGB, 3, {0, 1, 2, -2}}, {GL_LUMINANCE_ALPHA, 2, {0, 0, 0, 1}}};
  constexpr int kX = 5, kY = 2, kWidth = 6, kHeight = 4, kRowLength = 9, kSkipPixels = 2, kSkipRows = 1;
  for (const GLenum internal : {GL_RGBA8, GL_RGB8}) {
    for (const Case& c : kCases) {
      bind(GL_TEXTURE_2D, 1);
      define(GL_TEXTURE_2D, 0, 16, Filled(16, 8, kWhite), internal);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, kRowLength);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, kSkipPixels);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, kSkipRows);
      const std::vector<uint8_t> bytes = RowsOf(kWidth, kHeight, c.channels, kRowLength, kSkipPixels, kSkipRows);
      glTexSubImage2D(GL_TEXTURE_2D, 0, kX, kY, kWidth, kHeight, c.format, GL_UNSIGNED_BYTE, bytes.data());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);

      const auto expected = [&](int x, int y, int channel) {
        const bool inside = x >= kX && x < kX + kWidth && y >= kY && y < kY + kHeight;
        const int from = c.from[channel];
        const bool opaque = from == -2 || (internal == GL_RGB8 && channel == 3);
        return !inside || opaque ? 255 : ByteOf(x - kX, y - kY, from);
      };
      for (const bool drawn : {false, true}) {
        if (drawn) sample(GL_TEXTURE_2D, 16, 8);
        const Picture level = ReadLevel(GL_TEXTURE_2D, 0);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 16; ++x)
            for (int channel = 0; channel < 4; ++channel)
              ASSERT_EQ(level.bytes[(y * 16 + x) * 4 + channel], expected(x, y, channel))
                  << c.format << " into " << internal << (drawn ? " after a draw" : "") << " at " << x << "," << y
                  << " channel " << channel;
      }
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// The second image takes the first one's memory, and none of the first one's texels may show through.
TEST_P(Texture, AnImageDefinedAgainAtItsSizeShowsOnlyTheNewTexels) {
  constexpr int kSide = 16;
  bind(GL_TEXTURE_2D, 1);
  const std::vector<uint8_t> first(kSide * kSide * 4, 0x20), second = RowsOf(kSide, kSide, 4, kSide, 0, 0);
  for (const auto* image : {&first, &second})
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image->data());
  for (const bool drawn : {false, true}) {
    if (drawn) sample(GL_TEXTURE_2D, kSide, kSide);
    EXPECT_EQ(ReadLevel(GL_TEXTURE_2D, 0).bytes, second) << (drawn ? "after a draw" : "before a draw");
  }
}

// Images too large for the staging cache pass through staging memory that is kept for the next of their size, but
// only once the GPU has read it: two uploaded before the GPU runs each show their own texels.
TEST_P(Texture, LargeImagesUploadedInTurnShowTheirOwnTexels) {
  constexpr int kWidth = 256, kHeight = 128;
  for (uint8_t round = 0; round < 3; ++round) {
    std::array<std::array<uint8_t, 4>, 2> colors{};
    for (GLuint name = 1; name <= 2; ++name) {
      colors[name - 1] = {static_cast<uint8_t>(0x30 * name), static_cast<uint8_t>(0x40 + 0x20 * round), 0x80, 0xFF};
      std::vector<uint8_t> image(size_t{kWidth} * kHeight * 4);
      for (size_t i = 0; i < image.size(); ++i) image[i] = colors[name - 1][i % 4];
      bind(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glViewport(32 * static_cast<int>(name - 1), 0, 32, 32);
      glRectf(-1, -1, 1, 1);
      glDisable(GL_TEXTURE_2D);
    }
    const Picture picture = ReadPicture(64, 32);
    for (int half = 0; half < 2; ++half) {
      const Color shown = picture.at(32 * half + 16, 16);
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::lround(shown[c] * 255), colors[half][c]) << "round " << int{round} << ", texture " << half;
    }
  }
}

// Rows at any offset and any distance apart are drawn from the buffer by the GPU, also where they are so many that the
// GPU reads them as a run of pixels taller than the chip's largest image.
TEST_P(Texture, TakesRowsFromAnywhereInAnUnpackBuffer) {
  const struct {
    int side, height, x, y, width, rows, rowLength, offset;
  } cases[] = {{16, 8, 3, 2, 10, 3, 13, 4},
               {300, 55, 0, 0, 300, 55, 300, 0},
               {300, 200, 0, 0, 300, 200, 300, 0},
               {300, 200, 1, 3, 260, 190, 299, 8}};
  for (const auto& c : cases) {
    bind(GL_TEXTURE_2D, 1);
    define(GL_TEXTURE_2D, 0, c.side, Filled(c.side, c.height, kWhite));
    sample(GL_TEXTURE_2D, c.side, c.height);
    const std::vector<uint8_t> bytes = RowsOf(c.width, c.rows, 4, c.rowLength, 0, 0, c.offset);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
    GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, bytes.size(), bytes.data(), GL_STATIC_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, c.rowLength);
    glTexSubImage2D(GL_TEXTURE_2D, 0, c.x, c.y, c.width, c.rows, GL_RGBA, GL_UNSIGNED_BYTE,
                    reinterpret_cast<void*>(intptr_t{c.offset}));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);

    const Picture level = ReadLevel(GL_TEXTURE_2D, 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.side; ++x) {
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.rows;
        for (int channel = 0; channel < 4; ++channel)
          ASSERT_EQ(level.bytes[(y * c.side + x) * 4 + channel], inside ? ByteOf(x - c.x, y - c.y, channel) : 255)
              << c.side << " by " << c.height << " at " << x << "," << y << " channel " << channel;
      }
    }
  }
}

TEST_P(Texture, GivesItsMemoryBack) {
  const auto cycle = [&] {
    const GLuint name = 1;
    bind(GL_TEXTURE_2D, name);
    define(GL_TEXTURE_2D, 0, 16, MakeImage(16, 16));
    sample(GL_TEXTURE_2D, 16, 16);
    glDeleteTextures(1, &name);
    glFinish();
    return vekHostCounter("videoBytesInUse");
  };
  const uint64_t start = cycle();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(cycle(), start);
}

TEST_P(Texture, OutlivesItsNameWhereAnotherContextHasItBound) {
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 16, MakeImage(16, 16));

  ASSERT_TRUE(wglMakeCurrent(dc, other));
  const GLuint name = 1;
  glDeleteTextures(1, &name);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_2D, 16, 16), TexelAt));
  wglDeleteContext(other);

  // The last binding takes the object with it.
  glFinish();
  const uint64_t bound = vekHostCounter("videoBytesInUse");
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  EXPECT_LT(vekHostCounter("videoBytesInUse"), bound);
}

// A texture of the largest size is drawn; where it cannot be placed, its upload says so and leaves the texture as it
// was, and no draw reports the upload's failure later.
TEST_P(Texture, ATextureOfTheLargestSizeIsDrawnOrRefusedAtItsUpload) {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  ASSERT_GE(side, 2048);
  // Bands of a side's eighth: the colour tells which band of the texture a pixel sampled.
  const auto band = [&](int i) { return static_cast<uint8_t>(i / (side / 8) * 32 + 16); };
  std::vector<uint8_t> texels(size_t{4} * side * side);
  for (size_t y = 0; y < static_cast<size_t>(side); ++y)
    for (size_t x = 0; x < static_cast<size_t>(side); ++x) {
      uint8_t* texel = &texels[4 * (y * side + x)];
      texel[0] = band(static_cast<int>(x)), texel[1] = band(static_cast<int>(y)), texel[2] = 200, texel[3] = 255;
    }
  bind(GL_TEXTURE_2D, 1);
  define(GL_TEXTURE_2D, 0, 2, Filled(2, 2, kWhite));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  texels = {};
  const GLenum upload = glGetError();
  ASSERT_TRUE(upload == GL_NO_ERROR || upload == GL_OUT_OF_MEMORY) << upload;
  const Picture picture = sample(GL_TEXTURE_2D, 64, 64);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << side;
  if (upload == GL_OUT_OF_MEMORY) {
    EXPECT_TRUE(Shows(picture, [](int, int) { return kWhite; })) << side;
    return;
  }
  EXPECT_TRUE(Shows(picture, [&](int x, int y) {
    const auto at = [&](int p) { return band(p * side / 64 + side / 128) / 255.0f; };
    return Color{at(x), at(y), 200 / 255.0f, 1};
  })) << side;
}

TEST_P(Texture, AVolumeAsDeepAsTheLimitKeepsEverySliceThatItIsGivenOrDrawnInto) {
  GLint depth = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &depth);
  ASSERT_GE(depth, 2048);
  // Each slice tells its number; the GPU copy that the first draw makes must hold the deepest slices too.
  const auto texel = [](int z) { return std::array<uint8_t, 4>{uint8_t(z % 256), uint8_t(z / 256 * 8), 100, 255}; };
  std::vector<uint8_t> slices;
  for (int z = 0; z < depth; ++z)
    for (uint8_t byte : texel(z)) slices.push_back(byte);
  bind(GL_TEXTURE_3D, 1);
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, slices.data());
  const Picture picture = sample(GL_TEXTURE_3D, 64, 1, [](float s, float) {
    return std::array<float, 3>{0.5f, 0.5f, s};
  });
  EXPECT_TRUE(Shows(picture, [&](int x, int) {
    const auto [r, g, b, a] = texel(static_cast<int>((x + 0.5f) / 64 * depth));
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  })) << depth;

  // A framebuffer object's clear of the deepest slice changes that slice alone.
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture3DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D, 1, 0, depth - 1);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  ClearTo(kRed);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  std::copy_n(std::array<uint8_t, 4>{255, 0, 0, 255}.begin(), 4, slices.end() - 4);
  std::vector<uint8_t> back(slices.size());
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  const auto wrong = std::mismatch(back.begin(), back.end(), slices.begin()).first;
  EXPECT_EQ(wrong, back.end()) << "slice " << (wrong - back.begin()) / 4 << " of " << depth;
}

INSTANTIATE_TEST_SUITE_P(Chips, Texture, testing::ValuesIn(kChipClasses), ChipClassName);

/// Where the driver stores the textures that lose little by it in a compressed format.
class RecompressedTexture : public Texture {
 protected:
  RecompressedTexture() { options.privateSettings = "<RecompressTextures>1</RecompressTextures>"; }
};

// Whether a cube map loses little is a matter of each face: one flat face does not let the detail of another be lost.
TEST_P(RecompressedTexture, ACubeFaceOfDetailKeepsItsTexels) {
  bind(GL_TEXTURE_CUBE_MAP, 1, GL_NEAREST_MIPMAP_NEAREST);
  for (int level = 0; 32 >> level; ++level) {
    const int side = 32 >> level;
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
      define(face, level, side,
             face == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? MakeImage(side, side) : Filled(side, side, kRed));
  }
  EXPECT_TRUE(Shows(sample(GL_TEXTURE_CUBE_MAP, 32, 32, NegativeZFace), TexelAt));
  EXPECT_TRUE(IsFilled(sample(GL_TEXTURE_CUBE_MAP, 32, 32,
                              [](float s, float t) {
                                return std::array{1.0f, 1 - 2 * t, 1 - 2 * s};
                              }),
                       kRed));
}

// The setting decides by the texture that a draw samples, not by how its levels came to be: levels that the
// application gives, that GL_GENERATE_MIPMAP makes or that glGenerateMipmapEXT makes are compressed alike.
TEST_P(RecompressedTexture, EveryWayOfMakingTheLevelsIsCompressedAlike) {
  // Squares of two colours that the blocks hold only to the precision of their end points.
  const auto squares = [](int x, int y) {
    return (x / 8 + y / 8) % 2 ? Color{100 / 255.0f, 50 / 255.0f, 30 / 255.0f, 1} : Color{0.8f, 0.7f, 0.1f, 1};
  };
  const Image image = MakeImage(64, 64, squares);
  const auto base = [&](const std::function<void()>& makeLevels) {
    static GLuint name = 0;
    bind(GL_TEXTURE_2D, ++name, GL_NEAREST_MIPMAP_NEAREST);
    makeLevels();
    return sample(GL_TEXTURE_2D, 64, 64);
  };
  const Picture given = base([&] {
    for (int level = 0; 64 >> level; ++level)
      define(GL_TEXTURE_2D, level, 64 >> level, MakeImage(64 >> level, 64 >> level, [](int, int) { return kRed; }));
    define(GL_TEXTURE_2D, 0, 64, image);
  });
  ASSERT_FALSE(Shows(given, squares, 0.5f / 255)) << "the texture is not compressed";
  const Picture automatic = base([&] {
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    define(GL_TEXTURE_2D, 0, 64, image);
  });
  // Levels that the GPU drew are compressed from what it drew.
  EXPECT_TRUE(Shows(
      sample(GL_TEXTURE_2D, 16, 16), [&](int x, int y) { return squares(4 * x, 4 * y); }, 6 / 255.0f));
  const Picture generated = base([&] {
    define(GL_TEXTURE_2D, 0, 64, image);
    GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
  });
  EXPECT_TRUE(automatic == given) << "with GL_GENERATE_MIPMAP";
  EXPECT_TRUE(generated == given) << "with glGenerateMipmapEXT";
}

INSTANTIATE_TEST_SUITE_P(Chips, RecompressedTexture, testing::ValuesIn(kChipClasses), ChipClassName);

}  // namespace
}  // namespace vek::test
