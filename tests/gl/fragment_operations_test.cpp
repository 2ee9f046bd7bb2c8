/*
 * Draws rectangles into a 16 by 16 target and compares what is read back with values worked out on
 * the CPU, for the stages between a fragment and the framebuffer: alpha, depth and stencil tests,
 * masks, scissor, blending, logic operations, occlusion queries and sRGB writes. The tests run
 * once per entry of the chip table, whose adapter and optional register answer the fixture's
 * constructor puts into the options. A test sets GL state, clears, draws through a shared helper
 * that fixes colour, depth and facing, then reads one pixel or the whole buffer. State carries
 * over between the steps of a test, so clears come before the masks, scissor or sRGB writes that
 * would alter them.
 */
#include <algorithm>
#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct Chip {
  const char* name;
  const char* adapter;
  // Left at 0 it adds no register answer to the options, so the default answer applies.
  unsigned pipeConfig = 0;  ///< What the kernel answers for a Vorn chip's pipe configuration: one pipe when 0.
};

/// The newer generation, and the three pixel classes of the older, one of them with four pipes.
constexpr Chip kChips[] = {{"yolt", "yolt"},
                           {"vornBase", "44:0"},
                           {"vornExtended", "56:1"},
                           {"vornUnified", "60:4"},
                           {"vornExtendedFourPipes", "56:1", 7 << 1}};

class FragmentOperations : public GlTest, public testing::WithParamInterface<Chip> {
 protected:
  // The 16 by 16 size is part of the expected results below: half the window is 128 samples, and
  // 256 byte values get one pixel each.
  FragmentOperations() {
    constexpr unsigned kPipeConfigRegister = 0x1006;
    options.adapter = GetParam().adapter;
    options.width = options.height = 16;
    if (GetParam().pipeConfig != 0) options.registerAnswers = {{0, kPipeConfigRegister, GetParam().pipeConfig}};
  }

  // With the other matrices at identity and the default depth range, the rectangle lands at window
  // depth `depth`: 0.25 is moved to z = -0.5, which maps back to 0.25. Swapping the x ends makes
  // the corners run clockwise, which is a back face under the default winding. The matrix is
  // pushed and popped so that repeated calls do not add up their translations.
  static void fill(const Color& color, float depth = 0.5f, bool front = true) {
    glColor4fv(color.data());
    glPushMatrix();
    glTranslatef(0, 0, 2 * depth - 1);
    glRectf(front ? -1 : 1, -1, front ? 1 : -1, 1);
    glPopMatrix();
  }

  static GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  }

  // Pixel (3, 3) lies inside the scissor box and the left half that tests below use, so one
  // position serves them.
  static int stencil() {
    GLubyte value = 0;
    PresentBeforeTheFirstRead();
    glReadPixels(3, 3, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    return value;
  }
};

// One test is enabled at a time while the three functions are set together, so a disabled test
// that still took part would spoil the result.
TEST_P(FragmentOperations, AlphaDepthAndStencilKnowEveryComparison) {
  glClearDepth(0.5);
  glClearStencil(2);
  for (const GLenum test : {GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST}) {
    glEnable(test);
    // The eight comparisons are consecutive values from GL_NEVER, 0x200, to GL_ALWAYS, 0x207, so
    // counting through them reaches each one.
    for (GLenum function = GL_NEVER; function <= GL_ALWAYS; ++function) {
      // The low three bits of a comparison say whether less, equal and greater pass.
      for (int order = 0; order < 3; ++order) {
        // An earlier fragment that passed may have changed depth, so the three buffers start
        // afresh for each draw.
        ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glAlphaFunc(function, 0.4f);
        glDepthFunc(function);
        // The mask drops the 0x10, so the references compare as 1, 2 and 3 with the stored 2:
        // less, equal and greater. The unmasked 0x11 would be greater in each case.
        glStencilFunc(function, 0x11 + order, 0x0F);
        const Color color = {0, 1, 0, 0.2f * (order + 1)};
        // Alphas 0.2, 0.4 and 0.6 meet the reference 0.4, and depths 0.25, 0.5 and 0.75 meet the
        // cleared 0.5, in the same less, equal, greater order as the stencil.
        fill(color, 0.25f * (order + 1));
        // GL_LEQUAL is 0x203: bits 0 and 1 are set, so orders 0 and 1 draw and order 2 leaves
        // black.
        EXPECT_PIXEL(3, 3, function >> order & 1 ? color : kBlack)
            << std::hex << test << ' ' << function << ' ' << order;
      }
    }
    glDisable(test);
  }
}

