// Fog against its formulas where the fixed function has no coordinate set to spare, and the colours that GL clamps
// on buffers of fixed point but not on float ones.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "gl/renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kUnits = 8;
/// The eye-space distance of the quad that every case draws, which the modelview matrix moves away, and its fog
/// coordinate.
constexpr float kDistance = 0.5f;

class Fog : public GlTest {
 protected:
  void SetUp() override {
    open();
    if (HasFatalFailure() || IsSkipped()) return;
    glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1), glFogf(GL_FOG_DENSITY, 0.9f);
  }

  /// Each unit modulates by a white texel, so the texture stage leaves the colour as it is.
  static void EnableUnits(int count) {
    static const uint8_t kTexel[4] = {255, 255, 255, 255};
    for (int unit = 0; unit < count; ++unit) {
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 1 + unit);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexel);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glEnable(GL_TEXTURE_2D);
      GL_PROC(MultiTexCoord2f)(GL_TEXTURE0 + unit, 0.5f, 0.5f);
    }
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
  }

  static Color DrawQuad(const Color& color) {
    ClearTo(kBlack);
    glColor4fv(color.data());
    glRectf(-1, -1, 1, 1);
    return ReadPixel(20, 20);
  }

  /// Both faces of a quad that is red in front and green behind, blended towards blue by the factor `f`.
  static void ExpectFacesFogged(float f, const testing::Message& what) {
    for (const bool back : {false, true}) {
      glFrontFace(back ? GL_CW : GL_CCW);
      const Color expected = back ? Color{0, f, 1 - f, 1} : Color{f, 0, 1 - f, 1};
      EXPECT_TRUE(IsColor(DrawQuad(kWhite), expected, 3.f / 255)) << what << (back ? ", back" : ", front");
    }
    glFrontFace(GL_CCW);
  }
};

/// Where the settings send the vertex programs that the unit refuses to the processor's vertex path, one that the
/// path cannot take either, such as the fixed stage with every unit and a fog coordinate on a unified chip, is the
/// software renderer's: the GPU would run the stand-in that the refused program loads, which gives no colour.
class FogOnTheVertexPath : public Fog {
 protected:
  FogOnTheVertexPath() {
    options.adapter = "60:4";
    options.privateSettings = "<HWVSLimitedPunt>1</HWVSLimitedPunt>";
  }
};

TEST_F(FogOnTheVertexPath, EveryUnitAndTheFogCoordinateReachThePicture) {
  constexpr float kCoordinate = 0.25f;
  constexpr float kFactor = 1 - kCoordinate;  // linear fog from 0 to 1
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  GL_PROC(FogCoordf)(kCoordinate);
  for (const int units : {1, kUnits}) {
    EnableUnits(units);
    EXPECT_TRUE(IsColor(DrawQuad(kRed), {kFactor, 0, 1 - kFactor, 1}, 3.f / 255)) << units << " units";
  }
}

/// Chips whose vertices the processor transforms: Vorn chips where the settings ask for it, and one without a vertex
/// unit. Their GPUs read what the processor made where their own vertex programs would have left it.
constexpr Renderer kProcessorChips[] = {{"unified", "60:4", true, "<SoftVAP>1</SoftVAP>"},
                                        {"base", "44:0", true, "<SoftVAP>1</SoftVAP>"},
                                        {"withoutVertexUnit", "29:0", true}};

class FogOnTheProcessor : public Fog, public testing::WithParamInterface<Renderer> {
 protected:
  FogOnTheProcessor() {
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().settings;
  }
};

// With the fog hint GL_FASTEST the processor makes the factor at each vertex, here from the fog coordinate.
TEST_P(FogOnTheProcessor, FactorsComeFromTheFogCoordinateOfEachMode) {
  glEnable(GL_FOG);
  glHint(GL_FOG_HINT, GL_FASTEST);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  constexpr float kDensity = 0.9f;  // the fixture's, with start 0 and end 1
  const struct {
    GLenum mode;
    float (*factor)(float);
  } kModes[] = {{GL_LINEAR, [](float c) { return std::clamp(1 - c, 0.f, 1.f); }},
                {GL_EXP, [](float c) { return std::exp(-kDensity * c); }},
                {GL_EXP2, [](float c) { return std::exp(-(kDensity * c) * (kDensity * c)); }}};
  for (const auto& [mode, factor] : kModes) {
    glFogi(GL_FOG_MODE, mode);
    for (const float coordinate : {0.25f, 0.75f, 2.f}) {
      GL_PROC(FogCoordf)(coordinate);
      const float f = factor(coordinate);
      EXPECT_TRUE(IsColor(DrawQuad(kRed), {f, 0, 1 - f, 1}, 3.f / 255))
          << "mode 0x" << std::hex << mode << std::dec << ", coordinate " << coordinate;
    }
  }
}

