#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "behaviour/engine/engine_hook_object.h"
#include "behaviour/engine/engine_texts.h"
#include "color_template.h"
#include "config/application.h"
#include "config/settings.h"
#include "context/canvas.h"
#include "engine_game.h"
#include "platform/files.h"
#include "program/program_parameters.h"
#include "support/scratch_root.h"

namespace vek::test {

using behaviour::ScrambledText;
using config::Application;
using context::ContextRoot;
using context::Slot;

namespace {

uint32_t MaskOf(Pixel pixel) { return pixel & 0xFFFFF; }

constexpr std::string_view kLightingText = "!!ARBfp1.0\nMOV result.color, {1, 0, 0, 1};\nEND\n";
constexpr std::string_view kGreenText = "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";

/// The 256 x 4 lookup texture of the second game, from its sample points.
std::vector<uint8_t> RampImage() {
  std::vector<uint8_t> image(256 * 4 * 4, 0);
  for (const auto& [offset, value] : {std::pair{0, 6}, {64, 239}, {128, 223}, {192, 207}, {256, 191}})
    image[offset] = static_cast<uint8_t>(value);
  return image;
}

constexpr Vec4 kRampA = {256.0f, 1.0039f, 0.0f, 1.0039f};
constexpr Vec4 kRampB = {0.0039f, 0.0f, 0.0f, 0.0f};

using Quake4 = EngineGame<Application::Quake4>;

TEST_F(Quake4, TheVariantFollowsParametersAndALookupTextureAndGetsItsConstants) {
  EXPECT_EQ(std::bit_cast<uint32_t>(kRampA[1]), 0x3F807FCCu);
  EXPECT_EQ(std::bit_cast<uint32_t>(kRampB[0]), 0x3B7F9724u);
  object->referenceText = kLightingText;
  object->variants.fingerprintOption = 2;
  object->variants.build(1, ColorTemplate());
  LoadProgram(1, kLightingText);
  Gl<Slot::Enable>(GL_FRAGMENT_PROGRAM_ARB);

  // F(0) is half of F(1): bit 0. V(16) is (0, 1): bit 3. V(10) to V(15) alike: bit 4.
  Gl<Slot::ProgramEnvParameter4fARB>(GL_FRAGMENT_PROGRAM_ARB, 0, 1.0f, 2.0f, 3.0f, 0.0f);
  Gl<Slot::ProgramEnvParameter4fARB>(GL_FRAGMENT_PROGRAM_ARB, 1, 2.0f, 4.0f, 6.0f, 0.0f);
  Gl<Slot::ProgramEnvParameter4fARB>(GL_VERTEX_PROGRAM_ARB, 16, 0.0f, 1.0f, 0.0f, 0.0f);
  const uint32_t wide = object->variants.variantCount == 1024 ? 1u << 9 : 0;
  const uint32_t kindSymbol = 0x8000;
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b11001);
  // The query answers for the engine's program, and the next draw takes the variant again.
  GLint binding = 0;
  Gl<Slot::GetProgramivARB>(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &binding);
  EXPECT_EQ(binding, 1);
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b11001);

