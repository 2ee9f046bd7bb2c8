// Every command of the table, tried by each of the ways that lead to it.

#include <dlfcn.h>

#include "gl/dlist/compiled_commands.h"
#include "support/gl_fixture.h"
#include "support/gl_state_snapshot.h"

namespace vek::test {

using context::Slot;

namespace {

/// What the pointers of a call point to.
std::array<GLfloat, 256> memory;

/// The first and the later enumerants of a call; some pair suits most commands.
using Enumerants = std::pair<GLenum, GLenum>;
constexpr Enumerants kEnumerants[] = {{GL_TEXTURE1, GL_FLOAT},      {GL_FRONT, GL_LINE},  {GL_ONE, GL_ONE},
                                      {GL_FOG_COLOR, GL_FOG_COLOR}, {GL_EQUAL, GL_EQUAL}, {GL_BLEND, GL_BLEND}};

template <Slot S, class = context::SignatureOf<S>>
struct Caller;

template <Slot S, class R, class... A>
struct Caller<S, R(A...)> {
  static void call(Enumerants enumerants) {
    const std::string name = "gl" + std::string(context::kCommandNames[context::SlotIndex(S)]);
    void* function = dlsym(RTLD_DEFAULT, name.c_str());
    [[maybe_unused]] int position = 0;
    [[maybe_unused]] const auto argument = [&]<class T>(std::type_identity<T>) {
      ++position;
      if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(memory.data());
      } else if constexpr (std::is_same_v<T, GLenum>) {
        return position == 1 ? enumerants.first : enumerants.second;
      } else {
        return static_cast<T>(std::is_floating_point_v<T> ? position / 8.0 : position);
      }
    };
    std::apply(function ? reinterpret_cast<R (*)(A...)>(function) : Proc<R (*)(A...)>(name.c_str()),
               std::tuple{argument(std::type_identity<A>{})...});
  }
};

struct TableRow {
  Slot slot;
  std::string_view name;
  void (*call)(Enumerants);
  bool isCompiled;
};

constexpr TableRow kCommands[] = {
#define CMD(slot, name, ...) {Slot::name, #name, Caller<Slot::name>::call, gl::kIsCompiled<Slot::name>},
#include "context/table/commands.def"
#undef CMD
};

using CommandSweep = GlTest;

TEST_F(CommandSweep, AListDoesNothingUntilItIsCalledAndThenWhatTheDirectCallDoes) {
  const HGLRC direct = wglCreateContext(dc);
  for (const auto& [slot, name, call, isCompiled] : kCommands) {
    // glBegin would refuse all that follows, and lists drop glSetInvariantEXT.
    if (!isCompiled || slot == Slot::Begin || slot == Slot::SetInvariantEXT) continue;
    // Making a context current clears its error, so each is read at once.
    std::vector<GLenum> errors[2];
    memory.fill(0.375f);
    wglMakeCurrent(dc, direct);
    for (const Enumerants& enumerants : kEnumerants) call(enumerants), errors[0].push_back(glGetError());
    const auto expected = SnapshotGlState();

    wglMakeCurrent(dc, context);
    const auto before = SnapshotGlState();
    GLuint list = 1000;
    for (const Enumerants& enumerants : kEnumerants) {
      glNewList(list++, GL_COMPILE), call(enumerants), glEndList();
      errors[1].push_back(glGetError());
    }
    EXPECT_TRUE(GlStateIs(before)) << name;
    memory.fill(0);
    list = 1000;
    for (GLenum& error : errors[1]) glCallList(list++), error |= glGetError();
    EXPECT_EQ(errors[1], errors[0]) << name;
    ASSERT_TRUE(GlStateIs(expected)) << name;
  }
  wglDeleteContext(direct);
}

TEST_F(CommandSweep, WhatIsRefusedInsideAPrimitiveChangesNothing) {
  memory.fill(0.375f);
  int refused = 0;
  for (const TableRow& command : kCommands) {
    if (command.slot == Slot::End) continue;
    const GlStateSnapshot before = SnapshotGlState();
    glBegin(GL_POINTS), command.call(kEnumerants[0]), glEnd();
    if (glGetError() != GL_INVALID_OPERATION) continue;
    ++refused;
    EXPECT_TRUE(GlStateIs(before)) << command.name;
  }
  EXPECT_GE(refused, 381);
}

constexpr GLsizei kDrawCounts[] = {1, 1};
constexpr GLint kDrawFirsts[] = {0, 0};
constexpr GLint kNegativeFirsts[] = {0, -1};
constexpr GLushort kDrawIndices[] = {0};
constexpr const void* kIndexLists[] = {kDrawIndices, kDrawIndices};

/// Draws whose own arguments are wrong, some in more than one way, with the error that the first of them gives.
const struct RefusedDraw {
  const char* text;
  void (*draw)();
  GLenum error;
} kRefusedDraws[] = {
    {"glDrawArrays of an unknown mode", [] { glDrawArrays(GL_POLYGON + 1, 0, 1); }, GL_INVALID_ENUM},
    {"glDrawArrays of a negative count", [] { glDrawArrays(GL_POINTS, 0, -1); }, GL_INVALID_VALUE},
    {"glDrawArrays of an unknown mode and a negative count", [] { glDrawArrays(GL_POLYGON + 1, 0, -1); },
     GL_INVALID_VALUE},
    {"glDrawArrays from a negative first of an unknown mode", [] { glDrawArrays(GL_POLYGON + 1, -1, 1); },
     GL_INVALID_VALUE},
    {"glDrawArrays from a negative first", [] { glDrawArrays(GL_POINTS, -1, 1); }, GL_INVALID_VALUE},
    {"glDrawArrays of nothing", [] { glDrawArrays(GL_POINTS, 0, 0); }, GL_NO_ERROR},
    {"glDrawElements of a signed type", [] { glDrawElements(GL_POINTS, 1, GL_SHORT, kDrawIndices); }, GL_INVALID_ENUM},
    {"glDrawElements of a signed type and a negative count",
     [] { glDrawElements(GL_POINTS, -1, GL_SHORT, kDrawIndices); }, GL_INVALID_VALUE},
    {"glDrawElements of nothing", [] { glDrawElements(GL_POINTS, 0, GL_UNSIGNED_SHORT, kDrawIndices); }, GL_NO_ERROR},
    {"glDrawRangeElements of a range that ends before it starts",
     [] {
       GL_PROC(DrawRangeElements)
       (GL_POINTS, 1, 0, 1, GL_UNSIGNED_SHORT, kDrawIndices);
     },
     GL_INVALID_VALUE},
    {"glDrawRangeElements of a backward range and a signed type",
     [] {
       GL_PROC(DrawRangeElements)
       (GL_POINTS, 1, 0, 1, GL_SHORT, kDrawIndices);
     },
     GL_INVALID_VALUE},
    {"glMultiDrawArrays of a negative count",
     [] {
       GL_PROC(MultiDrawArrays)
       (GL_POINTS, kDrawFirsts, kDrawCounts, -1);
     },
     GL_INVALID_VALUE},
    {"glMultiDrawArrays from a negative first",
     [] {
       GL_PROC(MultiDrawArrays)
       (GL_POINTS, kNegativeFirsts, kDrawCounts, 2);
     },
     GL_INVALID_VALUE},
    {"glMultiDrawElements of an unknown mode",
     [] {
       GL_PROC(MultiDrawElements)
       (GL_POLYGON + 1, kDrawCounts, GL_UNSIGNED_SHORT, kIndexLists, 2);
     },
     GL_INVALID_ENUM},
    {"glMultiDrawElements of no draws of a signed type",
     [] {
       GL_PROC(MultiDrawElements)
       (GL_POINTS, kDrawCounts, GL_SHORT, kIndexLists, 0);
     },
     GL_INVALID_ENUM},
};

constexpr GLfloat kDrawnPoint[] = {0, 0};

/// A draw that is refused, or that draws nothing, reports the same whatever the framebuffer: the framebuffer is looked
/// at only by a draw that would draw.
TEST_F(CommandSweep, ADrawChecksItsArgumentsBeforeTheFramebuffer) {
  glVertexPointer(2, GL_FLOAT, 0, kDrawnPoint);
  glEnableClientState(GL_VERTEX_ARRAY);
  // A framebuffer object with nothing attached is incomplete.
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  // The frame's first clear, which is where a capture of the frame's draws begins.
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glGetError(), GL_INVALID_FRAMEBUFFER_OPERATION_EXT);
  for (const RefusedDraw& c : kRefusedDraws) {
    c.draw();
    EXPECT_EQ(glGetError(), c.error) << c.text;
  }
  glDrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ(glGetError(), GL_INVALID_FRAMEBUFFER_OPERATION_EXT);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glDisableClientState(GL_VERTEX_ARRAY);
}

/// A list keeps a draw's vertices when it is compiled, so it checks the draw's arguments then, as the direct draw
/// would, and calling the list reports nothing more.
TEST_F(CommandSweep, ADrawInAListIsRefusedAsTheDirectDrawIs) {
  glVertexPointer(2, GL_FLOAT, 0, kDrawnPoint);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const RefusedDraw& c : kRefusedDraws) {
    c.draw();
    EXPECT_EQ(glGetError(), c.error) << c.text << ", drawn directly";
    glNewList(1, GL_COMPILE), c.draw(), glEndList();
    EXPECT_EQ(glGetError(), c.error) << c.text << ", compiled";
    glCallList(1);
    EXPECT_EQ(glGetError(), GL_NO_ERROR) << c.text << ", called";
  }
  glDeleteLists(1, 1);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace
}  // namespace vek::test
