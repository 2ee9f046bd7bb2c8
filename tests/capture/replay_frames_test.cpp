// Frames of glDrawArrays, the indexed draws and the multi-draws with the cache forced on, from the capture through
// replays, misses and their repair, against the same frames drawn by a context without the cache.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "behaviour/app_hooks.h"
#include "capture/hash/vertex_formats.h"
#include "capture/replay/replay_draw_entries.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/flush.h"
#include "kernel/kernel_driver.h"
#include "platform/written_pages.h"
#include "replay_scenes.h"

namespace vek::test {

using capture::StreamCursor;
using capture::Token;
using context::Slot;
using device::PageTrackingMode;

namespace {

using enum Slot;

/// A way to draw the vertices from `first` to `first + count - 1` of the arrays in use, the same in every frame.
struct DrawForm {
  const char* name;
  void (*draw)(const ClientArrays& arrays, GLenum mode, GLint first, GLsizei count);
};

/// The lowest and the highest of `count` indices from position `first`.
template <class Index>
std::pair<GLuint, GLuint> RangeOf(const std::vector<Index>& indices, GLint first, GLsizei count) {
  const auto [low, high] = std::minmax_element(indices.begin() + first, indices.begin() + first + count);
  return {*low, *high};
}

constexpr DrawForm kDrawForms[] = {
    {"glDrawArrays",
     [](const ClientArrays&, GLenum mode, GLint first, GLsizei count) { Gl<Slot::DrawArrays>(mode, first, count); }},
    {"glDrawElements of shorts",
     [](const ClientArrays& a, GLenum mode, GLint first, GLsizei count) {
       Gl<Slot::DrawElements>(mode, count, GL_UNSIGNED_SHORT, a.shorts.data() + first);
     }},
    {"glDrawElements of ints",
     [](const ClientArrays& a, GLenum mode, GLint first, GLsizei count) {
       Gl<Slot::DrawElements>(mode, count, GL_UNSIGNED_INT, a.ints.data() + first);
     }},
    {"glDrawRangeElements of shorts",
     [](const ClientArrays& a, GLenum mode, GLint first, GLsizei count) {
       const auto [low, high] = RangeOf(a.shorts, first, count);
       Gl<Slot::DrawRangeElements>(mode, low, high, count, GL_UNSIGNED_SHORT, a.shorts.data() + first);
     }},
    {"glDrawRangeElements of ints",
     [](const ClientArrays& a, GLenum mode, GLint first, GLsizei count) {
       const auto [low, high] = RangeOf(a.ints, first, count);
       Gl<Slot::DrawRangeElements>(mode, low, high, count, GL_UNSIGNED_INT, a.ints.data() + first);
     }},
    // In two halves.
    {"glMultiDrawArrays",
     [](const ClientArrays&, GLenum mode, GLint first, GLsizei count) {
       const GLint firsts[] = {first, first + count / 2};
       const GLsizei counts[] = {count / 2, count - count / 2};
       Gl<Slot::MultiDrawArrays>(mode, firsts, counts, 2);
     }},
    {"glMultiDrawElements",
     [](const ClientArrays& a, GLenum mode, GLint first, GLsizei count) {
       const void* lists[] = {a.shorts.data() + first, a.shorts.data() + first + count / 2};
       const GLsizei counts[] = {count / 2, count - count / 2};
       Gl<Slot::MultiDrawElements>(mode, counts, GL_UNSIGNED_SHORT, lists, 2);
     }},
};

struct Tracking {
  const char* name;
  PageTrackingMode mode;
};

/// Every page reads as changed, and the page tables say which were written.
constexpr Tracking kTrackings[] = {{"EveryPageChanged", PageTrackingMode::Changed},
                                   {"PageTables", PageTrackingMode::PageTables}};

void PrintTo(const Tracking& tracking, std::ostream* out) { *out << tracking.name; }

class ReplayFrames : public ReplayScenes, public testing::WithParamInterface<Tracking> {
 protected:
  void SetUp() override {
    ReplayScenes::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    FreshContexts(GetParam().mode);
  }
};

constexpr GLenum kModes[] = {GL_POINTS,         GL_LINES,        GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                             GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,     GL_QUAD_STRIP, GL_POLYGON};

/// The formats of arrays whose runs the capture can describe: a position of three floats, with a normal of floats, a
/// colour of four bytes, three or four floats, and texture coordinates of two floats. A run of any other of the 108
/// layouts ends the recording, and what follows is drawn live.
constexpr capture::VertexFormatId kDescribedFormats[] = {1, 3, 7, 9, 13, 15, 25, 27, 37, 39, 43, 45, 49, 51, 61, 63};

TEST_P(ReplayFrames, EveryFormatInEveryModeReplaysFromTheSecondFrame) {
  minCapturedVertices = 0;
  for (capture::VertexFormatId id = 1; id <= capture::kHashedFormatCount; ++id) {
    SCOPED_TRACE(testing::Message() << "format " << id);
    FreshContexts(GetParam().mode);
    // Each form in each mode, every draw of other vertices.
    const auto draw = [&](int) {
      arrays.use(capture::kFormatWords[id]);
      for (size_t f = 0; f < std::size(kDrawForms); ++f)
        for (GLint m = 0; m < 10; ++m)
          kDrawForms[f].draw(arrays, kModes[m], (id * 13 + m * 7 + int(f) * 71) % (kVertices - 8) & ~1, 8);
      arrays.use(0);
    };
    RunFrames(3, draw, [&](int frame) {
      if (frame == 0) {
        EXPECT_EQ(record().mode, capture::CaptureMode::Capturing);
        // Every one of the layouts is a format of its own to the classifier, whether or not its runs replay.
        size_t ofTheFormat = 0;
        for (auto at = StreamCursor<capture::DrawPacket>::AtStart(record().packetList); at.pos; at.advance()) {
          EXPECT_NE(at.pos->formatFlags, capture::kUnsupportedFormat);
          ofTheFormat += at.pos->formatId == id && at.pos->formatFlags == capture::kFormatWords[id];
        }
        EXPECT_GT(ofTheFormat, 0u);
      } else if (std::ranges::find(kDescribedFormats, id) != std::end(kDescribedFormats)) {
        expectReplayedWhole();
      } else {
        EXPECT_NE(record().mode, capture::CaptureMode::Replaying);
        EXPECT_EQ(record().replayDrawCalls, 0u);
      }
    });
    if (HasFailure()) break;
  }
}

/// A scene of 40 draws of 24 vertices each from a colour array of four floats and a position array of three: a layout
/// whose recorded vertices can be patched. Frames from `changeFrom` on draw it with `change` made first.
class SceneOfForty {
 public:
  static constexpr int kDraws = 40;
  static constexpr GLsizei kCount = 24;