  // The lookup texture on unit 2 adds bit 8, and the variant gets its constants.
  const std::vector<uint8_t> ramp = RampImage();
  Gl<Slot::ActiveTexture>(GL_TEXTURE2);
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 5);
  Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       static_cast<const void*>(ramp.data()));
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b100011001);
  Vec4 a{}, b{};
  ASSERT_TRUE(GetProgramLocalParam(*context->programs, program::ProgramStage::Fragment, 0, a));
  ASSERT_TRUE(GetProgramLocalParam(*context->programs, program::ProgramStage::Fragment, 1, b));
  EXPECT_EQ(a, kRampA);
  EXPECT_EQ(b, kRampB);

  // Nothing tells the set of another texture on unit 2: the index stays.
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 6);
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b100011001);
  // Repeating a parameter changes nothing either; a new value does.
  Gl<Slot::ProgramEnvParameter4fARB>(GL_FRAGMENT_PROGRAM_ARB, 0, 1.0f, 2.0f, 3.0f, 0.0f);
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b100011001);
  Gl<Slot::ProgramEnvParameter4fARB>(GL_FRAGMENT_PROGRAM_ARB, 0, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(MaskOf(drawElements()), kindSymbol | wide | 0b11010);

  // Without the recognised program the application's own draws.
  LoadProgram(2, kGreenText);
  EXPECT_EQ(drawElements(), kGreen);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(Quake4, OnlyAWholeLevelZeroInClientMemoryIsRecognised) {
  const std::vector<uint8_t> ramp = RampImage();
  std::vector<uint8_t> changed = ramp;
  changed[128] ^= 1;
  const auto upload = [&](GLuint name, GLenum target, GLint level, const std::vector<uint8_t>& image) {
    const bool face = target != GL_TEXTURE_2D;
    Gl<Slot::BindTexture>(face ? GLenum{GL_TEXTURE_CUBE_MAP} : GLenum{GL_TEXTURE_2D}, name);
    // A cube map's faces are square: the same bytes as 32 by 32.
    Gl<Slot::TexImage2D>(target, level, GL_RGBA8, face ? 32 : 256, face ? 32 : 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<const void*>(image.data()));
    return object->variants.fingerprintOf(name) != nullptr;
  };
  EXPECT_TRUE(upload(1, GL_TEXTURE_2D, 0, ramp));
  EXPECT_FALSE(upload(1, GL_TEXTURE_2D, 0, changed)) << "the record goes with its contents";
  EXPECT_FALSE(upload(2, GL_TEXTURE_2D, 1, ramp));
  EXPECT_FALSE(upload(3, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, ramp));
  Gl<Slot::PixelStorei>(GL_UNPACK_ROW_LENGTH, 256);
  EXPECT_FALSE(upload(4, GL_TEXTURE_2D, 0, ramp));
  Gl<Slot::PixelStorei>(GL_UNPACK_ROW_LENGTH, 0);
  Upload(GL_PIXEL_UNPACK_BUFFER, 9, ramp);
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 5);
  Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(object->variants.fingerprintOf(5), nullptr);
  Gl<Slot::BindBuffer>(GL_PIXEL_UNPACK_BUFFER, 0);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

/// Quads from x0 to x1 over the canvas's height, from positions and coordinates as the engine's recorded passes draw
/// them. The arrays outlive the draws, which are made again when the pass is replayed.
class PassQuads {
 public:
  PassQuads() {
    Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
    Gl<Slot::EnableClientState>(GL_TEXTURE_COORD_ARRAY);
    Gl<Slot::VertexPointer>(3, GL_FLOAT, 0, static_cast<const void*>(positions_.data()));
    Gl<Slot::TexCoordPointer>(2, GL_FLOAT, 0, static_cast<const void*>(coordinates_.data()));
  }

  void draw(GLfloat x0, GLfloat x1) {
    ASSERT_LT(count_, kQuads);
    const GLfloat corners[] = {x0, 0, 0, x1, 0, 0, x1, 32, 0, x0, 32, 0};
    std::ranges::copy(corners, positions_.begin() + 12 * count_);
    const auto first = static_cast<GLushort>(4 * count_++);
    const GLushort indices[] = {first, GLushort(first + 1), GLushort(first + 2),
                                first, GLushort(first + 2), GLushort(first + 3)};
    Gl<Slot::DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, static_cast<const void*>(indices));
  }

 private:
  static constexpr size_t kQuads = 48;
  std::array<GLfloat, kQuads * 12> positions_{};
  std::array<GLfloat, kQuads * 8> coordinates_{};
  size_t count_ = 0;
};

/// Colour and depth of the canvas's pixel row at its middle.
struct Row {
  std::vector<Pixel> color;
  std::vector<GLfloat> depth;
};

Row ReadRow() {
  Row row{std::vector<Pixel>(32), std::vector<GLfloat>(32)};
  Gl<Slot::ReadPixels>(0, 16, 32, 1, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<void*>(row.color.data()));
  Gl<Slot::ReadPixels>(0, 16, 32, 1, GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<void*>(row.depth.data()));
  return row;
}

void AttachDepth() {
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, 32, 32);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2);
}

/// The state of the second game's recorded passes: blending, fixed function, every colour written, depth tested.
void BeginRecordedFrame() {
  AttachDepth();
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Gl<Slot::Enable>(GL_DEPTH_TEST);
  Gl<Slot::DepthFunc>(GL_ALWAYS);
  Gl<Slot::Enable>(GL_BLEND);
}

/// A draw that writes depth only: black, and blended to keep what is there.
void DrawDepthOnly(PassQuads& quads, GLfloat x0, GLfloat x1) {
  Gl<Slot::Color4f>(0, 0, 0, 1);
  Gl<Slot::BlendFunc>(GL_ZERO, GL_ONE);
  quads.draw(x0, x1);
}

