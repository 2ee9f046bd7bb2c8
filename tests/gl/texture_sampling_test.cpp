// Sampler state against pixels, and random histories of a texture against a plain model of its levels.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "renderer_test.h"

namespace vek::test {
namespace {

using Coordinate = std::array<float, 3>;

Color Grey(float value) { return {value, value, value, 1}; }

/// Draws the enabled texture into the lower left of the window, with coordinates from `from` to `to`.
Picture Draw(int width, int height, Coordinate from = {0, 0, 0}, Coordinate to = {1, 1, 0}) {
  glViewport(0, 0, width, height);
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    glTexCoord3f(x ? to[0] : from[0], y ? to[1] : from[1], x ? to[2] : from[2]);
    glVertex2i(2 * x - 1, 2 * y - 1);
  }
  glEnd();
  return ReadPicture(width, height);
}

void SetFilters(GLenum target, GLenum minify, GLenum magnify = GL_NEAREST) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minify);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magnify);
}

class TextureSampling : public GlTest, public testing::WithParamInterface<const char*> {
 protected:
  TextureSampling() {
    options.adapter = GetParam();
    options.format = {WGL_ALPHA_BITS_ARB, 8};
  }

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    SetFilters(GL_TEXTURE_2D, GL_NEAREST);
  }

  static void fill(int level, int side, const Color& color) {
    const std::vector<Color> texels(side * side, color);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
};

TEST_P(TextureSampling, WrapModesChooseTheirTexels) {
  const float texels[] = {0.2f, 0.4f, 0.6f, 0.8f};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 4, 1, 0, GL_LUMINANCE, GL_FLOAT, texels);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, Color{1, 0, 0, 0}.data());
  // From s = -1.5 to 1.5, in fifths; a luminance texture's border is its red.
  const std::pair<GLenum, std::string_view> cases[] = {
      {GL_REPEAT, "341234123412"},
      {GL_MIRRORED_REPEAT, "344321123443"},
      {GL_CLAMP, "111111123444"},
      {GL_CLAMP_TO_EDGE, "111111123444"},
      {GL_CLAMP_TO_BORDER, "555555123455"},
      {GL_MIRROR_CLAMP_TO_EDGE_EXT, "444321123444"},
      {GL_MIRROR_CLAMP_TO_BORDER_EXT, "554321123455"},
  };
  for (const auto& c : cases) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, c.first);
    EXPECT_TRUE(Shows(Draw(12, 1, {-1.5f}, {1.5f, 1}), [&](int x, int) { return Grey((c.second[x] - '0') / 5.0f); }))
        << std::hex << c.first;
  }

  SetFilters(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR);
  for (const auto& [wrap, atEdge] : {std::pair{GL_CLAMP, 0.6f}, {GL_CLAMP_TO_EDGE, 0.2f}, {GL_REPEAT, 0.5f}}) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    EXPECT_TRUE(IsFilled(Draw(2, 2, {0, 0.5f}, {0, 0.5f}), Grey(atEdge))) << std::hex << wrap;
  }
}

TEST_P(TextureSampling, BiasesAndLimitsChooseTheLevel) {
  for (int level = 0; level <= 5; ++level) fill(level, 32 >> level, Grey(level / 5.0f));
  SetFilters(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  const struct {
    GLenum parameter;
    float value, restored, level;
  } cases[] = {
      {GL_TEXTURE_LOD_BIAS, 1.5f, 0, 3.5f},
      {GL_TEXTURE_LOD_BIAS, -8, 0, 0},
      {GL_TEXTURE_MIN_LOD, 4, -1000, 4},
      {GL_TEXTURE_MAX_LOD, 0.5f, 1000, 0.5f},
      {GL_TEXTURE_MAX_LEVEL, 1, 1000, 1},
      {GL_TEXTURE_BASE_LEVEL, 3, 0, 3},
      {GL_TEXTURE_BASE_LEVEL, 1, 0, 2},
      // A limit far past the last level keeps to the last level.
      {GL_TEXTURE_MIN_LOD, 1e30f, -1000, 5},
  };
  for (const auto& c : cases) {
    glTexParameterf(GL_TEXTURE_2D, c.parameter, c.value);
    EXPECT_TRUE(IsFilled(Draw(8, 8), Grey(c.level / 5), 0.02f)) << std::hex << c.parameter << " = " << c.value;
    glTexParameterf(GL_TEXTURE_2D, c.parameter, c.restored);
  }
  glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -1);
  EXPECT_TRUE(IsFilled(Draw(8, 8), Grey(0.2f), 0.02f));

  // A level of the wrong size makes the texture incomplete, which is as if it were disabled.
  glColor4fv(kGreen.data());
  fill(3, 8, kRed);
  EXPECT_TRUE(IsFilled(Draw(8, 8), kGreen));
  fill(3, 4, kRed);
  EXPECT_TRUE(IsFilled(Draw(2, 2), kRed, 0.02f));
}

void ExpectEverySliceOfAVolumeShown() {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_3D);
  SetFilters(GL_TEXTURE_3D, GL_NEAREST);
  for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
  for (const int depth : {3, 4, 5, 7}) {
    std::vector<Color> slices;
    for (int z = 0; z < depth; ++z) slices.push_back(Grey(z / (depth - 1.0f)));
    GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, depth, 0, GL_RGBA, GL_FLOAT, slices.data());
    EXPECT_TRUE(Shows(Draw(depth, 1, {0, 0, 0}, {1, 1, 1}), [&](int x, int) { return slices[x]; })) << depth;
  }
}

TEST_P(TextureSampling, EverySliceOfAVolumeShowsWhateverItsDepth) { ExpectEverySliceOfAVolumeShown(); }

/// Where the unit takes only power-of-two sizes, the driver may stretch a texture to the next one; each slice of a
/// volume then still shows where its own coordinates fall.
class StretchedTextureSampling : public TextureSampling {
 protected:
  StretchedTextureSampling() { options.privateSettings = "<SimulateNPOT>1</SimulateNPOT>"; }
};

TEST_P(StretchedTextureSampling, EverySliceOfAVolumeShowsWhateverItsDepth) { ExpectEverySliceOfAVolumeShown(); }

