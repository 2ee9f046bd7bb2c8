// What a context does when video and system memory are nearly used up: each call does its work or reports
// GL_OUT_OF_MEMORY, and the context draws as before once memory is back.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl/renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ShortMemory = GlTest;
constexpr int kSide = 64;

void LeaveRoomFor(uint64_t bytes) {
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + bytes, vekHostCounter("systemBytesInUse") + bytes);
}

Color LeftHalfGreenOn(const Color& background, int x) { return x < kSide / 2 ? kGreen : background; }

/// Gives each of `names`, made here, `bytes` of its contents in turn until memory runs out. How many hold them.
int FillBuffersUntilMemoryRunsOut(std::vector<GLuint>& names, int bytes, GLenum usage,
                                  const std::function<std::vector<GLuint>(int)>& contentsOf) {
  const int most = static_cast<int>(names.size());
  GL_PROC(GenBuffers)(most, names.data());
  int made = 0;
  for (; made < most; ++made) {
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[made]);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, bytes, contentsOf(made).data(), usage);
    if (glGetError() == GL_OUT_OF_MEMORY) break;
  }
  return made;
}

// The first draws of a context, a clear and then a rectangle, with little or no memory left for what they need
// beside the window's own buffers.
TEST_F(ShortMemory, FirstDrawsShowOrRunOutOfMemoryAndDrawOnceMemoryIsBack) {
  const struct {
    const char* name;
    uint64_t room;
  } kRooms[] = {{"a megabyte", 1 << 20}, {"none", 0}};
  for (const auto& room : kRooms) {
    LeaveRoomFor(room.room);
    ClearTo(kBlue);
    const Picture cleared = readBuffer();
    if (const GLenum error = glGetError(); error != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(error, GLenum{GL_NO_ERROR}) << room.name;
      EXPECT_TRUE(IsFilled(cleared, kBlue)) << room.name;
    }
    glColor4fv(kGreen.data());
    glRectf(-1, -1, 0, 1);
    const Picture drawn = readBuffer();
    if (const GLenum error = glGetError(); error != GL_OUT_OF_MEMORY) {
      ASSERT_EQ(error, GLenum{GL_NO_ERROR}) << room.name;
      EXPECT_TRUE(Shows(drawn, [](int x, int) { return LeftHalfGreenOn(kBlue, x); })) << room.name;
    }

    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    ClearTo(kBlack);
    glRectf(-1, -1, 0, 1);
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); })) << room.name;
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << room.name;
  }
}

// A draw of a few vertices from a large buffer whose format the GPU cannot fetch, doubles, converts only those: with
// little memory left, it needed room for a copy of the whole buffer, and drew nothing.
TEST_F(ShortMemory, AFewConvertedVerticesOfALargeBufferNeedNoRoomForAllOfIt) {
  constexpr int kVertices = 1 << 19;  // 8 MB
  std::vector<double> corners(2 * kVertices, 0.0);
  constexpr double kQuad[] = {-1, -1, 0, -1, 0, 1, -1, 1};
  std::copy(std::begin(kQuad), std::end(kQuad), corners.end() - 8);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, corners.size() * sizeof(double), corners.data(), GL_STATIC_DRAW);
  glVertexPointer(2, GL_DOUBLE, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glColor4fv(kGreen.data());
  ClearTo(kBlack);
  // Room for half the buffer.
  LeaveRoomFor(4 << 20);
  glDrawArrays(GL_QUADS, kVertices - 4, 4);
  // The read-back needs room of its own.
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); }));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Where the chip fetches vertices with a program of their own, each stride of a vertex record asks for one, made at the
// first draw of that stride. With no memory for its code the draw shows nothing and says so.
TEST_F(ShortMemory, DrawsWithNewVertexRecordsShowOrRunOutOfMemory) {
  constexpr GLsizei kStrides[] = {12, 20, 28, 36, 44, 52, 60, 68};
  for (size_t i = 0; i < std::size(kStrides); ++i) {
    const size_t floats = kStrides[i] / sizeof(float);
    std::vector<float> records(4 * floats, 0.0f);
    constexpr float kCorners[] = {-1, -1, 0, -1, 0, 1, -1, 1};
    for (size_t corner = 0; corner < 4; ++corner) std::copy_n(&kCorners[2 * corner], 2, &records[corner * floats]);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, i + 1);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, records.size() * sizeof(float), records.data(), GL_STATIC_DRAW);
  }
  // A program of its own, made and drawn with before memory runs short, so that the draws need no other program.
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = gl_Vertex; }",
                          "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }"));
  GL_PROC(UseProgram)(program);
  glRectf(-1, -1, 0, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  const auto drawWith = [&](size_t i) {
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, i + 1);
    glVertexPointer(2, GL_FLOAT, kStrides[i], nullptr);
    glDrawArrays(GL_QUADS, 0, 4);
  };
  for (size_t i = 0; i < std::size(kStrides); ++i) {
    ClearTo(kBlack);
    glFinish();
    // No room for a byte more in any heap.
    vekSetMemoryBudget(0, 0);
    drawWith(i);
    const GLenum error = glGetError();
    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    const Picture drawn = readBuffer();
    if (error == GL_OUT_OF_MEMORY) continue;
    EXPECT_EQ(error, GLenum{GL_NO_ERROR}) << "stride " << kStrides[i];
    EXPECT_TRUE(Shows(drawn, [](int x, int) { return LeftHalfGreenOn(kBlack, x); })) << "stride " << kStrides[i];
  }
  for (size_t i = 0; i < std::size(kStrides); ++i) {
    ClearTo(kBlack);
    drawWith(i);
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); })) << "stride " << kStrides[i];
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
}

