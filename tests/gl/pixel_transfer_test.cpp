// Client pixels in every format and type, into textures and back, with and without the transfer state.

#include <bit>
#include <cmath>
#include <cstring>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Encoding { Unsigned, Signed, Float, Half };

/// A client type as the test decodes it by itself. Packed types list their fields in the order of the components: the
/// first lies in the highest bits, or with `reversed` in the lowest.
struct TypeRow {
  GLenum type;
  const char* name;
  int elementBytes;
  Encoding encoding;
  std::vector<int> fields;  ///< Empty where every component is one element.
  bool reversed = false;
};

const TypeRow kTypes[] = {
    {GL_UNSIGNED_BYTE, "ubyte", 1, Encoding::Unsigned, {}},
    {GL_BYTE, "byte", 1, Encoding::Signed, {}},
    {GL_UNSIGNED_SHORT, "ushort", 2, Encoding::Unsigned, {}},
    {GL_SHORT, "short", 2, Encoding::Signed, {}},
    {GL_UNSIGNED_INT, "uint", 4, Encoding::Unsigned, {}},
    {GL_INT, "int", 4, Encoding::Signed, {}},
    {GL_FLOAT, "float", 4, Encoding::Float, {}},
    {GL_HALF_FLOAT_ARB, "half", 2, Encoding::Half, {}},
    {GL_UNSIGNED_BYTE_3_3_2, "332", 1, Encoding::Unsigned, {3, 3, 2}},
    {GL_UNSIGNED_BYTE_2_3_3_REV, "233r", 1, Encoding::Unsigned, {3, 3, 2}, true},
    {GL_UNSIGNED_SHORT_5_6_5, "565", 2, Encoding::Unsigned, {5, 6, 5}},
    {GL_UNSIGNED_SHORT_5_6_5_REV, "565r", 2, Encoding::Unsigned, {5, 6, 5}, true},
    {GL_UNSIGNED_SHORT_4_4_4_4, "4444", 2, Encoding::Unsigned, {4, 4, 4, 4}},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, "4444r", 2, Encoding::Unsigned, {4, 4, 4, 4}, true},
    {GL_UNSIGNED_SHORT_5_5_5_1, "5551", 2, Encoding::Unsigned, {5, 5, 5, 1}},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, "1555r", 2, Encoding::Unsigned, {5, 5, 5, 1}, true},
    {GL_UNSIGNED_INT_8_8_8_8, "8888", 4, Encoding::Unsigned, {8, 8, 8, 8}},
    {GL_UNSIGNED_INT_8_8_8_8_REV, "8888r", 4, Encoding::Unsigned, {8, 8, 8, 8}, true},
    {GL_UNSIGNED_INT_10_10_10_2, "1010102", 4, Encoding::Unsigned, {10, 10, 10, 2}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, "2101010r", 4, Encoding::Unsigned, {10, 10, 10, 2}, true},
};

/// What a client format holds: for each component, the channel of RGBA that it is (L stands for red, green and blue).
struct FormatRow {
  GLenum format;
  const char* name;
  std::vector<char> components;
};

const FormatRow kColorFormats[] = {
    {GL_RED, "red", {'r'}},
    {GL_GREEN, "green", {'g'}},
    {GL_BLUE, "blue", {'b'}},
    {GL_ALPHA, "alpha", {'a'}},
    {GL_RGB, "rgb", {'r', 'g', 'b'}},
    {GL_BGR, "bgr", {'b', 'g', 'r'}},
    {GL_RGBA, "rgba", {'r', 'g', 'b', 'a'}},
    {GL_BGRA, "bgra", {'b', 'g', 'r', 'a'}},
    {GL_ABGR_EXT, "abgr", {'a', 'b', 'g', 'r'}},
    {GL_LUMINANCE, "luminance", {'L'}},
    {GL_LUMINANCE_ALPHA, "luminance alpha", {'L', 'a'}},
};
const FormatRow kDepthFormat = {GL_DEPTH_COMPONENT, "depth", {'r'}};

/// Packed types take as many components as they have fields, and four only in RGBA or BGRA order.
bool IsLegal(const FormatRow& format, const TypeRow& type) {
  if (type.fields.empty()) return true;
  if (type.fields.size() != format.components.size()) return false;
  return type.fields.size() == 3 ? format.format == GL_RGB : format.format == GL_RGBA || format.format == GL_BGRA;
}