/// A colour that every format here holds exactly, different from its neighbours within a level and from level to
/// level: two bits of each of red, green and blue.
Color LevelTexel(int x, int y, int z, int level) {
  const int code = (x + 2 * y + 3 * z + 5 * level) % 64;
  return {(code & 3) / 3.0f, (code >> 2 & 3) / 3.0f, (code >> 4 & 3) / 3.0f, 1};
}

/// Every level of a chain is sampled where the uploads put it: with both LOD limits at the level and nearest
/// filters, each pixel shows one texel of it.
TEST_P(TextureSampling, EveryLevelOfAChainShowsItsOwnTexels) {
  struct Case {
    GLenum target;
    int width, height, depth;
    bool compressed;  ///< In blocks of one colour each, which a 5:6:5 block keeps exactly.
  };
  constexpr Case kCases[] = {
      {GL_TEXTURE_2D, 64, 8, 1, false}, {GL_TEXTURE_2D, 8, 64, 1, false},  {GL_TEXTURE_2D, 32, 16, 1, true},
      {GL_TEXTURE_3D, 16, 8, 4, false}, {GL_TEXTURE_2D, 24, 12, 1, false},
  };
  // A block's colour is its 5:6:5 endpoint widened back.
  const auto inBlock = [](const Color& c) {
    return Color{std::round(c[0] * 31) / 31, std::round(c[1] * 63) / 63, std::round(c[2] * 31) / 31, 1};
  };
  const auto blockOf = [](const Color& c) {
    const auto bits =
        static_cast<uint16_t>(std::lround(c[0] * 31) << 11 | std::lround(c[1] * 63) << 5 | std::lround(c[2] * 31));
    return std::array<uint8_t, 8>{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
  };
  glDisable(GL_TEXTURE_2D);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth
                                    << (c.compressed ? " in blocks" : ""));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(c.target, texture);
    glEnable(c.target);
    const int levels = std::bit_width(static_cast<unsigned>(std::max({c.width, c.height, c.depth})));
    for (int level = 0; level < levels; ++level) {
      const int w = std::max(c.width >> level, 1), h = std::max(c.height >> level, 1);
      const int d = std::max(c.depth >> level, 1);
      if (c.compressed) {
        std::vector<uint8_t> blocks;
        for (int by = 0; by < (h + 3) / 4; ++by)
          for (int bx = 0; bx < (w + 3) / 4; ++bx) {
            const auto block = blockOf(LevelTexel(bx, by, 0, level));
            blocks.insert(blocks.end(), block.begin(), block.end());
          }
        GL_PROC(CompressedTexImage2D)
        (c.target, level, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, w, h, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
        continue;
      }
      std::vector<Color> texels;
      for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) texels.push_back(LevelTexel(x, y, z, level));
      if (c.target == GL_TEXTURE_3D)
        GL_PROC(TexImage3D)(c.target, level, GL_RGBA8, w, h, d, 0, GL_RGBA, GL_FLOAT, texels.data());
      else
        glTexImage2D(c.target, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_FLOAT, texels.data());
    }
    SetFilters(c.target, GL_NEAREST_MIPMAP_NEAREST);
    for (int level = 0; level < levels; ++level) {
      glTexParameterf(c.target, GL_TEXTURE_MIN_LOD, static_cast<float>(level));
      glTexParameterf(c.target, GL_TEXTURE_MAX_LOD, static_cast<float>(level));
      const int w = std::max(c.width >> level, 1), h = std::max(c.height >> level, 1);
      const int d = std::max(c.depth >> level, 1);
      for (int z = 0; z < d; ++z) {
        const float r = (z + 0.5f) / static_cast<float>(d);
        const Picture picture = Draw(w, h, {0, 0, r}, {1, 1, r});
        EXPECT_TRUE(Shows(picture,
                          [&](int x, int y) {
                            return c.compressed ? inBlock(LevelTexel(x / 4, y / 4, 0, level))
                                                : LevelTexel(x, y, z, level);
                          }))
            << "level " << level << ", slice " << z;
      }
    }
    glDisable(c.target);
    glDeleteTextures(1, &texture);
  }
}

/// An image large enough that its rows are copied in pieces, on several threads, still shows each texel where it was
/// put, in the first rows, the middle and the last.
TEST_P(TextureSampling, ALargeImageShowsEachTexelInItsPlace) {
  constexpr int kWidth = 256, kHeight = 512, kView = 64;
  const auto texel = [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), 255};
  };
  std::vector<std::array<uint8_t, 4>> texels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) texels.push_back(texel(x, y));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  for (const auto& [left, bottom] : {std::pair{0, 0}, {96, 232}, {192, kHeight - kView}}) {
    const Coordinate from = {static_cast<float>(left) / kWidth, static_cast<float>(bottom) / kHeight, 0};
    const Coordinate to = {static_cast<float>(left + kView) / kWidth, static_cast<float>(bottom + kView) / kHeight, 0};
    EXPECT_TRUE(Shows(Draw(kView, kView, from, to),
                      [&](int x, int y) {
                        const std::array<uint8_t, 4> bytes = texel(left + x, bottom + y);
                        return Color{bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1};
                      }))
        << "from " << left << ", " << bottom;
  }
}

TEST_P(TextureSampling, DepthComparisonsFollowTheirFunctionAndMode) {
  const float depths[] = {0.25f, 0.75f};
  glColor4f(0, 1, 0, 1);
  for (const GLenum format : {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    for (const auto& c : {std::pair{GL_LEQUAL, "01"},
                          {GL_GEQUAL, "10"},
                          {GL_LESS, "01"},
                          {GL_GREATER, "10"},
                          {GL_EQUAL, "00"},
                          {GL_NOTEQUAL, "11"},
                          {GL_ALWAYS, "11"},
                          {GL_NEVER, "00"}}) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, c.first);
      EXPECT_TRUE(Shows(Draw(2, 1, {0, 0, 0.5f}, {1, 1, 0.5f}), [&](int x, int) { return Grey(c.second[x] - '0'); }))
          << std::hex << format << ", " << c.first;
    }
  }
  for (const GLenum comparison : {GL_NONE, GL_COMPARE_R_TO_TEXTURE}) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, comparison);
    const float value = comparison ? 0 : 0.25f;
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    EXPECT_TRUE(IsColor(Draw(2, 1).at(0, 0), {value, value, value, value})) << comparison;
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_ALPHA);
    EXPECT_TRUE(IsColor(Draw(2, 1).at(0, 0), {0, 1, 0, value})) << comparison;
  }
}

