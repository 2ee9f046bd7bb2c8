// Frames of glBegin and glEnd primitives with the cache forced on, from the capture through replays and the calls that
// stray from them, against the same frames drawn by a context without the cache: the same pictures, the same current
// values and the same errors.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "capture/immediate/element_layouts.h"
#include "capture/immediate/immediate_calls.h"
#include "replay_scenes.h"

namespace vek::test {

using capture::CallData;
using context::Attribute;
using context::EntryForm;
using context::Slot;
using device::PageTrackingMode;

namespace {

constexpr GLenum kModes[] = {GL_POINTS,         GL_LINES,        GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                             GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,     GL_QUAD_STRIP, GL_POLYGON};

/// Every value that a vertex's calls may read, in each type a command takes. Vectors are read from here, so that
/// they lie at the same addresses in every frame.
struct VertexValues {
  float position[3];
  double positionD[3];
  float normal[3];
  double normalD[3];
  float color[4];
  double colorD[4];
  GLubyte colorUb[4];
  float texCoord[2];
  double texCoordD[2];

  template <CallData D>
  const auto* of(context::Attribute attribute) const {
    if constexpr (D == CallData::UnsignedByte) {
      return colorUb;
    } else if constexpr (D == CallData::Float) {
      return attribute == context::Attribute::Position ? position
             : attribute == context::Attribute::Normal ? normal
             : attribute == context::Attribute::Color  ? color
                                                       : texCoord;
    } else {
      return attribute == context::Attribute::Position ? positionD
             : attribute == context::Attribute::Normal ? normalD
             : attribute == context::Attribute::Color  ? colorD
                                                       : texCoordD;
    }
  }
};

VertexValues ValuesOf(int v) {
  VertexValues values{};
  // Six vertices to a cell of 4 by 6 pixels, 40 cells, so that every primitive of six shows.
  const int cell = v / 6 % 40, k = v % 6;
  const double x = cell % 8 * 4 + k % 2 * 3 + 0.5, y = cell / 8 * 6 + k / 2 * 2.5 + 0.25;
  const double position[3] = {x, y, 0};
  for (int k = 0; k < 3; ++k) {
    values.position[k] = static_cast<float>(position[k]);
    values.positionD[k] = position[k];
    values.normal[k] = static_cast<float>(values.normalD[k] = ((v * 5 + k * 3) % 7 + 1) / 8.0);
  }
  for (int k = 0; k < 4; ++k) {
    values.color[k] = static_cast<float>(values.colorD[k] = ((v * 13 + k * 29) % 17) / 16.0);
    values.colorUb[k] = static_cast<GLubyte>((v * 37 + k * 91) % 256);
  }
  for (int k = 0; k < 2; ++k) values.texCoord[k] = static_cast<float>(values.texCoordD[k] = ((v + k) % 4) / 4.0 + 0.1);
  return values;
}

/// Makes the call of `kImmediateCalls[Row]` with the values of a vertex.
template <size_t Row>
void Give(const VertexValues& values) {
  constexpr capture::ImmediateCall kCall = capture::kImmediateCalls[Row];
  const auto* data = values.of<kCall.data>(kCall.attribute);
  if constexpr (kCall.vector) {
    Gl<kCall.slot>(data);
  } else {
    [&]<size_t... I>(std::index_sequence<I...>) { Gl<kCall.slot>(data[I]...); }
    (std::make_index_sequence<kCall.components>());
  }
}

constexpr auto kGive = []<size_t... Row>(std::index_sequence<Row...>) {
  return std::array<void (*)(const VertexValues&), sizeof...(Row)>{&Give<Row>...};
}
(std::make_index_sequence<std::size(capture::kImmediateCalls)>());

constexpr bool IsPositionRow(size_t row) { return capture::kImmediateCalls[row].isPosition(); }

/// The current values and the error that a frame left, read through the gets of each type.
struct FrameEnd {
  std::array<float, 12> floats{};
  std::array<double, 12> doubles{};
  std::array<GLint, 12> ints{};
  std::array<GLboolean, 12> booleans{};
  GLenum error = GL_NO_ERROR;
  bool operator==(const FrameEnd&) const = default;
};

FrameEnd ReadFrameEnd() {
  FrameEnd end;
  constexpr GLenum kNames[] = {GL_CURRENT_NORMAL, GL_CURRENT_COLOR, GL_CURRENT_TEXTURE_COORDS};
  for (size_t n = 0; n < std::size(kNames); ++n) {
    Gl<Slot::GetFloatv>(kNames[n], &end.floats[4 * n]);
    Gl<Slot::GetDoublev>(kNames[n], &end.doubles[4 * n]);
    Gl<Slot::GetIntegerv>(kNames[n], &end.ints[4 * n]);
    Gl<Slot::GetBooleanv>(kNames[n], &end.booleans[4 * n]);
  }
  end.error = Gl<Slot::GetError>();
  return end;
}

/// What a frame does at a place between or inside its primitives, besides the primitives themselves.
enum class Interlude { None, StateChange, List, Rect, EvalMesh, Query };

struct FrameStep;

class ImmediateReplay : public ReplayScenes {
 protected:
  void SetUp() override {
    ReplayScenes::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    minCapturedVertices = 0;
  }