/// Depth 0 of the canvas's projection, at the window depth that the range gives it.
constexpr GLfloat kMiddle = 0.5f;
constexpr GLfloat AtFarEnd(GLfloat depth) { return 0.999f + depth * 0.001f; }

TEST_F(Quake4, DrawsAfterAColorClearAreMadeByTheReplayOnly) {
  BeginRecordedFrame();
  PassQuads quads;
  DrawDepthOnly(quads, 0, 16);
  Gl<Slot::Color4f>(1, 0, 0, 1);
  Gl<Slot::BlendFunc>(GL_ONE, GL_ONE);
  quads.draw(16, 32);
  Gl<Slot::Color4f>(0, 1, 0, 1);
  Row row = ReadRow();
  EXPECT_EQ(row.color[24], kBlack) << "recorded, not drawn";
  EXPECT_EQ(row.depth[8], 1.0f);

  // The flush draws them, each with the state that it was recorded with, and puts the state back.
  Gl<Slot::Flush>();
  row = ReadRow();
  EXPECT_EQ(row.color[8], kBlack);
  EXPECT_EQ(row.color[24], kRed);
  EXPECT_NEAR(row.depth[8], kMiddle, 1e-5);
  GLfloat color[4] = {};
  Gl<Slot::GetFloatv>(GL_CURRENT_COLOR, color);
  EXPECT_EQ(color[1], 1.0f);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(Quake4, TheReplayAtTheEndOfABlendedPassMovesTheDepthOfAllButTheBlendedDraws) {
  BeginRecordedFrame();
  PassQuads quads;
  DrawDepthOnly(quads, 0, 10);
  // A pass that only darkens is drawn at once and leads to the blended pass.
  Gl<Slot::Color4f>(1, 1, 1, 1);
  Gl<Slot::BlendFunc>(GL_ZERO, GL_SRC_COLOR);
  quads.draw(0, 1);
  Gl<Slot::Color4f>(1, 0, 0, 1);
  Gl<Slot::BlendFunc>(GL_ONE, GL_ONE);
  quads.draw(10, 20);
  EXPECT_EQ(ReadRow().color[15], kBlack);
  // The first draw without blending ends the pass: it is recorded too, and all are drawn.
  Gl<Slot::Disable>(GL_BLEND);
  Gl<Slot::Color4f>(0, 1, 0, 1);
  quads.draw(20, 32);
  const Row row = ReadRow();
  EXPECT_EQ(row.color[5], kBlack);
  EXPECT_EQ(row.color[15], kRed);
  EXPECT_EQ(row.color[25], kGreen);
  EXPECT_NEAR(row.depth[5], AtFarEnd(kMiddle), 1e-5);
  EXPECT_NEAR(row.depth[15], kMiddle, 1e-5);
  EXPECT_NEAR(row.depth[25], AtFarEnd(kMiddle), 1e-5);
  GLfloat range[2] = {};
  Gl<Slot::GetFloatv>(GL_DEPTH_RANGE, range);
  EXPECT_EQ(range[0], 0.0f);
  EXPECT_EQ(range[1], 1.0f);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(Quake4, TheFortyFirstRecordedDrawOfAFrameIsDrawnAtOnce) {
  BeginRecordedFrame();
  PassQuads quads;
  DrawDepthOnly(quads, 0, 16);
  Gl<Slot::BlendFunc>(GL_ONE, GL_ONE);
  Gl<Slot::Color4f>(0.0625f, 0, 0, 1);
  for (int i = 2; i <= 40; ++i) quads.draw(0, 16);
  EXPECT_EQ(ReadRow().color[8], kBlack);
  Gl<Slot::Color4f>(0, 1, 0, 1);
  quads.draw(16, 32);
  EXPECT_EQ(ReadRow().color[24], kGreen);
  EXPECT_EQ(ReadRow().color[8], kBlack);
  Gl<Slot::Flush>();
  EXPECT_EQ(ReadRow().color[8], kRed);
}

using Doom3 = EngineGame<Application::Doom3>;

TEST_F(Doom3, CommandHooks) {
  // The clear colour's alpha is always 0.
  Gl<Slot::ClearColor>(0.0f, 0.0f, 1.0f, 1.0f);
  takeImage();
  EXPECT_EQ(takeImage()[0], 0x00FF0000u);

  // A bind reaches the hardware only at the engine's next draw.
  LoadProgram(1, kLightingText);
  LoadProgram(2, kGreenText);
  Gl<Slot::Enable>(GL_FRAGMENT_PROGRAM_ARB);
  Gl<Slot::BindProgramARB>(GL_FRAGMENT_PROGRAM_ARB, 1);
  EXPECT_EQ(drawRect() | 0xFF000000, kGreen);
  EXPECT_EQ(drawElements() | 0xFF000000, kRed);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

/// What the test expects of a packed normal, from the formula of the engine's format.
uint32_t ExpectedNormal(const uint8_t* texel) {
  uint32_t word = 3u << 30;
  for (int c = 0; c < 3; ++c) {
    const auto value = static_cast<int64_t>(std::floor((texel[c] * 2.0 / 255.0 - 1.0) * 511.0 + 0.5));
    word |= (static_cast<uint32_t>(value) & 0x3FF) << (10 * c);
  }
  return word;
}

/// A 10-bit field of a packed normal, from -1 to 1.
double SignedField(uint32_t word, int c) {
  const auto field = static_cast<int>(word >> (10 * c) & 0x3FF);
  return (field >= 512 ? field - 1024 : field) / 511.0;
}

/// Six faces of normals, each of one colour, drawn through a program that shows a normal n as (n + 1) / 2: each face
/// samples as the signed normals of its bytes.
template <class Draw>
void ExpectNormalsSampledSigned(Draw drawElements) {
  constexpr std::string_view kShowNormal =
      "!!ARBfp1.0\nTEMP n;\nTEX n, fragment.texcoord[0], texture[0], CUBE;\nMAD result.color, n, 0.5, 0.5;\nEND\n";
  const struct {
    GLenum face;
    std::array<GLfloat, 3> direction;
    std::array<uint8_t, 4> bytes;
  } kFaces[] = {
      {GL_TEXTURE_CUBE_MAP_POSITIVE_X, {1, 0, 0}, {255, 0, 128, 0}},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, {-1, 0, 0}, {1, 255, 64, 0}},
      {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, {0, 1, 0}, {128, 200, 30, 0}},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, {0, -1, 0}, {200, 30, 255, 0}},
      {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, {0, 0, 1}, {64, 128, 1, 0}},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, {0, 0, -1}, {30, 64, 200, 0}},
  };
  Gl<Slot::BindTexture>(GL_TEXTURE_CUBE_MAP, 40);
  Gl<Slot::TexParameteri>(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  Gl<Slot::TexParameteri>(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  for (const auto& face : kFaces) {
    std::vector<std::array<uint8_t, 4>> texels(32 * 32, face.bytes);
    Gl<Slot::TexImage2D>(face.face, 0, GL_RGB8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<const void*>(texels.data()));
  }
  Gl<Slot::BindProgramARB>(GL_FRAGMENT_PROGRAM_ARB, 41);
  Gl<Slot::ProgramStringARB>(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kShowNormal.size()),
                             kShowNormal.data());
  Gl<Slot::Enable>(GL_FRAGMENT_PROGRAM_ARB);
  for (const auto& face : kFaces) {
    Gl<Slot::MultiTexCoord3fv>(GLenum{GL_TEXTURE0}, face.direction.data());
    const Pixel pixel = drawElements();
    const uint32_t word = ExpectedNormal(face.bytes.data());
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(static_cast<int>(pixel >> (8 * c) & 0xFF), (SignedField(word, c) + 1) / 2 * 255, 2.0)
          << "face " << std::hex << face.face << std::dec << ", channel " << c;
  }
  Gl<Slot::Disable>(GL_FRAGMENT_PROGRAM_ARB);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

/// A face of a cube map as the engine gives its normals: RGBA bytes for an RGB8 texture, 32 wide and square.
void ExpectCubeNormalsPacked(const behaviour::EngineHookObject& object) {
  for (const int width : {32, 64}) {
    const int height = width;
    std::vector<uint8_t> face(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < face.size(); ++i) face[i] = static_cast<uint8_t>(i * 37 + 11);
    face[0] = 255, face[1] = 0;
    Gl<Slot::BindTexture>(GL_TEXTURE_CUBE_MAP, width);
    Gl<Slot::TexImage2D>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<const void*>(face.data()));
    if (width == 32) {
      std::vector<std::array<float, 4>> normals(static_cast<size_t>(width) * height);
      Gl<Slot::GetTexImage>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA, GL_FLOAT, static_cast<void*>(normals.data()));
      EXPECT_EQ(ExpectedNormal(face.data()) & 0xFFFFF, 0x201u << 10 | 0x1FFu);
      for (size_t i = 0; i < normals.size(); ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(normals[i][c], SignedField(ExpectedNormal(&face[4 * i]), c), 0.003) << "texel " << i;
      EXPECT_TRUE(object.variants.isConverted(width));
    } else {
      std::vector<uint8_t> texels(face.size());
      Gl<Slot::GetTexImage>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            static_cast<void*>(texels.data()));
      for (size_t i = 0; i < face.size(); i += 4)
        ASSERT_EQ(std::vector(texels.begin() + i, texels.begin() + i + 3),
                  std::vector(face.begin() + i, face.begin() + i + 3))
            << "texel " << i / 4;
      EXPECT_FALSE(object.variants.isConverted(width));
    }
  }
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

/// The screen copied into one texel of a white texture; true when the texel took the screen's colour.
bool CopiesOnePixel() {
  const std::vector<uint32_t> white(16, 0xFFFFFFFF);
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 7);
  Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       static_cast<const void*>(white.data()));
  Gl<Slot::ClearColor>(1.0f, 0.0f, 0.0f, 1.0f);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
  Gl<Slot::CopyTexSubImage2D>(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
  std::vector<uint32_t> texels(16);
  Gl<Slot::GetTexImage>(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<void*>(texels.data()));
  EXPECT_EQ(texels[1], 0xFFFFFFFFu);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
  return (texels[0] & 0xFFFFFF) == 0x0000FF;
}