TEST_P(TextureSampling, DepthTexelsShowAsTheModeAsksInEveryStorage) {
  constexpr float kDepth = 0.25f;
  // The stencil beside the depth of a depth-stencil texel is no part of what any mode shows.
  const uint32_t packed = std::lround(kDepth * 0xFFFFFF) << 8 | 0xC8;
  constexpr std::pair<GLenum, Color> kModes[] = {{GL_LUMINANCE, {kDepth, kDepth, kDepth, 1}},
                                                 {GL_INTENSITY, {kDepth, kDepth, kDepth, kDepth}},
                                                 {GL_ALPHA, {0, 1, 0, kDepth}}};
  glColor4f(0, 1, 0, 1);
  for (const GLenum format : {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8_EXT}) {
    if (format == GL_DEPTH24_STENCIL8_EXT) {
      glTexImage2D(GL_TEXTURE_2D, 0, format, 1, 1, 0, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, &packed);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, format, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &kDepth);
    }
    for (const auto& [mode, shown] : kModes) {
      glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, mode);
      EXPECT_TRUE(IsColor(Draw(1, 1).at(0, 0), shown)) << std::hex << format << ", " << mode;
    }
  }
}

TEST_P(TextureSampling, SrgbTexelsAreDecodedButReadBackAsStored) {
  const uint8_t stored[] = {188, 0, 255, 128};
  for (const GLenum format : {GL_SRGB8_ALPHA8, GL_SLUMINANCE8_ALPHA8}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored);
    const bool grey = format == GL_SLUMINANCE8_ALPHA8;
    EXPECT_TRUE(IsFilled(Draw(1, 1), {0.503f, grey ? 0.503f : 0, grey ? 0.503f : 1, 0.502f})) << std::hex << format;
    uint8_t read[4];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(read[0], stored[0]);
  }
}

/// Float texels mix as the filters ask, also on chips whose texture units can take only the nearest of them.
TEST_P(TextureSampling, FloatTexelsAreFilteredAsAsked) {
  const Color texels[] = {{0.2f, 0.3f, 0.4f, 1}, {0.8f, 0.1f, 0.6f, 0.5f}};
  // Four pixels across the two texels: how much of the right one each shows.
  constexpr float kNearest[] = {0, 0, 1, 1}, kLinear[] = {0, 0.25f, 0.75f, 1};
  const auto shown = [&](const float* weights, bool luminance) {
    return [=](int x, int) {
      Color c;
      for (int k = 0; k < 4; ++k) c[k] = texels[0][k] + weights[x] * (texels[1][k] - texels[0][k]);
      return luminance ? Color{c[0], c[0], c[0], 1} : c;
    };
  };
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  for (const GLenum format : {GL_RGBA16F_ARB, GL_RGBA32F_ARB, GL_LUMINANCE32F_ARB}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 2, 1, 0, GL_RGBA, GL_FLOAT, texels);
    for (const GLenum filter : {GL_NEAREST, GL_LINEAR}) {
      SetFilters(GL_TEXTURE_2D, filter, filter);
      EXPECT_TRUE(Shows(Draw(4, 1), shown(filter == GL_LINEAR ? kLinear : kNearest, format == GL_LUMINANCE32F_ARB)))
          << std::hex << format << ' ' << filter;
    }
  }

  // Levels of one grey each, drawn a quarter of a level past level 1: only the mipmap filter decides.
  for (int level = 0; level < 3; ++level) {
    const std::vector<Color> grey(16 >> 2 * level, Grey(0.4f * static_cast<float>(level)));
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA32F_ARB, 4 >> level, 4 >> level, 0, GL_RGBA, GL_FLOAT, grey.data());
  }
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.25f);
  for (const auto& [filter, expected] : {std::pair{GL_NEAREST_MIPMAP_NEAREST, 0.4f}, {GL_LINEAR_MIPMAP_LINEAR, 0.5f}}) {
    SetFilters(GL_TEXTURE_2D, filter);
    EXPECT_TRUE(IsFilled(Draw(2, 2), Grey(expected), 0.02f)) << std::hex << filter;
  }
}

/// Depths that no comparison turns into a pass or a fail are filtered like any other texels, also on chips whose
/// texture units can take only the nearest of them.
TEST_P(TextureSampling, DepthTexelsWithoutAComparisonAreFilteredAsAsked) {
  const float depths[] = {0.2f, 0.8f};
  constexpr float kNearest[] = {0.2f, 0.2f, 0.8f, 0.8f}, kLinear[] = {0.2f, 0.35f, 0.65f, 0.8f};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  for (const GLenum format : {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    for (const GLenum filter : {GL_NEAREST, GL_LINEAR}) {
      SetFilters(GL_TEXTURE_2D, filter, filter);
      const float* shown = filter == GL_LINEAR ? kLinear : kNearest;
      EXPECT_TRUE(Shows(
          Draw(4, 1), [&](int x, int) { return Grey(shown[x]); }, 0.01f))
          << std::hex << format << ' ' << filter;
    }
  }
}

TEST_P(TextureSampling, AnImageWithABorderShowsItsInterior) {
  std::vector<Color> texels(6 * 6, kRed);
  for (int i = 0; i < 16; ++i) texels[6 * (i / 4 + 1) + i % 4 + 1] = Grey(i / 15.0f);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_FLOAT, texels.data());
  glTexSubImage2D(GL_TEXTURE_2D, 0, -1, -1, 2, 2, GL_RGBA, GL_FLOAT, std::vector<Color>(4, kBlue).data());
  EXPECT_TRUE(Shows(Draw(4, 4), [](int x, int y) { return x + y == 0 ? kBlue : Grey((4 * y + x) / 15.0f); }));
}

