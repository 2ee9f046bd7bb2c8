// What the application writes arrives whole while the kernel keeps moving video memory under the driver's streams.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr int kFrames = 50;
/// An odd count, so that the slices of the frames begin and end anywhere in the copy engines' rows.
constexpr int kWordsPerFrame = 83;
constexpr int kWords = kFrames * kWordsPerFrame;

GLuint WordOf(int frame, int i) { return 0x5A000000u | static_cast<GLuint>(frame) << 12 | static_cast<GLuint>(i); }

std::vector<GLuint> Slice(int frame, int words) {
  std::vector<GLuint> slice(words);
  for (int i = 0; i < words; ++i) slice[i] = WordOf(frame, i);
  return slice;
}

/// How many of the words differ, and the first that does, for a short message.
testing::AssertionResult SameWords(const std::vector<GLuint>& got, const std::vector<GLuint>& expected) {
  int wrong = 0, first = -1;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (got[i] == expected[i]) continue;
    if (wrong++ == 0) first = static_cast<int>(i);
  }
  if (wrong == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << wrong << " of " << expected.size() << " words are wrong, the first " << first
                                     << ": 0x" << std::hex << got[first] << " for 0x" << expected[first];
}

/// One way that an application changes an object once a frame, and how it checks the object after the last.
struct Use {
  const char* name;
  void (*setUp)();
  void (*frame)(int frame);
  void (*check)(const Picture& lastFrame);
};

void BufferOfZeros(GLenum target, size_t bytes) {
  const std::vector<std::byte> zeros(bytes);
  GL_PROC(BindBuffer)(target, 1);
  GL_PROC(BufferData)(target, static_cast<GLsizeiptr>(bytes), zeros.data(), GL_STATIC_DRAW);
}

std::vector<GLuint> SlicesOfEveryFrame() {
  std::vector<GLuint> words;
  for (int frame = 0; frame < kFrames; ++frame) {
    const std::vector<GLuint> slice = Slice(frame, kWordsPerFrame);
    words.insert(words.end(), slice.begin(), slice.end());
  }
  return words;
}

void CheckBufferWords(const Picture&) {
  std::vector<GLuint> got(kWords);
  GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kWords * sizeof(GLuint), got.data());
  EXPECT_TRUE(SameWords(got, SlicesOfEveryFrame()));
}

void MapAndWriteSlice(int frame) {
  auto* words = static_cast<GLuint*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  ASSERT_NE(words, nullptr);
  const std::vector<GLuint> slice = Slice(frame, kWordsPerFrame);
  std::memcpy(words + frame * kWordsPerFrame, slice.data(), slice.size() * sizeof(GLuint));
  EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
}

void SubDataSlice(int frame) {
  const std::vector<GLuint> slice = Slice(frame, kWordsPerFrame);
  GL_PROC(BufferSubData)
  (GL_ARRAY_BUFFER, frame * kWordsPerFrame * sizeof(GLuint), slice.size() * sizeof(GLuint), slice.data());
}

void TextureOfZeros() {
  const std::vector<GLuint> zeros(kSide * kSide);
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
}

void TexSubImageRow(int frame) {
  const std::vector<GLuint> row = Slice(frame, kSide);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, frame, kSide, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
}

void CheckTextureRows(const Picture&) {
  std::vector<GLuint> got(kSide * kSide), expected(kSide * kSide, 0);
  for (int frame = 0; frame < kFrames; ++frame) {
    const std::vector<GLuint> row = Slice(frame, kSide);
    std::copy(row.begin(), row.end(), expected.begin() + frame * kSide);
  }
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  EXPECT_TRUE(SameWords(got, expected));
}

/// A quad of the stripe of one column for each frame, each written in its frame; the others stay degenerate.
void QuadsOfZeros() {
  BufferOfZeros(GL_ARRAY_BUFFER, kFrames * 8 * sizeof(GLfloat));
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glOrtho(0, kSide, 0, kSide, -1, 1);
}

void MapQuadAndDrawAll(int frame) {
  auto* floats = static_cast<GLfloat*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  ASSERT_NE(floats, nullptr);
  const auto x = static_cast<GLfloat>(frame);
  const GLfloat corners[] = {x, 0, x + 1, 0, x + 1, kSide, x, kSide};
  std::memcpy(floats + frame * 8, corners, sizeof corners);
  EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
  ClearTo(kBlack);
  glColor4fv(kWhite.data());
  glDrawArrays(GL_QUADS, 0, kFrames * 4);
}

void CheckStripes(const Picture& lastFrame) {
  EXPECT_TRUE(Shows(lastFrame, [](int x, int) { return x < kFrames ? kWhite : kBlack; }));
}