  explicit SceneOfForty(ClientArrays& arrays) : arrays_(arrays), positions_(arrays.positions3f) {}

  /// Puts the positions back as they were, then lets `change` alter the frame.
  void draw(int frame, int changeFrom, const std::function<void(std::vector<float>&)>& change = {},
            const std::function<void(int)>& drawOne = {}) {
    // Memory that the frame does not change is not written, so that its pages stay clean.
    if (frame >= changeFrom && change) {
      arrays_.positions3f = positions_;
      change(arrays_.positions3f);
      changed_ = true;
    } else if (std::exchange(changed_, false)) {
      arrays_.positions3f = positions_;
    }
    arrays_.use(0x081);
    for (int i = 0; i < kDraws; ++i) {
      if (frame >= changeFrom && drawOne) {
        drawOne(i);
      } else {
        Gl<DrawArrays>(GL_TRIANGLES, i * kCount, kCount);
      }
    }
    arrays_.use(0);
  }

 private:
  ClientArrays& arrays_;
  std::vector<float> positions_;
  bool changed_ = false;
};

/// The word of vertex `v`'s coordinate `k` among the positions.
float& Coordinate(std::vector<float>& positions, int v, int k) { return positions[3 * v + k]; }

TEST_P(ReplayFrames, AChangedVertexShowsInItsFrameAndAnEqualCopyIsAccepted) {
  minCapturedVertices = 0;
  std::vector<float> copy;
  struct Change {
    const char* name;
    std::function<void(std::vector<float>&)> change;
    bool accepted;
  };
  const Change kChanges[] = {
      // Of the draw made last, which the others do not cover.
      {"the first vertex", [](auto& p) { Coordinate(p, 39 * 24, 0) = 31, Coordinate(p, 39 * 24, 1) = 1; }, false},
      {"a middle vertex", [](auto& p) { Coordinate(p, 39 * 24 + 12, 0) = 1, Coordinate(p, 39 * 24 + 12, 1) = 31; },
       false},
      {"the last vertex", [](auto& p) { Coordinate(p, 40 * 24 - 1, 1) += 10; }, false},
      {"a float's sign bit", [](auto& p) { Coordinate(p, 40 * 24 - 2, 0) = -Coordinate(p, 40 * 24 - 2, 0); }, false},
      {"the stride",
       [&](auto& p) {
         copy.assign(p.begin(), p.end());
         copy.resize(2 * copy.size());
       },
       false},
      {"an equal copy at another address", [&](auto& p) { copy.assign(p.begin(), p.end()); }, true},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    FreshContexts(GetParam().mode);
    SceneOfForty scene(arrays);
    const bool stride = std::string_view(c.name) == "the stride";
    const bool moved = stride || c.accepted;
    RunFrames(
        4,
        [&](int frame) {
          scene.draw(
              frame, 2, c.change, !moved ? std::function<void(int)>() : [&](int i) {
                if (i == 0) {
                  arrays.use(0x081);
                  Gl<VertexPointer>(3, GL_FLOAT, stride ? 24 : 0, copy.data());
                }
                Gl<DrawArrays>(GL_TRIANGLES, i * SceneOfForty::kCount, SceneOfForty::kCount);
              });
        },
        [&](int frame) {
          if (frame == 1) expectReplayedWhole();
          if (frame == 2 && c.accepted) {
            // Found by its data, after a search by its hash that found nothing, and drawn from the recording.
            EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
            Gl<Finish>();
            EXPECT_EQ(vertexStream(), before);
          } else if (frame == 2) {
            EXPECT_GT(record().missedVertices, 0u);
          }
        });
    // The change is one that the picture shows.
    EXPECT_EQ(oracle[2] == oracle[1], c.accepted);
  }
}

// Of 40 indexed draws of 24 vertices each, and one more of 6 indices that name few of the vertices in their range, so
// that its vertex pages are not hashed.
TEST_P(ReplayFrames, AChangedIndexOrReferencedVertexShowsInItsFrameAndAnUnreferencedOneChangesNothing) {
  minCapturedVertices = 0;
  constexpr uint16_t kSparse[] = {960, 1023, 980, 1000, 1010, 970};
  struct Change {
    const char* name;
    std::function<void(ClientArrays&)> change;
    bool shows;
  };
  // The changes are made to the draws made last, which nothing covers.
  const Change kChanges[] = {
      {"an index", [](ClientArrays& a) { a.shorts[39 * 24 + 5] = 39 * 24 + 20; }, true},
      {"a referenced vertex", [](ClientArrays& a) { Coordinate(a.positions3f, 39 * 24 + 7, 1) += 9; }, true},
      {"a referenced vertex of the sparse draw", [](ClientArrays& a) { Coordinate(a.positions3f, 1000, 0) += 9; },
       true},
      {"an unreferenced vertex in the sparse draw's range",
       [](ClientArrays& a) { Coordinate(a.positions3f, 990, 0) += 9; }, false},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    FreshContexts(GetParam().mode);
    const ClientArrays original = arrays;
    RunFrames(
        4,
        [&](int frame) {
          // Memory that the frame does not change is not written, so that its pages stay clean.
          if (frame == 0) arrays = original;
          if (frame == 2) c.change(arrays);
          arrays.use(0x081);
          for (int i = 0; i < 40; ++i)
            Gl<DrawElements>(GL_TRIANGLES, 24, GL_UNSIGNED_SHORT, arrays.shorts.data() + 24 * i);
          Gl<DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kSparse);
          arrays.use(0);
        },
        [&](int frame) {
          if (frame == 1 || (frame == 2 && !c.shows)) expectReplayedWhole();
          if (frame == 2 && c.shows) {
            EXPECT_GT(record().missCount, 0u);
          }
        });
    EXPECT_EQ(oracle[2] != oracle[1], c.shows);
    arrays = original;
  }
}

// The same indices at another address stand for the recorded draw by their data, as far as a draw of 16 vertices;
// a larger one is a miss, unless its hash finds where the replay has to go on.
TEST_P(ReplayFrames, IndicesThatMoveAreAcceptedByTheirDataUpToSixteenIndices) {
  minCapturedVertices = 0;
  struct Move {
    const char* name;
    GLsizei count;
    bool moved;
    bool dropped;
    bool rangeWidens;
    uint32_t misses;
  };
  // Each moved draw of 17 is a search by its hash and a miss; after five, a tenth of the frame's vertices has missed,
  // and the rest of it is drawn live. The range that a call states is no part of its draw.
  constexpr Move kMoves[] = {
      {"16 indices elsewhere", 16, true, false, false, 0},
      {"17 indices elsewhere", 17, true, false, false, 10},
      {"17 indices after a dropped draw", 17, false, true, false, 1},
      {"17 indices in a wider stated range", 17, false, false, true, 0},
  };
  for (const Move& m : kMoves) {
    SCOPED_TRACE(m.name);
    FreshContexts(GetParam().mode);
    const std::vector<uint16_t> elsewhere = arrays.shorts;
    RunFrames(
        3,
        [&](int frame) {
          const uint16_t* indices = (frame == 2 && m.moved ? elsewhere : arrays.shorts).data();
          arrays.use(0x081);
          for (int i = 0; i < 40; ++i) {
            if (frame == 2 && m.dropped && i == 10) continue;
            const auto [low, high] = RangeOf(arrays.shorts, 24 * i, m.count);
            const GLuint wider = frame == 2 && m.rangeWidens ? 8 : 0;
            Gl<DrawRangeElements>(GL_TRIANGLE_STRIP, low - std::min(low, wider), high + wider, m.count,
                                  GL_UNSIGNED_SHORT, indices + 24 * i);
          }
          arrays.use(0);
        },
        [&](int frame) {
          if (frame == 1 || (frame == 2 && m.misses == 0)) expectReplayedWhole();
          if (frame == 2) {
            EXPECT_EQ(record().missCount, m.misses);
          }
        });
  }
}

// The second of four draws of a multi-draw changes, in a layout that is not patched: the miss costs more than a tenth
// of the frame and ends the replay, and the ordinary entry draws the third and fourth.
TEST_P(ReplayFrames, AMissThatEndsTheReplayInAMultiDrawLeavesTheRestToTheOrdinaryEntry) {
  minCapturedVertices = 0;
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "glMultiDrawElements" : "glMultiDrawArrays");
    FreshContexts(GetParam().mode);
    const ClientArrays original = arrays;
    RunFrames(
        3,
        [&](int frame) {
          if (frame == 0) arrays = original;
          if (frame == 2) Coordinate(arrays.positions3f, 24 + 5, 0) = 2, Coordinate(arrays.positions3f, 24 + 5, 1) = 30;
          arrays.use(0x011);
          const GLint firsts[] = {0, 24, 48, 72};
          const GLsizei counts[] = {24, 24, 24, 24};
          const void* lists[] = {arrays.shorts.data(), arrays.shorts.data() + 24, arrays.shorts.data() + 48,
                                 arrays.shorts.data() + 72};
          if (indexed) {
            Gl<MultiDrawElements>(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 4);
          } else {
            Gl<MultiDrawArrays>(GL_TRIANGLES, firsts, counts, 4);
          }
          arrays.use(0);
        },
        [&](int frame) {
          if (frame == 1) expectReplayedWhole();
          if (frame == 2) {
            EXPECT_NE(record().mode, capture::CaptureMode::Replaying);
            EXPECT_EQ(record().missCount, 1u);
          }
        });
    EXPECT_NE(oracle[2], oracle[1]);
    arrays = original;
  }
}