// A buffer of most of the memory left, given new storage again and again as a stream does, with glBufferData of no
// data and then a map: the old storage, whose contents go anyway, leaves the room for the new.
TEST_F(ShortMemory, ABufferGivenNewStorageAgainAndAgainFindsTheRoomOfTheOld) {
  constexpr int kBytes = 8 << 20;
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, kBytes, nullptr, GL_STATIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glColor4fv(kGreen.data());
  constexpr GLfloat kQuad[] = {-1, -1, 0, -1, 0, 1, -1, 1};
  for (int round = 1; round <= 4; ++round) {
    LeaveRoomFor(kBytes / 2);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, kBytes, nullptr, round % 2 ? GL_STATIC_DRAW : GL_STREAM_DRAW);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "round " << round;
    // The map, the draw and the read-back may need room of their own.
    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    auto* corners = static_cast<GLfloat*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    ASSERT_NE(corners, nullptr) << "round " << round;
    std::copy(std::begin(kQuad), std::end(kQuad), corners);
    EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
    GLint size = 0;
    GL_PROC(GetBufferParameteriv)(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, kBytes) << "round " << round;
    ClearTo(kBlack);
    glDrawArrays(GL_QUADS, 0, 4);
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); })) << "round " << round;
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
}

// Buffers made with their contents in the room that deleted ones left, once memory ran out: no room is left for a
// staging copy of the contents as well, and the contents still arrive whole. All but one of the ranges are taken
// again, so system memory is full too while the last of them go to video memory.
TEST_F(ShortMemory, BuffersMadeWhereDeletedOnesWereTakeTheirContents) {
  constexpr int kBytes = 1 << 20, kMost = 64;
  const auto contentsOf = [](int i) { return std::vector<GLuint>(kBytes / sizeof(GLuint), 0x5A000000u + i); };
  // Buffers that are drawn from as they stand ask for video memory first, those rewritten often for system memory.
  for (const GLenum usage : {GL_STATIC_DRAW, GL_DYNAMIC_DRAW}) {
    SCOPED_TRACE(usage == GL_STATIC_DRAW ? "static" : "dynamic");
    LeaveRoomFor(8 << 20);
    std::vector<GLuint> names(kMost);
    const int made = FillBuffersUntilMemoryRunsOut(names, kBytes, usage, contentsOf);
    ASSERT_LT(made, kMost);
    for (int i = 0; i < made; i += 2) GL_PROC(DeleteBuffers)(1, &names[i]);
    glFinish();
    // Part of the room left may be video memory, which only a staging copy reaches.
    const int remade = made / 2 - 1;
    for (int i = 0; i < remade; ++i) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[2 * i]);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, kBytes, contentsOf(kMost + i).data(), usage);
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "buffer " << i << " of " << remade;
    }
    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    std::vector<GLuint> got(kBytes / sizeof(GLuint));
    for (int i = 0; i < remade; ++i) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[2 * i]);
      GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kBytes, got.data());
      EXPECT_EQ(got, contentsOf(kMost + i)) << "buffer " << i;
    }
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    GL_PROC(DeleteBuffers)(kMost, names.data());
  }
}