  /// Runs the frames, and compares the current values and errors after each with those of the context without the
  /// cache as well as the pictures.
  void RunImmediateFrames(int frames, const std::function<void(int)>& draw,
                          const std::function<void(int)>& check = {}) {
    ends[0].clear();
    ends[1].clear();
    RunFrames(
        frames,
        [&](int frame) {
          draw(frame);
          readCurrentValues();
        },
        check);
    ASSERT_EQ(ends[0].size(), ends[1].size());
    for (size_t k = 0; k < ends[0].size(); ++k) EXPECT_TRUE(ends[0][k] == ends[1][k]) << "reading " << k;
  }

  /// Where a scene reads the current values and the error; the frames compare all of these.
  void readCurrentValues() { ends[withCache].push_back(ReadFrameEnd()); }

  /// One primitive of `count` vertices in `mode`: each vertex the attribute call of `attributeRow` (none when it is
  /// the size of the table), then the position call of `positionRow`, with the values from `first` on.
  void primitive(GLenum mode, size_t positionRow, size_t attributeRow, size_t first, size_t count) {
    Gl<Slot::Begin>(mode);
    for (size_t v = first; v < first + count; ++v) {
      if (attributeRow < kGive.size()) kGive[attributeRow](values[v]);
      kGive[positionRow](values[v]);
    }
    Gl<Slot::End>();
  }

  /// Every position form with every attribute form and with none, in each mode: 1,260 primitives of twelve vertices,
  /// a whole number of every mode's primitives. The current values are read after each mode's.
  void everyFormInEveryMode() {
    size_t first = 0;
    for (const GLenum mode : kModes) {
      readCurrentValues();
      for (size_t p = 0; p < kGive.size(); ++p) {
        if (!IsPositionRow(p)) continue;
        for (size_t a = 0; a <= kGive.size(); ++a) {
          if (a < kGive.size() && IsPositionRow(a)) continue;
          primitive(mode, p, a, first % (values.size() - 16), 12);
          first += 12;
        }
      }
    }
  }

 public:
  void scene(const std::vector<VertexValues>& with, const std::function<bool(int, int)>& stray = {});

 protected:
  void elementScene(int frame, int changeFrom = 1 << 30, GLint changed = -1);
  void blockedScene(int frame);
  void runRecaptures();
  void longPrimitives(int frame);
  void interlude(Interlude what);
  void prepareInterludes();
  void drawFrame(const std::vector<FrameStep>& steps);

  static constexpr GLuint kList = 7;
  /// How the context with the cache finds itself when a test makes it afresh.
  EntryForm form = EntryForm::FixedContext;