// A colour set again to the value it had is no change.
TEST_P(ReplayFrames, ACarriedColorThatChangesShowsInItsFrame) {
  minCapturedVertices = 0;
  for (const bool changes : {true, false}) {
    SCOPED_TRACE(changes ? "another colour" : "the same colour again");
    FreshContexts(GetParam().mode);
    RunFrames(
        4,
        [&](int frame) {
          // The first draw gives colours per vertex; the second takes the current colour in their place.
          arrays.use(0x081);
          Gl<DrawArrays>(GL_TRIANGLES, 0, 96);
          arrays.use(0x001);
          Gl<DrawArrays>(GL_TRIANGLES, 96, 96);
          arrays.use(0);
          // Between the frames: the picture is read, and the colour is set for the next.
          if (frame != 1) return;
          Gl<ReadPixels>(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, std::array<uint32_t, 1>{}.data());
          Gl<Color4f>(changes ? 0.25f : 1, 1, changes ? 0.5f : 1, 1);
        },
        [&](int frame) {
          if (frame == 2) {
            EXPECT_EQ(record().missCount > 0, changes);
          }
        });
    EXPECT_EQ(oracle[2] != oracle[1], changes);
  }
}

TEST_P(ReplayFrames, StateBetweenAcceptedDrawsAndFlushesInTheMiddleOfAFrameSeeThemInOrder) {
  minCapturedVertices = 0;
  std::vector<Image> middle[2];
  RunFrames(
      4,
      [&](int) {
        const auto draw = [&](int i) { Gl<DrawArrays>(GL_TRIANGLES, i * 48, 48); };
        arrays.use(0x081);
        Gl<PushMatrix>();
        draw(0);
        Gl<Translatef>(3, 2, 0);
        draw(1);
        Gl<Enable>(GL_BLEND);
        Gl<BlendFunc>(GL_ONE, GL_ONE);
        draw(2);
        Gl<PushAttrib>(GL_ENABLE_BIT);
        Gl<Disable>(GL_BLEND);
        Gl<Disable>(GL_TEXTURE_2D);
        draw(3);
        Gl<PopAttrib>();
        draw(4);
        // What the frame has drawn so far is there for a read, a finish and a present alike.
        middle[withCache].push_back(readImage());
        Gl<Finish>();
        gl::DriverContext& current = *context::CurrentContextRoot()->driver;
        gl::FlushPendingWork(current);
        capture::CaptureFrameStep(current);
        Gl<Disable>(GL_BLEND);
        Gl<PopMatrix>();
        draw(5);
        arrays.use(0);
      },
      [&](int frame) {
        if (frame > 0) expectReplayedWhole();
      });
  EXPECT_EQ(middle[1], middle[0]);
}

