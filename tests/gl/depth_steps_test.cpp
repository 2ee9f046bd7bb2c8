// The steps of depth buffers as reads and copies convert them: GL takes step s of a buffer of m bits for the depth
// s / (2^m - 1), and a buffer or type of n bits holds round(d * (2^n - 1)) of a depth d.

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr int kPixels = kSide * kSide;
constexpr GLuint kStencil = 0x5A;

uint64_t Largest(int bits) { return (uint64_t{1} << bits) - 1; }

/// round(s * (2^to - 1) / (2^from - 1)) in integers: both are odd, so the quotient never ends in a half.
uint32_t Rounded(uint32_t step, int from, int to) {
  const unsigned __int128 twice = static_cast<unsigned __int128>(2) * step * Largest(to) + Largest(from);
  return static_cast<uint32_t>(twice / (2 * Largest(from)));
}

/// Every step of a 16-bit buffer at both ends; of a 24-bit one the steps at both ends and a spread between.
std::vector<GLuint> StepsOf(int bits) {
  std::vector<GLuint> steps;
  const int atEachEnd = bits == 16 ? kPixels / 2 : kPixels / 4;
  for (int i = 0; i < atEachEnd; ++i) steps.push_back(i);
  for (int i = 0; i < atEachEnd; ++i) steps.push_back(static_cast<GLuint>(Largest(bits)) - i);
  for (uint32_t i = 1; steps.size() < kPixels; ++i) steps.push_back((0x9E3779B9u * i) >> (32 - bits));
  return steps;
}

struct DepthBuffer {
  const char* name;
  GLenum format;  // 0 for the window
  int bits;
  bool stencil;
};

constexpr DepthBuffer kWindow = {"the window", 0, 24, true};
constexpr DepthBuffer kObject16 = {"a 16-bit object", GL_DEPTH_COMPONENT16, 16, false};
constexpr DepthBuffer kObject24 = {"a 24-bit object", GL_DEPTH_COMPONENT24, 24, false};
constexpr DepthBuffer kObject24Stencil = {"a 24-bit object with stencil", GL_DEPTH24_STENCIL8_EXT, 24, true};

class DepthSteps : public GlTest {
 protected:
  void SetUp() override {
    open();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
  }
  void TearDown() override {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GlTest::TearDown();
  }

  /// Binds framebuffer `name` with `buffer`, made first for an object, cleared to stencil kStencil.
  static void bind(GLuint name, const DepthBuffer& buffer) {
    if (buffer.format == 0) name = 0;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, name);
    if (name != 0) {
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 2 * name);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, kSide, kSide);
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 2 * name + 1);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, buffer.format, kSide, kSide);
      GL_PROC(FramebufferRenderbufferEXT)
      (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 2 * name);
      GL_PROC(FramebufferRenderbufferEXT)
      (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2 * name + 1);
      GL_PROC(FramebufferRenderbufferEXT)
      (GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffer.stencil ? 2 * name + 1 : 0);
      ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    }
    glClearStencil(kStencil);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  /// Draws the steps into the bound buffer, in a type that rounds back to exactly those steps: shorts for 16 bits, and
  /// for 24 bits the float nearest each step's depth, which lies within half a step of it.
  static void drawSteps(const std::vector<GLuint>& steps, int bits) {
    GL_PROC(WindowPos2i)(0, 0);
    if (bits == 16) {
      const std::vector<GLushort> shorts(steps.begin(), steps.end());
      glDrawPixels(kSide, kSide, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, shorts.data());
      return;
    }
    std::vector<float> depths;
    for (const GLuint step : steps) depths.push_back(static_cast<float>(step / static_cast<double>(Largest(bits))));
    glDrawPixels(kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  }

  template <class T>
  static std::vector<T> read(GLenum format, GLenum type) {
    std::vector<T> values(kPixels);
    PresentBeforeTheFirstRead();
    glReadPixels(0, 0, kSide, kSide, format, type, values.data());
    return values;
  }

  /// The steps that the bound buffer holds, read in a form that gives them exactly.
  static std::vector<GLuint> heldSteps(const DepthBuffer& buffer) {
    std::vector<GLuint> steps;
    if (buffer.bits == 16) {
      for (const GLushort value : read<GLushort>(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT)) steps.push_back(value);
    } else {
      for (const GLuint word : read<GLuint>(GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT)) {
        EXPECT_EQ(word & 0xFF, kStencil) << "the stencil beside a depth";
        steps.push_back(word >> 8);
      }
    }
    return steps;
  }
};

/// How many of `got` differ from `expected`, with the first few reported.
template <class T>
int CountWrong(const std::vector<T>& got, const std::vector<T>& expected, const std::vector<GLuint>& steps) {
  int wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i] && ++wrong <= 3)
      ADD_FAILURE() << std::hex << "step " << steps[i] << ": " << got[i] << " for " << expected[i];
  }
  return wrong;
}