TEST_P(FragmentOperations, StencilOperationsApplyPerOutcomeAndFace) {
  // Expected values are those of eight stencil bits and the reference 9: GL_INCR stops at 255
  // where GL_INCR_WRAP goes to 0, and inverting 7 gives 248.
  const struct {
    GLenum operation;
    int before, after;
  } cases[] = {{GL_KEEP, 7, 7}, {GL_ZERO, 7, 0}, {GL_REPLACE, 7, 9},  {GL_INCR, 7, 8},        {GL_INCR, 255, 255},
               {GL_DECR, 7, 6}, {GL_DECR, 0, 0}, {GL_INVERT, 7, 248}, {GL_INCR_WRAP, 255, 0}, {GL_DECR_WRAP, 0, 255}};
  glEnable(GL_STENCIL_TEST);
  glEnable(GL_DEPTH_TEST);
  for (const auto [operation, before, after] : cases) {
    // Outcome 0 fails the stencil test, 1 passes it but fails the depth test, and 2 passes both,
    // which is the order of the operation arguments.
    for (int outcome = 0; outcome < 3; ++outcome) {
      for (const GLenum face : {GL_FRONT, GL_BACK}) {
        glClearStencil(before);
        glClear(GL_STENCIL_BUFFER_BIT);
        glStencilFunc(outcome == 0 ? GL_NEVER : GL_ALWAYS, 9, ~0u);
        glDepthFunc(outcome == 1 ? GL_NEVER : GL_ALWAYS);
        // Puts the operation only in the slot of the outcome being tested and GL_KEEP in the
        // others, so a chip that took the wrong slot would leave the value unchanged.
        const auto at = [&, operation = operation](int n) { return n == outcome ? operation : GLenum{GL_KEEP}; };
        // Resets both faces first, because the separate call below changes one face and the other
        // would keep the operation of the round before.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        GL_PROC(StencilOpSeparate)(face, at(0), at(1), at(2));
        // The front face is drawn first and changes the stencil only if it is the face under test.
        // The back face follows: it then applies its own operation, or keeps what the front wrote,
        // so the value is `after` in both cases.
        fill(kRed, 0.5f, true);
        EXPECT_EQ(stencil(), face == GL_FRONT ? after : before) << operation << ' ' << outcome;
        fill(kRed, 0.5f, false);
        EXPECT_EQ(stencil(), after) << operation << ' ' << outcome;
      }
    }
  }
}

TEST_P(FragmentOperations, MasksAndScissorLimitWhatIsWritten) {
  glClearStencil(0x0F);
  // Clears obey the scissor and the write masks, so this one has to come before they are set.
  ClearTo({0, 0, 0, 0}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  for (const GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST}) glEnable(cap);
  glScissor(2, 1, 5, 9);
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
  glDepthMask(GL_FALSE);
  glStencilMask(0x3C);
  // The depth test passes, as 0.5 is less than the cleared 1, so the third operation runs.
  glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  fill(kWhite);
  // The colour mask lets only red and alpha of the white through, and the scissor box covers x
  // from 2 to 6 and y from 1 to 9.
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) { return x >= 2 && x < 7 && y >= 1 && y < 10 ? kRed : Color{}; }));
  // Inverting 0x0F gives 0xF0. The mask 0x3C takes 0x30 from that and leaves 0x03 of the old
  // value, together 0x33.
  EXPECT_EQ(stencil(), 0x33);

  const auto depth = [] {
    GLfloat value = 0;
    PresentBeforeTheFirstRead();
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    return value;
  };
  // The depth mask was off during the draw, so the cleared value is still there.
  EXPECT_EQ(depth(), 1);
  glDepthMask(GL_TRUE);
  // The near value is above the far one, which GL allows: depth 0.25 becomes 0.6 + 0.25 * (0.2 -
  // 0.6) = 0.5.
  glDepthRange(0.6, 0.2);
  fill(kWhite, 0.25f);
  EXPECT_NEAR(depth(), 0.5, 1e-4);
}

