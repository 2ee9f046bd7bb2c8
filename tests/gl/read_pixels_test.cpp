/*
 * Checks pixel reads, window and texture copies, and framebuffer blits against one small known
 * picture. The base fixture paints that picture in the window and also states it as a function of
 * x and y, from which the tests work out the bytes or colours they expect. Destinations that could
 * be overrun or wrongly written are filled with a guard byte first, so a stray write shows up as a
 * difference. One derived fixture repeats a conversion test for each chip class, and another adds
 * a framebuffer object as the blit's destination. Pack state, transfer state and bindings belong
 * to the context, so loops that change them set or restore them for each case.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using Bytes = std::vector<uint8_t>;
// Differs from every byte that the red and blue pixels produce in the guarded reads, such as 0x00,
// 0xFF, 0xF8 and 0x1F, so a written byte can't pass for an untouched one.
constexpr uint8_t kGuard = 0xA5;

/// Red in the lower left eight by eight pixels, blue elsewhere.
class ReadPixels : public GlTest {
 protected:
  // The order matters: the whole window turns blue first, then the scissor box confines the second
  // clear to the corner. The scissor test is switched off again so that later clears in the tests
  // reach the whole window.
  void SetUp() override {
    open();
    // A fatal failure or a skip inside open() leaves only that function, so it has to be checked
    // here before any GL call is made.
    if (HasFatalFailure() || IsSkipped()) return;
    ClearTo(kBlue);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
    ClearTo(kRed);
    glDisable(GL_SCISSOR_TEST);
  }
  // The picture as a formula, and the reference for the expected values: (7, 7) is red, while (8,
  // 7) and (7, 8) are blue. It must agree with the scissor box in SetUp.
  static Color ColorAt(int x, int y) { return x < 8 && y < 8 ? kRed : kBlue; }
};

// The rectangle hangs over the left and lower edges of the window, so part of it has no source
// pixels. Those places, the skipped rows and pixels, and the padding at the end of each row must
// all keep the guard byte.
TEST_F(ReadPixels, WritesOnlyThePixelsThatExist) {
  constexpr int kX = -2, kY = -1, kWidth = 13, kHeight = 11, kSkipPixels = 1, kSkipRows = 2, kStride = 48;
  // Fifteen pixels of three bytes make 45 bytes, which the pack alignment of four rounds up to the
  // 48 of kStride.
  glPixelStorei(GL_PACK_ROW_LENGTH, 15);
  glPixelStorei(GL_PACK_SKIP_PIXELS, kSkipPixels);
  glPixelStorei(GL_PACK_SKIP_ROWS, kSkipRows);
  Bytes got(kStride * (kSkipRows + kHeight + 1), kGuard);
  Bytes expected = got;
  // Only window coordinates from zero up are visited, since the rest of the rectangle yields
  // nothing. Pixel (0, 0) belongs at (0 + 1 + 2) * 48 + (0 + 2 + 1) * 3 = byte 153.
  for (int y = 0; y < kY + kHeight; ++y) {
    for (int x = 0; x < kX + kWidth; ++x) {
      for (int channel = 0; channel < 3; ++channel)
        expected[(y - kY + kSkipRows) * kStride + (x - kX + kSkipPixels) * 3 + channel] =
            ColorAt(x, y)[2 - channel] * 255;
    }
  }
  PresentBeforeTheFirstRead();
  glReadPixels(kX, kY, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, got.data());
  // Column 64 is the first one past the right edge of the window, so this second read has no pixel
  // to deliver and must leave the result of the first as it is.
  glReadPixels(64, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, got.data());
  EXPECT_EQ(got, expected);
}

// Rows of 256 bytes at an address of the same alignment are written by the GPU where they lie, by a copy or by a
// conversion; anywhere else they go through staging. Either way only the rows are written.
TEST_F(ReadPixels, WritesAlignedRowsInPlaceAndOthersThroughStaging) {
  constexpr int kWidth = 64, kHeight = 9, kAlignment = 256, kGuardBytes = 64;
  struct Case {
    GLenum format, type;
    size_t channelBytes;
  };
  constexpr Case kCases[] = {{GL_RGBA, GL_UNSIGNED_BYTE, 1},
                             {GL_BGRA, GL_UNSIGNED_BYTE, 1},
                             {GL_RGBA, GL_UNSIGNED_SHORT, 2},
                             {GL_RGBA, GL_FLOAT, 4}};
  for (const Case& c : kCases) {
    // With one byte per channel a row is 64 * 4 = 256 bytes; the wider types give 512 and 1024.
    // Each is a multiple of the alignment, so an aligned first row means that all rows are
    // aligned.
    const size_t rowBytes = kWidth * 4 * c.channelBytes, bytes = rowBytes * kHeight;
    Bytes expected(bytes);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Color color = ColorAt(x, y);
        for (int channel = 0; channel < 4; ++channel) {
          // BGRA swaps channels 0 and 2 and leaves alpha at 3.
          const float value = color[c.format == GL_BGRA && channel < 3 ? 2 - channel : channel];
          uint8_t* at = &expected[y * rowBytes + (x * 4 + channel) * c.channelBytes];
          if (c.type == GL_FLOAT) std::memcpy(at, &value, 4);
          // The picture's channels are only 0 or 1, so filling every byte with 0xFF gives the full
          // value for either integer width: 255 or 65535.
          if (c.type != GL_FLOAT) std::memset(at, value == 0 ? 0 : 0xFF, c.channelBytes);
        }
      }
    }
    // Offset 0 keeps the rows on the 256-byte boundary; offset 4 moves them off it while still
    // suiting a float.
    for (const size_t offset : {size_t{0}, size_t{4}}) {
      // aligned_alloc wants a size that is a multiple of the alignment. For one byte per channel
      // at offset 0, 256 + 2304 + 64 = 2624 is rounded up to 2816.
      const size_t total = (kAlignment + offset + bytes + kGuardBytes + kAlignment - 1) / kAlignment * kAlignment;
      std::unique_ptr<uint8_t, decltype(&std::free)> memory(
          static_cast<uint8_t*>(std::aligned_alloc(kAlignment, total)), &std::free);
      std::memset(memory.get(), kGuard, total);
      // A whole alignment unit is left in front, so there is room for the leading guard while the
      // rows start on a boundary.
      uint8_t* rows = memory.get() + kAlignment;
      PresentBeforeTheFirstRead();
      glReadPixels(0, 0, kWidth, kHeight, c.format, c.type, rows + offset);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rows + offset)) << c.type << " at +" << offset;
      // At offset 4 this range also covers the four bytes between the boundary and the first row,
      // which a write rounded down to the boundary would hit.
      EXPECT_TRUE(std::all_of(rows - kGuardBytes, rows + offset, [](uint8_t b) { return b == kGuard; }));
      EXPECT_TRUE(std::all_of(rows + offset + bytes, rows + offset + bytes + kGuardBytes,
                              [](uint8_t b) { return b == kGuard; }));
    }
  }
}

// Rows that suit the GPU are copied into the buffer by it; the others are converted by the processor. Either way only
// the rows are written.
TEST_F(ReadPixels, FillsAPackBufferByTheGpuWhereItCan) {
  constexpr int kWidth = 64, kHeight = 9, kGuardBytes = 64;
  constexpr size_t kRowBytes = kWidth * 4, kBytes = kRowBytes * kHeight;
  for (const GLenum format : {GL_RGBA, GL_BGRA}) {
    Bytes expected(kBytes);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int channel = 0; channel < 4; ++channel)
          expected[y * kRowBytes + x * 4 + channel] =
              ColorAt(x, y)[format == GL_BGRA && channel < 3 ? 2 - channel : channel] * 255;
    // Both offsets leave guard bytes in front of the rows. 256 is a multiple of the row size, and
    // 260 is four bytes past such a multiple.
    for (const size_t offset : {size_t{256}, size_t{260}}) {
      const Bytes guards(offset + kBytes + kGuardBytes, kGuard);
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 1);
      // Filling the buffer anew for each case puts the guard bytes back, so nothing written by the
      // previous case can satisfy this one.
      GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, guards.size(), guards.data(), GL_STREAM_READ);
      PresentBeforeTheFirstRead();
      // While a pack buffer is bound, the pointer argument is a byte offset into it.
      glReadPixels(0, 0, kWidth, kHeight, format, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(offset));
      Bytes got(guards.size());
      GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, got.size(), got.data());
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + offset)) << format << " at " << offset;
      EXPECT_TRUE(std::all_of(got.begin(), got.begin() + offset, [](uint8_t b) { return b == kGuard; }));
      EXPECT_TRUE(std::all_of(got.begin() + offset + kBytes, got.end(), [](uint8_t b) { return b == kGuard; }));
    }
  }
}

// Colour indices exist only in a framebuffer of indices; asked of RGBA pixels, the read is refused and writes nothing.
TEST_F(ReadPixels, RefusesColorIndicesOfRgbaPixels) {
  for (const GLenum type : {GL_UNSIGNED_BYTE, GL_FLOAT, GL_BITMAP}) {
    // Sixteen bytes hold two by two indices of GL_FLOAT, the widest of the three types, so the
    // array is large enough even if a read were carried out.
    Bytes got(16, kGuard);
    PresentBeforeTheFirstRead();
    glReadPixels(0, 0, 2, 2, GL_COLOR_INDEX, type, got.data());
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << std::hex << type;
    EXPECT_EQ(got, Bytes(16, kGuard)) << std::hex << type;
  }
}

// Pixel (7, 7) is red: its red becomes 1 * 0.5 and its green 0 + 0.25, while blue and alpha pass
// unchanged.
TEST_F(ReadPixels, AppliesTheTransferState) {
  glPixelTransferf(GL_RED_SCALE, 0.5f);
  glPixelTransferf(GL_GREEN_BIAS, 0.25f);
  EXPECT_PIXEL(7, 7, {0.5f, 0.25f, 0, 1});
}

// A float read of a fixed-point buffer is clamped after the transfer state unless read colours are left unclamped; a
// float buffer keeps its range unless they are clamped.
TEST_F(ReadPixels, FloatsReadFromAFixedPointBufferAreClampedAfterTheTransferState) {
  const auto clampColor = Proc<context::SignatureOf<context::Slot::ClampColor>*>("glClampColorARB");
  // Both start from red with the scale and biases set below: red 1 * 2 = 2, green 0 - 0.5 = -0.5,
  // blue 0 + 0.25. Clamping to the range 0 to 1 changes the first two only.
  constexpr Color kClamped = {1, 0, 0.25f, 1}, kOutOfRange = {2, -0.5f, 0.25f, 1};
  const struct {
    GLenum storage, readClamp;
    Color expected;
  } kCases[] = {
      {0, GL_FIXED_ONLY_ARB, kClamped},    {0, GL_TRUE, kClamped},
      {0, GL_FALSE, kOutOfRange},          {GL_RGBA32F_ARB, GL_FIXED_ONLY_ARB, kOutOfRange},
      {GL_RGBA32F_ARB, GL_TRUE, kClamped},
  };
  for (const auto& c : kCases) {
    // A storage of 0 stands for the window. Otherwise an eight by eight float renderbuffer is
    // cleared to red, so (7, 7) is its last pixel and has the same colour as that pixel in the
    // window.
    if (c.storage) {
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.storage, 8, 8);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
      ClearTo(kRed);
    }
    clampColor(GL_CLAMP_READ_COLOR_ARB, c.readClamp);
    glPixelTransferf(GL_RED_SCALE, 2);
    glPixelTransferf(GL_GREEN_BIAS, -0.5f);
    glPixelTransferf(GL_BLUE_BIAS, 0.25f);
    PresentBeforeTheFirstRead();
    Color got{};
    glReadPixels(7, 7, 1, 1, GL_RGBA, GL_FLOAT, got.data());
    EXPECT_EQ(got, c.expected) << "storage " << c.storage << " clamp " << c.readClamp;
    // The transfer state and the framebuffer binding go back to their defaults, so that the next
    // case starts from the same place, in the window unless it attaches storage of its own.
    glPixelTransferf(GL_RED_SCALE, 1);
    glPixelTransferf(GL_GREEN_BIAS, 0);
    glPixelTransferf(GL_BLUE_BIAS, 0);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  }
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(ReadPixels, FillsAPackBufferThatIsLargeEnough) {
  const Bytes guards(8, kGuard);
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, guards.size(), guards.data(), GL_STREAM_READ);
  PresentBeforeTheFirstRead();
  // Two pixels of two bytes from offset 6 would end at byte 10 of a buffer of 8, so the read is
  // refused. The comparison at the end also shows that it wrote nothing, as bytes 6 and 7 are
  // still guards.
  glReadPixels(7, 0, 2, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, reinterpret_cast<void*>(6));
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  // From offset 2 the pixels fill bytes 2 to 5. Pixel (7, 0) is red, 0xF800, and (8, 0) is blue,
  // 0x001F, each stored with its low byte first.
  glReadPixels(7, 0, 2, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, reinterpret_cast<void*>(2));
  Bytes got(guards.size());
  GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, got.size(), got.data());
  EXPECT_EQ(got, (Bytes{kGuard, kGuard, 0x00, 0xF8, 0x1F, 0x00, kGuard, kGuard}));
}

// An offset into a pixel buffer must start an element of the command's type, whichever way the pixels go; one that
// splits an element is refused, and one that starts an element of a narrower type is taken.
TEST_F(ReadPixels, AnOffsetIntoAPixelBufferThatSplitsAnElementIsRefused) {
  // For a packed type the element is the whole pixel: two bytes for GL_UNSIGNED_SHORT_4_4_4_4,
  // four for GL_UNSIGNED_INT_8_8_8_8. For the others it is a single component.
  struct Case {
    const char* command;
    GLenum type;
    uintptr_t offset;
    GLenum error;
  };
  constexpr Case kCases[] = {
      {"glReadPixels", GL_UNSIGNED_SHORT, 1, GL_INVALID_OPERATION},
      {"glReadPixels", GL_FLOAT, 2, GL_INVALID_OPERATION},
      {"glReadPixels", GL_UNSIGNED_SHORT_4_4_4_4, 3, GL_INVALID_OPERATION},
      {"glReadPixels", GL_UNSIGNED_SHORT, 2, GL_NO_ERROR},
      {"glReadPixels", GL_UNSIGNED_BYTE, 3, GL_NO_ERROR},
      {"glGetTexImage", GL_FLOAT, 2, GL_INVALID_OPERATION},
      {"glGetTexImage", GL_UNSIGNED_INT_8_8_8_8, 4, GL_NO_ERROR},
      {"glTexImage2D", GL_UNSIGNED_SHORT, 1, GL_INVALID_OPERATION},
      {"glTexImage2D", GL_UNSIGNED_INT_8_8_8_8_REV, 2, GL_INVALID_OPERATION},
      {"glTexSubImage2D", GL_FLOAT, 2, GL_INVALID_OPERATION},
      {"glTexSubImage2D", GL_UNSIGNED_BYTE, 1, GL_NO_ERROR},
      {"glDrawPixels", GL_UNSIGNED_INT, 2, GL_INVALID_OPERATION},
      {"glDrawPixels", GL_SHORT, 1, GL_INVALID_OPERATION},
      {"glDrawPixels", GL_UNSIGNED_SHORT, 6, GL_NO_ERROR},
      {"glPixelMapuiv", GL_UNSIGNED_INT, 2, GL_INVALID_OPERATION},
      {"glPixelMapusv", GL_UNSIGNED_SHORT, 2, GL_NO_ERROR},
      {"glGetPixelMapfv", GL_FLOAT, 6, GL_INVALID_OPERATION},
      {"glGetPixelMapusv", GL_UNSIGNED_SHORT, 2, GL_NO_ERROR},
  };
  // The largest transfer, two by two RGBA floats, takes 64 bytes, so at these small offsets no
  // case runs past the end of a buffer and an error can only come from the offset.
  const Bytes zeros(256, 0);
  glBindTexture(GL_TEXTURE_2D, 1);
  // The texture has to be made before the unpack buffer is bound; afterwards the same pointer
  // would be taken as an offset into that buffer.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, zeros.size(), zeros.data(), GL_STREAM_READ);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 2);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, zeros.size(), zeros.data(), GL_STREAM_DRAW);
  glRasterPos2f(0.5f, 0.5f);
  PresentBeforeTheFirstRead();
  for (const Case& c : kCases) {
    // Comparing through a string_view compares the characters, where two plain pointers would
    // compare addresses.
    const std::string_view command = c.command;
    auto* const offset = reinterpret_cast<void*>(c.offset);
    if (command == "glReadPixels") glReadPixels(0, 0, 2, 2, GL_RGBA, c.type, offset);
    if (command == "glGetTexImage") glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, c.type, offset);
    if (command == "glTexImage2D") glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, c.type, offset);
    if (command == "glTexSubImage2D") glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, c.type, offset);
    if (command == "glDrawPixels") glDrawPixels(2, 2, GL_RGBA, c.type, offset);
    if (command == "glPixelMapuiv") glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, 2, static_cast<const GLuint*>(offset));
    if (command == "glPixelMapusv") glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 2, static_cast<const GLushort*>(offset));
    if (command == "glGetPixelMapfv") glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, static_cast<GLfloat*>(offset));
    if (command == "glGetPixelMapusv") glGetPixelMapusv(GL_PIXEL_MAP_R_TO_R, static_cast<GLushort*>(offset));
    // Reading the error also clears it, so a refusal in one case isn't counted against the next.
    EXPECT_EQ(glGetError(), c.error) << c.command << " of type 0x" << std::hex << c.type << " at " << c.offset;
  }
}

// The other window is made green and becomes the draw window, with the first one as the read
// window. A read that wrongly took the draw window would return green, which the picture doesn't
// contain.
TEST_F(ReadPixels, TakesFromTheReadWindow) {
  const HWND other = createWindow(200, 100, 32, 32);
  const HDC otherDc = GetDC(other);
  ASSERT_TRUE(wglMakeCurrent(otherDc, context));
  ClearTo(kGreen);
  ASSERT_TRUE(Proc<BOOL (*)(HDC, HDC, HGLRC)>("wglMakeContextCurrentARB")(otherDc, dc, context));
  EXPECT_TRUE(Shows(readBuffer(), ColorAt));
}

// The read window (64 by 64) is larger than the one drawn to (16 by 16): each copy takes the part of the read window
// that it names, however far it reaches past the draw window.
TEST_F(ReadPixels, CopiesTakeTheReadWindowsWholeExtent) {
  const HWND other = createWindow(200, 100, 16, 16);
  const HDC otherDc = GetDC(other);
  ASSERT_TRUE(wglMakeCurrent(otherDc, context));
  const auto makeCurrent = Proc<BOOL (*)(HDC, HDC, HGLRC)>("wglMakeContextCurrentARB");
  ASSERT_TRUE(makeCurrent(otherDc, dc, context));
  glViewport(0, 0, 16, 16);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Fetches the whole 16 by 16 image and picks one texel from it: (1, 1) starts at byte (1 * 16 +
  // 1) * 4 = 68.
  const auto texel = [](int x, int y) {
    Bytes image(16 * 16 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    const uint8_t* at = &image[(y * 16 + x) * 4];
    return Color{at[0] / 255.0f, at[1] / 255.0f, at[2] / 255.0f, at[3] / 255.0f};
  };

  // Each copies the read window's pixels from (4, 4) to (20, 20): red up to 8, blue past it.
  const struct {
    const char* call;
    std::function<Color(int, int)> copied;
  } kCases[] = {
      {"glCopyPixels",
       [&](int x, int y) {
         // The lower left corner of clip space puts the copy at the draw window's pixel (0, 0).
         glRasterPos2i(-1, -1);
         glCopyPixels(4, 4, 16, 16, GL_COLOR);
         // The copy lands in the draw window, which can be read back only once it is the read
         // window too. The split is then restored for the next copy.
         makeCurrent(otherDc, otherDc, context);
         const Color drawn = ReadPixel(x, y);
         makeCurrent(otherDc, dc, context);
         return drawn;
       }},
      {"glCopyTexImage2D",
       [&](int x, int y) {
         glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 16, 16, 0);
         return texel(x, y);
       }},
      {"glCopyTexSubImage2D",
       [&](int x, int y) {
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, 16, 16);
         return texel(x, y);
       }},
  };
  for (const auto& c : kCases) {
    // Green occurs nowhere in the source, so a glCopyPixels that leaves a pixel out can't be
    // mistaken for one that copied it.
    ClearTo(kGreen);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Destination (1, 1) comes from (5, 5), inside the red square. Destination (14, 14) comes from
    // (18, 18), which is blue and lies beyond the 16 pixels of the draw window, so a copy cut to
    // that size would miss it.
    EXPECT_TRUE(IsColor(c.copied(1, 1), kRed)) << c.call;
    EXPECT_TRUE(IsColor(c.copied(14, 14), kBlue)) << c.call;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.call;
  }
}

// A 32-bit integer has more bits than the window, and every road to the application widens alike: an unsigned
// component c becomes c * (2^32 - 1) rounded to the nearest, a signed one (c * (2^32 - 1) - 1) / 2 rounded to the
// nearest, which is c * (2^31 - 1) give or take rounding; a float is c itself, to the last bit. The GPU converts rows
// that it can write where they lie and rows that it writes into staging; the processor converts what goes into a pack
// buffer. c is a level times the single-precision unit of eight bits, as the driver holds it. Pixel units that compute
// in fewer bits leave the conversion to the processor.
class ReadPixelsOnEveryChip : public ReadPixels, public testing::WithParamInterface<ChipClass> {
 protected:
  // The constructor runs before SetUp, so the adapter is set by the time open() is called.
  ReadPixelsOnEveryChip() { options.adapter = GetParam().adapter; }
};

TEST_P(ReadPixelsOnEveryChip, WidensToThirtyTwoBitsAlikeOnEveryRoad) {
  constexpr int kWidth = 64, kHeight = 4, kAlignment = 256;
  constexpr size_t kComponents = size_t{kWidth} * kHeight * 4, kBytes = kComponents * 4;
  // Each of the 256 levels in every channel, and in another pixel in each.
  std::vector<uint8_t> levels(kComponents);
  // Pixel p gets p * (2 * channel + 1) + 40 * channel, modulo 256. The multipliers 1, 3, 5 and 7
  // are odd, so over the 256 pixels each channel takes every level exactly once. Pixel 10, for
  // example, holds 10, 70, 130 and 190.
  for (size_t i = 0; i < kComponents; ++i) levels[i] = static_cast<uint8_t>(i / 4 * (i % 4 * 2 + 1) + i % 4 * 40);
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, levels.data());
  // The expected values below are worked out from the bytes read back here and not from those
  // drawn, so the test measures the widening alone and not how the window stored the picture.
  std::vector<uint8_t> shown(kComponents);
  PresentBeforeTheFirstRead();
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());

  // The extra 256 bytes leave room for the rows when they are shifted by four, and keep the size a
  // multiple of the alignment: 4096 + 256 = 4352.
  std::unique_ptr<uint8_t, decltype(&std::free)> memory(
      static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kBytes + kAlignment)), &std::free);
  // Reads the same pixels by the road named and returns their 32-bit words. The road is told by
  // its text, so the names here must match those in the loop below.
  const auto read = [&](GLenum type, const char* road) {
    std::vector<uint32_t> words(kComponents);
    if (road == std::string_view("a pack buffer")) {
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 1);
      GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, kBytes, nullptr, GL_STREAM_READ);
      PresentBeforeTheFirstRead();
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, type, nullptr);
      GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, kBytes, words.data());
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
    } else {
      uint8_t* at = memory.get() + (road == std::string_view("aligned rows") ? 0 : 4);
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, type, at);
      std::memcpy(words.data(), at, kBytes);
    }
    return words;
  };
  for (const GLenum type : {GL_UNSIGNED_INT, GL_INT, GL_FLOAT}) {
    std::vector<uint32_t> expected(kComponents);
    for (size_t i = 0; i < kComponents; ++i) {
      // An eight-bit level times a single-precision number is exact in double, so the cast to
      // float rounds just once. Level 255 comes out as exactly 1.
      const float c = static_cast<float>(shown[i] * double{static_cast<float>(1.0 / 255)});
      // Floats are compared by their bits. For GL_INT, rounding (x - 1) / 2 to the nearest is the
      // same as the floor of x / 2: c = 1 gives 2147483647, and c = 0 gives 0. For
      // GL_UNSIGNED_INT, adding a half before the cut rounds to the nearest, so c = 1 gives
      // 4294967295.
      expected[i] = type == GL_FLOAT ? std::bit_cast<uint32_t>(c)
                    : type == GL_INT ? static_cast<uint32_t>(std::floor(c * 4294967295.0 / 2))
                                     : static_cast<uint32_t>(c * 4294967295.0 + 0.5);
    }
    const char* typeName = type == GL_FLOAT ? "GL_FLOAT" : type == GL_INT ? "GL_INT" : "GL_UNSIGNED_INT";
    for (const char* road : {"aligned rows", "unaligned rows", "a pack buffer"}) {
      SCOPED_TRACE(testing::Message() << typeName << " into " << road);
      const std::vector<uint32_t> got = read(type, road);
      // The index of the first word that differs, or the size if none does. Only that one is
      // reported, which keeps a wrong conversion from printing a thousand lines.
      const auto wrong = std::ranges::mismatch(got, expected).in1 - got.begin();
      if (wrong < std::ssize(got))
        ADD_FAILURE() << "level " << int{shown[wrong]} << " gives " << got[wrong] << ", not " << expected[wrong];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, ReadPixelsOnEveryChip, testing::ValuesIn(kChipClasses), ChipClassName);

/// The same picture, blitted between the window and a framebuffer object with depth and stencil.
class Blit : public ReadPixels {
 protected:
  void SetUp() override {
    ReadPixels::SetUp();
    // GL_FRAMEBUFFER_EXT binds for drawing and reading at once, so the attachments and the clear
    // below go to the object. The last bind turns only reading back to the window, which leaves
    // each test ready to blit from window to object.
    bind(GL_FRAMEBUFFER_EXT, 1);
    attach(1, GL_RGBA8, {GL_COLOR_ATTACHMENT0_EXT});
    attach(2, GL_DEPTH24_STENCIL8_EXT, {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT});
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    bind(GL_READ_FRAMEBUFFER_EXT, 0);
  }
  static void bind(GLenum target, GLuint name) { GL_PROC(BindFramebufferEXT)(target, name); }
  // Gives a 64 by 64 renderbuffer storage and attaches it at each point listed, which lets one
  // packed image serve as both depth and stencil. The framebuffer object must be bound beforehand.
  static void attach(GLuint name, GLenum format, std::initializer_list<GLenum> points) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, name);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, format, 64, 64);
    for (const GLenum point : points)
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, name);
  }
};

TEST_F(Blit, ScalesAndMirrorsColors) {
  // Sixteen pixels go to thirty-two each way, and the destination's y runs from 50 down to 18,
  // which turns the picture over. Pixel (10, 49) comes from (4, 4), and the red part ends up at x
  // 10 to 17 and y 42 to 49.
  GL_PROC(BlitFramebufferEXT)(4, 4, 20, 20, 10, 50, 42, 18, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  bind(GL_READ_FRAMEBUFFER_EXT, 1);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    return x >= 10 && x < 42 && y >= 18 && y < 50 ? ColorAt(4 + (x - 10) / 2, 4 + (49 - y) / 2) : kBlack;
  }));
}

// The scissor box of the draw framebuffer bounds what a blit writes, colour and depth alike.
TEST_F(Blit, LeavesThePixelsOutsideTheScissorBox) {
  // The window's depth is cleared to 0, while the object still has the 1 from SetUp, so the two
  // can be told apart after the blit.
  bind(GL_DRAW_FRAMEBUFFER_EXT, 0);
  glClearDepth(0);
  glClear(GL_DEPTH_BUFFER_BIT);
  bind(GL_DRAW_FRAMEBUFFER_EXT, 1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(12, 14, 20, 8);
  // The colour blit doubles the size and starts at (10, 10): the box's first pixel, (12, 14),
  // comes from (1, 2) and is red, and from x = 26 on the source column is 8 or more, so blue.
  GL_PROC(BlitFramebufferEXT)(0, 0, 16, 16, 10, 10, 42, 42, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GL_PROC(BlitFramebufferEXT)(0, 0, 64, 64, 0, 0, 64, 64, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  glDisable(GL_SCISSOR_TEST);

  const auto inside = [](int x, int y) { return x >= 12 && x < 32 && y >= 14 && y < 22; };
  bind(GL_READ_FRAMEBUFFER_EXT, 1);
  EXPECT_TRUE(
      Shows(readBuffer(), [&](int x, int y) { return inside(x, y) ? ColorAt((x - 10) / 2, (y - 10) / 2) : kBlack; }));
  std::vector<float> depth(64 * 64);
  glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  int wrong = 0;
  // Depths of exactly 0 and 1 have exact float values, so they can be compared without a
  // tolerance. Each mismatch adds one to the count.
  for (int i = 0; i < 64 * 64; ++i) wrong += depth[i] != (inside(i % 64, i / 64) ? 0.0f : 1.0f);
  EXPECT_EQ(wrong, 0) << "depths other than 0 inside the box and 1 outside";
}

TEST_F(Blit, CopiesDepthAndStencilEachByItself) {
  // The whole window is cleared first, then the single pixel (2, 3) gets depth 0 and stencil 0x37
  // through a scissor box of one pixel.
  bind(GL_DRAW_FRAMEBUFFER_EXT, 0);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(2, 3, 1, 1);
  glClearDepth(0);
  glClearStencil(0x37);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  bind(GL_DRAW_FRAMEBUFFER_EXT, 1);
  // The same source pixel goes to two neighbours, its depth to (10, 20) and its stencil to (11,
  // 20), so a blit that carried both along would spoil one of them.
  GL_PROC(BlitFramebufferEXT)(2, 3, 3, 4, 10, 20, 11, 21, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  GL_PROC(BlitFramebufferEXT)(2, 3, 3, 4, 11, 20, 12, 21, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  bind(GL_READ_FRAMEBUFFER_EXT, 1);
  std::array<GLuint, 3> words{};
  PresentBeforeTheFirstRead();
  glReadPixels(10, 20, 3, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, words.data());
  // Depth fills the upper 24 bits and stencil the lower 8. The first pixel took only the depth 0,
  // the second kept its depth of 1 and took 0x37, and the third shows what SetUp had cleared.
  EXPECT_EQ(words, (std::array<GLuint, 3>{0, 0xFFFFFF37, 0xFFFFFF00}));
}

}  // namespace
}  // namespace vek::test