// Buffers of corners and colours made until memory runs out, and drawn from only then: a draw whose buffers all
// exist needs no new room for what they hold, and each shows its own quad. A draw of a kind the context has not made
// before needs a program of its own, whose code must still find room, and the first read-back needs room for the rows
// it brings back: into memory that the GPU cannot write in place, they come through staging.
TEST_F(ShortMemory, BuffersMadeUntilMemoryRanOutDrawAfterwards) {
  constexpr int kBytes = 1 << 20, kMost = 64, kColors = 4096;
  const auto colorOf = [](int i) { return Color{0.25f * (i % 4), 0.25f * (i / 4 % 4), 1, 1}; };
  const auto colorBytes = [&](int i) {
    const Color c = colorOf(i);
    GLuint rgba = 0;
    for (int k = 0; k < 4; ++k) rgba |= GLuint(std::lround(c[k] * 255)) << (8 * k);
    return rgba;
  };
  // A clear and a draw before memory runs short take what the context needs for them alone.
  ClearTo(kBlack);
  glRectf(-1, -1, 0, 1);
  glFinish();
  LeaveRoomFor(8 << 20);
  const auto contentsOf = [&](int i) {
    std::vector<GLuint> contents(kBytes / sizeof(GLuint), 0);
    constexpr GLfloat kQuad[] = {-1, -1, 0, -1, 0, 1, -1, 1};
    std::memcpy(contents.data(), kQuad, sizeof kQuad);
    std::fill_n(contents.begin() + kColors / sizeof(GLuint), 4, colorBytes(i));
    return contents;
  };
  std::vector<GLuint> names(kMost);
  const int made = FillBuffersUntilMemoryRunsOut(names, kBytes, GL_STATIC_DRAW, contentsOf);
  ASSERT_LT(made, kMost);
  ASSERT_GT(made, 2);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (const int i : {0, made / 2, made - 1}) {
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[i]);
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(uintptr_t{kColors}));
    ClearTo(kBlack);
    glDrawArrays(GL_QUADS, 0, 4);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "buffer " << i << " of " << made;
    std::vector<uint8_t> unaligned(4 * kSide * kSide + 1);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, unaligned.data() + 1);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "read-back of buffer " << i;
    const Picture drawn = readBuffer();
    EXPECT_TRUE(Shows(drawn, [&](int x, int) { return x < kSide / 2 ? colorOf(i) : kBlack; })) << "buffer " << i;
    EXPECT_TRUE(std::equal(drawn.bytes.begin(), drawn.bytes.end(), unaligned.begin() + 1)) << "buffer " << i;
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(kMost, names.data());
}

// Buffers far larger than the context's staging area, filled until memory ran out, then mapped and read while it is
// still full: there is no room for a staging copy of a whole buffer, and the bytes still go both ways, a piece at a
// time, whether the storage lies in video memory or in system memory.
TEST_F(ShortMemory, BuffersFilledUntilMemoryRanOutAreMappedAndReadWhileItIsFull) {
  constexpr int kBytes = 4 << 20, kMost = 16;
  const auto contentsOf = [](int i) {
    std::vector<GLuint> words(kBytes / sizeof(GLuint));
    for (size_t k = 0; k < words.size(); ++k) words[k] = 0x9E3779B9u * (i + 1) + static_cast<GLuint>(k);
    return words;
  };
  LeaveRoomFor(3 * kBytes);
  std::vector<GLuint> names(kMost);
  const int made = FillBuffersUntilMemoryRunsOut(names, kBytes, GL_STATIC_DRAW, contentsOf);
  ASSERT_LT(made, kMost);
  ASSERT_GE(made, 2);
  std::vector<GLuint> got(kBytes / sizeof(GLuint));
  for (int i = 0; i < made; ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i) + " of " + std::to_string(made));
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[i]);
    auto* words = static_cast<GLuint*>(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_WRITE));
    ASSERT_NE(words, nullptr) << glGetError();
    const std::vector<GLuint> before = contentsOf(i);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), words)) << "the mapping holds the buffer's contents";
    const std::vector<GLuint> contents = contentsOf(kMost + i);
    std::copy(contents.begin(), contents.end(), words);
    EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
    GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kBytes, got.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(got, contents);
  }
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  for (int i = 0; i < made; ++i) {
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, names[i]);
    GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kBytes, got.data());
    EXPECT_EQ(got, contentsOf(kMost + i)) << "buffer " << i;
  }
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(kMost, names.data());
}