float HalfValue(uint16_t bits) {
  const int exponent = (bits >> 10) & 31, mantissa = bits & 1023;
  const float magnitude = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
                          : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                           : std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
  return bits & 0x8000 ? -magnitude : magnitude;
}

constexpr float kFloats[] = {1, 0, -2.5f, 0.375f, 1e10f, -0.0f, 0.1f, 65504};
constexpr uint16_t kHalves[] = {0x3C00, 0x0000, 0xC100, 0x3555, 0x7BFF, 0x8000, 0x0001, 0x0400};
/// Depth is kept within [0, 1].
constexpr float kDepthFloats[] = {1, 0, 0.5f, 0.25f, 0.75f, 0.1f, 0.9f, 0.3f};
constexpr uint16_t kDepthHalves[] = {0x3C00, 0x0000, 0x3800, 0x3400, 0x3A00, 0x2E66, 0x3B33, 0x34CD};

/// One component of one pixel: its bits in the client's field and the value that they stand for.
struct Component {
  uint64_t bits;
  double value;
  /// What a read-back gives for it in its own type: colours below 0 come back as 0, except as floats.
  uint64_t readBits;
};

/// Covers both ends of each field, and mixed bits in between.
Component MakeComponent(const TypeRow& type, int width, int index, bool depth) {
  const uint64_t max = width == 64 ? ~0ull : (uint64_t{1} << width) - 1;
  switch (type.encoding) {
    case Encoding::Float: {
      const float value = (depth ? kDepthFloats : kFloats)[index % 8];
      return {std::bit_cast<uint32_t>(value), value, std::bit_cast<uint32_t>(value)};
    }
    case Encoding::Half: {
      const uint16_t bits = (depth ? kDepthHalves : kHalves)[index % 8];
      return {bits, HalfValue(bits), bits};
    }
    case Encoding::Unsigned:
    case Encoding::Signed: break;
  }
  uint64_t bits = index == 0   ? max
                  : index == 1 ? 0
                  : index == 2 ? 1
                               : ((index + 1) * 0x9E3779B97F4A7C15ull) >> (64 - width);
  const bool isSigned = type.encoding == Encoding::Signed;
  if (isSigned && depth) bits = index == 0 ? max >> 1 : bits & (max >> 1);
  if (!isSigned) return {bits, static_cast<double>(bits) / static_cast<double>(max), bits};
  const int64_t number = bits >> (width - 1) ? static_cast<int64_t>(bits) - static_cast<int64_t>(max) - 1 : bits;
  return {bits, (2.0 * static_cast<double>(number) + 1) / static_cast<double>(max), number < 0 ? 0 : bits};
}

/// A client image and what it holds, as the test works it out.
struct ClientImage {
  Bytes bytes;
  Bytes readBack;
  std::vector<std::vector<Component>> pixels;
};

void StoreElement(Bytes& bytes, uint64_t element, int size, bool swap) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (swap ? size - 1 - i : i);
    bytes.push_back(static_cast<uint8_t>(element >> shift));
  }
}

ClientImage MakeImage(const FormatRow& format, const TypeRow& type, int count, bool swap, bool depth) {
  ClientImage image;
  const int components = static_cast<int>(format.components.size());
  for (int p = 0; p < count; ++p) {
    std::vector<Component>& pixel = image.pixels.emplace_back();
    uint64_t packed = 0;
    int shift = 0;
    for (int c = 0; c < components; ++c) {
      const int width = type.fields.empty() ? 8 * type.elementBytes : type.fields[c];
      pixel.push_back(MakeComponent(type, width, p == 0 ? 0 : p * components + c, depth));
      if (type.fields.empty()) {
        StoreElement(image.bytes, pixel.back().bits, type.elementBytes, swap);
        StoreElement(image.readBack, pixel.back().readBits, type.elementBytes, swap);
        continue;
      }
      const int fieldShift = type.reversed ? shift : 8 * type.elementBytes - shift - width;
      packed |= pixel.back().bits << fieldShift;
      shift += width;
    }
    if (!type.fields.empty()) StoreElement(image.bytes, packed, type.elementBytes, swap);
    if (!type.fields.empty()) StoreElement(image.readBack, packed, type.elementBytes, swap);
  }
  return image;
}