using Prey = EngineGame<Application::Prey>;

TEST_F(Doom3, CubeNormalsArePackedAndOnePixelCopiesAreNotMade) {
  ExpectCubeNormalsPacked(*object);
  ExpectNormalsSampledSigned([&] { return drawElements(); });
  EXPECT_FALSE(CopiesOnePixel());
}
TEST_F(Quake4, CubeNormalsArePackedAndOnePixelCopiesAreMade) {
  ExpectCubeNormalsPacked(*object);
  ExpectNormalsSampledSigned([&] { return drawElements(); });
  EXPECT_TRUE(CopiesOnePixel());
}
TEST_F(Prey, CubeNormalsArePackedAndOnePixelCopiesAreMade) {
  ExpectCubeNormalsPacked(*object);
  ExpectNormalsSampledSigned([&] { return drawElements(); });
  EXPECT_TRUE(CopiesOnePixel());
}

TEST_F(Doom3, FacesThatAreNotNormalsKeepTheirBytes) {
  for (const uint8_t first : {0, 2, 4, 12, 17}) {
    const std::vector<uint8_t> face(32 * 4 * 4, first);
    Gl<Slot::BindTexture>(GL_TEXTURE_CUBE_MAP, 1);
    Gl<Slot::TexImage2D>(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGB8, 32, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<const void*>(face.data()));
    EXPECT_FALSE(object->variants.isConverted(1)) << int(first);
  }
}

