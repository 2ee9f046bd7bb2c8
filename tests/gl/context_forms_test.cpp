// The three ways in which entry points find their context, each with both ways of handing entries to the runtime,
// must be invisible to the application.

#include <sys/mman.h>

#include "gl/scenes.h"
#include "platform/fixed_slots.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr size_t kPictureBytes = 64 * 64 * 4;
constexpr size_t kMostErrors = 16;

/// Calls that go wrong in the ways that each form checks for itself, with the error that each leaves. Each ends outside
/// glBegin and glEnd, where glGetError may be called.
const std::pair<GLenum, void (*)()> kMisuse[] = {
    {GL_INVALID_OPERATION, [] { glEnd(); }},
    {GL_INVALID_ENUM, [] { glBegin(GL_POLYGON + 1); }},
    {GL_NO_ERROR, [] { glBegin(GL_POINTS), glVertex2f(0, 0), glEnd(); }},
    {GL_INVALID_OPERATION, [] { glBegin(GL_POINTS), glBegin(GL_LINES), glEnd(); }},
    {GL_INVALID_OPERATION, [] { glBegin(GL_POINTS), glDrawArrays(GL_POINTS, 0, 1), glEnd(); }},
    {GL_INVALID_OPERATION, [] { glBegin(GL_POINTS), glClear(GL_COLOR_BUFFER_BIT), glEnd(); }},
    {GL_INVALID_OPERATION, [] { glBegin(GL_POINTS), glGetError(), glEnd(); }},
    {GL_INVALID_VALUE, [] { glBegin(GL_POINTS), glMaterialf(GL_FRONT, GL_SHININESS, 200), glEnd(); }},
    {GL_INVALID_VALUE, [] { glLineWidth(-1); }},
    {GL_INVALID_ENUM, [] { glEnable(GL_TEXTURE_2D + 1); }},
    {GL_INVALID_VALUE, [] { glDrawArrays(GL_TRIANGLES, 0, -1); }},
    {GL_STACK_UNDERFLOW, [] { glPopMatrix(); }},
};
static_assert(std::size(kMisuse) <= kMostErrors);

/// What one run of every scene and of the misuse leaves: pictures, then errors.
struct Outcome {
  uint8_t pictures[kMostScenes][kPictureBytes];
  GLenum errors[kMostErrors];
};

/// Which pixels of a scene differ, or that none does.
testing::AssertionResult SameScene(const Outcome& got, const Outcome& expected, size_t scene) {
  if (std::memcmp(got.pictures[scene], expected.pictures[scene], kPictureBytes) == 0)
    return testing::AssertionSuccess();
  size_t differing = 0;
  for (size_t i = 0; i < kPictureBytes; ++i) differing += got.pictures[scene][i] != expected.pictures[scene][i];
  return testing::AssertionFailure() << Scenes()[scene].name << ": " << differing << " bytes differ";
}

/// Settings under which every form must still agree: none, and with the commands queued for a worker thread.
struct Variant {
  const char* name;
  const char* settings;
};

class ContextForms : public ManualGlTest, public testing::WithParamInterface<Variant> {
 protected:
  ContextForms() {
    options.accum = true;
    options.privateSettings = GetParam().settings;
  }

  /// Each scene in a new context, then the misuse, by either way of publishing the entries.
  void runEverything(Outcome& outcome, bool throughTheTable) {
    vekRefuseDirectEntries(throughTheTable);
    EXPECT_LE(Scenes().size(), std::size(outcome.pictures));
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const SceneOutcome drawn = DrawScene(Scenes()[i], dc, false);
      std::ranges::copy(drawn.picture.bytes, outcome.pictures[i]);
      EXPECT_EQ(drawn.error, GLenum{GL_NO_ERROR}) << Scenes()[i].name;
    }
    const HGLRC own = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, own));
    for (size_t k = 0; k < std::size(kMisuse); ++k) kMisuse[k].second(), outcome.errors[k] = glGetError();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(own);
    vekRefuseDirectEntries(false);
  }

  /// Entries that find the context through the thread's context field, in a process of their own: the fixed thread
  /// slots are refused, and the fixed record is not to be used.
  void runInWindowContextForm(Outcome* outcomes) {
    platform::RefuseFixedTlsSlots(true);
    options.privateSettings += "<NoFixedContext>1</NoFixedContext>";
    open();
    runEverything(outcomes[0], false);
    runEverything(outcomes[1], true);
  }
};

TEST_P(ContextForms, DrawAndFailAlike) {
  auto* outcomes = static_cast<Outcome*>(
      mmap(nullptr, 6 * sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(outcomes, MAP_FAILED);
  ChildProcess windowContextForm(root, [&] { runInWindowContextForm(outcomes + 4); });

  // While the first context of the application holds the fixed record, the others use the thread slots; once it has
  // gone, each new context takes the record again.
  open();
  runEverything(outcomes[2], false);
  runEverything(outcomes[3], true);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(std::exchange(context, nullptr));
  runEverything(outcomes[0], false);
  runEverything(outcomes[1], true);
  EXPECT_EQ(windowContextForm.finish(), 0);

  for (size_t k = 0; k < std::size(kMisuse); ++k) EXPECT_EQ(outcomes[0].errors[k], kMisuse[k].first) << "misuse " << k;
  constexpr const char* kRoads[] = {"fixed record",  "fixed record through the table",
                                    "thread slots",  "thread slots through the table",
                                    "context field", "context field through the table"};
  for (int road = 1; road < 6; ++road) {
    for (size_t i = 0; i < Scenes().size(); ++i) EXPECT_TRUE(SameScene(outcomes[road], outcomes[0], i)) << kRoads[road];
    EXPECT_TRUE(std::ranges::equal(outcomes[road].errors, outcomes[0].errors)) << kRoads[road];
  }
  munmap(outcomes, 6 * sizeof(Outcome));
}

INSTANTIATE_TEST_SUITE_P(Settings, ContextForms,
                         testing::Values(Variant{"direct", ""}, Variant{"queued", "<zap0>1</zap0>"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