/// The RGBA that a colour image is stored as: missing colours are 0 and a missing alpha is 1.
std::vector<Color> Expand(const FormatRow& format, const ClientImage& image) {
  std::vector<Color> colors;
  for (const auto& pixel : image.pixels) {
    Color color = {0, 0, 0, 1};
    for (size_t c = 0; c < pixel.size(); ++c) {
      const auto value = static_cast<float>(pixel[c].value);
      switch (format.components[c]) {
        case 'L': color[0] = color[1] = color[2] = value; break;
        case 'r': color[0] = value; break;
        case 'g': color[1] = value; break;
        case 'b': color[2] = value; break;
        case 'a': color[3] = value; break;
      }
    }
    colors.push_back(color);
  }
  return colors;
}

bool SameValue(float got, float expected) {
  if (std::isnan(expected)) return std::isnan(got);
  if (std::signbit(got) != std::signbit(expected) && (got != 0 || expected != 0)) return false;
  return std::fabs(got - expected) <= 2e-7f * std::max(1.0f, std::fabs(expected)) &&
         std::signbit(got) == std::signbit(expected);
}

/// One step of the depth that the bound texture's level holds, or 0 where it holds a float's 32 bits.
double DepthStep() {
  GLint bits = 32;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
  return bits < 32 ? 1.0 / static_cast<double>((uint64_t{1} << bits) - 1) : 0;
}

/// 32-bit integers do not survive a float exactly: they may come back as a neighbour within the float's precision.
/// A depth held in fewer bits may come back as a neighbour within two of its steps.
bool SameBytes(const Bytes& got, const Bytes& expected, const TypeRow& type, bool swap, double depthStep = 0) {
  if (got.size() != expected.size()) return false;
  const bool words = type.fields.empty() && type.elementBytes == 4;
  const bool wide = words && type.encoding != Encoding::Float;
  if (!wide && !(words && depthStep > 0)) return got == expected;
  for (size_t i = 0; i < got.size(); i += 4) {
    uint32_t a, b;
    std::memcpy(&a, &got[i], 4), std::memcpy(&b, &expected[i], 4);
    if (swap) a = __builtin_bswap32(a), b = __builtin_bswap32(b);
    if (!wide) {
      if (std::fabs(std::bit_cast<float>(a) - std::bit_cast<float>(b)) > 2 * depthStep) return false;
      continue;
    }
    if (std::min(a - b, b - a) > std::max(256.0, 2 * depthStep * 4294967296.0)) return false;
  }
  return true;
}

/// The value of component `c` of pixel `p` in a client image, read back from its bits.
double ComponentValue(const Bytes& bytes, const TypeRow& type, int components, int p, int c, bool swap) {
  const auto element = [&](size_t number) {
    uint64_t value = 0;
    for (int i = 0; i < type.elementBytes; ++i) {
      const int shift = 8 * (swap ? type.elementBytes - 1 - i : i);
      value |= uint64_t{bytes[number * type.elementBytes + i]} << shift;
    }
    return value;
  };
  uint64_t bits;
  int width;
  if (type.fields.empty()) {
    bits = element(static_cast<size_t>(p) * components + c), width = 8 * type.elementBytes;
  } else {
    int shift = 0;
    for (int k = 0; k < c; ++k) shift += type.fields[k];
    width = type.fields[c];
    if (!type.reversed) shift = 8 * type.elementBytes - shift - width;
    bits = element(p) >> shift & ((uint64_t{1} << width) - 1);
  }
  switch (type.encoding) {
    case Encoding::Float: return std::bit_cast<float>(static_cast<uint32_t>(bits));
    case Encoding::Half: return HalfValue(static_cast<uint16_t>(bits));
    case Encoding::Unsigned: return static_cast<double>(bits) / (std::ldexp(1.0, width) - 1);
    case Encoding::Signed: break;
  }
  const auto number = static_cast<double>(bits >> (width - 1) ? static_cast<int64_t>(bits) - (int64_t{1} << width)
                                                              : static_cast<int64_t>(bits));
  return 2 * number / (std::ldexp(1.0, width) - 1);
}

class PixelTransfer : public GlTest {
 protected:
  PixelTransfer() { options.format = {WGL_ALPHA_BITS_ARB, 8}; }

  void SetUp() override {
    GlTest::SetUp();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }

  static constexpr int kWidth = 3, kHeight = 2;
};

// Each image goes in with its format, type and byte order, comes out as floats that the test worked out from its bits,
// and comes out again in its own format with the same bits.
TEST_F(PixelTransfer, EveryFormatTypeAndByteOrderGoesInAndComesBackBitForBit) {
  std::vector<const FormatRow*> formats;
  for (const FormatRow& format : kColorFormats) formats.push_back(&format);
  formats.push_back(&kDepthFormat);
  for (const FormatRow* format : formats) {
    const bool depth = format == &kDepthFormat;
    for (const TypeRow& type : kTypes) {
      if (!IsLegal(*format, type) || (depth && !type.fields.empty())) continue;
      for (const bool swap : {false, true}) {
        const std::string name = std::string(format->name) + " " + type.name + (swap ? " swapped" : "");
        const ClientImage image = MakeImage(*format, type, kWidth * kHeight, swap, depth);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, swap);
        glTexImage2D(GL_TEXTURE_2D, 0, depth ? GL_DEPTH_COMPONENT32 : GL_RGBA32F_ARB, kWidth, kHeight, 0,
                     format->format, type.type, image.bytes.data());
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << name;

        if (depth) {
          std::vector<float> got(kWidth * kHeight);
          glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, got.data());
          for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(SameValue(got[i], static_cast<float>(image.pixels[i][0].value))) << name << " " << i;
        } else {
          std::vector<Color> got(kWidth * kHeight);
          glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, got.data());
          const std::vector<Color> expected = Expand(*format, image);
          for (size_t i = 0; i < got.size(); ++i) {
            for (int c = 0; c < 4; ++c)
              EXPECT_TRUE(SameValue(got[i][c], expected[i][c]))
                  << name << " pixel " << i << " channel " << c << ": " << got[i][c] << " for " << expected[i][c];
          }
        }

        // Half floats are taken in but never given out.
        glPixelStorei(GL_PACK_SWAP_BYTES, swap);
        Bytes back(image.bytes.size() + 4, 0xA5);
        glGetTexImage(GL_TEXTURE_2D, 0, format->format, type.type, back.data());
        glPixelStorei(GL_PACK_SWAP_BYTES, false);
        if (type.encoding == Encoding::Half) {
          EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM}) << name;
          back.assign(image.readBack.begin(), image.readBack.end()), back.resize(image.readBack.size() + 4, 0xA5);
        }
        EXPECT_TRUE(std::all_of(back.end() - 4, back.end(), [](uint8_t b) { return b == 0xA5; })) << name;
        back.resize(image.readBack.size());
        EXPECT_TRUE(SameBytes(back, image.readBack, type, swap, depth ? DepthStep() : 0))
            << name << ": " << testing::PrintToString(back) << " for " << testing::PrintToString(image.readBack);
      }
    }
  }
}

void SetMap(GLenum map, std::vector<float> values) {
  glPixelMapfv(map, static_cast<GLsizei>(values.size()), values.data());
}