  std::vector<FrameEnd> ends[2];
  std::vector<VertexValues> values = [] {
    std::vector<VertexValues> all;
    for (int v = 0; v < 1024; ++v) all.push_back(ValuesOf(v));
    return all;
  }();
};

TEST_F(ImmediateReplay, EveryFormInEveryModeReplaysFromTheSecondFrame) {
  // More vertices than a capture must have before a replay may start.
  minCapturedVertices = 4096;
  RunImmediateFrames(
      3, [&](int) { everyFormInEveryMode(); },
      [&](int frame) {
        if (frame == 0) {
          EXPECT_EQ(record().mode, capture::CaptureMode::Capturing);
        } else {
          expectReplayedWhole();
        }
      });
  EXPECT_TRUE(std::ranges::any_of(oracle[0], [](uint32_t pixel) { return pixel != kBlack; }));
}

/// Forty primitives of six vertices, each vertex with a normal through a pointer, a colour by value and a position by
/// value, and a colour of bytes between primitives. `stray(primitive, vertex)` runs before each vertex's calls and
/// returns false to end the primitive there.
void ImmediateReplay::scene(const std::vector<VertexValues>& with, const std::function<bool(int, int)>& stray) {
  for (int i = 0; i < 40; ++i) {
    Gl<Slot::Color4ubv>(with[6 * i].colorUb);
    Gl<Slot::Begin>(i % 2 ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
    for (int k = 0; k < 6; ++k) {
      if (stray && !stray(i, k)) break;
      const VertexValues& v = with[6 * i + k];
      Gl<Slot::Normal3fv>(v.normal);
      Gl<Slot::Color4f>(v.color[0], v.color[1], v.color[2], v.color[3]);
      Gl<Slot::Vertex3f>(v.position[0], v.position[1], v.position[2]);
    }
    Gl<Slot::End>();
    if (i % 10 == 9) readCurrentValues();
  }
}

/// A change to the values of the scene's vertices.
struct ValueChange {
  const char* name;
  void (*change)(std::vector<VertexValues>& values);
};

constexpr ValueChange kValueChanges[] = {
    {"the first vertex of a primitive", [](auto& v) { v[6 * 20].position[0] += 3; }},
    {"a middle vertex", [](auto& v) { v[6 * 20 + 3].position[1] -= 2; }},
    {"the last vertex of the frame", [](auto& v) { v[6 * 39 + 5].position[0] += 4; }},
    {"the sign of a normal", [](auto& v) { v[6 * 11 + 2].normal[2] = -v[6 * 11 + 2].normal[2]; }},
    {"a colour byte between primitives", [](auto& v) { v[6 * 30].colorUb[1] ^= 0x40; }},
    {"a colour inside a primitive", [](auto& v) { v[6 * 7 + 4].color[0] = 1 - v[6 * 7 + 4].color[0]; }},
};

TEST_F(ImmediateReplay, AChangedValueShowsInItsFrameAndTheFramesAfter) {
  for (const ValueChange& c : kValueChanges) {
    SCOPED_TRACE(c.name);
    FreshContexts(PageTrackingMode::Changed);
    std::vector<VertexValues> changed = values;
    c.change(changed);
    // The change comes in the fourth frame and stays; the fifth replays the changed scene.
    RunImmediateFrames(
        6, [&](int frame) { scene(frame >= 3 ? changed : values); },
        [&](int frame) {
          if (frame == 1 || frame == 2) expectReplayedWhole();
          // The frame strays from its recording: a primitive is re-captured, or calls between them are dropped.
          if (frame == 3) {
            EXPECT_GT(record().missCount + record().droppedCalls, 0u);
          }
        });
  }
}

/// Forty primitives of six vertices but the `leftOutCount` from `leftOut`, and with the one `swappedWithNext` drawn
/// after the next,
/// each vertex a colour of bytes and a position, both through pointers into `with`, which stays where it is from frame
/// to frame.
void VectorScene(const std::vector<VertexValues>& with, int leftOut = -1, int swappedWithNext = -1,
                 int leftOutCount = 1) {
  for (int n = 0; n < 40; ++n) {
    const bool swapped = swappedWithNext >= 0 && (n == swappedWithNext || n == swappedWithNext + 1);
    const int i = !swapped ? n : n == swappedWithNext ? n + 1 : n - 1;
    if (leftOut >= 0 && i >= leftOut && i < leftOut + leftOutCount) continue;
    Gl<Slot::Begin>(i % 2 ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
    for (int k = 0; k < 6; ++k) {
      Gl<Slot::Color4ubv>(with[6 * i + k].colorUb);
      Gl<Slot::Vertex3fv>(with[6 * i + k].position);
    }
    Gl<Slot::End>();
    if (i % 10 == 9) Gl<Slot::Flush>();
  }
}

/// Twelve primitives of 24 vertices, a colour by value and a position through a pointer at each, but for the one
/// `leftOut`; `stray(i, k)` as in `scene`. Their vertices go round each cell many times.
void LongScene(const std::vector<VertexValues>& with, const std::function<bool(int, int)>& stray = {},
               int leftOut = -1) {
  for (int i = 0; i < 12; ++i) {
    if (i == leftOut) continue;
    Gl<Slot::Begin>(i % 2 ? GL_LINE_STRIP : GL_TRIANGLE_STRIP);
    for (int k = 0; k < 24; ++k) {
      if (stray && !stray(i, k)) break;
      const VertexValues& v = with[6 * i + k % 6];
      Gl<Slot::Color4f>(v.color[0], v.color[1], v.color[2], v.color[3]);
      Gl<Slot::Vertex3fv>(v.position);
    }
    Gl<Slot::End>();
  }
}

/// Three line strips of `length` vertices at `z`, a colour of bytes and a position through pointers into `with` at
/// each, before the primitives of `VectorScene`; from the fourth frame the first strip's third vertex has moved.
void StripScene(std::vector<VertexValues>& with, int frame, int length, float z) {
  if (frame == 3) with[6 * 50 + 2].position[0] += 1;
  for (int i = 50; i < 53; ++i) {
    Gl<Slot::Begin>(GL_LINE_STRIP);
    for (int k = 0; k < length; ++k) {
      VertexValues& v = with[6 * i + k % 6];
      v.position[2] = z;
      Gl<Slot::Color4ubv>(v.colorUb);
      Gl<Slot::Vertex3fv>(v.position);
    }
    Gl<Slot::End>();
  }
  VectorScene(with);
}

/// A frame that strays from its recording from the fourth on: what the replay makes of it in that frame.
struct Recapture {
  const char* name;
  /// The scene of the frames with the values, which it may change from the fourth frame on.
  void (*scene)(ImmediateReplay& test, std::vector<VertexValues>& values, int frame);
  /// Primitives re-captured in the fourth frame.
  uint32_t misses;
  /// The changed primitive takes its new values in place, and the frames after replay it whole.
  bool patched;
};

const Recapture kRecaptures[] = {
    {"a position read through its pointer",
     [](ImmediateReplay&, auto& v, int frame) {
       if (frame == 3) v[6 * 20 + 3].position[1] -= 2;
       VectorScene(v);
     },
     1, true},
    {"a colour read through its pointer",
     [](ImmediateReplay&, auto& v, int frame) {
       if (frame == 3) v[6 * 33 + 5].colorUb[2] ^= 0x80;
       VectorScene(v);
     },
     1, true},
    {"a position given by value",
     [](ImmediateReplay& t, auto& v, int frame) {
       if (frame == 3) v[6 * 20 + 3].position[1] -= 2;
       t.scene(v);
     },
     1, false},
    // The recording is found again at the next primitive's glEnd, or eight vertices into it.
    {"a primitive left out", [](ImmediateReplay&, auto& v, int frame) { VectorScene(v, frame < 3 ? -1 : 17); }, 1,
     false},
    // The primitive after the gap begins as the expected one does: it is re-captured and found two on.
    {"two primitives left out",
     [](ImmediateReplay&, auto& v, int frame) { VectorScene(v, frame < 3 ? -1 : 20, -1, 2); }, 1, false},
    {"a long primitive left out", [](ImmediateReplay&, auto& v, int frame) { LongScene(v, {}, frame < 3 ? -1 : 5); }, 1,
     false},
    {"a state change after a changed vertex",
     [](ImmediateReplay& t, auto& v, int frame) {
       if (frame == 3) v[6 * 12 + 1].position[0] += 1;
       t.scene(v, [&](int i, int k) { return frame != 3 || i != 12 || k != 4 || (Gl<Slot::Enable>(GL_BLEND), true); });
     },
     1, false},
    {"an early glEnd",
     [](ImmediateReplay& t, auto& v, int frame) {
       t.scene(v, [&](int i, int k) { return frame < 3 || i != 20 || k != 2; });
     },
     1, false},
    // Eight vertices on, the primitive is given up and goes on live; a call that errs inside it errs so.
    {"a call more early in a long primitive, and a state change later in it",
     [](ImmediateReplay&, auto& v, int frame) {
       LongScene(v, [&](int i, int k) {
         if (frame == 3 && i == 4 && k == 2) Gl<Slot::Normal3f>(0, 0, 1);
         return frame != 3 || i != 4 || k != 17 || (Gl<Slot::Enable>(GL_BLEND), true);
       });
     },
     1, false},
    // A strip that lies in z = 0 is drawn live, and the small flat strips after it are expected to have changed
    // too: each is drawn live as it comes, and the replay goes on after them. A longer one is expected to replay.
    {"a moved vertex of a flat line strip", [](ImmediateReplay&, auto& v, int frame) { StripScene(v, frame, 6, 0); }, 3,
     false},
    {"a moved vertex of a flat line strip before longer ones",
     [](ImmediateReplay&, auto& v, int frame) { StripScene(v, frame, 17, 0); }, 1, false},
    {"a moved vertex of a line strip above z = 0",
     [](ImmediateReplay&, auto& v, int frame) { StripScene(v, frame, 6, 0.5f); }, 1, true},
    // Two primitives swapped, the second with a new position: it is found by its calls, and takes the new values.
    {"two primitives swapped, one with a new position",
     [](ImmediateReplay&, auto& v, int frame) {
       if (frame == 3) v[6 * 21 + 4].position[0] += 1;
       VectorScene(v, -1, frame < 3 ? -1 : 20);
     },
     3, true},
};

/// Runs each of the frames that stray, and checks what the replay made of the fourth.
void ImmediateReplay::runRecaptures() {
  for (const Recapture& c : kRecaptures) {
    SCOPED_TRACE(c.name);
    FreshContexts(PageTrackingMode::Changed, form);
    std::vector<VertexValues> changing;
    RunImmediateFrames(
        6,
        [&](int frame) {
          // The values lie at the same addresses in every frame, and change in the fourth for good.
          if (frame == 0) changing = values;
          c.scene(*this, changing, frame);
        },
        [&](int frame) {
          if (frame != 3) return;
          EXPECT_EQ(record().missCount, c.misses);
          EXPECT_EQ(record().patchCount, c.patched ? 1u : 0u);
          if (c.patched) {
            // Only the changed vertex goes up again, in whole units of 16 bytes.
            EXPECT_GT(record().uploadBytes, 0u);
            EXPECT_LE(record().uploadBytes, 32u);
          }
        });
    // The replay went on after the stray primitive, and the frames after it replay.
    EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
  }
}

TEST_F(ImmediateReplay, APrimitiveThatStraysIsRecapturedAndTheReplayGoesOnAfterIt) { runRecaptures(); }

/// A patched recording stands for the frames after it as the first stood for those before.
TEST_F(ImmediateReplay, AFramePatchedInPlaceReplaysWholeAfterwards) {
  std::vector<VertexValues> changing;
  RunImmediateFrames(
      6,
      [&](int frame) {
        if (frame == 0) changing = values;
        if (frame == 3) changing[6 * 7 + 2].position[0] += 3, changing[6 * 7 + 2].colorUb[0] ^= 0xFF;
        VectorScene(changing);
      },
      [&](int frame) {
        if (frame == 3) {
          EXPECT_EQ(record().patchCount, 1u);
        } else if (frame >= 4) {
          expectReplayedWhole();
        }
      });
}

/// Where every page reads as unchanged, vectors at their recorded addresses are taken by their page alone.
TEST_F(ImmediateReplay, VectorsOnUnchangedPagesReplayWithoutBeingHashed) {
  FreshContexts(PageTrackingMode::Unchanged);
  RunImmediateFrames(
      3, [&](int) { scene(values); },
      [&](int frame) {
        if (frame != 0) expectReplayedWhole();
      });
  RunImmediateFrames(
      3, [&](int frame) { elementScene(frame); },
      [&](int frame) {
        if (frame != 0) expectReplayedWhole();
      });
}

/// A vector that straddles two pages: a change in its second page shows.
TEST_F(ImmediateReplay, AVectorAcrossAPageBoundaryIsComparedWhole) {
  constexpr size_t kPage = 4096;
  auto* pages = static_cast<float*>(std::aligned_alloc(kPage, 2 * kPage));
  ASSERT_NE(pages, nullptr);
  float* const normal = pages + kPage / sizeof(float) - 1;
  for (const PageTrackingMode mode : {PageTrackingMode::Changed, PageTrackingMode::PageTables}) {
    FreshContexts(mode);
    if (IsSkipped()) break;
    RunImmediateFrames(5, [&](int frame) {
      normal[0] = 0.25f, normal[1] = 0.5f, normal[2] = frame >= 3 ? -0.75f : 0.75f;
      scene(values, [&](int i, int k) {
        if (i == 5 && k == 2) Gl<Slot::Normal3fv>(normal);
        return true;
      });
    });
  }
  std::free(pages);
}

/// Calls in the middle of a matched primitive that the recording does not hold: the primitive goes on live with the
/// vertices matched so far, and each call does what it does inside a primitive.
struct Stray {
  const char* name;
  bool (*call)(int primitive, int vertex);
};

constexpr Stray kStrays[] = {
    {"a state change, which errs",
     [](int i, int k) { return i != 12 || k != 3 || (Gl<Slot::Enable>(GL_BLEND), true); }},
    {"a query, which errs",
     [](int i, int k) {
       GLfloat color[4];
       return i != 12 || k != 2 || (Gl<Slot::GetFloatv>(GL_CURRENT_COLOR, color), true);
     }},
    {"a colour of another form",
     [](int i, int k) { return i != 13 || k != 4 || (Gl<Slot::Color3s>(0, 0x7FFF, 0), true); }},
    {"a material",
     [](int i, int k) {
       const GLfloat red[] = {1, 0, 0, 1};
       return i != 14 || k != 1 || (Gl<Slot::Materialfv>(GL_FRONT, GL_DIFFUSE, red), true);
     }},
    {"an early glEnd", [](int i, int k) { return i != 15 || k != 4; }},
    {"an early glEnd before the first vertex", [](int i, int k) { return i != 16 || k != 0; }},
    {"an array draw, which errs",
     [](int i, int k) { return i != 17 || k != 5 || (Gl<Slot::DrawArrays>(GL_TRIANGLES, 0, 3), true); }},
    {"the first call of another primitive",
     [](int i, int k) { return i != 18 || k != 1 || (Gl<Slot::Begin>(GL_POINTS), true); }},
};

TEST_F(ImmediateReplay, ACallInsideAMatchedPrimitiveFindsItOpenWithItsVertices) {
  for (const Stray& stray : kStrays) {
    SCOPED_TRACE(stray.name);
    FreshContexts(PageTrackingMode::Changed);
    Gl<Slot::Enable>(GL_LIGHTING), Gl<Slot::Enable>(GL_LIGHT0);
    Use(*oracle_);
    Gl<Slot::Enable>(GL_LIGHTING), Gl<Slot::Enable>(GL_LIGHT0);
    Use(*cached_);
    RunImmediateFrames(
        5, [&](int frame) { scene(values, frame == 3 ? stray.call : nullptr); },
        [&](int frame) {
          if (frame == 1 || frame == 2) {
            EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
          }
        });
  }
}

/// Primitives of glArrayElement over each layout of arrays, in four modes; a layout without a position array gives
/// each vertex its position by glVertex3fv. The element at `changed` reads its colour from elsewhere in the frames
/// from `changeFrom` on.
void ImmediateReplay::elementScene(int frame, int changeFrom, GLint changed) {
  constexpr GLenum kElementModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINE_LOOP, GL_QUADS};
  GLint first = 0;
  for (uint32_t l = 1; l < capture::kElementLayoutCount; ++l) {
    const capture::ElementLayout layout = capture::ElementLayout::Of(l);
    arrays.use(layout.bits());
    for (const GLenum mode : kElementModes) {
      Gl<Slot::Begin>(mode);
      for (GLint k = first; k < first + 12; ++k) {
        Gl<Slot::ArrayElement>(frame >= changeFrom && k == changed ? k + 1 : k);
        if (!layout.position) Gl<Slot::Vertex3fv>(&arrays.positions3f[3 * k]);
      }
      Gl<Slot::End>();
      first = (first + 12) % (kVertices - 16);
    }
    if (l % 8 == 0) readCurrentValues();
  }
  arrays.use(0);
}

TEST_F(ImmediateReplay, ArrayElementsOfEveryLayoutReplayFromTheSecondFrame) {
  RunImmediateFrames(
      3, [&](int frame) { elementScene(frame); },
      [&](int frame) {
        if (frame != 0) expectReplayedWhole();
      });
}

/// Elements that cannot be recorded, between and inside primitives that can: they draw as without the cache.
struct UnrecordableElement {
  const char* name;
  void (*prepare)(const ClientArrays& arrays);
  GLint index;
};

constexpr UnrecordableElement kUnrecordableElements[] = {
    {"an index below 0", [](const ClientArrays&) {}, -1},
    {"a colour of shorts",
     [](const ClientArrays& a) {
       Gl<Slot::ColorPointer>(4, GL_UNSIGNED_SHORT, 0, a.colors4ub.data());
       Gl<Slot::EnableClientState>(GL_COLOR_ARRAY);
     },
     5},
    {"a secondary colour beside the position",
     [](const ClientArrays& a) {
       Gl<Slot::SecondaryColorPointer>(3, GL_FLOAT, 0, a.colors3f.data());
       Gl<Slot::EnableClientState>(GL_SECONDARY_COLOR_ARRAY);
     },
     7},
    {"a position from a buffer object",
     [](const ClientArrays& a) {
       Gl<Slot::BindBuffer>(GL_ARRAY_BUFFER, 3);
       Gl<Slot::BufferData>(GL_ARRAY_BUFFER, 3 * 64 * sizeof(float), a.positions3f.data(), GL_STATIC_DRAW);
       Gl<Slot::VertexPointer>(3, GL_FLOAT, 0, nullptr);
       Gl<Slot::BindBuffer>(GL_ARRAY_BUFFER, 0);
     },
     9},
};

TEST_F(ImmediateReplay, ElementsThatCannotBeRecordedDrawAsWithoutTheCache) {
  for (const UnrecordableElement& e : kUnrecordableElements) {
    SCOPED_TRACE(e.name);
    FreshContexts(PageTrackingMode::Changed);
    RunImmediateFrames(4, [&](int frame) {
      scene(values);
      arrays.use(0x001);
      e.prepare(arrays);
      for (const bool inside : {false, true}) {
        if (inside) Gl<Slot::Begin>(GL_TRIANGLES);
        for (GLint k = 0; k < 3; ++k) Gl<Slot::ArrayElement>(frame >= 2 && k == 1 ? e.index : k);
        if (inside) Gl<Slot::End>();
      }
      Gl<Slot::DisableClientState>(GL_SECONDARY_COLOR_ARRAY);
      arrays.use(0);
      readCurrentValues();
      scene(values);
    });
  }
}

TEST_F(ImmediateReplay, AChangedElementShowsInItsFrame) {
  // In the last two primitives, which nothing draws over: a line loop and quads of every array.
  for (const GLint changed : {12 * 122 % (kVertices - 16) + 2, 12 * 123 % (kVertices - 16) + 1}) {
    FreshContexts(PageTrackingMode::Changed);
    RunImmediateFrames(
        5, [&](int frame) { elementScene(frame, 3, changed); },
        [&](int frame) {
          if (frame == 1 || frame == 2) expectReplayedWhole();
        });
  }
}

/// Frames in which, from the third on, a primitive comes while the framebuffer cannot be drawn to, between
/// primitives that replay. Whatever keeps the context from drawing ends the replay as it begins, so the glBegin errs
/// through the ordinary entry; the frames after it are captured and replayed again.
void ImmediateReplay::blockedScene(int frame) {
  scene(values);
  if (frame >= 2) Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  primitive(GL_TRIANGLES, 1, 13, 0, 3);
  readCurrentValues();
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  scene(values);
}

TEST_F(ImmediateReplay, AGlBeginWhileDrawsAreBlockedErrsAsWithoutTheCache) {
  RunImmediateFrames(
      4, [&](int frame) { blockedScene(frame); },
      [&](int frame) {
        if (frame == 1) expectReplayedWhole();
      });
}

/// One primitive of a random frame: its mode, its vertices and the forms it gives them in.
struct RandomPrimitive {
  GLenum mode;
  size_t first;
  size_t count;
  size_t positionRow;
  size_t attributeRow;
};

/// A primitive of a frame, with what comes before it and what comes after its `inside`-th vertex.
struct FrameStep {
  RandomPrimitive primitive;
  Interlude before = Interlude::None;
  Interlude within = Interlude::None;
  size_t inside = 0;
  bool recolored = false;
};

/// The modes of random primitives. Quads are left out: where a run of draws joins them into a list of triangles they
/// are cut along the other diagonal than where they are drawn alone, so that the colours across a quad depend on how
/// its neighbours were drawn, with the cache or without.
constexpr GLenum kRandomModes[] = {GL_POINTS,         GL_LINES,        GL_LINE_LOOP,  GL_LINE_STRIP, GL_TRIANGLES,
                                   GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUAD_STRIP, GL_POLYGON};

/// Frames of 30 primitives that, frame by frame at random, are skipped, swapped, lengthened, shortened or recoloured,
/// with state changes, a display list, glRect, glEvalMesh and queries between the primitives and inside them.
class RandomFrames {
 public:
  explicit RandomFrames(uint32_t seed) : seed_(seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < 30; ++i) {
      size_t position, attribute;
      do position = random() % kGive.size();
      while (!IsPositionRow(position));
      do attribute = random() % (kGive.size() + 1);
      while (attribute < kGive.size() && IsPositionRow(attribute));
      base_.push_back({kRandomModes[random() % std::size(kRandomModes)], 6 * i, 3 + random() % 4, position, attribute});
    }
  }

  std::vector<FrameStep> frame(int number) const {
    std::mt19937 random(seed_ * 1000 + static_cast<uint32_t>(number));
    std::vector<FrameStep> steps;
    for (const RandomPrimitive& p : base_) steps.push_back({p});
    // The first frames repeat, so that a replay begins; after them one frame in two changes.
    if (number < 3 || random() % 2 == 0) return steps;
    for (int changes = 1 + random() % 3; changes > 0; --changes) {
      FrameStep& step = steps[random() % steps.size()];
      switch (random() % 9) {
        case 0: steps.erase(steps.begin() + (&step - steps.data())); break;
        case 1: std::swap(step, steps[random() % steps.size()]); break;
        case 2: step.primitive.count += 1 + random() % 3; break;
        case 3: step.primitive.count = std::max<size_t>(1, step.primitive.count - 1 - random() % 3); break;
        case 4: step.recolored = true; break;
        case 5: step.before = static_cast<Interlude>(1 + random() % 5); break;
        default:
          step.within = static_cast<Interlude>(1 + random() % 5);
          step.inside = random() % step.primitive.count;
          break;
      }
    }
    return steps;
  }

 private:
  uint32_t seed_;
  std::vector<RandomPrimitive> base_;
};

void ImmediateReplay::interlude(Interlude what) {
  switch (what) {
    case Interlude::None: break;
    case Interlude::StateChange:
      Gl<Slot::ShadeModel>(GL_FLAT);
      Gl<Slot::ShadeModel>(GL_SMOOTH);
      break;
    case Interlude::List: Gl<Slot::CallList>(kList); break;
    case Interlude::Rect: Gl<Slot::Rectf>(2, 2, 5, 4); break;
    case Interlude::EvalMesh: Gl<Slot::EvalMesh1>(GL_LINE, 0, 4); break;
    case Interlude::Query: readCurrentValues(); break;
  }
}

/// What the interludes need: a list that draws a primitive and sets a colour, and a curve to evaluate.
void ImmediateReplay::prepareInterludes() {
  for (context::ContextRoot* root : {cached_, oracle_}) {
    Use(*root);
    Gl<Slot::NewList>(kList, GL_COMPILE);
    Gl<Slot::Color3f>(0.5f, 0.25f, 1);
    Gl<Slot::Begin>(GL_TRIANGLES);
    Gl<Slot::Vertex2f>(20, 20), Gl<Slot::Vertex2f>(30, 21), Gl<Slot::Vertex2f>(25, 30);
    Gl<Slot::End>();
    Gl<Slot::EndList>();
    static constexpr GLfloat kCurve[] = {1, 30, 0, 10, 20, 0, 30, 31, 0};
    Gl<Slot::Map1f>(GL_MAP1_VERTEX_3, 0, 1, 3, 3, kCurve);
    Gl<Slot::Enable>(GL_MAP1_VERTEX_3);
    Gl<Slot::MapGrid1f>(4, 0, 1);
  }
  Use(*cached_);
}

constexpr bool IsStrip(GLenum mode) { return mode == GL_TRIANGLE_STRIP || mode == GL_QUAD_STRIP; }

/// Lists, fans and polygons take their vertices in turn around a circle in the vertex's cell, so that every quad
/// and polygon is convex, as it must be for its picture to be defined; strips take them from side to side.
void PlaceOnACircle(VertexValues& vertex, size_t k) {
  const double angle = 1.0471975511965976 * static_cast<double>(k % 6);
  const double x = std::floor(vertex.positionD[0] / 4) * 4 + 2 + 1.5 * std::cos(angle);
  const double y = std::floor(vertex.positionD[1] / 6) * 6 + 3 + 2.5 * std::sin(angle);
  const double position[3] = {x, y, 0};
  for (int c = 0; c < 3; ++c) vertex.position[c] = static_cast<float>(vertex.positionD[c] = position[c]);
}

void ImmediateReplay::drawFrame(const std::vector<FrameStep>& steps) {
  for (const FrameStep& step : steps) {
    interlude(step.before);
    const RandomPrimitive& p = step.primitive;
    Gl<Slot::Begin>(p.mode);
    for (size_t v = p.first; v < p.first + p.count; ++v) {
      if (step.within != Interlude::None && v == p.first + step.inside) interlude(step.within);
      VertexValues vertex = values[v];
      if (step.recolored) vertex.colorUb[0] ^= 0x80, vertex.color[1] = 1 - vertex.color[1];
      if (!IsStrip(p.mode)) PlaceOnACircle(vertex, v - p.first);
      if (p.attributeRow < kGive.size()) kGive[p.attributeRow](vertex);
      kGive[p.positionRow](vertex);
    }
    Gl<Slot::End>();
  }
  readCurrentValues();
}

TEST_F(ImmediateReplay, RandomFramesGiveThePicturesValuesAndErrorsOfTheOrdinaryEntries) {
  // Seed 28 begins with a quad strip too short to draw anything before triangles of the same run of draws.
  for (const uint32_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 28}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    FreshContexts(PageTrackingMode::Changed);
    prepareInterludes();
    const RandomFrames frames(seed);
    uint32_t replayedFrames = 0;
    RunImmediateFrames(
        16, [&](int frame) { drawFrame(frames.frame(frame)); },
        [&](int) { replayedFrames += record().replayDrawCalls != 0; });
    EXPECT_GT(replayedFrames, 0u);
  }
}

/// Frames the random frames once drew otherwise with the cache than without it, cut down to what shows each fault.
struct FixedFrames {
  const char* name;
  std::vector<std::vector<FrameStep>> frames;
};

const FixedFrames kFixedFrames[] = {
    {"a list that sets the colour before a primitive that gives none",
     {{{{GL_LINES, 12, 4, 3, 12}}, {{GL_TRIANGLE_STRIP, 18, 5, 1, kGive.size()}}},
      {{{GL_LINES, 12, 4, 3, 12}}, {{GL_TRIANGLE_STRIP, 18, 5, 1, kGive.size()}}},
      {{{GL_LINES, 12, 4, 3, 12}}, {{GL_TRIANGLE_STRIP, 18, 5, 1, kGive.size()}, Interlude::List}},
      {{{GL_LINES, 12, 4, 3, 12}}, {{GL_TRIANGLE_STRIP, 18, 5, 1, kGive.size()}}}}},
    {"a glRect inside a primitive of the frame that is recorded",
     {{{{GL_TRIANGLE_STRIP, 0, 4, 4, kGive.size()}}, {{GL_TRIANGLE_FAN, 6, 6, 1, 9}, Interlude::None, Interlude::Rect}},
      {{{GL_TRIANGLE_STRIP, 0, 4, 4, kGive.size()}}, {{GL_TRIANGLE_FAN, 6, 6, 1, 9}}},
      {{{GL_TRIANGLE_STRIP, 0, 4, 4, kGive.size()}}, {{GL_TRIANGLE_FAN, 6, 6, 1, 9}}}}},
    {"a list inside a primitive of the frame that is recorded",
     {{{{GL_TRIANGLE_FAN, 0, 4, 3, 21}}, {{GL_QUAD_STRIP, 30, 6, 1, 24}, Interlude::None, Interlude::List}},
      {{{GL_TRIANGLE_FAN, 0, 4, 3, 21}}, {{GL_QUAD_STRIP, 30, 6, 1, 24}}},
      {{{GL_TRIANGLE_FAN, 0, 4, 3, 21}}, {{GL_QUAD_STRIP, 30, 6, 1, 24}}}}},
    {"primitives with vertices their mode leaves over, read between primitives and drawn with after them",
     [] {
       const std::vector<FrameStep> frame = {{{GL_TRIANGLES, 0, 4, 0, 12}},
                                             {{GL_QUAD_STRIP, 6, 5, 1, 12}, Interlude::Query},
                                             {{GL_LINES, 12, 3, 1, 12}, Interlude::Query},
                                             {{GL_TRIANGLE_STRIP, 18, 4, 1, kGive.size()}, Interlude::Query}};
       std::vector<FrameStep> recolored = frame;
       recolored[2].recolored = true;
       return std::vector{frame, frame, frame, recolored};
     }()},
};

TEST_F(ImmediateReplay, FixedFramesGiveThePicturesValuesAndErrorsOfTheOrdinaryEntries) {
  for (const FixedFrames& c : kFixedFrames) {
    SCOPED_TRACE(c.name);
    FreshContexts(PageTrackingMode::Changed);
    prepareInterludes();
    uint32_t replayedFrames = 0;
    RunImmediateFrames(
        static_cast<int>(c.frames.size()), [&](int frame) { drawFrame(c.frames[frame]); },
        [&](int) { replayedFrames += record().replayDrawCalls != 0; });
    EXPECT_GT(replayedFrames, 0u);
  }
}

/// Primitives longer than a block of the vertex stream holds, which the batch draws in parts: each is recorded as
/// packets that go on behind chunk ends. Their vertices lie on one point but for the last 48, which lie in a cell of
/// their own. From the fourth frame a vertex after the first part changes, and from the sixth a state change comes
/// there, inside the primitive.
void ImmediateReplay::longPrimitives(int frame) {
  constexpr GLenum kLongModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINE_STRIP, GL_QUADS, GL_POINTS, GL_QUAD_STRIP};
  constexpr size_t kLength = 13200, kShown = 48;
  for (size_t m = 0; m < std::size(kLongModes); ++m) {
    Gl<Slot::Begin>(kLongModes[m]);
    for (size_t k = 0; k < kLength; ++k) {
      VertexValues vertex = values[(k * 7 + m) % values.size()];
      if (k < kLength - kShown) {
        vertex.position[0] = vertex.position[1] = 0.5f;
      } else {
        vertex.position[0] = static_cast<float>(m * 5 + (k % 2) * 4) + 0.5f;
        vertex.position[1] = static_cast<float>(k % kShown / 2) * 1.3f + 0.25f;
      }
      if (k == kLength - 20 && frame >= 3 && m % 2 == 1) vertex.color[0] = 1 - vertex.color[0];
      if (k == kLength - 17 && frame >= 5 && m % 2 == 0) Gl<Slot::Enable>(GL_BLEND);
      Gl<Slot::Color4f>(vertex.color[0], vertex.color[1], vertex.color[2], vertex.color[3]);
      Gl<Slot::Vertex3fv>(vertex.position);
    }
    Gl<Slot::End>();
    readCurrentValues();
  }
}

