/*
 * Checks how pixel formats are described, chosen and carried over to contexts, which error codes
 * failing calls leave, and how windows draw across two monitors. Queries go through the ARB entry
 * points fetched by name, and their results stay optional, so a refused call differs from one that
 * finds nothing. Fixtures put their settings, adapter or sample counts into the options in their
 * constructors, which googletest runs before SetUp. The tests with two monitors do this in their
 * bodies instead, and must call open() afterwards.
 */
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "platform/desktop.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class PixelFormats : public GlTest {
 protected:
  // Gives no value where the call is refused. Comparing the result with a number then fails, while
  // a plain 0 would pass for an attribute that is really 0.
  std::optional<int> attribute(int format, int name) {
    int value = 0;
    const auto get = Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
    return get(dc, format, 0, 1, &name, &value) ? std::optional(value) : std::nullopt;
  }
  // Takes both lists by value because it appends the 0 that ends each of them; callers pass bare
  // name and value pairs. A refused call gives nullopt, and a request that no format meets gives
  // an empty vector.
  std::optional<std::vector<int>> choose(std::vector<int> attributes, UINT capacity = 2000,
                                         std::vector<float> floatAttributes = {}) {
    attributes.push_back(0);
    floatAttributes.push_back(0);
    std::vector<int> formats(capacity);
    UINT count = 0;
    const auto choose = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    if (!choose(dc, attributes.data(), floatAttributes.data(), capacity, formats.data(), &count)) return std::nullopt;
    formats.resize(count);
    return formats;
  }
  // Puts the floats first and leaves the integers optional, the reverse of choose, so that a test
  // can state the same request in either list.
  std::optional<std::vector<int>> chooseByFloats(std::vector<float> attributes, std::vector<int> integers = {}) {
    return choose(std::move(integers), 2000, std::move(attributes));
  }
};

TEST_F(PixelFormats, DescriptorsAndAttributesAgree) {
  // Without a descriptor to fill, the call just returns the highest format index. Indexes start at
  // 1.
  const int last = DescribePixelFormat(dc, 1, 0, nullptr);
  for (int format = 1; format <= last; ++format) {
    PIXELFORMATDESCRIPTOR d{};
    ASSERT_EQ(DescribePixelFormat(dc, format, sizeof d, &d), last);
    const auto has = [&](uint32_t flag) { return (d.dwFlags & flag) != 0; };
    // Pairs each attribute with the descriptor field or flag that must say the same. Flags become
    // 0 or 1, or one of two enumerants where the attribute is not a boolean.
    const std::pair<int, int> expected[] = {
        {WGL_COLOR_BITS_ARB, d.cColorBits},
        {WGL_RED_SHIFT_ARB, d.cRedShift},
        {WGL_ALPHA_BITS_ARB, d.cAlphaBits},
        {WGL_ACCUM_BITS_ARB, d.cAccumBits},
        {WGL_DEPTH_BITS_ARB, d.cDepthBits},
        {WGL_STENCIL_BITS_ARB, d.cStencilBits},
        {WGL_DOUBLE_BUFFER_ARB, has(PFD_DOUBLEBUFFER)},
        {WGL_DRAW_TO_WINDOW_ARB, has(PFD_DRAW_TO_WINDOW)},
        {WGL_SWAP_METHOD_ARB, has(PFD_SWAP_COPY) ? WGL_SWAP_COPY_ARB : WGL_SWAP_UNDEFINED_ARB},
        {WGL_ACCELERATION_ARB, has(PFD_GENERIC_FORMAT) ? WGL_NO_ACCELERATION_ARB : WGL_FULL_ACCELERATION_ARB}};
    for (const auto& [name, value] : expected) EXPECT_EQ(attribute(format, name), value) << format << ", " << name;
  }
  // The number of formats belongs to no single format, so it may be asked of format 0. A refusal
  // becomes 0 and fails the next check.
  const int count = attribute(0, WGL_NUMBER_PIXEL_FORMATS_ARB).value_or(0);
  // The attribute query knows more formats than DescribePixelFormat lists, and the last of the
  // extra ones can't draw to a window.
  EXPECT_GT(count, last);
  EXPECT_EQ(attribute(count, WGL_DRAW_TO_WINDOW_ARB), FALSE);
  // An optional in a condition tells whether a value came back, not whether it is nonzero. So this
  // demands that three queries be refused: past the last format, format 0 for an ordinary
  // attribute, and an unknown name.
  EXPECT_FALSE(attribute(count + 1, WGL_RED_BITS_ARB) || attribute(0, WGL_RED_BITS_ARB) || attribute(1, 0x1234));

  LAYERPLANEDESCRIPTOR plane{};
  // Plane 0 is the main plane. The format has no overlay, so plane 1 is refused.
  EXPECT_TRUE(wglDescribeLayerPlane(dc, 1, 0, sizeof plane, &plane));
  EXPECT_FALSE(wglDescribeLayerPlane(dc, 1, 1, sizeof plane, &plane));
}