/// Beyond the edge, clamped to the border, each format shows the border colour as one of its texels: only its own
/// components, and for a depth texture a depth that a comparison reads.
TEST_P(TextureSampling, TheBorderColorShowsAsATexelOfTheFormat) {
  constexpr Color kBorder = {0.2f, 0.4f, 0.6f, 0.8f};
  // The older Vorn classes take no border colour for float texels.
  const bool floatBorders = std::string_view(GetParam()) != "44:0" && std::string_view(GetParam()) != "56:1";
  const struct {
    GLenum format;
    Color shown;  ///< With the fragment colour's alpha of 0.5 where the format has none.
    bool isFloat = false;
  } cases[] = {
      {GL_RGBA8, kBorder},
      {GL_RGB8, {0.2f, 0.4f, 0.6f, 0.5f}},
      {GL_ALPHA8, {0.5f, 0.5f, 0.5f, 0.8f}},
      {GL_LUMINANCE16, {0.2f, 0.2f, 0.2f, 0.5f}},
      {GL_INTENSITY8, {0.2f, 0.2f, 0.2f, 0.2f}},
      {GL_RGBA32F_ARB, kBorder, true},
      {GL_RGB32F_ARB, {0.2f, 0.4f, 0.6f, 0.5f}, true},
      {GL_ALPHA16F_ARB, {0.5f, 0.5f, 0.5f, 0.8f}, true},
      {GL_LUMINANCE32F_ARB, {0.2f, 0.2f, 0.2f, 0.5f}, true},
      {GL_INTENSITY16F_ARB, {0.2f, 0.2f, 0.2f, 0.2f}, true},
      {GL_LUMINANCE_ALPHA16F_ARB, {0.2f, 0.2f, 0.2f, 0.8f}, true},
  };
  glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  for (const auto& c : cases) {
    if (c.isFloat && !floatBorders) continue;
    glTexImage2D(GL_TEXTURE_2D, 0, c.format, 2, 2, 0, GL_RGBA, GL_FLOAT, std::vector<Color>(4, kRed).data());
    EXPECT_TRUE(IsFilled(Draw(2, 2, {3, 0, 0}, {3, 1, 0}), c.shown, 0.02f)) << std::hex << c.format;
  }

  // A shadow map lights what lies beyond it by a border depth of 1 and shadows it by one of 0.25. The border is
  // grey: the older Yolt chips take a 24-bit depth border from its green.
  const std::vector<float> nearer(4, 0.25f);
  for (const GLenum format : {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24}) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nearer.data());
    for (const float border : {1.0f, 0.25f}) {
      glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, Grey(border).data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
      EXPECT_TRUE(IsFilled(Draw(2, 2, {3, 0, 0.5f}, {3, 1, 0.5f}), {border, border, border, 0.5f}, 0.02f))
          << std::hex << format << " " << border;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
      EXPECT_TRUE(IsFilled(Draw(2, 2, {0, 0, 0.5f}, {1, 1, 0.5f}), {0, 0, 0, 0.5f})) << "within";
      const float lit = border == 1 ? 1.0f : 0.0f;
      EXPECT_TRUE(IsFilled(Draw(2, 2, {3, 0, 0.5f}, {3, 1, 0.5f}), {lit, lit, lit, 0.5f}))
          << std::hex << format << " compared with " << border;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  }
}

TEST_P(TextureSampling, RefusedCallsLeaveTheImageAlone) {
  fill(0, 4, kGreen);
  const std::vector<Color> red(64, kRed);
  const auto image = [&](GLenum target, int level, GLint format, int width, int height, int border = 0,
                         GLenum layout = GL_RGBA, GLenum type = GL_FLOAT) {
    glTexImage2D(target, level, format, width, height, border, layout, type, red.data());
    return glGetError();
  };
  const auto part = [&](int level, int x, int width, GLenum layout = GL_RGBA) {
    glTexSubImage2D(GL_TEXTURE_2D, level, x, 0, width, 1, layout, GL_FLOAT, red.data());
    return glGetError();
  };
  const std::pair<GLenum, GLenum> outcomes[] = {
      {image(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4), GL_INVALID_ENUM},
      {image(GL_TEXTURE_2D, -1, GL_RGBA, 4, 4), GL_INVALID_VALUE},
      {image(GL_TEXTURE_2D, 40, GL_RGBA, 4, 4), GL_INVALID_VALUE},
      {image(GL_TEXTURE_2D, 0, GL_RGBA, -4, 4), GL_INVALID_VALUE},
      {image(GL_TEXTURE_2D, 0, GL_RGBA, 1 << 30, 1 << 30), GL_INVALID_ENUM},
      {image(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 2), GL_INVALID_VALUE},
      {image(GL_TEXTURE_RECTANGLE_ARB, 1, GL_RGBA, 4, 4), GL_INVALID_VALUE},
      {image(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4), GL_INVALID_OPERATION},
      {image(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5), GL_INVALID_OPERATION},
      {part(0, 3, 2), GL_INVALID_VALUE},
      {part(0, INT32_MAX, 2), GL_INVALID_VALUE},
      {part(1, 0, 1), GL_INVALID_OPERATION},
      {part(0, 0, 1, GL_DEPTH_COMPONENT), GL_INVALID_OPERATION},
  };
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome.first, outcome.second) << "case " << &outcome - outcomes;
  EXPECT_TRUE(IsFilled(Draw(4, 4), kGreen));
}

/// Does random things to one texture, and keeps what its levels must hold. Every channel is 0 or 1, so no format
/// rounds.
class History {
 public:
  explicit History(uint32_t seed)
      : random_(seed),
        cube_(seed % 3 == 2),
        depth_(seed % 6 == 1),
        target_(cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D) {
    glGenTextures(1, &name_);
    glBindTexture(target_, name_);
    SetFilters(target_, GL_NEAREST);
    redefineAll();
  }
  ~History() { glDeleteTextures(1, &name_); }