TEST_P(FragmentOperations, BlendingKnowsEveryFactorAndEquation) {
  // The source, destination and constant colours differ in each channel, so taking a factor from
  // the wrong colour changes the expected result in most combinations.
  constexpr Color s = {0.8f, 0.4f, 0.2f, 0.6f}, d = {0.2f, 0.6f, 0.4f, 0.8f}, k = {0.4f, 0.2f, 1, 0.2f};
  const auto alpha = [](const Color& c) { return Color{c[3], c[3], c[3], c[3]}; };
  const auto rest = [](const Color& c) { return Color{1 - c[0], 1 - c[1], 1 - c[2], 1 - c[3]}; };
  const std::vector<std::pair<GLenum, Color>> factors = {{GL_ZERO, {}},
                                                         {GL_ONE, kWhite},
                                                         {GL_SRC_COLOR, s},
                                                         {GL_ONE_MINUS_SRC_COLOR, rest(s)},
                                                         {GL_DST_COLOR, d},
                                                         {GL_ONE_MINUS_DST_COLOR, rest(d)},
                                                         {GL_SRC_ALPHA, alpha(s)},
                                                         {GL_ONE_MINUS_SRC_ALPHA, rest(alpha(s))},
                                                         {GL_DST_ALPHA, alpha(d)},
                                                         {GL_ONE_MINUS_DST_ALPHA, rest(alpha(d))},
                                                         {GL_CONSTANT_COLOR, k},
                                                         {GL_ONE_MINUS_CONSTANT_COLOR, rest(k)},
                                                         {GL_CONSTANT_ALPHA, alpha(k)},
                                                         {GL_ONE_MINUS_CONSTANT_ALPHA, rest(alpha(k))}};
  // The order must match that of `results` below, which is indexed by the same number.
  constexpr GLenum kEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
  glEnable(GL_BLEND);
  GL_PROC(BlendColor)(k[0], k[1], k[2], k[3]);
  for (size_t e = 0; e < 5; ++e) {
    for (size_t f = 0; f < factors.size(); ++f) {
      // Steps of 3 through 14 factors give four different ones to the four slots, source and
      // destination for colour, then for alpha. For f = 12 they are entries 12, 1, 4 and 7. Over
      // the whole loop each factor visits each slot.
      const auto factor = [&](size_t n) { return factors[(f + 3 * n) % factors.size()]; };
      GL_PROC(BlendFuncSeparate)(factor(0).first, factor(1).first, factor(2).first, factor(3).first);
      // Alpha takes the next equation in the list, so colour and alpha never share one and a chip
      // that used one for both would be caught.
      GL_PROC(BlendEquationSeparate)(kEquations[e], kEquations[(e + 1) % 5]);
      ClearTo(d);
      fill(s);
      Color expected;
      for (size_t c = 0; c < 4; ++c) {
        const size_t isAlpha = c == 3;
        // Picks slots 0 and 1 for colour and 2 and 3 for alpha. For e = 0 and f = 1, red is 0.8 *
        // 1 + 0.2 * 0.2 = 0.84, while alpha subtracts: 0.6 * 0.4 - 0.8 * 0.2 = 0.08.
        const float a = s[c] * factor(2 * isAlpha).second[c], b = d[c] * factor(2 * isAlpha + 1).second[c];
        // GL_MIN and GL_MAX ignore the factors, so they compare the plain colours rather than the
        // products.
        const float results[] = {a + b, a - b, b - a, std::min(s[c], d[c]), std::max(s[c], d[c])};
        // The window stores fixed point, so a negative difference reads as 0 and a sum above 1 as
        // 1.
        expected[c] = std::clamp(results[(e + isAlpha) % 5], 0.0f, 1.0f);
      }
      EXPECT_PIXEL(3, 3, expected) << e << ' ' << f;
    }
  }
}