// A draw of more vertices than the processor's vertex path holds at once, with no memory for more: the path waits for
// the GPU to read what it wrote and writes again, and the draw is whole.
TEST_F(ShortMemory, ADrawOfManyVerticesIsWholeWithNoMemoryToSpare) {
  constexpr int kQuads = 1 << 17;
  std::vector<float> corners;
  corners.reserve(size_t{8} * kQuads);
  for (int i = 0; i < kQuads; ++i) {
    const float bottom = -1 + 2.0f * i / kQuads, top = -1 + 2.0f * (i + 1) / kQuads;
    corners.insert(corners.end(), {-1, bottom, 0, bottom, 0, top, -1, top});
  }
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, corners.size() * sizeof(float), corners.data(), GL_STATIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glColor4fv(kGreen.data());
  // What a draw of a few of them needs is made with memory to spare.
  glDrawArrays(GL_QUADS, 0, 4);
  ClearTo(kBlack);
  glFinish();
  vekSetMemoryBudget(0, 0);
  glDrawArrays(GL_QUADS, 0, 4 * kQuads);
  const GLenum error = glGetError();
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  if (error != GL_OUT_OF_MEMORY) {
    EXPECT_EQ(error, GLenum{GL_NO_ERROR});
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return LeftHalfGreenOn(kBlack, x); }));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
}