// The GPU offers formats with sample buffers; the software renderer, which draws one sample to a pixel, offers none.
class RendererFormats : public PixelFormats {
 protected:
  // Writes the setting out for both renderers, so neither test depends on its default.
  explicit RendererFormats(bool software) {
    options.privateSettings =
        software ? "<pickSoftwareICD>1</pickSoftwareICD>" : "<pickSoftwareICD>0</pickSoftwareICD>";
  }
};
// TEST_F builds its fixture without arguments, so each renderer needs a class that passes the flag
// on.
class GpuFormats : public RendererFormats {
 protected:
  GpuFormats() : RendererFormats(false) {}
};
class SoftwareRendererFormats : public RendererFormats {
 protected:
  SoftwareRendererFormats() : RendererFormats(true) {}
};

TEST_F(GpuFormats, OfferSampleBuffers) {
  const auto formats = choose({WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4});
  ASSERT_TRUE(formats);
  EXPECT_FALSE(formats->empty());
}

TEST_F(SoftwareRendererFormats, OfferNoSampleBuffers) {
  const auto formats = choose({WGL_SAMPLE_BUFFERS_ARB, 1});
  // The request itself is valid: the call has to succeed and list nothing, which is not the same
  // as being refused.
  ASSERT_TRUE(formats);
  EXPECT_TRUE(formats->empty());
  const int count = attribute(0, WGL_NUMBER_PIXEL_FORMATS_ARB).value_or(0);
  // Without this, a refused count would let the loop below pass without looking at a format.
  ASSERT_GT(count, 0);
  for (int format = 1; format <= count; ++format) {
    EXPECT_EQ(attribute(format, WGL_SAMPLE_BUFFERS_ARB), 0) << format;
    EXPECT_EQ(attribute(format, WGL_SAMPLES_ARB), 0) << format;
  }
  // The -1 can't be mistaken for the expected 0 if a query writes nothing.
  GLint buffers = -1, samples = -1;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(buffers, 0);
  EXPECT_EQ(samples, 0);
}

// Forced anti-aliasing gives the GPU's surfaces samples, and leaves the software renderer's as they are.
class ForcedSampleFormats : public PixelFormats, public testing::WithParamInterface<bool> {
 protected:
  // The same four samples are forced for both renderers, so the parameter alone decides whether
  // they take effect.
  ForcedSampleFormats() {
    options.privateSettings =
        GetParam() ? "<pickSoftwareICD>1</pickSoftwareICD>" : "<pickSoftwareICD>0</pickSoftwareICD>";
    options.publicSettings = "<OGLFullSceneAAScale>4</OGLFullSceneAAScale>";
  }
};

TEST_P(ForcedSampleFormats, GiveSamplesOnlyWhereTheyAreDrawn) {
  const bool software = GetParam();
  GLint buffers = -1, samples = -1;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(buffers, software ? 0 : 1);
  EXPECT_EQ(samples, software ? 0 : 4);
}

// Bool() runs false first and then true; the generator turns them into readable test names.
INSTANTIATE_TEST_SUITE_P(, ForcedSampleFormats, testing::Bool(),
                         [](const auto& info) { return info.param ? "softwareRenderer" : "gpu"; });