// Each type gives the depth of every step as the pixel path converts it: GL_UNSIGNED_SHORT rounds it as GL does, from
// 24 bits too; GL_FLOAT and GL_UNSIGNED_INT go through the single-precision depth that the pixel path holds, the step
// times the single-precision 1 / (2^m - 1).
// Faces of one depth give it every pixel alike, whatever their shapes, also in the middle of the range, where the
// depth lies halfway between two steps: a second face drawn with GL_EQUAL shows wherever it covers the first.
TEST_F(DepthSteps, FacesOfOneDepthMeetUnderEqualWhateverTheirShapes) {
  struct Pair {
    float z;
    std::array<int, 4> first, second;  ///< Left, right, bottom and top, in pixels.
  };
  constexpr Pair kPairs[] = {{0, {0, 16, 7, 45}, {4, 21, 21, 46}},
                             {0, {5, 31, 15, 42}, {5, 18, 20, 48}},
                             {0, {8, 41, 2, 32}, {2, 23, 2, 39}},
                             {-0.5f, {6, 37, 8, 27}, {4, 26, 5, 37}}};
  const auto face = [](const std::array<int, 4>& box, float z) {
    const auto at = [](int pixels) { return 2.0f * pixels / kSide - 1; };
    glBegin(GL_QUADS);
    glVertex3f(at(box[0]), at(box[2]), z);
    glVertex3f(at(box[1]), at(box[2]), z);
    glVertex3f(at(box[1]), at(box[3]), z);
    glVertex3f(at(box[0]), at(box[3]), z);
    glEnd();
  };
  for (const Pair& pair : kPairs) {
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_ALWAYS);
    glColor4fv(kRed.data());
    face(pair.first, pair.z);
    glDepthFunc(GL_EQUAL);
    glColor4fv(kGreen.data());
    face(pair.second, pair.z);
    const auto inside = [](const std::array<int, 4>& box, int x, int y) {
      return x >= box[0] && x < box[1] && y >= box[2] && y < box[3];
    };
    EXPECT_TRUE(Shows(readBuffer(),
                      [&](int x, int y) {
                        return !inside(pair.first, x, y) ? kBlack : inside(pair.second, x, y) ? kGreen : kRed;
                      }))
        << "depth " << pair.z;
  }
}

TEST_F(DepthSteps, ReadBackAsEachTypeFromEachBuffer) {
  GLuint name = 0;
  for (const DepthBuffer& buffer : {kWindow, kObject16, kObject24, kObject24Stencil}) {
    SCOPED_TRACE(buffer.name);
    bind(++name, buffer);
    const std::vector<GLuint> steps = StepsOf(buffer.bits);
    drawSteps(steps, buffer.bits);
    if (buffer.bits == 16 || buffer.stencil) {
      EXPECT_EQ(CountWrong(heldSteps(buffer), steps, steps), 0) << "held";
    }

    const auto unit = static_cast<float>(1.0 / static_cast<double>(Largest(buffer.bits)));
    std::vector<GLushort> shorts;
    std::vector<GLuint> floats, ints;
    for (const GLuint step : steps) {
      const auto depth = static_cast<float>(step * double{unit});
      shorts.push_back(static_cast<GLushort>(Rounded(step, buffer.bits, 16)));
      floats.push_back(std::bit_cast<GLuint>(depth));
      ints.push_back(static_cast<GLuint>(static_cast<uint64_t>(depth * double{0xFFFFFFFF} + 0.5)));
    }
    EXPECT_EQ(CountWrong(read<GLushort>(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT), shorts, steps), 0) << "shorts";
    EXPECT_EQ(CountWrong(read<GLuint>(GL_DEPTH_COMPONENT, GL_FLOAT), floats, steps), 0) << "floats";
    EXPECT_EQ(CountWrong(read<GLuint>(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT), ints, steps), 0) << "ints";
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// glCopyPixels(GL_DEPTH) between buffers of other steps rounds each depth into the steps drawn into, in both
// directions, and leaves the stencil beside the depths drawn as it was.
TEST_F(DepthSteps, ACopyIntoOtherStepsRoundsEachDepth) {
  const struct {
    DepthBuffer from, to;
  } kCopies[] = {
      {kObject16, kObject24Stencil}, {kObject24Stencil, kObject16}, {kObject16, kWindow}, {kWindow, kObject16}};
  for (const auto& copy : kCopies) {
    SCOPED_TRACE(testing::Message() << "from " << copy.from.name << " to " << copy.to.name);
    bind(1, copy.from);
    const std::vector<GLuint> steps = StepsOf(copy.from.bits);
    drawSteps(steps, copy.from.bits);
    bind(2, copy.to);

    const GLuint from = copy.from.format ? 1 : 0, to = copy.to.format ? 2 : 0;
    GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, from);
    GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, to);
    GL_PROC(WindowPos2i)(0, 0);
    glCopyPixels(0, 0, kSide, kSide, GL_DEPTH);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, to);
    std::vector<GLuint> expected;
    for (const GLuint step : steps) expected.push_back(Rounded(step, copy.from.bits, copy.to.bits));
    EXPECT_EQ(CountWrong(heldSteps(copy.to), expected, steps), 0);
  }
}

}  // namespace
}  // namespace vek::test
