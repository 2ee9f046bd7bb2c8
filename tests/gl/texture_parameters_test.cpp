// Texture parameters as an application sets them in one type and reads them back in both.

#include <bit>
#include <cmath>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// An integer colour component as a float: i x S + B, worked out in extended precision and rounded once.
float FromColorInteger(GLint value) {
  const long double scale = std::bit_cast<float>(0x30000004u), bias = std::bit_cast<float>(0x2F800004u);
  return static_cast<float>(value * scale + bias);
}

/// A colour component read as an integer: rounded down from v x 2147482496.
GLint ToColorInteger(float value) { return static_cast<GLint>(std::floor(value * 2147482496.0)); }

/// The four commands that set a parameter. The scalar forms take the first value only.
enum class Form { I, Iv, F, Fv };

std::ostream& operator<<(std::ostream& out, Form form) {
  constexpr const char* kNames[] = {"glTexParameteri", "glTexParameteriv", "glTexParameterf", "glTexParameterfv"};
  return out << kNames[static_cast<int>(form)];
}

void SetParameter(GLenum pname, Form form, const std::vector<double>& given) {
  std::vector<GLint> integers;
  std::vector<GLfloat> floats;
  for (const double value : given) {
    integers.push_back(static_cast<GLint>(value));
    floats.push_back(static_cast<GLfloat>(value));
  }
  switch (form) {
    case Form::I: glTexParameteri(GL_TEXTURE_2D, pname, integers[0]); break;
    case Form::Iv: glTexParameteriv(GL_TEXTURE_2D, pname, integers.data()); break;
    case Form::F: glTexParameterf(GL_TEXTURE_2D, pname, floats[0]); break;
    case Form::Fv: glTexParameterfv(GL_TEXTURE_2D, pname, floats.data()); break;
  }
}

/// Equal, or both NaN.
bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct ParameterCase {
  GLenum pname;
  Form form;
  std::vector<double> given;
  /// What glGetTexParameterfv and glGetTexParameteriv return.
  std::vector<float> floats;
  std::vector<GLint> integers;
};

std::ostream& operator<<(std::ostream& out, const ParameterCase& c) {
  out << c.form << " 0x" << std::hex << c.pname << std::dec;
  for (const double value : c.given) out << " " << value;
  return out;
}

using TextureParameters = GlTest;

TEST_F(TextureParameters, EachFormConvertsAsTheStateQueriesDo) {
  const float quarter = FromColorInteger(1 << 29), half = FromColorInteger(1 << 30);
  const float threeQuarters = FromColorInteger(3 << 29);
  const float bias = FromColorInteger(0);
  const ParameterCase cases[] = {
      // Integer colours span the whole range of GLint; the result is clamped to [0, 1].
      {GL_TEXTURE_PRIORITY, Form::I, {1 << 30}, {half}, {ToColorInteger(half)}},
      {GL_TEXTURE_PRIORITY, Form::Iv, {INT32_MAX}, {1.0f}, {2147482496}},
      {GL_TEXTURE_PRIORITY, Form::F, {1.5}, {1.0f}, {2147482496}},
      {GL_TEXTURE_BORDER_COLOR,
       Form::Iv,
       {0, 1 << 29, 3 << 29, INT32_MIN},
       {bias, quarter, threeQuarters, 0.0f},
       {ToColorInteger(bias), ToColorInteger(quarter), ToColorInteger(threeQuarters), 0}},
      {GL_TEXTURE_BORDER_COLOR,
       Form::Fv,
       {-0.5, 0.25, 1.5, NAN},
       {0.0f, 0.25f, 1.0f, NAN},
       {0, ToColorInteger(0.25f), 2147482496, 0}},
      // Other integers convert as the processor converts them.
      {GL_TEXTURE_MIN_LOD, Form::I, {16777217}, {16777216.0f}, {16777216}},
      // Levels of detail, bias and the compare fail value are rounded half away from zero, and saturate.
      {GL_TEXTURE_MIN_LOD, Form::Fv, {-2.5}, {-2.5f}, {-3}},
      {GL_TEXTURE_MAX_LOD, Form::F, {1e20}, {1e20f}, {INT32_MAX}},
      {GL_TEXTURE_LOD_BIAS, Form::F, {-1e20}, {-1e20f}, {INT32_MIN}},
      {GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, Form::F, {0.5}, {0.5f}, {1}},
      {GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, Form::Fv, {-1}, {0.0f}, {0}},
      // The maximum anisotropy is truncated.
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, Form::Fv, {4.75}, {4.75f}, {4}},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, Form::I, {3}, {3.0f}, {3}},
      // Levels and enums given as floats are truncated, and a switch is on when it is not 0.
      {GL_TEXTURE_BASE_LEVEL, Form::F, {2.9}, {2.0f}, {2}},
      {GL_GENERATE_MIPMAP, Form::F, {0.5}, {1.0f}, {1}},
      {GL_TEXTURE_MIN_FILTER,
       Form::Fv,
       {GL_LINEAR_MIPMAP_NEAREST + 0.9},
       {GL_LINEAR_MIPMAP_NEAREST},
       {GL_LINEAR_MIPMAP_NEAREST}},
  };
  GLuint name = 1;
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c);
    glBindTexture(GL_TEXTURE_2D, name++);
    SetParameter(c.pname, c.form, c.given);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);

    std::vector<GLfloat> floats(c.floats.size(), -7.0f);
    std::vector<GLint> integers(c.integers.size(), -7);
    glGetTexParameterfv(GL_TEXTURE_2D, c.pname, floats.data());
    glGetTexParameteriv(GL_TEXTURE_2D, c.pname, integers.data());
    for (size_t i = 0; i < floats.size(); ++i)
      EXPECT_TRUE(SameFloat(floats[i], c.floats[i])) << i << ": " << floats[i] << " for " << c.floats[i];
    EXPECT_EQ(integers, c.integers);
  }
}

