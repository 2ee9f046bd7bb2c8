/*
 * Issues GL commands against a driver context and checks what they leave behind: the queried
 * parameters, the error, and in places the derived state. The broad tests take a snapshot of the
 * parameters, issue commands and compare a second snapshot with the first, so a side effect on an
 * unrelated parameter shows up as well as a missing change. TakeError is read after a command or a
 * short run of them, and validate() runs where derived state has to catch up first. The narrower
 * tests follow one object or rule through a fixed sequence, in which each step relies on the state
 * left by the one before.
 */
#include <map>
#include <numeric>

#include "gl/driver_context.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/get/typed_get.h"
#include "support/state_context.h"

namespace vek::test {
namespace {

class Commands : public StateContext {
 protected:
  using Snapshot = std::map<GLenum, std::array<double, 16>>;

  // operator[] creates each entry as sixteen zeros before the query fills it, so the slots that a
  // shorter parameter leaves unwritten compare equal between two snapshots.
  Snapshot snapshot() {
    Snapshot values;
    for (GLenum pname : parameterNames()) gl::GetCore(state(), pname, values[pname].data());
    return values;
  }

  /// The parameters that no longer read as they did.
  std::vector<GLenum> changedSince(const Snapshot& before) {
    // The names come out in ascending numeric order, because the snapshot is a sorted map. A test
    // that expects several must list them in that order, such as GL_DRAW_BUFFER before
    // GL_DRAW_BUFFER0.
    std::vector<GLenum> names;
    for (const auto& [pname, values] : snapshot())
      if (values != before.at(pname)) names.push_back(pname);
    return names;
  }
};

// A command kept with its own source text for failure messages. The plain function pointer takes
// only a lambda without captures, so the arguments have to be constants or static objects.
struct Case {
  const char* text;
  void (*issue)();
};
// Variadic, so that the command name and its commas reach both the string and the call whole.
#define CASE(...)                         \
  Case {                                  \
#__VA_ARGS__, [] { GL(__VA_ARGS__); } \
  }

TEST_F(Commands, EachSetterChangesItsOwnParametersAndNoOthers) {
  // Command, the parameters it must change, and the value of the first of them. Each command has
  // to move away from the current value, or the list of changes comes out empty; arguments that
  // are not under test repeat the current state. Several rows go out of range to show clamping: a
  // stipple factor of 999 reads back as 256, a stencil reference of 300 as 255. The stencil write
  // mask 0x10F reads back whole.
  const std::tuple<Case, std::vector<GLenum>, Vec4> cases[] = {
      {CASE(Viewport, 1, 2, 3, 4), {GL_VIEWPORT}, {1, 2, 3, 4}},
      {CASE(Scissor, -1, 2, 3, 0), {GL_SCISSOR_BOX}, {-1, 2, 3, 0}},
      {CASE(DepthRange, 2.0, 0.25), {GL_DEPTH_RANGE}, {1, 0.25f}},
      {CASE(DepthFunc, GL_GEQUAL), {GL_DEPTH_FUNC}, {GL_GEQUAL}},
      {CASE(DepthMask, GL_FALSE), {GL_DEPTH_WRITEMASK}, {0}},
      {CASE(ColorMask, 1, 0, 1, 0), {GL_COLOR_WRITEMASK}, {1, 0, 1, 0}},
      {CASE(AlphaFunc, GL_ALWAYS, 3.0f), {GL_ALPHA_TEST_REF}, {1}},
      {CASE(StencilFuncSeparate, GL_BACK, GL_ALWAYS, 300, ~0u), {GL_STENCIL_BACK_REF}, {255}},
      {CASE(StencilOpSeparate, GL_FRONT, GL_KEEP, GL_INCR, GL_KEEP), {GL_STENCIL_PASS_DEPTH_FAIL}, {GL_INCR}},
      {CASE(StencilMask, 0x10Fu), {GL_STENCIL_WRITEMASK, GL_STENCIL_BACK_WRITEMASK}, {0x10F}},
      {CASE(BlendFuncSeparate, GL_ONE, GL_ZERO, GL_ONE, GL_DST_ALPHA), {GL_BLEND_DST_ALPHA}, {GL_DST_ALPHA}},
      {CASE(BlendEquationSeparate, GL_FUNC_ADD, GL_MAX), {GL_BLEND_EQUATION_ALPHA}, {GL_MAX}},
      {CASE(LogicOp, GL_XOR), {GL_LOGIC_OP_MODE}, {GL_XOR}},
      {CASE(PolygonMode, GL_BACK, GL_LINE), {GL_POLYGON_MODE}, {GL_FILL, GL_LINE}},
      {CASE(PolygonOffset, 0.0f, 2.0f), {GL_POLYGON_OFFSET_UNITS}, {2}},
      {CASE(LineStipple, 999, 0xFFFF), {GL_LINE_STIPPLE_REPEAT}, {256}},
      {CASE(PointParameterf, GL_POINT_SIZE_MIN, 2.0f), {GL_POINT_SIZE_MIN}, {2}},
      {CASE(CullFace, GL_FRONT), {GL_CULL_FACE_MODE}, {GL_FRONT}},
      {CASE(FrontFace, GL_CW), {GL_FRONT_FACE}, {GL_CW}},
      {CASE(ShadeModel, GL_FLAT), {GL_SHADE_MODEL}, {GL_FLAT}},
      {CASE(Fogi, GL_FOG_MODE, GL_EXP2), {GL_FOG_MODE}, {GL_EXP2}},
      {CASE(LightModeli, GL_LIGHT_MODEL_TWO_SIDE, 5), {GL_LIGHT_MODEL_TWO_SIDE}, {1}},
      {CASE(Hint, GL_FOG_HINT, GL_NICEST), {GL_FOG_HINT}, {GL_NICEST}},
      {CASE(PixelStorei, GL_PACK_SKIP_ROWS, 3), {GL_PACK_SKIP_ROWS}, {3}},
      {CASE(PixelTransferf, GL_BLUE_BIAS, 0.5f), {GL_BLUE_BIAS}, {0.5f}},
      {CASE(ClearDepth, -1.0), {GL_DEPTH_CLEAR_VALUE}, {0}},
      {CASE(DrawBuffer, GL_LEFT), {GL_DRAW_BUFFER, GL_DRAW_BUFFER0}, {GL_LEFT}},
      {CASE(ReadBuffer, GL_FRONT), {GL_READ_BUFFER}, {GL_FRONT}},
  };
  for (const auto& [command, pnames, expected] : cases) {
    SCOPED_TRACE(command.text);
    // Taken anew for each case, since earlier commands are not undone and their changes would
    // otherwise be counted again.
    const Snapshot before = snapshot();
    command.issue();
    validate();
    EXPECT_EQ(TakeError(), GL_NO_ERROR);
    EXPECT_EQ(changedSince(before), pnames);
    EXPECT_EQ(Floats(pnames[0]), expected);
  }
}

TEST_F(Commands, EachCapabilityIsASwitchOfItsOwn) {
  for (const gl::Capability& capability : gl::Capabilities()) {
    // Client arrays are switched by glEnableClientState, so glEnable and glDisable cannot flip
    // them.
    if (capability.kind == gl::CapabilityKind::QueriedClientArray) continue;
    SCOPED_TRACE(testing::Message() << std::hex << capability.name);
    const Snapshot before = snapshot();
    // Flips whatever the current value is, because some capabilities, such as GL_DITHER, start
    // enabled and enabling them would change nothing.
    const bool was = GL(IsEnabled, capability.name);
    was ? GL(Disable, capability.name) : GL(Enable, capability.name);
    validate();
    EXPECT_EQ(changedSince(before), std::vector{capability.name});
    EXPECT_EQ(TakeError(), GL_NO_ERROR);
  }
}

TEST_F(Commands, ARefusedCommandChangesNothing) {
  // Static, so that the captureless lambdas in the table can name these arrays.
  static constexpr GLenum kTwice[] = {GL_BACK_LEFT, GL_BACK_LEFT};
  static constexpr GLfloat kMap[3] = {};
  const std::pair<Case, GLenum> cases[] = {
      {CASE(Enable, GL_LIGHT0 + context::kMaxLights), GL_INVALID_ENUM},
      // 0 and 1 are the names that the free slots of the capability table hold.
      {CASE(Enable, GL_NONE), GL_INVALID_ENUM},
      {CASE(Disable, GL_LINES), GL_INVALID_ENUM},
      {CASE(MatrixMode, GL_COLOR), GL_INVALID_ENUM},
      {CASE(Frustum, -1.0, 1.0, -1.0, 1.0, 0.0, 1.0), GL_INVALID_VALUE},
      {CASE(Ortho, 1.0, 1.0, -1.0, 1.0, 0.0, 1.0), GL_INVALID_VALUE},
      {CASE(Viewport, 0, 0, -1, 1), GL_INVALID_VALUE},
      {CASE(Lightf, GL_LIGHT0, GL_SPOT_CUTOFF, 91.0f), GL_INVALID_VALUE},
      {CASE(Lightf, GL_LIGHT0, GL_POSITION, 1.0f), GL_INVALID_ENUM},
      {CASE(Fogf, GL_FOG_DENSITY, -1.0f), GL_INVALID_VALUE},
      {CASE(PointSize, 0.0f), GL_INVALID_VALUE},
      {CASE(BlendFunc, GL_SRC_ALPHA, GL_SRC_ALPHA_SATURATE), GL_INVALID_ENUM},
      {CASE(StencilOp, GL_ZERO, GL_ZERO, GL_LESS), GL_INVALID_ENUM},
      {CASE(ActiveTexture, GL_TEXTURE0 + context::kMaxTextureImageUnits), GL_INVALID_ENUM},
      {CASE(TexEnvf, GL_TEXTURE_ENV, GL_RGB_SCALE, 3.0f), GL_INVALID_VALUE},
      {CASE(TexEnvi, GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_COLOR), GL_INVALID_ENUM},
      {CASE(TexGeni, GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP), GL_INVALID_ENUM},
      {CASE(PixelStorei, GL_UNPACK_ALIGNMENT, 3), GL_INVALID_VALUE},
      {CASE(PixelMapfv, GL_PIXEL_MAP_I_TO_R, 3, kMap), GL_INVALID_VALUE},
      {CASE(DrawBuffer, GL_RIGHT), GL_INVALID_OPERATION},
      {CASE(DrawBuffer, GL_COLOR_ATTACHMENT0_EXT), GL_INVALID_OPERATION},
      {CASE(DrawBuffers, 2, kTwice), GL_INVALID_OPERATION},
      {CASE(ReadBuffer, GL_FRONT_AND_BACK), GL_INVALID_ENUM},
      // glReadBuffer takes no attachment of a window's framebuffer as a name at all, where glDrawBuffer refuses it as
      // an operation on the wrong framebuffer.
      {CASE(ReadBuffer, GL_COLOR_ATTACHMENT0_EXT), GL_INVALID_ENUM},
      {CASE(Clear, 1u), GL_INVALID_VALUE},
      {CASE(Accum, GL_LOAD, 1.0f), GL_INVALID_OPERATION},
      {CASE(DrawPixels, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, kMap), GL_INVALID_OPERATION},
      {CASE(CopyPixels, 0, 0, -1, 1, GL_COLOR), GL_INVALID_VALUE},
      {CASE(EndQuery, GL_SAMPLES_PASSED), GL_INVALID_OPERATION},
      // A draw of nothing, or with no position to draw from, still checks its enums.
      {CASE(DrawArrays, GL_POLYGON + 1, 0, 0), GL_INVALID_ENUM},
      {CASE(DrawElements, GL_TRIANGLES, 0, GL_SHORT, nullptr), GL_INVALID_ENUM},
      {CASE(DrawElements, GL_POLYGON + 1, 0, GL_UNSIGNED_SHORT, nullptr), GL_INVALID_ENUM},
      {CASE(DrawRangeElements, GL_TRIANGLES, 0, 2, 3, GL_SHORT, nullptr), GL_INVALID_ENUM},
      {CASE(MultiDrawElements, GL_TRIANGLES, nullptr, GL_FLOAT, nullptr, 0), GL_INVALID_ENUM},
  };
  // One snapshot serves both loops below: nothing may have changed by the end, so a refused
  // command that did write something fails the last check, though without being named there.
  const Snapshot before = snapshot();
  for (const auto& [command, error] : cases) {
    command.issue();
    EXPECT_EQ(TakeError(), error) << command.text;
  }

  // Set directly rather than through glBegin, and put back by hand below. Setters, a flush and
  // even a query must all be refused in between.
  root->driver->insideBeginEnd = true;
  for (const Case& command : {CASE(Enable, GL_FOG), CASE(LineWidth, 2.0f), CASE(Flush), CASE(IsEnabled, GL_FOG)}) {
    command.issue();
    EXPECT_EQ(TakeError(), GL_INVALID_OPERATION) << command.text;
  }
  root->driver->insideBeginEnd = false;
  EXPECT_EQ(changedSince(before), std::vector<GLenum>{});
}

TEST_F(Commands, AMaterialKeepsTheColorThatItTracked) {
  const auto diffuse = [](GLenum face) {
    Vec4 color;
    GL(GetMaterialfv, face, GL_DIFFUSE, color.data());
    return color;
  };
  // The tracked face and property are chosen before tracking is enabled, because enabling copies
  // the current colour at once. In the other order the default mode would also write the front
  // material, which must keep its 0.8 grey.
  GL(ColorMaterial, GL_BACK, GL_DIFFUSE);
  GL(Enable, GL_COLOR_MATERIAL);
  EXPECT_EQ(diffuse(GL_BACK), (Vec4{1, 1, 1, 1}));
  GL(Disable, GL_COLOR_MATERIAL);
  EXPECT_EQ(diffuse(GL_BACK), (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(diffuse(GL_FRONT), (Vec4{0.8f, 0.8f, 0.8f, 1}));
}

TEST_F(Commands, TheStippleFollowsThePixelStoreAndStaysInsideItsBuffer) {
  // A row length of 64 pixels is 8 bytes, and one skipped row plus the 32 of the pattern makes 33
  // rows.
  std::array<GLubyte, 33 * 8> source;
  std::iota(source.begin(), source.end(), 0);
  GL(PixelStorei, GL_UNPACK_ROW_LENGTH, 64);
  GL(PixelStorei, GL_UNPACK_SKIP_ROWS, 1);
  GL(PixelStorei, GL_UNPACK_SKIP_PIXELS, 4);
  GL(PolygonStipple, source.data());
  std::array<GLubyte, 128> pattern{};
  GL(GetPolygonStipple, pattern.data());
  for (int i = 0; i < 128; ++i) {
    // Skipping 4 pixels starts each row in mid-byte, so a pattern byte joins the low half of one
    // source byte to the high half of the next. For i = 5 these are source[17] = 0x11 and
    // source[18] = 0x12, giving 0x11.
    const GLubyte* from = &source[8 * (i / 4 + 1) + i % 4];
    ASSERT_EQ(pattern[i], static_cast<GLubyte>(from[0] << 4 | from[1] >> 4)) << i;
  }

  GL(BindBuffer, GL_PIXEL_UNPACK_BUFFER, 1u);
  // 128 bytes would hold a tightly packed stipple, but the pixel store settings above still apply
  // and the last row now ends at byte 261, so the read is refused.
  GL(BufferData, GL_PIXEL_UNPACK_BUFFER, 128, source.data(), GL_STATIC_DRAW);
  GL(PolygonStipple, nullptr);
  EXPECT_EQ(TakeError(), GL_INVALID_OPERATION);
}

TEST_F(Commands, AQueryExistsFromItsFirstBeginAndAnswersAfterItsEnd) {
  GLuint name = 0, samples = 77;
  GL(GenQueries, 1, &name);
  EXPECT_FALSE(GL(IsQuery, name));
  GL(BeginQuery, GL_SAMPLES_PASSED, name);
  EXPECT_TRUE(GL(IsQuery, name));
  EXPECT_EQ(TakeError(), GL_NO_ERROR);
  // While the query is active, neither reading its result nor deleting it is allowed. The refused
  // deletion leaves it active, which is why the glEndQuery below succeeds.
  GL(GetQueryObjectuiv, name, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(TakeError(), GL_INVALID_OPERATION);
  GL(DeleteQueries, 1, &name);
  EXPECT_EQ(TakeError(), GL_INVALID_OPERATION);

  GL(EndQuery, GL_SAMPLES_PASSED);
  GL(DeleteQueries, 1, &name);
  EXPECT_FALSE(GL(IsQuery, name));
  EXPECT_EQ(TakeError(), GL_NO_ERROR);
}

/// A window without stencil: a framebuffer object's own stencil must not be cut to its missing bits.
class StencilWithoutWindowStencil : public StateContext {
 protected:
  void SetUp() override {
    StateContext::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before state() is used.
    if (HasFatalFailure()) return;
    gl::DeriveVisualState(state(), {.doubleBuffered = true, .depthBits = 24, .stencilBits = 0});
    gl::ApplyAllStateGroups(state());
  }
};

TEST_F(StencilWithoutWindowStencil, TheDrawnToFramebufferDecidesTheCut) {
  GL(StencilFunc, GL_EQUAL, 0x15A, 0xF0Fu);
  GL(StencilMask, 0x13Cu);
  GL(ClearStencil, 0x1A5);
  // Reads the test from the front face and the write mask from the back, as the commands above set
  // both faces.
  const auto cut = [&] {
    validate();
    const gl::StencilTest& test = state().fragmentOps.stencilTest[context::kFront];
    return std::tuple{test.ref, test.valueMask, state().framebuffer.stencilWriteMask[context::kBack],
                      state().framebuffer.clearStencil};
  };
  EXPECT_EQ(cut(), std::tuple(0, 0u, 0u, 0u));

  GLuint framebuffer = 0, renderbuffer = 0;
  GL(GenFramebuffersEXT, 1, &framebuffer);
  GL(GenRenderbuffersEXT, 1, &renderbuffer);
  GL(BindFramebufferEXT, GL_FRAMEBUFFER_EXT, framebuffer);
  // A framebuffer object with no stencil attached has no bits either.
  EXPECT_EQ(cut(), std::tuple(0, 0u, 0u, 0u));
  // Attaching a stencil to the bound object cuts again.
  GL(BindRenderbufferEXT, GL_RENDERBUFFER_EXT, renderbuffer);
  GL(RenderbufferStorageEXT, GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 8, 8);
  GL(FramebufferRenderbufferEXT, GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  // With 8 bits the reference is clamped, 0x15A to 0xFF, while the masks and the clear value lose
  // their high bits: 0xF0F to 0x0F, 0x13C to 0x3C, 0x1A5 to 0xA5.
  EXPECT_EQ(cut(), std::tuple(0xFF, 0x0Fu, 0x3Cu, 0xA5u));
  // Queries still return the values as they were set. The cut applies to the derived state alone,
  // so it can be redone for another framebuffer without loss.
  EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), 0xF0F);
  EXPECT_EQ(Integer(GL_STENCIL_WRITEMASK), 0x13C);
  EXPECT_EQ(Integer(GL_STENCIL_CLEAR_VALUE), 0x1A5);

  GL(BindFramebufferEXT, GL_FRAMEBUFFER_EXT, 0);
  EXPECT_EQ(cut(), std::tuple(0, 0u, 0u, 0u));
}

}  // namespace
}  // namespace vek::test
