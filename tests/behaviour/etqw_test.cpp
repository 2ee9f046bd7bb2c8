/*
 * Checks how texture lookups are found in the text of an ARB fragment program, and how the game's
 * hook object uses them to draw with variants, handle clears and react to copies. AnalyseLookups
 * reads kLighting as text, while SetUpLighting loads it as a program so that drawn pixels can be
 * compared with LitColor's arithmetic. The tests read the hook object's fields directly and start
 * new frames with onSwap, so several call Finish before looking at that state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "behaviour/engine/extended_engine_object.h"
#include "context/names/object_lock.h"
#include "device/hw_context.h"
#include "engine_game.h"
#include "gl/meta/app_hook_operations.h"
#include "gl/texture/texture_back_end.h"

namespace vek::test {

using context::Slot;

namespace {

/// A lighting program of the fourth game's kind: (projection × falloff + specular / 2 + local 0) × detail.
constexpr std::string_view kLighting =
    "!!ARBfp1.0\n"
    "PARAM tint = program.local[0];\n"
    "TEMP R1, R2, R3;\n"
    "# modulate by the light projection\n"
    "TXP R1, fragment.texcoord[1], texture[1], 2D;\n"
    "MOV R3, R1;\n"
    "# modulate by the light falloff\n"
    "TEX\tR1, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL R3, R3, R1;\n"
    "# modulate by the specular map * 2\n"
    "TEX R2, fragment.texcoord[0], texture[2], 2D;\n"
    "MAD R3, R2, 0.5, R3;\n"
    "ADD R3, R3, tint;\n"
    "# detail texture\n"
    "TEMP\tDTR1, DTR2;\n"
    "TEX DTR1, fragment.texcoord[0].zwzz, texture[3], 2D;\n"
    "MAD R1, DTR1, 2, -1;\n"
    "TEX DTR2, fragment.texcoord[0], texture[3], 2D;\n"
    "MUL result.color, R3, DTR2;\n"
    "END\n";

// Only the first occurrence is replaced. A part that the text lacks makes find return npos, and
// replace then throws std::out_of_range, so a case cannot silently test the unaltered program.
std::string Replaced(std::string_view text, std::string_view part, std::string_view by) {
  std::string result(text);
  return result.replace(result.find(part), part.size(), by);
}
std::string Without(std::string_view text, std::string_view part) { return Replaced(text, part, ""); }

// A lookup that is not recognised is expected as -1 and must not disturb the others: dropping the
// falloff comment gives {-1, 1, 2, 3}, while a text cut off inside the specular lookup keeps 0 and
// 1 and loses the rest.
TEST(EtqwLookups, EachCommentedLookupGivesItsUnit) {
  const std::string fourLookups(kLighting);
  const struct {
    const char* what;
    std::string text;
    std::array<int, 4> units;  // falloff, projection, specular, detail
    int detail2;
  } kCases[] = {
      {"all four", fourLookups, {0, 1, 2, 3}, 3},
      {"the falloff on one channel", Replaced(kLighting, "TEX\tR1,", "TEX\tR1.x,"), {0, 1, 2, 3}, 3},
      {"no falloff comment", Without(kLighting, "# modulate by the light falloff\n"), {-1, 1, 2, 3}, 3},
      {"another register after the comment", Without(kLighting, "TEX R2, fragment"), {0, 1, -1, 3}, 3},
      {"a detail instruction missing", Without(kLighting, "MAD R1, DTR1, 2, -1;\n"), {0, 1, 2, -1}, -1},
      {"the text ending inside the specular lookup",
       fourLookups.substr(0, fourLookups.find("2], 2D;")),
       {0, 1, -1, -1},
       -1},
      {"a letter for a unit", Replaced(kLighting, "texture[1]", "texture[x]"), {0, -1, 2, 3}, 3},
  };
  for (const auto& c : kCases) {
    const behaviour::LookupAnalysis analysis = behaviour::AnalyseLookups(c.text);
    EXPECT_EQ(analysis.units(), c.units) << c.what;
    EXPECT_EQ(analysis.detailUnit2, c.detail2) << c.what;
  }
  // The lookup's at and end are offsets into the analysed text, with end one past the semicolon.
  const behaviour::LookupAnalysis analysis = behaviour::AnalyseLookups(fourLookups);
  EXPECT_EQ(fourLookups.substr(analysis.falloff.at, analysis.falloff.end - analysis.falloff.at),
            "TEX\tR1, fragment.texcoord[0], texture[0], 2D;");
}

using Color = std::array<uint8_t, 4>;
constexpr Color kWhiteTexels = {255, 255, 255, 255};
constexpr Color kBlackTexels = {0, 0, 0, 0};
constexpr Color kProjection = {51, 102, 153, 255};
constexpr Color kGreyFalloff = {128, 128, 128, 255};
constexpr Color kRedSpecular = {64, 0, 128, 255};
constexpr Color kDetail = {255, 204, 255, 255};
constexpr std::array<float, 4> kTint = {0.1f, 0.1f, 0.0f, 0.0f};

/// The application program's colour, by its formula, as bytes.
std::array<int, 3> LitColor(Color falloff, Color specular, std::array<float, 4> tint) {
  // White falloff, black specular and kTint give green (0.4 * 1 + 0 + 0.1) * 0.8 = 0.4, which is
  // 102, and blue (0.6 + 0 + 0) * 1, which is 153. Alpha is left out, as ExpectColor compares
  // three channels only.
  std::array<int, 3> bytes{};
  for (int c = 0; c < 3; ++c) {
    const auto unit = [&](Color color) { return color[c] / 255.0; };
    const double value = (unit(kProjection) * unit(falloff) + unit(specular) * 0.5 + tint[c]) * unit(kDetail);
    bytes[c] = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  }
  return bytes;
}

// Red is the lowest byte of a pixel, then green and blue. The tolerance of 2 leaves room for
// rounding in the 8-bit textures and the shader arithmetic.
void ExpectColor(Pixel pixel, std::array<int, 3> expected, const char* what) {
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(static_cast<int>(pixel >> (8 * c) & 0xFF), expected[c], 2) << what << ", channel " << c;
}

class Etqw : public EngineGame<config::Application::Etqw> {
 protected:
  void SetUp() override {
    EngineGame::SetUp();
    // The base SetUp comes first since this line dereferences context. A failed ASSERT here keeps
    // GoogleTest from running the test body, so the tests use extended without checking it.
    extended = behaviour::ExtendedEngineObject(*context);
    ASSERT_TRUE(extended);
  }

  /// A 2 x 2 texture of one colour on a unit, sampled as it is.
  static void Texture(GLuint name, int unit, Color texel) {
    const std::vector<Color> texels(4, texel);
    Gl<Slot::ActiveTexture>(GLenum(GL_TEXTURE0 + unit));
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, name);
    // The default minifying filter wants mipmaps, and with only level 0 uploaded the texture would
    // be incomplete.
    Gl<Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl<Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<const void*>(texels.data()));
    Gl<Slot::ActiveTexture>(GLenum{GL_TEXTURE0});
  }

  /// The game's first uploads are its white and black textures; then its lighting program and the other textures.
  void SetUpLighting(std::string_view text) {
    // Names 10 and 11 go first because the tests expect the hook to have taken them as
    // whiteTexture and blackTexture. On units 0 and 2 they are then replaced by 12 and 13, while
    // 14 and 15 stay bound on units 1 and 3 for every draw.
    Texture(10, 0, kWhiteTexels);
    Texture(11, 2, kBlackTexels);
    Texture(12, 0, kGreyFalloff);
    Texture(13, 2, kRedSpecular);
    Texture(14, 1, kProjection);
    Texture(15, 3, kDetail);
    // The detail lookup reads .zwzz of this coordinate, so z and w need values as well as x and y.
    Gl<Slot::MultiTexCoord4f>(GLenum{GL_TEXTURE0}, 0.5f, 0.5f, 0.5f, 0.5f);
    // TXP divides by the last component; with 1 there the projection is sampled at (0.5, 0.5).
    Gl<Slot::MultiTexCoord4f>(GLenum{GL_TEXTURE1}, 0.5f, 0.5f, 0.0f, 1.0f);
    LoadProgram(1, text);
    Gl<Slot::ProgramLocalParameter4fvARB>(GL_FRAGMENT_PROGRAM_ARB, 0, kTint.data());
    Gl<Slot::Enable>(GL_FRAGMENT_PROGRAM_ARB);
    Gl<Slot::Finish>();
  }

  /// Binds the falloff and specular textures, draws, and gives the pixel and the program drawn with.
  std::pair<Pixel, const program::ProgramObject*> drawWith(GLuint falloff, GLuint specular) {
    Gl<Slot::ActiveTexture>(GLenum{GL_TEXTURE0});
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, falloff);
    Gl<Slot::ActiveTexture>(GLenum{GL_TEXTURE2});
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, specular);
    Gl<Slot::ActiveTexture>(GLenum{GL_TEXTURE0});
    const Pixel pixel = drawElements();
    // Read after the draw, since the choice belongs to that draw. The tests expect null when the
    // application's own program was used.
    return {pixel, object->programs.boundVariant};
  }

  behaviour::ExtendedEngineHookObject* extended = nullptr;
};

TEST_F(Etqw, TheVariantThatTheBoundTexturesAllowDrawsTheApplicationsPixels) {
  SetUpLighting(kLighting);
  ASSERT_EQ(extended->whiteTexture, 10u);
  ASSERT_EQ(extended->blackTexture, 11u);
  const behaviour::AnalysedProgram& analysed = extended->current;
  ASSERT_TRUE(analysed.noFalloff && analysed.noSpecular && analysed.noBoth);

  // Variants are compared by address. Leaving a lookup out keeps the colour only when its texture
  // has no effect: multiplying by white or adding half of black changes nothing.
  const struct {
    const char* what;
    GLuint falloff, specular;
    Color falloffTexels, specularTexels;
    const program::ProgramObject* variant;
  } kCases[] = {
      {"white and black", 10, 11, kWhiteTexels, kBlackTexels, analysed.noBoth.get()},
      {"white alone", 10, 13, kWhiteTexels, kRedSpecular, analysed.noFalloff.get()},
      {"black alone", 12, 11, kGreyFalloff, kBlackTexels, analysed.noSpecular.get()},
      {"neither", 12, 13, kGreyFalloff, kRedSpecular, nullptr},
  };
  for (const auto& c : kCases) {
    const auto [pixel, drawnWith] = drawWith(c.falloff, c.specular);
    EXPECT_EQ(drawnWith, c.variant) << c.what;
    ExpectColor(pixel, LitColor(c.falloffTexels, c.specularTexels, kTint), c.what);
  }

  // The variants take the application program's local parameters as it changes them.
  constexpr std::array<float, 4> kBrighter = {0.5f, 0.0f, 0.25f, 0.0f};
  // With white and black bound, green becomes 0.4 * 0.8 = 0.32, or 82, and blue 0.6 + 0.25 = 0.85,
  // or 217. A variant still using the old tint would give 102 and 153.
  Gl<Slot::ProgramLocalParameter4fvARB>(GL_FRAGMENT_PROGRAM_ARB, 0, kBrighter.data());
  const auto [pixel, drawnWith] = drawWith(10, 11);
  EXPECT_EQ(drawnWith, analysed.noBoth.get());
  ExpectColor(pixel, LitColor(kWhiteTexels, kBlackTexels, kBrighter), "a changed parameter");
  // A variant drew last, yet the application must still be told the program name that it bound
  // itself.
  GLint bound = 0;
  Gl<Slot::GetProgramivARB>(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
  EXPECT_EQ(bound, 1);

  // The falloff and detail textures lose the anisotropy that the application gave them; every lookup's texture holds
  // its pair.
  for (const GLuint name : {10u, 14u, 15u}) {
    // Anisotropy belongs to the texture object, so setting it through unit 0 also reaches 14 and
    // 15, which the draws sample on units 1 and 3. The next drawWith puts 10 back on unit 0.
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, name);
    Gl<Slot::TexParameterf>(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f);
  }
  drawWith(10, 11);
  for (const auto& [name, expected] : {std::pair{10u, 1.0f}, {14u, 4.0f}, {15u, 1.0f}}) {
    Gl<Slot::BindTexture>(GL_TEXTURE_2D, name);
    GLfloat anisotropy = 0;
    Gl<Slot::GetTexParameterfv>(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, expected) << "texture " << name;
  }
  // The loop above left texture 15 on unit 0. Drawing again restores 10 there, so units 0 to 3
  // hold 10, 14, 11 and 15 when they are inspected below.
  drawWith(10, 11);
  Gl<Slot::Finish>();
  Gl<Slot::ActiveTexture>(GLenum{GL_TEXTURE0});
  const gl::TextureBackEnd& textures = gl::Textures(*context);
  const context::NamespaceSection section(*context->names);
  constexpr gl::TextureHookPair kSet{1, 1.0f};
  for (const int unit : {0, 1, 3})
    EXPECT_EQ(textures.bound(unit, shader::TextureTarget::Texture2D).hookPair(0), kSet) << "unit " << unit;
  EXPECT_EQ(textures.bound(2, shader::TextureTarget::Texture2D).hookPair(1), kSet);
  EXPECT_EQ(textures.bound(2, shader::TextureTarget::Texture2D).hookPair(0), gl::TextureHookPair{});
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});

  // The pair that a texture holds already leaves its sampling state alone; another one makes it again.
  gl::TextureObject& texture = textures.bound(0, shader::TextureTarget::Texture2D);
  // The returned address stands for the sampling state: the same pointer means that it was reused.
  // Changing only the pair's integer, from 1 to 2, must be enough to get another one.
  const device::HwSamplerState* const sampler = texture.prepareForSampling(*context);
  ASSERT_NE(sampler, nullptr);
  gl::SetTextureHookPairA(*context, GL_TEXTURE_2D, 0, kSet.integer, kSet.value);
  EXPECT_EQ(texture.prepareForSampling(*context), sampler);
  gl::SetTextureHookPairA(*context, GL_TEXTURE_2D, 0, 2, kSet.value);
  EXPECT_EQ(texture.hookPair(0), (gl::TextureHookPair{2, kSet.value}));
  EXPECT_NE(texture.prepareForSampling(*context), sampler);
}

// noFalloff and noBoth both depend on finding the falloff lookup, so neither exists without its
// comment. With white and black bound the choice falls back to noSpecular, and the colour stays
// that of the full formula.
TEST_F(Etqw, AProgramWithoutTheFalloffCommentBuildsOnlyTheNoSpecularVariant) {
  SetUpLighting(Without(kLighting, "# modulate by the light falloff\n"));
  const behaviour::AnalysedProgram& analysed = extended->current;
  EXPECT_FALSE(analysed.noFalloff);
  EXPECT_FALSE(analysed.noBoth);
  ASSERT_TRUE(analysed.noSpecular);
  const auto [pixel, drawnWith] = drawWith(10, 11);
  EXPECT_EQ(drawnWith, analysed.noSpecular.get());
  ExpectColor(pixel, LitColor(kWhiteTexels, kBlackTexels, kTint), "white and black");

  // A program never loaded through the game's hook has no record and no variant.
  Gl<Slot::BindProgramARB>(GL_FRAGMENT_PROGRAM_ARB, 2);
  Gl<Slot::Finish>();
  EXPECT_EQ(extended->current.lookups.units(), (std::array{-1, -1, -1, -1}));
  EXPECT_EQ(extended->records.size(), 1u);
}

TEST_F(Etqw, TheFirstColorClearOfAFrameIsDroppedUntilALineStipple) {
  // Returns the red byte of the corner pixel after the clear, so a dropped clear shows as the
  // earlier value.
  const auto clearedTo = [&](GLfloat red) {
    Gl<Slot::ClearColor>(red, 0, 0, 1);
    Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
    Pixel pixel = 0;
    Gl<Slot::ReadPixels>(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<void*>(&pixel));
    return pixel & 0xFF;
  };
  object->onSwap();
  EXPECT_EQ(clearedTo(0.0f), 0u);
  // The canvas holds 0 here, so a clear to 1 reads 0 if it is dropped and 255 if it is made.
  object->onSwap();
  EXPECT_EQ(clearedTo(1.0f), 0u) << "the first clear of the frame";
  EXPECT_EQ(clearedTo(1.0f), 255u) << "the second";
  // Depth and colour together are no colour-only clear.
  object->onSwap();
  Gl<Slot::ClearColor>(0, 0, 0, 1);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(clearedTo(1.0f), 255u);

  // A multisampled frame's first clear is made, but on a chip that resolves in its shaders it only resets the colour
  // buffers' compression: this canvas, which has none, then keeps its colour.
  const bool resetsCompression = context->hw->caps().surface.shaderResolve != 0;
  // Fills the canvas with 255 so that the coming clear to 0 can be judged: still 255 if it only
  // reset compression, 0 if it was carried out.
  EXPECT_EQ(clearedTo(1.0f), 255u);
  object->samples = 4;
  object->onSwap();
  EXPECT_EQ(clearedTo(0.0f), resetsCompression ? 255u : 0u);
  EXPECT_EQ(clearedTo(0.0f), 0u);
  object->samples = 0;

  // After a line stipple the first clear is made, and the draws are the core's: the lighting program draws itself.
  SetUpLighting(kLighting);
  // The pattern 0xFFFF has every bit set and so masks nothing; it is the call itself that matters.
  Gl<Slot::LineStipple>(1, 0xFFFF);
  object->onSwap();
  EXPECT_EQ(clearedTo(0.0f), 0u);
  const auto [pixel, drawnWith] = drawWith(10, 11);
  // Textures 10 and 11 select noBoth in the variant test; null here shows that the stipple ended
  // the substitution.
  EXPECT_EQ(drawnWith, nullptr);
  ExpectColor(pixel, LitColor(kWhiteTexels, kBlackTexels, kTint), "drawn by the core");
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

// The copy counts only when it covers the whole buffer: kSize passes, kSize / 2 does not. Its
// effect is a pending present and depth testing switched off.
TEST_F(Etqw, AWholeBufferCopyAfterADepthClearOfAMultisampledFrameDrawsWithoutDepth) {
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kSize, kSize);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2);
  Gl<Slot::BindTexture>(GL_TEXTURE_2D, 5);
  Gl<Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // As on a multisampled window, after a frame.
  Gl<Slot::Finish>();
  object->samples = 4;
  object->bufferWidth = object->bufferHeight = kSize;
  object->onSwap();
  object->onSwap();
  // Enabling the depth test on each call gives the second result its meaning: true says that it
  // was switched off during this very clear and copy.
  const auto copyAfterDepthClear = [&](GLsizei size) {
    Gl<Slot::Enable>(GL_DEPTH_TEST);
    Gl<Slot::Clear>(GL_DEPTH_BUFFER_BIT);
    Gl<Slot::CopyTexSubImage2D>(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
    Gl<Slot::Finish>();
    return std::pair{object->frame.presentPending, Gl<Slot::IsEnabled>(GL_DEPTH_TEST) == GL_FALSE};
  };
  EXPECT_EQ(copyAfterDepthClear(kSize / 2), std::pair(false, false)) << "part of the buffer";
  EXPECT_EQ(copyAfterDepthClear(kSize), std::pair(true, true)) << "the whole buffer";

  // A copy of the depth buffer gives the window its own depth back, and from then on the frame's first whole copy
  // after a depth clear is not the one.
  Gl<Slot::CopyTexImage2D>(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 0, 0, kSize, kSize, 0);
  Gl<Slot::Finish>();
  EXPECT_FALSE(object->frame.presentPending);
  EXPECT_FALSE(extended->copyGate);
  object->onSwap();
  EXPECT_EQ(copyAfterDepthClear(kSize), std::pair(false, false)) << "the frame's first copy";
  EXPECT_EQ(copyAfterDepthClear(kSize), std::pair(true, true)) << "its second";
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(Etqw, UnsignedIntIndicesBeyondTheShortRangeDrawRight) {
  // A triangle over the left half of the canvas whose last corner lies beyond index 65,535, and one over the right
  // half whose indices all fit in 16 bits.
  std::vector<GLfloat> positions(2 * 70'000, 0.0f);
  const auto place = [&](size_t vertex, GLfloat x, GLfloat y) {
    positions[2 * vertex] = x;
    positions[2 * vertex + 1] = y;
  };
  // Index 69,999 cut to 16 bits would be 69,999 - 65,536 = 4,463, a vertex left at (0, 0). The
  // triangle would then have no area and its green pixel would be missing.
  place(0, 0, 0), place(1, 16, 0), place(69'999, 0, kSize);
  place(2, 16, 0), place(3, kSize, 0), place(65'535, kSize, kSize);
  Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
  Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, static_cast<const void*>(positions.data()));
  Gl<Slot::Color4f>(0, 1, 0, 1);
  const GLuint wide[] = {0, 1, 69'999};
  const GLuint narrow[] = {2, 3, 65'535};
  Gl<Slot::DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_INT, static_cast<const void*>(wide));
  Gl<Slot::DrawElements>(GL_TRIANGLES, 3, GL_UNSIGNED_INT, static_cast<const void*>(narrow));
  const Image image = takeImage();
  // The left triangle's slanted edge crosses row 4 near x 13.75 and row 28 near x 1.75, so column
  // 2 is inside and column 14 outside. The right one's edge lies near 18.25 and 30.25, which puts
  // column 30 inside and column 18 outside. The mask ignores alpha.
  EXPECT_EQ(image[4 * kSize + 2], kGreen);
  EXPECT_EQ(image[28 * kSize + 14] & 0xFFFFFF, 0u);
  EXPECT_EQ(image[4 * kSize + 30], kGreen);
  EXPECT_EQ(image[28 * kSize + 18] & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace vek::test