TEST_F(ImmediateReplay, PrimitivesLongerThanABlockReplayAndGoOnLiveAfterTheirChunkEnds) {
  RunImmediateFrames(
      7, [&](int frame) { longPrimitives(frame); },
      [&](int frame) {
        // The vertex changed from the fourth frame on is patched into the part of its primitive that holds it.
        if (frame == 1 || frame == 2 || frame == 4) expectReplayedWhole();
      });
}

/// The way the context with the cache finds itself, and which compare entries it takes.
struct FormCase {
  const char* name;
  EntryForm form;
  bool generalEntries;
};

constexpr FormCase kFormCases[] = {
    {"FixedRecordStreamlined", EntryForm::FixedContext, false},
    {"FixedRecordGeneral", EntryForm::FixedContext, true},
    {"ThreadSlotsStreamlined", EntryForm::ThreadSlot, false},
    {"ThreadSlotsGeneral", EntryForm::ThreadSlot, true},
};

class ImmediateReplayForms : public ImmediateReplay, public testing::WithParamInterface<FormCase> {
 protected:
  void SetUp() override {
    ImmediateReplay::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    displaySettings.CaptureGeneralCompareEntries = GetParam().generalEntries;
    form = GetParam().form;
    FreshContexts(PageTrackingMode::Changed, form);
  }
};

TEST_P(ImmediateReplayForms, GiveTheSamePicturesValuesAndErrors) {
  RunImmediateFrames(
      3, [&](int) { everyFormInEveryMode(); },
      [&](int frame) {
        if (frame != 0) expectReplayedWhole();
      });
  RunImmediateFrames(
      3, [&](int frame) { elementScene(frame); },
      [&](int frame) {
        if (frame != 0) expectReplayedWhole();
      });
  for (const Stray& stray : kStrays) {
    SCOPED_TRACE(stray.name);
    RunImmediateFrames(4, [&](int frame) { scene(values, frame == 3 ? stray.call : nullptr); });
  }
  RunImmediateFrames(4, [&](int frame) { blockedScene(frame); });
  runRecaptures();
}

INSTANTIATE_TEST_SUITE_P(, ImmediateReplayForms, testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