// Several contexts on one window each draw with more textures than video memory holds, so that some of them live in
// system memory, which linked GPUs both reach; each context's draws read what another context's draws left there.
TEST_F(ShortMemory, ContextsThatShareAWindowDrawWithTexturesThatVideoMemoryCannotHold) {
  constexpr int kContexts = 4;
  constexpr int kTextures = 6;
  constexpr int kTextureSide = 256;
  const std::vector<uint32_t> texels(kTextureSide * kTextureSide, 0xFF00FF00u);
  HGLRC contexts[kContexts];
  for (HGLRC& own : contexts) {
    own = wglCreateContext(dc);
    ASSERT_TRUE(own && wglMakeCurrent(dc, own));
    GLuint names[kTextures];
    glGenTextures(kTextures, names);
    for (const GLuint name : names) {
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glEnable(GL_TEXTURE_2D);
  }
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + 3 * texels.size() * sizeof(uint32_t), uint64_t{1} << 40);
  for (int round = 0; round < 2; ++round) {
    for (const HGLRC own : contexts) {
      ASSERT_TRUE(wglMakeCurrent(dc, own));
      for (GLuint name = 1; name <= kTextures; ++name) {
        glBindTexture(GL_TEXTURE_2D, name);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(-1, -1);
        glTexCoord2f(1, 0), glVertex2f(1, -1);
        glTexCoord2f(1, 1), glVertex2f(1, 1);
        glTexCoord2f(0, 1), glVertex2f(-1, 1);
        glEnd();
      }
      glFlush();
    }
  }
  for (const HGLRC own : contexts) {
    ASSERT_TRUE(wglMakeCurrent(dc, own));
    std::vector<uint32_t> read(texels.size());
    for (GLuint name = 1; name <= kTextures; ++name) {
      glBindTexture(GL_TEXTURE_2D, name);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
      EXPECT_EQ(read, texels) << "texture " << name;
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const HGLRC own : contexts) wglDeleteContext(own);
}

// Two threads draw with the textures that their contexts share while video and system memory are short: each one's
// draws evict textures that the other draws next, and draws whose texture found no room go to the software renderer,
// which reads the vertices out of video memory through staging memory. Each draw shows its texture or reports
// GL_OUT_OF_MEMORY.
TEST_F(ShortMemory, ThreadsDrawingWithSharedTexturesShowThemOrRunOutOfMemory) {
  constexpr int kThreads = 2;
  constexpr int kTextures = 8;
  constexpr int kRounds = 10;
  constexpr int kTextureSide = 256;
  const auto texelOf = [](int texture) { return 0xFF000000u | uint32_t(0x1C * (texture + 1)) << 8 | 0x80u; };
  for (int texture = 0; texture < kTextures; ++texture) {
    const std::vector<uint32_t> texels(kTextureSide * kTextureSide, texelOf(texture));
    glBindTexture(GL_TEXTURE_2D, texture + 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glEnable(GL_TEXTURE_2D);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_TEXTURE_2D);
  }
  HWND windows[kThreads];
  HGLRC contexts[kThreads];
  for (int thread = 0; thread < kThreads; ++thread) {
    windows[thread] = createWindow(100 + 70 * thread, 0, kSide, kSide);
    contexts[thread] = wglCreateContext(GetDC(windows[thread]));
    ASSERT_TRUE(contexts[thread] && wglShareLists(context, contexts[thread]));
    // The window's buffers are made at its first bind. Made under the budget, they would compete with the other
    // thread's draws for its last bytes, and the bind would fail or not by how far that thread had come.
    ASSERT_TRUE(wglMakeCurrent(GetDC(windows[thread]), contexts[thread]));
    glFinish();
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse") + 3 * kTextureSide * kTextureSide * 4,
                     vekHostCounter("systemBytesInUse") + (1 << 20));

  int wrongDraws[kThreads] = {};
  std::string firstWrong[kThreads];
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      const HDC own = GetDC(windows[thread]);
      if (!wglMakeCurrent(own, contexts[thread])) return void(wrongDraws[thread] = -1);
      glEnable(GL_TEXTURE_2D);
      for (int round = 0; round < kRounds; ++round) {
        for (int draw = 0; draw < kTextures; ++draw) {
          const int texture = (draw + 3 * thread) % kTextures;
          ClearTo(kBlack);
          glBindTexture(GL_TEXTURE_2D, texture + 1);
          glRectf(-1, -1, 1, 1);
          uint32_t pixel = 0;
          glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
          if (glGetError() == GL_NO_ERROR && pixel != texelOf(texture) && !wrongDraws[thread]++) {
            char what[96];
            std::snprintf(what, sizeof what, "round %d, texture %d: 0x%08x where 0x%08x", round, texture + 1, pixel,
                          texelOf(texture));
            firstWrong[thread] = what;
          }
        }
        SwapBuffers(own);
      }
      wglMakeCurrent(nullptr, nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(wrongDraws[thread], 0) << "thread " << thread << ", first " << firstWrong[thread];
    wglDeleteContext(contexts[thread]);
  }
}

// Textures that draws wrote are read back through staging memory, one at a time. Room for one read is room for all of
// them, also while a context of another thread has recorded commands that it has not sent.
TEST_F(ShortMemory, ReadsOfDrawnTexturesNeedRoomForOneWhileAnotherThreadRecords) {
  constexpr int kTextures = 4;
  constexpr int kTextureSide = 256;
  const auto texelOf = [](int texture) { return 0xFF000000u | uint32_t(0x30 * (texture + 1)) << 8; };
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  for (int texture = 0; texture < kTextures; ++texture) {
    glBindTexture(GL_TEXTURE_2D, texture + 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture + 1, 0);
    glClearColor(0, float(0x30 * (texture + 1)) / 255, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);

  // The other thread records a clear and sends nothing until the reads are done.
  const HWND window = createWindow(100, 0, kSide, kSide);
  const HGLRC other = wglCreateContext(GetDC(window));
  ASSERT_TRUE(other);
  std::mutex lock;
  std::condition_variable changed;
  bool recorded = false, read = false;
  std::thread recorder([&] {
    if (wglMakeCurrent(GetDC(window), other)) glClear(GL_COLOR_BUFFER_BIT);
    std::unique_lock held(lock);
    recorded = true;
    changed.notify_all();
    changed.wait(held, [&] { return read; });
    held.unlock();
    wglMakeCurrent(nullptr, nullptr);
  });
  {
    std::unique_lock held(lock);
    changed.wait(held, [&] { return recorded; });
  }
  LeaveRoomFor(kTextureSide * kTextureSide * 4 + (64 << 10));
  std::vector<uint32_t> texels(kTextureSide * kTextureSide);
  for (int texture = 0; texture < kTextures; ++texture) {
    glBindTexture(GL_TEXTURE_2D, texture + 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "texture " << texture + 1;
    EXPECT_EQ(std::count(texels.begin(), texels.end(), texelOf(texture)), kTextureSide * kTextureSide)
        << "texture " << texture + 1;
  }
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  {
    const std::lock_guard held(lock);
    read = true;
  }
  changed.notify_all();
  recorder.join();
  wglDeleteContext(other);
}

// What a context of another thread has recorded and not yet sent keeps back the memory that is dropped meanwhile, as
// its stream may name it. Here that thread waits for the object lock, which this thread holds while it allocates, so
// its stream could not be sent before this thread's allocation had failed. Each round replaces the last round's storage
// with room for little more than one.
TEST_F(ShortMemory, FindsTheRoomThatAThreadWaitingForTheObjectLockKeepsUntilItSubmits) {
  constexpr int kRounds = 12;
  constexpr int kTextureSide = 256;
  constexpr uint64_t kBytes = kTextureSide * kTextureSide * 4;
  const auto texelOf = [](int round) { return 0xFF000000u | uint32_t(0x10 * (round + 1)) << 8 | 0x40u; };
  const struct {
    const char* name;
    std::function<testing::AssertionResult(int round)> replace;
  } kStorage[] = {
      {"buffer object",
       [&](int round) {
         const std::vector<uint32_t> words(kBytes / 4, texelOf(round));
         GL_PROC(BufferData)(GL_ARRAY_BUFFER, kBytes, words.data(), GL_STATIC_DRAW);
         std::vector<uint32_t> read(words.size());
         GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kBytes, read.data());
         return read == words ? testing::AssertionSuccess() : testing::AssertionFailure() << "other contents";
       }},
      {"texture",
       [&](int round) {
         // Of one size but another shape each round, so that the storage is made anew.
         const int width = round % 2 ? kTextureSide * 2 : kTextureSide;
         const std::vector<uint32_t> texels(kBytes / 4, texelOf(round));
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, int(kBytes / 4) / width, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      texels.data());
         glEnable(GL_TEXTURE_2D);
         glRectf(-1, -1, 1, 1);
         glDisable(GL_TEXTURE_2D);
         uint32_t pixel = 0;
         glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
         if (pixel == texelOf(round)) return testing::AssertionSuccess();
         return testing::AssertionFailure() << std::hex << "drew 0x" << pixel << " where 0x" << texelOf(round);
       }},
  };
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  glBindTexture(GL_TEXTURE_2D, 2);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  for (const auto& storage : kStorage) {
    ASSERT_TRUE(storage.replace(0)) << storage.name;
    const HWND window = createWindow(100, 0, kSide, kSide);
    const HGLRC other = wglCreateContext(GetDC(window));
    ASSERT_TRUE(other && wglShareLists(context, other));
    std::atomic<bool> recorded = false, done = false;
    uint32_t otherPixel = 0;
    std::thread asker([&] {
      if (wglMakeCurrent(GetDC(window), other)) ClearTo(kBlue);
      recorded = true;
      while (!done) glIsTexture(2);
      glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &otherPixel);
      wglMakeCurrent(nullptr, nullptr);
    });
    while (!recorded) std::this_thread::yield();
    LeaveRoomFor(kBytes * 5 / 2);
    for (int round = 1; round <= kRounds; ++round) {
      EXPECT_TRUE(storage.replace(round)) << storage.name << ", round " << round;
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << storage.name << ", round " << round;
    }
    vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
    done = true;
    asker.join();
    wglDeleteContext(other);
    // What the other thread had recorded was sent whole: its window is blue.
    EXPECT_EQ(otherPixel, 0xFFFF0000u) << storage.name;
  }
}

}  // namespace
}  // namespace vek::test