  void step() {
    const int level = below(levels_), face = cube_ ? below(6) : 0;
    Image& image = images_[{face, level}];
    const int x = below(image.width), y = below(image.height);
    const int width = 1 + below(image.width - x), height = 1 + below(image.height - y);
    const int kind = below(9);
    SCOPED_TRACE(testing::Message() << "kind " << kind << ", face " << face << ", level " << level << " of " << width_
                                    << " x " << height_ << ", format " << std::hex << format_);
    switch (kind) {
      case 0: return below(4) ? define(face, level) : redefineAll();
      case 1:
        return glTexSubImage2D(faceTarget(face), level, x, y, width, height, layout(), GL_FLOAT,
                               packed(paint(image, x, y, width, height)).data());
      case 2:
        clear(paint(image, x, y, width, height, true)[0]);
        return glCopyTexSubImage2D(faceTarget(face), level, x, y, 0, 0, width, height);
      case 3:
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1 + depth_);
        glDrawBuffer(depth_ ? GL_NONE : GL_COLOR_ATTACHMENT0_EXT);
        glReadBuffer(GL_NONE);
        GL_PROC(FramebufferTexture2DEXT)
        (GL_FRAMEBUFFER_EXT, depth_ ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT, faceTarget(face), name_,
         level);
        if (GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) {
          glScissor(x, y, width, height);
          glEnable(GL_SCISSOR_TEST);
          clear(paint(image, x, y, width, height, true)[0]);
          glDisable(GL_SCISSOR_TEST);
        }
        return GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      case 4: return SetFilters(target_, below(2) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
      case 5: return glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, level);
      case 6: {
        if (depth_) return expectSampled();
        Picture read{image.width, image.height, std::vector<uint8_t>(4 * image.texels.size())};
        glGetTexImage(faceTarget(face), level, GL_RGBA, GL_UNSIGNED_BYTE, read.bytes.data());
        return expectShown(read, image);
      }
      default: return expectSampled();
    }
  }

 private:
  struct Image {
    int width = 0, height = 0;
    std::vector<Color> texels;
  };

  int below(int limit) { return static_cast<int>(random_() % limit); }
  GLenum faceTarget(int face) const { return cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target_; }

  GLenum layout() const { return depth_ ? GL_DEPTH_COMPONENT : GL_RGBA; }

  std::vector<float> packed(const std::vector<Color>& texels) const {
    std::vector<float> values;
    for (const Color& texel : texels) values.insert(values.end(), texel.begin(), texel.begin() + (depth_ ? 1 : 4));
    return values;
  }

  static void clear(const Color& value) {
    glClearDepth(value[0]);
    ClearTo(value, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  std::vector<Color> paint(Image& image, int x, int y, int width, int height, bool uniform = false) {
    std::vector<Color> texels(width * height);
    for (int i = 0; i < width * height; ++i) {
      const int bits = depth_ ? 8 + 7 * below(2) : below(16) | (format_ == GL_RGB8 || format_ == GL_RGB5 ? 8 : 0);
      texels[i] = uniform && i > 0
                      ? texels[0]
                      : Color{bits & 1 ? 1.0f : 0, bits & 2 ? 1.0f : 0, bits & 4 ? 1.0f : 0, bits & 8 ? 1.0f : 0};
      image.texels[(y + i / width) * image.width + x + i % width] = texels[i];
    }
    return texels;
  }

  void define(int face, int level) {
    const int width = std::max(width_ >> level, 1), height = std::max(height_ >> level, 1);
    Image& image = images_[{face, level}] = {width, height, std::vector<Color>(width * height)};
    glTexImage2D(faceTarget(face), level, format_, width, height, 0, layout(), GL_FLOAT,
                 packed(paint(image, 0, 0, width, height)).data());
  }

  void redefineAll() {
    constexpr GLenum kFormats[] = {GL_RGBA8, GL_RGBA8,  GL_RGB8,        GL_RGB5,
                                   GL_RGBA4, GL_RGBA16, GL_RGBA16F_ARB, GL_RGBA32F_ARB};
    const auto side = [&] { return below(2) ? 1 << below(7) : 1 + below(64); };
    format_ = depth_ ? GL_DEPTH_COMPONENT16 + below(3) : kFormats[below(std::size(kFormats))];
    width_ = side();
    height_ = cube_ ? width_ : side();
    levels_ = std::bit_width(static_cast<unsigned>(std::max(width_, height_)));
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    const bool smallestFirst = below(2);
    for (int i = 0; i < levels_; ++i) {
      for (int face = 0; face < (cube_ ? 6 : 1); ++face) define(face, smallestFirst ? levels_ - 1 - i : i);
    }
  }

  static void expectShown(const Picture& picture, const Image& image) {
    EXPECT_TRUE(Shows(picture, [&](int x, int y) { return image.texels[y * image.width + x]; }));
  }

  /// Of a cube, the face that looks along positive z.
  void expectSampled() {
    GLint base, filter;
    glGetTexParameteriv(target_, GL_TEXTURE_BASE_LEVEL, &base);
    glGetTexParameteriv(target_, GL_TEXTURE_MIN_FILTER, &filter);
    const int lod = below(levels_ - base), level = filter == GL_NEAREST ? base : base + lod;
    for (const GLenum limit : {GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD}) glTexParameteri(target_, limit, lod);
    SCOPED_TRACE(testing::Message() << "sampled level " << level << ", filter " << std::hex << filter);
    const Image& image = images_[{cube_ ? 4 : 0, level}];
    glEnable(target_);
    expectShown(cube_ ? Draw(image.width, image.height, {-1, 1, 1}, {1, -1, 1}) : Draw(image.width, image.height),
                image);
    glDisable(target_);
  }

  std::mt19937 random_;
  bool cube_;
  bool depth_;
  GLenum target_;
  GLuint name_ = 0;
  GLenum format_ = 0;
  int width_ = 0, height_ = 0, levels_ = 0;
  std::map<std::pair<int, int>, Image> images_;
};

TEST_P(TextureSampling, RandomHistoriesKeepEveryTexel) {
  const char* wanted = std::getenv("VEK_TEST_SEEDS");
  glDisable(GL_TEXTURE_2D);
  for (uint32_t seed = 0; seed < (wanted ? std::stoul(wanted) : 9) && !HasFailure(); ++seed) {
    History history(seed);
    for (int step = 0; step < 40 && !HasFailure(); ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
      history.step();
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    }
  }
}

/// Lookups with gradients of their own, which the texture unit turns into a level.
class GradientLookups : public TextureSampling {};

/// The level that gradients give, from its definition: the base-2 logarithm of the longer gradient in texels.
float LevelOfGradients(std::array<float, 4> gradients, float side) {
  const float across = std::hypot(gradients[0] * side, gradients[1] * side);
  const float down = std::hypot(gradients[2] * side, gradients[3] * side);
  return std::log2(std::max(across, down));
}

/// Each level of a chain holds one grey in proportion to its number, so that between two levels a trilinear lookup
/// shows the level itself. Gradients read from a varying and from a uniform must both pick the level that the test
/// computes; it is also the level that the compiler computes where it takes the lookup to an explicit level.
TEST_P(GradientLookups, TakeTheLevelThatTheirGradientsGive) {
  constexpr int kSide = 32, kLast = 5;
  for (int level = 0; level <= kLast; ++level) fill(level, kSide >> level, Grey(static_cast<float>(level) / kLast));
  SetFilters(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  glDisable(GL_TEXTURE_2D);
  const std::string vertex =
      "void main() { gl_Position = gl_Vertex;"
      "  gl_TexCoord[0] = gl_MultiTexCoord0; gl_TexCoord[1] = gl_MultiTexCoord1; }";
  const std::string lookup = "#extension GL_VEK_shader_texture_lod : require\nuniform sampler2D image; uniform vec4 g;";
  const std::pair<const char*, std::string> kReads[] = {
      {"from a varying", lookup + "void main() { gl_FragColor = texture2DGradARB(image, gl_TexCoord[0].xy,"
                                  " gl_TexCoord[1].xy, gl_TexCoord[1].zw); }"},
      {"from a uniform",
       lookup + "void main() { gl_FragColor = texture2DGradARB(image, gl_TexCoord[0].xy, g.xy, g.zw); }"},
  };
  constexpr float kTexel = 1.0f / kSide;
  constexpr std::array<float, 4> kGradients[] = {
      {kTexel, 0, 0, kTexel},               // one texel a pixel: the base level
      {2 * kTexel, 0, 0, kTexel},           // the longer one decides
      {0, 0, 0.5f * kTexel, 6 * kTexel},    // also when it is the second
      {3 * kTexel, 4 * kTexel, 0, kTexel},  // a diagonal counts its whole length
      {kTexel, kTexel, kTexel, -kTexel},    // between the first two levels
      {0.25f * kTexel, 0, 0, 0},            // magnified
      {64 * kTexel, 0, 0, 0},               // past the last level
  };
  for (const auto& [reads, fragment] : kReads) {
    const GLuint program = GL_PROC(CreateProgram)();
    ASSERT_TRUE(LinkShaders(program, vertex, fragment)) << reads;
    GL_PROC(UseProgram)(program);
    for (const auto& gradients : kGradients) {
      GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "g"), 1, gradients.data());
      GL_PROC(MultiTexCoord4fv)(GL_TEXTURE1, gradients.data());
      const float level = std::clamp(LevelOfGradients(gradients, kSide), 0.0f, static_cast<float>(kLast));
      EXPECT_TRUE(IsFilled(Draw(8, 8), Grey(level / kLast), 0.02f))
          << reads << ": gradients " << gradients[0] << ", " << gradients[1] << " and " << gradients[2] << ", "
          << gradients[3] << " give level " << level;
    }
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
  }
}