// A window draws with the larger of the sample counts that its format asks for and that the settings force, lowered
// to one that the GPU has: GL_SAMPLES tells that count, and each edge pixel resolves to a whole number of its samples.
constexpr ForcedSamples kForcedCounts[] = {
    {"FewerThanTheFormatAsks", "yolt", 2, 8, 8},
    {"MoreThanTheFormatAsks", "yolt", 4, 2, 4},
    {"ACountTheChipLacks", "yolt", 6, 0, 4},
    {"MoreThanTheChipHas", "60:4", 8, 0, 6},
};

class ForcedSampleCounts : public GlTest, public testing::WithParamInterface<ForcedSamples> {
 protected:
  // The row sets the options while the fixture is being built, before the window and its context
  // exist.
  ForcedSampleCounts() { GetParam().configure(options); }
};

TEST_P(ForcedSampleCounts, AreThoseTheWindowDrawsWith) {
  // In the row ACountTheChipLacks, for example, the settings force 6, the format asks for 0, and
  // the window must draw with 4.
  const int drawn = GetParam().drawn;
  GLint samples = -1;
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(samples, drawn);

  ClearTo(kBlack);
  // Makes one unit one pixel of the 64 by 64 picture that is read below.
  glOrtho(0, 64, 0, 64, -1, 1);
  glBegin(GL_TRIANGLES);
  // The lower edge climbs just 3.4 pixels over 64 columns, so it cuts pixels at many heights and
  // covers different numbers of their samples.
  glVertex2f(0, 0.3f), glVertex2f(64, 3.7f), glVertex2f(0, 64);
  glEnd();
  const Picture picture = readBuffer();
  std::set<long> shares;
  int between = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Turns the shade back into covered samples: 0.75 with four samples gives 3. Had the window
      // really drawn with six, one covered sample would give 4 / 6 = 0.67, which is 0.33 from a
      // whole number and is counted as between.
      const float share = picture.at(x, y)[0] * static_cast<float>(drawn);
      between += std::abs(share - std::round(share)) > 0.1f;
      shares.insert(std::lround(share));
    }
  EXPECT_EQ(between, 0) << "pixels that resolve between two counts of " << drawn << " samples";
  // Guards against a count that divides the expected one: two samples measured as four would still
  // give whole numbers, but only 0, 2 and 4.
  EXPECT_GT(shares.size(), 3u) << "the edge resolves to so few shades that it tells no count";
}

INSTANTIATE_TEST_SUITE_P(Multisample, ForcedSampleCounts, testing::ValuesIn(kForcedCounts),
                         [](const auto& info) { return info.param.name; });

// A context's sRGB capability is its pixel format's, which only a device that writes sRGB gives.
class SrgbFormats : public PixelFormats, public testing::WithParamInterface<const char*> {
 protected:
  SrgbFormats() { options.adapter = GetParam(); }
};

TEST_P(SrgbFormats, TheContextTellsTheCapabilityOfItsPixelFormat) {
  // The space after the name keeps a longer extension name with the same beginning from matching.
  // It also means that the list must have a space after its last name.
  const bool offered =
      std::string(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))).find("GL_EXT_framebuffer_sRGB ") !=
      std::string::npos;
  GLint capable = -1;
  glGetIntegerv(GL_FRAMEBUFFER_SRGB_CAPABLE_EXT, &capable);
  // If the attribute query is refused, the empty optional equals no number, and the check fails.
  EXPECT_EQ(capable, attribute(pixelFormat, WGL_FRAMEBUFFER_SRGB_CAPABLE_EXT));
  EXPECT_EQ(capable, offered) << "the window's eight-bit colour format is sRGB-capable where the device writes sRGB";
}

// The names follow the order of the values, so the two must change together. The adapter strings
// can't serve as names themselves, because googletest allows no colon there.
INSTANTIATE_TEST_SUITE_P(Chips, SrgbFormats, testing::Values("yolt", "60:4", "44:0"), [](const auto& info) {
  return info.index == 0 ? "yolt" : info.index == 1 ? "vornUnified" : "vornBase";
});