TEST_P(ReplayFrames, DrawsInsertedDroppedOrMovedAreDrawnLiveAndTheReplayFindsItsPlaceAgain) {
  minCapturedVertices = 0;
  struct Miss {
    const char* name;
    std::function<void(int)> drawOne;
    uint32_t misses;
  };
  const auto ordinary = [](int i) { Gl<DrawArrays>(GL_TRIANGLES, i * SceneOfForty::kCount, SceneOfForty::kCount); };
  // A draw of more than 16 vertices that does not match first looks for a later recorded draw with its hash, which
  // counts as a miss too: an inserted draw is thus two misses, and each draw of a swapped pair and the one after it
  // finds its place again by one.
  const Miss kMisses[] = {
      {"inserted",
       [&](int i) {
         ordinary(i);
         if (i == 10) Gl<DrawArrays>(GL_TRIANGLES, 5, 30);
       },
       2},
      {"dropped",
       [&](int i) {
         if (i != 10) ordinary(i);
       },
       1},
      {"moved", [&](int i) { ordinary(i == 10   ? 11
                                      : i == 11 ? 10
                                                : i); }, 3},
  };
  for (const Miss& m : kMisses) {
    SCOPED_TRACE(m.name);
    FreshContexts(GetParam().mode);
    SceneOfForty scene(arrays);
    RunFrames(
        4, [&](int frame) { scene.draw(frame, 2, {}, m.drawOne); },
        [&](int frame) {
          if (frame < 2) return;
          EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
          EXPECT_EQ(record().missCount, m.misses);
          EXPECT_EQ(record().patchCount, 0u);
        });
  }
}

TEST_P(ReplayFrames, AChangeOfOneVertexIsPatchedAndUploadsOnlyThatVertex) {
  minCapturedVertices = 0;
  SceneOfForty scene(arrays);
  uint32_t stride = 0;
  RunFrames(
      5, [&](int frame) { scene.draw(frame, 2, [](auto& p) { Coordinate(p, 10 * 24 + 23, 1) += 3; }); },
      [&](int frame) {
        if (frame == 1) {
          stride = StreamCursor<capture::DrawPacket>::AtStart(record().packetList).pos->descriptor->layout.stride();
        } else if (frame == 2) {
          EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
          EXPECT_EQ(record().patchCount, 1u);
          Gl<Finish>();
          EXPECT_EQ(record().uploadCount, 1u);
          EXPECT_GE(record().uploadBytes, stride);
          EXPECT_LT(record().uploadBytes, stride + 32);
        } else if (frame == 4) {
          // The patched recording stands for the changed data from then on.
          expectReplayedWhole();
        }
      });
}