// A draw under MIN or MAX of alpha, then new factors, then another equation: the last draw blends alpha with the
// destination factor that was asked for last, whatever the chip put in its place while the factors did not count.
TEST_P(FragmentOperations, FactorsAskedForUnderMinOrMaxHoldOnceTheEquationChanges) {
  // The alphas differ, so the maximum leaves 0.5 and the minimum 0.25 for the last draw to blend
  // with.
  constexpr Color d = {0, 0, 0, 0.5f}, s = {0.25f, 0.25f, 0.25f, 0.25f};
  for (const GLenum first : {GL_MAX, GL_MIN}) {
    // The destination factor starts as GL_ZERO. Were it still in force at the last draw, alpha
    // would come out as 0.25, which neither expected value equals.
    GL_PROC(BlendFuncSeparate)(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    GL_PROC(BlendEquationSeparate)(GL_FUNC_ADD, GL_FUNC_ADD);
    ClearTo(d);
    glEnable(GL_BLEND);
    GL_PROC(BlendEquationSeparate)(GL_FUNC_ADD, first);
    fill(s);
    // Set while alpha is under the minimum or maximum, where the factor has no effect yet. The
    // next draw repeats the same comparison and leaves alpha as it was.
    GL_PROC(BlendFuncSeparate)(GL_ONE, GL_ZERO, GL_ONE, GL_ONE_MINUS_DST_ALPHA);
    fill(s);
    GL_PROC(BlendEquationSeparate)(GL_FUNC_ADD, GL_FUNC_ADD);
    fill(s);
    glDisable(GL_BLEND);
    const float before = first == GL_MAX ? std::max(s[3], d[3]) : std::min(s[3], d[3]);
    // Alpha is the source plus the destination times one minus itself: 0.25 + 0.5 * 0.5 = 0.5
    // after the maximum, and 0.25 + 0.25 * 0.75 = 0.4375 after the minimum.
    EXPECT_PIXEL(3, 3, (Color{s[0], s[1], s[2], s[3] + before * (1 - before)})) << (first == GL_MAX ? "max" : "min");
  }
}

TEST_P(FragmentOperations, BlendingIntoFloatsKeepsWhatLiesOutsideZeroToOne) {
  constexpr Color s = {0.75f, 0.25f, 1, 0.5f}, d = {0.5f, 0.5f, 0.75f, 1};
  // The inputs are multiples of 0.25, which floats hold exactly, and with both factors one the
  // equations are plain sums and differences: red adds to 0.75 + 0.5 = 1.25.
  const std::pair<GLenum, Color> kEquations[] = {
      {GL_FUNC_ADD, {1.25f, 0.75f, 1.75f, 1.5f}},
      {GL_FUNC_SUBTRACT, {0.25f, -0.25f, 0.25f, -0.5f}},
      {GL_FUNC_REVERSE_SUBTRACT, {-0.25f, 0.25f, -0.25f, 0.5f}},
  };
  const auto blended = [&](GLenum equation) {
    GL_PROC(BlendEquation)(equation);
    glClearColor(d[0], d[1], d[2], d[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    fill(s);
    glDisable(GL_BLEND);
    Color got;
    PresentBeforeTheFirstRead();
    // Reads floats, since a byte read could not return -0.5 or 1.75.
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_FLOAT, got.data());
    return got;
  };
  glBlendFunc(GL_ONE, GL_ONE);
  for (const GLenum format : {GL_RGBA16F_ARB, GL_RGBA32F_ARB}) {
    // The names 1 are not generated first, which the EXT framebuffer extension and compatibility
    // contexts accept. The second round gives the same renderbuffer new storage.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, format, 16, 16);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
    for (const auto& [equation, expected] : kEquations)
      EXPECT_TRUE(IsColor(blended(equation), expected)) << std::hex << format << ", " << equation;
    // The window's fixed-point buffer keeps only what lies within.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    // Runs right after the float target with the same equations, so what was set up for floats
    // must give way again: 1.25 is now expected as 1 and -0.5 as 0.
    for (const auto& [equation, expected] : kEquations) {
      Color clamped;
      std::ranges::transform(expected, clamped.begin(), [](float c) { return std::clamp(c, 0.0f, 1.0f); });
      EXPECT_TRUE(IsColor(blended(equation), clamped)) << "window after " << std::hex << format << ", " << equation;
    }
  }
  glClearColor(0, 0, 0, 0);
}

TEST_P(FragmentOperations, LogicOperationsTakeThePlaceOfBlending) {
  glEnable(GL_BLEND);
  // With both factors zero, blending would turn each draw black, so a result other than GL_CLEAR's
  // shows that the logic operation replaced it.
  glBlendFunc(GL_ZERO, GL_ZERO);
  glEnable(GL_COLOR_LOGIC_OP);
  // The sixteen operations are consecutive values whose low four bits are their truth table.
  for (GLenum operation = GL_CLEAR; operation <= GL_SET; ++operation) {
    // The channels hold the four pairs of bits, in the order of the truth table in an operation's low bits.
    ClearTo({1, 0, 1, 0});
    glLogicOp(operation);
    // Source and destination bits are both set in red, only the source's in green, only the
    // destination's in blue and neither in alpha. GL_AND ends in binary 0001, so red alone stays
    // 1.
    fill({1, 1, 0, 0});
    const auto bit = [&](int n) { return static_cast<float>(operation >> n & 1); };
    EXPECT_PIXEL(3, 3, {bit(0), bit(1), bit(2), bit(3)}) << std::hex << operation;
  }
}

TEST_P(FragmentOperations, OcclusionQueriesCountWhatPassesAcrossFlushes) {
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Drawn at z = 0, this gives the left half depth 0.5 before the query starts.
  glRectf(-1, -1, 0, 1);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, 1);
  // Depth 0.75 is behind the left half and in front of the cleared right half, so 128 samples
  // pass.
  fill(kRed, 0.75f);
  // The flush and the clear fall inside the query: its count has to go on across the submission,
  // and the clear must add nothing.
  glFlush();
  glClear(GL_COLOR_BUFFER_BIT);
  // Depth 0.25 is nearer than both halves, so the whole window of 256 samples passes.
  fill(kRed, 0.25f);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  // This would pass everywhere too, but the query has ended, so it must not be counted.
  fill(kRed, 0.125f);
  GLuint samples = 0;
  // Asking for the result waits until the GPU has it, so no polling is needed.
  GL_PROC(GetQueryObjectuiv)(1, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, 128u + 256u);
}

// The source is linear and the destination is the encoded value that the buffer holds. They stand
// at namespace scope because the lambdas below have no captures and still pass them on by
// reference.
constexpr Color kSrgbSource = {0.5f, 0.25f, 0.75f, 0.5f}, kSrgbDestination = {0.6f, 0.2f, 0.9f, 0.4f};

// The space at the end of the search text keeps a longer extension name with the same beginning
// from matching.
bool WritesSrgb() {
  return std::string(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))).find("GL_EXT_framebuffer_sRGB ") !=
         std::string::npos;
}

