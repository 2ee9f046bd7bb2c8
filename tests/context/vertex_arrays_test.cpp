/*
 * Draws through the vertex array entry points and checks pixels, errors and counters, to pin down
 * how array data reaches the device. A fixture sets up a square as the position array, and
 * drawSquare draws it and returns one pixel. Draws may wait to be combined, so tests take the
 * image or call Flush or Finish before they look at what was sent. Several tests read the streams
 * in context->emission directly: used() tells how many bytes were staged, and redirect lets a test
 * refuse a block or supply its memory.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <numeric>

#include "base/scope.h"
#include "canvas.h"

namespace vek::test {

using context::Attribute;
using gl::GpuLocation;
using gl::StreamBuffer;

namespace {

using enum context::Slot;

// Four x, y pairs, 32 bytes in all, which several tests compare with the bytes staged. The square
// covers the whole image.
constexpr float kSquare[] = {0, 0, 32, 0, 32, 32, 0, 32};

struct VertexArrays : Canvas {
  WithoutCaptureCache withoutCache;

  void SetUp() override {
    Canvas::SetUp();
    Gl<VertexPointer>(2, GL_FLOAT, 0, kSquare);
    Gl<EnableClientState>(GL_VERTEX_ARRAY);
  }

  // Reads the pixel in row 5, column 20. The enabled arrays and the current values decide its
  // colour, so a test changes those and calls this again.
  Pixel drawSquare() {
    Gl<DrawArrays>(GL_QUADS, 0, 4);
    return takeImage()[kSize * 5 + 20];
  }
};

// Copies the bytes out, because the array behind the initializer list is gone once the calling
// expression ends.
template <class T>
std::vector<std::byte> BytesOf(std::initializer_list<T> values) {
  const auto bytes = std::as_bytes(std::span(values.begin(), values.size()));
  return {bytes.begin(), bytes.end()};
}

TEST_F(VertexArrays, ColorsOfEveryTypeArriveFromAnyPlace) {
  // Each is (1, 0.2, 0.6, 0.4).
  const std::pair<GLenum, std::vector<std::byte>> colors[] = {
      {GL_BYTE, BytesOf<GLbyte>({127, 25, 76, 51})},
      {GL_UNSIGNED_BYTE, BytesOf<GLubyte>({255, 51, 153, 102})},
      {GL_SHORT, BytesOf<GLshort>({32767, 6553, 19660, 13107})},
      {GL_UNSIGNED_SHORT, BytesOf<GLushort>({65535, 13107, 39321, 26214})},
      {GL_INT, BytesOf<GLint>({INT32_MAX, 429496729, 1288490188, 858993459})},
      {GL_UNSIGNED_INT, BytesOf<GLuint>({UINT32_MAX, 858993459, 2576980377, 1717986918})},
      {GL_HALF_FLOAT_ARB, BytesOf<GLushort>({0x3C00, 0x3266, 0x38CD, 0x3666})},
      {GL_FLOAT, BytesOf<GLfloat>({1, 0.2f, 0.6f, 0.4f})},
      {GL_DOUBLE, BytesOf<GLdouble>({1, 0.2, 0.6, 0.4})},
  };
  const size_t page = sysconf(_SC_PAGESIZE);
  // Five pages are reserved and the first four opened, so a read past the data hits the closed
  // fifth page and faults. The largest case needs 3 * 4000 + 32 = 12032 bytes, which fits four
  // pages of 4096.
  auto* const pages = static_cast<std::byte*>(mmap(nullptr, 5 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  const ScopeExit unmap([&] { munmap(pages, 5 * page); });
  ASSERT_EQ(mprotect(pages, 4 * page, PROT_READ | PROT_WRITE), 0);

  Gl<EnableClientState>(GL_COLOR_ARRAY);
  for (const auto& [type, color] : colors) {
    for (const int size : {3, 4}) {
      const size_t elementSize = color.size() / 4 * size;
      // Tightly packed, then spaced at an aligned offset, then at an odd offset and stride, then
      // far apart. The largest element, four doubles, takes 32 bytes and so still fits a stride of
      // 35.
      for (const auto& [offset, stride] : {std::pair<size_t, size_t>{0, elementSize}, {4, 36}, {1, 35}, {0, 4000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << type << " x" << size << " at " << offset << " by " << stride);
        std::vector<std::byte> data(offset + 3 * stride + elementSize);
        for (size_t k = 0; k < 4; ++k) std::copy_n(color.begin(), elementSize, &data[offset + k * stride]);
        const auto expectColor = [&, type = type, stride = stride](const void* pointer) {
          Gl<ColorPointer>(size, type, static_cast<GLsizei>(stride), pointer);
          const Pixel pixel = drawSquare();
          // Red is the low byte: 0xFF, 0x33 and 0x99 are 1, 0.2 and 0.6. Signed bytes get there by
          // (2c + 1) / 255, as 25 gives 51 / 255.
          EXPECT_EQ(pixel & 0xFFFFFF, 0x9933FFu);
          // Signed byte 51 becomes 103 / 255 rather than 102, hence the tolerance. With three
          // components alpha is filled in as 1.
          EXPECT_NEAR(pixel >> 24, size == 4 ? 102 : 255, 1);
        };
        // The last element ends where the readable pages do.
        Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
        // copy_backward returns where the copy begins, so its end touches the closed page whatever
        // the size of the data.
        expectColor(std::ranges::copy_backward(data, pages + 4 * page).out + offset);
        Upload(GL_ARRAY_BUFFER, 1, data);
        // With a buffer bound, the pointer argument is a byte offset into it.
        expectColor(reinterpret_cast<const void*>(offset));
      }
    }
  }
}

TEST_F(VertexArrays, AWaitingDrawKeepsItsDataAndItsCurrentColor) {
  float square[] = {0, 0, 16, 0, 16, 32, 0, 32};
  Gl<VertexPointer>(2, GL_FLOAT, 0, square);
  Gl<Color3f>(1, 0, 0);
  Gl<DrawArrays>(GL_QUADS, 0, 4);
  // Moves the x values 16 to the right in the memory that the first draw named. Had that draw not
  // kept its own copy, column 3 would stay empty.
  for (int k = 0; k < 8; k += 2) square[k] += 16;
  Gl<Color3f>(0, 1, 0);
  Gl<DrawArrays>(GL_QUADS, 0, 4);
  // Neither this colour nor the translation may touch the two draws already made, even if they
  // have not been sent yet.
  Gl<Color3f>(0, 0, 1);
  Gl<Translatef>(100, 0, 0);
  const Image image = takeImage();
  EXPECT_EQ(image[3], kRed);
  EXPECT_EQ(image[20], kGreen);
}

TEST_F(VertexArrays, TheChangedCurrentValuesAreThoseThatTheNextDrawLatches) {
  const gl::VertexFetch& fetch = context->emission.fetch;
  const context::AttributeMask perVertex = context::MaskOf(context::Attribute::Position);
  EXPECT_EQ(drawSquare(), kWhite);
  // The position comes from an array, so it is passed as per vertex and is not counted among the
  // current values.
  EXPECT_EQ(fetch.changedCurrentValues(perVertex), 0u);
  Gl<Color3f>(1, 0, 0);
  Gl<Normal3f>(1, 0, 0);
  // The fixed pipeline without lighting reads no normal.
  EXPECT_EQ(fetch.changedCurrentValues(perVertex), context::MaskOf(context::Attribute::Color));
  EXPECT_EQ(drawSquare(), kRed);
  EXPECT_EQ(fetch.changedCurrentValues(perVertex), 0u);
}

TEST_F(VertexArrays, LockedArraysAreCopiedOnceAndBufferArraysNever) {
  const StreamBuffer& stream = context->emission.vertices;
  Gl<LockArraysEXT>(0, 4);
  Gl<DrawArrays>(GL_TRIANGLES, 0, 3);
  Gl<DrawArrays>(GL_TRIANGLES, 1, 3);
  // Both draws together take the 32 bytes of the locked range of four vertices. Copying three
  // vertices for each draw would have taken 24 + 24.
  EXPECT_EQ(stream.used(), sizeof(kSquare));
  Gl<UnlockArraysEXT>();

  Upload(GL_ARRAY_BUFFER, 1, std::vector(std::begin(kSquare), std::end(kSquare)));
  Gl<VertexPointer>(2, GL_FLOAT, 0, nullptr);
  EXPECT_EQ(drawSquare(), kWhite);
  // Still the 32 bytes from before: a draw from a buffer object stages no vertices.
  EXPECT_EQ(stream.used(), sizeof(kSquare));
}

/// For counts of what Yolt's draws send, and of draws that Yolt takes whole where a chip with fewer indices to a
/// draw splits them into pieces that fit memory already held.
struct YoltVertexArrays : VertexArrays {
  // Set in the constructor because the test framework runs SetUp after it, and the adapter has to
  // be chosen by then.
  YoltVertexArrays() { adapter = "yolt"; }
};

TEST_F(YoltVertexArrays, ARepeatedDrawWritesOnlyItsDrawPackets) {
  Upload(GL_ARRAY_BUFFER, 1, std::vector(std::begin(kSquare), std::end(kSquare)));
  Gl<VertexPointer>(2, GL_FLOAT, 0, nullptr);
  drawSquare();
  const auto cost = [](const char* counter, int draws) {
    return CountOf(counter, [draws] {
      for (int k = 0; k < draws; ++k) Gl<DrawArrays>(GL_POINTS, 0, 1);
    });
  };
  // A first run whose result is dropped, so that one-time state is not counted below. Subtracting
  // the cost of 1 draw from that of 101 then leaves 100 draws without the fixed cost.
  cost("packets", 1);
  // The choice of GPU, the primitive type, the index type, the instance count and the draw itself.
  EXPECT_EQ(cost("packets", 101) - cost("packets", 1), 100u * 5);
  EXPECT_EQ(cost("allocationsMade", 100), 0u);
}

TEST_F(VertexArrays, SparseIndicesCopyOnlyTheirVertices) {
  std::vector<float> positions(2 * 90000);
  const GLuint indices[] = {7, 70000, 89999, 300};
  // Puts corner k at vertex indices[k]. The indices span nearly all 90000 vertices, about 720000
  // bytes, yet just the four used ones, 32 bytes, may be staged.
  for (int k = 0; k < 4; ++k) std::copy_n(&kSquare[2 * k], 2, &positions[2 * indices[k]]);
  Gl<VertexPointer>(2, GL_FLOAT, 0, positions.data());
  Gl<DrawElements>(GL_QUADS, 4, GL_UNSIGNED_INT, indices);
  EXPECT_EQ(context->emission.vertices.used(), sizeof(kSquare));
  EXPECT_TRUE(takeImage() == Image(kSize * kSize, kWhite));
}

TEST_F(VertexArrays, AlternatingLayoutsCompileOneFetchProgramEach) {
  const GLshort shorts[] = {0, 0, 32, 0, 32, 32, 0, 32};
  const size_t before = context->emission.fetch.programs.size();
  for (int round = 0; round < 6; ++round) {
    Gl<VertexPointer>(2, round % 2 ? GL_SHORT : GL_FLOAT, 0, round % 2 ? static_cast<const void*>(shorts) : kSquare);
    EXPECT_EQ(drawSquare(), kWhite);
  }
  // Six rounds over two layouts add two programs, so going back to an earlier layout must find its
  // program again.
  EXPECT_EQ(context->emission.fetch.programs.size(), before + 2);
}

TEST_F(VertexArrays, EveryBlockedDrawFailsUntilTheCauseIsGone) {
  const auto expectBlocked = [](GLenum error) {
    for (int round = 0; round < 2; ++round) {
      Gl<DrawArrays>(GL_QUADS, 0, 4);
      EXPECT_EQ(TakeError(), error);
      // A refused Begin must not open a primitive: no End follows, and the next round's draw has
      // to report the same error again.
      Gl<Begin>(GL_QUADS);
      EXPECT_EQ(TakeError(), error);
    }
  };
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  expectBlocked(GL_INVALID_FRAMEBUFFER_OPERATION_EXT);
  Gl<RasterPos2f>(1, 1);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);

  Upload(GL_ARRAY_BUFFER, 1, std::vector(std::begin(kSquare), std::end(kSquare)));
  Gl<VertexPointer>(2, GL_FLOAT, 0, nullptr);
  // Drawing from a mapped buffer is an error in GL, and here it stops Begin as well. Unmapping is
  // enough to lift it.
  Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_READ_ONLY);
  expectBlocked(GL_INVALID_OPERATION);
  Gl<UnmapBuffer>(GL_ARRAY_BUFFER);
  EXPECT_EQ(drawSquare(), kWhite);
}

TEST_F(VertexArrays, NothingIsReadBeyondABuffer) {
  Upload(GL_ARRAY_BUFFER, 1, std::vector<double>{1, 0, 0});
  // The buffer holds 24 bytes, one colour of three doubles. With a stride of 1 << 28, vertex 0 is
  // the only one inside it. A flat quad takes its colour from the last vertex, at 3 << 28, which
  // must read as black and not as stray memory.
  Gl<ColorPointer>(3, GL_DOUBLE, 1 << 28, nullptr);
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  Gl<ShadeModel>(GL_FLAT);
  EXPECT_EQ(drawSquare(), kBlack);

  Upload(GL_ELEMENT_ARRAY_BUFFER, 2, std::vector<GLushort>{0, 1, 2});
  // The index buffer holds 6 bytes, while 3 << 20 short indices need 6291456, so no draw may reach
  // the device.
  EXPECT_EQ(CountOf("draws", [] { Gl<DrawElements>(GL_TRIANGLES, 3 << 20, GL_UNSIGNED_SHORT, nullptr); }), 0u);
}

TEST_F(VertexArrays, BadArgumentsAreRefusedInOrder) {
  // Where two arguments are bad, the expected error shows which is checked first: mode 10 with a
  // count of -1 gives GL_INVALID_VALUE, and with a count of 4 GL_INVALID_ENUM.
  const std::pair<GLenum, void (*)()> cases[] = {
      {GL_INVALID_VALUE, [] { Gl<VertexPointer>(1, GL_UNSIGNED_BYTE, 0, nullptr); }},
      {GL_INVALID_ENUM, [] { Gl<VertexPointer>(3, GL_UNSIGNED_BYTE, 0, nullptr); }},
      {GL_INVALID_ENUM, [] { Gl<ColorPointer>(3, GL_3_BYTES, 0, nullptr); }},
      {GL_INVALID_VALUE, [] { Gl<VertexPointerEXT>(3, GL_FLOAT, 0, -1, nullptr); }},
      {GL_INVALID_VALUE, [] { Gl<VariantPointerEXT>(1, GL_FLOAT, 0xFFFFFFF0, nullptr); }},
      {GL_INVALID_VALUE, [] { Gl<InterleavedArrays>(0, -1, nullptr); }},
      {GL_INVALID_ENUM, [] { Gl<ClientActiveTexture>(GL_TEXTURE8); }},
      {GL_INVALID_OPERATION, [] { Gl<UnlockArraysEXT>(); }},
      {GL_INVALID_VALUE, [] { Gl<DrawArrays>(GL_QUADS, -1, 4); }},
      {GL_INVALID_VALUE, [] { Gl<DrawArrays>(10, 0, -1); }},
      {GL_INVALID_ENUM, [] { Gl<DrawArrays>(10, 0, 4); }},
      {GL_INVALID_ENUM, [] { Gl<DrawElements>(GL_QUADS, 4, GL_FLOAT, kSquare); }},
      {GL_INVALID_VALUE, [] { Gl<DrawRangeElements>(GL_QUADS, 3, 2, 4, GL_UNSIGNED_BYTE, kSquare); }},
      {GL_INVALID_VALUE, [] { Gl<DrawWireTrianglesTRN>(1, nullptr, 3, kSquare); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].second();
    EXPECT_EQ(TakeError(), cases[i].first) << "case " << i;
  }
  // The refused pointer calls must have left the position array as it was.
  EXPECT_EQ(drawSquare(), kWhite);
}

TEST_F(VertexArrays, InterleavedArraysUseTheClientActiveUnit) {
  Gl<ClientActiveTexture>(GL_TEXTURE2);
  Gl<EnableClientState>(GL_NORMAL_ARRAY);
  Gl<InterleavedArrays>(GL_T2F_C4UB_V3F, 0, kSquare);
  const gl::ClientArrayBlock& arrays = context->arrays;
  // The normal array enabled above is off again, since the format has no normals, and the texture
  // coordinates went to unit 2.
  EXPECT_EQ(arrays.enabledMask, context::MaskOf(context::Attribute::Position) |
                                    context::MaskOf(context::Attribute::Color) |
                                    context::MaskOf(context::TexCoordAttribute(2)));
  // The format packs 8 bytes of texture coordinates, 4 of colour and 12 of position. Positions
  // thus start at byte 12, which is kSquare[3], and a stride of 0 becomes 24.
  EXPECT_EQ(arrays[context::Attribute::Position].pointer, &kSquare[3]);
  EXPECT_EQ(arrays[context::TexCoordAttribute(2)].stride, 24);
}

TEST_F(VertexArrays, SavedArraysComeBackWithTheirBuffersAndEnables) {
  const GLubyte red[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  Upload(GL_ARRAY_BUFFER, 1, std::vector<GLubyte>(std::begin(red), std::end(red)));
  Gl<ColorPointer>(4, GL_UNSIGNED_BYTE, 0, nullptr);
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  // Unbound before saving, so the colour array can come back right only if its own buffer was
  // saved with it.
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
  const uint32_t mask = context::MaskOf(context::Attribute::Position) | context::MaskOf(context::Attribute::Color);
  {
    // Gives the arrays back when the scope ends.
    const gl::SavedClientArrays saved(*context, mask);
    // Four vertices off the window, read as positions of two and as colours of three components.
    const float elsewhere[] = {100, 100, 101, 100, 101, 101, 100, 101, 100, 100, 101, 100};
    Gl<VertexPointer>(2, GL_FLOAT, 0, elsewhere);
    Gl<ColorPointer>(3, GL_FLOAT, 0, elsewhere);
    Gl<DisableClientState>(GL_COLOR_ARRAY);
    Gl<EnableClientState>(GL_NORMAL_ARRAY);
    EXPECT_EQ(drawSquare(), kBlack);
    // Another mask finds nothing to give back.
    gl::RestoreClientArrays(*context, context::MaskOf(context::Attribute::Position));
    EXPECT_EQ(drawSquare(), kBlack);
  }
  // The normal array was enabled inside the scope and is not in the mask, yet it has to be off
  // again.
  EXPECT_EQ(context->arrays.enabledMask, mask);
  EXPECT_EQ(drawSquare(), kRed);
  EXPECT_FALSE(context->arrays.saved);
}

TEST_F(YoltVertexArrays, StreamsGoOnWhereOnlyUploadsReachAndFailOnlyWithoutMemory) {
  // More than a block of the stream heap holds, so that the draw needs memory of its own: one point a pixel, 59 times.
  constexpr int kPoints = 59 * kSize * kSize;
  struct Point {
    float x, y;
    float color[4];
  };
  std::vector<Point> points;
  // The colours form a checkerboard, so a vertex that lands in the wrong place shows. They depend
  // on the pixel alone, so passes over the same pixels repeat them, and the 4096 further points do
  // not change a full image.
  for (int k = 0; k < kPoints + 4096; ++k) {
    const int x = k % kSize, y = k / kSize % kSize;
    points.push_back({x + 0.5f, y + 0.5f, {float((x + y) % 2), float(1 - (x + y) % 2), 0, 1}});
  }
  const auto expected = [](int count) {
    Image image(kSize * kSize, kBlack);
    for (int k = 0; k < std::min(count, kSize * kSize); ++k) image[k] = (k % kSize + k / kSize) % 2 ? kRed : kGreen;
    return image;
  };
  // This turns the colour array off, so the colour pointer and its enable have to come after it.
  Gl<InterleavedArrays>(GL_V2F, sizeof(Point), points.data());
  Gl<ColorPointer>(4, GL_FLOAT, sizeof(Point), points[0].color);
  Gl<EnableClientState>(GL_COLOR_ARRAY);
  // The staging that uploads go through is there before the memory runs out, and the streams are not.
  Upload(GL_ARRAY_BUFFER, 1, std::vector<float>(16));
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
  kernel::KernelDriver& kernel = kernel::KernelDriver::Instance();
  const uint64_t systemBytes = Counter("systemBytesInUse");
  // The budget equals what is in use now, so any further system memory is refused from here on.
  kernel.setMemoryBudget({.systemBytes = systemBytes});

  // Vertices of every kind go to blocks that take uploads, and are sent before they are drawn.
  Gl<DrawArrays>(GL_POINTS, 0, 3);
  EXPECT_TRUE(context->emission.vertices.uploads());
  // Points 3 to 5 go through indices and 6 to 8 through Begin and End. The image of the first nine
  // is complete only if all three ways of drawing worked.
  const GLushort indices[] = {3, 4, 5};
  Gl<DrawElements>(GL_POINTS, 3, GL_UNSIGNED_SHORT, indices);
  Gl<Begin>(GL_POINTS);
  for (int k = 6; k < 9; ++k) Gl<Color4fv>(points[k].color), Gl<Vertex2f>(points[k].x, points[k].y);
  Gl<End>();
  EXPECT_TRUE(takeImage() == expected(9));
  Gl<DrawArrays>(GL_POINTS, 0, kPoints);
  EXPECT_TRUE(takeImage() == expected(kPoints));
  EXPECT_TRUE(context->emission.vertices.uploads() && context->emission.indexLists.uploads());
  EXPECT_LE(Counter("systemBytesInUse"), systemBytes);

  // With no memory at all a draw that needs more fails, and only that draw.
  kernel.setMemoryBudget({.videoBytes = 0, .systemBytes = 0});
  // The 4096 points more than in the last large draw make it ask for memory beyond what that one
  // obtained.
  EXPECT_EQ(CountOf("draws", [&] { Gl<DrawArrays>(GL_POINTS, 0, kPoints + 4096); }), 0u);
  EXPECT_EQ(TakeError(), GLenum{GL_OUT_OF_MEMORY});
  kernel.setMemoryBudget({});
  Gl<DrawArrays>(GL_POINTS, 0, kPoints + 4096);
  EXPECT_TRUE(takeImage() == expected(kPoints));
}

TEST_F(VertexArrays, AStreamsOwnerMayRefuseItsBlocksOrGiveItsWritersMemoryOfItsOwn) {
  StreamBuffer& stream = context->emission.vertices;
  EXPECT_EQ(drawSquare(), kWhite);
  ASSERT_TRUE(stream.hasBlock());
  const GpuLocation block = stream.location();

  // A refused release keeps the block, and draws go on in it.
  stream.redirect(this, {.preRelease = [](StreamBuffer&) { return false; }});
  // acquire lets the old block go before it takes a new one, so a refused release makes it fail
  // with the old block still in place.
  EXPECT_FALSE(stream.acquire());
  EXPECT_EQ(stream.location().buffer, block.buffer);
  EXPECT_EQ(drawSquare(), kWhite);

  // Without a block a draw that stages vertices fails, and draws nothing.
  stream.redirect(this, {.preAcquire = [](StreamBuffer&, uint32_t) { return false; }});
  // Redirecting again as the same owner replaced the hooks, so the release now succeeds and the
  // taking fails. That leaves the stream without a block.
  EXPECT_FALSE(stream.acquire());
  EXPECT_FALSE(stream.hasBlock());
  EXPECT_EQ(CountOf("draws", [] { Gl<DrawArrays>(GL_QUADS, 0, 4); }), 0u);
  EXPECT_EQ(TakeError(), GLenum{GL_OUT_OF_MEMORY});

  // The vertices are written where the owner says, and reach the GPU all the same.
  std::vector<std::byte> own;
  stream.redirect(this, {.preAcquire = [&](StreamBuffer& taken, uint32_t bytes) {
                    // own has to stay alive and keep its size while the stream writes into it.
                    // After endRedirect, acquire swaps it for an ordinary block.
                    own.assign(bytes, std::byte{0});
                    taken.setFixedCpuBuffer(own.data());
                    return true;
                  }});
  EXPECT_EQ(drawSquare(), kWhite);
  EXPECT_TRUE(stream.writesFixedCpuBuffer());
  EXPECT_EQ(std::memcmp(own.data(), kSquare, sizeof(kSquare)), 0);
  stream.endRedirect(this);
  EXPECT_TRUE(stream.acquire());
  EXPECT_FALSE(stream.writesFixedCpuBuffer());
  EXPECT_EQ(drawSquare(), kWhite);

  // The draws that a captured frame makes again have sequential indices of their own.
  const GpuLocation captured = context->emission.captureSequentialIndices();
  EXPECT_NE(captured.buffer, nullptr);
  const GpuLocation drawn = context->emission.sequentialIndices();
  EXPECT_FALSE(captured.buffer == drawn.buffer && captured.offset == drawn.offset);
  // Asked for again, the captured indices stay in the same place.
  EXPECT_EQ(context->emission.captureSequentialIndices().offset, captured.offset);
}

// The current values that a draw reads from no array go to a stream of their own. When it finds no block for them,
// as when memory runs short while a capture starts, the draw draws nothing and says that memory ran out.
TEST_F(VertexArrays, ADrawWhoseCurrentValuesFindNoMemoryFailsAndSaysSo) {
  StreamBuffer& constants = context->emission.fetch.constantStream();
  EXPECT_EQ(drawSquare(), kWhite);
  constants.redirect(this, {.preAcquire = [](StreamBuffer&, uint32_t) { return false; }});
  // The block is given up so that the next write has to ask for one and meets the refusal.
  ASSERT_TRUE(constants.release());
  // A changed colour makes the draw write current values again; with unchanged ones it might not
  // need the stream at all.
  Gl<Color4ub>(0, 255, 0, 255);
  EXPECT_EQ(CountOf("draws", [] { Gl<DrawArrays>(GL_QUADS, 0, 4); }), 0u);
  EXPECT_EQ(TakeError(), GLenum{GL_OUT_OF_MEMORY});
  // Memory back, the same draw shows.
  constants.endRedirect(this);
  EXPECT_EQ(drawSquare(), kGreen);
}

// Two owners take a stream over in turn and leave in either order: the latest that is still in answers, one that
// has left is never asked again, and the stream is its own once both have gone.
TEST_F(VertexArrays, OwnersOfAStreamsHooksNestAndLeaveInEitherOrder) {
  StreamBuffer& stream = context->emission.vertices;
  int outer = 0, inner = 0;
  int* const owners[] = {&outer, &inner};
  auto hooksOf = [](int& asked) {
    // Counts the call in the owner's own counter and allows the release, so the counters show
    // which owner was asked.
    return StreamBuffer::Hooks{.preRelease = [&asked](StreamBuffer&) { return ++asked, true; }};
  };
  for (const bool innerLeavesFirst : {true, false}) {
    SCOPED_TRACE(innerLeavesFirst ? "the inner owner leaves first" : "the outer owner leaves first");
    outer = inner = 0;
    stream.redirect(&outer, hooksOf(outer));
    stream.redirect(&inner, hooksOf(inner));
    // Taken over again, an owner keeps its place.
    stream.redirect(&outer, hooksOf(outer));
    EXPECT_TRUE(stream.release());
    // inner was added last and answers, though outer has set its hooks again since.
    EXPECT_EQ(std::pair(outer, inner), std::pair(0, 1));

    int* const first = owners[innerLeavesFirst ? 1 : 0];
    int* const second = owners[innerLeavesFirst ? 0 : 1];
    stream.endRedirect(first);
    // Cleared so that the next release shows by itself who is asked: the owner that remains,
    // whichever of the two left.
    outer = inner = 0;
    EXPECT_TRUE(stream.release());
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);

    stream.endRedirect(second);
    outer = inner = 0;
    EXPECT_FALSE(stream.redirected());
    EXPECT_TRUE(stream.release());
    EXPECT_EQ(std::pair(outer, inner), std::pair(0, 0));
    EXPECT_EQ(drawSquare(), kWhite);
  }
}

TEST_F(VertexArrays, AFlushTellsHowItsRunsWentToTheDevice) {
  struct RunCase {
    GLenum first, second;
    GLsizei counts[2];
    GLenum drawn;
    bool ownIndices;
    uint32_t indices;
  };
  // Triangles simply add up, 3 + 6, without indices. Two strips are joined by 2 extra indices. A
  // strip of 4 and a fan of 5 make 2 and 3 triangles, 15 indices. Line strips of 3 and 4 vertices
  // make 2 and 3 lines, 10 indices.
  constexpr RunCase kCases[] = {
      {GL_TRIANGLES, GL_TRIANGLES, {3, 6}, GL_TRIANGLES, false, 9},
      {GL_TRIANGLE_STRIP, GL_TRIANGLE_STRIP, {4, 5}, GL_TRIANGLE_STRIP, true, 4 + 2 + 5},
      {GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, {4, 5}, GL_TRIANGLES, true, 3 * 2 + 3 * 3},
      {GL_LINE_STRIP, GL_LINE_STRIP, {3, 4}, GL_LINES, true, 4 + 6},
  };
  std::vector<float> xy;
  for (int k = 0; k < 12; ++k) xy.insert(xy.end(), {float(k % 4 * 8), float(k / 4 * 8)});
  Gl<VertexPointer>(2, GL_FLOAT, 0, xy.data());
  for (const RunCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    Gl<DrawArrays>(c.first, 0, c.counts[0]);
    Gl<DrawArrays>(c.second, 0, c.counts[1]);
    // Sends both draws, which must have become a single run with one count and one offset.
    Gl<Flush>();
    const gl::DrawnRun& run = context->emission.arrayDraws.lastRun();
    EXPECT_EQ(run.mode, c.drawn);
    EXPECT_EQ(run.ownIndices, c.ownIndices);
    ASSERT_EQ(run.counts.size(), 1u);
    EXPECT_EQ(run.counts[0], c.indices);
    EXPECT_EQ(run.offsets.size(), 1u);
  }

  // Indexed draws of one mode become one list of indices; without combining each is a draw of its own.
  const GLuint indices[] = {0, 1, 4, 4, 1, 5};
  for (const bool combined : {true, false}) {
    setCombining(combined);
    for (int k = 0; k < 2; ++k) Gl<DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_INT, indices);
    Gl<Flush>();
    const gl::DrawnRun& run = context->emission.indexedDraws.lastRun();
    EXPECT_EQ(run.mode, GLenum{GL_TRIANGLES});
    // The indices come in as 32 bits, but the highest is 5, so the combined list stays narrow.
    EXPECT_TRUE(run.ownIndices && !run.wideIndices);
    // The total is 12 either way; combining decides whether it is one count of 12 or two of 6.
    EXPECT_EQ(run.counts.size(), combined ? 1u : 2u);
    EXPECT_EQ(std::accumulate(run.counts.begin(), run.counts.end(), 0u), 12u);
  }
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(VertexArrays, WhileAListIsCompiledVerticesThatRepeatOftenEnoughAreKeptOnce) {
  config::CurrentSettings.DedupListVertices = true;
  const std::pair<const char*, void (*)(const std::vector<float>&)> paths[] = {
      {"vertices",
       [](const std::vector<float>& xy) {
         Gl<Begin>(GL_POINTS);
         for (size_t k = 0; k < xy.size(); k += 2) Gl<Vertex2f>(xy[k], xy[k + 1]);
         Gl<End>();
       }},
      {"arrays", [](const std::vector<float>& xy) { Gl<DrawArrays>(GL_POINTS, 0, GLsizei(xy.size() / 2)); }},
      {"elements",
       [](const std::vector<float>& xy) {
         std::vector<GLushort> indices(xy.size() / 2);
         std::iota(indices.begin(), indices.end(), 0);
         Gl<DrawElements>(GL_POINTS, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
       }},
  };
  // One point a pixel from the bottom row up, and two that fall on points among the last twelve.
  for (const auto& [distinct, kept] : {std::pair{98, 98}, {99, 101}}) {
    // With 98 distinct points, 2 of 100 repeat and are dropped. With 99, 2 of 101 repeat, which is
    // just under 2 percent, and all 101 are kept.
    std::vector<float> xy;
    for (int k = 0; k < distinct; ++k) xy.insert(xy.end(), {k % kSize + 0.5f, k / kSize + 0.5f});
    // The braces copy both values before insert runs, so growing the vector does not disturb them.
    for (const int k : {distinct - 3, distinct - 7}) xy.insert(xy.end(), {xy[2 * k], xy[2 * k + 1]});
    Image expected(kSize * kSize, kBlack);
    std::fill_n(expected.begin(), distinct, kWhite);
    Gl<VertexPointer>(2, GL_FLOAT, 0, xy.data());

    for (const auto& [name, draw] : paths) {
      SCOPED_TRACE(testing::Message() << name << " with " << distinct << " distinct points");
      const auto growth = [&, draw = draw] {
        // Sends whatever still waits, so that the growth measured is that of this draw alone.
        Gl<Finish>();
        const uint32_t before = context->emission.vertices.used();
        const uint64_t fragments = CountOf("fragments", [&] { draw(xy); });
        // Repeated points are still drawn, also where their vertex is stored once.
        EXPECT_EQ(fragments, xy.size() / 2);
        EXPECT_TRUE(takeImage() == expected);
        return context->emission.vertices.used() - before;
      };
      const uint32_t all = growth();
      Gl<NewList>(1, GL_COMPILE_AND_EXECUTE);
      const uint32_t compiled = growth();
      Gl<EndList>();
      // Compares the ratio without needing the size of a vertex: at s bytes each, 98s * 100 equals
      // 100s * 98.
      EXPECT_EQ(compiled * (distinct + 2), all * kept);
    }
  }
}

TEST_F(VertexArrays, WireTrianglesDrawTheMarkedEdgesOfFrontFaces) {
  const float corners[] = {2.5f, 2.5f, 0, 22.5f, 2.5f, 0, 2.5f, 12.5f, 0};
  // The bottom edge; a back face; a skipped triangle; one with an index out of range.
  const GLuint triangles[] = {0, 1, 2, 1, 0, 2, 1, 7, 0, 1, 2, 15, 0, 1, 3, 7};
  Gl<Enable>(GL_CULL_FACE);
  // Each entry is three corners and a mask of edges. Just the edge from corner 0 to corner 1 is
  // left, from x 2.5 to 22.5, which is 20 pixels.
  EXPECT_EQ(CountOf("fragments", [&] { Gl<DrawWireTrianglesTRN>(4, triangles, 3, corners); }), 20u);
  EXPECT_EQ(takeImage()[2 * kSize + 10], kWhite);
  // The corners passed to the call must not replace the application's position array.
  EXPECT_EQ(context->arrays[context::Attribute::Position].pointer, kSquare);
}

TEST_F(VertexArrays, MultiIndexDrawsFollowEachArraysOwnList) {
  const float normals[] = {0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0, -1};
  // Normal 1 faces the viewer and the other three face away, so lit lights the quad whatever its
  // corners say.
  const GLuint corners[] = {0, 1, 2, 3}, lit[] = {1, 1, 1, 1};
  Gl<NormalPointer>(GL_FLOAT, 0, normals);
  Gl<EnableClientState>(GL_NORMAL_ARRAY);
  Gl<LoadIdentity>();
  Gl<Enable>(GL_LIGHTING);
  Gl<Enable>(GL_LIGHT0);
  Gl<ShadeModel>(GL_FLAT);
  Gl<DrawElementsTRN>(GL_QUADS, 4, corners, lit, nullptr);
  // The default light and material give 0.8 diffuse and 0.2 * 0.2 ambient: 0.84 * 255 is about
  // 214.
  EXPECT_NEAR(takeImage().back() & 0xFF, 214, 1);
  Gl<DrawElementsTRN>(GL_QUADS, 4, corners, corners, nullptr);
  // Flat shading uses the last corner, whose normal 3 faces away. The ambient 0.04 is left, about
  // 10 of 255.
  EXPECT_NEAR(takeImage().back() & 0xFF, 10, 1);
}

}  // namespace
}  // namespace vek::test