// Lit back colours beside a secondary colour take every colour register; the fog coordinate's set, after them, is
// still where the GPU reads it, however many units draw.
TEST_P(FogOnTheProcessor, TwoSidedLightingLeavesTheFogCoordinateWhereTheGpuReadsIt) {
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  constexpr float kCoordinate = 0.25f, kFactor = 1 - kCoordinate;
  GL_PROC(FogCoordf)(kCoordinate);
  // Only the emission lights the faces: red in front, green behind.
  constexpr Color kNone = {0, 0, 0, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kNone.data());
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  for (const GLenum face : {GL_FRONT, GL_BACK}) {
    glMaterialfv(face, GL_AMBIENT, kNone.data());
    glMaterialfv(face, GL_DIFFUSE, kNone.data());
    glMaterialfv(face, GL_EMISSION, face == GL_FRONT ? kRed.data() : kGreen.data());
  }
  glEnable(GL_LIGHTING);
  glNormal3f(0, 0, 1);
  for (int units = 0; units <= kUnits; ++units) {
    EnableUnits(units);
    for (const bool back : {false, true}) {
      glFrontFace(back ? GL_CW : GL_CCW);
      const Color expected = back ? Color{0, kFactor, 1 - kFactor, 1} : Color{kFactor, 0, 1 - kFactor, 1};
      EXPECT_TRUE(IsColor(DrawQuad(kWhite), expected, 3.f / 255)) << units << " units, " << (back ? "back" : "front");
    }
  }
  glFrontFace(GL_CCW);
}

INSTANTIATE_TEST_SUITE_P(Processor, FogOnTheProcessor, testing::ValuesIn(kProcessorChips), RendererName);

// Linear fog whose start and end meet scales the distance to the end by 1, on every renderer.
TEST_F(Fog, LinearFogWhoseStartIsItsEndScalesByOne) {
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 1), glFogf(GL_FOG_END, 1);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
    glHint(GL_FOG_HINT, hint);
    for (const float coordinate : {0.25f, 0.75f, 2.f}) {
      GL_PROC(FogCoordf)(coordinate);
      const float f = std::clamp(1 - coordinate, 0.f, 1.f);
      EXPECT_TRUE(IsColor(DrawQuad(kRed), {f, 0, 1 - f, 1}, 3.f / 255))
          << "hint 0x" << std::hex << hint << std::dec << ", coordinate " << coordinate;
    }
  }
}

TEST_F(Fog, EveryUnitInUseLeavesRoomForFog) {
  const std::pair<GLenum, float> kModes[] = {
      {GL_LINEAR, 1 - kDistance},
      {GL_EXP, std::exp(-0.9f * kDistance)},
      {GL_EXP2, std::exp(-0.81f * kDistance * kDistance)},
  };
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -kDistance);
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  GL_PROC(FogCoordf)(kDistance);
  for (const int units : {kUnits - 1, kUnits}) {
    EnableUnits(units);
    for (const auto& [mode, f] : kModes) {
      for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
        for (const GLenum source : {GL_FRAGMENT_DEPTH, GL_FOG_COORDINATE}) {
          glFogi(GL_FOG_MODE, mode);
          glHint(GL_FOG_HINT, hint);
          glFogi(GL_FOG_COORDINATE_SOURCE, source);
          EXPECT_TRUE(IsColor(DrawQuad(kRed), {f, 0, 1 - f, 1}, 3.f / 255))
              << units << " units, mode " << mode << ", hint " << hint << ", source " << source;
        }
      }
    }
  }
}

// A chip that can carry a lit back colour in the secondary colour must not while fog is on: with every unit drawing,
// the secondary alpha holds the fog factor of both faces.
TEST_F(Fog, BothFacesOfATwoSidedSurfaceAreFoggedWhenEveryUnitDraws) {
  const float f = 1 - kDistance;
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -kDistance);
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glEnable(GL_LIGHTING);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kBlack.data());
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glMaterialfv(GL_FRONT, GL_EMISSION, kRed.data());
  glMaterialfv(GL_BACK, GL_EMISSION, kGreen.data());
  for (const int units : {kUnits - 1, kUnits}) {
    EnableUnits(units);
    for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
      glHint(GL_FOG_HINT, hint);
      ExpectFacesFogged(f, testing::Message() << units << " units, hint " << hint);
    }
  }
}

// An application's vertex program that writes seven or eight coordinate sets and the fog coordinate, under the fixed
// fragment stage: the factor reaches the stage in the fog set where it has one, and in the secondary alpha of both
// faces where every unit draws, whichever sets the program writes, on the GPU and in software alike.
TEST_F(Fog, AVertexProgramsFogCoordinateFogsTheFixedFragmentStage) {
  constexpr float kCoordinate = 0.25f;
  const std::pair<GLenum, float> kModes[] = {
      {GL_LINEAR, 1 - kCoordinate},
      {GL_EXP, std::exp(-0.9f * kCoordinate)},
  };
  const auto loadProgram = [](int sets) {
    std::string text =
        "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {1, 0, 0, 1};\n"
        "MOV result.color.back, {0, 1, 0, 1};\nMOV result.fogcoord.x, 0.25;\n";
    for (int set = 0; set < sets; ++set) text += "MOV result.texcoord[" + std::to_string(set) + "], 0.5;\n";
    text += "END\n";
    GL_PROC(ProgramStringARB)
    (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  };
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glEnable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  for (const int sets : {kUnits - 1, kUnits}) {
    loadProgram(sets);
    for (const int units : {kUnits - 1, kUnits}) {
      EnableUnits(units);
      for (const auto& [mode, f] : kModes) {
        glFogi(GL_FOG_MODE, mode);
        for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
          glHint(GL_FOG_HINT, hint);
          ExpectFacesFogged(f, testing::Message() << sets << " sets written, " << units << " units, mode " << mode
                                                  << ", hint " << hint);
        }
      }
    }
  }
}