/// Textures with a border, sampled where filtering reaches it, on whichever road the tests run: the border texels
/// show, never the border colour, and never the edge of the interior alone.
class BorderedTextures : public GlTest {
 protected:
  static constexpr Color kInside = {0, 1, 0, 1}, kBorder = {1, 0, 1, 1}, kBorderColor = {0, 0, 1, 1};

  /// Level 0, and every level below it down to a single texel when `mipmapped`, each with a border of one texel.
  static void define(GLenum target, int width, int height, bool mipmapped) {
    for (int level = 0;; ++level, width = std::max(width / 2, 1), height = std::max(height / 2, 1)) {
      const int edge = target == GL_TEXTURE_1D ? 0 : 1, sides = width + 2, rows = height + 2 * edge;
      std::vector<Color> texels(sides * rows, kBorder);
      for (int y = edge; y < rows - edge; ++y)
        for (int x = 1; x < sides - 1; ++x) texels[y * sides + x] = kInside;
      if (target == GL_TEXTURE_1D)
        glTexImage1D(target, level, GL_RGBA8, sides, 1, GL_RGBA, GL_FLOAT, texels.data());
      else
        glTexImage2D(target, level, GL_RGBA8, sides, rows, 1, GL_RGBA, GL_FLOAT, texels.data());
      if (!mipmapped || (width == 1 && (height == 1 || target == GL_TEXTURE_1D))) return;
    }
  }
};

TEST_F(BorderedTextures, ShowTheirBorderWhereFilteringReachesIt) {
  struct Size {
    GLenum target;
    int width, height;
  };
  constexpr Size kSizes[] = {{GL_TEXTURE_1D, 1, 1}, {GL_TEXTURE_1D, 2, 1}, {GL_TEXTURE_1D, 4, 1},
                             {GL_TEXTURE_1D, 8, 1}, {GL_TEXTURE_2D, 1, 1}, {GL_TEXTURE_2D, 2, 2},
                             {GL_TEXTURE_2D, 4, 4}, {GL_TEXTURE_2D, 8, 2}};
  // Clamped to [0, 1], a nearest texel is one of the interior, and a linear filter weighs the edge's last texel and
  // the border alike; clamped to the border, either filter takes the border texel whole.
  const Color half = {0.5f, 0.5f, 0.5f, 1};
  struct Sampling {
    GLenum wrap, filter;
    Color shown;
  };
  const Sampling kSamplings[] = {{GL_CLAMP, GL_NEAREST, kInside},
                                 {GL_CLAMP, GL_LINEAR, half},
                                 {GL_CLAMP_TO_BORDER, GL_NEAREST, kBorder},
                                 {GL_CLAMP_TO_BORDER, GL_LINEAR, kBorder}};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  for (const auto& [target, width, height] : kSizes) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    glEnable(target);
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, kBorderColor.data());
    for (const bool mipmapped : {false, true}) {
      define(target, width, height, mipmapped);
      for (const auto& [wrap, filter, shown] : kSamplings) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
        const GLenum minify = !mipmapped            ? filter
                              : filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR
                                                    : GL_NEAREST_MIPMAP_NEAREST;
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minify);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        // Beyond either edge, with coordinates that stay put (magnified) and that run far (the smallest level).
        for (const auto& [from, to] : {std::pair{2.0f, 2.0f}, {-1.0f, -1.0f}, {2.0f, 66.0f}, {-1.0f, -65.0f}}) {
          EXPECT_TRUE(IsFilled(Draw(8, 4, {from, 0.5f, 0}, {to, 0.5f, 0}), shown, 0.02f))
              << std::hex << target << std::dec << " " << width << "x" << height << (mipmapped ? " mipmapped" : "")
              << std::hex << " wrap " << wrap << " filter " << filter << std::dec << " s " << from << " to " << to;
        }
      }
    }
    glDisable(target);
    glDeleteTextures(1, &texture);
  }
}

