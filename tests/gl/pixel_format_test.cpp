#include <optional>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class PixelFormats : public GlTest {
 protected:
  std::optional<int> attribute(int format, int name) {
    int value = 0;
    const auto get = Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
    return get(dc, format, 0, 1, &name, &value) ? std::optional(value) : std::nullopt;
  }
  std::optional<std::vector<int>> choose(std::vector<int> attributes, UINT capacity = 2000) {
    attributes.push_back(0);
    std::vector<int> formats(capacity);
    UINT count = 0;
    const auto choose = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    if (!choose(dc, attributes.data(), nullptr, capacity, formats.data(), &count)) return std::nullopt;
    formats.resize(count);
    return formats;
  }
};

TEST_F(PixelFormats, DescriptorsAndAttributesAgree) {
  const int last = DescribePixelFormat(dc, 1, 0, nullptr);
  for (int format = 1; format <= last; ++format) {
    PIXELFORMATDESCRIPTOR d{};
    ASSERT_EQ(DescribePixelFormat(dc, format, sizeof d, &d), last);
    const auto has = [&](uint32_t flag) { return (d.dwFlags & flag) != 0; };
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
  const int count = attribute(0, WGL_NUMBER_PIXEL_FORMATS_ARB).value_or(0);
  EXPECT_GT(count, last);
  EXPECT_EQ(attribute(count, WGL_DRAW_TO_WINDOW_ARB), FALSE);
  EXPECT_FALSE(attribute(count + 1, WGL_RED_BITS_ARB) || attribute(0, WGL_RED_BITS_ARB) || attribute(1, 0x1234));

  LAYERPLANEDESCRIPTOR plane{};
  EXPECT_TRUE(wglDescribeLayerPlane(dc, 1, 0, sizeof plane, &plane));
  EXPECT_FALSE(wglDescribeLayerPlane(dc, 1, 1, sizeof plane, &plane));
}

TEST_F(PixelFormats, TheChoiceMeetsTheRequestWithTheLeastToSpareFirst) {
  const auto multisampled =
      choose({WGL_SAMPLES_ARB, 3, WGL_DOUBLE_BUFFER_ARB, TRUE, WGL_DRAW_TO_WINDOW_ARB, TRUE}).value();
  ASSERT_FALSE(multisampled.empty());
  EXPECT_EQ(attribute(multisampled[0], WGL_SAMPLES_ARB), 4);
  EXPECT_EQ(attribute(multisampled[0], WGL_ACCUM_BITS_ARB), 0);
  for (const int format : multisampled) {
    EXPECT_GE(attribute(format, WGL_SAMPLES_ARB), 3);
    EXPECT_EQ(attribute(format, WGL_DOUBLE_BUFFER_ARB), TRUE);
  }
  EXPECT_EQ(attribute(choose({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB}).value().at(0), WGL_RED_BITS_ARB), 16);

  const std::vector<int> none;
  EXPECT_EQ(choose({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WGL_DRAW_TO_WINDOW_ARB, TRUE}), none);
  EXPECT_EQ(choose({WGL_NEED_PALETTE_ARB, TRUE}), none);
  EXPECT_EQ(choose({}, 0), none);
  EXPECT_FALSE(choose({WGL_RED_SHIFT_ARB, 0}) || choose({WGL_STEREO_ARB, 2}) || choose({WGL_PIXEL_TYPE_ARB, 1}));
}

TEST_F(PixelFormats, APaletteEndsAt256Entries) {
  COLORREF colours[10] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(wglSetLayerPaletteEntries(dc, 0, 250, 10, colours), 6);
  EXPECT_EQ(wglGetLayerPaletteEntries(dc, 0, 254, 10, colours), 2);
  EXPECT_EQ(colours[1], 6u);
  EXPECT_EQ(wglGetLayerPaletteEntries(dc, 0, 300, 1, colours), 0);
}

}  // namespace
}  // namespace vek::test