// A changed line strip that lies flat in z = 0 is drawn live rather than patched; one z of -0.0 is not flat.
TEST_P(ReplayFrames, AFlatLineStripIsDrawnLiveWhereAnotherWouldBePatched) {
  minCapturedVertices = 0;
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "one z of -0.0");
    FreshContexts(GetParam().mode);
    const std::vector<float> original = arrays.positions3f;
    RunFrames(
        3,
        [&](int frame) {
          arrays.positions3f = original;
          if (!flat) Coordinate(arrays.positions3f, 3 * 12 + 5, 2) = -0.0f;
          if (frame == 2) Coordinate(arrays.positions3f, 3 * 12 + 7, 1) += 5;
          arrays.use(0x081);
          // Of no more than 16 vertices, so that a miss does not look for the strip by its hash first.
          for (int i = 0; i < 40; ++i) Gl<DrawArrays>(GL_LINE_STRIP, i * 12, 12);
          arrays.use(0);
        },
        [&](int frame) {
          if (frame != 2) return;
          EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
          EXPECT_EQ(record().patchCount, flat ? 0u : 1u);
          // A flat strip that missed is drawn live where it stands, and the replay does not look for its place again,
          // so that the flat strips after it are drawn live too.
          EXPECT_EQ(record().missCount, flat ? 37u : 1u);
        });
    arrays.positions3f = original;
  }
}

TEST_P(ReplayFrames, ErrorsAndCurrentValuesAreThoseOfTheOrdinaryEntries) {
  minCapturedVertices = 0;
  SceneOfForty scene(arrays);
  std::vector<GLenum> errors[2];
  std::vector<std::array<double, 4>> values[2];
  RunFrames(3, [&](int frame) {
    std::vector<GLenum>& seen = errors[withCache];
    const auto take = [&] { seen.push_back(TakeError()); };
    arrays.use(0x081);
    Gl<DrawArrays>(GL_TRIANGLES, 0, 24);
    Gl<DrawArrays>(GL_TRIANGLES, 0, -1);
    take();
    Gl<DrawArrays>(GL_POLYGON + 1, 0, 3);
    take();
    Gl<DrawArrays>(GL_TRIANGLES, -1, 3);
    take();
    Gl<DrawArrays>(GL_TRIANGLES, 0, 2);
    take();
    // The indexed draws and the multi-draws, each with the error of one argument, between draws that replay.
    const uint16_t* shorts = arrays.shorts.data() + 24;
    const GLint firsts[] = {48, -1};
    const GLsizei counts[] = {24, 24};
    const void* lists[] = {shorts, shorts + 24};
    const std::function<void()> kRefused[] = {
        [&] { Gl<DrawElements>(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, shorts); },
        [&] { Gl<DrawElements>(GL_POLYGON + 1, 24, GL_UNSIGNED_SHORT, shorts); },
        [&] { Gl<DrawElements>(GL_TRIANGLES, 24, GL_FLOAT, shorts); },
        [&] { Gl<DrawRangeElements>(GL_TRIANGLES, 47, 24, 24, GL_UNSIGNED_SHORT, shorts); },
        [&] { Gl<MultiDrawArrays>(GL_TRIANGLES, firsts, counts, -1); },
        [&] { Gl<MultiDrawArrays>(GL_TRIANGLES, firsts, counts, 2); },
        [&] { Gl<MultiDrawElements>(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, -1); },
        [&] { Gl<MultiDrawElements>(GL_TRIANGLES, counts, GL_FLOAT, lists, 2); },
    };
    for (const auto& refused : kRefused) {
      Gl<DrawElements>(GL_TRIANGLES, 24, GL_UNSIGNED_SHORT, shorts);
      refused();
      take();
    }
    Gl<MultiDrawElements>(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 2);
    Gl<MultiDrawArrays>(GL_TRIANGLES, firsts, counts, 1);
    scene.draw(frame, 99);
    float f[4];
    double d[4];
    GLboolean b[4];
    GLint n[4];
    Gl<GetFloatv>(GL_CURRENT_COLOR, f);
    Gl<GetDoublev>(GL_CURRENT_COLOR, d);
    Gl<GetBooleanv>(GL_CURRENT_COLOR, b);
    Gl<GetIntegerv>(GL_CURRENT_COLOR, n);
    for (int k = 0; k < 4; ++k) values[withCache].push_back({f[k], d[k], double(b[k]), double(n[k])});
    take();
    if (withCache && frame > 0) {
      EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
      EXPECT_EQ(record().missCount, 0u);
    }
    // A framebuffer with nothing attached refuses every draw; that it does ends the recording.
    arrays.use(0x081);
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
    Gl<DrawArrays>(GL_TRIANGLES, 24, 24);
    take();
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
    arrays.use(0);
  });
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(values[1], values[0]);
}