TEST_F(PixelFormats, TheChoiceMeetsTheRequestWithTheLeastToSpareFirst) {
  // Three samples is a minimum that no format has to match exactly: the best match has 4. value()
  // throws if the request is refused.
  const auto multisampled =
      choose({WGL_SAMPLES_ARB, 3, WGL_DOUBLE_BUFFER_ARB, TRUE, WGL_DRAW_TO_WINDOW_ARB, TRUE}).value();
  ASSERT_FALSE(multisampled.empty());
  EXPECT_EQ(attribute(multisampled[0], WGL_SAMPLES_ARB), 4);
  // The request doesn't mention an accumulation buffer, so a format that carries one has more to
  // spare and must come later.
  EXPECT_EQ(attribute(multisampled[0], WGL_ACCUM_BITS_ARB), 0);
  for (const int format : multisampled) {
    EXPECT_GE(attribute(format, WGL_SAMPLES_ARB), 3);
    EXPECT_EQ(attribute(format, WGL_DOUBLE_BUFFER_ARB), TRUE);
  }
  // Among the float formats the one with the fewest bits comes first, here 16 to a channel.
  EXPECT_EQ(attribute(choose({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB}).value().at(0), WGL_RED_BITS_ARB), 16);

  const std::vector<int> none;
  // These three calls succeed with an empty list. A refusal would be nullopt, which doesn't equal
  // an empty vector.
  EXPECT_EQ(choose({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WGL_DRAW_TO_WINDOW_ARB, TRUE}), none);
  EXPECT_EQ(choose({WGL_NEED_PALETTE_ARB, TRUE}), none);
  EXPECT_EQ(choose({}, 0), none);
  // These are refused outright: a shift can't be asked for, 2 is no boolean, and 1 is no pixel
  // type.
  EXPECT_FALSE(choose({WGL_RED_SHIFT_ARB, 0}) || choose({WGL_STEREO_ARB, 2}) || choose({WGL_PIXEL_TYPE_ARB, 1}));
}