TEST_F(TextureParameters, ARefusedValueRecordsItsErrorAndChangesNothing) {
  struct Case {
    GLenum pname;
    Form form;
    double given;
    GLenum error;
  };
  const Case kCases[] = {
      {GL_TEXTURE_BORDER_COLOR, Form::I, 0, GL_INVALID_ENUM},
      {GL_TEXTURE_BORDER_COLOR, Form::F, 0, GL_INVALID_ENUM},
      {GL_TEXTURE_BASE_LEVEL, Form::F, -1, GL_INVALID_VALUE},
      {GL_TEXTURE_MAX_LEVEL, Form::Iv, -1, GL_INVALID_VALUE},
      {GL_TEXTURE_MIN_FILTER, Form::I, GL_CLAMP, GL_INVALID_ENUM},
      {GL_DEPTH_TEXTURE_MODE, Form::I, GL_NONE, GL_INVALID_ENUM},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.form << " 0x" << std::hex << c.pname);
    std::array<GLfloat, 4> before{}, after{};
    glGetTexParameterfv(GL_TEXTURE_2D, c.pname, before.data());
    SetParameter(c.pname, c.form, {c.given, c.given, c.given, c.given});
    EXPECT_EQ(glGetError(), c.error);
    glGetTexParameterfv(GL_TEXTURE_2D, c.pname, after.data());
    EXPECT_EQ(after, before);
  }

  glTexParameteri(GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
  GLint untouched = -7;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, &untouched);
  EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
  EXPECT_EQ(untouched, -7);
}

// A rectangle texture has one level and no repeat. Refused, a mipmap filter leaves the texture complete, so that it
// still modulates the white of the vertices.
TEST_F(TextureParameters, ARectangleTextureRefusesRepeatsAndFiltersBetweenLevels) {
  const struct {
    GLenum pname, value;
    GLenum error;
  } kCases[] = {
      {GL_TEXTURE_WRAP_S, GL_REPEAT, GL_INVALID_ENUM},
      {GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT, GL_INVALID_ENUM},
      {GL_TEXTURE_WRAP_S, GL_MIRROR_CLAMP_EXT, GL_INVALID_ENUM},
      {GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST, GL_INVALID_ENUM},
      {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_INVALID_ENUM},
      {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER, GL_NO_ERROR},
      {GL_TEXTURE_WRAP_S, GL_CLAMP, GL_NO_ERROR},
      {GL_TEXTURE_MIN_FILTER, GL_NEAREST, GL_NO_ERROR},
      // Wrapping in r has no bearing on a rectangle.
      {GL_TEXTURE_WRAP_R, GL_REPEAT, GL_NO_ERROR},
  };
  constexpr GLubyte kTexel[] = {51, 102, 153, 255};
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 1);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexel);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.value);
    GLint before = 0, after = 0;
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, c.pname, &before);
    const auto given = static_cast<GLfloat>(c.value);
    glTexParameterfv(GL_TEXTURE_RECTANGLE_ARB, c.pname, &given);
    EXPECT_EQ(glGetError(), c.error);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, c.pname, &after);
    EXPECT_EQ(GLenum(after), c.error ? GLenum(before) : c.value);
  }

  glColor3f(1, 1, 1);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBegin(GL_QUADS);
  glTexCoord2f(0.5f, 0.5f);
  glVertex2f(-1, -1), glVertex2f(1, -1), glVertex2f(1, 1), glVertex2f(-1, 1);
  glEnd();
  EXPECT_PIXEL(5, 5, {0.2f, 0.4f, 0.6f, 1});
}

class ForcedTextureParameters : public GlTest {
 protected:
  ForcedTextureParameters() {
    options.publicSettings = "<OGLMaxAnisotropy>8</OGLMaxAnisotropy>";
    options.privateSettings =
        "<ForceMinFilter><Enable>1</Enable><Filter>GL_LINEAR_MIPMAP_NEAREST</Filter></ForceMinFilter>"
        "<ForceMagFilter><Enable>1</Enable><Filter>GL_NEAREST</Filter></ForceMagFilter>";
  }
};

TEST_F(ForcedTextureParameters, TheSettingsReplaceWhatTheApplicationGives) {
  struct Case {
    GLenum pname;
    GLint given;
    GLint stored;
  };
  constexpr Case kCases[] = {
      {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
      {GL_TEXTURE_MIN_FILTER, GL_NEAREST, GL_NEAREST},  // a filter without mipmaps stays one
      {GL_TEXTURE_MAG_FILTER, GL_NEAREST, GL_NEAREST},
      {GL_TEXTURE_MAG_FILTER, GL_LINEAR, GL_NEAREST},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 1, 8},
  };
  for (const Case& c : kCases) {
    glTexParameteri(GL_TEXTURE_2D, c.pname, c.given);
    GLint stored = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, c.pname, &stored);
    EXPECT_EQ(stored, c.stored) << std::hex << c.pname << " " << c.given;
  }
}

}  // namespace
}  // namespace vek::test