// A fog coordinate below zero, given with glFogCoord or written by a vertex program, fogs by its value as written:
// only the distance from the eye is taken whole. The fog starts behind the eye so that the sign shows.
TEST_F(Fog, ANegativeFogCoordinateFogsByItsValue) {
  constexpr float kCoordinate = -0.25f;
  constexpr float kFactor = (1 - kCoordinate) / 2;  // linear fog from -1 to 1
  const std::string program =
      "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {1, 0, 0, 1};\n"
      "MOV result.color.back, {0, 1, 0, 1};\nMOV result.fogcoord.x, -0.25;\n"
      "MOV result.texcoord[0], 0.5;\nEND\n";
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, -1);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  GL_PROC(FogCoordf)(kCoordinate);
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(program.size()), program.data());
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  for (const bool fromProgram : {false, true})
    for (const int units : {1, kUnits}) {
      EnableUnits(units);
      if (fromProgram) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
        ExpectFacesFogged(kFactor, testing::Message() << "a vertex program, " << units << " units");
      } else {
        EXPECT_TRUE(IsColor(DrawQuad(kRed), {kFactor, 0, 1 - kFactor, 1}, 3.f / 255))
            << "glFogCoord, " << units << " units";
      }
      glDisable(GL_VERTEX_PROGRAM_ARB);
      glDisable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
    }
}

/// Out of range in both directions.
constexpr Color kWideColor = {2, -1, 1.5f, 1};
constexpr Color kShade = {0.2f, 0.4f, 0.6f, 1};
constexpr float kTexel = 128.f / 255;

float Saturate(float value) { return std::clamp(value, 0.f, 1.f); }

/// An image of floats in place of the window, which fixed-only clamping leaves unclamped.
struct FloatTarget {
  FloatTarget() {
    glBindTexture(GL_TEXTURE_2D, 100);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, 64, 64, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 100);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 100, 0);
  }
  ~FloatTarget() { GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0); }
};

TEST_F(Fog, ColorsFromStateAreClampedOnlyForTargetsOfFixedPoint) {
  const auto blend = [](float a, float b, float t) { return a * (1 - t) + b * t; };
  const struct {
    const char* name;
    std::function<void()> set;
    std::function<float(int channel, bool clamps)> expected;
    Color color = kShade;
  } kCases[] = {
      {"fog colour",
       [] {
         glEnable(GL_FOG);
         glFogfv(GL_FOG_COLOR, kWideColor.data());
       },
       [&](int c, bool clamps) { return blend(kShade[c], clamps ? Saturate(kWideColor[c]) : kWideColor[c], 0.5f); }},
      {"blend environment",
       [] {
         glEnable(GL_TEXTURE_2D);
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
         glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kWideColor.data());
       },
       [&](int c, bool clamps) { return blend(kShade[c], clamps ? Saturate(kWideColor[c]) : kWideColor[c], kTexel); }},
      {"combined constant",
       [] {
         glEnable(GL_TEXTURE_2D);
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
         glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
         glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
         glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
         glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE);
         glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
         glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kWideColor.data());
       },
       // The combiner clamps its result on every target.
       [&](int c, bool clamps) {
         return Saturate(blend(kShade[c], clamps ? Saturate(kWideColor[c]) : kWideColor[c], kTexel));
       }},
      {"colour sum under fog",
       [] {
         glEnable(GL_FOG);
         glFogfv(GL_FOG_COLOR, kBlack.data());
         glEnable(GL_COLOR_SUM);
         GL_PROC(SecondaryColor3f)(0.6f, 0.1f, 0.1f);
       },
       [](int c, bool clamps) {
         const float sum = Color{0.8f, 0.8f, 0.3f}[c] + Color{0.6f, 0.1f, 0.1f}[c];
         return (clamps ? Saturate(sum) : sum) / 2;
       },
       {0.8f, 0.8f, 0.3f, 1}},
  };
  static const uint8_t kGrey[3] = {128, 128, 128};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, kGrey);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexCoord2f(0.5f, 0.5f);
  glTranslatef(0, 0, -kDistance);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  for (const bool toFloats : {false, true}) {
    std::optional<FloatTarget> target;
    if (toFloats) target.emplace();
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    for (const auto& c : kCases) {
      for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glHint(GL_FOG_HINT, hint);
        c.set();
        Color expected = {0, 0, 0, 1};
        for (int channel = 0; channel < 3; ++channel) expected[channel] = c.expected(channel, !toFloats);
        EXPECT_TRUE(IsColor(DrawQuad(c.color), expected, 3.f / 255))
            << c.name << (toFloats ? " on floats" : " on the window") << ", hint " << hint;
        glPopAttrib();
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
