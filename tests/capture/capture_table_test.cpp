// The capture table: what each call that it answers does to the recording, through the GL entries.

#include <functional>

#include "capture/frame/capture_table.h"
#include "capture_fixture.h"

namespace vek::test {
namespace {

using enum context::Slot;

// Starts a capture on a context that has the cache, makes GL calls through the dispatch layers,
// and reads from the record and the top layer whether the segment went on, was suspended or ended.
// The cases of a table run in order on one context, so GL state and lists carry over from case to
// case, and startCapture opens a new capture where the case before ended it. Draws are also judged
// by their picture, which must be the same whether or not they were recorded.
class CaptureTable : public CacheCanvas {};

TEST_F(CaptureTable, HoldsEverySlotWithAnEffect) {
  size_t slots = 0;
  // The comparison adds 1 for each slot with an effect and 0 for an absent one.
  for (size_t i = 0; i < context::kSlotCount; ++i)
    slots += capture::CaptureEffectOf(static_cast<context::Slot>(i)) != capture::CaptureEffect::Absent;
  // The effects and the layer template must agree on this count, so a slot added to the table
  // changes both numbers.
  EXPECT_EQ(slots, 245u);
  EXPECT_EQ(std::span<const context::DispatchPair>(capture::CaptureLayerTemplate()).size(), 245u);
  // The frame hook is patched over glClear, which the template leaves to the layers beneath.
  EXPECT_EQ(capture::CaptureEffectOf(Clear), capture::CaptureEffect::Absent);
  EXPECT_EQ(context->dispatch.currentEntries()[context::SlotIndex(Clear)],
            context::EraseEntry<Clear>(capture::ReplayClearHook));
}

struct CallCase {
  const char* name;
  std::function<void()> call;
  bool segmentGoesOn;
  bool marksTheNextDraw;
};

TEST_F(CaptureTable, CallsThatAreNotRecordedMarkTheDrawOrEndTheSegment) {
  // Static because GL keeps the pointer after glSelectBuffer returns, and the lambda can then use
  // it without a capture.
  static GLuint selection[16];
  const CallCase kCases[] = {
      {"an attribute outside glBegin", [] { Gl<Color3b>(1, 2, 3); }, true, true},
      {"a material outside a recorded draw", [] { Gl<Materialf>(GL_FRONT, GL_SHININESS, 2); }, true, false},
      {"a list compiled", [] { Gl<NewList>(1, GL_COMPILE), Gl<EndList>(); }, true, false},
      {"a list called outside a recorded draw", [] { Gl<CallList>(1); }, true, false},
      {"an evaluator outside a recorded draw", [] { Gl<EvalCoord1f>(0.5f); }, false, false},
      {"a render mode",
       [] {
         // The buffer has to be given first: entering GL_SELECT without one is an error.
         Gl<SelectBuffer>(16, selection);
         EXPECT_EQ(Gl<RenderMode>(GL_SELECT), 0);
         // Leaving GL_SELECT returns the number of hit records, 0 here as nothing was drawn. It
         // also puts rendering back for the cases that follow.
         EXPECT_EQ(Gl<RenderMode>(GL_RENDER), 0);
       },
       false, false},
  };
  for (const CallCase& c : kCases) {
    SCOPED_TRACE(c.name);
    startCapture();
    // Cleared after the capture starts, so that a mark left by the case before, as by the colour
    // call, is not taken for this one's.
    record().primitiveFlags = 0;
    c.call();
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(capturing(), c.segmentGoesOn);
    // Compares the whole word, so the mark counts only when no other flag is set with it.
    EXPECT_EQ(record().primitiveFlags == capture::kUnsupportedFormat, c.marksTheNextDraw);
  }
  // The call itself ran as it would have without the cache.
  EXPECT_LT(context->batch.current[ToUnderlying(context::Attribute::Color)][0], 0.1f);
}

// A rectangle is drawn as a display list would be: the recording is suspended for it and resumes at the next draw.
TEST_F(CaptureTable, ARectangleIsBracketedAsAListExecution) {
  startCapture();
  Gl<Rectf>(8, 8, 24, 24);
  EXPECT_TRUE(record().segmentActive);
  // The segment stays active while its recording is off, which is what tells a suspension from an
  // end.
  EXPECT_FALSE(record().capturing);
  EXPECT_TRUE(record().captureFlags.any(capture::CaptureFlag::RestartAtNextDraw));
  EXPECT_EQ(record().listDepth, 0u);
  // Comes last because takeImage ends the frame, which could change the flags checked above.
  EXPECT_TRUE(ShowsSquare(takeImage()));
}

struct DrawCase {
  const char* name;
  std::function<void()> draw;
  bool segmentGoesOn;
};

TEST_F(CaptureTable, ADrawThatCannotBeRecordedEndsTheSegmentAndDrawsLive) {
  // Positions of three floats, which the capture takes.
  static constexpr float kCorners[] = {8, 8, 0, 24, 8, 0, 24, 24, 0, 8, 24, 0};
  static constexpr GLubyte kBytes[] = {0, 1, 2, 3};
  static constexpr GLushort kShorts[] = {0, 1, 2, 3};
  const auto clientArrays = [] {
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    Gl<VertexPointer>(3, GL_FLOAT, 0, kCorners);
  };
  // The buffers must be unbound between cases: with one still bound, the next case's client
  // pointers would be read as offsets into it.
  const auto done = [] {
    Gl<DisableClientState>(GL_VERTEX_ARRAY);
    Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
    Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  };
  const DrawCase kCases[] = {
      {"client arrays", [&] { clientArrays(), Gl<DrawArrays>(GL_TRIANGLE_FAN, 0, 4); }, true},
      {"several draws from client arrays",
       [&] {
         static constexpr GLint kFirsts[] = {0};
         static constexpr GLsizei kCounts[] = {4};
         clientArrays(), Gl<MultiDrawArrays>(GL_TRIANGLE_FAN, kFirsts, kCounts, 1);
       },
       true},
      {"an array in a buffer object",
       [&] {
         Upload(GL_ARRAY_BUFFER, 7, std::vector<float>(std::begin(kCorners), std::end(kCorners)));
         Gl<EnableClientState>(GL_VERTEX_ARRAY);
         // With a buffer bound, the null pointer means offset 0 in it.
         Gl<VertexPointer>(3, GL_FLOAT, 0, nullptr);
         Gl<DrawArrays>(GL_TRIANGLE_FAN, 0, 4);
       },
       false},
      {"byte indices", [&] { clientArrays(), Gl<DrawElements>(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE, kBytes); }, false},
      {"indices in an element buffer",
       [&] {
         clientArrays();
         Upload(GL_ELEMENT_ARRAY_BUFFER, 8, std::vector<GLushort>(std::begin(kShorts), std::end(kShorts)));
         Gl<DrawElements>(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
       },
       false},
      {"short indices",
       [&] { clientArrays(), Gl<DrawRangeElements>(GL_TRIANGLE_FAN, 0, 3, 4, GL_UNSIGNED_SHORT, kShorts); }, true},
      {"int indices",
       [&] {
         static constexpr GLuint kInts[] = {0, 1, 2, 3};
         clientArrays(), Gl<DrawElements>(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_INT, kInts);
       },
       true},
      {"short indices at an odd address",
       [&] {
         // The indices 0, 1, 2 and 3, one byte past an even address.
         alignas(4) static constexpr GLubyte kPadded[] = {0xFF, 0, 0, 1, 0, 2, 0, 3, 0};
         // The alignment makes kPadded + 1 surely odd. Read from there, the byte pairs 0 0, 1 0, 2
         // 0, 3 0 are the four indices; read from kPadded itself, the first would be 0x00FF.
         clientArrays(), Gl<DrawElements>(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, kPadded + 1);
       },
       false},
  };
  for (const DrawCase& c : kCases) {
    SCOPED_TRACE(c.name);
    startCapture();
    c.draw();
    done();
    // Checked after the clean-up, so the state calls in done must leave a recorded segment alone
    // too, and before takeImage ends the frame.
    EXPECT_EQ(capturing(), c.segmentGoesOn);
    EXPECT_TRUE(ShowsSquare(takeImage()));
  }
}

TEST_F(CaptureTable, ADrawThatValidationRefusesLeavesTheSegmentAlone) {
  // The change of what refuses draws ends a segment of its own accord, so the capture starts after it.
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  // Drawn before the capture so that the refusal is already in force when the segment starts.
  drawSquare();
  TakeError();
  startCapture();
  // The clear that starts the capture meets the same framebuffer, so its error is dropped and the
  // next one read belongs to the draw.
  TakeError();
  drawSquare();
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
  EXPECT_TRUE(capturing());
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  // All black shows that neither square reached this framebuffer.
  EXPECT_EQ(readImage(), Image(kSize * kSize, kBlack));
}

}  // namespace
}  // namespace vek::test