float SrgbEncoded(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

TEST_P(FragmentOperations, SrgbWritesBlendInLinearLightAndStoreTheEncodedColor) {
  if (!WritesSrgb()) GTEST_SKIP() << "the device writes no sRGB";
  const auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  // What the buffer holds once the source meets the destination through `linear`, colour in linear light.
  const auto stored = [&](float (*linear)(float, float), float alpha) {
    Color color;
    for (int c = 0; c < 3; ++c)
      color[c] = SrgbEncoded(std::clamp(linear(kSrgbSource[c], decode(kSrgbDestination[c])), 0.0f, 1.0f));
    color[3] = alpha;
    return color;
  };
  const auto source = [](float s, float) { return s; };
  const auto added = [](float s, float d) { return s + d; };
  const auto mixed = [](float s, float d) { return s * kSrgbSource[3] + d * (1 - kSrgbSource[3]); };
  const struct {
    const char* name;
    // A plain function pointer, which the lambdas convert to only as long as they capture nothing.
    void (*draw)();
    Color expected;
  } cases[] = {
      {"written", [] { fill(kSrgbSource); }, stored(source, kSrgbSource[3])},
      {"added",
       [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
         fill(kSrgbSource);
       },
       stored(added, std::min(kSrgbSource[3] + kSrgbDestination[3], 1.0f))},
      {"mixed by alpha",
       [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         fill(kSrgbSource);
       },
       stored(mixed, mixed(kSrgbSource[3], kSrgbDestination[3]))},
      {"copied by the logic operation",
       [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_COPY);
         fill(kSrgbSource);
       },
       stored(source, kSrgbSource[3])},
      {"drawn as pixels",
       [] {
         std::vector<GLfloat> image(16 * 16 * 4);
         for (size_t i = 0; i < image.size(); ++i) image[i] = kSrgbSource[i % 4];
         // Sets the raster position in window coordinates whatever the matrices are, so the image
         // covers the window exactly.
         GL_PROC(WindowPos2i)(0, 0);
         glDrawPixels(16, 16, GL_RGBA, GL_FLOAT, image.data());
       },
       stored(source, kSrgbSource[3])},
  };
  for (const auto& c : cases) {
    // Must run with sRGB writes off, or the clear would encode the destination, which is already
    // the stored value.
    ClearTo(kSrgbDestination);
    // Saves the blend and logic operation state that the draws change and do not restore, so one
    // case cannot leak into the next.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    c.draw();
    glPopAttrib();
    glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    EXPECT_PIXEL(3, 3, c.expected) << c.name;
  }
  fill(kSrgbSource);
  EXPECT_PIXEL(3, 3, kSrgbSource) << "with sRGB writes off";
}