constinit ScrambledText kNear = "!!ARBfp1.0\nMOV t, c;\nMUL r, localNormal.x, localNormal.a;\nEND\n";
constinit ScrambledText kFar = "!!ARBfp1.0\nMAD_SAT longName1, localNormal.x, localNormal.a;\nEND\n";
constinit ScrambledText kNone = "!!ARBfp1.0\nMUL r, localNormal.y, localNormal.a;\nEND\n";
constinit ScrambledText kTwice = "!!ARBfp1.0\nMMUL r, localNormal.x, localNormal.a;\nEND\n";

TEST(EngineTexts, TheSwizzleBeforeTheMarkerIsCommentedOutOnce) {
  // The library's bytes as they were built, whatever an earlier run in this process patched.
  auto near = kNear;
  auto far = kFar;
  auto none = kNone;
  auto twice = kTwice;
  const std::span<char> swizzleTexts[] = {near.span(), far.span(), none.span(), twice.span()};
  behaviour::SwizzledTexts texts(swizzleTexts);
  EXPECT_TRUE(texts.patch());
  EXPECT_TRUE(texts.patch());
  EXPECT_EQ(texts.table().plain(0), "!!ARBfp1.0\nMOV t, c;\n#UL r, localNormal.x, localNormal.a;\nEND\n");
  EXPECT_EQ(texts.table().plain(1), "!!ARBfp1.0\nMAD_SAT longName1, localNormal.x, localNormal.a;\nEND\n");
  EXPECT_EQ(texts.table().plain(2), "!!ARBfp1.0\nMUL r, localNormal.y, localNormal.a;\nEND\n");
  // A second edit would have reached the other 'M'.
  EXPECT_EQ(texts.table().plain(3), "!!ARBfp1.0\nM#UL r, localNormal.x, localNormal.a;\nEND\n");
}