/// Float texels past the edge show the border colour as the base format takes it, also on a chip whose texture unit
/// keeps no border colour for them.
TEST_F(BorderedTextures, FloatTexelsShowTheBorderColorPastTheirEdge) {
  struct FloatFormat {
    GLenum format;
    Color shown;  // of the border colour below, under GL_REPLACE of a white fragment
  };
  constexpr Color kColor = {0.25f, 0.75f, 0.5f, 0.625f};
  constexpr FloatFormat kFormats[] = {{GL_RGBA32F_ARB, kColor},
                                      {GL_RGBA16F_ARB, kColor},
                                      {GL_RGB32F_ARB, {0.25f, 0.75f, 0.5f, 1}},
                                      {GL_LUMINANCE16F_ARB, {0.25f, 0.25f, 0.25f, 1}},
                                      {GL_ALPHA32F_ARB, {1, 1, 1, 0.625f}},
                                      {GL_INTENSITY16F_ARB, {0.25f, 0.25f, 0.25f, 0.25f}},
                                      {GL_LUMINANCE_ALPHA32F_ARB, {0.25f, 0.25f, 0.25f, 0.625f}}};
  const std::vector<Color> texels(16, kInside);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kColor.data());
  for (const auto& [format, shown] : kFormats) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, 4, 4, 0, GL_RGBA, GL_FLOAT, texels.data());
    for (const GLenum wrap : {GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_BORDER_EXT}) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
      EXPECT_TRUE(IsFilled(Draw(8, 4, {2, 0.5f, 0}, {2, 0.5f, 0}), shown, 0.02f))
          << std::hex << "format " << format << " wrap " << wrap;
    }
  }
}

/// A level of two texels a side and a border of one has no interior, and a texture without an interior samples
/// nothing: the unit is as if disabled.
TEST_F(BorderedTextures, WithoutAnInteriorLeaveTheColorAsItIs) {
  const std::vector<Color> texels(4, kBorder);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 1, GL_RGBA, GL_FLOAT, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glColor4fv(kRed.data());
  EXPECT_TRUE(IsFilled(Draw(8, 4, {2, 0.5f, 0}, {2, 0.5f, 0}), kRed));
}

INSTANTIATE_TEST_SUITE_P(Yolt, GradientLookups, testing::Values("70:2", "81:2"));

INSTANTIATE_TEST_SUITE_P(Yolt, TextureSampling, testing::Values("70:2", "81:2"));
INSTANTIATE_TEST_SUITE_P(Vorn, TextureSampling, testing::Values("44:0", "56:1", "60:4"));
INSTANTIATE_TEST_SUITE_P(Vorn, StretchedTextureSampling, testing::Values("44:0", "56:1", "60:4"));

/// A texture whose level k is 8 >> k texels wide, in columns of two greys of its own, so that a picture tells the
/// level and the filter apart.
float ColumnGrey(int level, int column) { return (8.0f * level + 2 + 4 * (column % 2)) / 40.0f; }

struct LevelChoiceCase {
  GLenum minify, magnify;
  float bias, minLod = -1000, maxLod = 1000;
  int baseLevel = 0, maxLevel = 1000;
  /// A unit changes filters at a level of detail of 0 even where OpenGL does at 0.5; only the software renderer
  /// is held to OpenGL there.
  bool betweenSwitchPoints = false;
};

/// What OpenGL samples at `s` where one texel of the base level covers a pixel, so that the level of detail is the
/// bias less the base level's distance from level 0.
float OpenGlSample(const LevelChoiceCase& c, float s) {
  constexpr int kLastLevel = 3;
  const float lambda = std::clamp(c.bias - static_cast<float>(c.baseLevel), c.minLod, c.maxLod);
  const bool nearestMipmaps = c.minify == GL_NEAREST_MIPMAP_NEAREST || c.minify == GL_NEAREST_MIPMAP_LINEAR;
  const float switchPoint = c.magnify == GL_LINEAR && nearestMipmaps ? 0.5f : 0;
  const auto sample = [&](int level, bool linear) {
    const int side = 8 >> level;
    const float position = s * static_cast<float>(side) - (linear ? 0.5f : 0);
    const int first = static_cast<int>(std::floor(position));
    const auto texel = [&](int i) { return ColumnGrey(level, (i % side + side) % side); };
    const float weight = linear ? position - static_cast<float>(first) : 0;
    return (1 - weight) * texel(first) + weight * texel(first + 1);
  };
  if (lambda <= switchPoint) return sample(c.baseLevel, c.magnify == GL_LINEAR);
  const bool linear =
      c.minify == GL_LINEAR || c.minify == GL_LINEAR_MIPMAP_NEAREST || c.minify == GL_LINEAR_MIPMAP_LINEAR;
  if (c.minify == GL_NEAREST || c.minify == GL_LINEAR) return sample(c.baseLevel, linear);
  const int q = std::min(kLastLevel, c.maxLevel);
  const float level = static_cast<float>(c.baseLevel) + lambda;
  if (c.minify == GL_NEAREST_MIPMAP_NEAREST || c.minify == GL_LINEAR_MIPMAP_NEAREST) {
    const int d = lambda <= 0.5f ? c.baseLevel : level > q + 0.5f ? q : static_cast<int>(std::ceil(level + 0.5f)) - 1;
    return sample(d, linear);
  }
  if (level >= static_cast<float>(q)) return sample(q, linear);
  const int d = static_cast<int>(std::floor(level));
  const float f = level - static_cast<float>(d);
  return (1 - f) * sample(d, linear) + f * sample(d + 1, linear);
}