// A clear encodes red, green and blue before it rounds them, as a draw does: rounded first, in linear light, the dark
// shades would lose many steps. Alpha stays linear and takes the clear's steps of 1/255.
TEST_P(FragmentOperations, SrgbClearsEncodeTheirColorBeforeRoundingIt) {
  if (!WritesSrgb()) GTEST_SKIP() << "the device writes no sRGB";
  glEnable(GL_FRAMEBUFFER_SRGB_EXT);
  // 0.002 lies on the straight part of the curve: 0.002 * 12.92 * 255 rounds to 7. Rounded to
  // 1/255 first, it would be encoded as 13.
  const Color colors[] = {{0.5f, 0.25f, 0.75f, 0.5f}, {0.1f, 0.9f, 0.002f, 1}};
  for (size_t i = 0; i < std::size(colors); ++i) {
    const Color& color = colors[i];
    glClearColor(color[0], color[1], color[2], color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    PresentBeforeTheFirstRead();
    std::array<GLubyte, 4> cleared{};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cleared.data());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cleared[c], std::lround(SrgbEncoded(color[c]) * 255)) << i << ' ' << c;
  }
}

// The reference is taken at the precision of the colours that it meets, so a fragment of the reference's own alpha
// equals it, whether the vertex colours reach the GPU as floats or as bytes.
TEST_P(FragmentOperations, AFragmentOfTheReferencesAlphaEqualsIt) {
  // The comparisons that include equality must pass and the strict ones must fail, so an error of
  // a single step in either direction shows up.
  const struct {
    GLenum function;
    bool passes;
  } cases[] = {{GL_EQUAL, true}, {GL_LEQUAL, true},   {GL_GEQUAL, true},
               {GL_LESS, false}, {GL_GREATER, false}, {GL_NOTEQUAL, false}};
  glEnable(GL_ALPHA_TEST);
  // Neither alpha is a whole number of 255ths: 0.375 * 255 is 95.625 and 0.1 * 255 is 25.5, so
  // rounding only one of the two sides would make them unequal.
  for (const float alpha : {0.375f, 0.1f})
    for (const auto& c : cases) {
      ClearTo(kBlack);
      glAlphaFunc(c.function, alpha);
      fill({0, 1, 0, alpha});
      EXPECT_PIXEL(3, 3, c.passes ? Color{0, 1, 0, alpha} : kBlack) << alpha << ' ' << c.function;
    }
}

// The reference is clamped to [0, 1] as the colour of a window's fragment is, so one past either end compares as the
// end itself: an opaque fragment is not less than 2, and a clear one is not greater than -1.
// A byte colour given before the draw becomes the same float as the application's a / 255, so that each of the 256
// alphas is equal to its reference; each takes a pixel of its own.
TEST_P(FragmentOperations, EveryByteAlphaGivenBeforeTheDrawEqualsItsReference) {
  ClearTo(kBlack);
  glEnable(GL_ALPHA_TEST);
  for (int a = 0; a < 256; ++a) {
    glAlphaFunc(GL_EQUAL, a / 255.0f);
    glColor4ub(255, 255, 255, static_cast<GLubyte>(a));
    // A pixel is 2 / 16 = 0.125 wide in clip space. Alpha 37 goes to column 5 and row 2, so its
    // corner is at (-0.375, -0.75), and the check below gets it back as 2 * 16 + 5.
    const float x = -1 + (a % 16) / 8.0f, y = -1 + (a / 16) / 8.0f;
    glRectf(x, y, x + 0.125f, y + 0.125f);
  }
  glDisable(GL_ALPHA_TEST);
  // A draw that failed its comparison leaves its pixel black, so the position of a mismatch names
  // the byte value.
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) { return Color{1, 1, 1, (y * 16 + x) / 255.0f}; }));
}