TEST_F(Doom3, TheCompressedRampIsRecognisedInClientMemoryOnly) {
  std::vector<uint8_t> blocks(256 / 4 * 4 / 4 * 16, 0);
  for (const auto& [offset, value] : {std::pair{0, 240}, {32, 239}, {64, 238}, {96, 238}, {128, 221}})
    blocks[offset] = static_cast<uint8_t>(value);
  const auto upload = [&](GLuint name) {
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, name);
    Gl<Slot::CompressedTexImage2D>(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 256, 4, 0,
                                   GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
    return object->variants.fingerprintOf(name);
  };
  const behaviour::FingerprintRecord* record = upload(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->constantA, kRampA);
  EXPECT_EQ(record->constantB, kRampB);
  Upload(GL_PIXEL_UNPACK_BUFFER, 9, blocks);
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 2);
  Gl<Slot::CompressedTexImage2D>(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 256, 4, 0, GLsizei(blocks.size()),
                                 nullptr);
  EXPECT_EQ(object->variants.fingerprintOf(2), nullptr);
  Gl<Slot::BindBuffer>(GL_PIXEL_UNPACK_BUFFER, 0);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(Doom3, AScreenCopyIsSampledThroughTheScaledMatrixForTheDrawOnly) {
  // Red on the left, green on the right; the engine's coordinates were made for a texture twice the copy's size.
  constexpr uint32_t kTexels[] = {kRed, kGreen};
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 3);
  Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       static_cast<const void*>(kTexels));
  Gl<Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  Gl<Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  Gl<Slot::TexEnvi>(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  Gl<Slot::Enable>(GL_TEXTURE_2D);
  static constexpr GLfloat kCoords[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
  Gl<Slot::EnableClientState>(GL_TEXTURE_COORD_ARRAY);
  Gl<Slot::TexCoordPointer>(2, GL_FLOAT, 0, static_cast<const void*>(kCoords));
  EXPECT_EQ(drawElements() | 0xFF000000, kRed);

  object->screenCopy = {
      .scaling = true, .previousWidth = 64, .previousHeight = 64, .copyWidth = 32, .copyHeight = 32, .texture = 3};
  EXPECT_EQ(drawElements() | 0xFF000000, kGreen);
  GLfloat matrix[16] = {};
  Gl<Slot::GetFloatv>(GL_TEXTURE_MATRIX, matrix);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  GLint mode = 0;
  Gl<Slot::GetIntegerv>(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  // Other draws, and a copy of no size, are not scaled.
  Gl<Slot::TexCoord2f>(0.3f, 0.3f);
  EXPECT_EQ(drawRect() | 0xFF000000, kRed);
  object->screenCopy.copyWidth = object->screenCopy.copyHeight = 0;
  EXPECT_EQ(drawElements() | 0xFF000000, kRed);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

/// A quad over the canvas at depth `z` of the canvas's projection (larger is nearer), drawn by the engine's hook.
void DrawQuadAt(GLfloat z) {
  constexpr GLfloat kSide = 32;
  const GLfloat quad[] = {0, 0, z, kSide, 0, z, kSide, kSide, z, 0, kSide, z};
  static constexpr GLushort kIndices[] = {0, 1, 2, 0, 2, 3};
  Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
  Gl<Slot::VertexPointer>(3, GL_FLOAT, 0, static_cast<const void*>(quad));
  Gl<Slot::DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, static_cast<const void*>(kIndices));
  Gl<Slot::Finish>();
}

std::string ReadLog() {
  const std::optional<std::string> text = platform::ReadFile(*platform::HostPath("c:/occluded_objects.txt"));
  return text.value_or("(no log)");
}

TEST_F(Doom3, TheOcclusionLogCountsHiddenDepthWritingDrawsPerFrame) {
  const ScratchRoot root;
  const uint32_t spare =
      std::exchange(config::CurrentSettings.TeskSpare, config::CurrentSettings.TeskSpare | config::kSpareOcclusionLog);
  // A context of its own, so that its end writes the total.
  ContextRoot& game = create();
  Use(game);
  PrepareCanvas();
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kSize, kSize);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2);
  behaviour::EngineHookObject& engine = *behaviour::EngineObject(*game.driver);
  engine.onSwap();
  ASSERT_TRUE(engine.occlusionLog);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Gl<Slot::Enable>(GL_DEPTH_TEST);

  // Seven draws that each come nearer, three behind them, and one without depth writes that gets no query. The
  // application's own query meanwhile counts the last visible draw and the first hidden one.
  GLuint query = 0;
  Gl<Slot::GenQueries>(1, &query);
  for (int i = 1; i <= 6; ++i) DrawQuadAt(0.1f * static_cast<GLfloat>(i));
  Gl<Slot::BeginQuery>(GL_SAMPLES_PASSED, query);
  DrawQuadAt(0.8f);
  DrawQuadAt(0.0f);
  Gl<Slot::EndQuery>(GL_SAMPLES_PASSED);
  DrawQuadAt(-0.5f);
  DrawQuadAt(0.75f);
  Gl<Slot::DepthMask>(GL_FALSE);
  DrawQuadAt(0.9f);
  Gl<Slot::DepthMask>(GL_TRUE);
  GLuint samples = 0;
  Gl<Slot::GetQueryObjectuiv>(query, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, GLuint{kSize * kSize});
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
  Gl<Slot::Finish>();
  EXPECT_EQ(ReadLog(), "Frame     0:     3 out of    10\n");

  // A frame whose draws all show.
  DrawQuadAt(0.95f);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
  Gl<Slot::DeleteQueries>(1, &query);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
  destroy(game);
  EXPECT_EQ(ReadLog(),
            "Frame     0:     3 out of    10\nFrame     1:     0 out of     1\nTotal number of occluded objects: 3\n");
  config::CurrentSettings.TeskSpare = spare;
}