// Uploads go through the transfer state; texture read-backs do not, so the stored texels show what it did.
TEST_F(PixelTransfer, TransferOperationsGiveTheValuesWorkedOutByHand) {
  const uint8_t color[] = {200, 100, 200, 255};
  const struct {
    const char* name;
    std::function<void()> set;
    GLenum format;
    GLenum type;
    std::vector<uint8_t> pixel;
    std::array<int, 4> expected;
  } kCases[] = {
      {"scale and bias, clamped",
       [] {
         glPixelTransferf(GL_RED_SCALE, 0.5f), glPixelTransferf(GL_GREEN_BIAS, 0.25f);
         glPixelTransferf(GL_BLUE_SCALE, 2), glPixelTransferf(GL_ALPHA_BIAS, -0.25f);
       },
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {color, color + 4},
       {100, 164, 255, 191}},
      // Red 200/255 picks entry 2 of 4, green 100/255 entry 0 of 2; blue and alpha keep the maps of size 1.
      {"colour maps",
       [] {
         glPixelTransferi(GL_MAP_COLOR, true);
         SetMap(GL_PIXEL_MAP_R_TO_R, {1, 0.2f, 0.4f, 0.8f}), SetMap(GL_PIXEL_MAP_G_TO_G, {0.2f, 1});
       },
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {color, color + 4},
       {102, 51, 0, 0}},
      {"scale and bias before the maps",
       [] {
         glPixelTransferi(GL_MAP_COLOR, true), glPixelTransferf(GL_RED_SCALE, 0.125f);
         SetMap(GL_PIXEL_MAP_R_TO_R, {1, 0.2f, 0.4f, 0.8f}), SetMap(GL_PIXEL_MAP_A_TO_A, {0.6f, 0.4f});
       },
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {color, color + 4},
       {255, 0, 0, 102}},
      // Index 2 becomes 2 * 2 + 3 = 7, and the maps of 16 entries give its colour.
      {"index shift and offset",
       [] {
         glPixelTransferi(GL_INDEX_SHIFT, 1), glPixelTransferi(GL_INDEX_OFFSET, 3);
         std::vector<float> ramp(16);
         for (int i = 0; i < 16; ++i) ramp[i] = i / 15.0f;
         SetMap(GL_PIXEL_MAP_I_TO_R, ramp), SetMap(GL_PIXEL_MAP_I_TO_G, std::vector(16, 0.2f));
         SetMap(GL_PIXEL_MAP_I_TO_B, std::vector(ramp.rbegin(), ramp.rend())), SetMap(GL_PIXEL_MAP_I_TO_A, ramp);
       },
       GL_COLOR_INDEX,
       GL_UNSIGNED_BYTE,
       {2},
       {119, 51, 136, 119}},
      // A negative shift moves right; the index wraps into the map's size: (37 >> 2) - 1 = 8, then 8 & 3 = 0.
      {"negative shift into a small map",
       [] {
         glPixelTransferi(GL_INDEX_SHIFT, -2), glPixelTransferi(GL_INDEX_OFFSET, -1);
         SetMap(GL_PIXEL_MAP_I_TO_R, {0.6f, 0, 0, 0}), SetMap(GL_PIXEL_MAP_I_TO_G, {0.4f, 1, 1, 1});
       },
       GL_COLOR_INDEX,
       GL_UNSIGNED_BYTE,
       {37},
       {153, 102, 0, 0}},
  };
  for (const auto& c : kCases) {
    glPushAttrib(GL_PIXEL_MODE_BIT);
    for (const GLenum map : {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B, GL_PIXEL_MAP_A_TO_A,
                             GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A})
      SetMap(map, {0});
    c.set();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, c.format, c.type, c.pixel.data());
    uint8_t got[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got);
    glPopAttrib();
    EXPECT_EQ((std::array<int, 4>{got[0], got[1], got[2], got[3]}), c.expected) << c.name;
  }

  // Depth is scaled, biased and clamped to [0, 1].
  glPixelTransferf(GL_DEPTH_SCALE, 0.5f), glPixelTransferf(GL_DEPTH_BIAS, 0.375f);
  const float depths[] = {1, 0.25f, 0}, expectedDepths[] = {0.875f, 0.5f, 0.375f};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32, 3, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  glPixelTransferf(GL_DEPTH_BIAS, 0.75f);
  float gotDepths[3] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, gotDepths);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gotDepths[i], expectedDepths[i], DepthStep()) << i;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32, 3, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, gotDepths);
  constexpr float kBiasedMore[] = {1, 0.875f, 0.75f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gotDepths[i], kBiasedMore[i], DepthStep()) << i;
}

// Stencil indexes are shifted, offset and mapped on the way in, through a map of four entries.
TEST_F(PixelTransfer, TheStencilMapTakesTheShiftedIndex) {
  glViewport(0, 0, options.width, options.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, options.width, 0, options.height, -1, 1);
  glRasterPos2i(2, 3);
  glClear(GL_STENCIL_BUFFER_BIT);
  const uint8_t stencils[] = {1, 2, 3, 200};
  glPixelTransferi(GL_INDEX_SHIFT, 1), glPixelTransferi(GL_INDEX_OFFSET, -1);
  glPixelTransferi(GL_MAP_STENCIL, true);
  SetMap(GL_PIXEL_MAP_S_TO_S, {7, 9, 200, 33});
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencils);
  // 1 -> 1 -> 9, 2 -> 3 -> 33, 3 -> 5 -> entry 1, 200 -> 399 -> entry 3.
  glPixelTransferi(GL_INDEX_SHIFT, 0), glPixelTransferi(GL_INDEX_OFFSET, 0), glPixelTransferi(GL_MAP_STENCIL, false);
  uint8_t got[6] = {};
  PresentBeforeTheFirstRead();
  glReadPixels(1, 3, 6, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, got);
  EXPECT_EQ(std::vector(got, got + 6), (std::vector<uint8_t>{0, 9, 33, 9, 33, 0}));
}

