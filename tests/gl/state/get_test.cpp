/*
 * Checks what state queries answer: agreement between the four result types, a new context's
 * values, conversion to integers, errors and strings. The first test reads the state directly
 * through GetCore, with the doubles as reference, while the others go through GL calls and the
 * fixture's helpers. A GL error stays pending until it is read, so a test that provokes one also
 * collects it.
 */
#include <set>

#include "gl/state/get/typed_get.h"
#include "support/state_context.h"

namespace vek::test {
namespace {

using Gets = StateContext;

// The name must be one that GetString accepts, since a std::string cannot be built from null; the
// refused GL_FOG below goes through GL directly.
std::string String(GLenum name) { return reinterpret_cast<const char*>(GL(GetString, name)); }

TEST_F(Gets, EveryParameterAnswersAlikeInAllFourTypes) {
  const std::vector<GLenum> names = parameterNames();
  EXPECT_EQ(std::set(names.begin(), names.end()).size(), names.size());
  for (GLenum pname : names) {
    SCOPED_TRACE(testing::Message() << std::hex << pname);
    GLboolean booleans[16];
    GLint integers[16];
    GLfloat floats[16];
    GLdouble doubles[16];
    // Only the first count elements are compared, because the rest of the arrays stay
    // uninitialised.
    const int count = gl::GetCore(state(), pname, doubles);
    EXPECT_EQ(GetCore(state(), pname, booleans), count);
    EXPECT_EQ(GetCore(state(), pname, integers), count);
    EXPECT_EQ(GetCore(state(), pname, floats), count);
    EXPECT_EQ(TakeError(), GL_NO_ERROR);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(booleans[i], doubles[i] != 0);
      EXPECT_EQ(floats[i], static_cast<float>(doubles[i]));
      // Either the rounded value or, for colors, the full-range one: 0.25 may come back as 0 or as
      // about 536870912.
      EXPECT_TRUE(std::abs(integers[i] - doubles[i]) <= 0.5 ||
                  std::abs(integers[i] / 2147483647.0 - doubles[i]) < 1e-6);
    }
  }
}

TEST_F(Gets, ANewContextHasTheDefaultsAndTheDevicesLimits) {
  const std::pair<GLenum, std::vector<GLint>> cases[] = {
      {GL_VIEWPORT, {0, 0, 640, 480}},
      {GL_SCISSOR_BOX, {0, 0, 640, 480}},
      {GL_DRAW_BUFFER, {GL_BACK}},
      {GL_READ_BUFFER, {GL_BACK}},
      {GL_DITHER, {1}},
      {GL_MULTISAMPLE, {1}},
      {GL_POLYGON_MODE, {GL_FILL, GL_FILL}},
      {GL_STENCIL_BACK_WRITEMASK, {-1}},  // all ones, whatever the stencil bits
      {GL_LINE_STIPPLE_PATTERN, {0xFFFF}},
      {GL_UNPACK_ALIGNMENT, {4}},
      {GL_MODELVIEW_STACK_DEPTH, {1}},
      {GL_MAX_DRAW_BUFFERS, {4}},
      {GL_MAX_TEXTURE_SIZE, {8192}},
      {GL_MAX_TEXTURE_UNITS, {8}},
  };
  for (const auto& [pname, expected] : cases)
    EXPECT_EQ(Integers(pname, expected.size()), expected) << std::hex << pname;
  EXPECT_EQ(Floats(GL_CURRENT_COLOR), (Vec4{1, 1, 1, 1}));
  EXPECT_GE(Integer(GL_SUBPIXEL_BITS), 4);
}

TEST_F(Gets, IntegersSpanTheirRangeForColorsAndAreRoundedOtherwise) {
  GL(BlendColor, 1.0f, 0.5f, 0.0f, 1.0f);
  const std::vector<GLint> color = Integers(GL_BLEND_COLOR, 4);
  EXPECT_GT(color[0], 2147480000);
  EXPECT_NEAR(color[1], 1 << 30, 1024);
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], color[0]);

  // Truncation would turn -2.6 into -2, and 1e20 has to saturate because no GLint can hold it.
  GL(Fogf, GL_FOG_START, -2.6f);
  GL(Fogf, GL_FOG_END, 1e20f);
  EXPECT_EQ(Integer(GL_FOG_START), -3);
  EXPECT_EQ(Integer(GL_FOG_END), INT32_MAX);
}

TEST_F(Gets, AnUnknownParameterWritesNothingAndTheFirstErrorStays) {
  GLint value = 77;
  GL(GetIntegerv, GL_TEXTURE_WRAP_S, &value);
  // A negative width raises GL_INVALID_VALUE, but the GL_INVALID_ENUM already pending is kept, and
  // reading that one leaves nothing behind.
  GL(LineWidth, -1.0f);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(GL(GetError), GL_INVALID_ENUM);
  EXPECT_EQ(GL(GetError), GL_NO_ERROR);
}

TEST_F(Gets, StringsDescribeTheDevice) {
  EXPECT_TRUE(String(GL_VERSION).starts_with("2.1."));
  EXPECT_NE(String(GL_RENDERER), "");
  // The trailing space keeps a longer name with the same beginning from matching.
  for (const char* name : {"GL_ARB_multitexture ", "GL_ARB_texture_non_power_of_two ", "GL_EXT_packed_float "})
    EXPECT_NE(String(GL_EXTENSIONS).find(name), std::string::npos) << name;
  EXPECT_EQ(GL(GetString, GL_FOG), nullptr);
  EXPECT_EQ(TakeError(), GL_INVALID_ENUM);
}

}  // namespace
}  // namespace vek::test