// With the stream blocks shrunk, the commands are handed over again and again in a frame, and draws of more
// vertices than one block takes are drawn in pieces, with `ChunkEndMarker`s among their tokens.
TEST_P(ReplayFrames, DrawsAcrossHandedOverBlocksReplayAndSurviveAMissAfterOne) {
  minCapturedVertices = 0;
  for (context::ContextRoot* root : {oracle_, cached_}) {
    Use(*root);
    context = root->driver;
    useSmallLimits();
  }
  Use(*cached_);
  context = cached_->driver;
  Token* chunkEnd = nullptr;
  int drawAfter = -1;
  RunFrames(
      5,
      [&](int frame) {
        arrays.use(0x081);
        for (int i = 0; i < 12; ++i) {
          const bool changed = frame >= 3 && i == drawAfter;
          Gl<DrawArrays>(GL_TRIANGLES, i * 60 + (changed ? 3 : 0), 150 + 3 * i);
        }
        arrays.use(0);
      },
      [&](int frame) {
        if (frame == 0) {
          // The draw whose token follows the first marker of a hand-over.
          int draws = 0;
          for (auto cursor = StreamCursor<Token>::AtStart(record().tokenStream);
               cursor.pos && cursor.pos != record().streamCursor.pos; cursor.advance()) {
            if (record().isMarker(*cursor.pos, capture::Marker::ChunkEnd)) {
              if (!chunkEnd) chunkEnd = cursor.pos;
            } else if (!record().isMarker(*cursor.pos) && ++draws && chunkEnd && drawAfter < 0) {
              drawAfter = draws - 1;
            }
          }
          ASSERT_NE(chunkEnd, nullptr);
          ASSERT_GE(drawAfter, 0);
        } else if (frame < 3) {
          expectReplayedWhole();
        } else {
          EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
          EXPECT_GE(record().missCount, 1u);
        }
      });
}

// A frame of more draws than a block of the token stream holds goes on in a second block, behind a `BlockLinkMarker`.
TEST_P(ReplayFrames, DrawsBeyondABlockOfTokensReplayAndSurviveAMissAfterTheLink) {
  minCapturedVertices = 0;
  constexpr int kDraws = 34000;
  std::vector<float> points;
  for (int v = 0; v < kDraws; ++v) points.insert(points.end(), {float(v % 31) + 0.5f, float(v / 31 % 31) + 0.5f, 0});
  const std::vector<float> original = points;
  int firstInSecondBlock = -1;
  const auto draw = [&](int frame) {
    points = original;
    if (frame >= 2 && firstInSecondBlock >= 0) points[3 * firstInSecondBlock + 1] += 0.25f;
    Gl<VertexPointer>(3, GL_FLOAT, 0, points.data());
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
    for (int i = 0; i < kDraws; ++i) Gl<DrawArrays>(GL_POINTS, i, 1);
    Gl<DisableClientState>(GL_VERTEX_ARRAY);
  };
  // A first run finds the draw whose token begins the second block.
  RunFrames(1, draw, [&](int) {
    const capture::CaptureBlock* first = record().tokenStream.first();
    ASSERT_TRUE(first && first->next);
    int draws = 0;
    for (auto cursor = StreamCursor<Token>::AtStart(record().tokenStream); cursor.pos && cursor.block == first;
         cursor.advance())
      draws += !record().isMarker(*cursor.pos);
    firstInSecondBlock = draws;
  });
  ASSERT_GT(firstInSecondBlock, 0);
  FreshContexts(GetParam().mode);
  RunFrames(4, draw, [&](int frame) {
    if (frame == 2) {
      // The changed draw is patched into the recording, which then stands for it.
      EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
      EXPECT_EQ(record().missCount, 1u);
      EXPECT_EQ(record().patchCount, 1u);
    } else if (frame > 0) {
      expectReplayedWhole();
    }
  });
}

TEST_P(ReplayFrames, ASceneThatChangesEveryFrameGivesTheCacheUpWithinTheWindow) {
  minCapturedVertices = 0;
  int lastFrameOn = -1;
  RunFrames(
      24,
      [&](int frame) {
        arrays.use(0x081);
        for (int i = 0; i < 10; ++i) Gl<DrawArrays>(GL_TRIANGLES, (frame * 7 + i * 24) % 700, 24);
        arrays.use(0);
      },
      [&](int frame) {
        if (record().enabled) lastFrameOn = frame;
      });
  EXPECT_FALSE(record().enabled);
  EXPECT_LE(lastFrameOn, 17);
}

/// Client memory on pages of its own, which nothing else that the process writes shares.
template <class T>
struct OwnPages {
  explicit OwnPages(const std::vector<T>& from)
      : size(from.size()),
        data(static_cast<T*>(std::aligned_alloc(4096, (from.size() * sizeof(T) + 4095) / 4096 * 4096))) {
    std::copy(from.begin(), from.end(), data);
  }
  OwnPages(const OwnPages&) = delete;
  OwnPages& operator=(const OwnPages&) = delete;
  ~OwnPages() { std::free(data); }

  size_t size;
  T* data;
};