// The window holds three colours side by side; each read gives them in the client's format within a step of its type,
// or of 16 bits, more than the window holds. Luminance is the sum of the colours.
TEST_F(PixelTransfer, EveryFormatAndTypeReadsTheWindow) {
  const Color kColors[] = {
      {1, 0, 100 / 255.0f, 200 / 255.0f}, {50 / 255.0f, 1, 0, 1}, {0, 128 / 255.0f, 20 / 255.0f, 0}};
  glEnable(GL_SCISSOR_TEST);
  for (int x = 0; x < 3; ++x) glScissor(1 + x, 1, 1, 2), ClearTo(kColors[x]);
  glDisable(GL_SCISSOR_TEST);
  for (const FormatRow& format : kColorFormats) {
    const int components = static_cast<int>(format.components.size());
    for (const TypeRow& type : kTypes) {
      if (!IsLegal(format, type) || type.encoding == Encoding::Half) continue;
      for (const bool swap : {false, true}) {
        const std::string name = std::string(format.name) + " " + type.name + (swap ? " swapped" : "");
        glPixelStorei(GL_PACK_SWAP_BYTES, swap);
        const size_t size = 6 * (type.fields.empty() ? components : 1) * type.elementBytes;
        Bytes got(size + 4, 0xA5);
        PresentBeforeTheFirstRead();
        glReadPixels(1, 1, 3, 2, format.format, type.type, got.data());
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << name;
        EXPECT_TRUE(std::all_of(got.end() - 4, got.end(), [](uint8_t b) { return b == 0xA5; })) << name;
        for (int p = 0; p < 6; ++p) {
          const Color& color = kColors[p % 3];
          for (int c = 0; c < components; ++c) {
            const char channel = format.components[c];
            const float expected = channel == 'L' ? std::min(color[0] + color[1] + color[2], 1.0f)
                                                  : color[std::string_view("rgba").find(channel)];
            const int width = type.fields.empty() ? std::min(8 * type.elementBytes, 16) : type.fields[c];
            EXPECT_NEAR(ComponentValue(got, type, components, p, c, swap), expected, 1.01 / (std::ldexp(1, width) - 1))
                << name << " pixel " << p << " component " << c;
          }
        }
      }
    }
  }
  glPixelStorei(GL_PACK_SWAP_BYTES, false);

  // Depth as a fraction, stencil as an integer, in each plain type.
  glClearDepth(0.25), glClearStencil(0x5A);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  for (const TypeRow& type : kTypes) {
    if (!type.fields.empty() || type.encoding == Encoding::Half) continue;
    Bytes got(2 * type.elementBytes);
    PresentBeforeTheFirstRead();
    glReadPixels(4, 4, 2, 1, GL_DEPTH_COMPONENT, type.type, got.data());
    for (int p = 0; p < 2; ++p)
      EXPECT_NEAR(ComponentValue(got, type, 1, p, 0, false), 0.25,
                  2.02 / (std::ldexp(1, std::min(8 * type.elementBytes, 24)) - 1))
          << "depth " << type.name;
    glReadPixels(4, 4, 2, 1, GL_STENCIL_INDEX, type.type, got.data());
    uint64_t stencil = 0;
    std::memcpy(&stencil, got.data(), type.elementBytes);
    if (type.encoding == Encoding::Float)
      stencil = static_cast<uint64_t>(std::bit_cast<float>(static_cast<uint32_t>(stencil)));
    EXPECT_EQ(stencil, 0x5Au) << "stencil " << type.name;
  }
}

TEST_F(PixelTransfer, PackedTypesRefuseFormatsOfAnotherSize) {
  const uint32_t texels[4] = {};
  for (const TypeRow& type : kTypes) {
    for (const FormatRow& format : kColorFormats) {
      if (type.fields.empty() || IsLegal(format, type)) continue;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, format.format, type.type, texels);
      EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << format.name << " " << type.name;
    }
  }
}

}  // namespace
}  // namespace vek::test