class LevelChoice : public RendererTest {};

/// The level, and the filter that magnifies or minifies, that the bias and the limits choose. Where the limits
/// leave only one side of the switch between the filters, that side is taken whatever the level of detail.
TEST_P(LevelChoice, FollowsTheBiasTheLimitsAndTheSwitchPoint) {
  for (int level = 0; level <= 3; ++level) {
    const int side = 8 >> level;
    std::vector<Color> texels;
    for (int i = 0; i < side * side; ++i) texels.push_back(Grey(ColumnGrey(level, i % side)));
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  constexpr float e = 1.0f / 32;
  constexpr LevelChoiceCase kCases[] = {
      // Halfway between two levels the finer one is taken.
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0.5f},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0.5f + e},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.5f},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 1.5f + e},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, e},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 1.25f},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 5},
      // The level range.
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 2.5f + e, -1000, 1000, 1},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 5, -1000, 1000, 1, 2},
      // A minimum LOD beyond the maximum level still takes that level, never one after it.
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 3, 1000, 0, 2},
      {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 0, 2.5f, 1000, 0, 1},
      // A maximum LOD at or below the switch point magnifies, one above it minifies.
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 1, -1000, 0},
      {GL_NEAREST, GL_LINEAR, 1, -1000, -0.5f},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 2, -1000, 0.5f},
      {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 3, -1000, 1.0f},
      // A minimum LOD above it minifies, also in a texture without mipmaps or from a later base level.
      {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, -1, 1},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, -1, 1},
      {GL_NEAREST, GL_LINEAR, -1, 1, 1000, 1},
      // Between the two switch points.
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 0.25f, -1000, 1000, 0, 1000, true},
  };
  for (const LevelChoiceCase& c : kCases) {
    if (c.betweenSwitchPoints && GetParam().isGpu) continue;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c.minify);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, c.magnify);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, c.bias);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, c.minLod);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, c.maxLod);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.baseLevel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, c.maxLevel);
    // A quarter of a texel of level 0 to the right, where a linear filter mixes two columns.
    constexpr float kShift = 1.0f / 32;
    const Picture picture = Draw(8, 8, {kShift, 0, 0}, {1 + kShift, 1, 0});
    EXPECT_TRUE(Shows(
        picture, [&](int x, int) { return Grey(OpenGlSample(c, (x + 0.5f) / 8 + kShift)); }, 0.02f))
        << std::hex << c.minify << ", " << c.magnify << std::dec << ", bias " << c.bias << ", LOD " << c.minLod
        << " to " << c.maxLod << ", levels " << c.baseLevel << " to " << c.maxLevel;
  }
}

constexpr Renderer kLevelChoiceRenderers[] = {{"Gpu", "yolt", true},
                                              {"EarlyGpu", "70:2", true},
                                              {"Software", "yolt", false},
                                              {"VornBase", "44:0", true},
                                              {"VornUnified", "60:4", true}};
INSTANTIATE_TEST_SUITE_P(Renderers, LevelChoice, testing::ValuesIn(kLevelChoiceRenderers), RendererName);

/// Depth comparisons on every renderer, through the fixed-function texture unit and through shadow2D.
class DepthComparison : public RendererTest {};

TEST_P(DepthComparison, StoredDepthsCompareByTheirFixedPointValue) {
  // A depth k of m bits stands for k / (2^m - 1), so 0 and 1 are exact and the others lie within a step of it.
  constexpr float kDepths[] = {0, 0.25f, 0.5f, 0.75f, 1};
  constexpr GLenum kFormats[] = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24,
                                 GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_COMPONENT32};
  constexpr GLenum kFunctions[] = {GL_EQUAL, GL_LEQUAL, GL_GEQUAL};
  const auto passes = [](GLenum function, float reference, float stored) {
    return function == GL_EQUAL    ? reference == stored
           : function == GL_LEQUAL ? reference <= stored
                                   : reference >= stored;
  };
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }",
                          "uniform sampler2DShadow depths;"
                          "void main() { gl_FragColor = shadow2D(depths, gl_TexCoord[0].stp); }"));
  glViewport(0, 0, std::size(kDepths), 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  for (const GLenum format : kFormats) {
    if (format == GL_DEPTH24_STENCIL8_EXT) {
      std::array<uint32_t, std::size(kDepths)> packed;
      for (size_t i = 0; i < packed.size(); ++i) packed[i] = std::lround(kDepths[i] * 0xFFFFFF) << 8 | 0x5A;
      glTexImage2D(GL_TEXTURE_2D, 0, format, packed.size(), 1, 0, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT,
                   packed.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, format, std::size(kDepths), 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
    }
    for (const GLenum function : kFunctions) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, function);
      for (const bool shader : {false, true}) {
        GL_PROC(UseProgram)(shader ? program : 0);
        shader ? glDisable(GL_TEXTURE_2D) : glEnable(GL_TEXTURE_2D);
        for (const float reference : kDepths) {
          glBegin(GL_QUADS);
          for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            glTexCoord3f(x, 0.5f, reference);
            glVertex2i(2 * x - 1, 2 * y - 1);
          }
          glEnd();
          const Picture picture = ReadPicture(std::size(kDepths), 1);
          for (size_t x = 0; x < std::size(kDepths); ++x) {
            const float stored = kDepths[x];
            const bool exact = reference != stored || stored == 0 || stored == 1;
            if (exact) {
              EXPECT_TRUE(IsColor(Grey(picture.at(x, 0)[0]), Grey(passes(function, reference, stored))))
                  << std::hex << format << ", " << function << (shader ? ", shadow2D" : ", fixed function") << std::dec
                  << ": " << reference << " against " << stored;
            }
          }
        }
      }
    }
    // Once drawn from, the image lives on the GPU, and reads back from there.
    std::array<float, std::size(kDepths)> readBack;
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, readBack.data());
    EXPECT_EQ(readBack.front(), 0) << std::hex << format;
    EXPECT_EQ(readBack.back(), 1) << std::hex << format;
  }
  GL_PROC(DeleteProgram)(program);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DepthComparison, testing::ValuesIn(kRenderers), RendererName);

}  // namespace
}  // namespace vek::test