/// Forty draws of 24 vertices from the positions and colours; `beforeDraw` runs before each.
void DrawFortyFrom(const OwnPages<float>& positions, const OwnPages<float>& colors,
                   const std::function<void(int)>& beforeDraw = {}) {
  Gl<VertexPointer>(3, GL_FLOAT, 0, positions.data);
  Gl<ColorPointer>(4, GL_FLOAT, 0, colors.data);
  Gl<EnableClientState>(GL_VERTEX_ARRAY);
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  for (int i = 0; i < 40; ++i) {
    if (beforeDraw) beforeDraw(i);
    Gl<DrawArrays>(GL_TRIANGLES, i * 24, 24);
  }
  Gl<DisableClientState>(GL_COLOR_ARRAY);
  Gl<DisableClientState>(GL_VERTEX_ARRAY);
}

TEST_P(ReplayFrames, AnUntouchedArrayIsNotHashedAgainWhereThePagesSaySo) {
  minCapturedVertices = 0;
  const OwnPages<float> positions(arrays.positions3f), colors(arrays.colors4f);
  const bool tracked = GetParam().mode == PageTrackingMode::PageTables;
  const float first = positions.data[0];
  RunFrames(
      4,
      [&](int frame) {
        // Only the frame that changes a vertex writes the memory.
        if (frame == 0 && positions.data[0] != first) positions.data[0] = first;
        if (frame == 3) positions.data[0] = first + 4;
        DrawFortyFrom(positions, colors);
      },
      [&](int frame) {
        if (frame == 2) {
          expectReplayedWhole();
          // Every page is hashed again unless the page tables show it untouched.
          EXPECT_EQ(record().hashedBytes == 0, tracked) << record().hashedBytes;
        } else if (frame == 3) {
          EXPECT_GT(record().hashedBytes, 0u);
          EXPECT_GT(record().missCount, 0u);
        }
      });
}

// One draw of every vertex reads its positions from three pages and its colours from four. Where every page reads
// written, each array is hashed whole; where the page tables name the page, only that piece is. Either way a write to
// any of the pages shows.
TEST_P(ReplayFrames, AWriteToAnyPageOfARangeReadFromSeveralShows) {
  minCapturedVertices = 0;
  const OwnPages<float> positions(arrays.positions3f), colors(arrays.colors4f);
  struct Write {
    const char* name;
    float* word;
  };
  const Write kWrites[] = {
      {"the first page of the positions", &positions.data[3 * 10]},
      {"a middle page of the positions", &positions.data[3 * 400 + 1]},
      {"the last page of the positions", &positions.data[3 * 959 + 2]},
      {"a middle page of the colours", &colors.data[4 * 300]},
      {"the last page of the colours", &colors.data[4 * 900 + 3]},
  };
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    FreshContexts(GetParam().mode);
    const float original = *w.word;
    RunFrames(
        4,
        [&](int frame) {
          if (frame == 0) *w.word = original;
          if (frame == 3) *w.word = original + 0.5f;
          Gl<VertexPointer>(3, GL_FLOAT, 0, positions.data);
          Gl<ColorPointer>(4, GL_FLOAT, 0, colors.data);
          Gl<EnableClientState>(GL_VERTEX_ARRAY);
          Gl<EnableClientState>(GL_COLOR_ARRAY);
          Gl<DrawArrays>(GL_TRIANGLES, 0, 960);
          Gl<DisableClientState>(GL_COLOR_ARRAY);
          Gl<DisableClientState>(GL_VERTEX_ARRAY);
        },
        [&](int frame) {
          if (frame == 2) expectReplayedWhole();
          if (frame == 3) {
            EXPECT_GT(record().missCount, 0u);
          }
        });
    *w.word = original;
  }
}

// Each draw asks afresh about its pages, so a write between two draws of one frame shows in the later one, also where
// the earlier draw read the same page.
TEST_P(ReplayFrames, AWriteBetweenTheDrawsOfAFrameShowsInTheDrawsAfterIt) {
  minCapturedVertices = 0;
  const OwnPages<float> positions(arrays.positions3f), colors(arrays.colors4f);
  // The first vertex of draw 21, on the page that draw 20 also reads.
  float& moved = positions.data[3 * 21 * 24];
  const float original = moved;
  RunFrames(
      4,
      [&](int frame) {
        if (frame == 0) moved = original;
        DrawFortyFrom(positions, colors, [&](int i) {
          if (frame == 3 && i == 21) moved = original + 7;
        });
      },
      [&](int frame) {
        if (frame == 2) expectReplayedWhole();
        if (frame == 3) {
          EXPECT_GT(record().missCount, 0u);
        }
      });
  EXPECT_NE(oracle[3], oracle[2]);
}

// Where the display driver will not bring the statuses up to date, they say nothing, and every page is hashed again.
TEST_P(ReplayFrames, WithoutFreshPageStatusesEveryPageIsHashedAgain) {
  if (GetParam().mode != PageTrackingMode::PageTables) return;
  minCapturedVertices = 0;
  const OwnPages<float> positions(arrays.positions3f), colors(arrays.colors4f);
  // Of the draw made last, which the others do not cover.
  float& moved = positions.data[3 * 39 * 24];
  const float original = moved;
  // Only tables that are not live need a refresh, so this takes the tables that the page map brings up to date.
  struct Refusal {
    Refusal() { kernel::KernelDriver::Instance().preferPageMapForPageTables(true); }
    ~Refusal() {
      kernel::KernelDriver::Instance().refusePageTables(false);
      kernel::KernelDriver::Instance().preferPageMapForPageTables(false);
    }
    void set(bool refused) { kernel::KernelDriver::Instance().refusePageTables(refused); }
  } refusal;
  RunFrames(
      4,
      [&](int frame) {
        if (frame == 0) moved = original;
        refusal.set(withCache && frame >= 2);
        if (frame == 3) moved = original + 7;
        DrawFortyFrom(positions, colors);
      },
      [&](int frame) {
        if (frame == 2) {
          expectReplayedWhole();
          EXPECT_GT(record().hashedBytes, 0u);
        } else if (frame == 3) {
          EXPECT_GT(record().missCount, 0u);
        }
        refusal.set(false);
      });
  EXPECT_NE(oracle[3], oracle[2]);
}