TEST_P(FragmentOperations, AReferenceOutsideZeroToOneComparesAsItsEnd) {
  const struct {
    GLenum function;
    float reference, alpha;
    // An unclamped reference would turn the first seven outcomes around: alpha 1 is less than 2,
    // but not less than the clamped 1. The last case has an ordinary alpha below the end.
    bool passes;
  } cases[] = {{GL_LESS, 2, 1, false},     {GL_EQUAL, 1e30f, 1, true},  {GL_NOTEQUAL, 2, 1, false},
               {GL_GREATER, -1, 0, false}, {GL_EQUAL, -1e30f, 0, true}, {GL_GEQUAL, 2, 1, true},
               {GL_LEQUAL, -1, 0, true},   {GL_LESS, 2, 0.5f, true}};
  glEnable(GL_ALPHA_TEST);
  for (const auto& c : cases) {
    ClearTo(kBlack);
    glAlphaFunc(c.function, c.reference);
    fill({0, 1, 0, c.alpha});
    EXPECT_PIXEL(3, 3, c.passes ? Color{0, 1, 0, c.alpha} : kBlack) << std::hex << c.function << ' ' << c.reference;
  }
}

// GoogleTest pairs tests and parameters when it starts up, so the tests defined after this line
// run for the chips too.
INSTANTIATE_TEST_SUITE_P(Chips, FragmentOperations, testing::ValuesIn(kChips),
                         [](auto& info) { return info.param.name; });

TEST_P(FragmentOperations, AnObjectsStencilTakesTheReferenceThroughTheMasks) {
  // Set while the window is bound; the queries answer the masks as they were given.
  constexpr GLint kReference = 0x5A;
  constexpr GLuint kWriteMask = 0x0F;
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, kReference, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glStencilMask(kWriteMask);
  EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), static_cast<GLint>(kWriteMask));
  EXPECT_EQ(static_cast<GLuint>(Integer(GL_STENCIL_VALUE_MASK)), ~0u);

  GLuint framebuffer = 0, renderbuffers[2] = {};
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  // The depth and stencil storage is attached to the depth point in the loop and needs a second
  // attachment below to serve as stencil as well.
  const std::pair<GLenum, GLenum> storage[] = {{GL_RGBA8, GL_COLOR_ATTACHMENT0_EXT},
                                               {GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_ATTACHMENT_EXT}};
  for (int i = 0; i < 2; ++i) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, storage[i].first, 16, 16);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, storage[i].second, GL_RENDERBUFFER_EXT, renderbuffers[i]);
  }
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffers[1]);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GL_FRAMEBUFFER_COMPLETE_EXT);
  EXPECT_EQ(Integer(GL_STENCIL_BITS), 8);

  glClearStencil(0);
  ClearTo({0, 0, 0, 0}, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Only the low four bits of 0x5A may be written, which leaves 0x0A.
  glRectf(-1, -1, 0, 1);  // the left half takes the reference through the write mask
  EXPECT_EQ(stencil(), static_cast<int>(kReference & kWriteMask));

  // Compares all eight bits with 0x0A, so the draw that follows passes only where the first one
  // wrote.
  glStencilFunc(GL_EQUAL, kReference & kWriteMask, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  fill(kGreen);
  // The right half still has stencil 0 and keeps the cleared colour.
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 8 ? kGreen : Color{}; }));
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

TEST_P(FragmentOperations, AStencilAttachedToTheBoundObjectClearsToTheValueAsGiven) {
  // The query answers the value as given; the clear cuts it to the bits of the object cleared.
  glClearStencil(0x1A5);
  EXPECT_EQ(Integer(GL_STENCIL_CLEAR_VALUE), 0x1A5);

  GLuint framebuffer = 0, renderbuffers[2] = {};
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[0]);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 16);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[0]);
  // A clear before the stencil arrives: the object has no stencil bits yet.
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[1]);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 16, 16);
  for (const GLenum point : {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, renderbuffers[1]);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GL_FRAMEBUFFER_COMPLETE_EXT);
  // The value was not given again after the attachment came, so it must have been kept whole
  // through the earlier clear. Its low eight bits are 0xA5.
  glClear(GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(stencil(), 0xA5);

  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0xA5, 0xFF);
  fill(kGreen);
  // The read above looks at one pixel; the green everywhere shows that the clear reached the rest.
  EXPECT_TRUE(Shows(readBuffer(), [](int, int) { return kGreen; }));
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

}  // namespace
}  // namespace vek::test