TEST_F(Doom3, ALogClosedBeforeAnyFrameWritesATotalOfNothing) {
  const ScratchRoot root;
  root.write("c:/occluded_objects.txt", "an earlier run\n");
  const uint32_t spare =
      std::exchange(config::CurrentSettings.TeskSpare, config::CurrentSettings.TeskSpare | config::kSpareOcclusionLog);
  ContextRoot& game = create();
  Use(game);
  behaviour::EngineObject(*game.driver)->onSwap();
  EXPECT_EQ(ReadLog(), "");
  destroy(game);
  EXPECT_EQ(ReadLog(), "Total number of occluded objects: 0\n");
  config::CurrentSettings.TeskSpare = spare;
}

TEST_F(Doom3, ADarkeningDrawAfterTheBlendedOneWritesNoColorAndTheBlendedOneIsDrawnAgain) {
  BeginRecordedFrame();
  PassQuads quads;
  DrawDepthOnly(quads, 0, 32);
  Gl<Slot::Color4f>(0.25f, 0, 0, 1);
  Gl<Slot::BlendFunc>(GL_ONE, GL_ONE);
  quads.draw(0, 16);
  EXPECT_EQ(ReadRow().color[8], 0xFF000040u) << "drawn at once as well";
  Gl<Slot::Color4f>(0, 0, 0, 1);
  Gl<Slot::BlendFunc>(GL_ZERO, GL_SRC_COLOR);
  quads.draw(0, 32);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  Gl<Slot::GetBooleanv>(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], GL_FALSE);
  EXPECT_EQ(ReadRow().color[8], 0xFF000040u);
  // The next draw of another kind ends the pass, and the blended draw is made a second time.
  Gl<Slot::ColorMask>(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Gl<Slot::Disable>(GL_BLEND);
  Gl<Slot::Color4f>(0, 1, 0, 1);
  quads.draw(16, 32);
  const Row row = ReadRow();
  EXPECT_EQ(row.color[8], 0xFF000080u);
  EXPECT_EQ(row.color[24], kGreen);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

class Ordinary : public Canvas {
 protected:
  static Image DrawOrdinaryScene();
};

/// An ordinary indexed scene of each index type, from client memory and from an element buffer, as strips, fans and
/// triangles, with a depth-fail shadow volume over part of it: what the engine's games draw of it, from id 0's state.
Canvas::Image Ordinary::DrawOrdinaryScene() {
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8, 32, 32);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Occluder at the left (depth 0.25), a floor behind the whole canvas (depth 0.5), and the volume at depth 0.4.
  static constexpr GLfloat kVertices[] = {0, 0, 0.5f, 16, 0, 0.5f, 16, 32, 0.5f, 0,  32, 0.5f,  //
                                          0, 0, 0.0f, 32, 0, 0.0f, 32, 32, 0.0f, 0,  32, 0.0f,  //
                                          0, 0, 0.2f, 32, 0, 0.2f, 32, 16, 0.2f, 0,  16, 0.2f,  //
                                          0, 0, 0.9f, 32, 0, 0.9f, 0,  32, 0.9f, 32, 32, 0.9f};
  static constexpr GLubyte kOccluder[] = {0, 1, 2, 0, 2, 3};
  static constexpr GLuint kFloorStrip[] = {4, 5, 7, 6};
  static constexpr GLushort kVolumeFan[] = {8, 9, 10, 11};
  static constexpr GLuint kLightStrip[] = {12, 13, 14, 15};
  Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
  Gl<Slot::VertexPointer>(3, GL_FLOAT, 0, static_cast<const void*>(kVertices));
  Gl<Slot::Enable>(GL_DEPTH_TEST);
  Gl<Slot::Color4f>(0, 1, 0, 1);
  Gl<Slot::DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, static_cast<const void*>(kOccluder));
  Gl<Slot::Color4f>(0, 0, 1, 1);
  Gl<Slot::DrawElements>(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_INT, static_cast<const void*>(kFloorStrip));
  Gl<Slot::DrawElements>(GL_TRIANGLES, 0, GL_UNSIGNED_INT, static_cast<const void*>(kFloorStrip));

  // The volume counts where it is hidden, in both faces' operations.
  Gl<Slot::ColorMask>(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  Gl<Slot::DepthMask>(GL_FALSE);
  Gl<Slot::Enable>(GL_STENCIL_TEST);
  Gl<Slot::StencilFunc>(GL_ALWAYS, 0, 0xFF);
  Gl<Slot::StencilOpSeparate>(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
  Gl<Slot::StencilOpSeparate>(GL_BACK, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
  Gl<Slot::DepthFunc>(GL_LEQUAL);
  Upload(GL_ELEMENT_ARRAY_BUFFER, 3, std::vector<GLushort>(std::begin(kVolumeFan), std::end(kVolumeFan)));
  Gl<Slot::DrawElements>(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr));
  Gl<Slot::BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);

  // Lit over everything where the volume was not hidden.
  Gl<Slot::ColorMask>(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Gl<Slot::DepthFunc>(GL_ALWAYS);
  Gl<Slot::StencilFunc>(GL_EQUAL, 0, 0xFF);
  Gl<Slot::StencilOp>(GL_KEEP, GL_KEEP, GL_KEEP);
  Gl<Slot::Enable>(GL_BLEND);
  Gl<Slot::BlendFunc>(GL_ONE, GL_ONE);
  Gl<Slot::Color4f>(1, 0, 0, 1);
  Gl<Slot::DrawElements>(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_INT, static_cast<const void*>(kLightStrip));
  Canvas::Image image(32 * 32);
  Gl<Slot::ReadPixels>(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<void*>(image.data()));
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
  return image;
}

/// The scene as it must look: the occluder shadowed where the volume lies behind it, the floor lit everywhere.
Pixel OrdinaryScenePixel(int x, int y) {
  const bool occluder = x < 16, volume = y < 16;
  if (occluder) return volume ? kGreen : (kGreen | kRed);
  return kBlue | kRed;
}

TEST_F(Ordinary, TheEnginesGamesDrawAnIndexedSceneAsEveryOtherApplication) {
  const Image reference = DrawOrdinaryScene();
  for (int y = 0; y < 32; y += 5)
    for (int x = 0; x < 32; x += 5) ASSERT_EQ(reference[y * 32 + x], OrdinaryScenePixel(x, y)) << x << ", " << y;
  const uint32_t behaviours = std::exchange(config::CurrentSettings.BrevikAI, 1);
  for (const Application id : {Application::Doom3, Application::Quake4, Application::Prey, Application::Etqw}) {
    config::ApplicationId = id;
    ContextRoot& game = create();
    Use(game);
    PrepareCanvas();
    EXPECT_EQ(DrawOrdinaryScene(), reference) << static_cast<int>(id);
    destroy(game);
  }
  config::ApplicationId = Application::None;
  config::CurrentSettings.BrevikAI = behaviours;
}

}  // namespace
}  // namespace vek::test