/// Counts the flushes that it is told of, and those that came while accepted draws still waited to be drawn.
struct FlushWitness : gl::AppHookObject {
  explicit FlushWitness(const capture::CaptureReplayRecord& replay) : record(replay) {}
  void onFlush() override {
    ++flushes;
    if (record.logCursor.pos != record.currentPacket) ++early;
  }
  const capture::CaptureReplayRecord& record;
  int flushes = 0, early = 0;
};

// A flush in a replay draws what was accepted before the application's behaviour hears of it. Once the page tables
// show most of the memory that the recording read written, the flush gives the recording up.
TEST_P(ReplayFrames, AFlushDrawsTheAcceptedDrawsFirstAndEndsAReplayWhoseArraysWereRewritten) {
  minCapturedVertices = 0;
  ASSERT_NE(context->hooks, nullptr);
  auto* witness = new FlushWitness(record());
  context->hooks->object.reset(witness);
  // A vertex to a page, so that a few hundred vertices read enough pages for the test.
  constexpr int kStride = 1024, kCount = 300;
  std::vector<float> spread(size_t{kStride} * kCount);
  for (int v = 0; v < kCount; ++v) std::copy_n(&arrays.positions3f[3 * v], 3, &spread[size_t{kStride} * v]);
  const OwnPages<float> positions(spread);
  const bool tracked = GetParam().mode == PageTrackingMode::PageTables;
  RunFrames(
      4,
      [&](int frame) {
        Gl<VertexPointer>(3, GL_FLOAT, kStride * sizeof(float), positions.data);
        Gl<EnableClientState>(GL_VERTEX_ARRAY);
        for (int i = 0; i < kCount / 30; ++i) Gl<DrawArrays>(GL_TRIANGLES, i * 30, 30);
        Gl<DisableClientState>(GL_VERTEX_ARRAY);
        // The same values again: only the page tables see the writes.
        if (frame == 2) {
          for (int v = 0; v < kCount; ++v) {
            volatile float* x = &positions.data[size_t{kStride} * v];
            *x = *x;
          }
        }
        Gl<Flush>();
      },
      [&](int frame) {
        if (frame == 1) {
          EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
        } else if (frame == 2) {
          EXPECT_EQ(record().frameMode == capture::CaptureMode::Idle, tracked);
          EXPECT_EQ(record().mode == capture::CaptureMode::Idle, tracked);
        }
      });
  EXPECT_EQ(witness->flushes, 4);
  EXPECT_EQ(witness->early, 0);
}

using ReplayTracking = ReplayScenes;

// Pages that the tracker calls untouched are not read: a rewrite that it does not see is not seen.
TEST_F(ReplayTracking, UntouchedPagesAreNotReadAndTheAllPagesEntryReadsThemAll) {
  minCapturedVertices = 0;
  for (const bool allPages : {false, true}) {
    SCOPED_TRACE(allPages ? "every page" : "pages that may have changed");
    FreshContexts(PageTrackingMode::Unchanged);
    SceneOfForty scene(arrays);
    const context::DispatchTemplate replayEntries = capture::AllPagesReplayDrawEntries();
    const std::span<const context::DispatchPair> pairs = replayEntries;
    const auto replayed = context::TypedEntry<Slot::DrawArrays>(
        std::ranges::find(pairs, Slot::DrawArrays, [](const context::DispatchPair& pair) {
          return pair.slot;
        })->function);
    const auto drawOne = [&](int i) {
      if (withCache && allPages) return replayed(GL_TRIANGLES, i * SceneOfForty::kCount, SceneOfForty::kCount);
      Gl<DrawArrays>(GL_TRIANGLES, i * SceneOfForty::kCount, SceneOfForty::kCount);
    };
    compareWithOracle = allPages;
    // The triangle drawn last, which nothing covers.
    const auto moveLastTriangle = [](auto& p) {
      for (int v = 1; v <= 3; ++v) Coordinate(p, SceneOfForty::kDraws * SceneOfForty::kCount - v, 1) += 10;
    };
    RunFrames(
        3, [&](int frame) { scene.draw(frame, 2, moveLastTriangle, drawOne); },
        [&](int frame) {
          if (frame != 2) return;
          if (allPages) {
            // Every page of every draw, then all of the one draw that changed.
            EXPECT_EQ(record().hashedBytes, (SceneOfForty::kDraws + 1) * SceneOfForty::kCount * 7 * sizeof(float));
            EXPECT_GT(record().missCount, 0u);
          } else {
            expectReplayedWhole();
            EXPECT_EQ(record().hashedBytes, 0u);
          }
        });
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_NE(oracle[2], oracle[1]);
    if (!allPages) {
      EXPECT_EQ(pictures[2], pictures[1]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, ReplayFrames, testing::ValuesIn(kTrackings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