TEST_F(PixelFormats, APaletteEndsAt256Entries) {
  COLORREF colors[10] = {1, 2, 3, 4, 5, 6, 7};
  // Entries 250 to 255 are left, so six of the ten colours are stored, with the values 1 to 6.
  EXPECT_EQ(wglSetLayerPaletteEntries(dc, 0, 250, 10, colors), 6);
  // Only entries 254 and 255 remain to be read. They hold 5 and 6, so colors[1] changes from its
  // initial 2 to 6, which shows that it came from the palette.
  EXPECT_EQ(wglGetLayerPaletteEntries(dc, 0, 254, 10, colors), 2);
  EXPECT_EQ(colors[1], 6u);
  EXPECT_EQ(wglGetLayerPaletteEntries(dc, 0, 300, 1, colors), 0);
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

// Converts names as well as values. The attribute names and enumerants used here are small enough
// for a float to hold exactly.
std::vector<float> AsFloats(const std::vector<int>& pairs) { return {pairs.begin(), pairs.end()}; }

TEST_F(PixelFormats, TheFloatListNarrowsTheChoiceAsTheIntegerListDoes) {
  // Covers minimums, exact matches, a request that nothing meets, and at the end two requests that
  // are refused.
  const std::vector<int> kRequests[] = {
      {WGL_DEPTH_BITS_ARB, 24, WGL_ACCUM_BITS_ARB, 32},
      {WGL_DOUBLE_BUFFER_ARB, FALSE, WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_RED_BITS_ARB, 8},
      {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB},
      {WGL_SAMPLES_ARB, 3, WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB},
      {WGL_NEED_PALETTE_ARB, TRUE},
      {WGL_RED_SHIFT_ARB, 0},
      {WGL_STEREO_ARB, 2},
  };
  const auto all = choose({}).value();
  for (const auto& request : kRequests) {
    const auto byIntegers = choose(request);
    // Compares the order as well as the formats, and a refusal in one list must be a refusal in
    // the other.
    EXPECT_EQ(chooseByFloats(AsFloats(request)), byIntegers) << testing::PrintToString(request);
    if (byIntegers && !byIntegers->empty()) {
      // Agreement alone would also hold if both lists were ignored, so a request that finds
      // formats must leave some of them out.
      EXPECT_LT(byIntegers->size(), all.size());
    }
  }
  const auto deepFormats = chooseByFloats({WGL_DEPTH_BITS_ARB, 24, WGL_ACCUM_BITS_ARB, 32}).value();
  for (const int format : deepFormats) {
    EXPECT_GE(attribute(format, WGL_DEPTH_BITS_ARB), 24) << format;
    EXPECT_GE(attribute(format, WGL_ACCUM_BITS_ARB), 32) << format;
  }
  // Fractions are cut toward zero.
  EXPECT_EQ(chooseByFloats({WGL_DEPTH_BITS_ARB, 16.75f}), choose({WGL_DEPTH_BITS_ARB, 16}));
}

TEST_F(PixelFormats, AnAttributeInBothListsMustMeetBoth) {
  // For a minimum the stricter of the two wins, whichever list it stands in: 24 over 16 here, and
  // 32 over 0 in the next check.
  EXPECT_EQ(chooseByFloats({WGL_DEPTH_BITS_ARB, 24}, {WGL_DEPTH_BITS_ARB, 16}), choose({WGL_DEPTH_BITS_ARB, 24}));
  EXPECT_EQ(chooseByFloats({WGL_ACCUM_BITS_ARB, 0}, {WGL_ACCUM_BITS_ARB, 32}), choose({WGL_ACCUM_BITS_ARB, 32}));
  EXPECT_EQ(chooseByFloats({WGL_DOUBLE_BUFFER_ARB, TRUE}, {WGL_DOUBLE_BUFFER_ARB, TRUE}),
            choose({WGL_DOUBLE_BUFFER_ARB, TRUE}));
  // Attributes that must match exactly can't be both values at once. The contradiction gives an
  // empty list, not a refusal.
  EXPECT_EQ(chooseByFloats({WGL_DOUBLE_BUFFER_ARB, FALSE}, {WGL_DOUBLE_BUFFER_ARB, TRUE}), std::vector<int>());
  EXPECT_EQ(chooseByFloats({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB}, {WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB}),
            std::vector<int>());
}

/// Every failing call leaves a code for GetLastError.
TEST_F(PixelFormats, FailingCallsSetTheirCodes) {
  const int count = DescribePixelFormat(dc, 1, 0, nullptr);
  const HDC other = GetDC(vekCreateWindow(options.windowClass.c_str(), 0, 0, 8, 8));
  const HDC formatless = GetDC(vekCreateWindow(options.windowClass.c_str(), 0, 0, 8, 8));
  // Any format other than the fixture's will do: 2 if the fixture has 1, otherwise 1.
  const int otherFormat = pixelFormat == 1 ? 2 : 1;
  ASSERT_TRUE(SetPixelFormat(other, otherFormat, nullptr));

  const auto getAttribute = Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
  const auto getAttributeF = Proc<PFNWGLGETPIXELFORMATATTRIBFVARBPROC>("wglGetPixelFormatAttribfvARB");
  const auto chooseFormat = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
  const auto swapInterval = Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
  const auto makeContextCurrent = Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB");
  // The shift list is a name, its value and the closing 0, ready to be passed on as it stands.
  const int redBits = WGL_RED_BITS_ARB, unknown = 0x1234, redShift[] = {WGL_RED_SHIFT_ARB, 0, 0};
  int value = 0;
  float floatValue = 0;
  UINT chosen = 0;
  PIXELFORMATDESCRIPTOR descriptor{};
  LAYERPLANEDESCRIPTOR plane{};
  COLORREF color = 0;
  // A context that has made an object of its own can join no other's objects.
  const HGLRC owner = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, owner));
  // Binding an unused name creates the texture in the context that is current, here owner.
  glBindTexture(GL_TEXTURE_2D, 9);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // This context must not be made current anywhere in the test, since the wglCopyContext case
  // fails for just that reason.
  const HGLRC neverCurrent = wglCreateContext(dc);
  const HGLRC destination = wglCreateContext(dc);

  // Each call is reduced to whether it succeeded: handles are compared with null and counts with
  // 0. The lambdas capture by reference, so the windows and contexts above must outlive the loop.
  const struct {
    const char* call;
    std::function<bool()> run;
    unsigned code;
  } kCases[] = {
      {"wglMakeCurrent onto another format", [&] { return wglMakeCurrent(other, context); }, 2000},
      {"wglMakeCurrent onto no format", [&] { return wglMakeCurrent(formatless, context); }, 2000},
      {"wglMakeContextCurrentARB reading another format", [&] { return makeContextCurrent(dc, other, context); },
       ERROR_INVALID_PIXEL_TYPE_ARB},
      {"wglCreateContext on no format", [&] { return wglCreateContext(formatless) != nullptr; }, 2000},
      {"wglDeleteContext of no context", [&] { return wglDeleteContext(reinterpret_cast<HGLRC>(77)); }, 6},
      {"wglShareLists into a context with objects of its own", [&] { return wglShareLists(context, owner); }, 170},
      {"wglCopyContext from a context never made current",
       [&] { return wglCopyContext(neverCurrent, destination, GL_ALL_ATTRIB_BITS); }, 13},
      {"wglShareLists of no context", [&] { return wglShareLists(reinterpret_cast<HGLRC>(77), owner); }, 6},
      {"wglGetProcAddress of no name", [&] { return wglGetProcAddress(nullptr) != nullptr; }, 6},
      {"wglSwapBuffers of no format", [&] { return wglSwapBuffers(formatless); }, 2000},
      {"SetPixelFormat out of range", [&] { return SetPixelFormat(formatless, count + 1, nullptr); }, 2000},
      {"SetPixelFormat again, with another format", [&] { return SetPixelFormat(other, pixelFormat, nullptr); }, 2000},
      {"DescribePixelFormat out of range",
       [&] { return DescribePixelFormat(dc, count + 1, sizeof descriptor, &descriptor) != 0; }, 2000},
      {"wglCreateLayerContext of a plane that the format lacks",
       [&] { return wglCreateLayerContext(dc, 5) != nullptr; }, 2000},
      {"wglSwapLayerBuffers of an unknown plane", [&] { return wglSwapLayerBuffers(dc, 0x100); }, 13},
      {"wglDescribeLayerPlane of a plane that the format lacks",
       [&] { return wglDescribeLayerPlane(dc, 1, 1, sizeof plane, &plane); }, 2000},
      {"wglSetLayerPaletteEntries before the first entry",
       [&] { return wglSetLayerPaletteEntries(dc, 0, -1, 1, &color) != 0; }, 13},
      {"wglSwapIntervalEXT below 0", [&] { return swapInterval(-1); }, 13},
      {"wglGetPixelFormatAttribivARB of format 0", [&] { return getAttribute(dc, 0, 0, 1, &redBits, &value); }, 2000},
      {"wglGetPixelFormatAttribivARB of an unknown attribute",
       [&] { return getAttribute(dc, 1, 0, 1, &unknown, &value); }, 13},
      {"wglGetPixelFormatAttribfvARB of format 0", [&] { return getAttributeF(dc, 0, 0, 1, &redBits, &floatValue); },
       2000},
      {"wglChoosePixelFormatARB of a shift", [&] { return chooseFormat(dc, redShift, nullptr, 1, &value, &chosen); },
       13},
      {"wglChoosePixelFormatARB without a count",
       [&] { return chooseFormat(dc, nullptr, nullptr, 1, &value, nullptr); }, 13},
  };
  for (const auto& c : kCases) {
    // Clears the code, so one left by an earlier case can't pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(c.run()) << c.call;
    EXPECT_EQ(GetLastError(), c.code) << c.call;
    // Some cases try to change the current context, so the fixture's is made current again before
    // the next case runs.
    wglMakeCurrent(dc, context);
  }
  // The failed calls must have left these contexts intact: each can still be deleted.
  EXPECT_TRUE(wglDeleteContext(owner));
  EXPECT_TRUE(wglDeleteContext(neverCurrent));
  EXPECT_TRUE(wglDeleteContext(destination));
}