constexpr Use kUses[] = {
    {"MapBuffer", [] { BufferOfZeros(GL_ARRAY_BUFFER, kWords * sizeof(GLuint)); }, MapAndWriteSlice, CheckBufferWords},
    {"BufferSubData", [] { BufferOfZeros(GL_ARRAY_BUFFER, kWords * sizeof(GLuint)); }, SubDataSlice, CheckBufferWords},
    {"TexSubImage2D", TextureOfZeros, TexSubImageRow, CheckTextureRows},
    {"DrawFromMappedBuffer", QuadsOfZeros, MapQuadAndDrawAll, CheckStripes},
};

struct Chip {
  const char* adapter;
  const char* name;
};
constexpr Chip kChips[] = {{"yolt", "yolt"}, {"60:4", "vorn"}, {"44:0", "vornEarly"}};

/// The kernel turns away the first submissions of every frame, and of every swap, each time after moving all of video
/// memory: a stream offered again must use the addresses of the last move, and so must every stream after it.
constexpr int kMovesAtEachTurn = 3;

void MoveMemoryAtTheNextSubmissions() {
  for (int i = 0; i < kMovesAtEachTurn; ++i) vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
}

class MovedMemory : public GlTest, public testing::WithParamInterface<std::tuple<Chip, const Use*>> {
 protected:
  MovedMemory() { options.adapter = std::get<0>(GetParam()).adapter; }
};

TEST_P(MovedMemory, KeepsEveryFramesWrites) {
  const Use& use = *std::get<1>(GetParam());
  use.setUp();
  glFinish();
  Picture lastFrame;
  for (int frame = 0; frame < kFrames; ++frame) {
    MoveMemoryAtTheNextSubmissions();
    use.frame(frame);
    if (frame == kFrames - 1) lastFrame = readBuffer();
    MoveMemoryAtTheNextSubmissions();
    SwapBuffers(dc);
  }
  glFinish();
  use.check(lastFrame);
}

INSTANTIATE_TEST_SUITE_P(Chips, MovedMemory,
                         testing::Combine(testing::ValuesIn(kChips), testing::Range(kUses, std::end(kUses))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param)->name;
                         });

/// A context keeps where the GPU shadows its registers in every stream that it begins. One that waits while another
/// context's submissions move memory again and again must find its shadow where the last move put it.
class MovedMemoryWhileAContextWaits : public GlTest {
 protected:
  MovedMemoryWhileAContextWaits() {
    options.adapter = "yolt";
    options.privateSettings = "<HWStateShadow>1</HWStateShadow>";
  }
};

TEST_F(MovedMemoryWhileAContextWaits, ItsStreamFollowsEveryMove) {
  const HGLRC waiting = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, waiting));
  ClearTo(kBlack);
  glFinish();
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (int frame = 0; frame < 3; ++frame) {
    MoveMemoryAtTheNextSubmissions();
    ClearTo(kRed);
    glFinish();
  }
  ASSERT_TRUE(wglMakeCurrent(dc, waiting));
  ClearTo(kGreen);
  EXPECT_PIXEL(kSide / 2, kSide / 2, kGreen);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(waiting);
  // The fixture fails the test if the GPU recorded a fault, such as a register load from where memory no longer is.
}

/// A context's stream may be begun before another context's submission has the kernel move memory, and its targets be
/// named afterwards. On linked GPUs the second reaches a pbuffer through the first one's peer address, which moves too.
class MovedMemoryBeforeAPbufferIsDrawn : public GlTest {
 protected:
  void TearDown() override {
    if (pbuffer_) {
      wglDeleteContext(pbufferContext_);
      Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer_, pbufferDc_);
      Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer_);
    }
    GlTest::TearDown();
  }

  HPBUFFERARB pbuffer_ = nullptr;
  HDC pbufferDc_ = nullptr;
  HGLRC pbufferContext_ = nullptr;
};

TEST_F(MovedMemoryBeforeAPbufferIsDrawn, ItIsDrawnWhereTheMovePutIt) {
  // On linked GPUs, the window's present before the reads rather than the pbuffer's.
  PresentBeforeTheFirstRead();
  const int attributes[] = {0};
  pbuffer_ = Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 32, 32, attributes);
  ASSERT_TRUE(pbuffer_);
  pbufferDc_ = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer_);
  pbufferContext_ = wglCreateContext(pbufferDc_);
  ASSERT_TRUE(pbufferContext_);
  for (int frame = 0; frame < 3; ++frame) {
    ClearTo(kRed);
    // Answered as the window's stream goes at the change of context.
    vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
    ASSERT_TRUE(wglMakeCurrent(pbufferDc_, pbufferContext_));
    ClearTo(kGreen);
    EXPECT_TRUE(IsFilled(ReadPicture(32, 32), kGreen)) << "frame " << frame;
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(IsFilled(readBuffer(), kRed)) << "frame " << frame;
    SwapBuffers(dc);
  }
  // The fixture fails the test if the GPU recorded a fault, such as a target named at its address before the move.
}

}  // namespace
}  // namespace vek::test