using TwoMonitors = ManualGlTest;

/// The second monitor, to the right of the first, is scanned out by another adapter.
void SetTwoMonitors() {
  // The monitors meet at x = 640, so a window placed at 700 lies wholly on the second.
  platform::SetMonitors({{.bounds = {0, 0, 640, 480}, .deviceName = "first"},
                         {.bounds = {640, 0, 1280, 480}, .deviceName = "second", .adapter = 1}});
}

TEST_F(TwoMonitors, AContextCannotDrawOnOneDeviceAndReadOnAnother) {
  // Has to come before open(), so that the window and its context are created with both monitors
  // in place.
  SetTwoMonitors();
  open();
  const HDC far = GetDC(vekCreateWindow(options.windowClass.c_str(), 700, 0, 8, 8));
  // Uses the fixture's own format, so that the refusal comes from the device and not from a
  // mismatch of formats, which has a code of its own.
  ASSERT_TRUE(SetPixelFormat(far, pixelFormat, nullptr));
  SetLastError(0);
  EXPECT_FALSE(Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB")(dc, far, context));
  EXPECT_EQ(GetLastError(), unsigned{ERROR_INCOMPATIBLE_DEVICE_CONTEXTS_ARB});
}

/// A window that opens on the second monitor draws on the adapter that scans that monitor out, and its frames show
/// where the window lies on that monitor.
TEST_F(TwoMonitors, AWindowOnTheSecondMonitorShowsItsFrames) {
  SetTwoMonitors();
  options.x = 700;
  open();
  ClearTo(kGreen);
  glColor3f(1, 0, 1);
  // Fills one quarter of the window. A frame that is shifted, flipped or cut off at the wrong
  // place then differs from the expected picture, which a plain colour might hide.
  glRectf(-1, -1, 0, 0);
  ASSERT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(Shows(readScreen(), [](int x, int y) { return x < 32 && y < 32 ? Color{1, 0, 1, 1} : kGreen; }));
}

/// A window that its context's adapter shows moves over both monitors, onto the second and back, before it draws a
/// frame or between the drawing and the swap; each frame shows whole, the part on the second monitor by the adapter
/// that scans it out.
TEST_F(TwoMonitors, AWindowShowsEachFrameWholeWhereverItMoves) {
  SetTwoMonitors();
  open();
  // At 600 a window 64 pixels wide has 40 columns on the first monitor and 24 on the second; at
  // 610 it has 30 and 34. Each background differs from the one before, so a frame left over from
  // the previous place is noticed.
  const struct {
    int x;
    Color background;
    bool movesAfterDrawing;
  } kPlaces[] = {{40, kGreen},      {600, kBlue},        {700, kWhite},     {40, kRed},        {600, kGreen, true},
                 {40, kBlue, true}, {610, kWhite, true}, {700, kRed, true}, {40, kGreen, true}};
  for (const auto& place : kPlaces) {
    // Moves before the frame is begun, so the whole frame is drawn at the new place.
    if (!place.movesAfterDrawing) vekMoveWindow(window, place.x, options.y, options.width, options.height);
    ClearTo(place.background);
    glColor3f(1, 0, 1);
    glRectf(-1, -1, 0, 0);
    // The frame is already drawn when the window moves here, and the swap has to show it at the
    // new place without a redraw.
    if (place.movesAfterDrawing) vekMoveWindow(window, place.x, options.y, options.width, options.height);
    ASSERT_TRUE(SwapBuffers(dc));
    EXPECT_TRUE(Shows(readScreen(),
                      [&](int x, int y) {
                        return x < 32 && y < 32 ? Color{1, 0, 1, 1} : place.background;
                      }))
        << "at " << place.x << (place.movesAfterDrawing ? ", moved after drawing" : "");
  }
}

}  // namespace
}  // namespace vek::test
